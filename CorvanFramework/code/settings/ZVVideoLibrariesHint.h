// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What to tell someone whose system lacks FFmpeg's libraries: the video is the only feature that
// needs them, so the packages only suggest them and the first video is where they are missed.

#include <string>
#include <vector>

namespace zvvideo {

// The Debian package of a shared library, from its soname ("libavcodec.so.59" -> "libavcodec59";
// a name ending in a digit takes a dash: "libfoo2.so.1" -> "libfoo2-1"). Empty for a name that is
// not lib*.so.N.
std::string packageOfSoname(const std::string& soname);

// The reason a video was not made when `sonames` could not be opened (`loaderError`: dlerror's
// text): the packages to install, with the command, then the loader's own words.
std::string missingLibrariesReason(const std::vector<std::string>& sonames, const std::string& loaderError);

}  // namespace zvvideo
