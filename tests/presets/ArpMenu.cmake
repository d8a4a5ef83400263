# SPDX-License-Identifier: GPL-3.0-or-later
# The arpeggiator menu panel and its option tables over the product patch's engine, and the menu
# on the whole main screen changing the rendered arpeggio.
corvan_test_suite(presets_arp_menu_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/ArpMenuTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ArpMenuEndToEndTest.cpp
)
target_link_libraries(presets_arp_menu_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(presets_arp_menu_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/mainscreen)
target_compile_definitions(presets_arp_menu_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
add_dependencies(presets_arp_menu_tests corvan_resources)
