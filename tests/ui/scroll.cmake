# SPDX-License-Identifier: GPL-3.0-or-later
# The scroll view's glide after a drag, on the virtual clock.
corvan_test_suite(ui_scroll_tests ${CMAKE_CURRENT_LIST_DIR}/views/ScrollGlideTest.cpp)
target_link_libraries(ui_scroll_tests PRIVATE platform_ui)
