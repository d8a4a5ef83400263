# SPDX-License-Identifier: GPL-3.0-or-later
# The settings pages' list managers over the real engine: choices and the engine calls they make,
# the button titles and the closing lists, the MIDI port list's debounced refresh on the manual
# clock, and the device lists rebuilt as the system's lists change.
corvan_test_suite(shell_settings_tables_tests ${CMAKE_CURRENT_LIST_DIR}/SettingsTablesTest.cpp)
target_link_libraries(shell_settings_tables_tests PRIVATE corvan_test_support VantorLegacyFramework)
