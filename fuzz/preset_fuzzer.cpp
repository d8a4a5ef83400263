// SPDX-License-Identifier: GPL-3.0-or-later
// Preset files (.crvp) as the engine opens them: the file check, then the reader applying
// globals, arpeggiator options, parameters, controller bindings and cables to the product patch.
// The patch is then rendered briefly, so values the reader let through reach the modules.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "../tests/support/HostileTexts.h"
#include "FuzzSupport.h"

#include "FuzzEngine.h"

// Inputs that start with "SHAPE:" are no preset but the recipe of one, made here at sizes the
// fuzzer's largest input could not hold: a preset near the size limit of many short quoted values
// (what once cost a full look-ahead per value). Three bytes give its size, the rest of the input
// (up to 64 bytes) the value, quotes and braces included.
static std::string shaped(const uint8_t* data, size_t size) {
    static constexpr char kMagic[] = "SHAPE:";
    constexpr size_t kMagicSize = sizeof kMagic - 1;
    if (size < kMagicSize + 3 || std::memcmp(data, kMagic, kMagicSize) != 0) return {};
    const uint8_t* p = data + kMagicSize;
    const size_t bytes = (size_t{p[0]} | size_t{p[1]} << 8 | size_t{p[2]} << 16) % (4u << 20);
    const std::string value(reinterpret_cast<const char*>(p + 3), std::min<size_t>(size - kMagicSize - 3, 64));
    return presetOfManyValues(bytes, value);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bounds bounds;
    fuzz::EngineRig& rig = fuzz::EngineRig::shared();
    const std::string made = shaped(data, size);
    if (!made.empty()) {
        data = reinterpret_cast<const uint8_t*>(made.data());
        size = made.size();
    }
    const std::string path = fuzz::writeScratchFile("in.crvp", data, size);
    fuzz::Quiet quiet;
    std::string description, bank, name;
    rig.vizer->readPreset(path, description, bank, name, true, false);
    rig.render(64);
    return 0;
}
