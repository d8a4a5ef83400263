# SPDX-License-Identifier: GPL-3.0-or-later
# The combo box: its value lists, open-list layouts, scrolling, choices and undo, and a snapshot.
corvan_test_suite(combobox_tests
  ComboBoxWidgetTest.cpp
  ComboBoxSnapshotTest.cpp
)
target_link_libraries(combobox_tests PRIVATE VantorLegacyFramework)
target_include_directories(combobox_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/controls/combobox
  ${CMAKE_SOURCE_DIR}/tests/support/rendering
)
target_compile_definitions(combobox_tests PRIVATE
  CORVAN_COMBOBOX_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/controls/combobox"
  CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering"
  CORVAN_PRODUCT_RESOURCES="${CMAKE_SOURCE_DIR}/Resources"
)
