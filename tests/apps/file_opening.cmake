# SPDX-License-Identifier: GPL-3.0-or-later
# `corvan FILE`: what a file is, in process, and the built program opening presets, arpeggios and
# CC maps (run as a subprocess, headless), asking first when the patch playing has unsaved changes.
if(TARGET corvan)
  corvan_test_suite(corvan_file_opening_tests FileOpeningTest.cpp)
  target_link_libraries(corvan_file_opening_tests PRIVATE corvan_app_lib platform_gpu)
  target_compile_definitions(corvan_file_opening_tests PRIVATE CORVAN_EXE="$<TARGET_FILE:corvan>"
                             CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources")
  add_dependencies(corvan_file_opening_tests corvan corvan_resources)
endif()
