// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a plug-in's instance reads its resources (the panel's atlases, the factory presets):
// never a path of the build compiled into the code, so a plug-in copied anywhere still plays.
// The LV2 bundle and corvan.clap look the same way: their own places first, then the data
// package's files through $XDG_DATA_DIRS.

#include <string>
#include <vector>

namespace corvan::lv2 {

// The first folder holding presets/ of: `forced` (from $CORVAN_RESOURCES_DIR) alone when it is
// not empty; else `own` in order (empty entries skipped); then corvan/ in each folder of
// `dataDirs` ($XDG_DATA_DIRS; /usr/local/share:/usr/share when empty), which is where an installed
// plug-in copied into the user's folder finds the data package's files. Canonical, with a
// trailing slash; empty when none has them.
std::string pluginResources(const std::vector<std::string>& own, const char* forced, const char* dataDirs);

// For the LV2 bundle: its own "resources" folder (the build's bundle, or a copy of it), then the
// installed tree's <prefix>/share/corvan beside <prefix>/lib/lv2/corvan.lv2, then as above.
std::string bundleResources(const std::string& bundle, const char* forced, const char* dataDirs);

}  // namespace corvan::lv2
