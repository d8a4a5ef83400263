// SPDX-License-Identifier: GPL-3.0-or-later
// Both keyboard styles loaded from layouts with the painted atlas and drawn by the CPU
// rasterizer with some keys down: pixels of pressed and released keys, and PNGs to look at.

#include <gtest/gtest.h>

#include <cstdio>

#include "CorvanGraph.h"
#include "KeyboardScene.h"
#include "PatchRig.h"

using keyboard_scene::pixel;
using keyboard_scene::Scene;
using keyboard_scene::withWidth;

namespace {

std::string save(const platform::gpu::ImageRGBA& image, const char* name) {
    const std::string path = ::testing::TempDir() + name;
    EXPECT_TRUE(platform::gpu::writePNG(path, image));
    std::printf("snapshot: %s\n", path.c_str());
    return path;
}

int brightness(const std::array<int, 3>& p) { return p[0] + p[1] + p[2]; }

}  // namespace

TEST(KeyboardSnapshot, StandardKeysDrawPressedAndReleased) {
    Scene scene(withWidth(keyboard_scene::kStandardLayout, 528), 528, 140);
    ASSERT_TRUE(scene.keyboard);
    ASSERT_TRUE(scene.keyboard->isStandardKeyboard());
    // C major triad from the touch layer, F sharp from MIDI.
    for (int note : {60, 64, 67}) scene.keyStates->setTouchKeyStateWithTouchIndex(note - 60, note, true);
    scene.keyStates->displayMidiKeyStateWithVelocity(0.8f, 0, 66, true);
    auto image = scene.draw();
    ASSERT_TRUE(image);
    save(*image, "corvan-keyboard-standard.png");
    EXPECT_EQ(scene.keyboard->minNoteIdx(), 48);
    EXPECT_EQ(scene.keyboard->maxNoteIdx(), 84);
    // Middle C is white key 7 (x 168..192); D (unpressed) next to it. Low on the key, below
    // the black keys.
    const int y = 10 + 110;
    EXPECT_LT(brightness(pixel(*image, 180, y)), brightness(pixel(*image, 204, y)) - 60) << "pressed C is darker than D";
    EXPECT_GT(brightness(pixel(*image, 204, y)), 600) << "an ivory key";
    // Black keys lie over the white ones: C sharp 4 at x = 168 + 14 .. +28, high on the key.
    EXPECT_LT(brightness(pixel(*image, 175 + 14, 30)), 100);
    // The seam between two white keys is dark.
    EXPECT_LT(brightness(pixel(*image, 191, y)), 250);
}

TEST(KeyboardSnapshot, ScaleKeysFollowTheScaleParameterAndShowPressure) {
    PatchRig patch;
    patch.setRate(44100.0f);
    patch.start();
    patch.graph->plexa_keyboard_scale_s->updateValue(float(0xab5));  // C major
    Scene scene(withWidth(keyboard_scene::kPlexaLayout, 600), 600, 160, patch.vizer.get());
    ASSERT_TRUE(scene.keyboard);
    ASSERT_TRUE(scene.keyboard->isPlexaKeyboard());
    // C4 held hard, E4 lightly (touch layer), G4 from MIDI.
    scene.keyStates->setTouchKeyStateWithTouchIndex(0, 60, true);
    scene.keyStates->displayTouchKeyPressure(0.9f, 0, 60, 60);
    scene.keyStates->setTouchKeyStateWithTouchIndex(1, 64, true);
    scene.keyStates->displayTouchKeyPressure(0.2f, 1, 64, 64);
    scene.keyStates->displayMidiKeyStateWithVelocity(0.6f, 2, 67, true);
    auto image = scene.draw();
    ASSERT_TRUE(image);
    save(*image, "corvan-keyboard-plexa.png");
    EXPECT_EQ(scene.keyboard->scaleMask(), 0xab5);
    EXPECT_EQ(scene.keyboard->notePerOctave(), 7);
    // Pressed keys are lit: the pressed background is lighter than the released one, and the
    // held C shows its bar (orange: colour (0 + 60) mod 4 = 0).
    const CGRect c4 = scene.keyboard->plexaPiece(60, 0)->frame(), d4 = scene.keyboard->plexaPiece(62, 0)->frame();
    const int y = int(c4.origin.y + 60);
    EXPECT_GT(brightness(pixel(*image, int(c4.origin.x + 4), y)), brightness(pixel(*image, int(d4.origin.x + 4), y)) + 30);
    const auto bar = pixel(*image, int(c4.origin.x + c4.size.width / 2), y);
    EXPECT_GT(bar[0], 170);
    EXPECT_LT(bar[2], 120);
}
