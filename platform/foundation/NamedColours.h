// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Named colours of a resource bundle. The table is the property list "NamedColours.plist": a
// dictionary from colour name to a hex string "#RRGGBB" (opaque) or "#RRGGBBAA" (upper or lower
// case digits). Entries of another shape are skipped and reported, the rest still load.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Colour.h"
#include "PropertyList.h"

namespace platform {

class ResourceBundle;

class NamedColourTable {
public:
    static constexpr const char* kResourceName = "NamedColours";

    NamedColourTable() = default;
    // `problems` receives one line per skipped entry (or for a root that is no dictionary).
    static NamedColourTable fromPropertyList(const PlistValue& root, std::vector<std::string>* problems = nullptr);
    // The table of a bundle; empty, with the reason in `problems`, when the resource is missing or
    // unreadable.
    static NamedColourTable load(const ResourceBundle& bundle, std::vector<std::string>* problems = nullptr);

    // None for a name the table does not hold.
    std::optional<Colour> colourNamed(const std::string& name) const;
    size_t size() const { return colours_.size(); }
    const std::map<std::string, Colour>& colours() const { return colours_; }

private:
    std::map<std::string, Colour> colours_;
};

}  // namespace platform
