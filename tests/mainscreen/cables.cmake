# SPDX-License-Identifier: GPL-3.0-or-later
# Cable patching on the generated panel over the real engine: the patching rules, the colour
# wheel, the drag and double-tap gestures, the undoable cable edits kept in step with the cable
# widgets, and a cable patched with a finger through the touch driver that makes sound.
corvan_test_suite(mainscreen_cable_tests ${CMAKE_CURRENT_LIST_DIR}/CablesTest.cpp)
target_link_libraries(mainscreen_cable_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(mainscreen_cable_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/mainscreen
  ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(mainscreen_cable_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
add_dependencies(mainscreen_cable_tests corvan_resources)
