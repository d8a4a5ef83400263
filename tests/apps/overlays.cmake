# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop program's own overlays reached with clicks: the MIDI-learn close button, the review
# prompt and its links, the popups that foreground time makes due (the built program run as a
# subprocess).
if(TARGET corvan)
  corvan_test_suite(corvan_overlays_app_tests CorvanOverlaysAppTest.cpp)
  target_link_libraries(corvan_overlays_app_tests PRIVATE platform_gpu)
  target_compile_definitions(corvan_overlays_app_tests PRIVATE CORVAN_EXE="$<TARGET_FILE:corvan>")
  add_dependencies(corvan_overlays_app_tests corvan corvan_resources)
endif()
