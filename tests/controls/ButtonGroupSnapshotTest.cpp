// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture panel drawn by the CPU rasterizer: the four-button group lights the sprite of its
// selected button over the plate and shows its label below; a tap moves the light, hiding the
// group leaves the plate bare. The images are written as PNG (paths printed) for a look.

#include <gtest/gtest.h>

#include <cstdio>

#include "ButtonGroupRig.h"
#include "ZVButtonGroupWidget.h"
#include "gpu/Image.h"

using namespace platform::gpu;
using buttongroup::RGB;

namespace {

constexpr RGB kBackground{0x1C, 0x1F, 0x24};

std::optional<ImageRGBA> draw(ButtonGroupRig& rig, const std::string& file) {
    rig.view->display();
    auto image = textureImage(*rig.view->metalLayer()->presentedTexture());
    if (image) {
        const std::string path = ::testing::TempDir() + file;
        EXPECT_TRUE(writePNG(path, *image));
        std::printf("snapshot: %s\n", path.c_str());
    }
    return image;
}

bool isColour(const ImageRGBA& image, int x, int y, RGB c) {
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
    return std::abs(p[0] - c.r) <= 2 && std::abs(p[1] - c.g) <= 2 && std::abs(p[2] - c.b) <= 2;
}

::testing::AssertionResult near(const ImageRGBA& image, int x, int y, RGB c, const char* what) {
    if (isColour(image, x, y, c)) return ::testing::AssertionSuccess();
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
    return ::testing::AssertionFailure() << what << " at " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
}

// Pixels of the rectangle that are not the background (text was drawn there).
int inked(const ImageRGBA& image, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += !isColour(image, x, y, kBackground);
    return n;
}

struct Check {
    const char* what;
    int x, y;
    RGB colour;
};

void expectAll(const ImageRGBA& image, std::initializer_list<Check> checks) {
    for (const Check& c : checks) EXPECT_TRUE(near(image, c.x, c.y, c.colour, c.what));
}

}  // namespace

TEST(ButtonGroupSnapshot, TheSelectedButtonIsLitAndMovesWithATap) {
    ButtonGroupRig rig("ButtonGroup.xml");
    rig.view->setDelegate(rig.renderer);
    auto wave = rig.find<ZVButtonGroupWidget>("wave");
    ASSERT_TRUE(wave);

    auto image = draw(rig, "corvan-buttongroup.png");
    ASSERT_TRUE(image);
    // Button i's face is at x 20 + 50 i: rim 2..4, face 4..46.
    expectAll(*image, {
                          {"background", 5, 5, kBackground},
                          {"button 0 unlit", 45, 40, buttongroup::kPlate},
                          {"button 0 rim", 23, 40, buttongroup::kRim},
                          {"button 1 unlit", 95, 40, buttongroup::kPlate},
                          {"button 2 lit", 145, 40, buttongroup::kLit},
                          {"button 2 lit rim", 123, 40, buttongroup::kLitRim},
                          {"button 3 unlit", 195, 40, buttongroup::kPlate},
                          {"the lone button lit", 200, 110, buttongroup::kLit},
                      });
    EXPECT_GT(inked(*image, 20, 60, 220, 96), 20) << "the label below the group";
    EXPECT_GT(inked(*image, 20, 100, 170, 120), 20) << "the vector buttons' labels";

    wave->chooseButtonAt(CGPoint{45, 40}, false);
    auto tapped = draw(rig, "corvan-buttongroup-tapped.png");
    ASSERT_TRUE(tapped);
    expectAll(*tapped, {
                           {"button 0 now lit", 45, 40, buttongroup::kLit},
                           {"button 2 now unlit", 145, 40, buttongroup::kPlate},
                       });

    wave->setHidden(true);
    auto hidden = draw(rig, "corvan-buttongroup-hidden.png");
    ASSERT_TRUE(hidden);
    expectAll(*hidden, {
                           {"hidden: button 0 unlit", 45, 40, buttongroup::kPlate},
                           {"hidden: button 2 unlit", 145, 40, buttongroup::kPlate},
                       });
    EXPECT_EQ(inked(*hidden, 20, 60, 220, 96), 0) << "no label";
}
