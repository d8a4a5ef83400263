// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A renderer (wire pipeline loaded) over a cable atlas drawn here in code: a tube-shaded body
// strip per colour, plug bottoms (a dark sleeve with a coloured ring) and plug tops (a coloured
// cap with a highlight), trigger plugs, the two soft plug shadows and a jack socket for the panel.
// The screen's parallax offsets can be set.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "ImageFixtures.h"
#include "RenderingRig.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTextureManager.h"
#include "ZVWidget.h"
#include "ZVWireWidget.h"
#include "foundation/MainQueue.h"
#include "gpu/Gpu.h"

class CableAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{{"cables", "cables-xml"}};
    }
};

class CableScreen : public TestScreen {
public:
    float mx = 0, my = 0;
    float motionOffsetX() override { return mx; }
    float motionOffsetY() override { return my; }
};

namespace cablefixtures {

struct RGB {
    double r, g, b;
};

inline const std::pair<const char*, RGB> kColours[] = {
    {"yellow", {230, 196, 40}}, {"blue", {44, 108, 222}},  {"green", {52, 176, 84}}, {"orange", {238, 136, 34}},
    {"red", {214, 52, 52}},     {"purple", {146, 72, 198}}, {"gray", {140, 140, 146}},
};

// Blends a colour over a pixel with coverage a (0..1).
inline void blend(platform::gpu::ImageRGBA& im, int x, int y, RGB c, double a) {
    if (x < 0 || y < 0 || x >= int(im.width) || y >= int(im.height) || a <= 0) return;
    uint8_t* p = &im.pixels[(size_t(y) * im.width + size_t(x)) * 4];
    a = std::min(a, 1.0);
    const double da = p[3] / 255.0, oa = a + da * (1 - a);
    auto mix = [&](uint8_t dst, double src) { return uint8_t(std::lround(oa > 0 ? (src * a + dst * da * (1 - a)) / oa : 0)); };
    p[0] = mix(p[0], c.r), p[1] = mix(p[1], c.g), p[2] = mix(p[2], c.b);
    p[3] = uint8_t(std::lround(oa * 255));
}

inline RGB shade(RGB c, double k) { return {std::clamp(c.r * k, 0.0, 255.0), std::clamp(c.g * k, 0.0, 255.0), std::clamp(c.b * k, 0.0, 255.0)}; }

// A disc with a soft edge and a light from the upper left, in a box of the atlas.
inline void disc(platform::gpu::ImageRGBA& im, int ox, int oy, double cx, double cy, double radius, RGB c, double light) {
    for (int y = int(cy - radius - 2); y <= int(cy + radius + 2); ++y)
        for (int x = int(cx - radius - 2); x <= int(cx + radius + 2); ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::sqrt(dx * dx + dy * dy);
            const double cover = std::clamp(radius - d + 0.5, 0.0, 1.0);
            const double lit = 1 + light * (-(dx + dy) / (radius * 1.4142));
            blend(im, ox + x, oy + y, shade(c, lit), cover);
        }
}

// The sprite table and the atlas picture.
inline std::string spriteTable() {
    std::string t = "<TextureAtlas imagePath=\"cables\">\n";
    auto sprite = [&](const std::string& n, int x, int y, int w, int h) {
        char line[200];
        std::snprintf(line, sizeof line, "  <sprite n=\"%s\" x=\"%d\" y=\"%d\" w=\"%d\" h=\"%d\"/>\n", n.c_str(), x, y, w, h);
        t += line;
    };
    int k = 0;
    for (auto& [name, colour] : kColours) {
        (void)colour;
        sprite(std::string("wire_body_") + name + ".png", 16 * k, 0, 16, 128);
        for (int column = 1; column <= 8; ++column)
            sprite(std::string("jack_") + name + "_bottom-" + std::to_string(column) + ".png", 48 * k, 128, 48, 52);
        sprite(std::string("jack_") + name + "_top.png", 336 + 48 * k, 128, 48, 52);
        ++k;
    }
    sprite("wire_shadow-left.png", 120, 0, 38, 83);
    sprite("wire_shadow-right.png", 160, 0, 38, 83);
    sprite("trigger_bottom.png", 200, 0, 56, 54);
    sprite("trigger_top.png", 260, 0, 56, 54);
    sprite("jack_socket.png", 320, 0, 48, 48);
    t += "</TextureAtlas>\n";
    return t;
}

inline platform::gpu::ImageRGBA atlas() {
    platform::gpu::ImageRGBA im = fixtures::solidImage(1024, 256, 0, 0, 0, 0);
    int k = 0;
    for (auto& [name, c] : kColours) {
        (void)name;
        // Body: a tube across the strip (dark rims, a highlight left of the middle), faint twist
        // bands along it.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 16; ++x) {
                const double s = (x + 0.5) / 8 - 1;  // -1..1 across
                const double tube = 0.45 + 0.55 * std::sqrt(std::max(0.0, 1 - s * s)) + 0.35 * std::exp(-(s + 0.3) * (s + 0.3) * 18);
                const double band = 1 - 0.06 * (0.5 + 0.5 * std::cos(y * 0.8 + s * 2));
                const double edge = std::clamp((1 - std::fabs(s)) * 8, 0.0, 1.0);
                blend(im, 16 * k + x, y, shade(c, tube * band), edge);
            }
        // Plug bottom: a dark sleeve around the socket with a coloured ring, centred on the jack.
        disc(im, 48 * k, 128, 24, 27.7, 15, RGB{38, 38, 42}, 0.3);
        disc(im, 48 * k, 128, 24, 27.7, 12.5, shade(c, 0.8), 0.4);
        disc(im, 48 * k, 128, 24, 27.7, 9.5, RGB{30, 30, 34}, 0.2);
        // Plug top: the coloured cap over the cable's end.
        disc(im, 336 + 48 * k, 128, 24, 26.5, 9.5, c, 0.5);
        disc(im, 336 + 48 * k, 128, 22, 24.5, 4, shade(c, 1.35), 0.2);
        ++k;
    }
    // Shadows: soft dark blobs under the plug, stretched down the panel (left one near its left
    // edge, right one near its right edge, as the frames place the plug).
    for (int side = 0; side < 2; ++side)
        for (int y = 0; y < 83; ++y)
            for (int x = 0; x < 38; ++x) {
                const double px = side == 0 ? 9.5 : 29.5, py = 12;
                const double dx = (x + 0.5 - px) / 7, dy = (y + 0.5 - py) / (y < py ? 7 : 40);
                const double a = 0.45 * std::exp(-(dx * dx + dy * dy) * 2);
                blend(im, 120 + 40 * side + x, y, RGB{0, 0, 0}, a);
            }
    // Trigger plug: a slim gray sleeve and cap.
    disc(im, 200, 0, 28, 25, 14, RGB{50, 50, 54}, 0.3);
    disc(im, 200, 0, 28, 25, 10, RGB{150, 150, 156}, 0.4);
    disc(im, 260, 0, 28, 24, 7, RGB{190, 190, 196}, 0.5);
    // Jack socket of the panel: a metal nut with a black hole.
    disc(im, 320, 0, 24, 24, 22, RGB{170, 172, 178}, 0.5);
    disc(im, 320, 0, 24, 24, 15, RGB{120, 122, 128}, -0.4);
    disc(im, 320, 0, 24, 24, 8, RGB{8, 8, 10}, 0.0);
    return im;
}

}  // namespace cablefixtures

struct CableRig {
    // A layout (XML text) or an empty one; a view of the given size at the given zoom.
    explicit CableRig(const std::string& layoutText = "", double width = 600, double height = 400, double zoom = 1.0) {
        platform::MainQueue::shared().setMainThread();
        resources.write("cables-xml.xml", cablefixtures::spriteTable());
        resources.write("cables.png", fixtures::png(cablefixtures::atlas()));
        screen->textures = std::make_shared<CableAtlases>();
        resources.write("Cables.xml", layoutText.empty() ? std::string("<UI/>") : layoutText);
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, width, height), device);
        view->setMinimumZoomScale(std::min(zoom, 1.0));
        view->setZoomScale(zoom);
        renderer = ZVMetalViewRenderer::createWithXMLFile("Cables.xml", device, 0, screen);
        renderer->loadWirePipeline = true;
        renderer->configure(view.get());
        screen->textures->ensureTextures(*device);
        // The modular panel's canvas is the world unless the layout says otherwise.
        if (layoutText.empty()) view->setContentFullRect(ZVDevice::modularFullRect());
    }
    ZVMetalViewRenderer* r() const { return renderer.get(); }

    // A prepared and configured cable between two jack centres.
    std::shared_ptr<ZVWireWidget> cable(CGPoint from, CGPoint to, const std::string& colour = "red", int type = 2,
                                        bool beingWired = false) const {
        auto w = ZVWireWidget::createUnprepared(from, to, type, colour, renderer.get(), screen);
        if (!w) return nullptr;
        w->setBeingWired(beingWired);
        w->prepareForUse();
        w->configure(renderer.get());
        return w;
    }

    ResourceFolder resources;
    std::shared_ptr<CableScreen> screen = std::make_shared<CableScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
};
