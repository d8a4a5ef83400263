# SPDX-License-Identifier: GPL-3.0-or-later
# Usage-event logging: the event manager and the log-file analytics client.
corvan_test_suite(event_tests ${CMAKE_CURRENT_LIST_DIR}/EventManagerTest.cpp)
target_link_libraries(event_tests PRIVATE VantorLegacyFramework)
