# SPDX-License-Identifier: GPL-3.0-or-later
# The share tab over the real engine and a temporary cloud folder: audio options, sharing the
# current files, the cloud browsers, deletes that ask first, conflict copies and their failures;
# and the tab drawn inside the overlay over the whole main screen (with a browser open) as PNG.
corvan_test_suite(settings_share_tests
  ${CMAKE_CURRENT_LIST_DIR}/SharePageTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShareSnapshotTest.cpp
)
target_link_libraries(settings_share_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(settings_share_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/support/rendering ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(settings_share_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources"
  SHARE_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(settings_share_tests corvan_resources)

# The share and about pages in the desktop program itself: the cloud folder chosen, kept, filled by
# a save, cleared and refused, and RATE CORVAN, all with clicks on `corvan --headless` over folders
# of the test's own.
if(TARGET corvan)
  corvan_test_suite(settings_program_tests ${CMAKE_CURRENT_LIST_DIR}/SettingsProgramTest.cpp)
  target_compile_definitions(settings_program_tests PRIVATE CORVAN_EXE="$<TARGET_FILE:corvan>")
  add_dependencies(settings_program_tests corvan corvan_resources)
endif()
