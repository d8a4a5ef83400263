// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The strip controls' test rig: a renderer with a device and a Metal view over the "strip" atlas
// (drawn here by code: 121 wheel pictures "wheel-0".."wheel-120", a wheel thumb, an LED bar, a
// ribbon track and the pedal's two backgrounds; the sprite table is the fixture strip-xml.xml), a
// screen whose engine facade is a recording fake or a real Vizer, a touch driver, and delegates
// that log what they hear as text.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ImageFixtures.h"
#include "RenderingRig.h"
#include "ZVMetalViewRenderer.h"
#include "ZVPedalWidget.h"
#include "ZVRibbonWidget.h"
#include "ZVTouchZoneWidgets.h"
#include "ZVWheelWidget.h"
#include "foundation/MainQueue.h"
#include "gpu/Gpu.h"

namespace strip {

// Places of the sprites in the atlas (pixels).
constexpr int kAtlasSize = 512;
constexpr int kWheelW = 24, kWheelH = 48, kWheelColumns = 16;
constexpr int kThumbX = 400, kThumbY = 0, kThumbW = 24, kThumbH = 16;
constexpr int kLedX = 440, kLedY = 0, kLedW = 12, kLedH = 100;
constexpr int kTrackX = 0, kTrackY = 400, kTrackW = 256, kTrackH = 24;
constexpr int kPedalX = 400, kPedalY = 120, kPedalW = 48, kPedalH = 32;

inline void put(platform::gpu::ImageRGBA& im, int x, int y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= int(im.width) || y >= int(im.height)) return;
    uint8_t* p = &im.pixels[(size_t(y) * im.width + size_t(x)) * 4];
    p[0] = uint8_t(std::clamp(r, 0, 255)), p[1] = uint8_t(std::clamp(g, 0, 255)), p[2] = uint8_t(std::clamp(b, 0, 255)), p[3] = 255;
}

// A ribbed cylinder seen from the front, lit from the left, its ribs rolled by the index, with
// an orange marker band that travels from the top (index 0) to the bottom (index 120).
inline void drawWheel(platform::gpu::ImageRGBA& im, int ox, int oy, int index) {
    const double roll = index * 0.35;
    const int marker = 4 + int(std::lround((kWheelH - 12) * index / 120.0));
    for (int y = 0; y < kWheelH; ++y) {
        const double v = (y + 0.5) / kWheelH * 2 - 1;  // -1 top, 1 bottom
        const double curve = std::sqrt(std::max(0.0, 1 - v * v));
        const double rib = 0.75 + 0.25 * std::cos((std::asin(v) * 10 + roll) * 2);
        for (int x = 0; x < kWheelW; ++x) {
            const double u = (x + 0.5) / kWheelW;
            const double light = (0.35 + 0.65 * curve) * rib * (1.05 - 0.35 * u);
            int r = int(90 * light), g = int(92 * light), b = int(100 * light);
            if (y >= marker && y < marker + 4) r = int(255 * (0.5 + 0.5 * curve)), g = int(150 * (0.5 + 0.5 * curve)), b = 30;
            if (x == 0 || x == kWheelW - 1) r = g = b = 20;
            put(im, ox + x, oy + y, r, g, b);
        }
    }
}

inline std::vector<uint8_t> atlasPNG() {
    platform::gpu::ImageRGBA im = fixtures::solidImage(kAtlasSize, kAtlasSize, 0, 0, 0, 0);
    for (int i = 0; i <= 120; ++i) drawWheel(im, (i % kWheelColumns) * kWheelW, (i / kWheelColumns) * kWheelH, i);
    // Thumb: a light cap with a dark centre line.
    for (int y = 0; y < kThumbH; ++y)
        for (int x = 0; x < kThumbW; ++x) {
            const int shade = 230 - 6 * std::abs(y - kThumbH / 2);
            const bool line = y == kThumbH / 2 || y == kThumbH / 2 - 1;
            const bool edge = x == 0 || y == 0 || x == kThumbW - 1 || y == kThumbH - 1;
            put(im, kThumbX + x, kThumbY + y, line ? 40 : edge ? 90 : shade, line ? 40 : edge ? 90 : shade, line ? 40 : edge ? 95 : shade + 10);
        }
    // LED bar: segments, bright green at the bottom turning amber then red at the top.
    for (int y = 0; y < kLedH; ++y)
        for (int x = 0; x < kLedW; ++x) {
            const double t = 1 - double(y) / kLedH;
            const bool gap = y % 5 == 4 || x == 0 || x == kLedW - 1;
            put(im, kLedX + x, kLedY + y, gap ? 10 : int(60 + 195 * std::min(1.0, t * 1.6)),
                gap ? 10 : int(255 - 180 * std::max(0.0, t - 0.6) / 0.4), gap ? 10 : 40);
        }
    // Ribbon track: a dark groove with a lit upper edge and a tick every eighth.
    for (int y = 0; y < kTrackH; ++y)
        for (int x = 0; x < kTrackW; ++x) {
            int c = 34 + (y < 3 ? 70 - 20 * y : 0) + (y > kTrackH - 3 ? -20 : 0);
            if (x % (kTrackW / 8) == 0 && y > 6 && y < kTrackH - 6) c = 150;
            if (x == 0 || x == kTrackW - 1) c = 15;
            put(im, kTrackX + x, kTrackY + y, c, c, c + 12);
        }
    // Pedal backgrounds: expanded blue-grey, collapsed darker with a chevron.
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < kPedalH; ++y)
            for (int x = 0; x < kPedalW; ++x) {
                const bool edge = x == 0 || y == 0 || x == kPedalW - 1 || y == kPedalH - 1;
                const bool chevron = k == 1 && std::abs(x - kPedalW / 2) == y - 8;
                const int c = edge ? 200 : chevron ? 230 : (k == 0 ? 110 : 60);
                put(im, kPedalX + x, kPedalY + k * (kPedalH + 8) + y, c, c, c + 30);
            }
    return fixtures::png(im);
}

class StripAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{{"strip", "strip-xml"}};
    }
};

// A screen whose engine facade can be a real one.
class StripScreen : public TestScreen {
public:
    ZVEngineFacade* real = nullptr;
    ZVEngineFacade* vizer() override { return real ? real : TestScreen::vizer(); }
};

inline std::string fixturePath(const std::string& name) { return std::string(CORVAN_STRIP_FIXTURES) + "/" + name; }

struct Rig {
    explicit Rig(const std::string& layout = "", double width = 240, double height = 200, double screenScale = 1.0)
        : resources(screenScale) {
        platform::MainQueue::shared().setMainThread();
        copy("strip-xml.xml");
        resources.write("strip.png", atlasPNG());
        screen->textures = std::make_shared<StripAtlases>();
        std::string file = layout;
        if (file.empty()) {
            file = "Empty.xml";
            resources.write(file, "<UI/>");
        } else {
            copy(file);
        }
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, width, height), device);
        renderer = ZVMetalViewRenderer::createWithXMLFile(file, device, 0, screen);
        renderer->configure(view.get());
        screen->textures->ensureTextures(*device);
    }
    void copy(const std::string& name) const {
        std::filesystem::copy_file(fixturePath(name), resources.root + "/" + name, std::filesystem::copy_options::overwrite_existing);
    }
    ZVMetalViewRenderer* r() const { return renderer.get(); }
    std::shared_ptr<ZVWidget> root() const {
        auto& roots = renderer->rootWidgets();
        return roots.empty() ? nullptr : roots.begin()->second;
    }

    ResourceFolder resources;
    std::shared_ptr<StripScreen> screen = std::make_shared<StripScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
};

// Delegates that log every call as a line of text.
struct Log {
    std::vector<std::string> lines;
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

inline std::string num(const char* what, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %g", what, v);
    return buf;
}

class WheelLog : public ZVWheelWidgetDelegate, public Log {
public:
    bool fine = false;
    void wheelWidgetValueChanged(ZVWheelWidget& w) override { lines.push_back(num("changed", w.value())); }
    void wheelWidgetAction(ZVWheelWidget& w) override { lines.push_back(num("action", w.value())); }
    void wheelWidgetReleased(ZVWheelWidget& w) override { lines.push_back(num("released", w.value())); }
    bool fineControlEnabled(ZVWheelGestureRecognizer&) override { return fine; }
};

class RibbonLog : public ZVRibbonDelegate, public Log {
public:
    void ribbonValueChanged(ZVRibbonWidget& r) override { lines.push_back(num("value", r.value())); }
};

class PedalLog : public ZVPedalWidgetDelegate, public Log {
public:
    void pedalWidgetChanged(ZVPedalWidget& p) override { lines.push_back(p.expanded() ? "changed expanded" : "changed collapsed"); }
    void pedalWidgetCollapsed(ZVPedalWidget&) override { lines.push_back("collapsed"); }
};

class ZoneLog : public ZVPanWidgetDelegate, public ZVTapWidgetDelegate, public Log {
public:
    void panWidgetChanged(ZVPanWidget& z) override {
        char buf[64];
        std::snprintf(buf, sizeof buf, "step %g %g", z.panValue().x, z.panValue().y);
        lines.push_back(buf);
    }
    void panWidgetEnded(ZVPanWidget&) override { lines.push_back("ended"); }
    void tapWidgetDown(ZVTapWidget&) override { lines.push_back("down"); }
    void tapWidgetUp(ZVTapWidget&) override { lines.push_back("up"); }
};

}  // namespace strip
