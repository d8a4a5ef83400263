# SPDX-License-Identifier: GPL-3.0-or-later
# corvan without libjack's /dev/shm: its own reason on stderr and none of the libraries' messages
# (a /dev of the test's own in a mount namespace; skipped where none can be made).
if(TARGET corvan)
  add_test(NAME corvan_jack_without_shm
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/jack_without_shm_test.sh $<TARGET_FILE:corvan>)
  set_tests_properties(corvan_jack_without_shm PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
