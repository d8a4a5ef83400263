# SPDX-License-Identifier: GPL-3.0-or-later
# The silence warning icon and dialog and the busy spinners on the real main screen.
corvan_test_suite(mainscreen_status_views_tests ${CMAKE_CURRENT_LIST_DIR}/StatusViewsTest.cpp)
target_link_libraries(mainscreen_status_views_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(mainscreen_status_views_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(mainscreen_status_views_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources"
  STATUS_VIEWS_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(mainscreen_status_views_tests corvan_resources)
