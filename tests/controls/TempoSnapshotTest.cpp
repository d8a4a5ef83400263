// SPDX-License-Identifier: GPL-3.0-or-later
// The tempo display with its dialog open, drawn by the CPU rasterizer: the panel below the
// display, the close button, the input box with the tempo and the tap button. The image is
// written as PNG (path printed) for a look.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "TempoRig.h"
#include "gpu/Image.h"

using tempo::Rig;

TEST(TempoSnapshot, OpenDialogShowsPanelButtonsAndTheTempo) {
    Rig rig;
    ASSERT_TRUE(rig.tempo);
    rig.tempo->open();
    rig.tempo->displayTempo(95.5f);
    rig.view->setDelegate(rig.renderer);
    rig.view->display();
    rig.view->display();
    auto image = platform::gpu::textureImage(*rig.view->metalLayer()->presentedTexture());
    ASSERT_TRUE(image);
    const std::string path = ::testing::TempDir() + "corvan-tempo-snapshot.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());

    auto at = [&](int x, int y) {
        const uint8_t* p = &image->pixels[(size_t(y) * image->width + size_t(x)) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    auto rgb = [](tempo::RGB c) { return std::array<int, 3>{c.r, c.g, c.b}; };
    EXPECT_EQ(at(20, 100), (std::array<int, 3>{0x1A, 0x1C, 0x20}));  // outside the dialog
    EXPECT_EQ(at(120, 150), rgb(tempo::kPanel));
    EXPECT_EQ(at(111, 150), rgb(tempo::kPanelRim));
    EXPECT_EQ(at(153, 53), rgb(tempo::kInput));
    EXPECT_EQ(at(175, 110), rgb(tempo::kTapOff));
    EXPECT_EQ(at(294, 20), rgb(tempo::kCross));

    // The tempo is drawn as light text in the input box and on the display.
    auto brightIn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += at(x, y)[0] > 150;
        return n;
    };
    EXPECT_GT(brightIn(156, 56, 264, 80), 40);
    EXPECT_GT(brightIn(112, 6, 208, 34), 40);

    // Closed, the dialog is gone.
    rig.tempo->close();
    rig.view->display();
    rig.view->display();
    auto closed = platform::gpu::textureImage(*rig.view->metalLayer()->presentedTexture());
    ASSERT_TRUE(closed);
    const uint8_t* p = &closed->pixels[(size_t(150) * closed->width + 120) * 4];
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{0x1A, 0x1C, 0x20}));
}
