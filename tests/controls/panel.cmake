# SPDX-License-Identifier: GPL-3.0-or-later
# A panel of knobs, a switch, jacks and a cable drawn together by the CPU rasterizer.
corvan_test_suite(panel_tests
  ${CMAKE_CURRENT_LIST_DIR}/PanelSnapshotTest.cpp
)
target_link_libraries(panel_tests PRIVATE VantorLegacyFramework)
target_include_directories(panel_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/rendering
  ${CMAKE_SOURCE_DIR}/tests/support/controls
  ${CMAKE_SOURCE_DIR}/tests/support/controls/knob
  ${CMAKE_SOURCE_DIR}/tests/support/controls/switch
  ${CMAKE_SOURCE_DIR}/tests/support/controls/panel
)
target_compile_definitions(panel_tests PRIVATE
  CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering"
  CORVAN_SWITCH_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/controls/switch"
  CORVAN_PANEL_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/controls/panel"
)
