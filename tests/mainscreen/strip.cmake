# SPDX-License-Identifier: GPL-3.0-or-later
# The controller strips over fixture layouts and the product patch: layout files, types, the
# keyboard form, frame, display loop and the engine binding of each controller family.
corvan_test_suite(mainscreen_strip_tests ${CMAKE_CURRENT_LIST_DIR}/StripTest.cpp)
target_link_libraries(mainscreen_strip_tests PRIVATE CorvanFramework corvan_test_support)
target_include_directories(mainscreen_strip_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/support/rendering ${CMAKE_SOURCE_DIR}/tests/support/controls)
target_compile_definitions(mainscreen_strip_tests PRIVATE CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering"
  STRIP_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")

# The strips the main screen embeds, over the generated layouts: each type drawn to a PNG here.
corvan_test_suite(mainscreen_strip_snapshot_tests ${CMAKE_CURRENT_LIST_DIR}/StripSnapshotTest.cpp)
target_link_libraries(mainscreen_strip_snapshot_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(mainscreen_strip_snapshot_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/support/rendering)
target_compile_definitions(mainscreen_strip_snapshot_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources"
  STRIP_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}" CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering")
add_dependencies(mainscreen_strip_snapshot_tests corvan_resources)
