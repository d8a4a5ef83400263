# SPDX-License-Identifier: GPL-3.0-or-later
# The performance video composer over FFmpeg's libraries (movies checked with ffprobe when it is
# installed), its pictures and its overlay. The ten-second movie is kept in the build folder to
# look at.
corvan_test_suite(settings_social_video_tests ${CMAKE_CURRENT_LIST_DIR}/SocialVideoTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SocialVideoScreenTest.cpp ${CMAKE_CURRENT_LIST_DIR}/VideoLibrariesHintTest.cpp)
target_link_libraries(settings_social_video_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_include_directories(settings_social_video_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/rendering)
target_compile_definitions(settings_social_video_tests PRIVATE CORVAN_BUILD_RESOURCES="${CMAKE_BINARY_DIR}/Resources"
  SOCIAL_VIDEO_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(settings_social_video_tests corvan_resources)
