# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack on the package's staging tree, after `cmake --install` has filled it and before the
# .deb is made: what Debian asks of every package and a plain install does not do. In each
# package's tree, the copyright file and the Debian changelog in /usr/share/doc/PACKAGE, the
# lintian overrides (each with its reason) and the manual pages compressed; then every ELF file
# stripped (install(TARGETS) ones are already; the LV2 bundle's shared objects are copied as a
# folder), and the permissions a package's files must have whatever the build's umask was.
set(_root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

find_program(_gzip gzip REQUIRED)
find_program(_strip NAMES strip REQUIRED)

# gzip -9n: the best compression Debian asks for, and no name or time stamp in the header, so the
# same tree gives the same bytes.
function(_deb_gzip file)
  execute_process(COMMAND ${_gzip} -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "deb-staging: gzip ${file} failed")
  endif()
endfunction()

execute_process(COMMAND date -u -R -d "@${CPACK_CORVAN_EPOCH}" OUTPUT_VARIABLE _date OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "deb-staging: no date for ${CPACK_CORVAN_EPOCH}")
endif()
set(_version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# Each package's staging tree is the folder of its component group (deb.cmake's table).
set(_trees)
foreach(_entry IN LISTS CPACK_CORVAN_GROUP_PACKAGES)
  string(REPLACE "=" ";" _pair "${_entry}")
  list(GET _pair 0 _group)
  list(GET _pair 1 _package)
  set(_usr "${_root}/${_group}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${_usr}")
    message(FATAL_ERROR "deb-staging: no staging tree for ${_package} at ${_usr}")
  endif()
  list(APPEND _trees "${_usr}")

  # The copyright file and the Debian changelog (one entry: this version, from these sources).
  set(_doc "${_usr}/share/doc/${_package}")
  file(MAKE_DIRECTORY "${_doc}")
  file(COPY_FILE "${CPACK_CORVAN_COPYRIGHT}" "${_doc}/copyright")
  file(WRITE "${_doc}/changelog.Debian"
    "corvan (${_version}) unstable; urgency=medium\n\n"
    "  * Corvan ${CPACK_PACKAGE_VERSION}.\n\n"
    " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${_date}\n")
  _deb_gzip("${_doc}/changelog.Debian")
  # The one lintian override, with its reason: these packages are built from the project's own
  # tree, not uploaded to Debian, so there is no bug for the changelog's first entry to close.
  file(WRITE "${_usr}/share/lintian/overrides/${_package}"
    "# Built from the project's tree, not uploaded to Debian: no bug report for the first entry to close.\n"
    "${_package}: initial-upload-closes-no-bugs\n")

  # Manual pages as installed (any section), compressed.
  file(GLOB_RECURSE _pages "${_usr}/share/man/*")
  foreach(page IN LISTS _pages)
    if(NOT page MATCHES "\\.gz$")
      _deb_gzip("${page}")
    endif()
  endforeach()
endforeach()

# ELF files: programs keep their symbol table for the dynamic loader only; shared objects lose
# what they do not export too. Comments and notes (compiler versions) go from both.
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${_root}/*")
foreach(f IN LISTS _files)
  if(IS_SYMLINK "${f}")
    continue()
  endif()
  file(READ "${f}" _magic LIMIT 4 HEX)
  if(NOT _magic STREQUAL "7f454c46")
    continue()
  endif()
  set(_how --remove-section=.comment --remove-section=.note)
  if(f MATCHES "\\.so(\\.[0-9]+)*$")
    list(APPEND _how --strip-unneeded)
  endif()
  execute_process(COMMAND ${_strip} ${_how} "${f}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "deb-staging: strip ${f} failed")
  endif()
endforeach()

# Folders 0755; programs in bin 0755; every other file 0644 (the plug-ins' shared objects too: the
# host maps them, nothing executes them).
file(GLOB_RECURSE _all LIST_DIRECTORIES true "${_root}/*")
foreach(p IN LISTS _all)
  set(_rel "")
  foreach(_usr IN LISTS _trees)
    string(FIND "${p}" "${_usr}/" _at)
    if(_at EQUAL 0)
      file(RELATIVE_PATH _rel "${_usr}" "${p}")
    endif()
  endforeach()
  if(IS_SYMLINK "${p}")
    continue()
  elseif(IS_DIRECTORY "${p}")
    file(CHMOD "${p}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  elseif(_rel MATCHES "^bin/[^/]+$")
    file(CHMOD "${p}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${p}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
