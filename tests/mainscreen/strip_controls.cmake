# SPDX-License-Identifier: GPL-3.0-or-later
# The controller strips' touch routing and controls: over fixture layouts, the recognizer filters
# and widget owners with scripted touches, the wheels' MIDI bytes, the switch gate, the ribbon's
# zones, panic, ribbon reset, MIDI-learn overlays and the arpeggiator menu; over the generated
# layouts and the real engine, keys, the pitch wheel and the arpeggiator's step switches.
corvan_test_suite(mainscreen_strip_controls_tests
  ${CMAKE_CURRENT_LIST_DIR}/StripControlsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StripEndToEndTest.cpp
)
target_link_libraries(mainscreen_strip_controls_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(mainscreen_strip_controls_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/mainscreen
  ${CMAKE_SOURCE_DIR}/tests/support/rendering ${CMAKE_SOURCE_DIR}/tests/support/controls ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(mainscreen_strip_controls_tests PRIVATE
  CORVAN_STRIP_LAYOUTS="${CMAKE_SOURCE_DIR}/tests/support/mainscreen/strips"
  CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering"
  CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
add_dependencies(mainscreen_strip_controls_tests corvan_resources)
