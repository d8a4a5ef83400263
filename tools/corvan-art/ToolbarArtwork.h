#pragma once
// The top toolbar's key glyphs, loaded by file name at two pixels per point.

#include <vector>

#include "Artwork.h"

namespace art {

// "toolbar-undo.png", "toolbar-redo.png", "toolbar-settings.png": 18 x 18 points each.
std::vector<Sprite> toolbarGlyphSprites();

}  // namespace art
