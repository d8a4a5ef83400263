# SPDX-License-Identifier: GPL-3.0-or-later
# The slider, the battery and the busy ring.
corvan_test_suite(slider_tests
  SliderWidgetTest.cpp
  BusyWidgetTest.cpp
  BatteryWidgetTest.cpp
  StatusSnapshotTest.cpp
)
target_link_libraries(slider_tests PRIVATE VantorLegacyFramework)
target_include_directories(slider_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/controls/slider
  ${CMAKE_SOURCE_DIR}/tests/support/rendering
)
target_compile_definitions(slider_tests PRIVATE
  CORVAN_SLIDER_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/controls/slider"
  CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering"
)
