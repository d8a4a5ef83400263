// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "TestGraph.h"

namespace {

// Collects its input once per pass and keeps lane 0 of the block it got.
class BlockReaderNode : public Node {
public:
    int inPort;
    std::vector<float> block;
    bool lanesAgreed = true;
    BlockReaderNode(Graph* g, int in) : Node(g, "reader", -1), inPort(in) {
        input().init(this, "in", in, Port::Input, 0.0f);
    }
    Port& input() const { return *graph->getPort(inPort); }
    void process() override {
        const float4* x = input().collect();
        block.clear();
        for (int i = 0; i < globals->blockSize; ++i) {
            block.push_back(x[i][0]);
            if (x[i][1] != x[i][0] || x[i][2] != x[i][0] || x[i][3] != x[i][0]) lanesAgreed = false;
        }
    }
};

// What a K parameter resting at `from` writes per internal sample: the smoother value before
// each step, the target switching at the given vectors.
class ExpectedRamp {
public:
    ExpectedRamp(const DspGlobals* g, float from) { s.init(g, from + 1.0f, 0.0005f); }
    void target(float v) {
        targetValue = v;
        s.target = v + 1.0f;
    }
    std::vector<float> next(int n) {
        std::vector<float> out;
        for (int i = 0; i < n; ++i) {
            if (s.value == s.target) {
                out.push_back(targetValue);
            } else {
                out.push_back(s.value - 1.0f);
                s.step();
            }
        }
        return out;
    }

private:
    dsp::OnePoleSmoother s;
    float targetValue = 0.0f;
};

std::vector<float> lane0(const float4* block, int from, int to) {
    std::vector<float> out;
    for (int i = from; i < to; ++i) out.push_back(block[i][0]);
    return out;
}

void fillBlock(float4* block, int n, float v) {
    for (int i = 0; i < n; ++i) block[i] = float4Splat(v);
}

}  // namespace

// A graph with a reader node and one parameter of each kind, plus a mapped K parameter.
class ParamRender : public ::testing::Test {
protected:
    static constexpr int kKPort = 0, kTPort = 1, kSPort = 2, kMappedPort = 3, kReaderIn = 4;

    BlockReaderNode* reader = nullptr;
    Param* k = nullptr;
    Param* t = nullptr;
    Param* s = nullptr;
    Param* mapped = nullptr;
    int mapCalls = 0;
    TestEngine e{[this](TestGraph& g) {
        reader = g.add<BlockReaderNode>("reader", kReaderIn);
        k = g.addKParam("cutoff", g.nextNodeIndex++, kKPort, 0.0f, 10.0f, 0.0f, 0, nullptr);
        t = g.addTParam("switch", g.nextNodeIndex++, kTPort, 0.0f, 1.0f, 0.0f, 2, nullptr);
        s = g.addSParam("slider", g.nextNodeIndex++, kSPort, 0.0f, 10.0f, 0.0f, nullptr);
        mapped = g.addKParam("mapped", g.nextNodeIndex++, kMappedPort, 0.0f, 1.0f, 0.2f, 0, [this](Vizer*, float v) {
            ++mapCalls;
            return v * 10.0f;
        });
    }};

    Port& port(int index) { return *e.graph->getPort(index); }
    void read(int paramPort) { reader->input().wire(port(paramPort)); }
    const std::vector<float>& render() {
        e.graph->render();
        return reader->block;
    }
    int blockSize() const { return e.graph->globals.blockSize; }
};

// ---- rounding and clamping ----

TEST(ParamCalcValue, RoundsToStepsAndClampsEitherDirection) {
    struct Case {
        float minimum, maximum;
        int steps;
        float in, expected;
    };
    const Case cases[] = {
        {0.0f, 2.0f, 3, 0.4f, 0.0f},    {0.0f, 2.0f, 3, 0.5f, 1.0f},   {0.0f, 2.0f, 3, 1.6f, 2.0f},
        {0.0f, 2.0f, 3, 7.0f, 2.0f},    {0.0f, 2.0f, 3, -4.0f, 0.0f},  {0.0f, 2.0f, 5, 1.2f, 1.0f},
        {1.0f, -1.0f, 0, 3.0f, 1.0f},   {1.0f, -1.0f, 0, -3.0f, -1.0f}, {1.0f, -1.0f, 0, 0.3f, 0.3f},
        {1.0f, -1.0f, 3, 0.4f, 0.0f},   {1.0f, -1.0f, 3, -0.6f, -1.0f}, {0.0f, 2.0f, 0, 0.37f, 0.37f},
        {0.0f, 2.0f, 0, 2.5f, 2.0f},    {3.0f, 3.0f, 3, 5.0f, 3.0f},
        // A single step has no spacing: the minimum, rather than a division by zero.
        {0.0f, 2.0f, 1, 1.5f, 0.0f},
    };
    Param* p = nullptr;
    TestEngine e([&](TestGraph& g) { p = g.addKParam("p", g.nextNodeIndex++, 0, 0.0f, 1.0f, 0.0f, 0, nullptr); });
    ASSERT_NE(p, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " steps " << c.steps << " in " << c.in);
        p->setRange(c.minimum, c.maximum, c.minimum);
        p->setStepsCount(static_cast<float>(c.steps));
        EXPECT_FLOAT_EQ(p->calcValue(c.in), c.expected);
        p->updateValue(c.in);
        EXPECT_FLOAT_EQ(p->value, c.expected);
    }
}

// ---- the smoother ----

namespace {
DspGlobals globalsAt(float hostRate) {
    DspGlobals g(4, 4);
    g.hostRate = hostRate;
    g.sync();
    return g;
}

// Steps from 1 towards 2 until 63% of the way is covered.
int stepsTo63Percent(dsp::OnePoleSmoother& s) {
    s.value = 1.0f;
    s.target = 2.0f;
    int n = 0;
    while (s.value - 1.0f < 1.0f - std::exp(-1.0f)) {
        s.step();
        ++n;
    }
    return n;
}
}  // namespace

TEST(SmootherRate, AtHost44100TheCoefficientIsTheTimeConstant) {
    DspGlobals g = globalsAt(44100.0f);
    dsp::OnePoleSmoother s;
    s.init(&g, 1.0f, 0.0123f);
    s.target = 2.0f;
    s.step();
    EXPECT_EQ(s.coefficient, 0.0123f);
    EXPECT_FLOAT_EQ(s.value, 1.0123f);

    // Back from another rate, the recomputed coefficient is the time constant again.
    g.hostRate = 48000.0f;
    g.sync();
    s.step();
    EXPECT_NE(s.coefficient, 0.0123f);
    g.hostRate = 44100.0f;
    g.sync();
    s.step();
    EXPECT_FLOAT_EQ(s.coefficient, 0.0123f);
}

TEST(SmootherRate, RampTakesTheSameTimeInSecondsAtAnotherRate) {
    DspGlobals g44 = globalsAt(44100.0f);
    DspGlobals g48 = globalsAt(48000.0f);
    dsp::OnePoleSmoother a, b;
    a.init(&g44, 1.0f, 0.001f);
    b.init(&g48, 1.0f, 0.001f);
    const int n44 = stepsTo63Percent(a);
    const int n48 = stepsTo63Percent(b);
    EXPECT_NEAR(n44, 1000, 2);  // about 1 / time constant
    EXPECT_NEAR(static_cast<double>(n48), n44 * 48000.0 / 44100.0, 2.0);
}

TEST(SmootherStep, SnapsToTargetOnceNoProgressIsRepresentable) {
    DspGlobals g = globalsAt(44100.0f);
    dsp::OnePoleSmoother s;
    s.init(&g, 1.0f, 0.0005f);
    s.target = std::nextafter(1.0f, 2.0f);
    s.step();
    EXPECT_EQ(s.value, s.target);

    // A full ramp therefore ends exactly on its target in a bounded number of steps.
    s.target = 3.0f;
    int n = 0;
    while (s.value != s.target && n < 100000) {
        s.step();
        ++n;
    }
    EXPECT_EQ(s.value, 3.0f);
    EXPECT_LT(n, 100000);
}

TEST(SmootherStep, AtItsTargetAStepTakesTheTargetsZero) {
    // A zero of the other sign counts as arrived and takes the target's bits, as any snap does.
    DspGlobals g = globalsAt(44100.0f);
    for (const float from : {-0.0f, 0.0f}) {
        dsp::OnePoleSmoother s;
        s.init(&g, from, 0.0005f);
        s.target = -from;
        s.step();
        EXPECT_EQ(std::signbit(s.value), std::signbit(s.target)) << from;
    }
}

TEST(SmootherStep, TimeConstantOneFollowsAtOnceAtAnyRate) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        DspGlobals g = globalsAt(rate);
        dsp::OnePoleSmoother s;
        s.init(&g, 1.0f, 0.0005f);
        s.setTc(1.0f);
        s.target = 7.5f;
        s.step();
        EXPECT_EQ(s.value, 7.5f);
    }
}

// ---- setting values ----

TEST_F(ParamRender, SetValueCallsPressUpdateValueCallsUIOnlyOnChange) {
    RecordingUI ui;
    e.device.setSynthUIProtocol(&ui);
    std::vector<float> presses;
    k->pressCallback = [&](Vizer*, Param* p, float v) {
        EXPECT_EQ(p, k);
        presses.push_back(v);
    };

    k->setValue(3.0f);
    k->setValue(3.0f);
    k->setValue(12.0f);
    EXPECT_EQ(presses, (std::vector<float>{3.0f, 3.0f, 10.0f}));
    EXPECT_TRUE(ui.values.empty());

    k->updateValue(5.0f);
    k->updateValue(5.0f);
    EXPECT_EQ(presses.size(), 3u);
    ASSERT_EQ(ui.values.size(), 1u);
    EXPECT_EQ(ui.values[0].first, "cutoff");
    EXPECT_EQ(ui.values[0].second, 5.0f);

    k->updateUI();
    EXPECT_EQ(ui.values.size(), 2u);
}

TEST_F(ParamRender, OnMessageTypes) {
    RecordingUI ui;
    e.device.setSynthUIProtocol(&ui);
    int presses = 0;
    k->pressCallback = [&](Vizer*, Param*, float) { ++presses; };
    struct Case {
        int type;
        float v;
        float valueAfter;
        int pressesAdded;
        int uiAdded;
    };
    const Case cases[] = {
        {0, 2.0f, 2.0f, 1, 0},  // setValue
        {1, 4.0f, 4.0f, 1, 1},  // updateValue, then press
        {1, 4.0f, 4.0f, 1, 0},  // unchanged: no UI
        {2, 6.0f, 6.0f, 1, 1},  // host event: updateValue, then press
        {3, 8.0f, 6.0f, 0, 0},  // unknown: ignored
        {-1, 8.0f, 6.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.v);
        const int pressesBefore = presses;
        const size_t uiBefore = ui.values.size();
        k->onMessage(0, c.type, c.v);
        EXPECT_EQ(k->value, c.valueAfter);
        EXPECT_EQ(presses - pressesBefore, c.pressesAdded);
        EXPECT_EQ(static_cast<int>(ui.values.size() - uiBefore), c.uiAdded);
    }
}

TEST_F(ParamRender, UnitValuesSpanTheRange) {
    RecordingUI ui;
    e.device.setSynthUIProtocol(&ui);
    int presses = 0;
    k->pressCallback = [&](Vizer*, Param*, float) { ++presses; };

    k->setValueUnit(0.25f);
    EXPECT_FLOAT_EQ(k->value, 2.5f);
    EXPECT_FLOAT_EQ(k->getValueUnit(), 0.25f);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(ui.values.empty());

    k->updateValueUnit(0.5f);
    EXPECT_FLOAT_EQ(k->value, 5.0f);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(ui.values.size(), 1u);

    k->setRange(2.0f, -2.0f, 0.0f);
    k->setValueUnit(0.25f);
    EXPECT_FLOAT_EQ(k->value, 1.0f);
    EXPECT_FLOAT_EQ(k->getValueUnit(), 0.25f);
}

// ---- rendering ----

TEST_F(ParamRender, KParamRampsPerInternalSampleOverWholeBlocks) {
    read(kKPort);
    k->setValue(4.0f);
    const std::vector<float> first = render();
    const std::vector<float> second = render();

    ExpectedRamp expected(&e.graph->globals, 0.0f);
    expected.target(4.0f);
    EXPECT_EQ(first, expected.next(blockSize()));
    EXPECT_EQ(second, expected.next(blockSize()));
    EXPECT_TRUE(reader->lanesAgreed);
    // Independently of the model: starts at the old value, rises monotonically, stays below.
    EXPECT_EQ(first[0], 0.0f);
    EXPECT_NEAR(first[1], 4.0f * 0.0005f, 1e-6f);  // stored around 1.0, so float precision is ~1e-7
    for (int i = 1; i < blockSize(); ++i) ASSERT_GT(first[i], first[i - 1]);
    EXPECT_GT(second[0], first.back());
    EXPECT_LT(second.back(), 4.0f);
}

TEST_F(ParamRender, SetValueWhileSwitchingStateJumps) {
    read(kKPort);
    e.graph->beginSwitchingState();
    k->setValue(4.0f);
    e.graph->endSwitchingState();
    EXPECT_EQ(render(), std::vector<float>(blockSize(), 4.0f));
}

TEST_F(ParamRender, TAndSParamsAreNotSmoothedAndWriteOnlyTheFirstVector) {
    for (Param* p : {t, s}) {
        SCOPED_TRACE(p->name);
        const int portIndex = p->portIndex;
        read(portIndex);
        fillBlock(port(portIndex).signal, kMaxBlockSize, -7.0f);
        p->setValue(1.0f);
        EXPECT_EQ(render(), std::vector<float>(blockSize(), 1.0f));
        EXPECT_EQ(port(portIndex).signal[0][3], 1.0f);
        EXPECT_EQ(port(portIndex).signal[1][0], -7.0f);
        EXPECT_EQ(port(portIndex).signal[blockSize() - 1][0], -7.0f);
        reader->input().unwire(port(portIndex));
    }
}

TEST_F(ParamRender, ValueMapIsAppliedAndCached) {
    EXPECT_EQ(mapCalls, 1);  // evaluated once on the default
    read(kMappedPort);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(render(), std::vector<float>(blockSize(), 2.0f));
    EXPECT_EQ(mapped->getValue(), 2.0f);
    EXPECT_EQ(mapCalls, 1);

    // Ramping maps every internal sample.
    mapped->setValue(0.5f);
    const int before = mapCalls;
    const std::vector<float> ramp = render();
    EXPECT_EQ(mapCalls - before, blockSize());
    EXPECT_NEAR(ramp[0], 2.0f, 1e-5f);
    EXPECT_GT(ramp.back(), 2.0f);
    EXPECT_LT(ramp.back(), 5.0f);

    // The unsmoothed value is mapped once and then served from the cache.
    const int settled = mapCalls;
    EXPECT_EQ(mapped->getValue(), 5.0f);
    EXPECT_EQ(mapped->getValue(), 5.0f);
    EXPECT_EQ(mapCalls, settled + 1);
}

TEST_F(ParamRender, UnreadKParamKeepsItsSmootherUntilRead) {
    read(kTPort);  // the reader is busy elsewhere
    k->setValue(4.0f);
    for (int i = 0; i < 5; ++i) render();
    EXPECT_EQ(k->smoother.value, 1.0f);

    reader->input().unwire(port(kTPort));
    read(kKPort);
    ExpectedRamp expected(&e.graph->globals, 0.0f);
    expected.target(4.0f);
    EXPECT_EQ(render(), expected.next(blockSize()));
}

// ---- sample-accurate host events ----

TEST_F(ParamRender, SampleAccurateEventPrefillsTheOldRamp) {
    struct Case {
        const char* name;
        int earlierOffset;  // an earlier event of the same slice, or -1
        int offset;         // host frames
        int switchAt;       // internal vector where the new target takes over
    };
    // Oversampling 4, blocks of 256 (64 host frames).
    const Case cases[] = {
        {"offset 10", -1, 10, 40},
        {"offset 0", -1, 0, 0},
        {"last frame of the slice", -1, 64, 256},
        {"beyond the block", -1, 65, 0},
        {"negative", -1, -3, 0},
        {"before what is already produced", 10, 5, 40},
        {"at what is already produced", 10, 10, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rest at 0, then a ramp towards 4 is under way when the slice starts.
        e.graph->beginSwitchingState();
        k->setValue(0.0f);
        e.graph->endSwitchingState();
        read(kKPort);
        render();
        k->updateValue(4.0f);

        ExpectedRamp expected(&e.graph->globals, 0.0f);
        expected.target(4.0f);
        const std::vector<float> old = expected.next(c.switchAt);
        expected.target(8.0f);
        const std::vector<float> rest = expected.next(2 * blockSize() - c.switchAt);

        fillBlock(port(kKPort).signal, kMaxBlockSize, -7.0f);
        if (c.earlierOffset >= 0) k->onMessage(c.earlierOffset, 2, 4.0f);
        k->onMessage(c.offset, 2, 8.0f);
        EXPECT_EQ(k->value, 8.0f);
        // Only the vectors before the event are produced now; the rest waits for the pass.
        EXPECT_EQ(lane0(port(kKPort).signal, 0, c.switchAt), old);
        EXPECT_EQ(lane0(port(kKPort).signal, c.switchAt, blockSize()),
                  std::vector<float>(blockSize() - c.switchAt, -7.0f));

        std::vector<float> got = render();
        const std::vector<float> next = render();
        got.insert(got.end(), next.begin(), next.end());
        std::vector<float> want = old;
        want.insert(want.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, want);

        reader->input().unwire(port(kKPort));
    }
}

TEST_F(ParamRender, EventRepeatingTheValueStillCompletesTheBlock) {
    // Hosts resend unchanged values: the prefilled head must not leave the tail stale.
    read(kKPort);
    e.graph->beginSwitchingState();
    k->setValue(3.0f);
    e.graph->endSwitchingState();
    render();
    fillBlock(port(kKPort).signal, kMaxBlockSize, -7.0f);
    k->onMessage(10, 2, 3.0f);
    EXPECT_EQ(render(), std::vector<float>(blockSize(), 3.0f));
}

TEST_F(ParamRender, UpdateMessageDropsThePrefilledPart) {
    read(kKPort);
    k->updateValue(4.0f);
    k->onMessage(10, 2, 8.0f);
    k->onMessage(0, 1, 6.0f);

    // The whole block is produced again, continuing the smoother from where the prefill left it.
    ExpectedRamp expected(&e.graph->globals, 0.0f);
    expected.target(4.0f);
    expected.next(40);
    expected.target(6.0f);
    EXPECT_EQ(render(), expected.next(blockSize()));
}

TEST_F(ParamRender, TParamNeverPrefills) {
    read(kTPort);
    fillBlock(port(kTPort).signal, kMaxBlockSize, -7.0f);
    t->onMessage(10, 2, 1.0f);
    EXPECT_EQ(t->value, 1.0f);
    EXPECT_EQ(t->prefilled, 0);
    EXPECT_EQ(port(kTPort).signal[0][0], -7.0f);
    EXPECT_EQ(render(), std::vector<float>(blockSize(), 1.0f));
}

// The pass post-processes only the parameters something moved; every other one must already
// hold what post-processing writes, so the next block of each is produced afresh.
TEST_F(ParamRender, EveryParameterEndsThePassReadyForTheNext) {
    auto expectReady = [this](const char* when) {
        for (const Param* p : e.graph->params) {
            EXPECT_TRUE(p->needsProcess) << p->name << " " << when;
            EXPECT_FALSE(p->ramping) << p->name << " " << when;
            EXPECT_EQ(p->prefilled, 0) << p->name << " " << when;
            EXPECT_EQ(p->processed, 0) << p->name << " " << when;
        }
    };
    read(kKPort);
    k->updateValue(5.0f);  // ramps while read
    render();
    expectReady("after a ramp");
    // A host event prefills part of an unread parameter's block, and one is produced between
    // passes: both are reset at the end of the next pass, and their blocks come out whole.
    mapped->onMessage(10, 2, 0.5f);
    t->process();
    EXPECT_EQ(t->processed, 1);
    render();
    expectReady("after an event and a process between passes");
    // A parameter produced in one pass produces its next block anew in the next.
    k->updateValue(2.0f);
    const std::vector<float> first = render();
    const std::vector<float> second = render();
    EXPECT_NE(first.back(), second.back());
    expectReady("after two passes");
}

// ---- the collect operations ----

TEST_F(ParamRender, CollectOperationsScaleReplaceAndAdd) {
    const int n = blockSize();
    const int host = e.graph->globals.hostFramesPerBlock;
    const int os = e.graph->globals.oversampling;
    for (bool ramping : {false, true}) {
        for (float scale : {0.0f, 1.0f, 0.5f}) {
            for (int count0 : {0, 1}) {
                SCOPED_TRACE(testing::Message() << (ramping ? "ramping" : "at rest") << ", scale " << scale
                                                << ", count " << count0);
                const float factor = scale == 0.0f ? 1.0f : scale;  // 0 means no scaling
                const float base = count0 == 0 ? 0.0f : 2.0f;      // later contributors add to 2
                auto reset = [&] {
                    k->postProcess();
                    e.graph->beginSwitchingState();
                    k->setValue(3.0f);
                    e.graph->endSwitchingState();
                    if (ramping) k->setValue(7.0f);
                };
                std::vector<float4> block(kMaxBlockSize);

                reset();
                fillBlock(block.data(), kMaxBlockSize, 2.0f);
                int count = count0;
                k->collect(count, block.data(), scale);
                EXPECT_EQ(count, count0 + 1);
                const float4* src = k->outputBlock();
                if (ramping) {
                    ASSERT_NE(src[1][0], src[0][0]);
                }
                for (int i = 0; i < n; ++i) {
                    const float x = ramping ? src[i][0] : 3.0f;
                    ASSERT_EQ(block[i][2], base + factor * x) << "collect, vector " << i;
                }

                reset();
                fillBlock(block.data(), kMaxBlockSize, 2.0f);
                count = count0;
                k->collectBlock(count, block.data(), scale);
                EXPECT_EQ(count, count0 + 1);
                for (int i = 0; i < host; ++i) {
                    const float x = ramping ? src[i * os][0] : 3.0f;
                    ASSERT_EQ(block[i][1], base + factor * x) << "collectBlock, vector " << i;
                }
                EXPECT_EQ(block[host][0], 2.0f);

                reset();
                fillBlock(block.data(), kMaxBlockSize, 2.0f);
                k->collectInBuffer(block.data(), scale);
                for (int i = 0; i < n; ++i) {
                    const float x = ramping ? src[i][0] : 3.0f;
                    ASSERT_EQ(block[i][3], 2.0f + factor * x) << "collectInBuffer, vector " << i;
                }

                // Control-rate reading takes the unsmoothed value, ramp or not.
                reset();
                float4 accumulator = float4Splat(2.0f);
                count = count0;
                k->collectOne(count, accumulator, scale);
                EXPECT_EQ(count, count0 + 1);
                const float value = ramping ? 7.0f : 3.0f;
                for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(accumulator[lane], base + factor * value);
            }
        }
    }
}

TEST(ParamReaders, TwoReadersOfARampingParamShareOneBlockPerPass) {
    BlockReaderNode *a = nullptr, *b = nullptr;
    Param* k = nullptr;
    TestEngine e([&](TestGraph& g) {
        a = g.add<BlockReaderNode>("a", 1);
        b = g.add<BlockReaderNode>("b", 2);
        k = g.addKParam("cutoff", g.nextNodeIndex++, 0, 0.0f, 10.0f, 0.0f, 0, nullptr);
    });
    a->input().wire(*e.graph->getPort(0));
    b->input().wire(*e.graph->getPort(0));
    k->setValue(4.0f);
    ExpectedRamp expected(&e.graph->globals, 0.0f);
    expected.target(4.0f);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        e.graph->render();
        // The second reader must not step the smoother again.
        EXPECT_EQ(a->block, expected.next(e.graph->globals.blockSize));
        EXPECT_EQ(b->block, a->block);
    }
}
