// SPDX-License-Identifier: GPL-3.0-or-later
// How the render thread and the other threads share the engine without the render thread ever
// waiting: the render gate between slices and cable edits, parameter values left for the main
// thread, and MIDI learning handed to it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Midi.h"
#include "RenderGate.h"
#include "TestGraph.h"
#include "foundation/MainQueue.h"

namespace {
using Values = std::vector<std::pair<std::string, float>>;

// A node that passes its input to its output, so a cable into it is read every pass.
class PassNode : public Node {
public:
    int in, out;
    PassNode(Graph* g, int i, int o) : Node(g, "pass", -1), in(i), out(o) {
        graph->getPort(in)->init(this, "in", in, Port::Input, 0.0f);
        graph->getPort(out)->init(this, "out", out, Port::Output, 0.0f);
    }
    void process() override {
        const float4* x = graph->getPort(in)->collect();
        float4* y = graph->getPort(out)->signal;
        for (int i = 0; i < globals->blockSize; ++i) y[i] = x[i];
    }
};
}  // namespace

TEST(RenderGate, ASliceNeverWaitsAndAnEditWaitsForTheSliceUnderWay) {
    RenderGate gate;
    // An edit holds the patch: the slice is skipped at once, and counted.
    gate.beginEdit();
    {
        RenderSlice slice(gate);
        EXPECT_FALSE(slice.entered());
    }
    EXPECT_EQ(gate.skippedSlices(), 1u);
    gate.endEdit();

    // A slice under way: the edit waits until it has ended.
    std::atomic<bool> edited{false};
    std::future<void> editor;
    {
        RenderSlice slice(gate);
        ASSERT_TRUE(slice.entered());
        editor = std::async(std::launch::async, [&] {
            gate.beginEdit();
            edited.store(true);
            gate.endEdit();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(edited.load()) << "the edit went ahead while a slice was rendering";
    }
    editor.get();
    EXPECT_TRUE(edited.load());
    RenderSlice after(gate);
    EXPECT_TRUE(after.entered());
}

TEST(RenderGate, CablesEditedWhileAnotherThreadRendersWithoutPause) {
    PassNode* pass = nullptr;
    Param* knob = nullptr;
    Jack *from = nullptr, *to = nullptr;
    TestEngine e([&](TestGraph& g) {
        knob = g.addKParam("level_k", 40, 10, 0.0f, 1.0f, 0.5f, 0, nullptr);
        pass = g.add<PassNode>("pass", 1, 2);
        from = g.addJack("level_out", 10, Port::Output);
        to = g.addJack("pass_in", 1, Port::Input);
    });
    ASSERT_TRUE(pass && knob && from && to);
    std::atomic<bool> stop{false};
    std::atomic<long> slices{0};
    std::thread render([&] {
        float out[2 * 256];
        while (!stop.load(std::memory_order_relaxed)) {
            e.graph->resultTrunk(true, 2, nullptr, out);
            slices.fetch_add(1, std::memory_order_relaxed);
            // A period's pause, as an audio device gives: the edits fall between slices.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The main thread lays and pulls cables as fast as it can; the render thread must neither
    // stop nor read a half-made cable list (ThreadSanitizer watches the ports). The edits go on
    // until the render thread has run a few slices among them: on a loaded machine it may not be
    // scheduled for a while, which is no fault of the gate.
    // Now and then the editor pauses, as a person drawing cables does, so that slices that meet
    // no edit are sure to come too.
    while (slices.load() == 0) std::this_thread::yield();
    const long before = slices.load();
    auto rendered = [&] { return slices.load() - static_cast<long>(e.graph->skippedSlices()); };
    const long renderedBefore = rendered();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 300 || ((slices.load() < before + 5 || rendered() < renderedBefore + 3) &&
                                std::chrono::steady_clock::now() < giveUp);
         ++i) {
        Wire* w = e.graph->wire(from, to, "red");
        if (i % 3 == 0) std::this_thread::yield();
        e.graph->unwire(w);
        if (i % 20 == 19) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    const long during = slices.load() - before;
    stop.store(true);
    render.join();
    // The render thread went on all along: slices that found an edit in the way were skipped
    // (silent), the others rendered.
    EXPECT_GE(during, 5);
    EXPECT_LT(e.graph->skippedSlices(), static_cast<uint64_t>(slices.load()));
    EXPECT_TRUE(e.graph->wires.empty());
    EXPECT_TRUE(e.graph->getPort(1)->sources.empty() && e.graph->getPort(1)->paramSources.empty());
}

TEST(ParamEchoes, AValueMovedOffTheMainThreadReachesThePanelThereNewestFirstAndOnce) {
    RecordingUI ui;
    Param *cutoff = nullptr, *drive = nullptr;
    TestEngine e([&](TestGraph& g) {
        cutoff = g.addKParam("cutoff_k", 40, 10, 0.0f, 1.0f, 0.5f, 0, nullptr);
        drive = g.addKParam("drive_k", 41, 11, 0.0f, 1.0f, 0.5f, 0, nullptr);
    });
    e.device.setSynthUIProtocol(&ui);
    platform::MainQueue::shared().runUntilIdle();
    ui.values.clear();

    // The render thread moves the cutoff three times and the drive once between two looks.
    std::thread([&] {
        cutoff->updateValue(0.1f);
        cutoff->updateValue(0.2f);
        drive->updateValue(0.9f);
        cutoff->updateValue(0.3f);
    }).join();
    EXPECT_TRUE(ui.values.empty()) << "the panel was called from the render thread";
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(ui.values, (Values{{"cutoff_k", 0.3f}, {"drive_k", 0.9f}}));
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(ui.values.size(), 2u);

    // On the main thread the panel hears at once, as before.
    cutoff->updateValue(0.6f);
    EXPECT_EQ(ui.values.back(), (std::pair<std::string, float>{"cutoff_k", 0.6f}));
    e.device.setSynthUIProtocol(nullptr);
}

TEST(MidiLearn, AControllerLearnedOnTheRenderThreadIsBoundOnTheMainThread) {
    Param* knob = nullptr;
    TestEngine e([&](TestGraph& g) { knob = g.addKParam("cutoff_k", 40, 10, 0.0f, 1.0f, 0.5f, 0, nullptr); });
    Midi& midi = *e.vizer->midi();
    midi.mappingEnabled(true);
    midi.selectParam(knob);
    // Two controllers 32 apart, one after the other: a 14-bit pair, learned from the second.
    std::thread([&] {
        midi.midiEvent(0, 0xB0, 7, 10);
        midi.midiEvent(0, 0xB0, 39, 20);
    }).join();
    EXPECT_EQ(knob->midiCC, -1) << "bound on the render thread";
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(knob->midiCC, 7);
    EXPECT_TRUE(knob->midiCC14Bit);
    EXPECT_EQ(midi.ccParams[7].size(), 1u);
    midi.mappingEnabled(false);
}
