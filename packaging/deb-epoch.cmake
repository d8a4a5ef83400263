# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack before it packs: the .deb's file and member times are SOURCE_DATE_EPOCH's (the
# DEB generator clamps them to it), the commit's when the packager set none (deb.cmake), never
# the build's, so the same commit packs the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_CORVAN_EPOCH}")
endif()
