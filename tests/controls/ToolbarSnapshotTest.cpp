// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar fixture drawn by the CPU rasterizer: the oscillator tab lit over its panel, then the
// filter tab chosen and a tooltip over the preset item. The images are written as PNG (paths
// printed) for a look.

#include <gtest/gtest.h>

#include <cstdio>

#include "ToolbarRig.h"
#include "gpu/Image.h"

using namespace platform::gpu;
using toolbar::RGB;

namespace {

// Two frames: a label laid out in the first is snapshot into its texture and shows in the second.
std::optional<ImageRGBA> draw(ToolbarRig& rig, const std::string& file) {
    rig.view->display();
    rig.view->display();
    auto image = textureImage(*rig.view->metalLayer()->presentedTexture());
    if (image) {
        const std::string path = ::testing::TempDir() + file;
        EXPECT_TRUE(writePNG(path, *image));
        std::printf("snapshot: %s\n", path.c_str());
    }
    return image;
}

// The pixel at (x, y) is the colour, within 2 per channel.
::testing::AssertionResult near(const ImageRGBA& image, int x, int y, RGB c, const char* what) {
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    if (std::abs(p[0] - c.r) <= 2 && std::abs(p[1] - c.g) <= 2 && std::abs(p[2] - c.b) <= 2) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " at " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " "
                                         << int(p[2]);
}

struct Check {
    const char* what;
    int x, y;
    RGB colour;
};

void expectPixels(const ImageRGBA& image, std::initializer_list<Check> checks) {
    for (const Check& c : checks) EXPECT_TRUE(near(image, c.x, c.y, c.colour, c.what));
}

}  // namespace

// Sprites are drawn at their own size: a tab pixel (sx, sy) is at (x0 + sx, 4 + sy).
TEST(ToolbarSnapshot, TheSelectedTabIsLitOverItsPanel) {
    ToolbarRig rig;
    rig.ownFixture();
    rig.view->setDelegate(rig.renderer);
    auto image = draw(rig, "corvan-toolbar-snapshot.png");
    ASSERT_TRUE(image);
    expectPixels(*image, {
                             {"oscillator panel", 200, 120, toolbar::kPanelOsc},
                             {"bar", 396, 20, toolbar::kBar},
                             {"oscillator underline lit", 4 + 20, 4 + 27, toolbar::kUnderline},
                             {"oscillator plate on", 4 + 3, 4 + 3, toolbar::kPlateOn},
                             {"filter underline dark", 56 + 20, 4 + 27, toolbar::kPlateOff},
                             {"back arrow", 166 + 12, 4 + 16, toolbar::kArrow},
                             {"next arrow", 298 + 12, 4 + 16, toolbar::kArrow},
                         });

    rig.bar()->selectPanel(rig.item("filter"));
    rig.screen->legend = "Cutoff";
    rig.screen->value = "1.2 kHz";
    rig.bar()->updateTooltip();
    rig.bar()->showTooltip();
    auto after = draw(rig, "corvan-toolbar-snapshot-filter-tooltip.png");
    ASSERT_TRUE(after);
    expectPixels(*after, {
                             {"filter panel", 200, 120, toolbar::kPanelFilter},
                             {"filter underline lit", 56 + 20, 4 + 27, toolbar::kUnderline},
                             {"oscillator underline dark", 4 + 20, 4 + 27, toolbar::kPlateOff},
                         });
}
