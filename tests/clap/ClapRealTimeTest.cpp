// SPDX-License-Identifier: GPL-3.0-or-later
// process() allocates nothing, whatever the block length and events, on both plug-ins.
//
// The counting operator new below is the whole process's, so corvan.clap calls it too; it counts
// only while gCounting is set, which the tests set right around each process call.

#include <gtest/gtest.h>

#include <cmath>

#include "ClapRig.h"
#include "CountingAllocator.h"
#include "ParameterTable.h"
#include "Signal.h"

CORVAN_LV2_LEAK_SUPPRESSIONS

namespace {

void counting(bool on) { gCounting.store(on); }

// Every kind of event a host sends (a transport change among them, which splits the block, and
// note expressions), some of them wrong (an unknown type, a key out of range, a
// parameter no one has, a value that is no number), over 48000 frames.
ClapEvents everything(bool instrument) {
    using corvan::lv2::Variant;
    const Variant v = instrument ? Variant::Instrument : Variant::Effect;
    const clap_id some = corvan::lv2::pinnedPorts(v).front().index;
    ClapEvents e;
    e.note(kClapEventNoteOn, 0, 57, 0.8);
    e.midi(100, 0x90, 64, 90);
    e.midi(101, 0xE0, 0, 80);
    e.midi(102, 0xB0, 1, 64);
    e.param(200, some, 0.3);
    e.param(201, 99999, 0.3);
    e.param(202, some, NAN);
    e.note(kClapEventNoteOn, 300, 200, 0.5);
    e.note(kClapEventNoteExpression, 400, 57, 0.5);
    e.expression(500, kClapNoteExpressionTuning, -1, 0, 57, 2.5);
    e.expression(501, kClapNoteExpressionPressure, -1, -1, -1, 0.7);
    e.expression(502, kClapNoteExpressionBrightness, -1, 0, 64, 0.2);
    e.expression(503, kClapNoteExpressionVolume, -1, 0, 57, 0.9);
    e.expression(504, kClapNoteExpressionTuning, -1, 0, 57, NAN);
    e.transport(15000, 90.0, 12.0);
    e.note(kClapEventNoteOff, 20000, 57, 0.0);
    e.note(kClapEventNoteChoke, 20001, 64, 0.0);
    e.note(kClapEventNoteOff, 30000, -1, 0.0);
    if (!instrument) e.param(31000, corvan::lv2::pinnedPort(v, "enabled").value(), 1.0);
    e.note(kClapEventNoteOn, 40000, 60, 1.0);
    return e;
}

TEST(ClapRealTime, ProcessAllocatesNothing) {
    std::vector<float> input(48000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = 0.3f * float(std::sin(double(i) * 0.05));
    const std::vector<uint8_t> state = lv2StateOfPreset(kInstrumentUri, "ARPEGGIO: ACID SEQUENCE");
    ASSERT_FALSE(state.empty());
    for (const bool instrument : {true, false}) {
        ClapPlugin p(instrument ? "net.corvan.instrument" : "net.corvan.effect");
        ASSERT_TRUE(p.ok());
        if (instrument) {
            ASSERT_TRUE(p.load(state));
        }
        ASSERT_TRUE(waitForQuietMainThread([&] { p.save(); }));
        bool odd = false;
        for (const uint32_t block : {1u, 64u, 1000u, 8192u}) {
            odd = !odd;
            SCOPED_TRACE(testing::Message() << (instrument ? "instrument" : "effect") << ", blocks of " << block);
            // A preset loaded between blocks: the first block reports its values to the host.
            const auto* load = p.extension<clap_plugin_preset_load_t>(kClapExtPresetLoad);
            ASSERT_TRUE(
                load->from_location(p.plugin(), kClapPresetDiscoveryLocationPlugin, nullptr,
                                    instrument ? (odd ? "PADS/WARM PAD" : "LEADS/SYNC LEAD")
                                               : (odd ? "TUTORIAL/DELAY EFFECT" : "TEMPLATES/DEVUDARUVID LPF EFFECT")));
            p.outEvents.clear();
            const long before = gAllocations.load();
            p.aroundProcess = counting;
            const std::vector<float> out = p.play(48000, block, everything(instrument), instrument ? nullptr : &input);
            p.aroundProcess = nullptr;
            EXPECT_EQ(gAllocations.load() - before, 0);
            EXPECT_FALSE(p.outEvents.seen().empty()) << "the preset's values were not reported";
            EXPECT_TRUE(measure::allFinite(out));
            EXPECT_GT(measure::peak(out), 0.001);
        }
    }
    ClapWorld::get().takeLog();
}

}  // namespace
