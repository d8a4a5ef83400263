// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The knob fixture atlas, drawn by code: a 32-frame knob sequence "knobt_%d.png" (frame k points
// (k - 16) * 11.25 degrees clockwise from straight up, so frame 16 is the centre and frames 0 and
// 32 would be the same pose: the sequence covers one full turn with maximumImageIndex 31), the
// MIDI-learn plate (inactive dark blue, active orange), the 14-bit mark and seven-segment digit
// sprites "midi_learn-0.png" .. "midi_learn-9.png" and "midi_learn--.png".

#include <cmath>
#include <cstdio>
#include <string>

#include "ImageFixtures.h"
#include "gpu/Image.h"

namespace knobfixtures {

constexpr int kKnobFrames = 32;
constexpr int kKnobSide = 32;
constexpr int kDigitW = 8, kDigitH = 12;
constexpr int kPlateSide = 31;

inline void put(platform::gpu::ImageRGBA& img, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    if (x < 0 || y < 0 || x >= int(img.width) || y >= int(img.height)) return;
    uint8_t* p = &img.pixels[(size_t(y) * img.width + size_t(x)) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

// One knob face at (ox, oy): a rim, a dark cap and a white pointer at `degrees` clockwise from up.
inline void drawKnob(platform::gpu::ImageRGBA& img, int ox, int oy, double degrees) {
    const double c = kKnobSide / 2.0, rad = degrees * M_PI / 180;
    const double ux = std::sin(rad), uy = -std::cos(rad);
    for (int y = 0; y < kKnobSide; ++y)
        for (int x = 0; x < kKnobSide; ++x) {
            const double px = x + 0.5 - c, py = y + 0.5 - c, d = std::hypot(px, py);
            if (d > 15) continue;
            const double along = px * ux + py * uy, across = std::fabs(-px * uy + py * ux);
            if (along > 3 && along < 13 && across < 1.6)
                put(img, ox + x, oy + y, 250, 250, 250);
            else if (d > 13)
                put(img, ox + x, oy + y, 150, 150, 160);
            else
                put(img, ox + x, oy + y, 60, 60, 70);
        }
}

// Seven segments a..g of a digit cell.
inline void drawDigit(platform::gpu::ImageRGBA& img, int ox, int oy, char ch) {
    static const char* const kSegments[] = {"abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc", "abcdefg", "abcdfg"};
    const std::string on = ch == '-' ? "g" : kSegments[ch - '0'];
    auto bar = [&](int x, int y, int w, int h) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) put(img, ox + x + i, oy + y + j, 120, 255, 140);
    };
    for (char s : on) switch (s) {
        case 'a': bar(1, 0, 6, 2); break;
        case 'b': bar(6, 1, 2, 5); break;
        case 'c': bar(6, 6, 2, 5); break;
        case 'd': bar(1, 10, 6, 2); break;
        case 'e': bar(0, 6, 2, 5); break;
        case 'f': bar(0, 1, 2, 5); break;
        case 'g': bar(1, 5, 6, 2); break;
        }
}

inline void drawPlate(platform::gpu::ImageRGBA& img, int ox, int oy, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = 0; y < kPlateSide; ++y)
        for (int x = 0; x < kPlateSide; ++x) {
            const bool edge = x == 0 || y == 0 || x == kPlateSide - 1 || y == kPlateSide - 1;
            put(img, ox + x, oy + y, edge ? 255 : r, edge ? 255 : g, edge ? 255 : b, 230);
        }
}

struct Atlas {
    platform::gpu::ImageRGBA image;
    std::string table;
};

// Knob frames in rows of eight from (0, 0); the badge sprites on the rows below. Every sprite
// keeps a transparent gutter of 2 pixels so filtering at its edge never reaches a neighbour.
constexpr int kGutter = 2;

inline Atlas makeAtlas() {
    Atlas a{fixtures::solidImage(288, 200, 0, 0, 0, 0), "<TextureAtlas imagePath=\"knobs\">\n"};
    auto sprite = [&](const std::string& name, int x, int y, int w, int h) {
        char line[256];
        std::snprintf(line, sizeof line, "  <sprite n=\"%s\" x=\"%d\" y=\"%d\" w=\"%d\" h=\"%d\"/>\n", name.c_str(), x, y, w, h);
        a.table += line;
    };
    for (int k = 0; k < kKnobFrames; ++k) {
        const int x = (k % 8) * (kKnobSide + kGutter), y = (k / 8) * (kKnobSide + kGutter);
        drawKnob(a.image, x, y, (k - kKnobFrames / 2) * 360.0 / kKnobFrames);
        sprite("knobt_" + std::to_string(k) + ".png", x, y, kKnobSide, kKnobSide);
    }
    const int row = 4 * (kKnobSide + kGutter);
    const int plateStride = kPlateSide + kGutter;
    drawPlate(a.image, 0, row, 20, 30, 90);
    sprite("midi_learn-knob-inactive.png", 0, row, kPlateSide, kPlateSide);
    drawPlate(a.image, plateStride, row, 230, 120, 20);
    sprite("midi_learn-knob-active.png", plateStride, row, kPlateSide, kPlateSide);
    // The 14-bit mark: a yellow bar along the plate's top edge.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < kPlateSide; ++x) put(a.image, 2 * plateStride + x, row + y, 255, 220, 0);
    sprite("midi_learn-knob-14bit.png", 2 * plateStride, row, kPlateSide, kPlateSide);
    const std::string chars = "0123456789-";
    for (size_t i = 0; i < chars.size(); ++i) {
        const int x = int(i % 8) * (kDigitW + kGutter), y = row + plateStride + int(i / 8) * (kDigitH + kGutter);
        drawDigit(a.image, x, y, chars[i]);
        sprite(std::string("midi_learn-") + chars[i] + ".png", x, y, kDigitW, kDigitH);
    }
    a.table += "</TextureAtlas>\n";
    return a;
}

}  // namespace knobfixtures
