// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The values a patch gives the host parameters, read from the engine itself: the view-free
// extension started as a plug-in starts it (its initial bank and preset), then each factory
// preset read in turn. The engine's storage is a fresh temporary folder of its own, removed when
// the reader goes; nothing of the user's (home, settings, caches) is read or written.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/StorageRoots.h"

class CorvanExtension;

namespace lv2ttl {

struct PatchValues {
    // Every host parameter's value, by address.
    std::map<uint64_t, float> values;
    // Whether the patch sets the parameter (a preset sets only what it saves; the rest keep
    // whatever they held before it loaded).
    std::map<uint64_t, bool> saved;
    // How the patch meets the host's audio: a cable from the audio bridge's inputs (the effect's
    // input), one to its outputs (the effect's output), one to the main output (the instrument's).
    bool readsInput = false;
    bool feedsBridge = false;
    bool feedsMain = false;
};

class PatchReader {
public:
    // Sets the process's storage up in a fresh temporary folder (the environment variables of
    // every root, HOME and XDG included, point into it); null with *error when that fails. Make
    // it before anything reads the storage roots.
    static std::unique_ptr<PatchReader> create(const std::string& resources, std::string* error);
    ~PatchReader();
    PatchReader(const PatchReader&) = delete;
    PatchReader& operator=(const PatchReader&) = delete;

    // The patch an engine starts with from this bank and preset (empty: the engine's default).
    std::optional<PatchValues> initial(const std::string& bank, const std::string& preset, std::string* error);
    // A preset file read into one running engine after the other, as a host's preset choice
    // reads it into the running plug-in.
    std::optional<PatchValues> preset(const std::string& path, std::string* error);

private:
    PatchReader() = default;

    std::string folder_;
    platform::StorageRoots roots_;
    std::unique_ptr<CorvanExtension> presetEngine_;
};

}  // namespace lv2ttl
