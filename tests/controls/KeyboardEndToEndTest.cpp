// SPDX-License-Identifier: GPL-3.0-or-later
// From a finger to the sound: a piano keyboard loaded from a layout, its touch engine on a view
// driven by scripted touches, the controller strip's delegate passing voices to the product
// engine, and the rendered audio at the pitch of the touched key.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CorvanGraph.h"
#include "KeyBoard.h"
#include "KeyboardScene.h"
#include "PatchRig.h"
#include "Signal.h"
#include "SynthNode.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

namespace {

// The controller strip's part: voices go to the engine facade.
struct EngineStrip : ZVKeyboardWidgetDelegate {
    Vizer* vizer;
    explicit EngineStrip(Vizer* v) : vizer(v) {}
    void voiceOn(int v, float n, float vel) override { vizer->voiceOn(v, n, vel); }
    void voiceOff(int v) override { vizer->voiceOff(v); }
    void noteForVoice(int v, float n) override { vizer->noteForVoice(v, n); }
    void pressureForVoice(int v, float p) override { vizer->pressureForVoice(v, p); }
    void timbreForVoice(int v, float t) override { vizer->timbreForVoice(v, t); }
    void angleForVoice(int v, float a) override { vizer->angleForVoice(v, a); }
    void allVoicesOff() override { vizer->allVoicesOff(); }
};

std::vector<float> left(const std::vector<float>& stereo) {
    std::vector<float> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i];
    return out;
}

}  // namespace

TEST(KeyboardEndToEnd, TouchOnALayoutKeyPlaysItsPitch) {
    PatchRig patch;
    patch.setRate(44100.0f);
    patch.start();
    ASSERT_NE(patch.graph->wire(patch.graph->getJack("vco0_saw"), patch.graph->getJack("trunk_left"), "red"), nullptr);
    patch.graph->vco0_range_k->updateValue(4.0f);  // 8': the key's own pitch
    keyboard_scene::Scene scene(keyboard_scene::withWidth(keyboard_scene::kStandardLayout, 528), 528, 140, patch.vizer.get());
    ASSERT_TRUE(scene.keyboard && scene.keyboard->isStandardKeyboard());
    auto strip = std::make_shared<EngineStrip>(patch.vizer.get());
    scene.keyboard->setDelegate(strip);
    ASSERT_TRUE(scene.draw());  // the first frame lays the keys out

    platform::ui::TouchDriver driver;
    platform::ui::SimpleView view(platform::ui::Rect{{0, 0}, 528, 140});
    view.addGestureRecognizer(scene.engine);
    driver.addView(&view);
    // A4: the sixth white key of the octave from C4 at x = 168, low on the key.
    const auto finger = driver.down(platform::ui::Point{168 + 5 * 24 + 12, 100});
    EXPECT_TRUE(scene.keyStates->touchKeyState(69));
    const std::vector<float> sound = left(patch.render(16384));
    EXPECT_NEAR(measure::dominantFrequency(sound, 44100.0, 100.0, 2000.0, 4096), 440.0, 440.0 * 0.003);
    EXPECT_GT(measure::rms(sound, 4096), 0.01);
    driver.up(finger);
    patch.render(44100);
    KeyBoard& voices = *patch.graph->syn->keyboard;
    for (int v = 0; v < voices.tracker->voiceCount; ++v) EXPECT_TRUE(patch.graph->isVoiceGateClosed(v)) << v;
    EXPECT_FALSE(scene.keyStates->touchKeyState(69));
    driver.removeView(&view);
}
