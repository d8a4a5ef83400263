# SPDX-License-Identifier: GPL-3.0-or-later
# When a resting pointer shows a control's tooltip, on the virtual clock.
corvan_test_suite(mainscreen_pointer_tests ${CMAKE_CURRENT_LIST_DIR}/HoverTooltipTest.cpp)
target_link_libraries(mainscreen_pointer_tests PRIVATE CorvanFramework)
