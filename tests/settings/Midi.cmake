# SPDX-License-Identifier: GPL-3.0-or-later
# The MIDI tab over the real engine: the settings page's sync and write-back, its lists and port
# lists, the page switch, the layout table, the controller-map library on a real folder, and both
# pages drawn as PNG to look at.
corvan_test_suite(settings_midi_tests ${CMAKE_CURRENT_LIST_DIR}/MidiSettingsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControllerMapsTest.cpp)
target_link_libraries(settings_midi_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(settings_midi_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(settings_midi_tests PRIVATE MIDI_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
