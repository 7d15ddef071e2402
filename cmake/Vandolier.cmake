# Project-wide settings shared by every unit: warnings, sanitizers, the Windows link
# options, and the helper that turns a folder of GoogleTest sources into a CTest suite.

add_library(vandolier_options INTERFACE)
target_compile_options(vandolier_options INTERFACE -Wall -Wextra -Wshadow)
if(VANDOLIER_SANITIZE)
  target_compile_options(vandolier_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vandolier_options INTERFACE -fsanitize=address,undefined)
endif()
if(VANDOLIER_TSAN)
  if(VANDOLIER_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer: VANDOLIER_TSAN wants VANDOLIER_SANITIZE=OFF")
  endif()
  target_compile_options(vandolier_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vandolier_options INTERFACE -fsanitize=thread)
endif()
if(WIN32)
  # ANSI Windows API throughout, as the program's texts are in the ANSI code page.
  target_compile_definitions(vandolier_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  target_link_options(vandolier_options INTERFACE -static -static-libgcc -static-libstdc++
    -Wl,--nxcompat -Wl,--dynamicbase)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_link_options(vandolier_options INTERFACE -Wl,--high-entropy-va)
  endif()
  # Every function and datum in a section of its own, so that the link of a shipped
  # program can drop what nothing uses (vandolier_shipped_program).
  target_compile_options(vandolier_options INTERFACE
    $<$<CONFIG:Release,MinSizeRel>:-ffunction-sections -fdata-sections>)
endif()

# vandolier_shipped_program(TARGET): a Windows program that users are given. Its release
# build is linked for size (the sections that nothing uses are dropped) and stripped of
# its symbols, which only a debugger needs; a debug build keeps everything.
function(vandolier_shipped_program target)
  if(WIN32)
    target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-Wl,--gc-sections -s>)
  endif()
endfunction()

# vandolier_size_first(TARGET): a unit of the installer whose speed nobody can tell (its
# window, its logo, its sequence and texts, the shortcuts): its Windows release build is
# optimised for size, which keeps setup.exe small. The engine keeps its speed.
function(vandolier_size_first target)
  if(WIN32)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Os>)
  endif()
endfunction()

# vandolier_library(NAME SOURCES... [DEPS ...]): a static library of one unit, whose
# public header is found as <NAME/NAME.h> style includes from src/.
function(vandolier_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC vandolier_options ${ARG_DEPS})
endfunction()

if(VANDOLIER_BUILD_TESTS)
  if(WIN32)
    # Debian ships GoogleTest's sources; build them with the cross compiler.
    if(NOT TARGET GTest::gtest_main)
      set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
      foreach(lib gtest gtest_main gmock)
        if(NOT TARGET GTest::${lib})
          add_library(GTest::${lib} ALIAS ${lib})
        endif()
      endforeach()
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()

# vandolier_test(NAME SOURCES... DEPS ...): one GoogleTest program, registered with CTest.
# Under the mingw presets CTest runs it through Wine (the toolchain's emulator); the
# test list is asked for at test time so that building needs no Wine prefix.
function(vandolier_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vandolier_options vandolier_testsupport ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  if(CMAKE_CROSSCOMPILING)
    # Under Wine every process start is costly and the first ones in a fresh prefix can
    # stall: one CTest test per program, so that a stalled program fails alone instead of
    # stopping the discovery of the whole run.
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()
