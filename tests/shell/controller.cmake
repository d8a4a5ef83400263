# SPDX-License-Identifier: GPL-3.0-or-later
# The main view controller over the real engine: set-up and failure, life cycle, busy counter,
# screenshot, base answers, the display loop, preview rendering, power state and Metal clean-up.
corvan_test_suite(shell_controller_tests ${CMAKE_CURRENT_LIST_DIR}/MainViewControllerTest.cpp)
target_link_libraries(shell_controller_tests PRIVATE corvan_test_support)
target_include_directories(shell_controller_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/shell)
target_link_libraries(shell_controller_tests PRIVATE CorvanFramework CorvanExtension)
