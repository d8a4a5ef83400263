# SPDX-License-Identifier: GPL-3.0-or-later
# The button group and its buttons: value model, selection, gestures, undo, tooltips and drawing.
corvan_test_suite(buttongroup_tests
  ${CMAKE_CURRENT_LIST_DIR}/ButtonGroupItemTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ButtonGroupWidgetTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ButtonGroupSnapshotTest.cpp
)
target_link_libraries(buttongroup_tests PRIVATE VantorLegacyFramework)
target_include_directories(buttongroup_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/rendering
  ${CMAKE_SOURCE_DIR}/tests/support/controls/buttongroup
)
target_compile_definitions(buttongroup_tests PRIVATE
  CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering"
  CORVAN_BUTTONGROUP_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/controls/buttongroup"
)
