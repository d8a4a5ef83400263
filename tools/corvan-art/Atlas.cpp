// SPDX-License-Identifier: GPL-3.0-or-later
#include "Atlas.h"

#include <algorithm>
#include <cstring>

namespace art {

namespace {

// Counted on every side of a sprite, so two neighbours on a shelf stand 4 pixels apart at full
// size.
constexpr int kGutter = 2;

// Least significant byte first, whatever the host's byte order; this is what the 0x04030201 marker
// in the KTX header declares.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Only ever adds height. The width stays fixed, so rows already written keep their offsets and the
// new ones arrive as transparent black.
void grow(Picture& p, int height) {
    if (height <= p.height) return;
    p.rgba.resize(size_t(p.width) * height * 4, 0);
    p.height = height;
}

}  // namespace

// Needs `width` to hold the widest sprite plus both gutters, since the wrap starts a new shelf but
// cannot widen the picture.
Atlas packSprites(const std::string& imageAsset, const std::string& tableAsset, const std::vector<Sprite>& sprites, int width) {
    Atlas atlas{imageAsset, tableAsset, Picture{width, 0, {}}, {}};
    int x = 0, y = 0, shelf = 0;
    for (const Sprite& s : sprites) {
        const int w = s.picture.width + 2 * kGutter, h = s.picture.height + 2 * kGutter;
        // With a width of 256, a sprite taking 60 at x = 200 would end at 260, so it opens a new
        // shelf below the tallest sprite of the current one.
        if (x + w > width) x = 0, y += shelf, shelf = 0;
        grow(atlas.picture, y + h);
        for (int row = 0; row < s.picture.height; ++row)
            std::memcpy(&atlas.picture.rgba[(size_t(y + kGutter + row) * width + x + kGutter) * 4],
                        &s.picture.rgba[size_t(row) * s.picture.width * 4], size_t(s.picture.width) * 4);
        atlas.entries.push_back(AtlasEntry{s.name, x + kGutter, y + kGutter, s.picture.width, s.picture.height});
        x += w;
        shelf = std::max(shelf, h);
    }
    // Heights to a multiple of four keep the first mip levels exact halves.
    grow(atlas.picture, (atlas.picture.height + 3) / 4 * 4);
    return atlas;
}

// (x, y) is the corner of the gutter, while the entry records the tile inside it. Only the height
// grows, so x + w + 2 * gutter must stay within the atlas width or rows would spill into the next.
void placeTile(Atlas& atlas, const Picture& source, int sx, int sy, int w, int h, int x, int y, int gutter, const std::string& name) {
    grow(atlas.picture, y + h + 2 * gutter);
    for (int row = -gutter; row < h + gutter; ++row)
        for (int col = -gutter; col < w + gutter; ++col) {
            const int px = std::clamp(sx + col, 0, source.width - 1), py = std::clamp(sy + row, 0, source.height - 1);
            std::memcpy(&atlas.picture.rgba[(size_t(y + gutter + row) * atlas.picture.width + x + gutter + col) * 4],
                        &source.rgba[(size_t(py) * source.width + px) * 4], 4);
        }
    atlas.entries.push_back(AtlasEntry{name, x + gutter, y + gutter, w, h});
}

std::vector<uint8_t> ktxBytes(const Picture& picture) {
    std::vector<std::vector<uint8_t>> levels{picture.rgba};
    int w = picture.width, h = picture.height;
    // Premultiplied working copy so transparent texels do not darken their neighbours.
    std::vector<uint32_t> pre(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint32_t a = picture.rgba[i * 4 + 3];
        // Colour times alpha and alpha times 255 share one scale, at most 65025, so dividing them
        // later gives back straight colour.
        for (int c = 0; c < 3; ++c) pre[i * 4 + c] = picture.rgba[i * 4 + c] * a;
        pre[i * 4 + 3] = a * 255;
    }
    while (w > 1 || h > 1) {
        const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
        std::vector<uint32_t> next(size_t(nw) * nh * 4);
        std::vector<uint8_t> level(size_t(nw) * nh * 4);
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x) {
                uint32_t sum[4] = {0, 0, 0, 0};
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        // Once one side is down to 1, the clamp counts that row or column twice,
                        // so dividing by four stays right.
                        const int sx = std::min(w - 1, x * 2 + dx), sy = std::min(h - 1, y * 2 + dy);
                        for (int c = 0; c < 4; ++c) sum[c] += pre[(size_t(sy) * w + sx) * 4 + c];
                    }
                uint32_t* n = &next[(size_t(y) * nw + x) * 4];
                for (int c = 0; c < 4; ++c) n[c] = (sum[c] + 2) / 4;
                uint8_t* o = &level[(size_t(y) * nw + x) * 4];
                const uint32_t a = (n[3] + 127) / 255;
                o[3] = uint8_t(a);
                // Two opaque red texels and two clear ones give alpha 128 and red 254, not a
                // darkened 128. The cap is needed because rounding alpha down can push the
                // quotient to 256.
                for (int c = 0; c < 3; ++c) o[c] = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (n[c] + a / 2) / a));
            }
        // The next level averages these finer premultiplied values, not the rounded bytes, so
        // rounding errors build up less.
        pre.swap(next);
        levels.push_back(std::move(level));
        w = nw, h = nh;
    }
    std::vector<uint8_t> out = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    put32(out, 0x04030201);
    const uint32_t fields[] = {0x1401, 1, 0x1908, 0x8058, 0x1908, uint32_t(picture.width), uint32_t(picture.height),
                               0, 0, 1, uint32_t(levels.size()), 0};
    for (uint32_t f : fields) put32(out, f);
    for (const auto& level : levels) {
        // RGBA8 levels are whole multiples of four bytes, so KTX's alignment needs no padding
        // between them.
        put32(out, uint32_t(level.size()));
        out.insert(out.end(), level.begin(), level.end());
    }
    return out;
}

// Takes the picture's size as it stands, so call it after the last sprite or tile is placed.
std::string spriteTable(const Atlas& atlas) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TextureAtlas imagePath=\"" + atlas.imageAsset + "\" width=\"" +
                      std::to_string(atlas.picture.width) + "\" height=\"" + std::to_string(atlas.picture.height) + "\">\n";
    for (const AtlasEntry& e : atlas.entries)
        out += "  <sprite n=\"" + e.name + "\" x=\"" + std::to_string(e.x) + "\" y=\"" + std::to_string(e.y) + "\" w=\"" +
               std::to_string(e.w) + "\" h=\"" + std::to_string(e.h) + "\" oX=\"0\" oY=\"0\" oW=\"" + std::to_string(e.w) + "\" oH=\"" + std::to_string(e.h) + "\"/>\n";
    out += "</TextureAtlas>\n";
    return out;
}

}  // namespace art
