# SPDX-License-Identifier: GPL-3.0-or-later
# The main screen's touch routing, control delegates and panel navigation gestures and zoom, over a
# small fixture panel and the product's generated panel with the real engine, driven through the
# touch driver on the virtual clock.
corvan_test_suite(mainscreen_navigation_gesture_tests NavigationGestureTest.cpp)
target_link_libraries(mainscreen_navigation_gesture_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(mainscreen_navigation_gesture_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/rendering)
target_compile_definitions(mainscreen_navigation_gesture_tests PRIVATE
  CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering" CORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
add_dependencies(mainscreen_navigation_gesture_tests corvan_resources)
