// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the whole product the way the standalone program and a plug-in start it: storage
// set-up over an empty data folder with the real factory resources, the patch, the settings and
// the default preset, then a second start that resumes from the engine state file.

#include <gtest/gtest.h>

#include <filesystem>

#include "PatchRig.h"
#include "Signal.h"
#include "foundation/StorageRoots.h"

namespace {

// One engine over `tree` whose resources are the product's own.
struct ProductEngine {
    std::unique_ptr<PatchDevice> device = std::make_unique<PatchDevice>();
    std::unique_ptr<CorvanGraph> graph = std::make_unique<CorvanGraph>();
    std::unique_ptr<Vizer> vizer;

    ProductEngine(const StorageTree& tree, bool plugin) {
        device->looper = !plugin;
        vizer = std::make_unique<Vizer>(device.get(), graph.get(), ".crvs", ".crvp", "Corvan", plugin,
                                        platform::defaultStorageRoots().resources, tree.app(), tree.shared(),
                                        tree.caches());
        device->setVizer(vizer.get());
    }
    ~ProductEngine() {
        vizer->deactivate();
        graph.reset();
        device.reset();
    }
    std::vector<float> render(int frames) {
        graph->globals.hostRate = 44100.0f;
        double sampleTime = 0.0;
        return renderHostBuffers(*graph, sampleTime, frames, 256);
    }
};

struct ProductStartup : ::testing::Test {
    std::shared_ptr<MidiMemoryBackend> midiSystem = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi{midiSystem};
    StorageTree tree;
    void SetUp() override { std::filesystem::remove_all(tree.shared()); }
};

}  // namespace

TEST_F(ProductStartup, FirstRunInstallsTheFactoryPresetsAndPlaysTheDefaultPatch) {
    {
        ProductEngine engine(tree, false);
        ASSERT_TRUE(engine.vizer->init("", ""));
        EXPECT_EQ(engine.vizer->getCurrentBankName(), "ARPEGGIO");
        EXPECT_EQ(engine.vizer->getCurrentPresetName(), "ARPEGGIATEDPLUCK");
        EXPECT_TRUE(std::filesystem::exists(tree.shared() + "presets/INIT.crvp"));
        EXPECT_TRUE(std::filesystem::exists(tree.shared() + "presets/TUTORIAL/SIGNAL FLOW PART 1.crvp"));
        EXPECT_TRUE(engine.graph->isArpOn());
        engine.graph->requestAllowDynamicProcessing();
        for (int v = 0; v < 3; ++v) engine.vizer->voiceOn(v, 48.0f + 3.0f * v + (v == 2 ? 1.0f : 0.0f), 0.8f);
        const std::vector<float> out = engine.render(2 * 44100);
        EXPECT_TRUE(measure::allFinite(out));
        EXPECT_GT(measure::rms(out), 0.01);
        EXPECT_LT(measure::peak(out), 1.0);
        engine.vizer->setCurrentPresetName("MY PLUCK");  // writes the engine state file
    }
    // The next standalone start resumes from the engine state file.
    ProductEngine again(tree, false);
    ASSERT_TRUE(again.vizer->init("", ""));
    EXPECT_EQ(again.vizer->getCurrentPresetName(), "MY PLUCK");
}

TEST_F(ProductStartup, PluginStartsOnlyAfterTheStandaloneProgramRan) {
    {
        ProductEngine plugin(tree, true);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(plugin.vizer->init("", ""));
        testing::internal::GetCapturedStderr();
    }
    {
        ProductEngine standalone(tree, false);
        ASSERT_TRUE(standalone.vizer->init("", ""));
    }
    ProductEngine plugin(tree, true);
    ASSERT_TRUE(plugin.vizer->init("BASSES", "ANALOG BASS"));
    EXPECT_EQ(plugin.vizer->getCurrentPresetName(), "ANALOG BASS");
    EXPECT_EQ(plugin.graph->recorderNode(), nullptr);
}
