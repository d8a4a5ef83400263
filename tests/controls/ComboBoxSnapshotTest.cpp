// SPDX-License-Identifier: GPL-3.0-or-later
// Two open drop-downs drawn by the CPU rasterizer over a dark panel: the arpeggiator rate as a
// scrolling column and the direction as a three-column grid, each with its chosen entry marked.
// The image is written as PNG (path printed) for a look.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "ComboRig.h"
#include "gpu/Image.h"

using combo::Rig;
using combo::Values;

TEST(ComboBoxSnapshot, OpenColumnAndGridShowTheirEntriesAndMarks) {
    Rig rig(Values::product, "ComboBox.xml", 320, 200);
    auto panel = rig.renderer->rootWidgets().at("panel");
    auto rate = std::dynamic_pointer_cast<ZVComboBoxWidget>(panel->widgetWithPath("rate"));
    auto direction = std::dynamic_pointer_cast<ZVComboBoxWidget>(panel->widgetWithPath("direction"));
    ASSERT_TRUE(rate && direction);
    rig.view->display();  // the first frame lays the layout out at the view's size
    ASSERT_TRUE(rate->selectItemWithText("1/8"));
    ASSERT_TRUE(direction->selectItemWithText("Down/Up"));
    rate->tapAt(CGPoint{60, 30});
    direction->tapAt(CGPoint{130, 30});
    ASSERT_TRUE(rate->opened() && direction->opened());
    EXPECT_TRUE(rate->scroll());  // ten rows of 24 in the 180 below the box
    EXPECT_FALSE(direction->scroll());
    rig.view->display();
    rig.view->display();
    auto image = platform::gpu::textureImage(*rig.view->metalLayer()->presentedTexture());
    ASSERT_TRUE(image);
    const std::string path = ::testing::TempDir() + "corvan-combobox-snapshot.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());

    auto at = [&](int x, int y) {
        const uint8_t* p = &image->pixels[(size_t(y) * image->width + size_t(x)) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The brightest pixel of a rectangle: text is light on the dark panel.
    auto brightest = [&](int x0, int y0, int x1, int y1) {
        int best = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) best = std::max(best, at(x, y)[1]);
        return best;
    };
    const std::array<int, 3> background{0x1C, 0x1E, 0x24};
    EXPECT_EQ(at(200, 190), background);
    // Rate rows are 24 high from y 20; "1/8" (row 4, y 116..140) carries the half-transparent
    // blue mark, the other rows only their text.
    const auto mark = at(22, 118);
    EXPECT_GT(mark[2], mark[0] + 60);
    EXPECT_EQ(at(22, 70), background);
    for (int row : {1, 2, 3, 5, 6}) EXPECT_GT(brightest(20, 20 + 24 * row, 100, 44 + 24 * row), 150) << row;
    // Direction grid: columns of 64 from x 110, rows of 24 from y 20; "Down/Up" is index 4, the
    // middle of the second row; the third row holds only "Random".
    const auto gridMark = at(176, 46);
    EXPECT_GT(gridMark[2], gridMark[0] + 60);
    EXPECT_GT(brightest(110, 68, 174, 92), 150);
    EXPECT_EQ(at(206, 80), background);
}
