// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Atlases: sprites packed into one picture with their sprite table, written as a KTX 1 file of
// RGBA8 levels (the whole mip chain) and the XML table the texture manager reads.

#include <string>
#include <vector>

#include "Artwork.h"

namespace art {

struct AtlasEntry {
    std::string name;
    int x = 0, y = 0, w = 0, h = 0;
};

struct Atlas {
    std::string imageAsset;  // e.g. "knobs0-mip": the KTX file's name without extension
    std::string tableAsset;  // e.g. "knobs0-xml"
    Picture picture;
    std::vector<AtlasEntry> entries;
};

// Shelf-packs the sprites (in the given order) into a picture `width` pixels wide, each with a
// transparent gutter so filtering at a sprite's edge never reaches its neighbour.
Atlas packSprites(const std::string& imageAsset, const std::string& tableAsset, const std::vector<Sprite>& sprites, int width);

// Places a rectangle of `source` at (x, y) in the atlas with `gutter` pixels of the source's own
// surroundings (edge pixels repeated at the source's border), so neighbouring tiles of one large
// picture meet without seams.
void placeTile(Atlas& atlas, const Picture& source, int sx, int sy, int w, int h, int x, int y, int gutter, const std::string& name);

// The KTX 1 bytes: RGBA8, every level from the full size down to 1 x 1, each a premultiplied
// box filter of the one above turned back into straight alpha.
std::vector<uint8_t> ktxBytes(const Picture& picture);

// The sprite table XML. Sprites are never trimmed: each one's untrimmed size is its own, which
// the LED bars need to place their two halves.
std::string spriteTable(const Atlas& atlas);

}  // namespace art
