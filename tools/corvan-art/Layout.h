// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The layout files and property lists written from the panel table.

#include <string>
#include <vector>

#include "Atlas.h"
#include "PanelTable.h"

namespace art {

struct Tile {
    std::string name;  // sprite name
    Rect frame;        // panel units
};

// A number as the layout reader takes it: no locale, no trailing noise.
std::string layoutNumber(double v);

// "CorvanStandalone.xml" and "CorvanPlugin.xml": the same panel; `plugin` only changes the
// comment line, the widget tree is the same so every path resolves in both.
std::string panelLayout(const Panel& panel, const std::vector<Tile>& tiles, bool plugin);

// "VectorProperties.plist": every text style the code names.
std::string vectorProperties();

// "NamedColours.plist": the colours the text styles and widgets name.
std::string namedColours();

}  // namespace art
