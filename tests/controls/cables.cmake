# SPDX-License-Identifier: GPL-3.0-or-later
# Patch cables, the cable container and the jacks.
corvan_test_suite(cable_tests
  ${CMAKE_CURRENT_LIST_DIR}/WireGeometryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WireWidgetTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WireBodiesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JackWidgetTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CableSnapshotTest.cpp
)
target_link_libraries(cable_tests PRIVATE VantorLegacyFramework)
target_include_directories(cable_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/controls ${CMAKE_SOURCE_DIR}/tests/support/rendering)
target_compile_definitions(cable_tests PRIVATE CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/controls")
