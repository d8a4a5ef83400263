// SPDX-License-Identifier: GPL-3.0-or-later
#include "NamedColours.h"

#include "ResourceBundle.h"

namespace platform {

namespace {

// Builds a table from names to colours out of a property list whose values are hex strings. load()
// fetches the list from a bundle and passes it to fromPropertyList(), which parses each entry.
// Problems are added to an optional list and do not stop the load, so the caller gets a table in
// any case, possibly an empty one.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Colour> parseHex(const std::string& text) {
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return std::nullopt;
    double channels[4] = {0, 0, 0, 1};
    // Seven characters give three rounds and leave alpha at 1; nine give a fourth that sets it.
    // "#FF8000" becomes 1, 128/255 (about 0.502) and 0.
    for (size_t i = 0; i * 2 + 1 < text.size(); ++i) {
        const int hi = hexDigit(text[1 + i * 2]);
        const int lo = hexDigit(text[2 + i * 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        channels[i] = (hi * 16 + lo) / 255.0;
    }
    return Colour{channels[0], channels[1], channels[2], channels[3]};
}

}  // namespace

NamedColourTable NamedColourTable::fromPropertyList(const PlistValue& root, std::vector<std::string>* problems) {
    NamedColourTable table;
    const PlistDictionary* dict = root.dictionary();
    if (!dict) {
        if (problems) problems->push_back("named colour table is not a dictionary");
        return table;
    }
    for (const auto& [name, value] : *dict) {
        const std::string* text = value.string();
        std::optional<Colour> colour = text ? parseHex(*text) : std::nullopt;
        if (!colour) {
            if (problems) problems->push_back("named colour \"" + name + "\" is not a #RRGGBB or #RRGGBBAA string");
            // A bad entry costs only itself; the others are still read.
            continue;
        }
        table.colours_[name] = *colour;
    }
    return table;
}

NamedColourTable NamedColourTable::load(const ResourceBundle& bundle, std::vector<std::string>* problems) {
    PlistReadResult read = propertyListResource(bundle, kResourceName);
    if (!read) {
        if (problems) problems->push_back(read.error);
        return {};
    }
    return fromPropertyList(*read.value, problems);
}

std::optional<Colour> NamedColourTable::colourNamed(const std::string& name) const {
    auto it = colours_.find(name);
    // An unknown name gives no colour, leaving the choice of a fallback to the caller.
    if (it == colours_.end()) return std::nullopt;
    return it->second;
}

}  // namespace platform
