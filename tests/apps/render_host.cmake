# SPDX-License-Identifier: GPL-3.0-or-later
# corvan-render's host options (factory presets, full state) end to end.
corvan_test_suite(corvan_render_host_tests RenderHostOptionsTest.cpp)
target_link_libraries(corvan_render_host_tests PRIVATE corvan_test_support platform_foundation)
target_compile_definitions(corvan_render_host_tests PRIVATE CORVAN_RENDER_EXE="$<TARGET_FILE:corvan-render>"
  CORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(corvan_render_host_tests corvan-render)
