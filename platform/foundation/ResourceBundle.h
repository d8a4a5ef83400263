// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Resource bundle look-up: files of the resources root (StorageRoots::resources) found by name and
// extension, the way the engine asks its bundle for layouts, atlases and sprite tables.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ResourceBundle {
public:
    // A bundle over a folder (a trailing "/" is optional).
    explicit ResourceBundle(std::string root);
    // The bundle over the resources root of defaultStorageRoots().
    static ResourceBundle main();

    const std::string& root() const { return root_; }

    // The path of "name.extension" (or of "name" when the extension is empty, so a name may carry its
    // own extension), looked for first in `subdirectory` of the root, then anywhere below the root
    // (the first match in sorted path order). None for names that are empty, absolute or climb out
    // of the root with "..".
    std::optional<std::string> pathForResource(const std::string& name, const std::string& extension,
                                               const std::string& subdirectory = "") const;
    // The bytes of that file; none when it is missing or unreadable.
    std::optional<std::vector<uint8_t>> dataForResource(const std::string& name, const std::string& extension,
                                                        const std::string& subdirectory = "") const;

    // A named data asset: the file whose name without its last extension is `name` (or which is
    // called `name` exactly), anywhere below the root, first in sorted path order.
    std::optional<std::string> pathForDataAsset(const std::string& name) const;
    std::optional<std::vector<uint8_t>> dataAsset(const std::string& name) const;

private:
    std::string root_;
};

// Reads a whole file; none when it cannot be opened or read.
std::optional<std::vector<uint8_t>> readFileBytes(const std::string& path);

}  // namespace platform
