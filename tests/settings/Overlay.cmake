# SPDX-License-Identifier: GPL-3.0-or-later
# The settings overlay (tabs, notifications, pages, container heights, constraints by device
# type), the sidebar, the battery indicator and the tooltip panel, and the overlay drawn open over
# the main screen as PNG to look at.
corvan_test_suite(settings_overlay_tests
  ${CMAKE_CURRENT_LIST_DIR}/OverlayTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FramingViewsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverlaySnapshotTest.cpp
)
target_link_libraries(settings_overlay_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(settings_overlay_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/rendering)
target_compile_definitions(settings_overlay_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources"
  OVERLAY_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}" CORVAN_TEST_PROJECT_VERSION="${PROJECT_VERSION}")
add_dependencies(settings_overlay_tests corvan_resources)
