# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package corvan_VERSION_ARCH.deb, made by CPack (`cpack -G DEB` in a build configured
# with CMAKE_INSTALL_PREFIX=/usr; scripts/package does it all). CPack packs exactly what
# `cmake --install` puts there, whoever's install rules those are, and dpkg-shlibdeps works out
# the libraries' packages; deb-staging.cmake then adds what only a Debian package carries and
# compresses the manual pages.
# Corvan has no contact address of its own: the reserved .invalid domain says so and still reads as
# an address; a distributor puts its own name and address here.
set(CORVAN_DEB_MAINTAINER "Corvan developers <maintainers@corvan.invalid>" CACHE STRING
    "The Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvan)
set(CPACK_PACKAGE_VENDOR "The Corvan developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVAN_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "patchable modular synthesizer, desktop program and LV2 plug-in")
# The long description (CPack puts the summary above it as the synopsis).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Oscillators, filters, envelopes, amplifiers, mixers, a delay and a looper
sit on one panel; you connect them with cables and play them from the
computer keyboard, the on-screen keys, an arpeggiator or a MIDI controller.
.
This package holds the desktop program corvan (sound through JACK,
PulseAudio/PipeWire or ALSA; MIDI through the ALSA sequencer or JACK),
corvan-render, which renders a patch to a WAV file from the command line,
and the LV2 instrument and effect plug-ins with the same panel.")

# The libraries the programs and plug-ins link, from their ELF files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What they load without linking it: the panel's DejaVu faces (through fontconfig); OpenGL's
# libraries and drivers (libepoxy opens them; without them the panel is drawn on the CPU); the
# desktop's opener for the manual's links and CONTACT US; and for the performance videos only,
# FFmpeg's libraries (opened when the first video is made).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-dejavu-extra")
set(_deb_recommends "libgl1, libegl1, libgl1-mesa-dri, xdg-utils")
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  # The sonames the video code opens are the majors of the versions it is built against.
  foreach(_lib avcodec avformat swscale avutil)
    pkg_check_modules(CORVAN_DEB_${_lib} QUIET lib${_lib})
    if(CORVAN_DEB_${_lib}_FOUND)
      string(REGEX MATCH "^[0-9]+" _major "${CORVAN_DEB_${_lib}_VERSION}")
      string(APPEND _deb_recommends ", lib${_lib}${_major}")
    endif()
  endforeach()
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${_deb_recommends}")
# A JACK server for low latency, and a host for the plug-ins.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2, lv2-host")

set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-staging.cmake)

# For deb-staging.cmake: the copyright file, and the changelog's entry and date (a packager's
# SOURCE_DATE_EPOCH when set, else the last commit's, so the same tree makes the same package);
# the files' times too (deb-epoch.cmake).
set(CPACK_CORVAN_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/debian/copyright)
set(_deb_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT _deb_epoch)
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE _deb_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT _deb_epoch MATCHES "^[0-9]+$")
  string(TIMESTAMP _deb_epoch "%s" UTC)
endif()
set(CPACK_CORVAN_EPOCH ${_deb_epoch})
# The same time for every file of the package, unless the packager's SOURCE_DATE_EPOCH names one.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/deb-epoch.cmake)

include(CPack)
