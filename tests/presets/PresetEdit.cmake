# SPDX-License-Identifier: GPL-3.0-or-later
# The preset library's lists, selection, search by name and edits with their dialogs and undo, over a temporary
# library and the real shell and engine; and one end-to-end run over the product's main screen.
corvan_test_suite(presets_edit_tests
  ${CMAKE_CURRENT_LIST_DIR}/PresetEditTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PresetListsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PresetSearchTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PresetEditEndToEndTest.cpp)
target_link_libraries(presets_edit_tests PRIVATE corvan_test_support)
target_include_directories(presets_edit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/shell
  ${CMAKE_SOURCE_DIR}/tests/support/mainscreen ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(presets_edit_tests PRIVATE CorvanFramework CorvanExtension)
target_compile_definitions(presets_edit_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
add_dependencies(presets_edit_tests corvan_resources)
