// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TestGraph.h"

namespace {

// Runs the test's probe on its input during process(), so collection happens inside a real pass.
class ProbeNode : public Node {
public:
    // Index into the graph's port table. Both the constructor and input() look the port up through
    // it, so it is set in the initializer list before init() runs.
    int inPort;
    // Assigned by the test after the engine is built, since the node itself is created inside the
    // builder callback. While it is empty, process() does nothing, so a pass can run before it is
    // set.
    std::function<void(ProbeNode&)> probe;
    // The default impedance of 0 makes the input take its port sources unscaled, so tests that are
    // not about the divider can ignore it.
    ProbeNode(Graph* g, int in, float impedance = 0.0f) : Node(g, "probe", -1), inPort(in) {
        input().init(this, "in", in, Port::Input, impedance);
    }
    Port& input() const { return *graph->getPort(inPort); }
    void process() override {
        if (probe) probe(*this);
    }
};

// Writes a constant level to all lanes of its output.
class LevelNode : public Node {
public:
    int outPort;
    float level;
    // The type parameter lets a test place the same constant behind a Bidirectional or GateOutput
    // port. The default impedance of 0 keeps the level unscaled at the reader.
    LevelNode(Graph* g, int out, float level, float impedance = 0.0f, Port::PortType type = Port::Output)
        : Node(g, "level", -1), outPort(out), level(level) {
        output().init(this, "out", out, type, impedance);
    }
    Port& output() const { return *graph->getPort(outPort); }
    void process() override {
        // Writes only the vectors in use this pass. Anything beyond blockSize keeps its earlier
        // contents, which matters to tests that look at the rest of a block.
        for (int i = 0; i < globals->blockSize; ++i) output().signal[i] = float4Splat(level);
    }
};

// Writes a phase advancing by `step` per internal sample, keeping its lastPhase up to date as
// an oscillator does.
class PhaseSourceNode : public Node {
public:
    int outPort;
    float step;
    // Kept between passes so the phase runs on across block boundaries. It is advanced before it
    // is written, so the first sample emitted is `step`, not 0.
    float current = 0.0f;
    PhaseSourceNode(Graph* g, int out, float step) : Node(g, "phase", -1), outPort(out), step(step) {
        graph->getPort(outPort)->init(this, "out", outPort, Port::Output, 0.0f);
    }
    void process() override {
        Port& p = *graph->getPort(outPort);
        // Must come before the loop: at this point the phase block still holds the previous pass,
        // and the loop overwrites it.
        p.updateLastPhase();
        for (int i = 0; i < globals->blockSize; ++i) {
            current += step;
            // One subtraction is enough to wrap because the steps used here are below 1. A step of
            // 1 or more could leave the phase outside the range 0 to 1.
            if (current >= 1.0f) current -= 1.0f;
            p.phase[i] = float4Splat(current);
        }
    }
};

void fill(float4* block, int n, float v) {
    for (int i = 0; i < n; ++i) block[i] = float4Splat(v);
}

// Lane 0 of the first n vectors.
std::vector<float> lane0(const float4* block, int n) {
    std::vector<float> out;
    for (int i = 0; i < n; ++i) out.push_back(block[i][0]);
    return out;
}

// Compares exactly, with no tolerance, so expected values must come out of float arithmetic
// without rounding; the levels and factors in these tests are chosen that way. It treats -0 and +0
// as equal, and with n of 0 it returns true.
bool allEqual(const float4* block, int n, float v) {
    for (int i = 0; i < n; ++i)
        for (int lane = 0; lane < 4; ++lane)
            if (block[i][lane] != v) return false;
    return true;
}

// Distance on a circle of length 1, for phases in the range 0 to 1. For 0.99 and 0.01 the plain
// difference is 0.98, and the shorter way round gives 0.02, so a value just before the wrap counts
// as close to one just after it.
float circularDistance(float a, float b) {
    const float d = std::fabs(a - b);
    return std::min(d, 1.0f - d);
}

}  // namespace

// ---- collect ----

TEST(PortCollect, InputWithoutSourcesReadsZerosAfterUnwireAndClear) {
    ProbeNode* probe = nullptr;
    LevelNode *a = nullptr, *b = nullptr;
    TestEngine e([&](TestGraph& g) {
        a = g.add<LevelNode>("a", 0, 2.0f);
        b = g.add<LevelNode>("b", 1, 3.0f);
        probe = g.add<ProbeNode>("probe", 2);
    });
    const int n = e.graph->globals.blockSize;
    Port& in = probe->input();
    const float4* got = nullptr;
    // Keeps only the pointer collect() returned. The checks after render() therefore read the
    // block as the pass left it, and `got` is refreshed on each pass.
    probe->probe = [&](ProbeNode& p) { got = p.input().collect(); };

    in.wire(a->output());
    in.wire(b->output());
    e.graph->render();
    // Fatal on mismatch, because the next check dereferences the pointer. With two sources the
    // result has to be the input's own block; a single unscaled source would hand out its own
    // signal instead.
    ASSERT_EQ(got, in.signal);
    EXPECT_TRUE(allEqual(got, n, 5.0f));

    // The sum of the last pass must not survive the disconnection.
    in.unwire(a->output());
    in.unwire(b->output());
    e.graph->render();
    EXPECT_TRUE(allEqual(got, n, 0.0f));

    // Dirties the block directly through `signal`, bypassing the port's methods, so the zeros
    // expected below depend on clear() and the following collection.
    fill(in.signal, n, 9.0f);
    in.clear();
    e.graph->render();
    EXPECT_TRUE(allEqual(got, n, 0.0f));

    // Wiring starts the input from a clean block, too.
    fill(in.signal, n, 9.0f);
    in.wire(a->output());
    // Checked before any pass runs, so the zeros come from wire() itself. The check covers the
    // full kMaxBlockSize rather than the current block length.
    EXPECT_TRUE(allEqual(in.signal, kMaxBlockSize, 0.0f));
    in.unwire(a->output());
    e.graph->render();
    EXPECT_TRUE(allEqual(got, n, 0.0f));
}

TEST(PortCollect, SingleUnscaledSourceIsPassedByPointer) {
    LevelNode* src = nullptr;
    ProbeNode *before = nullptr, *after = nullptr;
    TestEngine e([&](TestGraph& g) {
        // Nodes run in the order they are added. This reader is placed ahead of the source and the
        // other one behind it, which gives the two cases compared below.
        before = g.add<ProbeNode>("before", 1);
        src = g.add<LevelNode>("src", 0, 2.0f);
        after = g.add<ProbeNode>("after", 2);
    });
    const float4 *gotBefore = nullptr, *gotAfter = nullptr;
    before->probe = [&](ProbeNode& p) { gotBefore = p.input().collect(); };
    after->probe = [&](ProbeNode& p) { gotAfter = p.input().collect(); };
    before->input().wire(src->output());
    after->input().wire(src->output());

    e.graph->render();
    Port& out = src->output();
    // Comparing addresses shows that nothing was copied; equal contents alone would not.
    EXPECT_EQ(gotAfter, out.signal);
    // The source had not run yet for the earlier reader: it reads the history instead.
    EXPECT_GE(gotBefore, out.history);
    // Pins down only that the pointer lies within the first 2 * kMaxBlockSize vectors of the
    // history. The exact delay is checked by the PortFeedback tests.
    EXPECT_LT(gotBefore, out.history + 2 * kMaxBlockSize);
}

TEST(PortCollect, TwoSourcesAreSummedIntoTheInputsOwnBlock) {
    ProbeNode* probe = nullptr;
    LevelNode *a = nullptr, *b = nullptr;
    TestEngine e([&](TestGraph& g) {
        a = g.add<LevelNode>("a", 0, 2.0f);
        b = g.add<LevelNode>("b", 1, 3.0f);
        probe = g.add<ProbeNode>("probe", 2);
    });
    const float4* got = nullptr;
    probe->probe = [&](ProbeNode& p) { got = p.input().collect(); };
    probe->input().wire(a->output());
    probe->input().wire(b->output());
    e.graph->render();
    // Both sources are unscaled, so this isolates the summing: even at factor 1, two sources
    // cannot be passed by pointer and need a block of their own.
    EXPECT_EQ(got, probe->input().signal);
    EXPECT_TRUE(allEqual(got, e.graph->globals.blockSize, 5.0f));
    // The sources themselves are untouched.
    EXPECT_TRUE(allEqual(a->output().signal, e.graph->globals.blockSize, 2.0f));
}

TEST(PortCollect, ImpedanceDividerAndExplicitFactor) {
    // One row of the scaling table. Each row gets its own engine, so no wiring or factor carries
    // over from the row before.
    struct Case {
        const char* name;
        float inputImpedance;
        std::vector<float> sourceImpedances;  // sources carry levels 2, 3, ... in this order
        // Because 0 stands for "none set", a row cannot express an explicit factor of 0.
        float explicitFactor;                 // 0: none set
        float expected;
        bool passedByPointer;
    };
    // The divider is input / (input + source). Equal impedances give 1000 / 2000, so level 2
    // becomes 1; a source of 3000 gives 1000 / 4000, so 2 becomes 0.5. With two sources each is
    // scaled before summing: 2 * 0.5 + 3 * 0.5 = 2.5. An explicit factor replaces the divider on
    // both: (2 + 3) * 2 = 10.
    const Case cases[] = {
        {"equal impedances halve", 1000.0f, {1000.0f}, 0.0f, 1.0f, false},
        {"source three times the input", 1000.0f, {3000.0f}, 0.0f, 0.5f, false},
        {"input impedance 0 takes it unscaled", 0.0f, {1000.0f}, 0.0f, 2.0f, true},
        {"source impedance 0 takes it unscaled", 1000.0f, {0.0f}, 0.0f, 2.0f, true},
        {"explicit factor overrides the divider", 1000.0f, {1000.0f}, 0.25f, 0.5f, false},
        {"explicit factor 1 passes through", 1000.0f, {1000.0f}, 1.0f, 2.0f, true},
        {"divider per source", 1000.0f, {1000.0f, 0.0f}, 0.0f, 1.0f + 3.0f, false},
        {"both divided", 1000.0f, {1000.0f, 1000.0f}, 0.0f, 2.5f, false},
        {"explicit factor on every source", 1000.0f, {1000.0f, 0.0f}, 2.0f, 10.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LevelNode*> sources;
        ProbeNode* probe = nullptr;
        TestEngine e([&](TestGraph& g) {
            for (size_t i = 0; i < c.sourceImpedances.size(); ++i)
                sources.push_back(g.add<LevelNode>("src" + std::to_string(i), static_cast<int>(i),
                                                   2.0f + static_cast<float>(i), c.sourceImpedances[i]));
            // Port 10 keeps the probe clear of the source ports, which are numbered from 0. It is
            // added last so that the sources have already run when it collects.
            probe = g.add<ProbeNode>("probe", 10, c.inputImpedance);
        });
        const float4* got = nullptr;
        probe->probe = [&](ProbeNode& p) { got = p.input().collect(); };
        for (LevelNode* s : sources) probe->input().wire(s->output());
        if (c.explicitFactor != 0.0f) probe->input().scalingFactor(c.explicitFactor);

        e.graph->render();
        EXPECT_TRUE(allEqual(got, e.graph->globals.blockSize, c.expected)) << got[0][0];
        // Pass-through is expected just where one source ends up with factor 1, whether from a
        // zero impedance or from an explicit 1. Otherwise the scaled result needs the input's
        // block.
        EXPECT_EQ(got == sources[0]->output().signal, c.passedByPointer);

        // Removing the explicit factor brings the divider back.
        if (c.explicitFactor != 0.0f) {
            probe->input().clearScalingFactor();
            e.graph->render();
            // Holds only while a row's explicit result differs from its divider result. The
            // present rows give 0.5 against 1, 2 against 1 and 10 against 4; a new row where both
            // agree would fail here.
            EXPECT_NE(got[0][0], c.expected);
        }
    }
}

TEST(PortCollect, ParameterGetsOnlyTheExplicitFactorNeverTheDivider) {
    Param* param = nullptr;
    LevelNode* level = nullptr;
    ProbeNode* probe = nullptr;
    TestEngine e([&](TestGraph& g) {
        level = g.add<LevelNode>("level", 1, 3.0f);
        probe = g.add<ProbeNode>("probe", 2, 1000.0f);
        // The third argument, 0, is the parameter's port index, used with getPort(0) below. The
        // parameter starts at 2 in the range 0 to 10.
        param = g.addKParam("amount", g.nextNodeIndex++, 0, 0.0f, 10.0f, 2.0f, 0, nullptr);
    });
    ASSERT_NE(param, nullptr);
    const int n = e.graph->globals.blockSize;
    Port& paramOut = *e.graph->getPort(0);
    paramOut.impedance = 1000.0f;  // would halve a port source
    const float4* got = nullptr;
    probe->probe = [&](ProbeNode& p) { got = p.input().collect(); };

    probe->input().wire(paramOut);
    // wire() files a parameter's port under paramSources rather than sources. That separation is
    // what lets collection treat it differently from a port source.
    EXPECT_EQ(probe->input().paramSources.size(), 1u);
    EXPECT_TRUE(probe->input().sources.empty());
    e.graph->render();
    // Both impedances are 1000, so the divider would have given 1. Reading 2 shows it was not
    // applied to the parameter.
    EXPECT_TRUE(allEqual(got, n, 2.0f));

    // A parameter plus a port source: no pass-through, the sum lands in the input's block.
    probe->input().wire(level->output());
    e.graph->render();
    EXPECT_EQ(got, probe->input().signal);
    EXPECT_TRUE(allEqual(got, n, 2.0f + 3.0f));

    probe->input().scalingFactor(0.5f);
    e.graph->render();
    // The explicit factor reaches both kinds of source: 2 * 0.5 from the parameter and 3 * 0.5
    // from the level.
    EXPECT_TRUE(allEqual(got, n, 1.0f + 1.5f));

    // Unwiring the parameter's port removes the parameter: only the port source is left.
    probe->input().clearScalingFactor();
    probe->input().impedance = 0.0f;
    probe->input().unwire(paramOut);
    EXPECT_TRUE(probe->input().paramSources.empty());
    e.graph->render();
    EXPECT_TRUE(allEqual(got, n, 3.0f));
}

TEST(PortCollect, UnwiringAParameterCableStopsItThroughTheGraph) {
    Param* param = nullptr;
    ProbeNode* probe = nullptr;
    TestEngine e([&](TestGraph& g) {
        probe = g.add<ProbeNode>("probe", 1);
        param = g.addKParam("amount", g.nextNodeIndex++, 0, 0.0f, 10.0f, 4.0f, 0, nullptr);
        // Jacks name the ports for the graph's own wire and unwire calls, so this test goes
        // through the cable path instead of calling Port::wire directly.
        g.addJack("amount", 0, Port::Output);
        g.addJack("probe in", 1, Port::Input);
    });
    ASSERT_NE(param, nullptr);
    const float4* got = nullptr;
    probe->probe = [&](ProbeNode& p) { got = p.input().collect(); };
    // The input's jack is passed first and the parameter's jack second. The returned wire is kept
    // because unwire() below takes it.
    Wire* w = e.graph->wire(e.graph->getJack("probe in"), e.graph->getJack("amount"), "");
    e.graph->render();
    EXPECT_TRUE(allEqual(got, e.graph->globals.blockSize, 4.0f));
    EXPECT_TRUE(e.graph->unwire(w));
    e.graph->render();
    EXPECT_TRUE(allEqual(got, e.graph->globals.blockSize, 0.0f));
}

// A knob at rest is not copied into its input pass after pass; whatever changes the block, its
// value, scale, block length or cabling, must show at once.
TEST(PortCollect, SettledParameterBlockFollowsValueScaleLengthAndCabling) {
    Param* param = nullptr;
    Param* other = nullptr;
    LevelNode* level = nullptr;
    ProbeNode* probe = nullptr;
    TestEngine e([&](TestGraph& g) {
        level = g.add<LevelNode>("level", 1, 3.0f);
        probe = g.add<ProbeNode>("probe", 2);
        param = g.addKParam("amount", g.nextNodeIndex++, 0, 0.0f, 10.0f, 2.0f, 0, nullptr);
        // A second knob with a different value on port 3. Swapping it in later shows whether the
        // block still holds the first knob's value.
        other = g.addKParam("other", g.nextNodeIndex++, 3, 0.0f, 10.0f, 7.0f, 0, nullptr);
    });
    ASSERT_NE(param, nullptr);
    ASSERT_NE(other, nullptr);
    const int n = e.graph->globals.blockSize;
    Port& in = probe->input();
    Port& paramOut = *e.graph->getPort(0);
    const float4* got = nullptr;
    probe->probe = [&](ProbeNode& p) { got = p.input().collect(); };
    in.wire(paramOut);
    // Several passes with nothing changed: the first fills the block, and the later ones must give
    // the same result whether or not the block is written again.
    for (int pass = 0; pass < 3; ++pass) {
        e.graph->render();
        ASSERT_TRUE(allEqual(got, n, 2.0f)) << pass;
    }

    param->setValue(5.0f);  // glides, then rests at the new value
    // Enough passes for the glide to finish. The check below is exact, so a value still slightly
    // off 5 would fail.
    for (int pass = 0; pass < 400; ++pass) e.graph->render();
    EXPECT_TRUE(allEqual(got, n, 5.0f));

    in.scalingFactor(0.5f);
    e.graph->render();
    EXPECT_TRUE(allEqual(got, n, 2.5f));
    in.clearScalingFactor();

    // A port source joins (the sum lands in the same block) and leaves again.
    in.wire(level->output());
    e.graph->render();
    // The knob's 5 plus the level's 3. After the source leaves, the block still contains this sum,
    // so it has to be written again to read 5.
    EXPECT_TRUE(allEqual(got, n, 8.0f));
    in.unwire(level->output());
    e.graph->render();
    EXPECT_TRUE(allEqual(got, n, 5.0f));

    // Another knob in its place.
    in.unwire(paramOut);
    in.wire(*e.graph->getPort(3));
    e.graph->render();
    EXPECT_TRUE(allEqual(got, n, 7.0f));

    // The host-rate part first, then the whole block in the same pass.
    probe->probe = [&](ProbeNode& p) {
        p.input().collectBlock();
        got = p.input().collect();
    };
    in.unwire(*e.graph->getPort(3));
    in.wire(paramOut);
    for (int pass = 0; pass < 2; ++pass) {
        e.graph->render();
        ASSERT_TRUE(allEqual(got, n, 5.0f)) << pass;
    }
}

// ---- blocks an owner holds ----

// An owner's constant block is written again whenever it may differ from what the block holds:
// another value (bit for bit), a longer block, or the block overwritten by clearing, wiring or
// collection. Only an unchanged fill is skipped, which a marker in the block shows.
TEST(PortHeld, ConstantBlockIsWrittenAgainWheneverItMayDiffer) {
    // Four different lane values, so a fill that copied one lane into the others would be caught.
    const float4 v = float4{1.0f, -2.0f, 3.0f, 0.5f};
    struct Case {
        const char* name;
        float4 first;
        int firstLength;  // in eighths of the block
        // Runs between the two fills and stands for whatever may happen to the block in the
        // meantime. The second argument is the knob's port, for the row that wires it.
        std::function<void(Port&, Port& paramOut)> between;
        float4 second;
        int secondLength;
        bool rewritten;  // the marker in the last vector of the first fill overwritten
    };
    // The two zeros compare equal with ==, so only a bitwise comparison of the held value tells
    // them apart.
    const float4 plusZero{}, minusZero = float4Splat(-0.0f);
    auto nothing = [](Port&, Port&) {};
    const Case cases[] = {
        {"same value, same length", v, 8, nothing, v, 8, false},
        {"same value, shorter block", v, 8, nothing, v, 4, false},
        {"same value, longer block: the tail", v, 4, nothing, v, 8, false},
        {"another value", v, 8, nothing, v * 2.0f, 8, true},
        {"-0 after +0", plusZero, 8, nothing, minusZero, 8, true},
        {"forgotten by the owner", v, 8, [](Port& p, Port&) { p.forgetHeld(); }, v, 8, true},
        {"cleared", v, 8, [](Port& p, Port&) { p.clear(); }, v, 8, true},
        {"wired and unwired", v, 8,
         [](Port& p, Port& paramOut) {
             p.wire(paramOut);
             p.unwire(paramOut);
         },
         v, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelNode* level = nullptr;
        TestEngine e([&](TestGraph& g) {
            level = g.add<LevelNode>("level", 1, 0.0f);
            g.addKParam("knob", g.nextNodeIndex++, 0, 0.0f, 10.0f, 7.0f, 0, nullptr);
        });
        const int n = e.graph->globals.blockSize;
        Port& out = level->output();
        // With a block of 256 vectors, 4 eighths is 128 and 8 eighths is 256. No pass is rendered
        // in this loop, so LevelNode::process() does not overwrite the block between the fills.
        const int first = n * c.firstLength / 8, second = n * c.secondLength / 8;
        out.fillHeld(c.first, first);
        const float4 marker = float4Splat(99.0f);
        out.signal[first - 1] = marker;  // behind the port's back: only a write shows
        c.between(out, *e.graph->getPort(0));
        out.fillHeld(c.second, second);
        for (int i = 0; i < second; ++i) {
            // A skipped fill leaves the marker at first - 1, a repeated one replaces it. When the
            // block grows from 128 to 256, the marker at 127 must survive while vectors 128 to 255
            // receive the value. When it shrinks, the marker lies at 255, past the vectors
            // checked.
            const float4 expected = i == first - 1 && !c.rewritten ? marker : c.second;
            // Compares bytes because == would accept +0 where -0 is expected.
            ASSERT_EQ(std::memcmp(&out.signal[i], &expected, sizeof expected), 0) << "vector " << i;
        }
    }

    // Collecting into the port (a node may collect into its own output) overwrites the block.
    LevelNode* level = nullptr;
    TestEngine e([&](TestGraph& g) {
        level = g.add<LevelNode>("level", 1, 0.0f);
        g.addKParam("knob", g.nextNodeIndex++, 0, 0.0f, 10.0f, 7.0f, 0, nullptr);
    });
    const int n = e.graph->globals.blockSize;
    Port& out = level->output();
    out.wire(*e.graph->getPort(0));
    // Makes the port hold v before collect() replaces the contents with the knob's 7. If
    // collection did not drop that record, the identical fill below would be skipped and 7 would
    // remain.
    out.fillHeld(v, n);
    out.collect();
    ASSERT_TRUE(allEqual(out.signal, n, 7.0f));
    out.fillHeld(v, n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(std::memcmp(&out.signal[i], &v, sizeof v), 0) << "vector " << i;
}

// ---- feedback through the history ----

TEST(PortFeedback, LaterNodeIsRead256SamplesLateWhateverTheBlockSize) {
    // Each row pairs a slice length in host frames with the internal block it produces at four
    // samples per frame, for example 10 frames and 40 samples. Lengths such as 40, 28 and 12 do
    // not divide 256, so the delay cannot depend on whole blocks.
    struct Case {
        int framesPerSlice;
        int blockSize;
    };
    // Oversampling 4.
    const Case cases[] = {{64, 256}, {32, 128}, {16, 64}, {10, 40}, {7, 28}, {3, 12}, {1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "framesPerSlice " << c.framesPerSlice);
        CaptureNode *early = nullptr, *late = nullptr;
        TestEngine e([&](TestGraph& g) {
            // Port 1 is this node's input. It is added before the ramp and so reads it through the
            // history; `late` is added after the ramp and reads the current block.
            early = g.add<CaptureNode>("early", 1, 2);
            g.add<RampSourceNode>("ramp", 0);
            late = g.add<CaptureNode>("late", 3, 4);
        });
        e.setSlice(c.framesPerSlice);
        ASSERT_EQ(e.graph->globals.blockSize, c.blockSize);
        e.graph->getPort(1)->wire(*e.graph->getPort(0));
        e.graph->getPort(3)->wire(*e.graph->getPort(0));
        while (early->captured.size() < 1000) e.graph->render();

        ASSERT_EQ(early->captured.size(), late->captured.size());
        for (size_t k = 0; k < early->captured.size(); ++k) {
            // The ramp's value equals its sample number, so a read value shows its own age. Sample
            // 300 must read 44, and the first 256 samples read silence.
            const float delayed = k < 256 ? 0.0f : static_cast<float>(k - 256);
            ASSERT_EQ(early->captured[k], delayed) << "sample " << k;
            ASSERT_EQ(late->captured[k], static_cast<float>(k)) << "sample " << k;
        }
    }
}

TEST(PortFeedback, HistoryIsRecordedOnlyOnceSomeoneReadsIt) {
    CaptureNode* early = nullptr;
    RampSourceNode* ramp = nullptr;
    TestEngine e([&](TestGraph& g) {
        early = g.add<CaptureNode>("early", 1, 2);
        ramp = g.add<RampSourceNode>("ramp", 0);
    });
    e.setSlice(10);  // 40 internal samples per block
    for (int i = 0; i < 10; ++i) e.graph->render();
    const float atConnection = ramp->next;
    // Ten passes of 40 samples. The ramp is already at 400 when the cable is made, so samples from
    // before the connection would show up as nonzero values.
    ASSERT_EQ(atConnection, 400.0f);

    // Had the unread ramp been recorded, the first reads would return samples from before the
    // connection instead of silence.
    e.graph->getPort(1)->wire(*e.graph->getPort(0));
    early->captured.clear();  // what it read while unconnected
    while (early->captured.size() < 600) e.graph->render();
    for (size_t k = 0; k < early->captured.size(); ++k) {
        // The delay counts from the connection: reads 0 to 255 give silence, and read 256 gives
        // 400, the first value produced after wiring.
        const float expected = k < 256 ? 0.0f : atConnection + static_cast<float>(k - 256);
        ASSERT_EQ(early->captured[k], expected) << "sample " << k;
    }
}

TEST(PortFeedback, HistoryIsRecordedAgainAfterTheSourceWasCleared) {
    // An idle node clears its outputs; a reader that keeps reading the history must find it
    // recorded again from then on.
    CaptureNode* early = nullptr;
    RampSourceNode* ramp = nullptr;
    TestEngine e([&](TestGraph& g) {
        early = g.add<CaptureNode>("early", 1, 2);
        ramp = g.add<RampSourceNode>("ramp", 0);
    });
    e.setSlice(10);
    e.graph->getPort(1)->wire(*e.graph->getPort(0));
    // Twenty passes of 40 samples make 800, well past the delay of 256, so the history is full of
    // nonzero values when it is cleared.
    for (int i = 0; i < 20; ++i) e.graph->render();
    e.graph->getPort(0)->clear();
    const float atClear = ramp->next;
    early->captured.clear();
    while (early->captured.size() < 600) e.graph->render();
    for (size_t k = 0; k < early->captured.size(); ++k) {
        // Clearing has to silence the recorded samples too. If they survived, the first read would
        // give 544 (800 - 256) instead of 0. From read 256 on, the ramp continues at 800.
        const float expected = k < 256 ? 0.0f : atClear + static_cast<float>(k - 256);
        ASSERT_EQ(early->captured[k], expected) << "sample " << k;
    }
}

// ---- host-rate, single-vector and buffer collection ----

TEST(PortCollectBlock, CoversOnlyTheHostRatePartOfTheBlock) {
    ProbeNode* probe = nullptr;
    LevelNode *a = nullptr, *b = nullptr;
    TestEngine e([&](TestGraph& g) {
        a = g.add<LevelNode>("a", 0, 2.0f);
        b = g.add<LevelNode>("b", 1, 3.0f, 1000.0f);
        probe = g.add<ProbeNode>("probe", 2, 1000.0f);
    });
    const float4* got = nullptr;
    probe->probe = [&](ProbeNode& p) { got = p.input().collectBlock(); };
    probe->input().wire(a->output());
    probe->input().wire(b->output());
    // Done after wiring, since wiring clears the block and would wipe the marker value.
    fill(probe->input().signal, kMaxBlockSize, -7.0f);

    e.graph->render();
    const int host = e.graph->globals.hostFramesPerBlock;
    ASSERT_EQ(host, 64);
    EXPECT_EQ(got, probe->input().signal);
    // The first source has impedance 0 and arrives as 2; the second is halved from 3 to 1.5. The
    // vectors from 64 up must still hold -7.
    EXPECT_TRUE(allEqual(got, host, 2.0f + 1.5f));
    EXPECT_TRUE(allEqual(got + host, e.graph->globals.blockSize - host, -7.0f));
}

TEST(PortCollectOne, ReadsFirstVectorOfSourcesAndUnsmoothedParameters) {
    ProbeNode *before = nullptr, *after = nullptr;
    ProbeNode* mixed = nullptr;
    LevelNode* level = nullptr;
    Param* param = nullptr;
    TestEngine e([&](TestGraph& g) {
        before = g.add<ProbeNode>("before", 1);
        g.add<RampSourceNode>("ramp", 0);
        after = g.add<ProbeNode>("after", 2);
        level = g.add<LevelNode>("level", 4, 1.0f, 1000.0f);
        mixed = g.add<ProbeNode>("mixed", 5, 1000.0f);
        param = g.addKParam("amount", g.nextNodeIndex++, 3, 0.0f, 10.0f, 0.0f, 0, nullptr);
    });
    ASSERT_NE(param, nullptr);
    std::vector<float> seenBefore, seenAfter, seenMixed;
    before->probe = [&](ProbeNode& p) {
        const float4 v = p.input().collectOne();
        // The ramp writes the same value to its lanes, so a full vector must come back, not just
        // lane 0.
        EXPECT_EQ(v[3], v[0]);
        seenBefore.push_back(v[0]);
    };
    after->probe = [&](ProbeNode& p) { seenAfter.push_back(p.input().collectOne()[0]); };
    mixed->probe = [&](ProbeNode& p) { seenMixed.push_back(p.input().collectOne()[0]); };
    before->input().wire(*e.graph->getPort(0));
    after->input().wire(*e.graph->getPort(0));
    mixed->input().wire(*e.graph->getPort(3));
    mixed->input().wire(level->output());

    // Blocks shorter than the history delay, so the previous block and the history differ.
    e.setSlice(16);
    ASSERT_EQ(e.graph->globals.blockSize, 64);
    param->setValue(5.0f);  // ramps for the block readers; collectOne reads the target at once
    for (int i = 0; i < 4; ++i) e.graph->render();

    // No history: a source that has not run yet gives its previous block's first vector.
    EXPECT_EQ(seenBefore, (std::vector<float>{0.0f, 0.0f, 64.0f, 128.0f}));
    EXPECT_EQ(seenAfter, (std::vector<float>{0.0f, 64.0f, 128.0f, 192.0f}));
    // Parameter unscaled (no explicit factor) plus the level halved by the divider.
    EXPECT_EQ(seenMixed, (std::vector<float>{5.5f, 5.5f, 5.5f, 5.5f}));

    mixed->input().scalingFactor(2.0f);
    e.graph->render();
    // The explicit factor applies to the parameter and replaces the divider on the level, giving
    // 10 + 2 = 12.
    EXPECT_EQ(seenMixed.back(), 2.0f * 5.0f + 2.0f * 1.0f);
}

TEST(PortCollectInBuffer, AddsOnlyOutputSourcesAndNeverClears) {
    ProbeNode* probe = nullptr;
    Param* param = nullptr;
    // Starts at 10 so that a clear or an overwrite inside the collection changes the result.
    std::vector<float4> buffer(kMaxBlockSize, float4Splat(10.0f));
    TestEngine e([&](TestGraph& g) {
        g.add<LevelNode>("out", 0, 2.0f, 1000.0f);
        // The two sources that must be left out carry large levels, so even one of them leaking
        // into the sum is obvious.
        g.add<LevelNode>("bidi", 1, 100.0f, 0.0f, Port::Bidirectional);
        g.add<LevelNode>("gate", 2, 200.0f, 0.0f, Port::GateOutput);
        probe = g.add<ProbeNode>("probe", 4, 1000.0f);
        param = g.addKParam("amount", g.nextNodeIndex++, 3, 0.0f, 10.0f, 4.0f, 0, nullptr);
    });
    ASSERT_NE(param, nullptr);
    probe->probe = [&](ProbeNode& p) { Port::collectInBuffer(&p, p.input(), buffer.data()); };
    for (int port : {0, 1, 2, 3}) probe->input().wire(*e.graph->getPort(port));

    const int n = e.graph->globals.blockSize;
    e.graph->render();
    // 10 already there + output halved by the divider + parameter unscaled.
    EXPECT_TRUE(allEqual(buffer.data(), n, 10.0f + 1.0f + 4.0f)) << buffer[0][0];
    e.graph->render();
    // The second pass adds another 5 on top of the first: 10 + 5 + 5 = 20. A caller that wants a
    // fresh sum has to clear the buffer itself.
    EXPECT_TRUE(allEqual(buffer.data(), n, 10.0f + 2.0f * (1.0f + 4.0f))) << buffer[0][0];
}

TEST(PortCollectInBuffer, ReadsAnUnprocessedSourceFromItsHistory) {
    ProbeNode* probe = nullptr;
    std::vector<float4> buffer(kMaxBlockSize);
    TestEngine e([&](TestGraph& g) {
        probe = g.add<ProbeNode>("probe", 1);
        g.add<RampSourceNode>("ramp", 0);
    });
    std::vector<float> seen;
    probe->probe = [&](ProbeNode& p) {
        // Needed on each pass because collectInBuffer() adds to what is there; without it the
        // passes would pile up.
        std::fill(buffer.begin(), buffer.end(), float4{});
        Port::collectInBuffer(&p, p.input(), buffer.data());
        const auto v = lane0(buffer.data(), p.globals->blockSize);
        seen.insert(seen.end(), v.begin(), v.end());
    };
    probe->input().wire(*e.graph->getPort(0));
    for (int i = 0; i < 3; ++i) e.graph->render();
    // Three passes of 256 samples. With the delay of 256, index 256 is the ramp's sample 0 and
    // index 767 is its sample 511.
    ASSERT_EQ(seen.size(), 768u);
    EXPECT_EQ(seen[255], 0.0f);
    EXPECT_EQ(seen[256], 0.0f);
    EXPECT_EQ(seen[767], 511.0f);
}

// ---- phase ----

TEST(PortPhase, NoSourceGivesZeroBlockOneSourceItsOwnPhase) {
    ProbeNode *none = nullptr, *one = nullptr;
    PhaseSourceNode* src = nullptr;
    TestEngine e([&](TestGraph& g) {
        src = g.add<PhaseSourceNode>("src", 0, 0.1f);
        none = g.add<ProbeNode>("none", 1);
        one = g.add<ProbeNode>("one", 2);
    });
    const float4 *gotNone = nullptr, *gotOne = nullptr;
    none->probe = [&](ProbeNode& p) { gotNone = p.input().collectPhase(); };
    one->probe = [&](ProbeNode& p) { gotOne = p.input().collectPhase(); };
    one->input().wire(*e.graph->getPort(0));
    e.graph->render();
    // An unconnected phase input returns the graph's zeroBlock itself, so callers must treat the
    // result as read-only.
    EXPECT_EQ(gotNone, e.graph->zeroBlock);
    EXPECT_EQ(gotOne, e.graph->getPort(0)->phase);

    const std::vector<Port*> empty;
    const std::vector<Port*> single{e.graph->getPort(0)};
    float4 dest[kMaxBlockSize];
    // With no source or one source the result is a pointer to an existing block, not `dest`.
    // Callers must use the returned pointer instead of assuming their buffer was filled.
    EXPECT_EQ(Port::collectPhaseWithBuffers(one, nullptr, dest, float4{}, empty), e.graph->zeroBlock);
    EXPECT_EQ(Port::collectPhaseWithBuffers(one, nullptr, dest, float4{}, single), e.graph->getPort(0)->phase);
}

TEST(PortPhase, TwoSourcesAdvanceAtTheirMeanRateAndWrap) {
    ProbeNode* probe = nullptr;
    TestEngine e([&](TestGraph& g) {
        g.add<PhaseSourceNode>("slow", 0, 0.1f);
        g.add<PhaseSourceNode>("fast", 1, 0.3f);
        probe = g.add<ProbeNode>("probe", 2);
    });
    std::vector<float> seen;
    probe->probe = [&](ProbeNode& p) {
        const float4* ph = p.input().collectPhase();
        EXPECT_EQ(ph, p.input().phase);
        const auto v = lane0(ph, p.globals->blockSize);
        seen.insert(seen.end(), v.begin(), v.end());
    };
    probe->input().wire(*e.graph->getPort(0));
    probe->input().wire(*e.graph->getPort(1));
    // The averaged phase has to carry on from one block to the next; a restart or a lost step at
    // samples 256 or 512 would shift the later values.
    for (int i = 0; i < 3; ++i) e.graph->render();  // crosses block boundaries

    ASSERT_EQ(seen.size(), 768u);
    for (size_t k = 0; k < seen.size(); ++k) {
        ASSERT_GE(seen[k], 0.0f) << "frame " << k;
        ASSERT_LT(seen[k], 1.0f) << "frame " << k;
        // The mean of 0.1 and 0.3 is 0.2 per sample, and the first sample has already advanced
        // once. So k = 0 expects 0.2, and k = 4 lands on the wrap, where rounding may give a value
        // near 0 or near 1; hence the circular comparison with a tolerance.
        const float expected = std::fmod(0.2f * static_cast<float>(k + 1), 1.0f);
        ASSERT_LT(circularDistance(seen[k], expected), 1e-3f) << "frame " << k << ": " << seen[k];
    }

    // The same average over a given list, from a given start phase, into a given block.
    const std::vector<Port*> both{e.graph->getPort(0), e.graph->getPort(1)};
    float4 dest[kMaxBlockSize];
    // Called after the passes, on the phase blocks the sources last wrote. The start phase
    // replaces the input's own running phase: the first values are 0.7, 0.9 and then 0.1 after the
    // wrap.
    const float4* got = Port::collectPhaseWithBuffers(probe, nullptr, dest, float4Splat(0.5f), both);
    EXPECT_EQ(got, dest);
    for (int i = 0; i < 10; ++i)
        EXPECT_LT(circularDistance(dest[i][0], std::fmod(0.5f + 0.2f * static_cast<float>(i + 1), 1.0f)), 1e-3f)
            << "frame " << i;
}
