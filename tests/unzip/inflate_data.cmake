# Round-trip archives for inflate_test, made at build time from a fixed seed by
# inflate_make_archives.py (Python's zlib, and Debian's zip when it is installed) into the
# build folder. Without Python the test skips those round trips.
find_package(Python3 COMPONENTS Interpreter)
set(inflate_data_dir "${CMAKE_CURRENT_BINARY_DIR}/inflate_data")
if(Python3_Interpreter_FOUND)
  set(inflate_data_stamp "${inflate_data_dir}/made.stamp")
  add_custom_command(OUTPUT "${inflate_data_stamp}"
    COMMAND "${Python3_EXECUTABLE}" "${CMAKE_CURRENT_SOURCE_DIR}/inflate_make_archives.py" "${inflate_data_dir}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${inflate_data_stamp}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/inflate_make_archives.py"
    COMMENT "Making the inflate round-trip archives")
  add_custom_target(inflate_data DEPENDS "${inflate_data_stamp}")
  add_dependencies(inflate_test inflate_data)
endif()
target_compile_definitions(inflate_test PRIVATE INFLATE_DATA_DIR="${inflate_data_dir}")
