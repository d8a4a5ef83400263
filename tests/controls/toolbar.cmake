# SPDX-License-Identifier: GPL-3.0-or-later
# The toolbar, its items and its preset item.
corvan_test_suite(toolbar_tests
  ${CMAKE_CURRENT_LIST_DIR}/ToolbarWidgetTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolbarPresetTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolbarSnapshotTest.cpp
)
target_link_libraries(toolbar_tests PRIVATE corvan_test_support VantorLegacyFramework)
target_include_directories(toolbar_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/rendering
  ${CMAKE_SOURCE_DIR}/tests/support/controls/toolbar
)
target_compile_definitions(toolbar_tests PRIVATE
  CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering"
  CORVAN_TOOLBAR_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/controls/toolbar"
)
