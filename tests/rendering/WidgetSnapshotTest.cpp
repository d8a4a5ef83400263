// SPDX-License-Identifier: GPL-3.0-or-later
// A small panel of image widgets, fixed-colour panes and an obscured area, loaded from a layout
// and drawn by the CPU rasterizer; chosen pixels are what the layout says and the image is
// written as PNG (path printed) for a look.

#include <gtest/gtest.h>

#include <cstdio>

#include "WidgetRig.h"
#include "ZVFixedColorWidget.h"
#include "gpu/Image.h"

using namespace platform::gpu;

TEST(WidgetSnapshotTest, ImagesPanesAndShade) {
    WidgetRig rig("WidgetScene.xml");
    rig.view->setDelegate(rig.renderer);
    ASSERT_FALSE(rig.renderer->rootWidgets().empty());
    auto root = rig.renderer->rootWidgets().begin()->second;
    auto shade = std::dynamic_pointer_cast<ZVObscuredAreaWidget>(root->widgetWithPath("shade"));
    ASSERT_NE(shade, nullptr);
    shade->addFocusArea(CGRectMake(130, 90, 40, 30));
    ASSERT_EQ(shade->shadePieces().size(), 8u);
    rig.view->display();
    ASSERT_EQ(rig.view->metalLayer()->presentedCount(), 1u);
    auto image = textureImage(*rig.view->metalLayer()->presentedTexture());
    ASSERT_TRUE(image);
    const std::string path = ::testing::TempDir() + "corvan-widget-snapshot.png";
    EXPECT_TRUE(writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());

    struct Pixel {
        int r, g, b;
    };
    struct Check {
        const char* what;
        int x, y;
        Pixel want;
    } checks[] = {
        {"background pane", 5, 60, {0x30, 0x40, 0x50}},
        {"red sprite", 30, 30, {255, 0, 0}},
        {"green sprite at half opacity", 80, 30, {24, 160, 40}},
        {"blue sprite stretched to 80 wide", 185, 30, {0, 0, 255}},
        {"white pane", 50, 100, {255, 255, 255}},
        {"red sprite inside the focus area", 150, 105, {255, 0, 0}},
        {"red sprite under the shade", 120, 80, {77, 0, 0}},
        {"background under the shade", 195, 145, {14, 19, 24}},
        {"shade left of the focus area", 115, 105, {77, 0, 0}},
    };
    for (const auto& c : checks) {
        const uint8_t* p = &image->pixels[(size_t(c.y) * image->width + c.x) * 4];
        EXPECT_NEAR(p[0], c.want.r, 2) << c.what;
        EXPECT_NEAR(p[1], c.want.g, 2) << c.what;
        EXPECT_NEAR(p[2], c.want.b, 2) << c.what;
    }
}
