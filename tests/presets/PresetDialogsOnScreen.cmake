# SPDX-License-Identifier: GPL-3.0-or-later
# The preset library's dialogs drawn in a window over the shell's screen, driven by touches and keys.
corvan_test_suite(presets_dialogs_screen_tests ${CMAKE_CURRENT_LIST_DIR}/PresetDialogsOnScreenTest.cpp)
target_link_libraries(presets_dialogs_screen_tests PRIVATE corvan_test_support)
target_include_directories(presets_dialogs_screen_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/shell
  ${CMAKE_SOURCE_DIR}/tests/support/mainscreen ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(presets_dialogs_screen_tests PRIVATE CorvanFramework CorvanExtension)
target_compile_definitions(presets_dialogs_screen_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
add_dependencies(presets_dialogs_screen_tests corvan_resources)
target_compile_definitions(presets_dialogs_screen_tests PRIVATE UI_SNAPSHOT_DIR="${CMAKE_BINARY_DIR}/snapshots")
