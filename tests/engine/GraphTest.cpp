// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "Graph.h"
#include "TestGraph.h"
#include "foundation/HostClock.h"

namespace {

// One connection callback as seen by a node.
struct ConnCall {
    // Compared by address, so two nodes with equal names still count as different receivers.
    const Node* node;
    bool added;
    // Index of the port on the receiving node; source is the index of the port at the other end of
    // the cable.
    int port;
    int source;
    // Lets EXPECT_EQ compare whole vectors of calls, and with them the order in which the calls
    // came.
    bool operator==(const ConnCall&) const = default;
};

// GoogleTest finds this function by argument type, so it has to sit in the same namespace as
// ConnCall. It makes a failed log comparison readable.
void PrintTo(const ConnCall& c, std::ostream* os) {
    *os << (c.added ? "added" : "removed") << "(" << c.port << ", " << c.source << ") on " << c.node;
}

// A node that owns the ports it is given and logs its connection callbacks into a shared log,
// so a test sees which owner heard about a cable and in what order.
class ConnNode : public Node {
public:
    using PortSpec = std::tuple<std::string, int, Port::PortType>;
    // Not owned and may be null, in which case callbacks are ignored. A log has to outlive the
    // callbacks of the node.
    std::vector<ConnCall>* log;

    // The name "conn" and index -1 are placeholders: once added through the graph, the node is
    // found under the name and index given there.
    ConnNode(Graph* g, std::vector<ConnCall>* log, const std::vector<PortSpec>& ports)
        : Node(g, "conn", -1), log(log) {
        // Each listed port is claimed in the graph's own table, with this node as owner. The
        // indexes therefore have to be distinct across the nodes of a test.
        for (const auto& [name, index, type] : ports) g->getPort(index)->init(this, name, index, type, 0.0f);
    }
    // Does nothing, so port contents written by a test are not overwritten by this node.
    void process() override {}
    void addedConnection(int port, int source) override {
        if (log) log->push_back({this, true, port, source});
    }
    void removedConnection(int port, int source) override {
        if (log) log->push_back({this, false, port, source});
    }
};

// A graph with its facade whose patch has not been declared ready yet.
struct UnreadyEngine {
    // The device and graph are declared before the facade because its constructor takes their
    // addresses. Members are destroyed in reverse order, so the facade goes first.
    TestSoundDevice device;
    TestGraph graph;
    Vizer vizer;

    // The defaults give 16 ports and 16 nodes, so index 16 is the first one outside either table.
    explicit UnreadyEngine(int portMax = 16, int nodeMax = 16)
        : graph(portMax, nodeMax),
          vizer(&device, &graph, ".crvs", ".crvp", "Corvan", false, "/res/", "/app/", "/shared/", "/caches/") {
        device.setVizer(&vizer);
    }
};

// What a slice leaves in a port.
void fillMarkers(Port& p) {
    // The blocks are written directly here, so the graph is told about it explicitly. A port
    // without an owner or graph has nobody to tell.
    if (p._owner && p._owner->graph) p._owner->graph->noteBlocksWritten();
    // Marks the first vector and vector 255, so that clearing only part of a block is noticed.
    p.signal[0] = float4Splat(7.0f);
    p.signal[255] = float4Splat(7.0f);
    // Index 300 lies beyond the first 256 vectors, which catches a clear that covers the history
    // only as far as one such block.
    p.history[300] = float4Splat(7.0f);
    p.phase[5] = float4Splat(0.5f);
    p.lastPhase = float4Splat(0.25f);
    p.historyPosition = 64;
    p.historyActive = true;
}

// Checks the four lanes of each vector. Negative zero passes as zero, while a NaN compares unequal
// and fails.
bool blockIsZero(const float4* block, int vectors) {
    for (int i = 0; i < vectors; ++i)
        for (int l = 0; l < 4; ++l)
            if (block[i][l] != 0.0f) return false;
    return true;
}

// The counterpart of fillMarkers: it looks at the blocks in full and at the history state. Callers
// wrap it in a SCOPED_TRACE, since the line reported on a failure is the one in here.
void expectCleared(const Port& p) {
    EXPECT_TRUE(blockIsZero(p.signal, kMaxBlockSize));
    EXPECT_TRUE(blockIsZero(p.history, 2 * kMaxBlockSize));
    EXPECT_TRUE(blockIsZero(p.phase, kMaxBlockSize));
    EXPECT_TRUE(blockIsZero(&p.lastPhase, 1));
    EXPECT_EQ(p.historyPosition, 0);
    EXPECT_FALSE(p.historyActive);
}

}  // namespace

// ---- construction and init ----

TEST(GraphConstruction, InitSizesTablesFromProduct) {
    TestSoundDevice device;
    // Ten ports and seven nodes: the different sizes show a mix-up between the two tables.
    TestGraph g(10, 7);
    // The graph's constructor allocates no tables; they come into being when a facade is built
    // around the graph.
    EXPECT_EQ(g.ports, nullptr);
    EXPECT_EQ(g.nodes, nullptr);
    EXPECT_EQ(g.vizer, nullptr);

    // Building the facade links it into the graph and allocates both tables, with no further call
    // needed.
    Vizer v(&device, &g, ".crvs", ".crvp", "Corvan", false, "/res/", "/app/", "/shared/", "/caches/");
    EXPECT_EQ(g.vizer, &v);
    ASSERT_NE(g.ports, nullptr);
    ASSERT_NE(g.nodes, nullptr);
    EXPECT_EQ(g.getPort(0), &g.ports[0]);
    EXPECT_EQ(g.getPort(9), &g.ports[9]);
    // Index 10 is one past the end. getPort answers with the spare port, so its result can be used
    // without a null check, whereas getInput returns null.
    EXPECT_EQ(g.getPort(10), &g.sparePort);
    EXPECT_EQ(g.getInput(9), &g.ports[9]);
    EXPECT_EQ(g.getInput(10), nullptr);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(g.ports[i]._owner, nullptr) << i;
        EXPECT_TRUE(g.ports[i].sources.empty()) << i;
    }
    // Slots of the node table start as null, which is how an index that was not added is
    // recognised later.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(g.nodes[i], nullptr) << i;
    EXPECT_EQ(g.controllerTypeTop, 16);
    EXPECT_EQ(g.controllerTypeBottom, 3);
}

TEST(GraphConstruction, Defaults) {
    // The arguments are ports, nodes, oversampling factor and voices; the last two reappear in the
    // globals below.
    TestGraph g(8, 8, 4, 4);

    EXPECT_EQ(g.globals.hostRate, 44100.0f);
    EXPECT_EQ(g.globals.framesPerSlice, 256);
    EXPECT_EQ(g.globals.oversampling, 4);
    EXPECT_EQ(g.globals.voices, 4);
    EXPECT_EQ(g.globals.blockSize, 256);  // synced once by the constructor
    EXPECT_EQ(g.interpolationPhases, 4);
    EXPECT_EQ(g.messageQueue.length(), 16384u);
    // The queue has its full length from the start but holds no message.
    EXPECT_EQ(g.messageQueue.fillCount(), 0u);

    const platform::Timebase tb = platform::timebaseInfo();
    // The ratio numer / denom gives nanoseconds per tick, and 1e-9 turns that into seconds. With 1
    // / 1 a tick is 1e-9 s. The cast prevents an integer division.
    EXPECT_DOUBLE_EQ(g.secondsPerHostTick, static_cast<double>(tb.numer) / tb.denom * 1e-9);
    // The two factors have to stay reciprocal, so that converting to ticks and back gives the same
    // time.
    EXPECT_DOUBLE_EQ(g.secondsPerHostTick * g.hostTicksPerSecond, 1.0);

    EXPECT_TRUE(blockIsZero(g.zeroBlock, kMaxBlockSize));
    EXPECT_TRUE(blockIsZero(g.scratchBlockA, kMaxBlockSize));
    EXPECT_TRUE(blockIsZero(g.scratchBlockB, kMaxBlockSize));

    // Value and target both start at 1, so neither gain has a ramp to run at the beginning.
    for (const dsp::OnePoleSmoother* s : {&g.outputGain, &g.bridgeGain}) {
        EXPECT_EQ(s->value, 1.0f);
        EXPECT_EQ(s->target, 1.0f);
        EXPECT_EQ(s->timeConstant, 0.0005f);
    }

    // A new graph is not ready, and the lookups by node or parameter refuse to answer until
    // setSignalPathReady has been called.
    EXPECT_FALSE(g.isSignalPathReady());
    EXPECT_FALSE(g.dynamicProcessingAllowed.load());
    EXPECT_FALSE(g.dynamicProcessingRequested.load());
    EXPECT_FALSE(g.isSwitchingState());
    EXPECT_TRUE(g.isProcessingSynthMessages());
    EXPECT_TRUE(g.firstRenderInBuffer());
    EXPECT_EQ(g.inNumberFrames(), 0u);
    EXPECT_EQ(g.nextParamIndex, 0);

    // Settings kept with the patch or the user.
    EXPECT_TRUE(g.ecoMode);
    EXPECT_TRUE(g.phaseTracking);
    EXPECT_EQ(g.tempo, 120.0f);
    EXPECT_EQ(g.activeTempo, 120.0f);
    EXPECT_EQ(g.linkTempo, 0.0f);
    EXPECT_EQ(g.octave, 48);
    EXPECT_EQ(g.pitchBendRange, 2);
    EXPECT_EQ(g.modWheelRange, 1.0f);
    EXPECT_EQ(g.silenceWarning, SilenceWarning::NoGate);
    // Pins the numeric values, so reordering the enumerators is noticed here.
    EXPECT_EQ(static_cast<int>(SilenceWarning::Silent), 1);
    EXPECT_EQ(static_cast<int>(SilenceWarning::Sounding), 2);
    EXPECT_TRUE(g.recorderBeep);
    EXPECT_TRUE(g.getRecorderBeep());
    EXPECT_TRUE(g.tooltips);
    // Several flags share one check: it fails as soon as one of them is on, without telling which.
    EXPECT_FALSE(g.backgroundAudio || g.measurementMode || g.defaultFromPreset || g.knobsCircular);
    EXPECT_TRUE(g.controllerHiddenTop);
    EXPECT_FALSE(g.controllerHiddenBottom);
    EXPECT_TRUE(g.sendNotes);
    EXPECT_FALSE(g.sendArp || g.sendPolyPressure || g.sendChannelPressure || g.sendVelocity ||
                 g.sendKnobsSwitches);
    EXPECT_TRUE(g.displayMod && g.displayScope && g.displayWalls && g.displayGrid && g.displayPath);
    EXPECT_FALSE(g.displayRotate);
    EXPECT_FALSE(g.shareWithAudioCopy);
    EXPECT_TRUE(g.shareWithCDQuality);
    EXPECT_EQ(g.noteOffFlipMask.load(), 0u);

    // Base answers of the product operations.
    EXPECT_EQ(g.getSongCount(), 1);
    EXPECT_FALSE(g.stopsWhenPressingRecordWhileRecording());
    // These are the answers of a graph that does not override the operations; a product may give
    // others.
    EXPECT_EQ(g.getOutputMPEPitchBendRange(), 48.0f);
}

TEST(GraphConstruction, InterpolationTableHoldsCatmullRomWeights) {
    struct Expected {
        int i;
        // Weights of four successive points. The row for t = 3/4 is the row for t = 1/4 reversed,
        // because the point lies equally far from the opposite end.
        float w0, w1, w2, w3;
    };
    // Four phases: t = 1/4, 1/2, 3/4 (exact in binary, so exact weights).
    const Expected table[] = {
        {1, -0.0703125f, 0.8671875f, 0.2265625f, -0.0234375f},
        {2, -0.0625f, 0.5625f, 0.5625f, -0.0625f},
        {3, -0.0234375f, 0.2265625f, 0.8671875f, -0.0703125f},
    };
    TestGraph g(4, 4, 4, 4);
    ASSERT_EQ(g.interpolationPhases, 4);
    for (const Expected& x : table) {
        SCOPED_TRACE(x.i);
        // For i = 2, t is 1/2 and the first weight is -0.5 * 0.125 + 0.25 - 0.25 = -0.0625, as in
        // the table. Entry 0 is not looked at: it would fall exactly on a sample.
        const InterpolationEntry& e = g.interpolationTable[x.i];
        EXPECT_EQ(e.i, x.i);
        EXPECT_FLOAT_EQ(e.t, x.i / 4.0f);
        EXPECT_NEAR(e.w0, x.w0, 1e-7);
        EXPECT_NEAR(e.w1, x.w1, 1e-7);
        EXPECT_NEAR(e.w2, x.w2, 1e-7);
        EXPECT_NEAR(e.w3, x.w3, 1e-7);
    }
}

TEST(GraphConstruction, InterpolationWeightsSumToOneForAnyOversampling) {
    // Three is included because thirds are not exact in binary, hence the tolerances below.
    for (int n : {2, 3, 8, 16}) {
        TestGraph g(4, 4, n, 4);
        ASSERT_EQ(g.interpolationPhases, n);
        for (int i = 1; i < n; ++i) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << " i=" << i);
            const InterpolationEntry& e = g.interpolationTable[i];
            const double t = static_cast<double>(i) / n;
            EXPECT_EQ(e.i, i);
            EXPECT_NEAR(e.t, t, 1e-7);
            // Only the outer weights are compared with their formulas; the two inner ones are
            // covered by the sum.
            EXPECT_NEAR(e.w0, -0.5 * t * t * t + t * t - 0.5 * t, 1e-6);
            EXPECT_NEAR(e.w3, 0.5 * t * t * t - 0.5 * t * t, 1e-6);
            // A sum of one means that a constant signal passes through the interpolation with its
            // level unchanged.
            EXPECT_NEAR(e.w0 + e.w1 + e.w2 + e.w3, 1.0, 1e-6);
            // Each entry keeps its own history, which has to start silent.
            for (const float4& h : e.history) EXPECT_TRUE(blockIsZero(&h, 1));
        }
    }
}

// ---- adding ----

TEST(GraphAdding, ParamsGetConsecutiveIndexesKindsAndNames) {
    Param *k = nullptr, *t = nullptr, *s = nullptr;
    // The lambda adds the parameters while the engine is being built, before the graph is declared
    // ready. Later additions are refused.
    TestEngine e([&](TestGraph& g) {
        k = g.addKParam("cutoff_k", 40, 10, 0.0f, 1.0f, 0.5f, 0, nullptr);
        t = g.addTParam("wave_t", 41, 11, 0.0f, 3.0f, 1.0f, 4, nullptr);
        s = g.addSParam("mode_s", 42, 12, -1.0f, 1.0f, 0.0f, nullptr);
    });
    TestGraph& g = *e.graph;
    ASSERT_NE(k, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(s, nullptr);

    // The expected values of one parameter. addSParam takes no step count, so its row expects 0
    // steps.
    struct Row {
        Param* p;
        const char* name;
        int paramIndex, kind, nodeIndex, portIndex;
        Param::Range range;
    };
    const Row rows[] = {
        {k, "cutoff_k", 0, Param::K, 40, 10, {0.0f, 1.0f, 0.5f, 0}},
        {t, "wave_t", 1, Param::T, 41, 11, {0.0f, 3.0f, 1.0f, 4}},
        {s, "mode_s", 2, Param::S, 42, 12, {-1.0f, 1.0f, 0.0f, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.p->name, r.name);  // stored unchanged, renamed from "param ..."
        EXPECT_EQ(r.p->paramIndex, r.paramIndex);
        EXPECT_EQ(r.p->kind, r.kind);
        EXPECT_EQ(r.p->index, r.nodeIndex);
        EXPECT_EQ(r.p->portIndex, r.portIndex);
        EXPECT_EQ(r.p->range.minimum, r.range.minimum);
        EXPECT_EQ(r.p->range.maximum, r.range.maximum);
        EXPECT_EQ(r.p->range.defaultValue, r.range.defaultValue);
        EXPECT_EQ(r.p->range.steps, r.range.steps);
        // The same object has to be found by parameter index, by parameter name, by node name and
        // by node index.
        EXPECT_EQ(g.getParamByIndex(r.paramIndex), r.p);
        EXPECT_EQ(g.getParam(r.name), r.p);
        EXPECT_EQ(g.getNode(r.name), r.p);
        EXPECT_EQ(g.getNode(r.nodeIndex), r.p);
        // A parameter claims its port as an output named "out", so a cable can start from it like
        // from any other node.
        const Port* port = g.getPort(r.portIndex);
        EXPECT_EQ(port->_owner, r.p);
        EXPECT_EQ(port->name, "out");
        EXPECT_EQ(port->type, Port::Output);
        EXPECT_EQ(port->impedance, 0.0f);
    }
    EXPECT_EQ(g.params, (std::vector<Param*>{k, t, s}));
    // Parameters are also nodes and join the processing list in the order in which they were
    // added.
    EXPECT_EQ(g.processingList, (std::vector<Node*>{k, t, s}));
    EXPECT_EQ(g.nextParamIndex, 3);
}

TEST(GraphAdding, RefusedParamStillConsumesItsIndex) {
    Param *first = nullptr, *refused = nullptr, *next = nullptr;
    ::testing::internal::CaptureStderr();
    // The refusal prints a message, so stderr is captured around the construction to keep the test
    // output readable.
    TestEngine e([&](TestGraph& g) {
        first = g.addKParam("a_k", 40, 10, 0.0f, 1.0f, 0.0f, 0, nullptr);
        // nodeMax is one past the last valid node index.
        refused = g.addKParam("bad_k", g.nodeMax, 11, 0.0f, 1.0f, 0.0f, 0, nullptr);  // outside the node table
        next = g.addKParam("b_k", 41, 12, 0.0f, 1.0f, 0.0f, 0, nullptr);
    });
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(refused, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(first->paramIndex, 0);
    // The refused parameter used up index 1, so the next one gets 2. A parameter's index can
    // therefore differ from its position in params, which is 1 here.
    EXPECT_EQ(next->paramIndex, 2);
    EXPECT_EQ(e.graph->params, (std::vector<Param*>{first, next}));
    EXPECT_EQ(e.graph->getNode("bad_k"), nullptr);
}

TEST(GraphAdding, AddingAfterReadyIsRefusedWithExactText) {
    ConnNode* live = nullptr;
    Param* p = nullptr;
    TestEngine e([&](TestGraph& g) {
        p = g.addKParam("cutoff_k", 40, 10, 0.0f, 1.0f, 0.5f, 0, nullptr);
        // Port 4 belongs to this node, and the late parameters below ask for the same port. If one
        // of them got as far as initialising it, the owner, name or type would change.
        live = g.add<ConnNode>("live", nullptr, std::vector<ConnNode::PortSpec>{{"in", 4, Port::Input}});
    });
    TestGraph& g = *e.graph;
    Port& livePort = *g.getPort(4);
    // A marker in the live signal: initialising the port again would be expected to disturb it.
    livePort.signal[3] = float4Splat(9.0f);
    const size_t processing = g.processingList.size();
    const int indexBefore = g.nextParamIndex;

    using Add = std::function<Param*()>;
    // Each row pairs an attempt with the exact text it has to print, including the final newline.
    const std::pair<Add, std::string> params[] = {
        {[&] { return g.addKParam("late_k", 43, 4, 0.0f, 1.0f, 0.0f, 0, nullptr); },
         "Can't add param 'late_k' since signal path is ready.\n"},
        {[&] { return g.addTParam("late_t", 44, 4, 0.0f, 1.0f, 0.0f, 2, nullptr); },
         "Can't add param 'late_t' since signal path is ready.\n"},
        {[&] { return g.addSParam("late_s", 45, 4, 0.0f, 1.0f, 0.0f, nullptr); },
         "Can't add param 'late_s' since signal path is ready.\n"},
    };
    for (const auto& [add, text] : params) {
        SCOPED_TRACE(text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(add(), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), text);
    }
    EXPECT_EQ(g.nextParamIndex, indexBefore + 3);  // refused ones are counted too

    // addParam itself refuses as well (the parameter stays the caller's).
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(g.addParam("again_k", p), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Can't add param 'again_k' since signal path is ready.\n");

    // Allocated directly and without ports, so that only the call to addNode is being tested.
    auto* late = new ConnNode(&g, nullptr, {});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(g.addNode("late", late, 7), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Can't add node 'late' with index '7' since signal path is ready.\n");
    EXPECT_EQ(g.getNode(7), nullptr);
    EXPECT_EQ(g.getNode("late"), nullptr);
    delete late;  // refused, so still ours

    // The live patch is untouched.
    EXPECT_EQ(livePort._owner, live);
    EXPECT_EQ(livePort.name, "in");
    EXPECT_EQ(livePort.type, Port::Input);
    EXPECT_EQ(livePort.signal[3][0], 9.0f);
    EXPECT_EQ(g.params, (std::vector<Param*>{p}));
    EXPECT_EQ(g.processingList.size(), processing);
    EXPECT_EQ(g.getParam("late_k"), nullptr);
    // The counter has moved past 1, but no parameter was stored under that index, so the lookup
    // finds nothing.
    EXPECT_EQ(g.getParamByIndex(1), nullptr);
}

TEST(GraphAdding, SameNameReplacesNameEntryButBothRender) {
    ConnNode *a = nullptr, *b = nullptr;
    TestEngine e([&](TestGraph& g) {
        // Nodes added without an explicit index get 0 and 1 here, which is what the lookups by
        // index below rely on.
        a = g.add<ConnNode>("dup", nullptr, std::vector<ConnNode::PortSpec>{});
        b = g.add<ConnNode>("dup", nullptr, std::vector<ConnNode::PortSpec>{});
    });
    TestGraph& g = *e.graph;
    EXPECT_EQ(g.getNode("dup"), b);
    // The first node has lost its entry in the name map but can still be reached by index and is
    // still rendered.
    EXPECT_EQ(g.getNode(0), a);
    EXPECT_EQ(g.getNode(1), b);
    EXPECT_EQ(a->name, "dup");
    EXPECT_EQ(g.nodesByName.size(), 1u);
    EXPECT_EQ(g.processingList, (std::vector<Node*>{a, b}));
    // Both are freed with the graph: the leak checker covers the replaced one.
}

// ---- lookups ----

TEST(GraphLookups, BeforeReadyPrintAndReturnNull) {
    UnreadyEngine e;
    TestGraph& g = e.graph;
    // Both objects exist at this point, so a null answer comes from the readiness check and not
    // from a failed search.
    g.add<ConnNode>("osc", nullptr, std::vector<ConnNode::PortSpec>{});
    g.addKParam("cutoff_k", 5, 3, 0.0f, 1.0f, 0.5f, 0, nullptr);

    using Lookup = std::function<const void*()>;
    // Returning const void* lets lookups with different result types share one table.
    const std::pair<Lookup, std::string> cases[] = {
        {[&] { return g.getNode(0); }, "Can't get node with index '0' since signal path is not ready.\n"},
        {[&] { return g.getNode("osc"); }, "Can't get node 'osc' since signal path is not ready.\n"},
        {[&] { return g.getParam("cutoff_k"); }, "Can't get param 'cutoff_k' since signal path is not ready.\n"},
        {[&] { return g.getParamByIndex(0); }, "Can't get param with index '0' since signal path is not ready.\n"},
    };
    for (const auto& [lookup, text] : cases) {
        SCOPED_TRACE(text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(lookup(), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), text);
    }

    // Once ready, the same lookups answer.
    g.setSignalPathReady();
    EXPECT_NE(g.getNode(0), nullptr);
    EXPECT_NE(g.getNode("osc"), nullptr);
    EXPECT_NE(g.getParam("cutoff_k"), nullptr);
    EXPECT_NE(g.getParamByIndex(0), nullptr);
}

TEST(GraphLookups, OutOfRangeIndexes) {
    TestEngine e([](TestGraph& g) {
        g.add<ConnNode>("osc", nullptr, std::vector<ConnNode::PortSpec>{});
        // Node index 5 and port 3 are chosen explicitly, which leaves gaps in the table for the
        // lookups below.
        g.addKParam("cutoff_k", 5, 3, 0.0f, 1.0f, 0.5f, 0, nullptr);
    });
    TestGraph& g = *e.graph;
    const int nodeMax = g.getNodeIndexMax();
    const int portMax = g.getPortIndexMax();

    EXPECT_EQ(g.getNode(-1), nullptr);
    EXPECT_EQ(g.getNode(nodeMax), nullptr);
    // Inside the table but empty, so this is a different case from the two indexes outside it.
    EXPECT_EQ(g.getNode(nodeMax - 1), nullptr);  // never added
    EXPECT_EQ(g.getNode(4), nullptr);            // never added
    EXPECT_NE(g.getNode(5), nullptr);
    EXPECT_EQ(g.getNode("missing"), nullptr);

    EXPECT_EQ(g.getParamByIndex(-1), nullptr);
    // With a single parameter, 1 is the first index without one.
    EXPECT_EQ(g.getParamByIndex(1), nullptr);
    EXPECT_EQ(g.getParam("missing"), nullptr);
    EXPECT_EQ(g.getParam("osc"), nullptr);  // a node, not a parameter

    // getPort answers both below and above the range with the shared spare port, while getInput
    // and getOutput give null.
    EXPECT_EQ(g.getPort(-5), &g.sparePort);
    EXPECT_EQ(g.getPort(portMax), &g.sparePort);
    EXPECT_EQ(g.getPort(portMax - 1), &g.ports[portMax - 1]);
    EXPECT_EQ(g.getInput(-5), nullptr);
    EXPECT_EQ(g.getInput(portMax), nullptr);
    EXPECT_EQ(g.getOutput(-5), nullptr);
    EXPECT_EQ(g.getOutput(portMax), nullptr);
    // Neither call looks at the direction: port 3 is the parameter's output, and getInput returns
    // it all the same.
    EXPECT_EQ(g.getInput(3), &g.ports[3]);
    EXPECT_EQ(g.getOutput(3), &g.ports[3]);
}

TEST(GraphLookups, ParamByNameIsFirstMatch) {
    Param *first = nullptr, *second = nullptr;
    TestEngine e([&](TestGraph& g) {
        first = g.addKParam("level_k", 40, 10, 0.0f, 1.0f, 0.5f, 0, nullptr);
        second = g.addKParam("level_k", 41, 11, 0.0f, 1.0f, 0.5f, 0, nullptr);
    });
    // The two lookups disagree on duplicates: getParam gives the first one added, getNode the
    // last. Code that relies on names needs them to be unique.
    EXPECT_EQ(e.graph->getParam("level_k"), first);
    EXPECT_EQ(e.graph->getNode("level_k"), second);  // the name map keeps the later one
    EXPECT_EQ(e.graph->getParamByIndex(1), second);
}

TEST(GraphLookups, JackLookups) {
    Jack *oscOut = nullptr, *oscOutAlt = nullptr, *oscSync = nullptr, *vcfIn = nullptr, *lfoOut = nullptr;
    TestEngine e([&](TestGraph& g) {
        using P = ConnNode::PortSpec;
        g.add<ConnNode>("osc", nullptr, std::vector<P>{{"out", 0, Port::Output}, {"sync", 1, Port::Input}});
        g.add<ConnNode>("vcf", nullptr, std::vector<P>{{"in", 2, Port::Input}, {"out", 3, Port::Output}});
        g.add<ConnNode>("lfo", nullptr, std::vector<P>{{"out", 4, Port::Output}});
        // The jacks are added after the nodes, because addJack requires the port to have an owner
        // already.
        oscOut = g.addJack("osc_out", 0, Port::Output);
        oscOutAlt = g.addJack("osc_out_multi", 0, Port::Bidirectional);  // second jack on the same port
        oscSync = g.addJack("osc_sync", 1, Port::Input);
        vcfIn = g.addJack("vcf_in", 2, Port::Input);
        lfoOut = g.addJack("osc_out", 4, Port::Output);  // same jack name as the first
    });
    TestGraph& g = *e.graph;

    ASSERT_EQ(g.jacks.size(), 5u);
    EXPECT_EQ(oscOut->port, g.getPort(0));
    EXPECT_EQ(oscOut->type, Port::Output);
    // Two jacks may share a port and still differ in type; the type belongs to the jack.
    EXPECT_EQ(oscOutAlt->port, g.getPort(0));
    EXPECT_EQ(oscOutAlt->type, Port::Bidirectional);

    // By port index: first jack of that port.
    EXPECT_EQ(g.getJack(0), oscOut);
    EXPECT_EQ(g.getJack(1), oscSync);
    EXPECT_EQ(g.getJack(2), vcfIn);
    EXPECT_EQ(g.getJack(3), nullptr);  // a port without a jack
    EXPECT_EQ(g.getJack(-1), nullptr);

    // By name: first jack of that name.
    EXPECT_EQ(g.getJack(std::string("osc_out")), oscOut);
    EXPECT_EQ(g.getJack(std::string("osc_out_multi")), oscOutAlt);
    EXPECT_EQ(g.getJack(std::string("nope")), nullptr);

    // By node and port names.
    EXPECT_EQ(g.getJack("osc", "out"), oscOut);
    EXPECT_EQ(g.getJack("osc", "sync"), oscSync);
    EXPECT_EQ(g.getJack("lfo", "out"), lfoOut);
    // Port 3 exists and belongs to "vcf", but it has no jack, so the result is null just as for an
    // unknown port or node.
    EXPECT_EQ(g.getJack("vcf", "out"), nullptr);
    EXPECT_EQ(g.getJack("osc", "in"), nullptr);
    EXPECT_EQ(g.getJack("nobody", "out"), nullptr);

    // With a jack name; empty means the first jack of the port.
    EXPECT_EQ(g.getJack("osc", "out", ""), oscOut);
    EXPECT_EQ(g.getJack("osc", "out", "osc_out_multi"), oscOutAlt);
    EXPECT_EQ(g.getJack("osc", "out", "osc_out"), oscOut);
    EXPECT_EQ(g.getJack("lfo", "out", "osc_out"), lfoOut);
    // The jack name has to match on the port that was asked for; a jack of that name elsewhere
    // does not count.
    EXPECT_EQ(g.getJack("osc", "out", "vcf_in"), nullptr);
    EXPECT_EQ(g.getJack("osc", "sync", "osc_out"), nullptr);
}

TEST(GraphDeathTest, JackOnPortWithoutOwnerAborts) {
    // An index inside the table whose port no node initialised, and indexes that fall on the
    // spare port, which never has an owner.
    for (int index : {3, -1, 16}) {
        SCOPED_TRACE(index);
        // The statement runs in a child process, so the abort does not end the test program. The
        // engine is built inside it, and the text is matched against what the child prints to
        // stderr.
        EXPECT_DEATH(
            {
                UnreadyEngine e(16, 16);
                e.graph.addJack("orphan", index, Port::Input);
            },
            "port->_owner != NULL");
    }
}

// ---- flags and guards ----

TEST(GraphFlags, EcoHandshake) {
    TestGraph g;
    EXPECT_FALSE(g.isDynamicProcessingAllowed());  // nothing requested yet

    // Sets only the request flag. It takes effect when isDynamicProcessingAllowed is next called.
    g.requestAllowDynamicProcessing();
    EXPECT_TRUE(g.dynamicProcessingRequested.load());
    EXPECT_FALSE(g.dynamicProcessingAllowed.load());  // only the render thread turns it on
    // This call does more than answer: it consumes the request and turns the permission on, which
    // is why the request flag is clear afterwards.
    EXPECT_TRUE(g.isDynamicProcessingAllowed());
    EXPECT_FALSE(g.dynamicProcessingRequested.load());
    EXPECT_TRUE(g.isDynamicProcessingAllowed());

    // Prevent switches off at once and cancels a pending request.
    g.requestAllowDynamicProcessing();
    // With the permission on and a request pending, one call clears both.
    g.preventDynamicProcessing();
    EXPECT_FALSE(g.dynamicProcessingAllowed.load());
    EXPECT_FALSE(g.dynamicProcessingRequested.load());
    EXPECT_FALSE(g.isDynamicProcessingAllowed());

    // A second prevent while already off changes nothing, a pending request included.
    g.requestAllowDynamicProcessing();
    g.preventDynamicProcessing();
    EXPECT_TRUE(g.dynamicProcessingRequested.load());
    EXPECT_FALSE(g.dynamicProcessingAllowed.load());
    // The request that survived is granted at this call, so skipping is back even though prevent
    // was called after the request.
    EXPECT_TRUE(g.isDynamicProcessingAllowed());
}

TEST(GraphFlags, AutoPreventDynamicProcessingGuard) {
    TestGraph g;
    g.requestAllowDynamicProcessing();
    // The call is needed for its effect as well: it completes the handshake, so that the guard has
    // a permission to take away.
    ASSERT_TRUE(g.isDynamicProcessingAllowed());
    {
        // The guard withdraws the permission when constructed and requests it again when
        // destroyed.
        AutoPreventDynamicProcessing guard(&g);
        // Asked twice, because the call can itself grant a pending request; neither call may do so
        // inside the scope.
        EXPECT_FALSE(g.isDynamicProcessingAllowed());
        EXPECT_FALSE(g.isDynamicProcessingAllowed());
    }
    // Leaving the scope only makes a request. The permission itself stays off until the next
    // question.
    EXPECT_TRUE(g.dynamicProcessingRequested.load());
    EXPECT_FALSE(g.dynamicProcessingAllowed.load());
    EXPECT_TRUE(g.isDynamicProcessingAllowed());  // back at the first ask after the guard

    // With eco mode off, skipping is never allowed, though the handshake still completes.
    g.ecoMode = false;
    {
        AutoPreventDynamicProcessing guard(&g);
    }
    EXPECT_FALSE(g.isDynamicProcessingAllowed());
    // The permission is on, but eco mode holds back the answer. That is why setting ecoMode again
    // is enough below, without a new request.
    EXPECT_TRUE(g.dynamicProcessingAllowed.load());
    g.ecoMode = true;
    EXPECT_TRUE(g.isDynamicProcessingAllowed());
}

namespace {
// Records the flags at the moment the product's state-switch hooks run.
class SwitchProbeGraph : public TestGraph {
public:
    // The two flags as they stood on entry to a hook.
    struct Seen {
        bool processing;
        bool switching;
    };
    std::vector<Seen> atBegin, atEnd;
    void beginStateSwitch() override {
        // Recorded before the base class runs, so nothing done there can alter what is seen.
        atBegin.push_back({isProcessingSynthMessages(), isSwitchingState()});
        TestGraph::beginStateSwitch();
    }
    void endStateSwitch() override {
        atEnd.push_back({isProcessingSynthMessages(), isSwitchingState()});
        TestGraph::endStateSwitch();
    }
};
}  // namespace

TEST(GraphFlags, AutoSwitchingStateOrder) {
    SwitchProbeGraph g;
    {
        // The guard calls the begin hook when constructed and the end hook when destroyed; the
        // counters confirm one call each.
        AutoSwitchingState guard(&g);
        EXPECT_TRUE(g.isSwitchingState());
        EXPECT_FALSE(g.isProcessingSynthMessages());
        EXPECT_EQ(g.stateSwitchBegins, 1);
        EXPECT_EQ(g.stateSwitchEnds, 0);
    }
    EXPECT_FALSE(g.isSwitchingState());
    EXPECT_TRUE(g.isProcessingSynthMessages());
    EXPECT_EQ(g.stateSwitchEnds, 1);

    // Messages stop before the product's hook; the switching flag rises after it.
    ASSERT_EQ(g.atBegin.size(), 1u);
    EXPECT_FALSE(g.atBegin[0].processing);
    EXPECT_FALSE(g.atBegin[0].switching);
    // On exit the switching flag falls first; messages resume only after the hook.
    ASSERT_EQ(g.atEnd.size(), 1u);
    EXPECT_FALSE(g.atEnd[0].switching);
    EXPECT_FALSE(g.atEnd[0].processing);

    // The message flag can also be switched directly, outside any state switch.
    g.flagStopProcessingSynthMessages();
    EXPECT_FALSE(g.isProcessingSynthMessages());
    g.flagStartProcessingSynthMessages();
    EXPECT_TRUE(g.isProcessingSynthMessages());
}

TEST(GraphFlags, MidiSeenFlagsCheckAndReset) {
    TestGraph g;
    struct Side {
        const char* name;
        std::function<void()> event;
        std::function<bool()> check;
        // Reads the flag of the opposite direction, to show that the two are independent.
        std::function<bool()> otherCheck;
    };
    const Side sides[] = {
        {"input", [&] { g.midiInputEvent(); }, [&] { return g.checkAndResetMidiInputEvent(); },
         [&] { return g.checkAndResetMidiOutputEvent(); }},
        {"output", [&] { g.midiOutputEvent(); }, [&] { return g.checkAndResetMidiOutputEvent(); },
         [&] { return g.checkAndResetMidiInputEvent(); }},
    };
    for (const Side& s : sides) {
        SCOPED_TRACE(s.name);
        EXPECT_FALSE(s.check());
        // Two events before one check: this is a flag and not a counter, so the first check
        // returns true and the second already returns false.
        s.event();
        s.event();
        // Comes before the matching check, so that the flag is known to be set only on its own
        // side at some point of the round.
        EXPECT_FALSE(s.otherCheck());
        EXPECT_TRUE(s.check());
        EXPECT_FALSE(s.check());
    }
}

TEST(GraphFlags, ARenderRunsFromTheHostsBuffersUntilItStops) {
    // Only the frame count matters in this test; the lambda fills in the remaining arguments with
    // fixed values.
    auto start = [](Graph& g, unsigned frames) { g.bufferStart(frames, 0, 1024.0, 0, 0.0, 1.0, false, false, 0.0); };
    TestEngine e([](TestGraph&) {});
    TestGraph& g = *e.graph;
    EXPECT_FALSE(g.renderProgress().isRendering());  // no host buffer seen yet
    start(g, 0);
    EXPECT_FALSE(g.renderProgress().isRendering());  // a buffer without frames renders nothing
    start(g, 256);
    EXPECT_TRUE(g.renderProgress().isRendering());
    g.renderStopped();  // the host stopped processing or deactivated
    EXPECT_FALSE(g.renderProgress().isRendering());
    // Stopping is not final: the next buffer with frames marks the graph as rendering again.
    start(g, 256);
    EXPECT_TRUE(g.renderProgress().isRendering());
}

// ---- small operations ----

TEST(GraphSmallOps, MonoLegatoDerivation) {
    // Expected results for the two settings. Poly wins over legato; without poly, legato decides
    // between the two single-voice modes, so mono and asLegato are not both true in any row.
    struct Row {
        bool poly, legato, mono, asLegato;
    };
    const Row rows[] = {
        {true, false, false, false},
        {true, true, false, false},
        {false, false, true, false},
        {false, true, false, true},
    };
    TestGraph g;
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "poly=" << r.poly << " legato=" << r.legato);
        g.poly = r.poly;
        g.legato = r.legato;
        EXPECT_EQ(g.isOperatingAsMono(), r.mono);
        EXPECT_EQ(g.isOperatingAsLegato(), r.asLegato);
    }
}

TEST(GraphSmallOps, PitchBendRanges) {
    TestEngine e([](TestGraph&) {});
    TestGraph& g = *e.graph;
    // Without values received over MIDI, wheel and notes both use the range from the settings.
    EXPECT_EQ(g.getWheelPitchBendRange(), 2.0f);
    EXPECT_EQ(g.getNotePitchBendRange(), 2.0f);
    EXPECT_FALSE(g.hasRPNPitchBendSensitivity());

    g.pitchBendRange = 12;
    EXPECT_EQ(g.getWheelPitchBendRange(), 12.0f);
    EXPECT_EQ(g.getNotePitchBendRange(), 12.0f);

    // The manager value replaces the settings range for the wheel alone. Receiving one of the two
    // values is enough for hasRPNPitchBendSensitivity to be true.
    g.setManagerPitchBendSensitivity(24.0f);
    EXPECT_EQ(g.managerPitchBendSensitivity, 24.0f);
    EXPECT_EQ(e.device.midiSettingsNotifications, 1);
    EXPECT_TRUE(g.hasRPNPitchBendSensitivity());
    EXPECT_EQ(g.getWheelPitchBendRange(), 24.0f);
    EXPECT_EQ(g.getNotePitchBendRange(), 12.0f);

    // The member value does the same for notes and leaves the wheel at 24.
    g.setMemberPitchBendSensitivity(48.0f);
    EXPECT_EQ(g.memberPitchBendSensitivity, 48.0f);
    EXPECT_EQ(e.device.midiSettingsNotifications, 2);
    EXPECT_EQ(g.getNotePitchBendRange(), 48.0f);
    EXPECT_EQ(g.getWheelPitchBendRange(), 24.0f);

    // Zero means "not received": back to the settings range, and still announced.
    g.setManagerPitchBendSensitivity(0.0f);
    g.setMemberPitchBendSensitivity(0.0f);
    // Each of the four calls notifies the device once, the two that reset a value included.
    EXPECT_EQ(e.device.midiSettingsNotifications, 4);
    EXPECT_FALSE(g.hasRPNPitchBendSensitivity());
    EXPECT_EQ(g.getWheelPitchBendRange(), 12.0f);
    EXPECT_EQ(g.getNotePitchBendRange(), 12.0f);
}

TEST(GraphSmallOps, UiCallbackReachesUserInterface) {
    // Declared before the engine, so it is destroyed after it and stays valid while the device
    // points to it.
    RecordingUI ui;
    Param* p = nullptr;
    TestEngine e([&](TestGraph& g) { p = g.addKParam("cutoff_k", 40, 10, 0.0f, 1.0f, 0.5f, 0, nullptr); });
    e.device.setSynthUIProtocol(&ui);

    // A static function, so the facade is passed in as the context through which the user
    // interface is reached.
    Graph::uiCallback(e.vizer.get(), "drive_k", 0.25f);
    // Every parameter gets the graph's callback, so a synth-side change reaches the widget.
    p->updateValue(0.75f);
    Graph::uiCallback(nullptr, "ignored_k", 1.0f);  // no facade: nothing to reach

    using V = std::vector<std::pair<std::string, float>>;
    // Both values arrive in call order, and the call with the null context leaves no trace.
    EXPECT_EQ(ui.values, (V{{"drive_k", 0.25f}, {"cutoff_k", 0.75f}}));
    // Detaches the recording interface before the engine is taken down.
    e.device.setSynthUIProtocol(nullptr);
}

TEST(GraphSmallOps, BundlePresetPath) {
    TestEngine e([](TestGraph&) {});
    // The path is made of the shared root, "presets", the bank, and the name with its extension.
    // The extension carries its own dot, so an empty one adds nothing.
    EXPECT_EQ(e.graph->bundlePresetPath("Factory", "Bright Pad", ".crvp"), "/shared/presets/Factory/Bright Pad.crvp");
    EXPECT_EQ(e.graph->bundlePresetPath("User", "x", ""), "/shared/presets/User/x");
}

TEST(GraphSmallOps, VoiceLimitIsTheVoiceCount) {
    for (int voices : {1, 4, 6}) {
        // The fourth argument is the voice count, and it is the value that getVoiceLimit has to
        // return whatever was set.
        TestGraph g(4, 4, 4, voices);
        g.setVoiceLimit(2.0f);  // the base keeps no limit of its own
        EXPECT_EQ(g.getVoiceLimit(), static_cast<float>(voices));
    }
}

TEST(GraphSmallOps, UpdateParamsResetValuesOnlyForK) {
    Param *k = nullptr, *t = nullptr, *s = nullptr;
    TestEngine e([&](TestGraph& g) {
        k = g.addKParam("a_k", 40, 10, 0.0f, 1.0f, 0.2f, 0, nullptr);
        t = g.addTParam("b_t", 41, 11, 0.0f, 1.0f, 0.2f, 0, nullptr);
        s = g.addSParam("c_s", 42, 12, 0.0f, 1.0f, 0.2f, nullptr);
    });
    // Moves the values away from the default 0.2, so that a reset value which follows can be told
    // from one that stays.
    for (Param* p : {k, t, s}) p->setValue(0.9f);
    e.graph->updateParamsResetValues();
    EXPECT_FLOAT_EQ(k->resetValue, 0.9f);
    EXPECT_FLOAT_EQ(t->resetValue, 0.2f);
    EXPECT_FLOAT_EQ(s->resetValue, 0.2f);
}

// ---- wires ----

namespace {
// Two single-port nodes "a" (port 0) and "b" (port 1), each with one jack of the given type.
struct TwoJacks {
    std::vector<ConnCall> log;
    ConnNode *a = nullptr, *b = nullptr;
    Jack *ja = nullptr, *jb = nullptr;
    // Has to stay the last member. Its initialiser runs the lambda that stores into the pointers
    // above; declared earlier, it would have those pointers set back to null by their own
    // initialisers. The log also has to exist before the nodes take its address.
    TestEngine engine;

    TwoJacks(Port::PortType ta, Port::PortType tb)
        : engine([this, ta, tb](TestGraph& g) {
              // Both nodes write into the same log, so a callback sent to the wrong owner shows up
              // as well.
              a = g.add<ConnNode>("a", &log, std::vector<ConnNode::PortSpec>{{"p", 0, ta}});
              b = g.add<ConnNode>("b", &log, std::vector<ConnNode::PortSpec>{{"p", 1, tb}});
              ja = g.addJack("a_p", 0, ta);
              jb = g.addJack("b_p", 1, tb);
          }) {}
    Port& pa() { return *engine.graph->getPort(0); }
    Port& pb() { return *engine.graph->getPort(1); }
};

// Gives the types readable names in failure messages; a value outside the enumeration yields "?".
const char* typeName(Port::PortType t) {
    switch (t) {
        case Port::Input: return "Input";
        case Port::Output: return "Output";
        case Port::Bidirectional: return "Bidirectional";
        case Port::GateInput: return "GateInput";
        case Port::GateOutput: return "GateOutput";
    }
    return "?";
}
}  // namespace

TEST(WireGraph, JackTypesChooseDestination) {
    // Names the end that receives the signal, or None when the two types cannot be connected.
    enum Dest { None, A, B };
    struct Row {
        Port::PortType a, b;
        Dest dest;
    };
    using P = Port;
    // An input of either kind is the destination wherever it stands. Without one, a bidirectional
    // end receives, and of two bidirectional ends the first does. Two outputs have no receiver.
    const Row rows[] = {
        {P::Input, P::Output, A},
        {P::Output, P::Input, B},
        {P::GateInput, P::GateOutput, A},
        {P::GateOutput, P::GateInput, B},
        {P::Input, P::Bidirectional, A},
        {P::Bidirectional, P::Input, B},  // an input wins over an earlier bidirectional end
        {P::Bidirectional, P::GateInput, B},
        {P::Bidirectional, P::Output, A},
        {P::Output, P::Bidirectional, B},
        {P::GateOutput, P::Bidirectional, B},
        {P::Bidirectional, P::Bidirectional, A},
        {P::Output, P::Output, None},
        {P::GateOutput, P::Output, None},
        {P::Output, P::GateOutput, None},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << typeName(r.a) << " -> " << typeName(r.b));
        // A new engine for each row, so that no connection or log entry carries over.
        TwoJacks t(r.a, r.b);
        Graph& g = *t.engine.graph;

        // A wire object is created and listed even when the types cannot be connected; in that
        // case the ports simply stay apart.
        Wire* w = g.wire(t.ja, t.jb, "");
        ASSERT_NE(w, nullptr);
        // The wire keeps the jacks in the order given, whichever of them turns out to be the
        // destination.
        EXPECT_EQ(w->first, t.ja);
        EXPECT_EQ(w->second, t.jb);
        EXPECT_EQ(g.wires, (std::vector<Wire*>{w}));

        if (r.dest == None) {
            for (Port* p : {&t.pa(), &t.pb()}) {
                EXPECT_EQ(p->upstreamCount(), 0);
                EXPECT_FALSE(p->downstreamConnected());
            }
            EXPECT_TRUE(t.log.empty());
        } else {
            Port& dst = r.dest == A ? t.pa() : t.pb();
            Port& src = r.dest == A ? t.pb() : t.pa();
            ConnNode* owner = r.dest == A ? t.a : t.b;
            // A connection is stored at both ends, as a source of the destination and as a
            // destination of the source. Both lists have to be kept in step.
            EXPECT_EQ(dst.sources, (std::vector<Port*>{&src}));
            EXPECT_TRUE(dst.destinations.empty());
            EXPECT_EQ(src.destinations, (std::vector<Port*>{&dst}));
            EXPECT_TRUE(src.sources.empty());
            // Only the owner of the destination is told, with its own port first and the source
            // port second.
            EXPECT_EQ(t.log, (std::vector<ConnCall>{{owner, true, dst.index, src.index}}));
        }

        // Cleared so that the checks below see nothing but the calls made by unwire.
        t.log.clear();
        EXPECT_TRUE(g.unwire(w));
        EXPECT_TRUE(g.wires.empty());
        for (Port* p : {&t.pa(), &t.pb()}) {
            EXPECT_EQ(p->upstreamCount(), 0);
            EXPECT_FALSE(p->downstreamConnected());
        }
        if (r.dest == None) {
            EXPECT_TRUE(t.log.empty());
        } else {
            const Port& dst = r.dest == A ? t.pa() : t.pb();
            const Port& src = r.dest == A ? t.pb() : t.pa();
            ConnNode* owner = r.dest == A ? t.a : t.b;
            // Unwiring finds the same direction again and reports the removal to the same owner
            // with the same pair of ports.
            EXPECT_EQ(t.log, (std::vector<ConnCall>{{owner, false, dst.index, src.index}}));
        }
    }
}

TEST(WireGraph, ColourDefaultsToOrange) {
    TwoJacks t(Port::Output, Port::Input);
    Graph& g = *t.engine.graph;
    // An empty colour means that none was chosen.
    EXPECT_EQ(g.wire(t.ja, t.jb, "")->colour, "orange");
    EXPECT_EQ(g.wire(t.ja, t.jb, "blue")->colour, "blue");
    // Built without the graph, the wire has the same default, so the colour is chosen in its
    // constructor.
    EXPECT_EQ(Wire(t.ja, t.jb, "").colour, "orange");
    EXPECT_EQ(Wire(t.ja, t.jb, "green").colour, "green");
}

namespace {
// One output "src" (port 0) feeding up to three inputs on "dst" (ports 1 to 3).
struct Fan {
    std::vector<ConnCall> log;
    ConnNode *src = nullptr, *dst = nullptr;
    Jack *out = nullptr, *in1 = nullptr, *in2 = nullptr, *in3 = nullptr;
    // Last for the same reason as in TwoJacks: building it fills the pointers and the nodes use
    // the log.
    TestEngine engine;

    Fan()
        : engine([this](TestGraph& g) {
              using P = ConnNode::PortSpec;
              src = g.add<ConnNode>("src", &log, std::vector<P>{{"out", 0, Port::Output}});
              dst = g.add<ConnNode>("dst", &log,
                                    std::vector<P>{{"in1", 1, Port::Input}, {"in2", 2, Port::Input},
                                                   {"in3", 3, Port::Input}});
              out = g.addJack("src_out", 0, Port::Output);
              in1 = g.addJack("dst_in1", 1, Port::Input);
              in2 = g.addJack("dst_in2", 2, Port::Input);
              in3 = g.addJack("dst_in3", 3, Port::Input);
          }) {}
    Graph& g() { return *engine.graph; }
    Port& port(int i) { return *engine.graph->getPort(i); }
};
}  // namespace

TEST(WireGraph, GetWireFindsEitherEnd) {
    Fan f;
    Wire* w1 = f.g().wire(f.out, f.in1, "");
    // The jacks are given input first, so the search has to match the second end of a wire as well
    // as the first.
    Wire* w2 = f.g().wire(f.in2, f.out, "red");

    EXPECT_EQ(f.g().getWire(f.out), w1);  // first in creation order
    EXPECT_EQ(f.g().getWire(f.in1), w1);
    EXPECT_EQ(f.g().getWire(f.in2), w2);
    EXPECT_EQ(f.g().getWire(f.in3), nullptr);
    // A null jack matches no wire and gives null.
    EXPECT_EQ(f.g().getWire(nullptr), nullptr);

    EXPECT_TRUE(f.g().unwire(w1));
    // With the first wire gone, the search from the shared output moves on to the next one in
    // creation order.
    EXPECT_EQ(f.g().getWire(f.out), w2);
    EXPECT_EQ(f.g().getWire(f.in1), nullptr);
    // Only the connection to port 1 is removed; the other cable from the same output stays intact.
    EXPECT_EQ(f.port(0).destinations, (std::vector<Port*>{&f.port(2)}));
    EXPECT_TRUE(f.port(1).sources.empty());
    EXPECT_EQ(f.port(2).sources, (std::vector<Port*>{&f.port(0)}));
}

TEST(WireGraph, ClearAllWiresUnwiresInCreationOrder) {
    Fan f;
    // Created in the order of ports 2, 1, 3, so that creation order differs from port order.
    f.g().wire(f.out, f.in2, "");
    f.g().wire(f.in1, f.out, "");
    f.g().wire(f.in3, f.out, "");
    f.log.clear();

    f.g().clearAllWires();
    EXPECT_TRUE(f.g().wires.empty());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.port(i).upstreamCount(), 0) << i;
        EXPECT_FALSE(f.port(i).downstreamConnected()) << i;
    }
    // The removals arrive as 2, 1, 3, matching the order of creation. Each is reported to "dst",
    // which owns the three inputs.
    EXPECT_EQ(f.log, (std::vector<ConnCall>{{f.dst, false, 2, 0}, {f.dst, false, 1, 0}, {f.dst, false, 3, 0}}));

    f.g().clearAllWires();  // nothing left: harmless
    EXPECT_TRUE(f.g().wires.empty());
}

TEST(WireGraph, DuplicateCablesAndUnwireRemovesEveryOccurrence) {
    Fan f;
    Wire* w1 = f.g().wire(f.out, f.in1, "");
    Wire* w2 = f.g().wire(f.out, f.in1, "");
    // A second cable between the same jacks is not merged: the port is listed twice at either end
    // and counts twice upstream.
    EXPECT_EQ(f.port(1).sources, (std::vector<Port*>{&f.port(0), &f.port(0)}));
    EXPECT_EQ(f.port(1).upstreamCount(), 2);
    EXPECT_EQ(f.port(0).destinations, (std::vector<Port*>{&f.port(1), &f.port(1)}));

    // Disconnecting removes the pair of ports entirely, so the connection of the second cable goes
    // too, although its wire is still listed.
    EXPECT_TRUE(f.g().unwire(w1));
    EXPECT_EQ(f.port(1).upstreamCount(), 0);
    EXPECT_FALSE(f.port(0).downstreamConnected());
    EXPECT_EQ(f.g().wires, (std::vector<Wire*>{w2}));

    // There is no connection left to remove, but the wire is still found in the list, taken out,
    // and reported as success.
    EXPECT_TRUE(f.g().unwire(w2));
    EXPECT_TRUE(f.g().wires.empty());
}

TEST(WireGraph, CableFromParameter) {
    std::vector<ConnCall> log;
    Param* p = nullptr;
    ConnNode* amp = nullptr;
    Jack *pj = nullptr, *aj = nullptr;
    TestEngine e([&](TestGraph& g) {
        p = g.addKParam("level_k", 40, 10, 0.0f, 1.0f, 0.5f, 0, nullptr);
        amp = g.add<ConnNode>("amp", &log, std::vector<ConnNode::PortSpec>{{"in", 11, Port::Input}});
        pj = g.addJack("level_out", 10, Port::Output);
        aj = g.addJack("amp_in", 11, Port::Input);
    });
    Graph& g = *e.graph;
    Port& pout = *g.getPort(10);
    Port& in = *g.getPort(11);

    Wire* w1 = g.wire(aj, pj, "");
    // A parameter is recorded as a node in paramSources and not as a port in sources. Code that
    // looks for inputs has to consider both lists.
    EXPECT_TRUE(in.sources.empty());
    EXPECT_EQ(in.paramSources, (std::vector<Node*>{p}));
    EXPECT_EQ(pout.destinations, (std::vector<Port*>{&in}));
    EXPECT_EQ(log, (std::vector<ConnCall>{{amp, true, 11, 10}}));

    Wire* w2 = g.wire(pj, aj, "");
    EXPECT_EQ(in.paramSources, (std::vector<Node*>{p, p}));
    // The count covers parameter sources as well: two entries here, none of them in sources.
    EXPECT_EQ(in.upstreamCount(), 2);

    log.clear();
    // As with ordinary ports, removing one of two equal cables clears both entries, and the owner
    // hears about it once.
    EXPECT_TRUE(g.unwire(w1));
    EXPECT_TRUE(in.paramSources.empty());
    EXPECT_FALSE(in.upstreamConnected());
    EXPECT_FALSE(pout.downstreamConnected());
    EXPECT_EQ(log, (std::vector<ConnCall>{{amp, false, 11, 10}}));
    EXPECT_TRUE(g.unwire(w2));
    EXPECT_TRUE(g.wires.empty());
}

TEST(WireGraph, WireAndUnwireClearTheDestinationOnly) {
    Fan f;
    Port& src = f.port(0);
    Port& dst = f.port(1);

    // Both ends are filled, so that the test shows which of them gets cleared.
    fillMarkers(src);
    fillMarkers(dst);
    Wire* w = f.g().wire(f.out, f.in1, "");
    {
        SCOPED_TRACE("after wire");
        expectCleared(dst);
    }
    // The source keeps its contents, as an output may feed other inputs at the same time.
    EXPECT_EQ(src.signal[0][0], 7.0f);
    EXPECT_EQ(src.historyPosition, 64);

    // Filled again because wiring has just cleared it; otherwise the check after unwire would
    // prove nothing.
    fillMarkers(dst);
    f.g().unwire(w);
    {
        SCOPED_TRACE("after unwire");
        expectCleared(dst);
    }
    // These markers date from before the wiring, so the source has come through both operations
    // unchanged.
    EXPECT_EQ(src.signal[255][3], 7.0f);
    EXPECT_TRUE(src.historyActive);
}

// ---------------------------------------------------------------- engine quality

// A requested quality waits for a quiet point; Live halves the internal rate and keeps what is
// given per second where the reference factor had it.
TEST(GraphQuality, SwitchesAtAQuietPointAndKeepsTheReferenceRates) {
    TestEngine engine([](TestGraph&) {});
    Graph& g = *engine.graph;
    // Saved before the switch, to show later that the reference rate does not follow the quality.
    const float referenceRate = g.globals.referenceRate;
    ASSERT_EQ(g.quality(), EngineQuality::Studio);

    // Only records the wish; the quality in force stays Studio until applyQualityRequest accepts
    // it.
    g.requestQuality(EngineQuality::Live);
    // Refused for now but not dropped: the next call, with true, carries out the same request.
    EXPECT_FALSE(g.applyQualityRequest(false)) << "nothing rests and no reset: no switch";
    EXPECT_EQ(g.quality(), EngineQuality::Studio);
    EXPECT_TRUE(g.applyQualityRequest(true));
    // The result tells whether a switch took place, so a request that has already been carried out
    // gives false.
    EXPECT_FALSE(g.applyQualityRequest(true)) << "already in force";
    // A slice is set up before the globals are read, here with 256 frames as the size.
    engine.setSlice(256);
    EXPECT_EQ(g.quality(), EngineQuality::Live);
    EXPECT_EQ(g.globals.oversampling, 2);
    EXPECT_TRUE(g.globals.halfBandDecimator);
    EXPECT_EQ(g.globals.internalRate, 2.0f * 44100.0f);
    // A block of 256 internal frames at factor 2 covers 256 / 2 = 128 host frames; at factor 4 it
    // covers 64.
    EXPECT_EQ(g.globals.hostFramesPerBlock, 128);
    EXPECT_EQ(g.globals.referenceRate, referenceRate);
    // The internal rate of 88200 divided by the reference factor 4 gives 22050, half the host
    // rate. In Studio the same division gives the host rate itself.
    EXPECT_EQ(g.globals.referenceHostRate, 22050.0f);

    // Sets the quality directly, without a request or a quiet point.
    g.setQuality(EngineQuality::Studio);
    engine.setSlice(256);
    EXPECT_EQ(g.globals.oversampling, 4);
    EXPECT_FALSE(g.globals.halfBandDecimator);
    EXPECT_EQ(g.globals.hostFramesPerBlock, 64);
    EXPECT_EQ(g.globals.referenceHostRate, g.globals.hostRate);
}
