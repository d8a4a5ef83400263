# SPDX-License-Identifier: GPL-3.0-or-later
# The switch widget: gestures, undo, drawing and the engine delegate.
corvan_test_suite(switch_tests
  ${CMAKE_CURRENT_LIST_DIR}/SwitchWidgetTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SwitchEngineTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SwitchSnapshotTest.cpp
)
target_link_libraries(switch_tests PRIVATE corvan_test_support VantorLegacyFramework)
target_include_directories(switch_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/rendering
  ${CMAKE_SOURCE_DIR}/tests/support/controls/switch
)
target_compile_definitions(switch_tests PRIVATE
  CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering"
  CORVAN_SWITCH_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/controls/switch"
)
