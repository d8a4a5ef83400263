// SPDX-License-Identifier: GPL-3.0-or-later
// A controller strip layout drawn by the CPU rasterizer over the strip atlas: each wheel mode, a
// ribbon and a pedal land where their values put them. The image is written as PNG (path
// printed) for a look.

#include <gtest/gtest.h>

#include <cstdio>

#include "StripRig.h"
#include "ZVTexturedRect.h"
#include "gpu/Image.h"

using strip::Rig;

namespace {

struct Pixel {
    int r, g, b;
};

}  // namespace

TEST(StripControlsSnapshot, WheelsRibbonAndPedalDrawWhereTheirValuesSay) {
    Rig rig("Strip.xml", 320, 200);
    auto root = rig.root();
    ASSERT_TRUE(root);
    auto centred = std::dynamic_pointer_cast<ZVWheelWidget>(root->widgetWithPath("centred"));
    auto ribbon = std::dynamic_pointer_cast<ZVRibbonWidget>(root->widgetWithPath("ribbon"));
    auto pedal = std::dynamic_pointer_cast<ZVPedalWidget>(root->widgetWithPath("pedal"));
    ASSERT_TRUE(centred && ribbon && pedal);
    centred->setValue(-0.5);  // a quarter: the bar hangs below the centre
    ribbon->setActive();
    ribbon->upDown(true);  // drawn pressed
    rig.view->setDelegate(rig.renderer);
    rig.view->display();
    rig.view->display();  // the second frame shows the first frame's updates on both buffers
    auto image = platform::gpu::textureImage(*rig.view->metalLayer()->presentedTexture());
    ASSERT_TRUE(image);
    const std::string path = ::testing::TempDir() + "corvan-strip-snapshot.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());

    auto at = [&](int x, int y) {
        const uint8_t* p = &image->pixels[(size_t(y) * image->width + size_t(x)) * 4];
        return Pixel{p[0], p[1], p[2]};
    };
    auto isBackground = [&](int x, int y) {
        const Pixel p = at(x, y);
        return p.r == 0x20 && p.g == 0x24 && p.b == 0x28;
    };
    // Image-sequence wheel at 0.75: picture 30, its orange band 13 rows down, drawn twice as large.
    const Pixel band = at(44, 20 + 2 * 14);
    EXPECT_GT(band.r, 150);
    EXPECT_LT(band.b, 60);
    EXPECT_LT(at(44, 20 + 2 * 30).r, 120);  // body, not band
    // Thumb wheel at 0.3: the thumb's light cap 104 * 0.7 below the top.
    EXPECT_GT(at(95, 20 + 73 + 4).g, 180);
    EXPECT_FALSE(isBackground(95, 20 + 73 + 4));
    EXPECT_EQ(at(101, 20 + 40).r, 0x50);  // the bare track above it
    // LED wheel at 0.6: the bar from its lower edge (20 + 10 + 80) up, nothing above the track.
    EXPECT_GT(at(150, 105).g, 100);
    EXPECT_GT(at(150, 80).g, 100);
    EXPECT_TRUE(isBackground(150, 10));
    // Centring wheel at a quarter: lit below the centre (70), dark above it.
    EXPECT_GT(at(190, 85).g + at(190, 85).r, 100);
    EXPECT_TRUE(isBackground(190, 50));
    // Ribbon pressed: its track starts 2 points lower.
    EXPECT_TRUE(isBackground(100, 151));
    EXPECT_FALSE(isBackground(100, 160));
    // Pedal collapsed (50 above its layout place) shows its collapsed picture.
    EXPECT_FALSE(isBackground(250, 40));
    EXPECT_TRUE(isBackground(250, 100));
}
