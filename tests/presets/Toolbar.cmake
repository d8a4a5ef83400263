# SPDX-License-Identifier: GPL-3.0-or-later
# The top toolbar and the arpeggiator toolbar: heights, pictures and layout constants per device,
# the tooltip's timer on the virtual clock, the drawn keys through the recording canvas, and the
# toolbar on the real main screen with snapshots written here.
corvan_test_suite(presets_toolbar_tests ${CMAKE_CURRENT_LIST_DIR}/ToolbarTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ToolbarScreenTest.cpp)
target_link_libraries(presets_toolbar_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(presets_toolbar_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(presets_toolbar_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources"
  TOOLBAR_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(presets_toolbar_tests corvan_resources)
