# SPDX-License-Identifier: GPL-3.0-or-later
# The user manual as the build's resources folder holds it: every page reached from the contents,
# its links, anchors and module pictures (drawn by corvan-art).
corvan_test_suite(settings_manual_pages_tests ${CMAKE_CURRENT_LIST_DIR}/ManualPagesTest.cpp)
target_link_libraries(settings_manual_pages_tests PRIVATE CorvanFramework)
target_compile_definitions(settings_manual_pages_tests PRIVATE CORVAN_BUILD_RESOURCES_DIR="${CMAKE_BINARY_DIR}/Resources"
  SETTINGS_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(settings_manual_pages_tests corvan_resources)
