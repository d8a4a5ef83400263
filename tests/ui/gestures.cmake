# Gesture recognizers and the touch driver, with the foundation pieces the screens use beside them
# (property lists, named colours, the undo manager).
corvan_test_suite(ui_gesture_tests
  ${CMAKE_CURRENT_LIST_DIR}/gestures/GestureRecognizerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gestures/PropertyListTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gestures/UndoManagerTest.cpp
)
target_link_libraries(ui_gesture_tests PRIVATE platform_ui)
