// SPDX-License-Identifier: GPL-3.0-or-later
// The rest contract of the voice end of the patch: the synth node with its keyboard and
// arpeggiator, and the envelopes. Each case runs two identical graphs on the same input; in one
// the node under test is skipped whenever it says it is at rest (its time passed instead), and
// every block and every piece of state that matters must come out the same bits in both.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ADSRNode.h"
#include "Graph.h"
#include "KeyBoard.h"
#include "Param.h"
#include "RecordingVoiceGroup.h"
#include "RestingProxy.h"
#include "SignalNodes.h"
#include "SynthMessage.h"
#include "SynthNode.h"
#include "SynthGraph.h"
#include "TestGraph.h"
#include "VoiceExpression.h"

namespace {

// The bytes of a state, appended field by field, so two graphs' states compare with one ==.
struct Bytes {
    std::vector<unsigned char> b;
    template <class T>
    Bytes& operator<<(const T& v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        b.insert(b.end(), p, p + sizeof v);
        return *this;
    }
    Bytes& block(const float4* x, int n) {
        const auto* p = reinterpret_cast<const unsigned char*>(x);
        b.insert(b.end(), p, p + sizeof(float4) * n);
        return *this;
    }
    bool operator==(const Bytes& o) const { return b == o.b; }
};

// ================================================================ synth node and keyboard

constexpr int kGlideNode = 20;
constexpr int kGlidePort = 40;

// The synth node at ports 0-12 with a glide parameter, on a transport rolling at the graph's
// tempo. With `resting`, the node is skipped while it is at rest.
struct RestingSynthRig {
    FakeArpParameters arp;  // outlives the graph, which deletes the keyboard that borrows it
    TestSoundDevice device;
    std::unique_ptr<RestingProxy> proxy;  // after the graph is gone
    std::unique_ptr<SynthGraph> graph;
    std::unique_ptr<Vizer> vizer;
    SynthNode* synth = nullptr;
    Param* glide = nullptr;
    double hostFrame = 0.0;
    double transportFrame = 0.0;
    bool rolling = true;        // without a transport, steps follow the sample count
    int stepStarts = 0;         // blocks in which a new arpeggio step began
    int stepStartsRested = 0;   // of those, skipped

    RestingSynthRig(bool resting, float glideValue) : graph(std::make_unique<SynthGraph>()) {
        vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", false, "/res/", "/app/",
                                        "/shared/", "/caches/");
        device.setVizer(vizer.get());
        graph->build = [this, glideValue](TestGraph& g) {
            glide = g.addKParam("glide", kGlideNode, kGlidePort, 0.0f, 1.0f, glideValue, 0, nullptr);
            synth = new SynthNode(&g, &arp, 48.0f, 0, 10, nullptr, nullptr, nullptr, 5.0f, -1, -1);
            g.addNode("syn", synth, 10);
            graph->player = synth;
            g.getPort(SynthNode::kGlide)->wire(*g.getPort(kGlidePort));
        };
        graph->createSignalPath();
        vizer->setPowered(true);
        graph->phaseTracking = false;
        graph->inspectsPhases = false;
        if (resting) proxy.reset(RestingProxy::install(
                *graph, synth,
                {SynthNode::kPitch, SynthNode::kPitchWheel, SynthNode::kModWheel, SynthNode::kVelocity,
                 SynthNode::kAftertouch, SynthNode::kRibbon1, SynthNode::kRibbon2}));
    }
    ~RestingSynthRig() {
        vizer->deactivate();
        graph.reset();
        vizer.reset();
    }

    void send(int type, int data, float a, float b) { graph->messageSynth(0, type, data, a, b); }

    // One host buffer of `frames`, cut into blocks of at most 64 frames.
    void buffer(unsigned frames) {
        const double beatsPerFrame = graph->getEffectiveTempo() / 60.0 / 44100.0;
        hostFrame += frames;
        const double beatsNow = rolling ? transportFrame * beatsPerFrame : 0.0;
        const double beatsAfter = rolling ? (transportFrame + frames) * beatsPerFrame : 0.0;
        graph->bufferStart(frames, 0, hostFrame, 0, beatsNow, beatsAfter, false, false, 0.0);
        transportFrame += frames;
        const int slice = static_cast<int>(std::min(frames, 64u));
        graph->globals.framesPerSlice = slice;
        graph->globals.dirty = 1;
        graph->globals.sync();
        for (unsigned done = 0; done < frames; done += static_cast<unsigned>(slice)) {
            graph->setFirstRenderInBuffer(done == 0);
            const double grid = synth->keyboard->lastBeatGrid;
            const int step = synth->keyboard->step;
            graph->render();
            if (synth->keyboard->lastBeatGrid != grid || synth->keyboard->step != step) {
                ++stepStarts;
                if (proxy && proxy->lastRested) ++stepStartsRested;
            }
        }
    }

    Bytes state() {
        Bytes s;
        const int n = graph->globals.blockSize;
        for (int p = 0; p < SynthNode::kPortCount; ++p) s.block(graph->getPort(p)->signal, n);
        const KeyBoard& k = *synth->keyboard;
        s << k.sampleCounter << k.step << k.lastBeatGrid << k.stepNoteOn << k.stepNoteOff << k.gateSamples
          << k.stepSamples << k.arpVoice << k.arpTouch << k.retriggerPending << k.arpBlockOffset
          << k.arpNextBlockOffset << k.noteIndex << k.octave << k.arpActive;
        for (int64_t st : arp.stepStates) s << st;
        const ModularVoiceExpressionGroup& e = *synth->expressionGroup;
        s << e.gateOnQueued << e.gateOffQueued << e.velocity << e.pitchSmoother.value << e.pitchSmoother.target
          << e.pressureSmoother.value << e.timbreSmoother.value << e.pitchSmoother.coefficient;
        return s;
    }
};

struct SynthTwin {
    RestingSynthRig plain, resting;
    SynthTwin(float glide = 1.0f) : plain(false, glide), resting(true, glide) {}
    void send(int type, int data, float a, float b) {
        plain.send(type, data, a, b);
        resting.send(type, data, a, b);
    }
    // Rolls both for `frames` host frames in buffers of `bufferFrames`, comparing after each.
    void roll(int frames, unsigned bufferFrames, const std::string& what) {
        for (int done = 0; done < frames; done += static_cast<int>(bufferFrames)) {
            plain.buffer(bufferFrames);
            resting.buffer(bufferFrames);
            ASSERT_TRUE(plain.state() == resting.state()) << what << ", host frame " << done;
        }
    }
};

// With the arpeggiator on and no key down the clock still runs, and its steps (which choose no
// note) pass in rests too: the skipped blocks must advance it exactly as the played ones,
// whatever the buffer size and with or without a transport, and a key pressed after a long rest
// must play its steps on the same frames as without rests.
TEST(SynthRest, ArpeggiatorClockPassesThroughRestsExactly) {
    for (bool rolling : {true, false})
        for (unsigned bufferFrames : {256u, 17u, 1u}) {
            SCOPED_TRACE(std::string(rolling ? "transport rolling" : "no transport") + ", buffer " +
                         std::to_string(bufferFrames));
            SynthTwin t;
            for (RestingSynthRig* r : {&t.plain, &t.resting}) {
                r->graph->arpOn = true;
                r->arp.gateLength = 0.3f;
                r->rolling = rolling;
            }
            t.roll(44100, bufferFrames, "arpeggiator on, no key");
            EXPECT_LE(t.resting.proxy->runs, 1) << "only the switch-on block of an empty arpeggio runs";
            EXPECT_GE(t.resting.stepStartsRested, 3) << "steps with no note pass in rests";
            t.send(kMsgVoiceOn, 0, 60.0f, 0.8f);
            t.send(kMsgVoiceOn, 1, 64.0f, 0.6f);
            t.roll(22050, bufferFrames, "two keys down");
            t.send(kMsgVoiceOff, 0, 0.0f, 0.0f);
            t.send(kMsgVoiceOff, 1, 0.0f, 0.0f);
            t.roll(44100, bufferFrames, "keys released");
            EXPECT_GE(t.resting.stepStarts, 9) << "steps in all three stretches";
        }
}

// Held and latched keys, open gates, a trigger still up and a glide under way all keep the node
// running; once they have settled it rests, and a key after the rest plays as without one.
TEST(SynthRest, RestsOnlyWhenKeysGatesAndGlideHaveSettled) {
    SynthTwin t(0.002f);  // a slow glide
    t.roll(64, 64, "start");
    RestingSynthRig& r = t.resting;
    EXPECT_TRUE(r.synth->atRest()) << "fresh";

    t.send(kMsgVoiceOn, 0, 72.0f, 0.8f);
    r.graph->checkSynthMessages();
    t.plain.graph->checkSynthMessages();
    EXPECT_FALSE(r.synth->atRest()) << "gate-on queued";
    t.roll(64, 64, "note on");
    EXPECT_FALSE(r.synth->atRest()) << "key held, gate open, trigger up";
    t.roll(64 * 4, 64, "note held");
    EXPECT_FALSE(r.synth->atRest()) << "key held";
    t.send(kMsgVoiceOff, 0, 0.0f, 0.0f);
    t.roll(64, 64, "note off");
    EXPECT_FALSE(r.synth->atRest()) << "glide still under way after the release";
    int blocks = 0;
    while (!r.synth->atRest() && blocks < 20000) {
        t.roll(64, 64, "glide settling");
        ++blocks;
    }
    ASSERT_TRUE(r.synth->atRest()) << "the glide settles";
    EXPECT_GT(blocks, 2);

    // Written from outside between blocks: the ribbon's gate.
    r.graph->getPort(SynthNode::kRibbon1Gate)->signal[0] = float4Splat(1.0f);
    t.plain.graph->getPort(SynthNode::kRibbon1Gate)->signal[0] = float4Splat(1.0f);
    EXPECT_FALSE(r.synth->atRest()) << "ribbon gate changed";
    t.roll(64, 64, "ribbon gate");
    EXPECT_TRUE(r.synth->atRest()) << "a steady ribbon gate";

    const int restsBefore = r.proxy->rests;
    t.roll(64 * 20, 64, "resting");
    EXPECT_EQ(r.proxy->rests, restsBefore + 20);
    t.send(kMsgVoiceOn, 2, 55.0f, 0.5f);
    t.roll(64 * 40, 64, "a key after the rest");
}

// ================================================================ envelope

struct RestingEnvelopeRig {
    static constexpr int kKeyGate = 10, kKeyTrigger = 11, kAtt = 20, kDec = 21, kRel = 22, kSus = 23,
                         kRouting = 24, kSink = 30, kGateSink = 31;
    float4 keyGate{}, keyTrigger{};
    ADSRNode* env = nullptr;
    std::unique_ptr<RestingProxy> proxy;
    TestEngine engine;
    std::vector<float4> out;

    RestingEnvelopeRig(bool resting, float release, int slice)
        : engine(
              [&](TestGraph& g) {
                  g.add<signaltest::Source>("key gate", kKeyGate, signaltest::level(keyGate));
                  g.add<signaltest::Source>("key trigger", kKeyTrigger, signaltest::level(keyTrigger));
                  g.addKParam("att", g.nextNodeIndex++, kAtt, -1, 2, 0.2f, 0, nullptr);
                  g.addKParam("dec", g.nextNodeIndex++, kDec, -1, 2, 0.3f, 0, nullptr);
                  g.addKParam("rel", g.nextNodeIndex++, kRel, -1, 2, release, 0, nullptr);
                  g.addKParam("sus", g.nextNodeIndex++, kSus, -1, 2, 0.6f, 0, nullptr);
                  const int routing = g.nextNodeIndex++;
                  g.addKParam("routing", routing, kRouting, 0, 1, 0, 2, nullptr);
                  env = g.add<ADSRNode>("adsr0", std::string("adsr0"), ADSRNodeVariation::Linear, 0, kKeyGate,
                                        kKeyTrigger, routing);
                  g.getPort(ADSRNode::Att)->wire(*g.getPort(kAtt));
                  g.getPort(ADSRNode::Dec)->wire(*g.getPort(kDec));
                  g.getPort(ADSRNode::Rel)->wire(*g.getPort(kRel));
                  g.getPort(ADSRNode::Sus)->wire(*g.getPort(kSus));
                  g.add<signaltest::Sink>("sink", kSink);
                  g.add<signaltest::Sink>("gate sink", kGateSink);
                  g.getPort(kSink)->wire(*g.getPort(ADSRNode::Out));
                  g.getPort(kGateSink)->wire(*g.getPort(ADSRNode::GateOut));
              },
              64, 64, 4) {
        engine.setSlice(slice);
        engine.graph->phaseTracking = false;
        engine.graph->inspectsPhases = false;
        if (resting) {
            proxy.reset(RestingProxy::install(*engine.graph, env, {ADSRNode::Out, ADSRNode::GateOut}));
            proxy->watched = {kKeyGate, kKeyTrigger};
        }
    }
    int blockSize() { return engine.graph->globals.blockSize; }
    void render() {
        engine.graph->render();
        const float4* o = engine.graph->getPort(ADSRNode::Out)->signal;
        out.insert(out.end(), o, o + blockSize());
    }
    // Renders `frames` host frames.
    void renderFrames(int frames) {
        for (int done = 0; done < frames; done += engine.graph->globals.hostFramesPerBlock) render();
    }
    Bytes state() {
        Bytes s;
        s.block(engine.graph->getPort(ADSRNode::Out)->signal, blockSize());
        s.block(engine.graph->getPort(ADSRNode::GateOut)->signal, blockSize());
        s << env->kernel.stage << env->kernel.value << env->lastGate;
        return s;
    }
};

// A released level reaches its exact 0 on one frame, however the blocks are cut: the envelope's
// whole output is the same bits at any block length when the gate moves on frames every
// length shares.
TEST(EnvelopeRest, ReleaseReachesZeroOnTheSameFrameWhateverTheBlocks) {
    std::vector<float4> reference;
    for (int slice : {64, 17, 1}) {
        RestingEnvelopeRig rig(false, 0.0f, slice);
        constexpr int kEdge = 64 * 17;  // host frames; a multiple of every slice
        rig.keyGate = float4{1.0f, 1.0f, 0.0f, 1.0f};
        rig.renderFrames(kEdge);
        rig.keyGate = float4{0.0f, 1.0f, 0.0f, 0.0f};
        rig.renderFrames(kEdge);
        rig.keyGate = float4{};
        rig.renderFrames(4 * kEdge);
        const float4 last = rig.out.back();
        for (int l = 0; l < 4; ++l) EXPECT_EQ(last[l], 0.0f) << "slice " << slice << " lane " << l;
        if (reference.empty()) {
            reference = rig.out;
            continue;
        }
        ASSERT_EQ(rig.out.size(), reference.size());
        EXPECT_EQ(std::memcmp(rig.out.data(), reference.data(), sizeof(float4) * reference.size()), 0)
            << "slice " << slice;
    }
}

TEST(EnvelopeRest, IdleOnlyWithoutGateOrTriggerAndAtExactZero) {
    RestingEnvelopeRig plain(false, 0.1f, 64), resting(true, 0.1f, 64);
    auto both = [&](float4 gate, float4 trigger, int blocks, const char* what) {
        for (int b = 0; b < blocks; ++b) {
            for (RestingEnvelopeRig* r : {&plain, &resting}) {
                r->keyGate = gate;
                r->keyTrigger = trigger;
                r->render();
            }
            ASSERT_TRUE(plain.state() == resting.state()) << what << ", block " << b;
        }
    };
    const float4 kNone{};
    ADSRNode& env = *resting.env;
    both(kNone, kNone, 2, "idle");
    EXPECT_TRUE(env.atRest()) << "idle from the start";
    both(float4{0, 0, 1, 0}, kNone, 1, "gate on");
    EXPECT_FALSE(env.atRest()) << "gate open";
    both(float4{0, 0, 1, 0}, kNone, 40, "sustain");
    EXPECT_FALSE(env.atRest()) << "sustaining";
    both(kNone, kNone, 1, "gate off");
    EXPECT_FALSE(env.atRest()) << "releasing";
    int blocks = 0;
    while (!env.atRest() && blocks < 5000) {
        both(kNone, kNone, 1, "release");
        ++blocks;
        if (!env.atRest()) {
            const float4 v = env.kernel.value;
            EXPECT_TRUE(v[2] != 0.0f) << "not at rest only while the level is above 0";
        }
    }
    ASSERT_TRUE(env.atRest());
    EXPECT_GT(blocks, 10);
    EXPECT_EQ(env.kernel.value[2], 0.0f);
    both(kNone, kNone, 50, "resting");
    both(kNone, float4{1, 0, 0, 0}, 1, "trigger");
    EXPECT_FALSE(env.atRest()) << "retriggered";
    both(kNone, kNone, 200, "after the trigger");
    env.notesOff();
    EXPECT_FALSE(env.atRest()) << "a quick stop is waiting";
    both(kNone, kNone, 1, "stop taken");
    both(float4{1, 1, 1, 1}, kNone, 30, "a chord after the rest");
    both(kNone, kNone, 30, "released again");
    EXPECT_GE(resting.proxy->rests, 50);
}

}  // namespace
