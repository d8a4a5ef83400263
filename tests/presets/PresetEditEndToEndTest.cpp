// SPDX-License-Identifier: GPL-3.0-or-later
// The preset library over the product's main screen and the real engine: a patch saved through
// the save dialog sounds again after stepping to another preset and back from the toolbar.

#include <gtest/gtest.h>

#include <filesystem>

#include "CablePanel.h"
#include "PatchRig.h"
#include "Signal.h"
#include "Vizer.h"
#include "foundation/MainQueue.h"
#include "ZVPresetTableViewManager.h"
#include "ui/controllers/AlertViewController.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

struct SavedSoundScreen {
    CablePanel p{CORVAN_BUILD_RESOURCES};
    std::shared_ptr<ZVPresetTableViewManager> library = std::make_shared<ZVPresetTableViewManager>(false);
    double sampleTime = 0;

    SavedSoundScreen() {
        if (!p.ready) return;
        library->setPip(p.rig.screen);
        library->setUip(p.rig.screen);
        library->awakeFromNib();
        p.s().parts().presetsTable = library;
        p.device->start();
        p.s().engine()->setPowered(true);
    }
    // A few passes of the main queue: once a preset has loaded, the screen's display link keeps
    // queueing frames and the queue never runs empty.
    void settle() {
        for (int pass = 0; pass < 6; ++pass) platform::MainQueue::shared().runPending();
    }
    // The left output of a quarter of a second, host buffers of 256.
    std::vector<float> render() {
        const int frames = static_cast<int>(p.graph->globals.hostRate / 4);
        const std::vector<float> out = renderHostBuffers(*p.graph, sampleTime, frames, 256);
        std::vector<float> left(static_cast<size_t>(frames));
        for (size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
        return left;
    }
    // The level, the pitch and the strength of the second harmonic against the first (about a
    // half for a saw, nothing for a sine) over the second half of what is rendered next.
    struct Sound {
        double level = 0, pitch = 0, secondHarmonic = 0;
    };
    Sound listen() {
        const std::vector<float> sound = render();
        const double rate = p.graph->globals.hostRate;
        const size_t from = sound.size() / 2;
        Sound out;
        out.level = measure::rms(sound, from);
        out.pitch = measure::dominantFrequency(sound, rate, 50, 4000, from);
        const double first = measure::toneAmplitude(sound, rate, out.pitch, from);
        out.secondHarmonic = first > 0 ? measure::toneAmplitude(sound, rate, 2 * out.pitch, from) / first : 0;
        return out;
    }
    bool patch(const char* output) {
        p.graph->clearAllWires();
        const bool wired = p.graph->wire(p.graph->getJack(output), p.graph->getJack("trunk_left"), "red") != nullptr;
        p.s().updateWireLayers();
        return wired;
    }
    bool saveAs(const std::string& name) {
        library->savePreset();
        auto shown = std::dynamic_pointer_cast<platform::ui::AlertViewController>(p.s().presentedViewController());
        if (!shown || !shown->alert()->type(name) || !shown->tapAction("Save")) return false;
        settle();
        return p.s().presentedViewController() == nullptr;
    }
};

}  // namespace

TEST(PresetEditEndToEnd, ASavedPatchSoundsAgainAfterSteppingAwayAndBack) {
    SavedSoundScreen s;
    ASSERT_TRUE(s.p.ready);
    const std::filesystem::path bank = s.p.s().engine()->bundle()->presetsPath("SAVED");
    std::filesystem::create_directories(bank);
    s.library->reload();
    const auto& banks = s.library->banks();
    const auto at = std::find(banks.begin(), banks.end(), "SAVED");
    ASSERT_NE(at, banks.end());
    s.library->selectBank(at - banks.begin());

    // A saw straight to the output, saved; then a sine of the same oscillator, saved after it.
    // Each sound is taken once it has settled (a new cable fades in).
    ASSERT_TRUE(s.patch("vco0_saw"));
    s.listen();
    const auto saw = s.listen();
    ASSERT_GT(saw.level, 0.05);
    ASSERT_GT(saw.secondHarmonic, 0.3);
    ASSERT_TRUE(s.saveAs("A SAW"));
    ASSERT_TRUE(s.patch("vco0_sin"));
    s.listen();
    const auto sine = s.listen();
    ASSERT_LT(sine.secondHarmonic, 0.1);
    ASSERT_TRUE(s.saveAs("B SINE"));
    EXPECT_EQ(*s.library->presetsForBank("SAVED"), (std::vector<std::string>{"A SAW", "B SINE"}));
    EXPECT_EQ(s.library->currentPreset(), "B SINE");

    // The toolbar's previous and next buttons, wrapping around the bank.
    struct Step {
        bool next;
        const char* preset;
        bool isSaw;
    };
    for (const Step step : {Step{false, "A SAW", true}, Step{true, "B SINE", false}, Step{true, "A SAW", true}}) {
        SCOPED_TRACE(step.preset);
        if (step.next)
            s.p.s().nextPresetPressed();
        else
            s.p.s().previousPresetPressed();
        s.settle();
        EXPECT_EQ(s.library->currentPreset(), step.preset);
        s.listen();
        const auto heard = s.listen();
        const auto& expected = step.isSaw ? saw : sine;
        EXPECT_NEAR(heard.level, expected.level, expected.level * 0.1);
        EXPECT_NEAR(heard.pitch, expected.pitch, expected.pitch * 0.01);
        if (step.isSaw)
            EXPECT_GT(heard.secondHarmonic, 0.3);
        else
            EXPECT_LT(heard.secondHarmonic, 0.1);
    }
}
