// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "TestGraph.h"
#include "foundation/HostClock.h"

namespace {

// ---- test-local nodes ----

// Appends "<name>.process" / "<name>.post" to a shared log and can run a hook inside process().
class LogNode : public Node {
public:
    // Exercises block sizing in DspGlobals, the node pass of render(), the beat and tempo
    // arithmetic behind bufferStart and the stereo output of resultTrunk. The small nodes make a
    // pass visible, either by appending to a log that the test owns or by writing sample values
    // that give away their lane and index. Timing tests announce a buffer and then read the beat
    // times derived from it, so a bufferStart call can build on the reference sample time and
    // tempo left by earlier ones. Output tests pick a slice length, call resultTrunk and compare
    // raw floats.
    std::vector<std::string>* log;
    // Runs after the log entry, so what the hook does, such as posting a message, falls before the
    // next node's turn. An empty hook is skipped.
    std::function<void()> onProcess;
    LogNode(Graph* g, std::vector<std::string>* l) : Node(g, "log", -1), log(l) {}
    void process() override {
        // name is read when the node runs, so the log shows the name given at add time, for
        // example "c.process", and not the "log" passed to the constructor.
        log->push_back(name + ".process");
        if (onProcess) onProcess();
    }
    void postProcess() override { log->push_back(name + ".post"); }
};

// A parameter stand-in: flagged as a parameter so the render pass must treat it as one.
class LogParam : public LogNode {
public:
    // The flag is set in the constructor, so it already stands when addNode takes the node.
    LogParam(Graph* g, std::vector<std::string>* l) : LogNode(g, l) { isParam = true; }
};

// Writes lane k of internal sample i as 1000 k + i, so lanes and samples are told apart.
class LaneSourceNode : public Node {
public:
    int outPort;
    std::vector<bool> firstRenderSeen;
    LaneSourceNode(Graph* g, int port) : Node(g, "lanes", -1), outPort(port) {
        graph->getPort(outPort)->init(this, "out", outPort, Port::Output, 0.0f);
    }
    void process() override {
        firstRenderSeen.push_back(graph->firstRenderInBuffer());
        float4* y = graph->getPort(outPort)->signal;
        for (int i = 0; i < globals->blockSize; ++i) {
            const float v = static_cast<float>(i);
            y[i] = float4{v, 1000.0f + v, 2000.0f + v, 3000.0f + v};
        }
    }
};

// A clock with a tick ratio other than 1/1, as on hosts whose ticks are not nanoseconds.
class RatioClock final : public platform::HostClock {
public:
    uint64_t ticks = 0;
    platform::Timebase tb;
    RatioClock(uint32_t numer, uint32_t denom) {
        tb.numer = numer;
        tb.denom = denom;
    }
    uint64_t now() const override { return ticks; }
    platform::Timebase timebase() const override { return tb; }
};

// A graph with its facade but whose signal path was never made ready.
struct PoweredUnreadyEngine {
    // Member order matters: vizer takes the addresses of device and graph, so both must be
    // constructed before it, and being last it is also destroyed first.
    TestSoundDevice device;
    TestGraph graph;
    Vizer vizer{&device, &graph, ".crvs", ".crvp", "Corvan", false, "/res/", "/app/", "/shared/", "/caches/"};
    PoweredUnreadyEngine() { vizer.setPowered(true); }
};

// An engine at 48000 Hz, 120 bpm, for the timing tests.
struct TimingEngine : TestEngine {
    // The base builds the graph first; the changed hostRate is then picked up by sync() without
    // dirty being set here. At 120 bpm one beat is 48000 x 60 / 120 = 24000 frames.
    TimingEngine() : TestEngine(buildSynthOnly) {
        graph->globals.hostRate = 48000.0f;
        graph->globals.sync();
    }
    // A buffer of `frames` host frames ending at `end`, with no host beat range and no link.
    void buffer(unsigned frames, double end) {
        // The two equal beat values mean no range, so the graph derives beats from the sample
        // time. It takes the buffer's begin as end - frames: 10512 - 512 gives 10000.
        graph->bufferStart(frames, 0, end, 0, 0.0, 0.0, false, false, 0.0);
    }
};

}  // namespace

// ---- DspGlobals ----

TEST(DspGlobalsSync, BlockSizeFollowsSliceLength) {
    struct Case {
        int framesPerSlice;
        int blockSize;
        int hostFramesPerBlock;
    };
    // A slice of 256 frames is capped at 64, and 40 and 20 drop to 32 and 16, so one block may
    // cover less than the slice. The short slices 10 and 1 are kept exact. blockSize is then the
    // host frames times the oversampling of 4, so 40 gives 32 x 4 = 128.
    const Case cases[] = {{256, 256, 64}, {64, 256, 64}, {40, 128, 32}, {32, 128, 32},
                          {20, 64, 16},   {16, 64, 16},  {10, 40, 10},  {1, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framesPerSlice);
        DspGlobals g(4, 4);
        g.framesPerSlice = c.framesPerSlice;
        g.sync();
        EXPECT_EQ(g.blockSize, c.blockSize);
        EXPECT_EQ(g.hostFramesPerBlock, c.hostFramesPerBlock);
        EXPECT_FLOAT_EQ(g.blockSizeReciprocal, 1.0f / static_cast<float>(c.blockSize));
        EXPECT_EQ(g.blockBytes, c.blockSize * 16);
        EXPECT_EQ(g.blockFloats, c.blockSize * 4);
        EXPECT_EQ(g.hostBlockBytes, c.hostFramesPerBlock * 16);
        EXPECT_EQ(g.hostBlockFloats, c.hostFramesPerBlock * 4);
        EXPECT_EQ(g.dirty, 0);
    }
}

// previousBlockSize has to trail blockSize by exactly one sync: after the slices 64, 32 and 4 it
// reads 256, 256 and 128 while blockSize reads 256, 128 and 16.
TEST(DspGlobalsSync, SlicesOfOneBufferShrinkTheBlockInTurn) {
    // The render block re-syncs for each slice of a 100-frame buffer: 64, 32, then 4 frames.
    DspGlobals g(4, 4);
    g.sync();
    ASSERT_EQ(g.blockSize, 256);
    const int slices[] = {64, 32, 4};
    const int blocks[] = {256, 128, 16};
    int previous = 256;
    for (int i = 0; i < 3; ++i) {
        g.framesPerSlice = slices[i];
        g.dirty = 1;
        g.sync();
        EXPECT_EQ(g.blockSize, blocks[i]);
        EXPECT_EQ(g.previousBlockSize, previous);
        EXPECT_EQ(g.hostFramesPerBlock, slices[i]);
        previous = blocks[i];
    }
}

// syncRate() updates the rate fields and leaves the block fields for the next full sync(). If it
// recomputed the block too, blockSize would already be 256 and the sync after it would record 256
// as the previous size instead of 16.
TEST(DspGlobalsSync, RateSyncBetweenBlocksKeepsThePreviousBlockSize) {
    // A buffer of 100 frames ends with a 4-frame slice; the next buffer syncs its rate before
    // its first slice. previousBlockSize must still be the 4-frame block's 16 samples then.
    DspGlobals g(4, 4);
    g.sync();
    g.framesPerSlice = 4;
    g.dirty = 1;
    g.sync();
    ASSERT_EQ(g.blockSize, 16);
    g.hostRate = 48000.0f;
    g.framesPerSlice = 100;
    g.syncRate();
    EXPECT_EQ(g.blockSize, 16);
    EXPECT_EQ(g.previousBlockSize, 256);
    EXPECT_FLOAT_EQ(g.syncedHostRate, 48000.0f);
    EXPECT_FLOAT_EQ(g.internalRate, 192000.0f);
    EXPECT_EQ(g.dirty, 1);  // the rate changed: the next sync recomputes the block
    g.sync();
    EXPECT_EQ(g.blockSize, 256);
    EXPECT_EQ(g.previousBlockSize, 16);
    // 48000 / 44100 x 256 = 278.6, cut to 278.
    EXPECT_EQ(g.hostFramesPer256Reference, 278);
}

TEST(DspGlobalsSync, SliceChangeWithoutDirtyKeepsTheBlock) {
    DspGlobals g(4, 4);
    g.sync();
    g.framesPerSlice = 10;
    g.sync();
    EXPECT_EQ(g.blockSize, 256);
    EXPECT_EQ(g.hostFramesPerBlock, 64);
    g.dirty = 1;
    g.sync();
    EXPECT_EQ(g.blockSize, 40);
}

// A rate that differs from the last synced one is enough to trigger the full recompute, and the
// slice length changed along with it takes effect too: 20 frames drop to 16, which is 64 samples.
TEST(DspGlobalsSync, HostRateChangeRecomputesWithoutDirty) {
    DspGlobals g(4, 4);
    g.sync();
    ASSERT_EQ(g.hostFramesPer256Reference, 256);
    g.framesPerSlice = 20;
    g.hostRate = 48000.0f;  // dirty deliberately left clear
    g.sync();
    EXPECT_EQ(g.blockSize, 64);
    EXPECT_EQ(g.hostFramesPerBlock, 16);
    EXPECT_EQ(g.previousBlockSize, 256);
    EXPECT_EQ(g.hostFramesPer256Reference, 278);
    EXPECT_FLOAT_EQ(g.syncedHostRate, 48000.0f);
    EXPECT_EQ(g.dirty, 0);
}

TEST(DspGlobalsSync, RateDerivedConstants) {
    struct Case {
        float hostRate;
        int oversampling;
        int framesPer256Reference;
        int framesIn10ms;
        int framesIn300s;
    };
    // framesPer256Reference scales 256 by hostRate / 44100 and truncates: 96000 gives 557.3,
    // stored as 557. The other counts are the rate times 0.01 s and 300 s, so 48000 gives 480 and
    // 14400000.
    const Case cases[] = {{44100.0f, 4, 256, 441, 13230000},
                          {48000.0f, 4, 278, 480, 14400000},
                          {96000.0f, 2, 557, 960, 28800000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostRate);
        DspGlobals g(c.oversampling, 4);
        g.hostRate = c.hostRate;
        g.sync();
        const float internal = c.hostRate * static_cast<float>(c.oversampling);
        EXPECT_FLOAT_EQ(g.referenceRate, static_cast<float>(c.oversampling) * 44100.0f);
        EXPECT_FLOAT_EQ(g.syncedHostRate, c.hostRate);
        EXPECT_FLOAT_EQ(g.internalRate, internal);
        EXPECT_FLOAT_EQ(g.hostRateReciprocal, 1.0f / c.hostRate);
        EXPECT_FLOAT_EQ(g.internalRateReciprocal, 1.0f / internal);
        EXPECT_FLOAT_EQ(g.piOverInternalRate, 3.1415927f / internal);
        EXPECT_FLOAT_EQ(g.fourHundredPiOverInternalRate, 400.0f * 3.1415927f / internal);
        EXPECT_FLOAT_EQ(g.internalRateOverFourHundredPi, internal / (400.0f * 3.1415927f));
        EXPECT_EQ(g.hostFramesPer256Reference, c.framesPer256Reference);
        EXPECT_EQ(g.framesIn10Milliseconds, c.framesIn10ms);
        EXPECT_EQ(g.framesIn300Seconds, c.framesIn300s);
        EXPECT_EQ(g.hostFramesPerBlock, 256 / c.oversampling);
    }
}

TEST(DspGlobalsSync, GraphSyncsAtConstruction) {
    TestGraph g(8, 8, 4, 4);
    EXPECT_EQ(g.globals.oversampling, 4);
    EXPECT_EQ(g.globals.voices, 4);
    EXPECT_EQ(g.globals.blockSize, 256);
    EXPECT_EQ(g.globals.hostFramesPerBlock, 64);
    EXPECT_FLOAT_EQ(g.globals.internalRate, 176400.0f);
    EXPECT_TRUE(g.firstRenderInBuffer());
}

// ---- render() ----

TEST(RenderPass, DoesNothingAndTakesNoLockBeforeSignalPathReady) {
    PoweredUnreadyEngine e;
    std::vector<std::string> log;
    e.graph.add<LogNode>("a", &log);
    bool returned = false;
    // Declared outside the locked scope because the future of std::async blocks in its destructor
    // until the task ends; destroyed while the lock is held, a waiting render would hang the test
    // instead of failing it.
    std::future<void> done;
    {
        Graph::NodesWrite hold(e.graph);  // a render that reached for the lock would block here
        done = std::async(std::launch::async, [&] { e.graph.render(); });
        returned = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    }
    // With the lock gone even a render that waited for it can finish, so the task has ended before
    // e and log go out of scope.
    done.wait();
    EXPECT_TRUE(returned) << "render() waited for nodesLock before the signal path was ready";
    EXPECT_TRUE(log.empty());
}

// Ordinary nodes run first, in the order of the addNode calls, and parameters follow with
// postProcess() alone. The indices 5, 1, 0 would give b, a, c if the pass followed the table.
TEST(RenderPass, NodesInInsertionOrderParametersOnlyPostProcessed) {
    std::vector<std::string> log;
    LogNode* c = nullptr;
    LogParam* p1 = nullptr;
    LogParam* p2 = nullptr;
    TestEngine e([&](TestGraph& g) {
        g.synth = nullptr;
        // Table indices deliberately out of insertion order: the pass follows insertion.
        c = new LogNode(&g, &log);
        g.addNode("c", c, 5);
        g.addNode("a", new LogNode(&g, &log), 1);
        p1 = new LogParam(&g, &log);
        g.addNode("p1", p1, 3);
        g.addNode("b", new LogNode(&g, &log), 0);
        p2 = new LogParam(&g, &log);
        g.addNode("p2", p2, 2);
    });
    // A stale flag, as if left by an earlier pass; the render has to clear it, since a parameter
    // is not processed and would otherwise keep the 1.
    p1->processed = 1;
    e.graph->render();
    const std::vector<std::string> expected = {"c.process", "a.process", "b.process", "p1.post", "p2.post"};
    EXPECT_EQ(log, expected);
    // Processed flags are cleared at the start of the pass and set only for nodes that ran.
    EXPECT_EQ(c->processed, 1);
    EXPECT_EQ(p1->processed, 0);
    EXPECT_EQ(p2->processed, 0);

    log.clear();
    e.graph->render();
    EXPECT_EQ(log, expected);
}

// The message queue is drained ahead of each node and not once per pass, so a message posted by
// one node reaches the synth before the next node runs.
TEST(RenderPass, MessagesReachSynthBeforeEachNode) {
    std::vector<std::string> log;
    LogNode* a = nullptr;
    LogNode* b = nullptr;
    TestEngine e([&](TestGraph& g) {
        g.synth = g.add<RecordingSynthNode>("synth");
        a = g.add<LogNode>("a", &log);
        b = g.add<LogNode>("b", &log);
    });
    RecordingSynthNode* synth = e.graph->synth;
    size_t seenByA = 99, seenByB = 99;
    a->onProcess = [&] {
        seenByA = synth->received.size();
        // Posted mid-pass, as the keyboard would from the render thread.
        e.graph->messageSynth(7, kMsgVoiceOn, 3, 60.0f, 0.5f);
    };
    b->onProcess = [&] { seenByB = synth->received.size(); };

    e.graph->messageSynth(1, kMsgVoiceOff, 2, 0.0f, 0.0f);
    e.graph->render();
    EXPECT_EQ(seenByA, 1u);
    EXPECT_EQ(seenByB, 2u);
    ASSERT_EQ(synth->received.size(), 2u);
    EXPECT_EQ(synth->received[0].type, kMsgVoiceOff);
    EXPECT_EQ(synth->received[1].type, kMsgVoiceOn);
    EXPECT_EQ(synth->received[1].time, 7u);
}

TEST(RenderPass, PortsRecordHistoryAfterTheNodes) {
    TestEngine e([](TestGraph& g) {
        g.synth = nullptr;
        g.add<RampSourceNode>("ramp", 0);
    });
    e.setSlice(20);  // 64-sample blocks
    Port* out = e.graph->getPort(0);
    out->readBlock();  // a reader before the ramp has run: the port starts recording
    EXPECT_TRUE(out->historyActive);
    e.graph->render();
    e.graph->render();
    EXPECT_EQ(out->historyPosition, 128);
    // The second block (ramp values 64..127) sits at 64..127 and mirrored 256 further on.
    for (int i = 64; i < 128; ++i) {
        EXPECT_EQ(out->history[i][0], static_cast<float>(i));
        EXPECT_EQ(out->history[i + 256][0], static_cast<float>(i));
    }
    // A port nobody reads records nothing.
    EXPECT_EQ(e.graph->getPort(1)->historyPosition, 0);
}

// ---- bufferStart ----

TEST(TimingBufferStart, DerivesBeatsFromFirstBufferReference) {
    TimingEngine e;
    Graph& g = *e.graph;
    e.buffer(512, 10512.0);
    EXPECT_DOUBLE_EQ(g.beatReferenceSampleTime, 10000.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferBegin(), 0.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferEnd(), 512.0 / 24000.0);

    // 120 bpm at 48000 Hz: 24000 frames per beat.
    e.buffer(512, 10000.0 + 24000.0);
    EXPECT_DOUBLE_EQ(g.beatReferenceSampleTime, 10000.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferEnd(), 1.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferBegin(), (24000.0 - 512.0) / 24000.0);

    // At 60 bpm a beat is 48000 frames. The whole distance from the unchanged reference is divided
    // by the new length, so beat 1 now lies 48000 frames after 10000 and not 24000: a tempo change
    // rescales the time already passed as well.
    g.setActiveTempo(60.0f);
    e.buffer(480, 10000.0 + 48000.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferEnd(), 1.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferBegin(), (48000.0 - 480.0) / 48000.0);
}

TEST(TimingBufferStart, HostBeatRangeUsedAsGiven) {
    TimingEngine e;
    Graph& g = *e.graph;
    g.bufferStart(256, 0, 5256.0, 0, 2.5, 2.75, false, false, 0.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferBegin(), 2.5);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferEnd(), 2.75);
    EXPECT_DOUBLE_EQ(g.beatReferenceSampleTime, 5000.0);  // set even when the host gives beats

    // An empty or reversed range is no range: beats come from the sample time.
    g.bufferStart(256, 0, 5000.0 + 24000.0, 0, 3.0, 3.0, false, false, 0.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferEnd(), 1.0);
    g.bufferStart(256, 0, 5000.0 + 48000.0, 0, 4.0, 3.0, false, false, 0.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferEnd(), 2.0);
}

TEST(TimingBufferStart, StoresBufferTimesAndLinkState) {
    TimingEngine e;
    Graph& g = *e.graph;
    // In order: frames, machine time at begin, sample time at end, host time at end, host beats at
    // begin and end, link enabled, link connected, link tempo.
    g.bufferStart(333, 123456789012ull, 99999.0, 2500000000ull, 0.0, 0.0, true, false, 98.5);
    EXPECT_EQ(g.inNumberFrames(), 333u);
    EXPECT_EQ(g.machTimeAtBufferBegin(), 123456789012ull);
    EXPECT_DOUBLE_EQ(g.sampleTimeAtBufferEnd(), 99999.0);
    EXPECT_EQ(g.hostTimeAtBufferEnd(), 2500000000ull);
    EXPECT_DOUBLE_EQ(g.secondsAtBufferEnd(), 2.5);  // nanosecond ticks
    EXPECT_TRUE(g.linkEnabled);
    EXPECT_FALSE(g.linkConnected);
    EXPECT_FALSE(g.isLinkEnabledAndConnected());
    EXPECT_FLOAT_EQ(g.linkTempo, 98.5f);
}

// bufferStart derives the beats with the tempo it finds on entry, so a change in its link
// arguments takes effect one buffer late.
TEST(TimingBufferStart, LinkTempoInForceBeforeTheCallIsUsed) {
    TimingEngine e;
    Graph& g = *e.graph;
    e.buffer(480, 1480.0);  // reference 1000
    // This buffer turns the link on; its own beats still use the 120 bpm in force before it.
    g.bufferStart(480, 0, 1000.0 + 24000.0, 0, 0.0, 0.0, true, true, 60.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferEnd(), 1.0);
    EXPECT_FLOAT_EQ(g.getEffectiveTempo(), 60.0f);
    g.bufferStart(480, 0, 1000.0 + 48000.0, 0, 0.0, 0.0, true, true, 60.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferEnd(), 1.0);
    // Enabled but not connected: back to the active tempo for the buffer after.
    g.bufferStart(480, 0, 1000.0 + 72000.0, 0, 0.0, 0.0, true, false, 60.0);
    // The buffer before this one still used the link's 60 bpm; this one is back at 120, so 96000 /
    // 24000 = 4.
    g.bufferStart(480, 0, 1000.0 + 96000.0, 0, 0.0, 0.0, true, false, 60.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferEnd(), 4.0);
}

TEST(TimingBufferStart, AHostStartingAtSampleZeroKeepsItsBeatZero) {
    // Sample 0 is a valid reference: the second buffer must not become beat 0 again.
    TimingEngine e;
    Graph& g = *e.graph;
    e.buffer(512, 512.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferBegin(), 0.0);
    // If 0 meant that no reference was set, this buffer would move it to 24000 - 512 = 23488 and
    // end at beat 0.0213.
    e.buffer(512, 24000.0);
    EXPECT_DOUBLE_EQ(g.beatReferenceSampleTime, 0.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferEnd(), 1.0);
}

TEST(TimingBufferStart, ResetToBeatTimeMakesNextBufferBeatZero) {
    TimingEngine e;
    Graph& g = *e.graph;
    e.buffer(512, 1512.0);
    e.buffer(512, 1000.0 + 24000.0);
    ASSERT_DOUBLE_EQ(g.beatTimeAtBufferEnd(), 1.0);
    // The reset stores 0.0, which is also a valid reference, so the value alone cannot tell that
    // the next buffer must set a new one, here 50512 - 512 = 50000.
    g.resetToBeatTime();
    EXPECT_DOUBLE_EQ(g.beatReferenceSampleTime, 0.0);
    e.buffer(512, 50512.0);
    EXPECT_DOUBLE_EQ(g.beatReferenceSampleTime, 50000.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferBegin(), 0.0);
    e.buffer(512, 50000.0 + 12000.0);
    EXPECT_DOUBLE_EQ(g.beatTimeAtBufferEnd(), 0.5);
}

// ---- tempo ----

TEST(TempoEffective, LinkedOrActiveWithAFloor) {
    struct Case {
        float active;
        bool enabled;
        bool connected;
        float link;
        float expected;
    };
    // The link tempo counts when enabled and connected are both true; in the other rows the active
    // tempo is used. Zero and negative tempos of either source are raised to 0.00001, which keeps
    // the length of a beat finite.
    const Case cases[] = {
        {120.0f, false, false, 90.0f, 120.0f}, {120.0f, true, false, 90.0f, 120.0f},
        {120.0f, false, true, 90.0f, 120.0f},  {120.0f, true, true, 90.0f, 90.0f},
        {0.0f, false, false, 90.0f, 0.00001f}, {-30.0f, false, false, 90.0f, 0.00001f},
        {120.0f, true, true, 0.0f, 0.00001f},  {120.0f, true, true, -1.0f, 0.00001f},
    };
    TestGraph g;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << " " << c.enabled << c.connected << " " << c.link);
        g.setActiveTempo(c.active);
        g.linkEnabled = c.enabled;
        g.linkConnected = c.connected;
        g.linkTempo = c.link;
        EXPECT_EQ(g.getEffectiveTempo(), c.expected);
    }
}

// With the floor of 0.00001 bpm, 48000 frames are one second and give 0.00001 / 60 = 1.7e-7 beats:
// more than zero and below the limit of 1e-6.
TEST(TempoEffective, ZeroTempoKeepsDerivedBeatsFinite) {
    TimingEngine e;
    Graph& g = *e.graph;
    e.buffer(512, 1512.0);
    g.setActiveTempo(0.0f);
    e.buffer(512, 1000.0 + 48000.0);
    EXPECT_TRUE(std::isfinite(g.beatTimeAtBufferEnd()));
    EXPECT_GT(g.beatTimeAtBufferEnd(), 0.0);
    EXPECT_LT(g.beatTimeAtBufferEnd(), 1e-6);
}

// tempo and activeTempo change on each call; tempoChanged is raised just when the facade counts as
// on, which needs both the powered flag and a started device.
TEST(TempoChange, FlagsChangeOnlyWhenPowered) {
    TestEngine e(buildSynthOnly);
    Graph& g = *e.graph;

    e.vizer->setPowered(false);
    g.changeTempo(90.0f);
    EXPECT_FLOAT_EQ(g.tempo, 90.0f);
    EXPECT_FLOAT_EQ(g.activeTempo, 90.0f);
    EXPECT_FALSE(g.tempoChanged);

    e.vizer->setPowered(true);
    e.device.started = false;  // powered but the device is stopped: not "on"
    g.changeTempo(100.0f);
    EXPECT_FALSE(g.tempoChanged);

    e.device.started = true;
    g.changeTempo(140.0f);
    EXPECT_TRUE(g.tempoChanged);
    EXPECT_FLOAT_EQ(g.tempo, 140.0f);
    EXPECT_FLOAT_EQ(g.activeTempo, 140.0f);

    // The host's tempo overrides the active one only.
    g.setActiveTempo(95.0f);
    EXPECT_FLOAT_EQ(g.tempo, 140.0f);
    EXPECT_FLOAT_EQ(g.getEffectiveTempo(), 95.0f);
}

TEST(TempoChange, WithoutFacadeNeverFlags) {
    TestGraph g;
    g.changeTempo(80.0f);
    EXPECT_FLOAT_EQ(g.activeTempo, 80.0f);
    EXPECT_FALSE(g.tempoChanged);
}

// ---- adaptLeadInsForSync ----

TEST(TimingAdaptLeadIns, FollowsTheHostBeatGrid) {
    struct Case {
        const char* what;
        unsigned frames;  // host frames of the buffer
        double begin, end;
        bool first;
        int beatIn, offsetIn;
        int beatOut, offsetOut;
    };
    // The signed distance s is the part of begin beyond its whole beat, scaled to host frames by
    // frames / (end - begin). The beat is begin cut toward zero, so 7.5 gives 7 and -0.3125 gives
    // 0. For a beat other than the stored one s replaces the offset; for the same beat the result
    // is 0.85 x old + 0.15 x s, for example 0.85 x 100 + 0.15 x 128 = 104.2, cut to 104.
    const Case cases[] = {
        // s = 0.25 x 256 / 0.5 = 128
        {"new beat takes s", 256, 2.25, 2.75, true, 1, 7, 2, 128},
        {"same beat blends", 256, 2.25, 2.75, true, 2, 100, 2, 104},  // trunc(85 + 19.2)
        {"blend truncates toward zero", 256, -0.3125, 31.6875, true, 0, 0, 0, 0},  // trunc(-0.45)
        {"not first slice", 256, 2.25, 2.75, false, 1, 7, 1, 7},
        {"no beat span", 256, 2.25, 2.25, true, 1, 7, 1, 7},
        {"reversed span", 256, 2.75, 2.25, true, 1, 7, 1, 7},
        // s = 0.3125 x 256 / 32 = 2.5 -> 3, and -2.5 -> -3
        {"half rounds away from zero", 256, 1.3125, 33.3125, true, 0, 0, 1, 3},
        {"negative half rounds away from zero", 256, -0.3125, 31.6875, true, 5, 0, 0, -3},
        // s = 0.5 x 64 / 0.25 = 128: host frames, whatever the internal block size
        {"counts the buffer's host frames", 64, 7.5, 7.75, true, 0, 0, 7, 128},
        {"a 512-frame buffer", 512, 7.5, 7.75, true, 0, 0, 7, 1024},
    };
    TestEngine e(buildSynthOnly);
    Graph& g = *e.graph;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.inNumberFrames_ = c.frames;
        g.beatTimeAtBufferBegin_ = c.begin;
        g.beatTimeAtBufferEnd_ = c.end;
        g.setFirstRenderInBuffer(c.first);
        int beat = c.beatIn, offset = c.offsetIn;
        g.adaptLeadInsForSync(beat, offset);
        EXPECT_EQ(beat, c.beatOut);
        EXPECT_EQ(offset, c.offsetOut);
    }
}

// ---- resultTrunk ----

TEST(RenderResultTrunk, WritesStereoFramesOfLanesZeroAndOne) {
    TestEngine e([&](TestGraph& g) {
        g.synth = g.add<RecordingSynthNode>("synth");
        g.add<LaneSourceNode>("lanes", 3);
    });
    for (int slice : {64, 16, 10}) {
        SCOPED_TRACE(slice);
        e.setSlice(slice);
        const int frames = e.graph->globals.hostFramesPerBlock;
        ASSERT_EQ(frames, slice);
        // Room for the longest block plus 8 floats, filled with -7, a value that lanes 0 and 1 do
        // not hold, so a write past the block shows.
        std::vector<float> out(2 * 64 + 8, -7.0f);
        e.graph->resultTrunk(true, 3, nullptr, out.data());
        for (int i = 0; i < frames; ++i) {
            // Frame i comes from sample i of the port, with no step of four for the oversampling.
            // The exact comparison also needs an output gain of 1.
            EXPECT_EQ(out[2 * i], static_cast<float>(i)) << i;
            EXPECT_EQ(out[2 * i + 1], 1000.0f + static_cast<float>(i)) << i;
        }
        for (size_t i = 2 * frames; i < out.size(); ++i) EXPECT_EQ(out[i], -7.0f) << "wrote past the block at " << i;
    }
}

// The flag follows the first argument while the nodes run and is cleared afterwards, so the node
// sees true and then false while the test reads false after both calls.
TEST(RenderResultTrunk, FirstRenderFlagHoldsOnlyDuringTheRender) {
    LaneSourceNode* src = nullptr;
    TestEngine e([&](TestGraph& g) {
        g.synth = g.add<RecordingSynthNode>("synth");
        src = g.add<LaneSourceNode>("lanes", 0);
    });
    std::vector<float> out(128);
    e.graph->resultTrunk(true, 0, nullptr, out.data());
    EXPECT_FALSE(e.graph->firstRenderInBuffer());
    e.graph->resultTrunk(false, 0, nullptr, out.data());
    EXPECT_FALSE(e.graph->firstRenderInBuffer());
    EXPECT_EQ(src->firstRenderSeen, (std::vector<bool>{true, false}));
}

TEST(RenderResultTrunk, DrainsMessagesEvenWithNoNodeToRender) {
    // The synth node is outside the processing list, so only resultTrunk's own drain can reach it.
    std::unique_ptr<RecordingSynthNode> synth;
    // synth is declared before e, so the node outlives the engine whose graph points at it.
    TestEngine e([&](TestGraph& g) {
        synth = std::make_unique<RecordingSynthNode>(&g);
        g.synth = synth.get();
    });
    ASSERT_TRUE(e.graph->processingList.empty());
    std::vector<float> out(128);
    e.graph->messageSynth(0, kMsgAllVoicesOff, 0, 0.0f, 0.0f);
    e.graph->resultTrunk(true, 0, nullptr, out.data());
    ASSERT_EQ(synth->received.size(), 1u);
    EXPECT_EQ(synth->received[0].type, kMsgAllVoicesOff);
}

TEST(RenderResultTrunk, ZeroFramesBeforeSignalPathReady) {
    PoweredUnreadyEngine e;
    std::vector<std::string> log;
    e.graph.add<LogNode>("a", &log);
    e.graph.globals.framesPerSlice = 16;
    e.graph.globals.dirty = 1;
    e.graph.globals.sync();
    std::vector<float> out(2 * 16 + 4, 5.0f);
    e.graph.resultTrunk(true, 0, nullptr, out.data());
    for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], 0.0f) << i;
    for (int i = 32; i < 36; ++i) EXPECT_EQ(out[i], 5.0f) << i;
    EXPECT_TRUE(log.empty());
    // The early return leaves the flag alone, so it keeps the true set at construction although no
    // render took place.
    EXPECT_TRUE(e.graph.firstRenderInBuffer());
}

// The gain moves a little with each frame toward its target, 0 or 1, because a jump would be heard
// as a click.
TEST(RenderResultTrunk, PowerOffFadesOutAndPowerOnFadesBack) {
    TestEngine e([&](TestGraph& g) {
        g.synth = g.add<RecordingSynthNode>("synth");
        g.add<LaneSourceNode>("lanes", 0);
    });
    Graph& g = *e.graph;
    std::vector<float> out(128);
    e.vizer->setPowered(false);
    g.resultTrunk(true, 0, nullptr, out.data());
    EXPECT_EQ(g.outputGain.target, 0.0f);
    EXPECT_EQ(g.bridgeGain.target, 0.0f);
    // Lane 1 is 1000 + i, so out / (1000 + i) is the gain applied to frame i.
    float previous = 1.0f;
    for (int i = 0; i < 64; ++i) {
        const float gain = out[2 * i + 1] / (1000.0f + static_cast<float>(i));
        EXPECT_LT(gain, previous) << i;
        EXPECT_GT(gain, 0.0f) << i;
        previous = gain;
    }
    EXPECT_FLOAT_EQ(g.outputGain.value, previous);

    e.vizer->setPowered(true);
    g.resultTrunk(true, 0, nullptr, out.data());
    EXPECT_EQ(g.outputGain.target, 1.0f);
    EXPECT_EQ(g.bridgeGain.target, 1.0f);
    // Frame 0 of lane 1 is 1000. The fade back starts from the gain reached before, so this first
    // value lies above it but has not jumped to 1.
    const float firstGain = out[1] / 1000.0f;
    EXPECT_GT(firstGain, previous);
    EXPECT_LT(firstGain, 1.0f);
}

TEST(RenderResultTrunk, InvalidPortReadsTheSparePort) {
    TestEngine e([&](TestGraph& g) {
        g.synth = g.add<RecordingSynthNode>("synth");
        g.add<LaneSourceNode>("lanes", 0);
    });
    std::vector<float> out(128, 3.0f);
    e.graph->resultTrunk(true, 1000, nullptr, out.data());
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

// ---- clock conversions ----

TEST(TimingClock, ConversionsUseTheTimebaseTakenAtConstruction) {
    RatioClock ratio(125, 3);  // 125/3 ns per tick
    ratio.ticks = 6000000000ull;
    platform::ManualClock manual(3000000000ull);
    platform::ScopedHostClock installed(ratio);
    TestGraph g;
    // One tick is 125 / 3 ns, about 41.7 ns. So 3e9 ticks are 125 s, and the clock's 6e9 ticks
    // read as 250 s.
    EXPECT_DOUBLE_EQ(g.secondsPerHostTick, 125.0 / 3.0 * 1e-9);
    EXPECT_DOUBLE_EQ(g.hostTicksPerSecond, 3.0 / 125.0 * 1e9);
    EXPECT_DOUBLE_EQ(g.hostTimeInSeconds(3e9), 125.0);
    EXPECT_DOUBLE_EQ(g.secondsInHostTime(125.0), 3e9);
    EXPECT_DOUBLE_EQ(g.currentHostTimeInSeconds(), 250.0);

    g.bufferStart(64, 0, 1064.0, 24000000000ull, 0.0, 0.0, false, false, 0.0);
    EXPECT_DOUBLE_EQ(g.secondsAtBufferEnd(), 1000.0);

    // A clock installed later moves the current time, but the ratio stays the constructor's.
    platform::setHostClock(&manual);
    // 3e9 ticks of the new clock, still converted with 125/3, give 125 s and not the 3 s its own
    // ratio means.
    EXPECT_DOUBLE_EQ(g.currentHostTimeInSeconds(), 125.0);
    manual.advance(300000000ull);
    EXPECT_DOUBLE_EQ(g.currentHostTimeInSeconds(), 3.3e9 * 125.0 / 3.0 * 1e-9);
    // A graph built now takes the 1/1 timebase of the installed clock, so the same 3.3e9 ticks
    // read as 3.3 s here and 137.5 s in g.
    TestGraph fresh;
    EXPECT_DOUBLE_EQ(fresh.secondsPerHostTick, 1e-9);
    EXPECT_DOUBLE_EQ(fresh.currentHostTimeInSeconds(), 3.3);
}
