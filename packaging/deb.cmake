# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages corvan, corvan-data and corvan-plugins (NAME_VERSION-1_ARCH.deb), made by
# CPack (`cpack -G DEB` in a build configured with CMAKE_INSTALL_PREFIX=/usr; scripts/package does
# it all). CPack packs exactly what `cmake --install` puts there, split by the install rules'
# components, and dpkg-shlibdeps works out the libraries' packages; deb-staging.cmake then adds
# what only a Debian package carries and compresses the manual pages.
# Corvan has no contact address of its own: the reserved .invalid domain says so and still reads as
# an address; a distributor puts its own name and address here.
set(CORVAN_DEB_MAINTAINER "Corvan developers <maintainers@corvan.invalid>" CACHE STRING
    "The Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvan)
set(CPACK_PACKAGE_VENDOR "The Corvan developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian revision: the first packaging of this version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVAN_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Half the size of gzip's for the same files (the atlases compress well).
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Three packages from the one build, each from its install components:
#   corvan          the desktop program and corvan-render, their manual pages, the menu entry,
#                   icons, metadata and file types (components "program" and "desktop");
#   corvan-data     the resources, factory presets and manual, the same on every architecture;
#   corvan-plugins  the LV2 bundle, the CLAP plug-ins (corvan.clap) and the VST3 bundle
#                   (Corvan.vst3), which need the data and not the desktop program.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL program desktop data plugins)
foreach(_component program desktop)
  string(TOUPPER ${_component} _c)
  set(CPACK_COMPONENT_${_c}_GROUP corvan)
endforeach()
set(CPACK_COMPONENT_DATA_GROUP data)
set(CPACK_COMPONENT_PLUGINS_GROUP plugins)
# Per group: the package's name, and for deb-staging.cmake the staging folder each one has.
set(CPACK_DEBIAN_CORVAN_PACKAGE_NAME corvan)
set(CPACK_DEBIAN_DATA_PACKAGE_NAME corvan-data)
set(CPACK_DEBIAN_PLUGINS_PACKAGE_NAME corvan-plugins)
set(CPACK_CORVAN_GROUP_PACKAGES "corvan=corvan;data=corvan-data;plugins=corvan-plugins")
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)

# Each package's first description line is its synopsis (no CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack
# would put that above every package's description as a second synopsis).
set(_deb_about "Oscillators, filters, envelopes, amplifiers, mixers, a delay and a looper
sit on one panel; you connect them with cables and play them from the
computer keyboard, the on-screen keys, an arpeggiator or a MIDI controller.
.")
set(CPACK_DEBIAN_CORVAN_DESCRIPTION "patchable modular synthesizer, desktop program
${_deb_about}
This package holds the desktop program corvan (sound through JACK,
PulseAudio/PipeWire or ALSA; MIDI through the ALSA sequencer or JACK) and
corvan-render, which renders a patch to a WAV file from the command line.")
set(CPACK_DEBIAN_DATA_DESCRIPTION "patchable modular synthesizer, data files
${_deb_about}
This package holds what the program and the plug-ins share: the panel's
pictures, the factory presets and the user manual.")
set(CPACK_DEBIAN_PLUGINS_DESCRIPTION "patchable modular synthesizer, LV2, CLAP and VST3 plug-ins
${_deb_about}
This package holds the instrument and effect plug-ins, with the same
panel as the desktop program, for LV2 hosts (corvan.lv2), CLAP hosts
(corvan.clap) and VST3 hosts (Corvan.vst3).")

# The libraries the programs and plug-ins link, from their ELF files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What they load without linking it: the panel's DejaVu faces (through fontconfig) and the shared
# data, exactly this build's. The program also opens OpenGL's libraries and drivers (libepoxy;
# without them the panel is drawn on the CPU, as the plug-ins' always is) and the desktop's opener
# for the manual's links and CONTACT US.
set(_deb_fonts "fonts-dejavu-core, fonts-dejavu-extra")
set(CPACK_DEBIAN_CORVAN_PACKAGE_DEPENDS "corvan-data (= ${_deb_version}), ${_deb_fonts}")
set(CPACK_DEBIAN_PLUGINS_PACKAGE_DEPENDS "corvan-data (= ${_deb_version}), ${_deb_fonts}")
set(CPACK_DEBIAN_CORVAN_PACKAGE_RECOMMENDS "libgl1, libegl1, libgl1-mesa-dri, xdg-utils")
# FFmpeg's libraries serve the performance videos alone (opened when the first one is made, which
# says what to install when they are missing): some 190 MB for a feature few use, so suggested.
# The sonames the video code opens are the majors of the versions it is built against.
set(_deb_video "")
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  foreach(_lib avcodec avformat swscale avutil)
    pkg_check_modules(CORVAN_DEB_${_lib} QUIET lib${_lib})
    if(CORVAN_DEB_${_lib}_FOUND)
      string(REGEX MATCH "^[0-9]+" _major "${CORVAN_DEB_${_lib}_VERSION}")
      string(APPEND _deb_video ", lib${_lib}${_major}")
    endif()
  endforeach()
endif()
# A JACK server for low latency; the plug-ins for a host.
set(CPACK_DEBIAN_CORVAN_PACKAGE_SUGGESTS "jackd2, corvan-plugins${_deb_video}")
set(CPACK_DEBIAN_PLUGINS_PACKAGE_SUGGESTS "lv2-host")
# Up to 0.2.0 one package named corvan held everything: the files that moved to corvan-data and
# corvan-plugins replace its, and the old package must go before they come (apt then upgrades it
# in the same run), else dpkg refuses to overwrite its files and leaves the upgrade half done.
set(_deb_split "corvan (<< 0.2.0-1)")
foreach(_group DATA PLUGINS)
  set(CPACK_DEBIAN_${_group}_PACKAGE_BREAKS "${_deb_split}")
  set(CPACK_DEBIAN_${_group}_PACKAGE_REPLACES "${_deb_split}")
endforeach()
# The data holds no ELF file: nothing for dpkg-shlibdeps there.
set(CPACK_DEBIAN_DATA_PACKAGE_SHLIBDEPS OFF)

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
