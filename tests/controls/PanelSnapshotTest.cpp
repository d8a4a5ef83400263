// SPDX-License-Identifier: GPL-3.0-or-later
// A module panel with two knobs, a toggle, two jacks and a cable between them, drawn by the CPU
// rasterizer: the cable lies between its jacks with its plugs on them, the controls show the
// sprites of their values, and turning a knob redraws its own sprite only. The image is written
// as PNG (path printed) for a look.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "PanelRig.h"

using platform::gpu::ImageRGBA;

namespace {

constexpr double kZoom = 0.25;  // the 600 x 400 view shows 2400 x 1600 of the panel

std::string panelLayout() {
    std::ifstream in(std::string(CORVAN_PANEL_FIXTURES) + "/Panel.xml", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const uint8_t* at(const ImageRGBA& image, double x, double y) {
    return &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
}
int brightness(const ImageRGBA& image, double x, double y) {
    const uint8_t* p = at(image, x, y);
    return int(p[0]) + p[1] + p[2];
}
bool isCable(const uint8_t* p) { return p[0] > 120 && p[1] < 90 && p[2] < 90; }

// The view pixel 18 pixels from a knob's centre along the pointer of knob sprite `frame`
// (frame 16 points up, 11.25 degrees a frame clockwise). Knob centres are in panel units.
std::pair<double, double> alongPointer(CGPoint centre, int frame) {
    const double r = (frame - 16) * 11.25 * M_PI / 180;
    return {centre.x * kZoom + 18 * std::sin(r), centre.y * kZoom - 18 * std::cos(r)};
}

std::optional<ImageRGBA> snapshot(const PanelRig& rig, const std::string& file) {
    auto image = rig.draw();
    if (image) {
        const std::string path = ::testing::TempDir() + file;
        EXPECT_TRUE(platform::gpu::writePNG(path, *image));
        std::printf("snapshot: %s\n", path.c_str());
    }
    return image;
}

}  // namespace

TEST(PanelSnapshotTest, KnobsSwitchJacksAndCableDrawnTogether) {
    PanelRig rig(panelLayout(), 600, 400, kZoom);
    auto cutoff = rig.widget<ZVKnobWidget>("cutoff");
    auto resonance = rig.widget<ZVKnobWidget>("resonance");
    auto mode = rig.widget<ZVSwitchWidget>("mode");
    auto out = rig.widget<ZVJackWidget>("filterOut");
    auto in = rig.widget<ZVJackWidget>("ampIn");
    ASSERT_TRUE(cutoff && resonance && mode && out && in);
    EXPECT_EQ(out->type(), ZVJackWidget::output);
    EXPECT_EQ(in->type(), ZVJackWidget::input);
    auto cable = rig.connect(*out, *in, "red");
    ASSERT_NE(cable, nullptr);

    cutoff->setNewRatioValue(0.1);     // sprite 3: pointing down-left
    resonance->setNewRatioValue(0.8);  // sprite 25: pointing right
    auto image = snapshot(rig, "corvan-panel-snapshot.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(cutoff->currentIdx(), 3u);
    EXPECT_EQ(resonance->currentIdx(), 25u);

    // Every cable-coloured pixel lies between the jacks (plugs included) and not above them; the
    // ribbon spans the gap and hangs below both; both plugs sit on their jacks.
    const CGPoint a = out->center(), b = in->center();
    const double left = a.x - 80, right = b.x + 80, top = std::min(a.y, b.y) - 90;
    int cablePixels = 0, between = 0;
    double lowest = 0;
    for (uint32_t y = 0; y < image->height; ++y)
        for (uint32_t x = 0; x < image->width; ++x) {
            if (!isCable(at(*image, x, y))) continue;
            const double cx = (x + 0.5) / kZoom, cy = (y + 0.5) / kZoom;
            ++cablePixels;
            EXPECT_GE(cx, left) << x << "," << y;
            EXPECT_LE(cx, right) << x << "," << y;
            EXPECT_GE(cy, top) << x << "," << y;
            if (cx > a.x + 100 && cx < b.x - 100) ++between;
            lowest = std::max(lowest, cy);
        }
    EXPECT_GT(cablePixels, 500);
    EXPECT_GT(between, 300);
    EXPECT_GT(lowest, std::max(a.y, b.y) + 300);
    for (CGPoint jack : {a, b}) EXPECT_TRUE(isCable(at(*image, jack.x * kZoom, jack.y * kZoom))) << jack.x << "," << jack.y;

    // Each knob's pointer is lit along its own pose and dark along the other's.
    const CGPoint cc = cutoff->center(), rc = resonance->center();
    struct Probe {
        const char* what;
        CGPoint centre;
        int frame;
        bool lit;
    };
    auto probe = [](const ImageRGBA& im, const Probe& p) {
        auto [x, y] = alongPointer(p.centre, p.frame);
        const int v = brightness(im, x, y);
        return p.lit ? v > 600 : v < 300;
    };
    const Probe before[] = {
        {"cutoff at 0.1", cc, 3, true},   {"cutoff not at 0.8", cc, 25, false},
        {"resonance at 0.8", rc, 25, true}, {"resonance not at 0.1", rc, 3, false},
    };
    for (const Probe& p : before) EXPECT_TRUE(probe(*image, p)) << p.what;

    // The toggle is off: its lever down (sprites of 24 x 40 drawn at 192 x 320 panel units).
    const CGRect sf = mode->frame();
    auto lever = [&](const ImageRGBA& im, double spriteY) {
        const uint8_t* p = at(im, (sf.origin.x + 12 * 8) * kZoom, (sf.origin.y + spriteY * 8) * kZoom);
        return p[0] > 200 && p[1] > 200 && p[2] > 200;
    };
    EXPECT_TRUE(lever(*image, 31));
    EXPECT_FALSE(lever(*image, 13));
    // Panel away from the controls: the filter's faceplate.
    const uint8_t* face = at(*image, 150 * kZoom, 1400 * kZoom);
    EXPECT_EQ(int(face[0]), 0x62);
    EXPECT_EQ(int(face[1]), 0x68);
    EXPECT_EQ(int(face[2]), 0x73);

    // Turning the cutoff to 0.8 moves its pointer; the resonance keeps its frame.
    cutoff->setNewRatioValue(0.8);
    auto turned = snapshot(rig, "corvan-panel-snapshot-turned.png");
    ASSERT_TRUE(turned);
    EXPECT_EQ(cutoff->currentIdx(), 25u);
    EXPECT_EQ(resonance->currentIdx(), 25u);
    const Probe after[] = {
        {"cutoff now at 0.8", cc, 25, true}, {"cutoff left 0.1", cc, 3, false},
        {"resonance still at 0.8", rc, 25, true},
    };
    for (const Probe& p : after) EXPECT_TRUE(probe(*turned, p)) << p.what;
    // The cable did not move.
    for (CGPoint jack : {a, b}) EXPECT_TRUE(isCable(at(*turned, jack.x * kZoom, jack.y * kZoom)));
}
