# SPDX-License-Identifier: GPL-3.0-or-later
# The toolbar's tempo display: tap tempo, drags, the dialog, typing, the tempo link and a drawn
# snapshot of the open dialog.
corvan_test_suite(tempo_tests
  ${CMAKE_CURRENT_LIST_DIR}/TempoWidgetTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TempoSnapshotTest.cpp
)
target_link_libraries(tempo_tests PRIVATE corvan_test_support VantorLegacyFramework)
target_include_directories(tempo_tests PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support/rendering
  ${CMAKE_SOURCE_DIR}/tests/support/controls/tempo
)
target_compile_definitions(tempo_tests PRIVATE
  CORVAN_RENDERING_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/rendering"
  CORVAN_TEMPO_FIXTURES="${CMAKE_SOURCE_DIR}/tests/support/controls/tempo"
)
