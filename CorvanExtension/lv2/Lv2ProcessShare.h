// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two objects of the bundle share the process's objects (the main queue, the plug-in's
// thread, the notification centre, the log, the storage roots, the live instances: ProcessShared).
// The sound object exports nothing but lv2_descriptor, so the panel's object carries a copy of the
// engine's code of its own; the sound object hands its table of those objects over as extension
// data of its descriptor, which the panel reaches through the host's data-access feature and adopts
// before it takes any of them.

#include <lv2/core/lv2.h>

#include <string>

namespace corvan::lv2 {

// The extension data that is the sound object's table of the process's objects.
inline constexpr const char* kProcessSharedUri = "urn:corvan:lv2:process-shared";

// What the panel's object found in the host's features.
enum class ProcessShare {
    Adopted,       // the plug-in's table is this copy's from now on (or was already)
    NoDataAccess,  // the host offered no data access: this copy keeps its own table
    Refused,       // the plug-in offers no table, or this copy took objects of its own already
};

// Adopts the table of the plug-in whose extension data the host's data-access feature reaches.
// `error` says why, when refused.
ProcessShare shareProcessWithPlugin(const LV2_Feature* const* features, std::string* error);

}  // namespace corvan::lv2
