// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graph.h"
#include "Midi.h"
#include "TestGraph.h"
#include "Vizer.h"

namespace {

// The format must consume one %s and then one %g, in that order, because the arguments are always
// passed that way. %g rounds to six significant digits, so a float 0.6 widened to double prints as
// "0.6" and expected strings can be written by hand. Text beyond 127 characters is cut off.
std::string fmt(const char* format, const std::string& s, double v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, s.c_str(), v);
    return buf;
}

// Records what the facade asks of the user interface.
class UIDevice : public TestSoundDevice {
public:
    // One list holds all three kinds of call, so comparing it checks their order as well as their
    // content.
    std::vector<std::string> calls;
    void uiReceiveValueFromSynth(const std::string& name, float value) override {
        calls.push_back(fmt("value %s %g", name, value));
    }
    void uiHiddenFromSynth(const std::string& name, bool hidden) override {
        // The flag becomes a double through the parameter of fmt, which is what %g requires.
        calls.push_back(fmt("hidden %s %g", name, hidden ? 1 : 0));
    }
    void applyUIChanges() override { calls.push_back("apply"); }
};

// Three parameters whose parameter index (0, 1, 2) and node index (40, 41, 42) differ, next to
// a synth node at node index 0 that is no parameter. The host blocks log into hostCalls.
struct ParamRig {
    // Declared first and so destroyed last: the facade gets a plain pointer to this device, which
    // must outlive it.
    UIDevice device;
    std::unique_ptr<TestGraph> graph = std::make_unique<TestGraph>();
    std::unique_ptr<Vizer> vizer;
    Param* cutoff = nullptr;  // parameter index 0, node index 40: K, 0..1, default 0.25
    Param* wave = nullptr;    // parameter index 1, node index 41: T, 5 steps over 0..1
    Param* mode = nullptr;    // parameter index 2, node index 42: S, -1..1
    std::vector<std::string> hostCalls;
    // The three blocks capture this, and the facade receives their addresses. The rig therefore
    // has to stay where it was built; its unique_ptr members and its destructor rule out both
    // copying and moving.
    Vizer::HostParamBlock touch = [this](uint64_t a, float v) { log("touch", a, v); };
    Vizer::HostParamBlock change = [this](uint64_t a, float v) { log("change", a, v); };
    Vizer::HostParamBlock release = [this](uint64_t a, float v) { log("release", a, v); };

    // With ready false the nodes exist but lookups are refused. With withDevice false the facade
    // gets a null device, while the rig's own device remains as a witness that nothing reached it.
    explicit ParamRig(bool ready = true, bool withDevice = true) {
        // The order of these calls decides the parameter indices 0, 1 and 2, while the second
        // argument fixes the node index. Reordering the calls would break each test that addresses
        // a parameter by position.
        graph->build = [this](TestGraph& g) {
            g.synth = g.add<RecordingSynthNode>("synth");
            cutoff = g.addKParam("vcf0_freq_k", 40, 10, 0.0f, 1.0f, 0.25f, 0, nullptr);
            wave = g.addTParam("osc_wave_t", 41, 11, 0.0f, 1.0f, 0.0f, 5, nullptr);
            mode = g.addSParam("mode_s", 42, 12, -1.0f, 1.0f, 0.0f, nullptr);
        };
        vizer = std::make_unique<Vizer>(withDevice ? &device : nullptr, graph.get(), ".crvs", ".crvp", "Corvan",
                                        false, "/res/", "/app/", "/shared/", "/caches/");
        device.setVizer(vizer.get());
        // Either branch runs the build function, so cutoff, wave and mode point to real parameters
        // whichever way the rig was made.
        if (ready)
            graph->createSignalPath();
        else
            graph->build(*graph);  // the patch exists, but the path is not marked ready
        vizer->setPowered(true);
        vizer->setHostParamTouch(&touch);
        vizer->setHostParamChange(&change);
        vizer->setHostParamRelease(&release);
    }
    // The facade was given a raw pointer to the graph, so it is deactivated and destroyed before
    // the graph goes.
    ~ParamRig() {
        vizer->deactivate();
        vizer.reset();
        graph.reset();
    }

    void log(const char* kind, uint64_t address, float value) {
        char buf[96];
        // The casts match the argument types to %llu and %g on platforms where uint64_t is not
        // unsigned long long.
        std::snprintf(buf, sizeof buf, "%s %llu %g", kind, static_cast<unsigned long long>(address),
                      static_cast<double>(value));
        hostCalls.emplace_back(buf);
    }
};

using Strings = std::vector<std::string>;

// The four gestures, by parameter index and by name.
struct Gesture {
    const char* name;
    // Both pointers are initialised from the same overloaded name; the declared type of each
    // member selects the index or the name overload.
    void (Vizer::*byIndex)(int, float);
    void (Vizer::*byName)(const std::string&, float);
    Strings blocks;  // for the parameter at node index 40 and value 0.6
};

// The first three gestures call one block each. The instant gesture is a whole press in one call,
// so it expects touch, change and release in that order.
const Gesture kGestures[] = {
    {"touched", &Vizer::modularValueTouched, &Vizer::modularValueTouched, {"touch 40 0.6"}},
    {"changed", &Vizer::modularValueChanged, &Vizer::modularValueChanged, {"change 40 0.6"}},
    {"released", &Vizer::modularValueReleased, &Vizer::modularValueReleased, {"release 40 0.6"}},
    {"instant", &Vizer::modularValueInstant, &Vizer::modularValueInstant,
     {"touch 40 0.6", "change 40 0.6", "release 40 0.6"}},
};

TEST(VizerParameters, GesturesSetTheValueThenCallTheirBlocksWithTheNodeIndex) {
    for (const Gesture& g : kGestures) {
        // A fresh rig for each of the eight combinations keeps the value and the call log of one
        // gesture from leaking into the next.
        for (bool byName : {false, true}) {
            ParamRig rig;
            if (byName)
                (rig.vizer.get()->*g.byName)("vcf0_freq_k", 0.6f);
            else
                (rig.vizer.get()->*g.byIndex)(0, 0.6f);
            EXPECT_FLOAT_EQ(rig.cutoff->value, 0.6f) << g.name << (byName ? " by name" : " by index");
            EXPECT_EQ(rig.hostCalls, g.blocks) << g.name << (byName ? " by name" : " by index");
            // A user-interface change does not echo back to the widgets.
            EXPECT_TRUE(rig.device.calls.empty()) << g.name;
        }
    }
}

TEST(VizerParameters, BlocksReceiveTheValueAsGivenWhileTheParameterSnapsAndClamps) {
    ParamRig rig;
    // Five steps over 0..1 include both ends, so they lie 0.25 apart: 0, 0.25, 0.5, 0.75, 1. The
    // value 0.73 is 0.02 from 0.75 but 0.23 from 0.5.
    rig.vizer->modularValueChanged(1, 0.73f);  // five steps over 0..1: 0.75 is the nearest
    EXPECT_FLOAT_EQ(rig.wave->value, 0.75f);
    rig.vizer->modularValueInstant("osc_wave_t", 1.7f);
    EXPECT_FLOAT_EQ(rig.wave->value, 1.0f);
    // The host sees 0.73 and 1.7, not the stored 0.75 and 1.0, so a host block must not assume its
    // value is in range or on a step.
    EXPECT_EQ(rig.hostCalls, (Strings{"change 41 0.73", "touch 41 1.7", "change 41 1.7", "release 41 1.7"}));
}

TEST(VizerParameters, GesturesOnAbsentTargetsChangeNothingAndCallNoBlock) {
    // Unknown name, a node that is no parameter, index -1, index past the end.
    const std::vector<std::function<void(Vizer&, const Gesture&)>> targets = {
        [](Vizer& v, const Gesture& g) { (v.*g.byName)("vcf9_freq_k", 0.6f); },
        [](Vizer& v, const Gesture& g) { (v.*g.byName)("synth", 0.6f); },
        [](Vizer& v, const Gesture& g) { (v.*g.byIndex)(-1, 0.6f); },
        [](Vizer& v, const Gesture& g) { (v.*g.byIndex)(3, 0.6f); },
    };
    for (size_t t = 0; t < targets.size(); ++t) {
        for (const Gesture& g : kGestures) {
            ParamRig rig;
            targets[t](*rig.vizer, g);
            // These are the defaults given at build time. Checking all three parameters also
            // catches a gesture that lands on a wrong one.
            EXPECT_FLOAT_EQ(rig.cutoff->value, 0.25f) << t << " " << g.name;
            EXPECT_FLOAT_EQ(rig.wave->value, 0.0f) << t << " " << g.name;
            EXPECT_FLOAT_EQ(rig.mode->value, 0.0f) << t << " " << g.name;
            EXPECT_TRUE(rig.hostCalls.empty()) << t << " " << g.name;
        }
    }
}

TEST(VizerParameters, ParameterIndexAndNodeIndexAreSeparateSpaces) {
    ParamRig rig;
    EXPECT_EQ(rig.vizer->getParameterIndex("vcf0_freq_k"), 0);
    EXPECT_EQ(rig.vizer->getParamByIndex(0), rig.cutoff);
    EXPECT_EQ(rig.vizer->getParameter(40), rig.cutoff);
    EXPECT_EQ(rig.vizer->getParameter("vcf0_freq_k"), rig.cutoff);
    EXPECT_EQ(rig.vizer->getParameter(0), nullptr);  // node 0 is the synth node, no parameter
    // The same number 40 that finds cutoff as a node index lies past the last parameter index, 2.
    EXPECT_EQ(rig.vizer->getParamByIndex(40), nullptr);

    // Written through one index space and read back through the other, to show that both reach the
    // same parameter.
    rig.vizer->modularValueChanged(0, 0.9f);      // parameter index
    EXPECT_FLOAT_EQ(rig.vizer->getParamValue(40), 0.9f);  // node index
    EXPECT_FLOAT_EQ(rig.vizer->getParamValue("vcf0_freq_k"), 0.9f);
    EXPECT_FLOAT_EQ(rig.vizer->getParamValue(0), 0.0f);
    EXPECT_FLOAT_EQ(rig.vizer->getParamValue(1), 0.0f);  // an empty slot of the node table
}

TEST(VizerParameters, LookupsByName) {
    ParamRig rig;
    EXPECT_TRUE(rig.vizer->hasParameter("osc_wave_t"));
    EXPECT_TRUE(rig.vizer->hasParameter("synth"));  // any node of that name
    // Names match whole: a prefix of "osc_wave_t" finds nothing.
    EXPECT_FALSE(rig.vizer->hasParameter("osc_wave"));
    EXPECT_EQ(rig.vizer->getParameterIndex("mode_s"), 2);
    // A name can pass hasParameter and still have no parameter index, so callers must check for -1
    // before using the result as an index.
    EXPECT_EQ(rig.vizer->getParameterIndex("synth"), -1);
    EXPECT_EQ(rig.vizer->getParameterIndex("nothing"), -1);
    // Zero is also a legal value, so this result alone cannot tell an absent parameter from one
    // set to 0.
    EXPECT_FLOAT_EQ(rig.vizer->getParamValue("nothing"), 0.0f);

    const Param::Range r = rig.vizer->getParamRange("osc_wave_t");
    EXPECT_EQ(r.minimum, 0.0f);
    EXPECT_EQ(r.maximum, 1.0f);
    EXPECT_EQ(r.defaultValue, 0.0f);
    EXPECT_EQ(r.steps, 5);
    // An unknown name and a node that is no parameter both give an all-zero range. Its width is 0,
    // so code that divides by maximum minus minimum has to check first.
    for (const char* absent : {"nothing", "synth"}) {
        const Param::Range z = rig.vizer->getParamRange(absent);
        EXPECT_EQ(z.minimum, 0.0f) << absent;
        EXPECT_EQ(z.maximum, 0.0f) << absent;
        EXPECT_EQ(z.defaultValue, 0.0f) << absent;
        EXPECT_EQ(z.steps, 0) << absent;
    }
}

TEST(VizerParameters, HostChangesByNodeIndexFollowTheMessageTypeAndCallNoBlock) {
    struct Case {
        int type;
        int offset;
        float expected;
        Strings ui;  // what the widgets are told
    };
    const Case cases[] = {
        {0, -1, 0.8f, {}},                            // a user-interface change: no widget update
        {1, 0, 0.8f, {"value vcf0_freq_k 0.8"}},      // outside a slice: the widget follows
        {2, 8, 0.8f, {"value vcf0_freq_k 0.8"}},      // inside a slice, at a frame offset
        {3, 0, 0.25f, {}},                            // no such type: nothing
        {-1, 0, 0.25f, {}},
    };
    for (const Case& c : cases) {
        ParamRig rig;
        int presses = 0;
        // Counts how often the parameter's own callback runs. It is expected once for each
        // accepted type, including type 0, which leaves the widgets alone.
        rig.cutoff->pressCallback = [&](Vizer*, Param*, float) { ++presses; };
        rig.vizer->modularValueChangedByHost(40, 0.8f, c.type, c.offset);
        EXPECT_FLOAT_EQ(rig.cutoff->value, c.expected) << c.type;
        EXPECT_EQ(rig.device.calls, c.ui) << c.type;
        // Exact float comparison works here because both sides come from the same literal, 0.8f.
        EXPECT_EQ(presses, c.expected == 0.8f ? 1 : 0) << c.type;
        EXPECT_TRUE(rig.hostCalls.empty()) << c.type;  // a host value is never echoed to the host
    }
    ParamRig rig;
    // Node 0 is the synth node and nothing was built at node 64, so neither message may reach
    // cutoff, although 0 is its parameter index.
    rig.vizer->modularValueChangedByHost(0, 0.8f, 1, 0);  // parameter index 0 is no node index here
    rig.vizer->modularValueChangedByHost(64, 0.8f, 1, 0);
    EXPECT_FLOAT_EQ(rig.cutoff->value, 0.25f);
}

TEST(VizerParameters, BeforeTheSignalPathIsReadyEveryLookupFails) {
    ParamRig rig(false);
    ::testing::internal::CaptureStderr();
    rig.vizer->modularValueInstant(0, 0.6f);
    rig.vizer->modularValueChanged("vcf0_freq_k", 0.6f);
    rig.vizer->modularValueChangedByHost(40, 0.6f, 1, 0);
    // Results are kept in locals so that the capture of stderr ends before the first assertion.
    const float byNode = rig.vizer->getParamValue(40);
    const bool has = rig.vizer->hasParameter("vcf0_freq_k");
    const Param* byIndex = rig.vizer->getParamByIndex(0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FLOAT_EQ(byNode, 0.0f);
    EXPECT_FALSE(has);
    EXPECT_EQ(byIndex, nullptr);
    EXPECT_FLOAT_EQ(rig.cutoff->value, 0.25f);
    EXPECT_TRUE(rig.hostCalls.empty());
    // Each kind of lookup, by parameter index, by name and by node index, reports with its own
    // wording.
    EXPECT_NE(err.find("Can't get param with index '0' since signal path is not ready."), std::string::npos);
    EXPECT_NE(err.find("Can't get node 'vcf0_freq_k' since signal path is not ready."), std::string::npos);
    EXPECT_NE(err.find("Can't get node with index '40' since signal path is not ready."), std::string::npos);
}

TEST(VizerParameters, LockedParameterIgnoresItsControllerButNotPresetsOrGestures) {
    ParamRig rig;
    Midi& midi = *rig.vizer->midi();
    rig.vizer->setMappingForParam(0, 74);
    rig.vizer->setLockForParam(0, true);
    EXPECT_TRUE(rig.cutoff->midiLocked);
    // 0xB0 is a control change on the first MIDI channel. Unlocked, the top value 127 would move
    // cutoff away from its default of 0.25.
    midi.midiEvent(1, 0xB0, 74, 127);
    EXPECT_FLOAT_EQ(rig.cutoff->value, 0.25f);
    EXPECT_EQ(rig.vizer->ccForParam(0), 74);  // the assignment stays

    rig.graph->messageNode(rig.cutoff, -1, 1, 0.5f);  // as a preset load sets it
    EXPECT_FLOAT_EQ(rig.cutoff->value, 0.5f);
    rig.vizer->modularValueChanged(0, 0.4f);
    EXPECT_FLOAT_EQ(rig.cutoff->value, 0.4f);

    rig.vizer->setLockForParam(0, false);
    // Controller value 0 maps to the minimum, 0.0. The parameter stood at 0.4, so the change shows
    // that the mapping survived the lock and works again.
    midi.midiEvent(2, 0xB0, 74, 0);
    EXPECT_FLOAT_EQ(rig.cutoff->value, 0.0f);

    rig.vizer->setLockForParam(7, true);  // absent: nothing
    EXPECT_FALSE(rig.wave->midiLocked);
    EXPECT_FALSE(rig.mode->midiLocked);
}

TEST(VizerParameters, UserInterfaceFeedbackNeedsADevice) {
    {
        ParamRig rig;
        rig.vizer->uiReceiveValueFromSynth("vcf0_freq_k", 0.5f);
        rig.vizer->uiHiddenFromSynth("arp_step1_light", true);
        rig.vizer->applyUIChanges();
        EXPECT_EQ(rig.device.calls, (Strings{"value vcf0_freq_k 0.5", "hidden arp_step1_light 1", "apply"}));
    }
    {
        // The facade has no device here, so each forwarding call must cope with null. The list
        // checked below belongs to a device it was never given.
        ParamRig rig(true, false);
        rig.vizer->uiReceiveValueFromSynth("vcf0_freq_k", 0.5f);
        rig.vizer->uiHiddenFromSynth("arp_step1_light", true);
        rig.vizer->applyUIChanges();
        rig.vizer->modularValueChangedByHost(40, 0.8f, 1, 0);  // its widget update goes nowhere
        EXPECT_TRUE(rig.device.calls.empty());
        EXPECT_FLOAT_EQ(rig.cutoff->value, 0.8f);  // the parameters themselves need no device
    }
}

TEST(VizerHostBlocks, HeldByReferenceNotCopied) {
    ParamRig rig;
    Vizer::HostParamBlock owned = [&](uint64_t, float) { rig.hostCalls.push_back("first"); };
    // Only the address is handed over, so the block must stay alive for as long as gestures can
    // call it. It displaces the rig's own change block, hence no "change" entries in the log.
    rig.vizer->setHostParamChange(&owned);
    rig.vizer->modularValueChanged(0, 0.1f);
    // The owner changes its block: the facade calls what the owner holds now.
    owned = [&](uint64_t, float) { rig.hostCalls.push_back("second"); };
    rig.vizer->modularValueChanged(0, 0.2f);
    EXPECT_EQ(rig.hostCalls, (Strings{"first", "second"}));
}

TEST(VizerHostBlocks, EachSetterReplacesOnlyItsBlockAndNullOrEmptyBlocksAreSkipped) {
    ParamRig rig;
    Vizer::HostParamBlock other = [&](uint64_t a, float v) { rig.log("other", a, v); };
    Vizer::HostParamBlock empty;
    rig.vizer->setHostParamTouch(&other);
    rig.vizer->setHostParamChange(nullptr);
    // This pointer is not null, but the block behind it has no target. Testing the pointer alone
    // would not be enough before calling it.
    rig.vizer->setHostParamRelease(&empty);
    rig.vizer->modularValueInstant(2, -0.5f);
    // Of the three calls an instant gesture makes, just the touch remains, carrying node index 42
    // for parameter index 2.
    EXPECT_EQ(rig.hostCalls, (Strings{"other 42 -0.5"}));
    EXPECT_FLOAT_EQ(rig.mode->value, -0.5f);
}

TEST(VizerHostBlocks, NotCalledForDirectOrHostChanges) {
    ParamRig rig;
    // Passing the parameter itself sets the value without telling the host, unlike the overloads
    // that take an index or a name.
    rig.vizer->modularValueChanged(rig.wave, 0.5f);
    rig.vizer->modularValueChangedByHost(41, 0.25f, 1, 0);
    rig.vizer->modularValueChangedByHost(41, 1.0f, 2, 4);
    // The cast names the Param* overload. A null parameter is ignored, so wave keeps the 1.0 from
    // the call before.
    rig.vizer->modularValueChanged(static_cast<Param*>(nullptr), 0.5f);
    EXPECT_FLOAT_EQ(rig.wave->value, 1.0f);
    EXPECT_TRUE(rig.hostCalls.empty());
}

}  // namespace
