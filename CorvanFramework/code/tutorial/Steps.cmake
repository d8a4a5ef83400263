# SPDX-License-Identifier: GPL-3.0-or-later
# The tutorial's steps panel: the description format, the steps and begin panels, the focus hints
# and the main screen's embedding of them.
target_sources(CorvanFramework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ZVTutorialDescription.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZVTutorialStepsView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZVTutorialStepsInterface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZVCorvanViewControllerTutorial.cpp
)
