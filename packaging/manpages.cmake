# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages corvan.1 and corvan-render.1, written at build time by corvan-man from the same
# option tables the programs' --help prints, and installed to PREFIX/share/man/man1 as they are
# (compressing them is the packager's step). The pages name the resources under this prefix.
set(CORVAN_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
set(_corvan_man_programs corvan-render)
if(TARGET corvan_app_doc)
  list(APPEND _corvan_man_programs corvan)
endif()
# The pages' date: SOURCE_DATE_EPOCH's (scripts/package sets it to the last commit's), else the
# last commit's; on the command line, so a new date writes the pages again.
set(_man_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT _man_epoch)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE _man_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
set(_man_date "")
if(_man_epoch MATCHES "^[0-9]+$")
  execute_process(COMMAND date -u -d "@${_man_epoch}" +%Y-%m-%d OUTPUT_VARIABLE _man_date
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(CORVAN_MAN_PAGES)
foreach(_program ${_corvan_man_programs})
  set(_page ${CORVAN_MAN_DIR}/${_program}.1)
  add_custom_command(OUTPUT ${_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVAN_MAN_DIR}
    COMMAND corvan-man ${_program} ${PROJECT_VERSION} ${CMAKE_INSTALL_PREFIX} ${_page} "${_man_date}"
    DEPENDS corvan-man
    COMMENT "Manual page ${_program}.1"
    VERBATIM)
  list(APPEND CORVAN_MAN_PAGES ${_page})
endforeach()
add_custom_target(corvan_manpages ALL DEPENDS ${CORVAN_MAN_PAGES})
# Where the pages are, for the tests and the package's checks.
set_target_properties(corvan_manpages PROPERTIES CORVAN_MAN_DIR ${CORVAN_MAN_DIR})
install(FILES ${CORVAN_MAN_PAGES} DESTINATION share/man/man1 COMPONENT program)
