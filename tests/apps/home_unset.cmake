# SPDX-License-Identifier: GPL-3.0-or-later
# Both programs with HOME unset: their files in the account's home or nowhere, never in the working
# folder (a password database of the test's own in a mount namespace; skipped where none can be made).
if(TARGET corvan)
  add_test(NAME programs_home_unset
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/home_unset_test.sh $<TARGET_FILE:corvan> $<TARGET_FILE:corvan-render>)
  set_tests_properties(programs_home_unset PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
