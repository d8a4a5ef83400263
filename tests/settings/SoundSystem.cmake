# SPDX-License-Identifier: GPL-3.0-or-later
# The audio page's sound system over the real engine and a stand-in device: named above its
# devices, chosen through its list (at once or for the next start), a note when it does not play,
# and nothing of it on the plug-in's page.
corvan_test_suite(settings_sound_system_tests ${CMAKE_CURRENT_LIST_DIR}/SoundSystemPageTest.cpp)
target_link_libraries(settings_sound_system_tests PRIVATE CorvanFramework CorvanExtension corvan_test_support)
