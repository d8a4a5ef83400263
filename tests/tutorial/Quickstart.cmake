# SPDX-License-Identifier: GPL-3.0-or-later
# The quick-start overlay over the main screen, its layout and its gesture pictures.
corvan_test_suite(tutorial_quickstart_tests ${CMAKE_CURRENT_LIST_DIR}/QuickstartTest.cpp)
target_link_libraries(tutorial_quickstart_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(tutorial_quickstart_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/rendering)
target_compile_definitions(tutorial_quickstart_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources"
  QUICKSTART_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}" CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering")
add_dependencies(tutorial_quickstart_tests corvan_resources)
