# SPDX-License-Identifier: GPL-3.0-or-later
# The drawn close and description buttons and the settings lists' cell: recorded drawing geometry,
# waking from interface builders, and a drawn snapshot written as PNG.
corvan_test_suite(drawn_button_tests
  ${CMAKE_CURRENT_LIST_DIR}/DrawnButtonTest.cpp
)
target_link_libraries(drawn_button_tests PRIVATE VantorLegacyFramework)
target_compile_definitions(drawn_button_tests PRIVATE DRAWN_BUTTON_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
