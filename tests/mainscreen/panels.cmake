# SPDX-License-Identifier: GPL-3.0-or-later
# The main screen's overlays (presets panel, settings overlay) and controller strips: showing,
# hiding, controller types, edge swipes and the engine's strip settings, over the real engine with
# the animations on the touch driver's virtual clock.
corvan_test_suite(mainscreen_panels_tests PanelsTest.cpp)
target_link_libraries(mainscreen_panels_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(mainscreen_panels_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/rendering
  ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(mainscreen_panels_tests PRIVATE CORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering")
