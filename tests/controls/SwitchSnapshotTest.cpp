// SPDX-License-Identifier: GPL-3.0-or-later
// Two toggles and two four-position selectors drawn by the CPU rasterizer: each shows the sprite
// of its position, and a tap redraws the sprite of the new one. The images are written as PNG
// (paths printed) for a look.

#include <gtest/gtest.h>

#include <cstdio>

#include "SwitchRig.h"
#include "gpu/Image.h"

using namespace platform::gpu;
using switchfixtures::RGB;

namespace {

std::optional<ImageRGBA> draw(SwitchRig& rig, const std::string& file) {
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

}  // namespace

TEST(SwitchSnapshot, EachSwitchShowsTheSpriteOfItsPosition) {
    SwitchRig rig("Snapshot.xml", 220, 100);
    rig.view->setDelegate(rig.renderer);
    auto image = draw(rig, "corvan-switch-snapshot.png");
    ASSERT_TRUE(image);
    // Sprites are 24 x 40 drawn at 48 x 80: a sprite pixel (sx, sy) covers (x0 + 2 sx, 10 + 2 sy).
    auto at = [](int x0, int sx, int sy) { return std::pair<int, int>{x0 + 2 * sx + 1, 10 + 2 * sy + 1}; };
    struct Check {
        const char* what;
        int x0, sx, sy;
        RGB colour;
    } checks[] = {
        {"background", 0, 0, -3, {0x1C, 0x1E, 0x24}},
        {"toggle off: lever down", 10, 12, 31, switchfixtures::kLever},
        {"toggle off: slot above the lever", 10, 12, 14, switchfixtures::kSlot},
        {"toggle off: LED dark", 10, 12, 4, switchfixtures::kLedOff},
        {"toggle on: lever up", 62, 12, 13, switchfixtures::kLever},
        {"toggle on: slot below the lever", 62, 12, 31, switchfixtures::kSlot},
        {"toggle on: LED lit", 62, 12, 4, switchfixtures::kLedOn},
        {"selector 0: bottom bar lit", 114, 12, 31, switchfixtures::kIndicator},
        {"selector 0: third mark plain", 114, 12, 16, switchfixtures::kMark},
        {"selector 2: third bar lit", 166, 12, 15, switchfixtures::kIndicator},
        {"selector 2: bottom mark plain", 166, 12, 32, switchfixtures::kMark},
        {"plate", 166, 2, 20, switchfixtures::kPlate},
    };
    for (const Check& c : checks) {
        auto [x, y] = at(c.x0, c.sx, c.sy);
        EXPECT_TRUE(near(*image, x, y, c.colour, c.what));
    }

    // A tap on each: off turns on, on turns off, the selectors step up.
    for (const char* name : {"toggleOff", "toggleOn", "selectorLow", "selectorMid"}) rig.sw(name)->tapGesture();
    auto after = draw(rig, "corvan-switch-snapshot-tapped.png");
    ASSERT_TRUE(after);
    struct Check after_[] = {
        {"toggle now on", 10, 12, 13, switchfixtures::kLever},
        {"toggle now off", 62, 12, 31, switchfixtures::kLever},
        {"selector now 1", 114, 12, 23, switchfixtures::kIndicator},
        {"selector now 3", 166, 12, 7, switchfixtures::kIndicator},
    };
    for (const Check& c : after_) {
        auto [x, y] = at(c.x0, c.sx, c.sy);
        EXPECT_TRUE(near(*after, x, y, c.colour, c.what));
    }
}
