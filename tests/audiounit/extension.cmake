# SPDX-License-Identifier: GPL-3.0-or-later
# The audio-unit extension in the extension host: its view controller, audio unit and state.
corvan_test_suite(corvan_extension_tests
  ExtensionViewControllerTest.cpp
  ExtensionStateTest.cpp
)
target_link_libraries(corvan_extension_tests PRIVATE CorvanFramework CorvanExtension platform_auhost corvan_test_support)
target_compile_definitions(corvan_extension_tests PRIVATE CORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
