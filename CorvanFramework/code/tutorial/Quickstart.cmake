# SPDX-License-Identifier: GPL-3.0-or-later
# The quick-start overlay and its gesture hint drawings.
target_sources(CorvanFramework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ZVGestureOutlines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZVGestureViews.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZVQuickstart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../mainscreen/ZVCorvanViewControllerQuickstart.cpp)
