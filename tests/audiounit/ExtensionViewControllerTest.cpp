// SPDX-License-Identifier: GPL-3.0-or-later
// The extension's view controller in the extension host: the hand-over in both creation orders,
// a failed set-up, view configurations and teardown (also while the host renders).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ExtensionHostRig.h"
#include "Signal.h"
#include "ui/views/LabelView.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

std::vector<float> left(const std::vector<float>& stereo) {
    std::vector<float> out;
    for (size_t i = 0; i < stereo.size(); i += 2) out.push_back(stereo[i]);
    return out;
}

}  // namespace

TEST(ExtensionViewController, BothCreationOrdersCompleteTheSameHandOver) {
    for (bool unitFirst : {true, false}) {
        SCOPED_TRACE(unitFirst ? "unit first" : "view first");
        ExtensionHostRig rig;
        std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit;
        if (unitFirst) {
            // The host's MIDI output block is set with the unit, before any device exists.
            unit = rig.requestUnit();
            ASSERT_TRUE(unit);
            EXPECT_EQ(unit->state()->vizer.load(), nullptr);
            EXPECT_EQ(unit->mainVC(), nullptr);
            rig.loadView();
        } else {
            rig.loadView();
            unit = rig.requestUnit();
            ASSERT_TRUE(unit);
        }
        ZVCorvanAudioUnitViewController& controller = *rig.controller();
        ASSERT_NE(controller.vizer(), nullptr);
        EXPECT_FALSE(controller.showLaunchStandalone());
        EXPECT_EQ(unit->state()->vizer.load(), controller.vizer());
        EXPECT_EQ(unit->state()->sd.load(), controller.sd());
        EXPECT_EQ(unit->mainVC(), controller.vc());
        EXPECT_EQ(unit->auVC().get(), &controller);
        EXPECT_EQ(controller.audioUnit(), unit);
        EXPECT_TRUE(controller.sd()->isInitialised());
        EXPECT_TRUE(controller.sd()->isStarted());
        EXPECT_TRUE(controller.vizer()->isPowerOn());
        EXPECT_TRUE(controller.sd()->hasMidiOutputBlock());
        // The main screen is embedded as child.
        ASSERT_EQ(controller.childViewControllers().size(), 1u);
        EXPECT_EQ(controller.childViewControllers()[0], controller.vc());

        // The facade reports gestures through the unit's blocks.
        std::vector<float> seen;
        unit->parameterTree()->tokenByAddingParameterObserver([&](uint64_t, float v) { seen.push_back(v); });
        controller.vizer()->modularValueChanged("vcf0_freq_k", 0.3f);
        EXPECT_EQ(seen, std::vector<float>{0.3f});

        // It plays, and the engine's MIDI output reaches the host block (set before or after the
        // device existed) with cable 0.
        ASSERT_TRUE(rig.allocate());
        rig.resetRandom();
        CorvanGraph* graph = controller.graph();
        graph->wire(graph->getJack("vco0_saw"), graph->getJack("trunk_left"), "red");
        platform::ScriptedHost& host = *rig.host->scripted();
        host.midi(0, {0x90, 60, 100});
        EXPECT_GT(measure::rms(left(host.render(8192, 256)), 2048), 0.01);
        host.clearMidiOutput();
        controller.vizer()->sendMidiChannelMessage(0x90, 64, 90);
        host.render(512, 256);
        ASSERT_FALSE(host.midiOutput().empty());
        const platform::ScriptedHost::MidiOut& m = host.midiOutput().back();
        EXPECT_EQ(m.cable, 0);
        EXPECT_EQ(m.length, 3);
        EXPECT_EQ(m.bytes[1], 64);
    }
}

TEST(ExtensionViewController, FailedSetUpShowsTheLaunchScreenAndRendersSilence) {
    for (bool unitFirst : {true, false}) {
        SCOPED_TRACE(unitFirst ? "unit first" : "view first");
        ExtensionHostRig rig(/*storage=*/false);
        std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit;
        if (unitFirst) unit = rig.requestUnit();
        rig.loadView();
        if (!unitFirst) unit = rig.requestUnit();
        ASSERT_TRUE(unit);
        ZVCorvanAudioUnitViewController& controller = *rig.controller();
        EXPECT_TRUE(controller.showLaunchStandalone());
        EXPECT_EQ(controller.vizer(), nullptr);
        // Nothing is handed to a unit that came first; a unit made afterwards gets the device
        // (never started) and the main screen, which exists but is not embedded.
        EXPECT_EQ(unit->state()->vizer.load(), nullptr);
        EXPECT_FALSE(controller.sd()->isInitialised());
        EXPECT_FALSE(controller.sd()->isStarted());
        EXPECT_NE(controller.vc(), nullptr);
        EXPECT_EQ(unit->state()->sd.load(), unitFirst ? nullptr : controller.sd());
        EXPECT_EQ(unit->mainVC(), unitFirst ? nullptr : controller.vc());
        EXPECT_TRUE(controller.childViewControllers().empty());

        EXPECT_EQ(controller.presentedViewController(), nullptr);
        rig.host->showView(1024, 768);
        const std::shared_ptr<platform::ui::ViewController>& launch = controller.presentedViewController();
        ASSERT_NE(launch, nullptr);
        EXPECT_EQ(std::dynamic_pointer_cast<ZVCorvanViewController>(launch), nullptr);
        EXPECT_EQ(launch->modalPresentationStyle(), platform::ui::ModalPresentationStyle::fullScreen);
        ASSERT_FALSE(launch->view()->subviews().empty());
        EXPECT_NE(std::dynamic_pointer_cast<platform::ui::LabelView>(launch->view()->subviews()[0]), nullptr);

        // State and presets fall back: no patch in the state, a chosen preset is dropped.
        EXPECT_EQ(unit->fullState().count(ZVCorvanAppExtensionAudioUnit::kStateKey), 0u);
        ASSERT_TRUE(rig.allocate());
        platform::ScriptedHost& host = *rig.host->scripted();
        host.midi(0, {0x90, 60, 100});
        EXPECT_EQ(measure::peak(host.render(4096, 256)), 0.0);
    }
}

TEST(ExtensionViewController, TeardownSilencesTheUnitAndIsHarmlessTwice) {
    ExtensionHostRig rig;
    rig.loadView();
    std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit = rig.requestUnit();
    ASSERT_TRUE(unit && rig.allocate());
    ZVCorvanAudioUnitViewController& controller = *rig.controller();
    ASSERT_EQ(controller.childViewControllers().size(), 1u);

    controller.deactivate();
    EXPECT_EQ(unit->state()->vizer.load(), nullptr);
    EXPECT_EQ(unit->mainVC(), nullptr);
    EXPECT_EQ(unit->auVC(), nullptr);
    EXPECT_EQ(controller.audioUnit(), nullptr);
    EXPECT_EQ(controller.vc(), nullptr);
    EXPECT_EQ(controller.vizer(), nullptr);
    EXPECT_EQ(controller.graph(), nullptr);
    EXPECT_EQ(controller.sd(), nullptr);
    EXPECT_FALSE(controller.fullScreenPlugin());
    EXPECT_TRUE(controller.childViewControllers().empty());
    controller.deactivate();  // again: nothing

    // The host may go on using the unit: silence, falling-back state, dropped presets.
    platform::ScriptedHost& host = *rig.host->scripted();
    host.midi(0, {0x90, 60, 100});
    EXPECT_EQ(measure::peak(host.render(2048, 256)), 0.0);
    EXPECT_EQ(unit->fullState().count(ZVCorvanAppExtensionAudioUnit::kStateKey), 0u);
    unit.reset();
    rig.host->close();
    rig.host->close();
}

TEST(ExtensionViewController, TeardownWhileTheHostRendersNeverReachesADeletedEngine) {
    for (int round = 0; round < 50; ++round) {
        ExtensionHostRig rig;
        // Alternate the creation order and the way the host ends it.
        if (round % 2) rig.loadView();
        std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit = rig.requestUnit();
        if (!(round % 2)) rig.loadView();
        ASSERT_TRUE(unit && rig.allocate());
        platform::ScriptedHost& host = *rig.host->scripted();
        host.runMainQueue = false;
        host.midi(0, {0x90, 60, 100});
        std::atomic<int> buffers{0};
        std::atomic<bool> stop{false};
        std::thread render([&] {
            std::vector<float> l(128), r(128);
            while (!stop.load()) {
                host.renderBuffer(128, l.data(), r.data());
                buffers.fetch_add(1);
            }
        });
        while (buffers.load() < 2 + round % 5) std::this_thread::yield();
        rig.controller()->deactivate();
        const int after = buffers.load();
        while (buffers.load() < after + 3) std::this_thread::yield();
        stop = true;
        render.join();
        EXPECT_EQ(unit->state()->vizer.load(), nullptr);
    }
}

TEST(ExtensionViewController, ViewConfigurationsSwitchTheFormOnlyOnChange) {
    struct Step {
        bool hostHasController;
        bool fullScreen;    // expected afterwards
        bool simplified;
        bool preview;
        // Afterwards: the presets panel and the two strips shown.
        bool presets, top, bottom;
    };
    struct Case {
        const char* name;
        platform::AudioComponentDescription description;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"instrument",
         corvanInstrumentDescription(),
         {
             // The start form is the simplified preview: nothing to do.
             {true, false, true, true, false, false, false},
             // Full screen: presets and top strip hidden, the keyboard strip shown.
             {false, true, false, false, false, false, true},
             {false, true, false, false, false, false, true},
             // Back to the preview beside the host's controller: the presets panel comes up.
             {true, false, true, true, true, false, true},
         }},
        {"effect",
         corvanAudioBridgeInsertDescription(),
         {
             {true, true, false, false, false, false, false},
             {false, true, false, false, false, false, false},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtensionHostRig rig;
        std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit = rig.requestUnit(c.description);
        rig.loadView();
        std::shared_ptr<ZVCorvanViewController> main = rig.controller()->vc();
        ASSERT_TRUE(unit && main);
        // A presets panel to show and hide (the strips are the screen's own).
        auto presets = std::make_shared<platform::ui::ViewNode>();
        presets->setHidden(true);
        main->parts().presetPanel = presets;
        EXPECT_TRUE(main->simplifiedOperation());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            ASSERT_TRUE(rig.host->chooseViewConfiguration({{1024, 700, step.hostHasController}}));
            rig.run();
            EXPECT_TRUE(rig.controller()->viewConfigurationSelected());
            EXPECT_EQ(rig.controller()->fullScreenPlugin(), step.fullScreen);
            EXPECT_EQ(main->simplifiedOperation(), step.simplified);
            EXPECT_EQ(main->renderAsPreview(), step.preview);
            EXPECT_EQ(main->presetsShown(), step.presets);
            EXPECT_EQ(main->controllerContainerTopVisible(), step.top);
            EXPECT_EQ(main->controllerContainerBottomVisible(), step.bottom);
        }
        main->parts().presetPanel.reset();
    }
}

TEST(ExtensionViewController, OnlyConfigurationsAsWideAsTheScreenAreSupported) {
    ExtensionHostRig rig;  // a 1024 x 768 screen
    rig.loadView();
    std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit = rig.requestUnit();
    ASSERT_TRUE(unit);
    EXPECT_EQ(rig.host->offerViewConfigurations({{1024, 300, true}, {500, 768, false}, {768, 1024, false}}),
              (std::vector<size_t>{0, 2}));
    // An empty offer and an offer of unsupported sizes are refused, and nothing is selected.
    EXPECT_FALSE(rig.host->chooseViewConfiguration({}));
    EXPECT_FALSE(rig.host->chooseViewConfiguration({{500, 400, false}}));
    ASSERT_EQ(rig.hostLog.size(), 2u);
    EXPECT_NE(rig.hostLog[0].find("no view configuration to offer"), std::string::npos);
    EXPECT_NE(rig.hostLog[1].find("supports none"), std::string::npos);
    EXPECT_FALSE(rig.controller()->viewConfigurationSelected());
    // A host that asks the unit itself with nothing gets nothing, and a logged refusal.
    EXPECT_TRUE(unit->supportedViewConfigurations({}).empty());
    EXPECT_TRUE(rig.logged("supportedViewConfigurations: the host offered none"));
}
