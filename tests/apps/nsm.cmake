# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop program under a session manager: the built program against the test's own NSM
# server (liblo), inside a private network namespace the test makes.
if(TARGET corvan)
  corvan_test_suite(corvan_nsm_app_tests CorvanNsmTest.cpp)
  pkg_check_modules(CORVAN_NSM_TEST_LIBLO REQUIRED IMPORTED_TARGET liblo)
  target_link_libraries(corvan_nsm_app_tests PRIVATE PkgConfig::CORVAN_NSM_TEST_LIBLO)
  target_compile_definitions(corvan_nsm_app_tests PRIVATE CORVAN_EXE="$<TARGET_FILE:corvan>")
  # A JACK server of the test's own: the session's name for the program's JACK client.
  pkg_check_modules(CORVAN_NSM_TEST_JACK IMPORTED_TARGET jack)
  if(CORVAN_NSM_TEST_JACK_FOUND)
    target_link_libraries(corvan_nsm_app_tests PRIVATE PkgConfig::CORVAN_NSM_TEST_JACK)
    target_compile_definitions(corvan_nsm_app_tests PRIVATE CORVAN_HAVE_JACK_CLIENT=1)
  endif()
  # An X server of the test's own: the window closed as a window manager closes it.
  pkg_check_modules(CORVAN_NSM_TEST_X11 IMPORTED_TARGET x11)
  if(CORVAN_NSM_TEST_X11_FOUND)
    target_sources(corvan_nsm_app_tests PRIVATE XCloseWindow.cpp)
    set_source_files_properties(XCloseWindow.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    target_link_libraries(corvan_nsm_app_tests PRIVATE PkgConfig::CORVAN_NSM_TEST_X11)
    target_compile_definitions(corvan_nsm_app_tests PRIVATE CORVAN_HAVE_X11=1)
  endif()
  add_dependencies(corvan_nsm_app_tests corvan corvan_resources)
endif()
