// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where an LV2 bundle's instance reads its resources (the panel's atlases, the factory presets):
// never a path of the build compiled into the code, so a bundle copied anywhere still plays.

#include <string>

namespace corvan::lv2 {

// The first folder holding presets/ of: `forced` (from $CORVAN_RESOURCES_DIR) alone when it is
// not empty; else the bundle's own "resources" folder (the build's bundle, or a copy of it); the
// installed tree's <prefix>/share/corvan beside <prefix>/lib/lv2/corvan.lv2; then corvan/ in each
// folder of `dataDirs` ($XDG_DATA_DIRS; /usr/local/share:/usr/share when empty), which is where an
// installed bundle copied into ~/.lv2 finds the data package's files. Canonical, with a trailing
// slash; empty when none has them.
std::string bundleResources(const std::string& bundle, const char* forced, const char* dataDirs);

}  // namespace corvan::lv2
