# SPDX-License-Identifier: GPL-3.0-or-later
# The keyboard scales: the built-in scale table and its mask look-up, the scales page over a test
# screen and the product patch's engine (flows, note toggles, tables, lock, a PNG of the page
# written here to look at), the layout constants by device type and the drawn toggles, and the
# page over the whole main screen changing the keys the Plexa keyboard shows and plays.
corvan_test_suite(settings_scales_tests
  ${CMAKE_CURRENT_LIST_DIR}/ScaleManagerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScalesPageTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScalesLayoutTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScalesEndToEndTest.cpp
)
target_link_libraries(settings_scales_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(settings_scales_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/support/mainscreen)
target_compile_definitions(settings_scales_tests PRIVATE SCALES_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}"
  CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
add_dependencies(settings_scales_tests corvan_resources)
