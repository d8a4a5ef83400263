# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages corvan.1 and corvan-render.1, written at build time by corvan-man from the same
# option tables the programs' --help prints, and installed to PREFIX/share/man/man1 as they are
# (compressing them is the packager's step). The pages name the resources under this prefix.
set(CORVAN_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
set(_corvan_man_programs corvan-render)
if(TARGET corvan_app_doc)
  list(APPEND _corvan_man_programs corvan)
endif()
set(CORVAN_MAN_PAGES)
foreach(_program ${_corvan_man_programs})
  set(_page ${CORVAN_MAN_DIR}/${_program}.1)
  add_custom_command(OUTPUT ${_page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVAN_MAN_DIR}
    COMMAND corvan-man ${_program} ${PROJECT_VERSION} ${CMAKE_INSTALL_PREFIX} ${_page}
    DEPENDS corvan-man
    COMMENT "Manual page ${_program}.1"
    VERBATIM)
  list(APPEND CORVAN_MAN_PAGES ${_page})
endforeach()
add_custom_target(corvan_manpages ALL DEPENDS ${CORVAN_MAN_PAGES})
# Where the pages are, for the tests and the package's checks.
set_target_properties(corvan_manpages PROPERTIES CORVAN_MAN_DIR ${CORVAN_MAN_DIR})
install(FILES ${CORVAN_MAN_PAGES} DESTINATION share/man/man1)
