# SPDX-License-Identifier: GPL-3.0-or-later
# The controller strips' generated layouts: roots and named widgets through the real loader,
# their sprites in the atlases, width that follows the window, and a drawn look at each root.
corvan_test_suite(tools_ctllayout_tests StripLayoutTest.cpp)
target_include_directories(tools_ctllayout_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/rendering)
target_link_libraries(tools_ctllayout_tests PRIVATE CorvanFramework)
target_compile_definitions(tools_ctllayout_tests PRIVATE
  CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources"
  CORVAN_ART_SNAPSHOTS="${CMAKE_CURRENT_BINARY_DIR}"
  CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering"
)
add_dependencies(tools_ctllayout_tests corvan_resources)
