# SPDX-License-Identifier: GPL-3.0-or-later
# Sharing files with the desktop and the bank archive, read back with minizip and the desktop's unzip.
corvan_test_suite(shell_share_tests ${CMAKE_CURRENT_LIST_DIR}/ShareTest.cpp)
target_link_libraries(shell_share_tests PRIVATE corvan_test_support)
target_include_directories(shell_share_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/shell ${CMAKE_SOURCE_DIR}/tests/support)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SHARE_TEST_MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_link_libraries(shell_share_tests PRIVATE CorvanFramework CorvanExtension PkgConfig::SHARE_TEST_MINIZIP)
# The cloud copies of the user's files over a temporary container folder.
corvan_test_suite(shell_cloud_tests ${CMAKE_CURRENT_LIST_DIR}/CloudDocumentsTest.cpp)
target_link_libraries(shell_cloud_tests PRIVATE corvan_test_support)
target_include_directories(shell_cloud_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/shell ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(shell_cloud_tests PRIVATE CorvanFramework CorvanExtension)
