# SPDX-License-Identifier: GPL-3.0-or-later
# The inter-app audio panel of the desktop program on the real main screen.
corvan_test_suite(mainscreen_inter_app_tests ${CMAKE_CURRENT_LIST_DIR}/InterAppPanelTest.cpp)
target_link_libraries(mainscreen_inter_app_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(mainscreen_inter_app_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(mainscreen_inter_app_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
add_dependencies(mainscreen_inter_app_tests corvan_resources)
