// SPDX-License-Identifier: GPL-3.0-or-later
// Preset files (.crvp) as the engine opens them: the file check, then the reader applying
// globals, arpeggiator options, parameters, controller bindings and cables to the product patch.
// The patch is then rendered briefly, so values the reader let through reach the modules.

#include <cstdint>
#include <string>

#include "FuzzSupport.h"

#include "FuzzEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bounds bounds;
    fuzz::EngineRig& rig = fuzz::EngineRig::shared();
    const std::string path = fuzz::writeScratchFile("in.crvp", data, size);
    fuzz::Quiet quiet;
    std::string description, bank, name;
    rig.vizer->readPreset(path, description, bank, name, true, false);
    rig.render(64);
    return 0;
}
