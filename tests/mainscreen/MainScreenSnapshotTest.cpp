// The product's panel as the main screen loads and draws it: the generated layout and atlases,
// the main screen's Metal set-up (controls, jack overlays, colour wheels), drawn by the CPU
// rasterizer at the smallest zoom of a 1920 x 1080 window and zoomed in. Nothing may be missing,
// and knobs and jacks must stand out from the faceplate around them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <map>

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
