# SPDX-License-Identifier: GPL-3.0-or-later
# The controller strips' wheel, ribbon, pedal and touch zones.
corvan_test_suite(strip_tests
  WheelWidgetTest.cpp
  RibbonWidgetTest.cpp
  PedalWidgetTest.cpp
  TouchZonesTest.cpp
  StripSnapshotTest.cpp
)
target_link_libraries(strip_tests PRIVATE corvan_test_support VantorLegacyFramework)
target_include_directories(strip_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/controls/strip
  ${CMAKE_SOURCE_DIR}/tests/support/rendering
)
target_compile_definitions(strip_tests PRIVATE
  CORVAN_STRIP_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/controls/strip"
  CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering"
)
