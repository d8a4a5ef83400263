// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound's data inside the plug-in's object: the factory presets and the lists the engine
// reads, put there at build time. A plug-in copied alone into a user's plug-in folder, without
// the data package, plays from these; only the panel's pictures need the data package.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvan::lv2 {

struct EmbeddedFile {
    std::string_view name;  // relative to the resources folder, e.g. "presets/BANK/NAME.crvp"
    const uint8_t* bytes;
    size_t size;
};

// Every embedded file, in name order.
std::vector<EmbeddedFile> embeddedSoundFiles();

// A resources folder holding the embedded files, written below `caches` (the user's cache folder,
// ending in "/") once per content: "sound-data-HASH/" there, made whole in a temporary folder
// first, so instances and processes starting at once never see half of it. Canonical, with a
// trailing slash; empty when it cannot be written.
std::string embeddedSoundResources(const std::string& caches);

}  // namespace corvan::lv2
