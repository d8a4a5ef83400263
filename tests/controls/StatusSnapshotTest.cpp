// SPDX-License-Identifier: GPL-3.0-or-later
// Two sliders and a busy ring drawn by the CPU rasterizer: the thumbs stand where their values
// put them and the ring is lit clockwise from the top as far as its value. The image is written
// as PNG (path printed) for a look.

#include <gtest/gtest.h>

#include <cstdio>

#include "SliderRig.h"
#include "ZVBusyWidget.h"
#include "gpu/Image.h"

using slider::Rig;

TEST(StatusSnapshot, ThumbsAndRingDrawWhereTheirValuesSay) {
    Rig rig("Slider.xml", 320, 160, true);
    auto root = rig.root();
    ASSERT_TRUE(root);
    auto resonance = std::dynamic_pointer_cast<ZVSliderWidget>(root->widgetWithPath("resonance"));
    auto busy = std::dynamic_pointer_cast<ZVBusyWidget>(root->widgetWithPath("busy"));
    ASSERT_TRUE(resonance && busy);
    resonance->setValue(0.25);
    busy->setValue(0.6);
    rig.view->setDelegate(rig.renderer);
    rig.view->display();
    rig.view->display();
    auto image = platform::gpu::textureImage(*rig.view->metalLayer()->presentedTexture());
    ASSERT_TRUE(image);
    const std::string path = ::testing::TempDir() + "corvan-status-snapshot.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());

    auto at = [&](int x, int y) {
        const uint8_t* p = &image->pixels[(size_t(y) * image->width + size_t(x)) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> background{0x20, 0x24, 0x28};
    // Cut-off at 0.75: its thumb spans x 155..175, grip line in the middle.
    EXPECT_GT(at(158, 26)[0], 180);
    EXPECT_LT(at(165, 26)[0], 80);
    EXPECT_EQ(at(150, 26), background);
    EXPECT_EQ(at(180, 26), background);
    // Resonance at 0.25: thumb at x 65..85.
    EXPECT_GT(at(68, 86)[0], 180);
    EXPECT_EQ(at(60, 86), background);
    // Ring centred at (270, 60), radius 30: the solid band lit at the top and right (within 0.6
    // of the turn), dimmed on the left (at 0.75 of the turn), empty in the middle.
    EXPECT_GT(at(270, 35)[0], 200);
    EXPECT_GT(at(295, 60)[0], 200);
    const auto dim = at(245, 60);
    EXPECT_GT(dim[0], background[0] + 20);
    EXPECT_LT(dim[0], 150);
    EXPECT_EQ(at(270, 60), background);
}
