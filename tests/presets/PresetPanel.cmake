# SPDX-License-Identifier: GPL-3.0-or-later
# The presets panel: layout classes and constants per device type, its row cell, the description,
# rearranging presets by dragging (over a temporary library and the real shell), the fade mask,
# the preview position, snapshots of the panel opened over the main screen, and its search driven
# by keys over the main screen.
corvan_test_suite(presets_panel_tests ${CMAKE_CURRENT_SOURCE_DIR}/PresetPanelTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PresetPanelScreenTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PresetSearchOnScreenTest.cpp)
target_link_libraries(presets_panel_tests PRIVATE corvan_test_support)
target_include_directories(presets_panel_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/shell)
target_link_libraries(presets_panel_tests PRIVATE CorvanFramework CorvanExtension)
target_compile_definitions(presets_panel_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources"
  PRESET_PANEL_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(presets_panel_tests corvan_resources)
