# SPDX-License-Identifier: GPL-3.0-or-later
# The performance video composer: the recording's waveform and the still picture drawn with Cairo,
# the movie written through FFmpeg's libraries, and the main screen's video overlay.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CORVAN_VIDEO_LIBS REQUIRED IMPORTED_TARGET libavcodec libavformat libswscale libavutil)
pkg_check_modules(CORVAN_VIDEO_DRAWING REQUIRED IMPORTED_TARGET cairo glib-2.0)
set(_social_video_sources
  ${CMAKE_CURRENT_LIST_DIR}/ZVSocialVideo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZVSocialVideoMedia.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZVVideoLibrariesHint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZVSocialVideoOverlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../mainscreen/ZVCorvanViewControllerSocialVideo.cpp
)
target_sources(CorvanFramework PRIVATE ${_social_video_sources})
# Compiled on their own: the unity groups of the library's other sources stay as they are.
set_source_files_properties(${_social_video_sources} TARGET_DIRECTORY CorvanFramework PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# FFmpeg's headers only: ZVSocialVideoMedia.cpp opens the libraries when the first video is made.
target_include_directories(CorvanFramework PRIVATE ${CORVAN_VIDEO_LIBS_INCLUDE_DIRS})
target_link_libraries(CorvanFramework PRIVATE ${CMAKE_DL_LIBS} PkgConfig::CORVAN_VIDEO_DRAWING)
