# SPDX-License-Identifier: GPL-3.0-or-later
# The sidebar and the battery indicator on the real main screen, driven through the touch driver;
# a snapshot of the tablet's screen goes to the build directory.
corvan_test_suite(mainscreen_sidebar_tests ${CMAKE_CURRENT_LIST_DIR}/SidebarTest.cpp)
target_link_libraries(mainscreen_sidebar_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(mainscreen_sidebar_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(mainscreen_sidebar_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources"
  SIDEBAR_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(mainscreen_sidebar_tests corvan_resources)
