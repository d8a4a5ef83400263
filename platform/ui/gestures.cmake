# Gesture recognizers, touches and the scripted touch driver.
list(APPEND UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gestures/View.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gestures/GestureRecognizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gestures/PanGestureRecognizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gestures/ScreenEdgePanGestureRecognizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gestures/TapGestureRecognizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gestures/LongPressGestureRecognizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gestures/PinchGestureRecognizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gestures/TouchDriver.cpp
)
