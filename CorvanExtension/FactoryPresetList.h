// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The factory presets of a resources folder: every preset file of every bank folder of its
// "presets" folder, banks and files in case-insensitive order, listed once per process and shared
// by every unit made over that folder (a host may make dozens of instances; the factory files do
// not change while it runs). A preset's bytes are read from its file the first time they are
// asked for, then kept. The user's own presets are no part of it: they live in the user's
// folders, which are read each time.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FactoryPresetList {
public:
    struct Preset {
        std::string bank;
        std::string name;  // the file's name without its suffix
        std::string path;
    };

    // The list of `resourcesRoot` (with or without a final slash: the same list), made on first
    // use; thread-safe. A folder without presets gives an empty list.
    static std::shared_ptr<const FactoryPresetList> of(const std::string& resourcesRoot);

    const std::vector<Preset>& presets() const { return presets_; }
    // Preset `index`'s file bytes, read once; null when it cannot be read (tried again next time).
    std::shared_ptr<const std::vector<uint8_t>> bytes(size_t index) const;

    explicit FactoryPresetList(const std::string& resourcesRoot);

private:
    std::vector<Preset> presets_;
    mutable std::mutex mutex_;
    mutable std::vector<std::shared_ptr<const std::vector<uint8_t>>> bytes_;
};
