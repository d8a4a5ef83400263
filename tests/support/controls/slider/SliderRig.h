// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The slider and status widgets' test rig: a renderer with a device and a Metal view over the
// "slider" atlas (a thumb drawn here by code; sprite table slider-xml.xml), a screen that also
// hands out an undo manager, and a delegate that logs what it hears.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ImageFixtures.h"
#include "RenderingRig.h"
#include "ZVMainUndoManagerSource.h"
#include "ZVMetalViewRenderer.h"
#include "ZVSliderWidget.h"
#include "foundation/MainQueue.h"
#include "foundation/UndoManager.h"
#include "gpu/Gpu.h"

namespace slider {

// Sets up slider widgets over a small atlas painted in memory, with a log of their value changes.
// The rig copies the sprite table, writes the picture and installs the atlas list on the screen
// before it creates the renderer, then configures the view and loads the textures. The sprite
// table is a fixture file and is not derived from the sizes here, so a change to the thumb's size
// or place has to be made in both.
constexpr int kThumbW = 20, kThumbH = 32;

// A rounded grey cap, lit from the top, with a dark grip line down its middle.
inline std::vector<uint8_t> atlasPNG() {
    platform::gpu::ImageRGBA im = fixtures::solidImage(64, 64, 0, 0, 0, 0);
    for (int y = 0; y < kThumbH; ++y)
        for (int x = 0; x < kThumbW; ++x) {
            // The 2 by 2 block at each corner is skipped and keeps the transparent background,
            // which rounds the cap: columns 0, 1, 18 and 19 in rows 0, 1, 30 and 31.
            const bool corner = (x < 2 || x >= kThumbW - 2) && (y < 2 || y >= kThumbH - 2);
            if (corner) continue;
            const bool edge = x == 0 || y == 0 || x == kThumbW - 1 || y == kThumbH - 1;
            const bool grip = x == kThumbW / 2 || x == kThumbW / 2 - 1;
            // Darkens by 3 a row: 232 in row 1, down to 145 in row 30. Rows 0 and 31 take the edge
            // or grip colour instead.
            const int shade = 235 - 3 * y;
            // The grip is tested first, so columns 9 and 10 stay dark through the top and bottom
            // edges as well.
            const int c = grip ? 50 : edge ? 80 : shade;
            uint8_t* p = &im.pixels[(size_t(y) * im.width + size_t(x)) * 4];
            // Blue is raised by 12 for a cool tint. The brightest shade gives 244, so the cap at
            // 255 only matters if the shade is made lighter.
            p[0] = uint8_t(c), p[1] = uint8_t(c), p[2] = uint8_t(std::min(255, c + 12)), p[3] = 255;
        }
    return fixtures::png(im);
}

class SliderAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{{"slider", "slider-xml"}};
    }
};

class SliderScreen : public TestScreen, public ZVMainUndoManagerSource {
public:
    platform::UndoManager undo;
    // Set to false to act as a screen without an undo manager.
    bool hasUndo = true;
    platform::UndoManager* mainUndoManager() override { return hasUndo ? &undo : nullptr; }
};

inline std::string fixturePath(const std::string& name) { return std::string(CORVAN_SLIDER_FIXTURES) + "/" + name; }

struct Rig {
    explicit Rig(const std::string& layout = "", double width = 320, double height = 160, bool busyPipeline = false) {
        platform::MainQueue::shared().setMainThread();
        copy("slider-xml.xml");
        resources.write("slider.png", atlasPNG());
        // Replaced before the renderer receives the screen, so it finds the slider atlas from the
        // start.
        screen->textures = std::make_shared<SliderAtlases>();
        std::string file = layout;
        if (file.empty()) {
            file = "Empty.xml";
            // With no layout named, an empty one is written, for tests that build their widgets in
            // code.
            resources.write(file, "<UI/>");
        } else {
            copy(file);
        }
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, width, height), device);
        renderer = ZVMetalViewRenderer::createWithXMLFile(file, device, 0, screen);
        // Set ahead of configure(), so the flag is already in place when that runs.
        renderer->loadBusyPipeline = busyPipeline;
        renderer->configure(view.get());
        screen->textures->ensureTextures(*device);
    }
    void copy(const std::string& name) const {
        // Overwriting lets the same name be copied twice; without it the second copy would throw.
        // A missing fixture still throws, and from the constructor that means no rig.
        std::filesystem::copy_file(fixturePath(name), resources.root + "/" + name, std::filesystem::copy_options::overwrite_existing);
    }
    ZVMetalViewRenderer* r() const { return renderer.get(); }
    std::shared_ptr<ZVWidget> root() const {
        auto& roots = renderer->rootWidgets();
        // Null when the renderer holds no root widgets, so callers with an empty layout need to
        // check.
        return roots.empty() ? nullptr : roots.begin()->second;
    }

    // Declared first, so it exists before the constructor body writes to it and is destroyed after
    // the other members.
    ResourceFolder resources;
    std::shared_ptr<SliderScreen> screen = std::make_shared<SliderScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
};

class SliderLog : public ZVSliderWidgetDelegate {
public:
    std::vector<std::string> lines;
    // Hands over the lines and leaves the log empty, so each check sees only what came since the
    // last one.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
    void sliderWidgetValueChanged(ZVSliderWidget& s) override {
        char buf[64];
        // %g keeps six significant digits and drops trailing zeros: 0.5 logs as "changed 0.5" and
        // 1.0 as "changed 1".
        std::snprintf(buf, sizeof buf, "changed %g", s.value());
        lines.push_back(buf);
    }
};

}  // namespace slider
