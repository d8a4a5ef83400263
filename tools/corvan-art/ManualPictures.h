// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The user manual's module pictures: each module cut out of the drawn panel with its knobs and
// switches at their default settings, written as "manuals/pictures/<module>.png". The panel
// stretches its rows to fill the rack; the pictures keep only the header and the rows' cells, and
// a module of many rows is set in columns, so every picture reads at a glance.

#include <string>
#include <vector>

#include "Artwork.h"
#include "PanelTable.h"

namespace art {

// Panel pixels per panel point in the pictures (the manual shows two pixels to a point).
constexpr double kManualPictureScale = 0.75;
constexpr int kManualRowsPerColumn = 4;
constexpr const char* kManualPictureFolder = "manuals/pictures";

// One picture per module, named "<module>.png", in the panel's module order.
std::vector<Sprite> manualPictures(const Panel& panel);

}  // namespace art
