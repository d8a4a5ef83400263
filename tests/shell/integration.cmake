# SPDX-License-Identifier: GPL-3.0-or-later
# The shell over the real engine with a fixture layout: frames, the widget map and a knob.
corvan_test_suite(shell_integration_tests ${CMAKE_CURRENT_LIST_DIR}/ShellIntegrationTest.cpp)
target_link_libraries(shell_integration_tests PRIVATE corvan_test_support)
target_include_directories(shell_integration_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/shell
  ${CMAKE_SOURCE_DIR}/tests/support/rendering ${CMAKE_SOURCE_DIR}/tests/support/controls/knob)
target_compile_definitions(shell_integration_tests PRIVATE CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering"
  CORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(shell_integration_tests PRIVATE CorvanFramework CorvanExtension)
