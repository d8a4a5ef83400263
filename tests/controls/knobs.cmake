# SPDX-License-Identifier: GPL-3.0-or-later
# Knobs and the MIDI-learn badge: value model, drags, undo, tooltips, sprites, the assignment
# alert, a drawn snapshot, and both reaching a real engine.
corvan_test_suite(knob_tests
  ${CMAKE_CURRENT_LIST_DIR}/KnobTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KnobDragTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiLearnTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KnobEngineTest.cpp
)
target_link_libraries(knob_tests PRIVATE corvan_test_support VantorLegacyFramework)
target_include_directories(knob_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/rendering
  ${CMAKE_SOURCE_DIR}/tests/support/controls/knob)
target_compile_definitions(knob_tests PRIVATE CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering")
