// SPDX-License-Identifier: GPL-3.0-or-later
// The rest contract of the output end of the patch: the output stage (DC blocker, level and
// silence warning), the down-sampler, the audio bridge, the looper and its count-in clicks. As in
// the voice tests, a graph that skips the node while it says it is at rest must give the same
// bits as one that runs it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioBridgeNode.h"
#include "BeepNode.h"
#include "DownSampleNode.h"
#include "Graph.h"
#include "ModuleRig.h"
#include "RecorderNode.h"
#include "RestingProxy.h"
#include "SignalNodes.h"
#include "TestGraph.h"
#include "TrunkNode.h"

namespace {

using signaltest::Sink;
using signaltest::Source;

bool sameBits(const float4* a, const float4* b, int n) { return std::memcmp(a, b, sizeof(float4) * n) == 0; }

// ================================================================ output stage

// Stands in for the synth node: owns the volume input the trunk collects and the gate block it
// reads.
class VoicePorts : public Node {
public:
    VoicePorts(Graph* g, int volume, int gate) : Node(g, "synth", -1) {
        graph->getPort(volume)->init(this, "volume", volume, Port::Input, 0.0f);
        graph->getPort(gate)->init(this, "gate", gate, Port::Output, 0.0f);
    }
    void process() override {}
};

// Ports: 0 volume parameter, 1 volume (the synth's), 2 gate, 3 left source, 5-7 trunk, 8 sink.
struct RestingTrunkRig {
    static constexpr int kVolumeParam = 0, kVolume = 1, kGate = 2, kLeft = 3, kTrunk = 5, kOut = 7, kSink = 8;
    float4 input{};
    TrunkNode* trunk = nullptr;
    std::unique_ptr<RestingProxy> proxy;
    TestEngine engine;
    std::vector<float4> out;

    RestingTrunkRig(bool resting, int slice, int oversampling = 1, float hostRate = 8000.0f, float volume = 1.0f)
        : engine(
              [&](TestGraph& g) {
                  g.addKParam("syn_volume_k", 40, kVolumeParam, 0.0f, 1.0f, volume, 0, nullptr);
                  g.add<VoicePorts>("synth", kVolume, kGate);
                  g.add<Source>("left", kLeft, signaltest::level(input));
                  trunk = g.add<TrunkNode>("trunk", kTrunk, kVolume, kGate, 0.5f);
                  g.add<Sink>("sink", kSink);
                  g.getPort(kVolume)->wire(*g.getPort(kVolumeParam));
                  g.getPort(kTrunk)->wire(*g.getPort(kLeft));
                  g.getPort(kSink)->wire(*g.getPort(kOut));
              },
              64, 64, oversampling) {
        engine.graph->globals.hostRate = hostRate;
        engine.setSlice(slice);
        if (resting) {
            proxy.reset(RestingProxy::install(*engine.graph, trunk, {kOut}));
            proxy->watched = {kLeft, kVolumeParam};
        }
    }
    Graph& g() { return *engine.graph; }
    int blockSize() { return g().globals.blockSize; }
    void render() {
        g().render();
        const float4* o = g().getPort(kOut)->signal;
        out.insert(out.end(), o, o + blockSize());
    }
    void renderFrames(int frames) {
        for (int done = 0; done < frames; done += g().globals.hostFramesPerBlock) render();
    }
    void setGate(float4 v) { g().getPort(kGate)->signal[0] = v; }
};

// The blocker's state reaches its exact 0 on the same frame however the blocks are cut, so the
// whole output is the same bits at any block length. (A low rate keeps the 1 Hz blocker's fall
// to the floor short.)
TEST(TrunkRest, BlockerReachesZeroOnTheSameFrameWhateverTheBlocks) {
    std::vector<float4> reference;
    for (int slice : {64, 17, 1}) {
        RestingTrunkRig rig(false, slice);
        constexpr int kEdge = 64 * 17;
        rig.input = float4Splat(3e-21f);
        rig.renderFrames(kEdge);
        rig.input = float4{};
        rig.renderFrames(40 * kEdge);
        EXPECT_TRUE(rig.trunk->atRest()) << "slice " << slice;
        for (int l = 0; l < 4; ++l) EXPECT_EQ(rig.trunk->dcState[l], 0.0f) << "slice " << slice;
        if (reference.empty()) {
            reference = rig.out;
            continue;
        }
        ASSERT_EQ(rig.out.size(), reference.size());
        EXPECT_TRUE(sameBits(rig.out.data(), reference.data(), static_cast<int>(reference.size()))) << "slice " << slice;
    }
}

// Resting through silence keeps the output, the blocker, the level meter and the silence warning
// as running would; a mute asked for, a gate and new input after the rest go on the same. (Long
// blocks at a low rate let the blocker come to rest while the meter still falls.)
TEST(TrunkRest, RestingKeepsOutputLevelAndWarningAsRunning) {
    RestingTrunkRig plain(false, 256), resting(true, 256);
    const int n = plain.blockSize();
    auto both = [&](float4 in, float4 gate, int blocks, const char* what) {
        for (int b = 0; b < blocks; ++b) {
            for (RestingTrunkRig* r : {&plain, &resting}) {
                r->input = in;
                r->setGate(gate);
                r->render();
            }
            ASSERT_TRUE(sameBits(plain.out.data() + plain.out.size() - n, resting.out.data() + resting.out.size() - n, n))
                << what << ", block " << b;
            ASSERT_EQ(std::memcmp(&plain.trunk->dcState, &resting.trunk->dcState, sizeof(float4)), 0) << what;
            ASSERT_EQ(plain.g().getCurrentLevelAtTrunk(), resting.g().getCurrentLevelAtTrunk()) << what << ", block " << b;
            ASSERT_EQ(plain.g().silenceWarning.load(), resting.g().silenceWarning.load()) << what << ", block " << b;
        }
    };
    TrunkNode& t = *resting.trunk;
    for (int k = 0; k < 10; ++k) both(float4Splat(k % 2 ? -0.5f : 0.5f), float4{}, 1, "a square wave");
    EXPECT_FALSE(t.atRest()) << "the blocker moves";
    both(float4{}, float4{}, 1, "silence");
    EXPECT_FALSE(t.atRest()) << "the blocker's tail";
    int blocks = 0;
    while (!t.atRest() && blocks < 20000) {
        both(float4{}, float4{}, 1, "tail");
        ++blocks;
    }
    ASSERT_TRUE(t.atRest());
    EXPECT_GT(resting.g().getCurrentLevelAtTrunk(), 0.0f) << "the meter still falls when the rest begins";
    both(float4{}, float4{}, 800, "resting, the meter falling");
    EXPECT_EQ(resting.g().getCurrentLevelAtTrunk(), 0.0f);
    both(float4{}, float4{1, 0, 0, 0}, 30, "a gate with nothing heard");
    EXPECT_EQ(resting.g().silenceWarning.load(), SilenceWarning::Silent);
    for (RestingTrunkRig* r : {&plain, &resting}) r->trunk->silence(true);
    EXPECT_FALSE(t.atRest()) << "a mute asked for";
    both(float4{}, float4{}, 50, "muting");
    for (RestingTrunkRig* r : {&plain, &resting}) r->trunk->silence(false);
    both(float4{}, float4{}, 50, "unmuting");
    both(float4Splat(-0.25f), float4{}, 30, "input after the rest");
    EXPECT_GT(resting.proxy->rests, 800);
}

// A muted or zero-volume stage closes its inputs, and whatever their sign its silence is +0.
TEST(TrunkRest, ClosedInputsGivePositiveZero) {
    struct Case {
        const char* name;
        float volume;
        bool mute;
    };
    for (const Case& c : {Case{"volume 0", 0.0f, false}, Case{"muted", 1.0f, true}}) {
        SCOPED_TRACE(c.name);
        RestingTrunkRig rig(false, 64, 1, 8000.0f, c.volume);
        rig.input = float4Splat(-0.5f);
        rig.trunk->silence(c.mute);
        rig.renderFrames(64 * 2000);
        EXPECT_TRUE(rig.trunk->inputClosed(RestingTrunkRig::kTrunk));
        EXPECT_TRUE(rig.trunk->inputClosed(RestingTrunkRig::kTrunk + 1));
        EXPECT_FALSE(rig.trunk->inputClosed(RestingTrunkRig::kOut));
        const float4 zero{};
        EXPECT_TRUE(sameBits(rig.out.data() + rig.out.size() - 256, std::vector<float4>(256, zero).data(), 256));
        EXPECT_TRUE(rig.trunk->atRest());
    }
    RestingTrunkRig open(false, 64);
    open.input = float4Splat(-0.5f);
    open.renderFrames(64);
    EXPECT_FALSE(open.trunk->inputClosed(RestingTrunkRig::kTrunk)) << "volume up, not muted";
}

// ================================================================ down-sampler

// One host frame a block, so the decimator's four-frame history takes several blocks to fill.
TEST(DownSampleRest, RestsOnceItsHistoryIsSteadyAndGivesTheSameBits) {
    std::vector<moduletest::LevelSource*> sources;
    auto make = [&](bool resting, std::unique_ptr<RestingProxy>& proxy, DownSampleNode*& node) {
        auto rig = std::make_unique<moduletest::ModuleRig>([&](TestGraph& g) { node = g.add<DownSampleNode>("down", 0); },
                                                            1);
        sources.push_back(rig->feed(0, float4{}));
        rig->listen(1);
        if (resting) {
            proxy.reset(RestingProxy::install(rig->g(), node, {1}));
            proxy->watched = {sources.back()->port};
        }
        return rig;
    };
    std::unique_ptr<RestingProxy> proxy, none;
    DownSampleNode *plainNode = nullptr, *restingNode = nullptr;
    auto plain = make(false, none, plainNode);
    auto resting = make(true, proxy, restingNode);
    auto both = [&](float4 v, int blocks, const char* what) {
        for (moduletest::LevelSource* s : sources) s->value = v;
        for (int b = 0; b < blocks; ++b) {
            plain->render();
            resting->render();
            ASSERT_TRUE(sameBits(plain->port(1).signal, resting->port(1).signal, plain->blockSize())) << what;
        }
    };
    both(float4{}, 8, "silence");
    EXPECT_TRUE(restingNode->atRest()) << "silent";
    both(float4Splat(0.3f), 1, "a level");
    EXPECT_FALSE(restingNode->atRest()) << "the level entering the history";
    both(float4Splat(0.3f), 2, "a level");
    EXPECT_FALSE(restingNode->atRest()) << "the level entering the history";
    both(float4Splat(0.3f), 8, "a level");
    EXPECT_TRUE(restingNode->atRest()) << "a steady level";
    both(float4{}, 1, "silence again");
    EXPECT_FALSE(restingNode->atRest()) << "the level leaving the history";
    both(float4{}, 20, "silence");
    EXPECT_TRUE(restingNode->atRest());
    both(float4{0.2f, -0.2f, 0.0f, 0.1f}, 6, "after the rest");
    EXPECT_GT(proxy->rests, 20);
}

// ================================================================ audio bridge, clicks, looper

TEST(OutputEndRest, BridgeRestsOnlyOnAllZeroHostInput) {
    AudioBridgeNode* bridge = nullptr;
    moduletest::ModuleRig rig([&](TestGraph& g) { bridge = g.add<AudioBridgeNode>("bridge", 0, 40); });
    rig.listen(AudioBridgeNode::kFromPort0);
    rig.render();
    float4* host = rig.port(AudioBridgeNode::kFromPortIn).signal;
    const int n = rig.blockSize();
    struct Case {
        const char* name;
        int frame;
        float value;
        bool rests;
    };
    for (const Case& c : {Case{"silent", 0, 0.0f, true}, Case{"a tiny sample", n - 1, 1e-9f, false},
                          Case{"a negative zero", 3, -0.0f, false}, Case{"a loud sample", 0, 0.5f, false}}) {
        for (int i = 0; i < n; ++i) host[i] = float4{};
        host[c.frame][1] = c.value;
        EXPECT_EQ(bridge->atRest(), c.rests) << c.name;
    }
}

TEST(OutputEndRest, ClicksAndLooperRestOnlyWhenIdle) {
    BeepNode* beep = nullptr;
    class Looper : public RecorderNode {
    public:
        using RecorderNode::RecorderNode;
        void processRecorderUI() override {}
    };
    Looper* looper = nullptr;
    moduletest::ModuleRig rig([&](TestGraph& g) {
        // As in the patch, the looper renders before its clicks.
        beep = new BeepNode(&g, 0);
        looper = g.add<Looper>("looper", 10, beep);
        g.addNode("beep", beep, g.nextNodeIndex++);
    });
    rig.render();
    EXPECT_TRUE(beep->atRest()) << "no count-in";
    beep->play();
    EXPECT_FALSE(beep->atRest()) << "a count-in asked for";
    rig.render();
    EXPECT_FALSE(beep->atRest()) << "counting in";
    beep->stop();
    EXPECT_FALSE(beep->atRest()) << "a stop asked for";
    rig.render();
    EXPECT_TRUE(beep->atRest()) << "stopped";

    // The looper's buffers follow the rate: until they are made for it, it is not at rest.
    const DspGlobals& gl = rig.g().globals;
    EXPECT_FALSE(looper->atRest()) << "buffers not made for the rate";
    looper->sizeChanged = false;
    looper->maxLength = gl.framesIn300Seconds;
    looper->tailFrames = gl.framesIn10Milliseconds;
    looper->state.store(RecorderState::Idle);
    EXPECT_TRUE(looper->atRest()) << "idle";
    for (RecorderState s : {RecorderState::LeadIn, RecorderState::Recording, RecorderState::Playing,
                            RecorderState::Stopping, RecorderState::RecordingUntilBeatThenStop}) {
        looper->state.store(s);
        EXPECT_FALSE(looper->atRest()) << "state " << static_cast<int>(s);
    }
}

}  // namespace
