# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop window's input: hand-made SDL events against small recording views, and a scripted
# drag, zoom and pan, and the pointer's tooltips and control menu over the product's main screen.
corvan_test_suite(corvan_input_tests
  SdlInputTest.cpp
  SdlInputPanelTest.cpp
  SdlInputPointerTest.cpp
)
target_link_libraries(corvan_input_tests PRIVATE corvan_test_support)
target_include_directories(corvan_input_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/rendering)
target_link_libraries(corvan_input_tests PRIVATE CorvanStandalone CorvanExtension)
target_compile_definitions(corvan_input_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources"
  CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering")
add_dependencies(corvan_input_tests corvan_resources)
