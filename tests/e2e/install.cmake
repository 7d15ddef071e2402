# The install scenarios: setup.exe under Wine, each in a prefix and on a virtual display
# of its own, watched by a probe program and checked against the payload it carries.
# Registered only in the Windows build, where setup.exe exists; they skip (exit 77)
# when there is no display or no Wine.
if(WIN32)
  add_executable(install_probe install_probe.cpp)
  target_link_libraries(install_probe PRIVATE vandolier_options platform comctl32 shell32 ole32 user32)
  # The stand-in for the quiz program that LANCER starts; windowless, so it needs no console.
  add_executable(install_stub_zeb WIN32 install_stub_zeb.cpp)
  target_link_libraries(install_stub_zeb PRIVATE vandolier_options)

  get_property(install_payload_zip GLOBAL PROPERTY VANDOLIER_PAYLOAD_ZIP)
  # The payload's form (flags, versions, root folder, kinds of files) and that its
  # generator gives the same bytes again; needs Python only.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME install_payload
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/install_payload_check.py" "${install_payload_zip}"
      "${PROJECT_SOURCE_DIR}/assets/payload/make_payload.py")
  set_tests_properties(install_payload PROPERTIES TIMEOUT 300)
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8) # only the 64-bit build runs under Wine
    return()
  endif()
  foreach(scenario good-run no-programmes no-start-menu temp-unwritable read-only-files no-payload damaged-payload
                  held-archive two-installers two-installers-five-times three-installers greyed-click repaint minimise-restore buttons read-only-file
                  user-lukasz user-wangwei codepage-1250 codepage-1251 zeb-x86 zeb-x86-own-link no-zeb
                  failure-reasons silent help exit-statuses uninstall uninstall-silent)
    string(REPLACE "-" "_" test_name "install_${scenario}")
    add_test(NAME ${test_name}
      COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/install_scenarios.sh" ${scenario}
        $<TARGET_FILE:setup> $<TARGET_FILE:install_probe> $<TARGET_FILE:install_stub_zeb>
        "${install_payload_zip}" "${CMAKE_CURRENT_BINARY_DIR}/install")
    set_tests_properties(${test_name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS e2e)
  endforeach()
  # Five rounds, each in a prefix of its own.
  set_tests_properties(install_two_installers_five_times PROPERTIES TIMEOUT 900)
endif()
