# SPDX-License-Identifier: GPL-3.0-or-later
# The tutorial's steps panel: the description format, the panels over a stand-in screen (steps,
# heights, closing, focus hints), and the tutorial on the real main screen with snapshots written here.
corvan_test_suite(tutorial_steps_tests ${CMAKE_CURRENT_LIST_DIR}/TutorialDescriptionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TutorialStepsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TutorialScreenTest.cpp)
target_link_libraries(tutorial_steps_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(tutorial_steps_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(tutorial_steps_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources"
  TUTORIAL_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(tutorial_steps_tests corvan_resources)
# Touches on the panel through every factory tutorial and after it (a window and scripted fingers).
corvan_test_suite(tutorial_touch_tests ${CMAKE_CURRENT_LIST_DIR}/TutorialTouchTest.cpp)
target_link_libraries(tutorial_touch_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(tutorial_touch_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(tutorial_touch_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
add_dependencies(tutorial_touch_tests corvan_resources)
