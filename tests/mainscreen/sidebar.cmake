# The sidebar and the battery indicator on the real main screen, driven through the touch driver.
corvan_test_suite(mainscreen_sidebar_tests ${CMAKE_CURRENT_LIST_DIR}/SidebarTest.cpp)
target_link_libraries(mainscreen_sidebar_tests PRIVATE CorvanFramework CorvanExtension)
target_include_directories(mainscreen_sidebar_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(mainscreen_sidebar_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
add_dependencies(mainscreen_sidebar_tests corvan_resources)
