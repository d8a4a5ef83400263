# SPDX-License-Identifier: GPL-3.0-or-later
# The standalone application's start screen (step counts per device class, the bar, the warning)
# and the screen overlay (constants per device class and orientation, the picture's life).
corvan_test_suite(shell_splash_tests
  ${CMAKE_CURRENT_LIST_DIR}/SplashViewControllerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScreenOverlayTest.cpp
)
target_link_libraries(shell_splash_tests PRIVATE VantorLegacyFramework)
