# SPDX-License-Identifier: GPL-3.0-or-later
# The tutorial's area keys over the product's generated panel and the factory tutorials' steps.
corvan_test_suite(tutorial_areas_tests ${CMAKE_CURRENT_LIST_DIR}/AreasTest.cpp)
target_link_libraries(tutorial_areas_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_compile_definitions(tutorial_areas_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
add_dependencies(tutorial_areas_tests corvan_resources)
