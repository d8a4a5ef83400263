# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages against the built programs' --help, and formatted without a warning.
if(TARGET corvan_manpages)
  set(_corvan_man_exes $<TARGET_FILE:corvan-render>)
  if(TARGET corvan)
    list(APPEND _corvan_man_exes $<TARGET_FILE:corvan>)
  endif()
  get_target_property(_corvan_man_dir corvan_manpages CORVAN_MAN_DIR)
  add_test(NAME manpages
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/manpages_test.sh ${_corvan_man_dir} ${_corvan_man_exes})
endif()
