# SPDX-License-Identifier: GPL-3.0-or-later
# The main view controller's widget map, engine feedback, presets and patch data, over the real
# engine and the product's patch.
corvan_test_suite(shell_data_tests ${CMAKE_CURRENT_LIST_DIR}/ShellDataTest.cpp)
target_link_libraries(shell_data_tests PRIVATE corvan_test_support)
target_include_directories(shell_data_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../support/shell)
target_link_libraries(shell_data_tests PRIVATE CorvanFramework CorvanExtension)
