// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The keyboard test atlas, painted by code: piano octave sprites (seven white keys, five black
// keys, up and down) and the scale keyboard's pieces (backgrounds, fronts, lights, shadow, note
// labels, four pressure-bar colours and four label glows), with its sprite table. Geometry:
// a piano octave is 168 x 120 (white keys 24 wide), its black keys 14 wide and 76 high at
// x = 14, 43, 86, 114, 142; a scale key is 40 x 110, its label 40 x 20.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "ImageFixtures.h"

namespace keyboard_atlas {

struct Rgba {
    int r, g, b, a = 255;
};

class Painter {
public:
    explicit Painter(platform::gpu::ImageRGBA& image) : img(image) {}
    void put(int x, int y, Rgba c) {
        if (x < 0 || y < 0 || x >= int(img.width) || y >= int(img.height)) return;
        uint8_t* p = &img.pixels[(size_t(y) * img.width + size_t(x)) * 4];
        p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = uint8_t(c.a);
    }
    // A vertical gradient from top to bottom colour; corner pixels of radius r left clear.
    void rect(int x, int y, int w, int h, Rgba top, Rgba bottom, int radius = 0) {
        for (int j = 0; j < h; ++j) {
            const double t = h > 1 ? double(j) / (h - 1) : 0;
            const Rgba c{int(top.r + (bottom.r - top.r) * t), int(top.g + (bottom.g - top.g) * t),
                         int(top.b + (bottom.b - top.b) * t), int(top.a + (bottom.a - top.a) * t)};
            for (int i = 0; i < w; ++i) {
                const int dx = std::max({radius - i - 1, i - (w - radius), 0});
                const int dy = std::max({radius - j - 1, j - (h - radius), 0});
                if (radius > 0 && dx * dx + dy * dy > radius * radius) continue;
                put(x + i, y + j, c);
            }
        }
    }
    void fill(int x, int y, int w, int h, Rgba c) { rect(x, y, w, h, c, c); }
    // A soft ellipse, alpha falling off from the centre.
    void glow(int x, int y, int w, int h, Rgba c) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const double u = (i + 0.5 - w / 2.0) / (w / 2.0), v = (j + 0.5 - h / 2.0) / (h / 2.0);
                const double d = std::sqrt(u * u + v * v);
                if (d < 1) put(x + i, y + j, Rgba{c.r, c.g, c.b, int(c.a * (1 - d) * (1 - d))});
            }
    }
    // Note names in a 3 x 5 pixel font, each pixel a `scale` square.
    void text(int x, int y, const std::string& s, int scale, Rgba c) {
        for (char ch : s) {
            const char* rows = glyph(ch);
            const int w = ch == '#' ? 5 : 3;
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < w; ++i)
                    if (rows[j * w + i] == '#') fill(x + i * scale, y + j * scale, scale, scale, c);
            x += (w + 1) * scale;
        }
    }
    static int textWidth(const std::string& s, int scale) {
        int w = 0;
        for (char ch : s) w += ((ch == '#' ? 5 : 3) + 1) * scale;
        return w - scale;
    }
    static const char* glyph(char c) {
        switch (c) {
            case 'A': return ".#.#.#####.##.#";
            case 'B': return "##.#.###.#.###.";
            case 'C': return ".###..#..#...##";
            case 'D': return "##.#.##.##.###.";
            case 'E': return "####..##.#..###";
            case 'F': return "####..##.#..#..";
            case 'G': return ".###..#.##.#.##";
            case '#': return ".#.#.#####.#.#.#####.#.#.";
            default: return "...............";
        }
    }
    platform::gpu::ImageRGBA& img;
};

struct Sprite {
    std::string name;
    int x, y, w, h;
    bool untrimmedSize = false;  // give oW/oH (the pressure bars need the sprite height)
};

struct Atlas {
    platform::gpu::ImageRGBA image;
    std::vector<Sprite> sprites;
    std::string table(const std::string& imagePath) const {
        std::ostringstream s;
        s << "<TextureAtlas imagePath=\"" << imagePath << "\">\n";
        for (const auto& p : sprites) {
            s << "  <sprite n=\"" << p.name << "\" x=\"" << p.x << "\" y=\"" << p.y << "\" w=\"" << p.w << "\" h=\"" << p.h << "\"";
            if (p.untrimmedSize) s << " oX=\"0\" oY=\"0\" oW=\"" << p.w << "\" oH=\"" << p.h << "\"";
            s << "/>\n";
        }
        s << "</TextureAtlas>\n";
        return s.str();
    }
};

inline const int kBlackOffsets[5] = {14, 43, 86, 114, 142};

inline Atlas paint() {
    Atlas a;
    a.image = fixtures::solidImage(1024, 512, 0, 0, 0, 0);
    Painter p(a.image);
    auto add = [&](const std::string& n, int x, int y, int w, int h, bool o = false) { a.sprites.push_back({n, x, y, w, h, o}); };

    // Piano octaves: ivory keys with a dark seam and a rounded, slightly shaded lower end; the
    // pressed octave is greyer with a shadow at the top where the key dips under the fallboard.
    for (int state = 0; state < 2; ++state) {
        const int ox = state * 170;
        for (int k = 0; k < 7; ++k) {
            const int x = ox + k * 24;
            if (state == 0)
                p.rect(x, 0, 23, 120, Rgba{250, 248, 240}, Rgba{228, 224, 214}, 3);
            else
                p.rect(x, 0, 23, 120, Rgba{170, 168, 160}, Rgba{212, 208, 198}, 3);
            p.fill(x, 0, 23, 3, state == 0 ? Rgba{205, 200, 190} : Rgba{120, 118, 112});
            p.fill(x + 23, 0, 1, 120, Rgba{60, 58, 56});
        }
        add(state == 0 ? "white_up" : "white_down", ox, 0, 168, 120);
    }
    for (int state = 0; state < 2; ++state) {
        const int ox = 340 + state * 170;
        for (int k = 0; k < 5; ++k) {
            const int x = ox + kBlackOffsets[k];
            p.rect(x, 0, 14, 76, Rgba{20, 20, 22}, Rgba{8, 8, 10}, 2);
            // Up: a light bevel at the lower end; down: the key sinks and the bevel nearly goes.
            if (state == 0)
                p.rect(x + 2, 62, 10, 10, Rgba{70, 70, 74}, Rgba{40, 40, 44}, 2);
            else
                p.rect(x + 2, 70, 10, 4, Rgba{50, 50, 54}, Rgba{30, 30, 34}, 1);
            p.fill(x + 2, 2, 1, state == 0 ? 58 : 66, Rgba{90, 90, 96});
        }
        add(state == 0 ? "black_up" : "black_down", ox, 0, 168, 76);
    }

    // Scale keys. White notes light slate, black notes dark slate; the pressed background is
    // lighter, the pressed front an amber wash that the pressure fades in.
    int x = 680;
    auto key = [&](const std::string& n, Rgba top, Rgba bottom) {
        p.rect(x, 0, 40, 110, top, bottom, 5);
        add(n, x, 0, 40, 110);
        x += 42;
    };
    key("px_bg_up", Rgba{196, 202, 214}, Rgba{160, 168, 184});
    key("px_bg_down", Rgba{226, 232, 244}, Rgba{196, 204, 220});
    key("px_bbg_up", Rgba{70, 76, 90}, Rgba{46, 50, 62});
    key("px_bbg_down", Rgba{104, 112, 130}, Rgba{74, 80, 96});
    // Front: a frame line inside the key; pressed front: warm light over the key face.
    for (int i = 0; i < 40; ++i) p.put(x + i, 100, Rgba{255, 255, 255, 90});
    p.rect(x + 3, 4, 34, 3, Rgba{255, 255, 255, 110}, Rgba{255, 255, 255, 40}, 1);
    add("px_front", x, 0, 40, 110);
    x += 42;
    p.rect(x + 2, 2, 36, 106, Rgba{255, 190, 90, 150}, Rgba{255, 150, 40, 60}, 4);
    add("px_front_down", x, 0, 40, 110);
    x += 42;
    p.rect(x + 8, 104, 24, 3, Rgba{255, 255, 255, 60}, Rgba{255, 255, 255, 60}, 1);
    add("px_light_up", x, 0, 40, 110);
    // Second row: pressed light and shadow.
    p.rect(8, 234, 24, 3, Rgba{255, 240, 200, 230}, Rgba{255, 240, 200, 230}, 1);
    add("px_light_down", 0, 130, 40, 110);
    p.rect(44, 134, 36, 106, Rgba{0, 0, 0, 40}, Rgba{0, 0, 0, 110}, 6);
    add("px_shadow", 42, 130, 40, 110);
    // Note labels: dark for light keys ("lbl_C" ... "lbl_B"), light for dark keys ("lblw_C" ...).
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int n = 0; n < 12; ++n) {
        const std::string name = names[n];
        const int w = Painter::textWidth(name, 2);
        p.text(n * 42 + (40 - w) / 2, 255, name, 2, Rgba{24, 28, 36});
        add("lbl_" + name, n * 42, 250, 40, 20);
        p.text(n * 42 + (40 - w) / 2, 385, name, 2, Rgba{226, 230, 238});
        add("lblw_" + name, n * 42, 380, 40, 20);
    }
    // Four colours: pressure bars (10 wide, centred, with 9 rows of room above and below) and
    // label glows, the note name in white over a soft halo ("glow1_C" ...).
    const Rgba colours[4] = {{255, 120, 40}, {60, 200, 255}, {140, 255, 90}, {255, 80, 200}};
    for (int c = 0; c < 4; ++c) {
        const Rgba col = colours[c];
        p.rect(c * 42 + 15, 319, 10, 22, Rgba{col.r, col.g, col.b, 255}, Rgba{col.r * 3 / 4, col.g * 3 / 4, col.b * 3 / 4, 255}, 4);
        add("px_led" + std::to_string(c + 1), c * 42, 310, 40, 40, true);
        for (int n = 0; n < 12; ++n) {
            const std::string name = names[n];
            const int gx = (c * 12 + n) % 24 * 42, gy = 410 + (c * 12 + n) / 24 * 22;
            p.glow(gx, gy, 40, 20, Rgba{col.r, col.g, col.b, 255});
            p.text(gx + (40 - Painter::textWidth(name, 2)) / 2, gy + 5, name, 2, Rgba{255, 255, 255});
            add("glow" + std::to_string(c + 1) + "_" + name, gx, gy, 40, 20);
        }
    }
    // Scroller: thumb ends, the thumb body's caps and its stretched middle (designed 24 high).
    p.rect(200, 280, 12, 24, Rgba{230, 232, 238}, Rgba{170, 174, 184}, 4);
    add("scr_thumb", 200, 280, 12, 24);
    p.rect(220, 282, 6, 20, Rgba{120, 130, 150}, Rgba{90, 100, 120}, 2);
    add("scr_mid_l", 220, 280, 6, 24);
    p.fill(230, 282, 4, 20, Rgba{110, 120, 140});
    add("scr_mid", 230, 280, 4, 24);
    p.rect(240, 282, 6, 20, Rgba{120, 130, 150}, Rgba{90, 100, 120}, 2);
    add("scr_mid_r", 240, 280, 6, 24);
    return a;
}

}  // namespace keyboard_atlas
