# SPDX-License-Identifier: GPL-3.0-or-later
# One running Corvan per data folder: the socket's folder, the hand-over and what is refused, in
# process (the window end to end is tests/window/window_one_instance.sh).
if(TARGET corvan)
  corvan_test_suite(corvan_instance_tests InstanceChannelTest.cpp)
  target_link_libraries(corvan_instance_tests PRIVATE corvan_app_lib)
  target_compile_definitions(corvan_instance_tests PRIVATE CORVAN_SOURCE_RESOURCES="${CMAKE_SOURCE_DIR}/Resources")
endif()
