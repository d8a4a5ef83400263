# SPDX-License-Identifier: GPL-3.0-or-later
# The audio configuration page over the real engine: the managers it hands its screen to, the
# lists opened by their buttons through the touch driver, the buffer size and sample rate stored
# before "ZV:SyncSettings", the plug-in's empty device list, and the page drawn as PNG to look at.
corvan_test_suite(mainscreen_audio_config_tests ${CMAKE_CURRENT_LIST_DIR}/AudioConfigTest.cpp)
target_link_libraries(mainscreen_audio_config_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
target_compile_definitions(mainscreen_audio_config_tests PRIVATE AUDIO_CONFIG_SNAPSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
