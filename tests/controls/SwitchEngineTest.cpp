// SPDX-License-Identifier: GPL-3.0-or-later
// Switches over the real engine facade: registration copies the parameter's range, default and
// value; taps, swipes, presses, undo and redo set the parameter as one-shot changes that the host
// sees as touched, changed and released; values the engine pushes move the switch without
// echoing back.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "SwitchRig.h"
#include "TestGraph.h"
#include "Vizer.h"

using platform::ui::GestureState;
using Strings = std::vector<std::string>;

namespace {

// A waveform selector (parameter index 0, node 40: four steps over 0..3, default 1) and a sync
// switch (index 1, node 41: 0..1). The host blocks log into hostCalls.
struct EngineRig {
    TestSoundDevice device;
    std::unique_ptr<TestGraph> graph = std::make_unique<TestGraph>();
    std::unique_ptr<Vizer> vizer;
    Param* wave = nullptr;
    Param* sync = nullptr;
    Strings hostCalls;
    Vizer::HostParamBlock touch = [this](uint64_t a, float v) { log("touch", a, v); };
    Vizer::HostParamBlock change = [this](uint64_t a, float v) { log("change", a, v); };
    Vizer::HostParamBlock release = [this](uint64_t a, float v) { log("release", a, v); };

    EngineRig() {
        graph->build = [this](TestGraph& g) {
            g.synth = g.add<RecordingSynthNode>("synth");
            wave = g.addTParam("osc0_wave_t", 40, 10, 0.0f, 3.0f, 1.0f, 4, nullptr);
            sync = g.addTParam("osc0_sync_t", 41, 11, 0.0f, 1.0f, 0.0f, 2, nullptr);
        };
        vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", false, "/res/", "/app/", "/shared/",
                                        "/caches/");
        device.setVizer(vizer.get());
        graph->createSignalPath();
        vizer->setPowered(true);
        vizer->setHostParamTouch(&touch);
        vizer->setHostParamChange(&change);
        vizer->setHostParamRelease(&release);
    }
    ~EngineRig() {
        vizer->deactivate();
        vizer.reset();
        graph.reset();
    }
    void log(const char* kind, uint64_t address, float value) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s %llu %g", kind, static_cast<unsigned long long>(address), static_cast<double>(value));
        hostCalls.emplace_back(buf);
    }
};

}  // namespace

TEST(SwitchEngine, GesturesSetTheParameterAsOneShotChanges) {
    EngineRig engine;
    SwitchRig rig;
    auto sel = rig.sw("selector");
    auto delegate = std::make_shared<ZVSwitchEngineDelegate>(engine.vizer.get());
    ASSERT_TRUE(delegate->attach(*sel, "osc0_wave_t"));
    sel->setDelegate(delegate);
    EXPECT_EQ(sel->tag(), 0);
    EXPECT_DOUBLE_EQ(sel->minimumValue(), 0);
    EXPECT_DOUBLE_EQ(sel->maximumValue(), 3);
    EXPECT_DOUBLE_EQ(sel->defaultValue(), 1);
    EXPECT_NEAR(sel->value(), 1, 1e-6);  // the parameter's value (single precision)
    EXPECT_TRUE(engine.hostCalls.empty());

    rig.screen->facade.controllers[0] = 20;
    sel->tapGesture();  // 1 -> 2
    EXPECT_FLOAT_EQ(engine.wave->value, 2);
    EXPECT_EQ(engine.hostCalls, (Strings{"touch 40 2", "change 40 2", "release 40 2"}));
    // The controller carries the normalised value 2/3.
    ASSERT_EQ(rig.screen->facade.sent.size(), 1u);
    EXPECT_EQ(rig.screen->facade.sent[0], (RecordingFacade::Sent{176, 20, int(2.0 / 3 * 16383) >> 7}));

    engine.hostCalls.clear();
    sel->panGesture(GestureState::changed, CGPoint{0, -25});  // up: one position down
    EXPECT_FLOAT_EQ(engine.wave->value, 1);
    EXPECT_EQ(engine.hostCalls, (Strings{"touch 40 1", "change 40 1", "release 40 1"}));

    // Undo and redo go through the parameter too.
    engine.hostCalls.clear();
    ASSERT_TRUE(rig.screen->undo.undo());
    EXPECT_FLOAT_EQ(engine.wave->value, 2);
    ASSERT_TRUE(rig.screen->undo.redo());
    EXPECT_FLOAT_EQ(engine.wave->value, 1);
    EXPECT_EQ(engine.hostCalls, (Strings{"touch 40 2", "change 40 2", "release 40 2", "touch 40 1", "change 40 1", "release 40 1"}));

    // A value the engine pushes moves the switch and tells the host nothing.
    engine.hostCalls.clear();
    sel->setValue(engine.vizer->getParamValue("osc0_wave_t") + 2);
    EXPECT_DOUBLE_EQ(sel->value(), 3);
    EXPECT_TRUE(engine.hostCalls.empty());
    EXPECT_FLOAT_EQ(engine.wave->value, 1);

    // An unknown parameter leaves the switch alone.
    EXPECT_FALSE(delegate->attach(*sel, "osc9_wave_t"));
    EXPECT_EQ(sel->tag(), 0);
}

TEST(SwitchEngine, AMomentaryButtonPressesAndReleasesTheParameter) {
    EngineRig engine;
    SwitchRig rig;
    auto button = rig.sw("button");
    auto delegate = std::make_shared<ZVSwitchEngineDelegate>(engine.vizer.get());
    ASSERT_TRUE(delegate->attach(*button, "osc0_sync_t"));
    button->setDelegate(delegate);
    EXPECT_EQ(button->tag(), 1);
    button->longPressGestureDown();
    EXPECT_FLOAT_EQ(engine.sync->value, 1);
    button->longPressGestureUp();
    EXPECT_FLOAT_EQ(engine.sync->value, 0);
    EXPECT_EQ(engine.hostCalls, (Strings{"touch 41 1", "change 41 1", "release 41 1", "touch 41 0", "change 41 0", "release 41 0"}));
    // A cancelled press returns the switch and the engine's parameter with it.
    engine.hostCalls.clear();
    button->longPressGestureDown();
    button->longPressGestureCancelled();
    EXPECT_DOUBLE_EQ(button->ratioValue(), 0);
    EXPECT_FLOAT_EQ(engine.sync->value, 0);
    EXPECT_EQ(engine.hostCalls, (Strings{"touch 41 1", "change 41 1", "release 41 1", "touch 41 0", "change 41 0", "release 41 0"}));
}
