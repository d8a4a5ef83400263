// SPDX-License-Identifier: GPL-3.0-or-later
// process() allocates nothing, whatever the block length, notes and parameter points, on both
// classes.
//
// The counting operator new below is the whole process's, so Corvan.so calls it too; it counts
// only while gCounting is set, which the test sets right around each process call.

#include <gtest/gtest.h>

#include <cmath>

#include "CountingAllocator.h"
#include "ParameterTable.h"
#include "Signal.h"
#include "Vst3Rig.h"

CORVAN_LV2_LEAK_SUPPRESSIONS

namespace {

using namespace vst3abi;

void counting(bool on) { gCounting.store(on); }

// What a host sends over 48000 frames, some of it wrong (a key out of range, a parameter no one
// has, a value that is no number), the mapped controllers and the program's parameter among it.
rig::Timeline everything(bool instrument) {
    using corvan::lv2::Variant;
    using corvan::vst3::kMidiParamBase;
    const Variant v = instrument ? Variant::Instrument : Variant::Effect;
    const ParamID some = corvan::lv2::pinnedPorts(v).front().index;
    rig::Timeline t;
    t.on(0, 57).on(100, 64, 0.7f).point(101, kMidiParamBase + kPitchBend, 0.8).point(102, kMidiParamBase + 1, 0.5);
    t.point(103, kMidiParamBase + 64, 1.0).point(200, some, 0.3).point(201, 99999, 0.3).point(202, some, NAN);
    t.point(203, corvan::vst3::kProgramParamId, 0.5).on(300, 200).off(20000, 57).off(20001, 64);
    if (!instrument) t.point(31000, corvan::lv2::pinnedPort(v, "enabled").value(), 1.0);
    t.on(40000, 60, 1.0f);
    return t;
}

TEST(Vst3RealTime, ProcessAllocatesNothing) {
    std::vector<float> input(48000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = 0.3f * float(std::sin(double(i) * 0.05));
    const std::vector<uint8_t> state = lv2StateOfPreset(kInstrumentUri, "ARPEGGIO: ACID SEQUENCE");
    ASSERT_FALSE(state.empty());
    for (const bool instrument : {true, false}) {
        Vst3Instance p(instrument ? corvan::vst3::kInstrumentClassId : corvan::vst3::kEffectClassId);
        ASSERT_TRUE(p.ok());
        if (instrument) {
            ASSERT_TRUE(p.load(state));
        }
        p.tempo = 120.0;
        ASSERT_TRUE(waitForQuietMainThread([&] { p.save(); }));
        for (const uint32_t block : {1u, 64u, 1000u, 8192u}) {
            SCOPED_TRACE(testing::Message() << (instrument ? "instrument" : "effect") << ", blocks of " << block);
            const long before = gAllocations.load();
            p.aroundProcess = counting;
            const std::vector<float> out = p.play(48000, block, everything(instrument), instrument ? nullptr : &input);
            p.aroundProcess = nullptr;
            EXPECT_EQ(gAllocations.load() - before, 0);
            EXPECT_TRUE(measure::allFinite(out));
            EXPECT_GT(measure::peak(out), 0.01);
        }
    }
}

}  // namespace
