# SPDX-License-Identifier: GPL-3.0-or-later
# The toolbar's tempo control (a fake engine facade on the virtual clock) and the arpeggio library
# (a temporary arpeggios folder, the real shell and engine).
corvan_test_suite(presets_tempo_arp_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/TapTempoButtonTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ArpeggioLibraryTest.cpp)
target_link_libraries(presets_tempo_arp_tests PRIVATE corvan_test_support)
target_include_directories(presets_tempo_arp_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/shell)
target_link_libraries(presets_tempo_arp_tests PRIVATE CorvanFramework CorvanExtension)
target_compile_definitions(presets_tempo_arp_tests PRIVATE TEMPO_ARP_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
