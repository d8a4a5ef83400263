// SPDX-License-Identifier: GPL-3.0-or-later
// The product's panel as the main screen loads and draws it: the generated layout and atlases,
// the main screen's Metal set-up (controls, jack overlays, colour wheels), drawn by the CPU
// rasterizer at the smallest zoom of a 1920 x 1080 window and zoomed in. Nothing may be missing,
// and knobs and jacks must stand out from the faceplate around them; a preset load or an ended cable
// edit leaves the jacks drawn as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <vector>

#include "CorvanGraph.h"
#include "CorvanPatchTables.h"
#include "RenderingRig.h"
#include "SoundDeviceAudioUnit.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "foundation/MainQueue.h"
#include "MainScreenRig.h"
#include "foundation/UserDefaults.h"
#include "gpu/Gpu.h"
#include "gpu/Image.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The shared main-screen rig, with the log kept from before the screen starts.
struct ProductScreen {
    LogCatcher log;
    MainScreenRig rig{CORVAN_BUILD_RESOURCES};
};

// The metal view drawn now, opaque.
platform::gpu::ImageRGBA drawn(ZVMetalView& metal) {
    metal.display();
    auto texture = metal.metalLayer()->presentedTexture();
    if (!texture) return {};
    auto image = platform::gpu::textureImage(*texture);
    if (!image) return {};
    for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
    return std::move(*image);
}

// The pixels of a panel rectangle in a picture of the metal view at its zoom and offset; empty
// unless the whole rectangle is in the picture.
std::vector<uint8_t> pixelsOf(const platform::gpu::ImageRGBA& image, const ZVMetalView& metal, const CGRect& f) {
    const double zoom = metal.zoomScale();
    const CGPoint offset = metal.contentOffset();
    const long x0 = std::lround((f.origin.x - offset.x) * zoom), y0 = std::lround((f.origin.y - offset.y) * zoom);
    const long x1 = std::lround((f.origin.x + f.size.width - offset.x) * zoom);
    const long y1 = std::lround((f.origin.y + f.size.height - offset.y) * zoom);
    if (x0 < 0 || y0 < 0 || x1 > long(image.width) || y1 > long(image.height) || x1 <= x0 || y1 <= y0) return {};
    std::vector<uint8_t> out;
    for (long y = y0; y < y1; ++y) {
        const uint8_t* row = &image.pixels[(size_t(y) * image.width + size_t(x0)) * 4];
        out.insert(out.end(), row, row + (x1 - x0) * 4);
    }
    return out;
}

}  // namespace

TEST(MainScreenSnapshotTest, ThePanelLoadsAndDrawsWholeAndZoomedIn) {
    ProductScreen p;
    ZVCorvanViewController& s = *p.rig.screen;
    ASSERT_TRUE(p.rig.setUp());
    ASSERT_NE(s.modularWidget(), nullptr);
    // Every parameter of the patch has its control in the widget map, with the parameter's index
    // as tag; every jack of the patch is a jack of the panel with the screen's overlays.
    for (const CorvanParamRow& row : kCorvanParams) {
        auto widget = s.widgetForName(row.name);
        ASSERT_TRUE(widget) << row.name;
        EXPECT_EQ(widget->tag(), s.engine()->getParameterIndex(row.name)) << row.name;
    }
    std::map<std::string, int> jacks;
    for (const auto& jack : s.jackArray()) ++jacks[jack->name()];
    for (const CorvanJackRow& row : kCorvanJacks) EXPECT_EQ(jacks[row.name], 1) << row.name;
    EXPECT_EQ(jacks.size(), std::size(kCorvanJacks));
    size_t overlays = 0;
    for (const auto& layer : {s.inputsWidget(), s.outputsWidget(), s.triggerInputsWidget(), s.triggerOutputsWidget()}) {
        ASSERT_TRUE(layer);
        overlays += layer->subwidgets().size();
    }
    EXPECT_GE(overlays, std::size(kCorvanJacks));

    ZVMetalView& metal = *s.metalView();
    struct Shot {
        const char* file;
        double zoom;
        CGPoint offset;
    } shots[] = {{"mainscreen-panel.png", 0, {0, 0}}, {"mainscreen-zoomed.png", 1.0, {1000, 100}}};
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.file);
        metal.setZoomScale(shot.zoom > 0 ? shot.zoom : metal.minimumZoomScale());
        metal.setContentOffset(shot.offset);
        metal.display();
        auto texture = metal.metalLayer()->presentedTexture();
        ASSERT_TRUE(texture);
        auto image = platform::gpu::textureImage(*texture);
        ASSERT_TRUE(image);
        for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
        const std::string path = std::string(MAINSCREEN_SNAPSHOT_DIR) + "/" + shot.file;
        EXPECT_TRUE(platform::gpu::writePNG(path, *image));
        std::printf("snapshot: %s\n", path.c_str());

        // Panel point to image pixel at this zoom and offset.
        const double zoom = metal.zoomScale();
        const CGPoint offset = metal.contentOffset();
        auto brightness = [&](double x, double y) {
            const double px = (x - offset.x) * zoom, py = (y - offset.y) * zoom;
            if (px < 0 || py < 0 || px >= image->width || py >= image->height) return -1;
            const uint8_t* q = &image->pixels[(size_t(py) * image->width + size_t(px)) * 4];
            return int(q[0]) + q[1] + q[2];
        };
        // Three knobs in view: a light pointer and a dark skirt, unlike a plain plate.
        auto inView = [&](const CGRect& f) {
            return brightness(f.origin.x, f.origin.y) >= 0 &&
                   brightness(f.origin.x + f.size.width - 1, f.origin.y + f.size.height - 1) >= 0;
        };
        int knobsChecked = 0;
        for (const auto& knob : s.knobArray()) {
            if (knobsChecked == 3) break;
            const CGRect f = knob->frame();  // frames are panel coordinates
            if (!inView(f)) continue;
            int lightest = 0, darkest = 765;
            for (double y = f.origin.y; y < f.origin.y + f.size.height; y += 1 / zoom)
                for (double x = f.origin.x; x < f.origin.x + f.size.width; x += 1 / zoom) {
                    const int b = brightness(x, y);
                    lightest = std::max(lightest, b);
                    darkest = std::min(darkest, b);
                }
            EXPECT_GT(lightest - darkest, 250) << knob->name() << " is not drawn";
            ++knobsChecked;
        }
        EXPECT_EQ(knobsChecked, 3);
        // Three jacks in view: a dark hole in the middle of a lighter nut.
        int jacksChecked = 0;
        for (const auto& jack : s.jackArray()) {
            if (jacksChecked == 3) break;
            const CGRect f = jack->frame();
            if (!inView(f)) continue;
            const int hole = brightness(f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2);
            int lightest = 0;
            for (double y = f.origin.y; y < f.origin.y + f.size.height; y += 2 / zoom)
                for (double x = f.origin.x; x < f.origin.x + f.size.width; x += 2 / zoom) lightest = std::max(lightest, brightness(x, y));
            EXPECT_LT(hole, 120) << jack->name();
            EXPECT_GT(lightest - hole, 200) << jack->name();
            ++jacksChecked;
        }
        EXPECT_EQ(jacksChecked, 3);
    }
    for (const std::string& line : p.log.lines)
        EXPECT_EQ(line.find("issing"), std::string::npos) << "logged: " << line;
}

// Every jack keeps the picture it had at start (its nut over the socket) through whatever ends a
// cable edit on its way: a preset load, also of the preset that is playing, a new preset and a cable
// drag let go over no jack. The jacks are compared in pictures drawn without the cable layer, as
// cables and plugs of another patch cover jacks. Reloading the playing preset changes nothing at all,
// cables included: no knob, switch, label, plug or faceplate is drawn otherwise either.
TEST(MainScreenSnapshotTest, JacksKeepTheirPictureThroughPresetLoadsAndCableEdits) {
    ProductScreen p;
    ZVCorvanViewController& s = *p.rig.screen;
    ASSERT_TRUE(p.rig.start());
    Vizer& vizer = *s.engine();
    ZVMetalView& metal = *s.metalView();
    const std::string bank = vizer.getCurrentBankName(), name = vizer.getCurrentPresetName();
    ASSERT_FALSE(bank.empty() || name.empty()) << "the screen starts with no preset of the library";
    ASSERT_TRUE(s.wiresWidget());

    // The whole panel, and zoomed in among the modules.
    struct View {
        double zoom;
        CGPoint offset;
    } views[] = {{0, {0, 0}}, {1.0, {1000, 100}}};
    struct Pictures {
        platform::gpu::ImageRGBA whole, withoutCables;
    };
    auto draw = [&](const View& v) {
        metal.setZoomScale(v.zoom > 0 ? v.zoom : metal.minimumZoomScale());
        metal.setContentOffset(v.offset);
        Pictures out;
        out.whole = drawn(metal);
        s.wiresWidget()->setHidden(true);
        out.withoutCables = drawn(metal);
        s.wiresWidget()->setHidden(false);
        return out;
    };
    std::vector<Pictures> atStart;
    for (const View& v : views) {
        atStart.push_back(draw(v));
        ASSERT_GT(atStart.back().whole.width, 0u);
    }

    struct Case {
        const char* what;
        std::function<void()> act;
        bool samePatch;
    } cases[] = {
        {"the playing preset loaded again", [&] { s.loadPreset(bank + "/" + name + ".crvp", bank, name); }, true},
        {"another preset loaded", [&] { s.loadPreset("PADS/WARM PAD.crvp", "PADS", "WARM PAD"); }, false},
        {"a new preset", [&] { s.newPreset(); }, false},
        {"a cable drag let go over no jack",
         [&] {
             auto jack = s.jackArray().front();
             s.startWireAtJack(*jack);
             s.drawWireToPoint(CGPoint{5, 5}, *jack);
             s.createWire();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        p.rig.run();
        s.renderloop();
        size_t compared = 0;
        for (size_t i = 0; i < std::size(views); ++i) {
            const Pictures now = draw(views[i]);
            if (c.samePatch) {
                EXPECT_TRUE(now.whole.pixels == atStart[i].whole.pixels) << "view " << i << " is drawn otherwise";
                const std::string path = std::string(MAINSCREEN_SNAPSHOT_DIR) + "/mainscreen-reloaded-" + std::to_string(i) + ".png";
                EXPECT_TRUE(platform::gpu::writePNG(path, now.whole));
            }
            std::string changed;
            for (const auto& jack : s.jackArray()) {
                const std::vector<uint8_t> before = pixelsOf(atStart[i].withoutCables, metal, jack->frame());
                if (before.empty()) continue;
                if (pixelsOf(now.withoutCables, metal, jack->frame()) != before) changed += " " + jack->name();
                ++compared;
            }
            EXPECT_EQ(changed, "") << "jacks drawn otherwise in view " << i;
        }
        EXPECT_GT(compared, s.jackArray().size()) << "too few jacks in view: no test";
    }
}
