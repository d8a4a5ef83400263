# SPDX-License-Identifier: GPL-3.0-or-later
# The installed programs on their own: `cmake --install` into a scratch prefix, the source and
# build trees hidden, corvan-render and corvan must find their resources in PREFIX/share/corvan
# (as the Debian package installs them). Needs root for the mount namespace; skipped without.
add_test(NAME packaging_installed_programs
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/installed_programs_test.sh ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
          --install ${CMAKE_COMMAND})
set_tests_properties(packaging_installed_programs PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
