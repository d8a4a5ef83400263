# SPDX-License-Identifier: GPL-3.0-or-later
# The panel in desktop and plug-in windows of many shapes over the real engine and the generated
# panel: the whole-panel zoom, the readable first zoom, and the strips of a short window.
corvan_test_suite(mainscreen_panel_fit_tests ${CMAKE_CURRENT_LIST_DIR}/PanelFitTest.cpp)
target_link_libraries(mainscreen_panel_fit_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(mainscreen_panel_fit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(mainscreen_panel_fit_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
add_dependencies(mainscreen_panel_fit_tests corvan_resources)
