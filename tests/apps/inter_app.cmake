# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop program's inter-app panel glue over the real main screen, with a stand-in for the
# JACK device; snapshots of the panel written to the build folder.
if(TARGET corvan_app_lib)
  corvan_test_suite(corvan_inter_app_tests ${CMAKE_CURRENT_LIST_DIR}/InterAppPanelTest.cpp)
  target_link_libraries(corvan_inter_app_tests PRIVATE corvan_app_lib CorvanFramework CorvanExtension corvan_test_support)
  target_include_directories(corvan_inter_app_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(corvan_inter_app_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources"
    INTER_APP_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  add_dependencies(corvan_inter_app_tests corvan_resources)
endif()
