// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The top toolbar's key glyphs and its tooltip's background, loaded by file name at two pixels per
// point.

#include <vector>

#include "Artwork.h"

namespace art {

// "toolbar-undo.png", "toolbar-redo.png", "toolbar-settings.png": 18 x 18 points each.
std::vector<Sprite> toolbarGlyphSprites();

// "tooltip-glitch.png": the tooltip's backdrop, 400 x 100 points, shown from its top-left corner and
// cut to the tooltip's size (the largest is about 393 x 88 points).
Sprite tooltipGlitchSprite();

}  // namespace art
