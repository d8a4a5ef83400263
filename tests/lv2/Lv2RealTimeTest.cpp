// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in's run() allocates nothing, whatever the block length, rate and events.
//
// The counting operator new below is the whole process's, so the plug-in's shared object calls it
// too; it counts only while gCounting is set, which the tests set right around lilv_instance_run.
// The rig's log function allocates (it keeps each line), so a line logged from run() would count
// as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Lv2Rig.h"
#include "Signal.h"
#include "foundation/PropertyList.h"

#include "CountingAllocator.h"

CORVAN_LV2_LEAK_SUPPRESSIONS

namespace {

void countOn() { gCounting.store(true); }
void countOff() { gCounting.store(false); }

LV2_Handle handleOf(Lv2Plugin& p) { return lilv_instance_get_handle(p.instance()); }

// The full state through the state interface, without lilv in between. Its store and retrieve
// allocate nothing (the keys mapped and the room reserved beforehand), so what a counted save or
// restore counts is the plug-in's.
struct FullState {
    LV2_URID key = Lv2Plugin::urid("urn:corvan:lv2:state#fullState");
    LV2_URID chunk = Lv2Plugin::urid(LV2_ATOM__Chunk);
    std::vector<uint8_t> bytes;

    FullState() { bytes.reserve(1 << 20); }
    static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t,
                                  uint32_t) {
        auto* self = static_cast<FullState*>(handle);
        if (key == self->key)
            self->bytes.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
        return LV2_STATE_SUCCESS;
    }
    static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
        auto* self = static_cast<FullState*>(handle);
        if (key != self->key) return nullptr;
        *size = self->bytes.size();
        *type = self->chunk;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return self->bytes.data();
    }
    LV2_State_Status saveFrom(Lv2Plugin& p) { return p.stateInterface()->save(handleOf(p), store, this, 0, p.features()); }
    LV2_State_Status restoreInto(Lv2Plugin& p) {
        return p.stateInterface()->restore(handleOf(p), retrieve, this, 0, p.features());
    }
};

// The instrument's own patch with an oscillator cabled into the MIDI bridge, which turns it into
// controller messages: the instrument then sends MIDI in every engine block. (The effect sends
// none: its unit has no MIDI output.)
bool cableTheMidiBridge(Lv2Plugin& p) {
    FullState state;
    if (state.saveFrom(p) != LV2_STATE_SUCCESS) return false;
    platform::PlistReadResult read = platform::readPropertyList(state.bytes);
    if (!read || !read.value->dictionary()) return false;
    platform::PlistDictionary dictionary = *read.value->dictionary();
    const platform::PlistData* patchBytes = dictionary["State"].data();
    if (!patchBytes) return false;
    std::string patch(patchBytes->begin(), patchBytes->end());
    const std::string wires = "\"wires\": {";
    const size_t at = patch.find(wires);
    if (at == std::string::npos) return false;
    patch.insert(at + wires.size(),
                 "\n\t\t{\"color\": \"red\", [\"vco0\", \"saw\", \"vco0_saw\"]: "
                 "[\"midibridge\", \"to_port0\", \"midibridge_to_port0\"]},");
    dictionary["State"] = platform::PlistData(patch.begin(), patch.end());
    state.bytes = writePropertyList(platform::PlistValue(dictionary), platform::PlistFormat::binary).value_or(
        std::vector<uint8_t>{});
    return state.restoreInto(p) == LV2_STATE_SUCCESS;
}

// A state save: a round trip through the plug-in's main thread, before the counting starts.
bool waitForQuietMainThread(Lv2Plugin& p) {
    return waitForQuietMainThread([&] { FullState().saveFrom(p); });
}

// What one stretch of counted runs did.
struct Pass {
    uint32_t runs = 0;
    long allocations = 0;
    size_t midiOut = 0;
    double peak = 0.0;
    bool finite = true;
};

// Plays `total` frames in blocks of `block` with the host's traffic in them: notes on and off at
// their frames (one every quarter second, held for most of it: a patch that follows the host's
// tempo may wait for the next sixteenth before it sounds), a time:Position every 1024 frames (some
// in the middle of a block, which is then rendered in segments), control ports moved between
// blocks, the effect's input a sine, and halfway a refused state (which logs) between two blocks.
// Counts the allocations inside lilv_instance_run only.
Pass play(Lv2Plugin& p, uint32_t total, uint32_t block, bool effect) {
    Pass pass;
    const uint32_t quarter = static_cast<uint32_t>(p.rate() / 4);
    if (p.port("vcf0_freq_k") == ~0u || p.port("syn_volume_k") == ~0u) {
        ADD_FAILURE() << "no vcf0_freq_k or syn_volume_k port";
        return pass;
    }
    float& cutoff = p.control("vcf0_freq_k");
    float& level = p.control("syn_volume_k");
    FullState refused;
    refused.bytes = {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e'};
    for (uint32_t start = 0; start < total; start += block) {
        const uint32_t n = std::min(block, total - start);
        // Events at their frames, in time order.
        for (uint32_t f = start; f < start + n; ++f) {
            if (f % 1024 == 0) p.position(f - start, 120.0 + (f / 1024) % 7, f * 2.0 / p.rate(), 1.0f);
            const uint8_t key = static_cast<uint8_t>(48 + (f / quarter) % 24);
            if (f % quarter == 5) p.midi(f - start, {0x90, key, 100});
            if (f % quarter == 5 + quarter * 4 / 5) p.midi(f - start, {0x80, key, 0});
        }
        if (start / 1500 != (start + n) / 1500) {
            cutoff = cutoff > 0.5f ? 0.3f : 0.7f;
            level = level > 0.6f ? 0.5f : 0.7f;
        }
        if (start <= total / 2 && total / 2 < start + n) {
            // Off the render thread, between two runs: allowed to allocate, not counted.
            EXPECT_NE(refused.restoreInto(p), LV2_STATE_SUCCESS);
        }
        if (effect)
            for (uint32_t i = 0; i < n; ++i) {
                const float x = 0.4f * std::sin(2.0f * static_cast<float>(M_PI) * 330.0f * static_cast<float>(start + i) /
                                                 static_cast<float>(p.rate()));
                p.audioIn(0)[i] = p.audioIn(1)[i] = x;
            }
        const long before = gAllocations.load();
        p.runInPlace(n, countOn, countOff);
        pass.allocations += gAllocations.load() - before;
        ++pass.runs;
        pass.midiOut += p.midiOut().size();
        for (uint32_t i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c) {
                const float v = p.audioOut(c)[i];
                pass.finite = pass.finite && std::isfinite(v);
                pass.peak = std::max(pass.peak, static_cast<double>(std::fabs(v)));
            }
    }
    return pass;
}

}  // namespace

TEST(Lv2RealTime, RunAllocatesNothingAtAnyBlockLengthAndRate) {
    CORVAN_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    const uint32_t blocks[] = {1, 17, 256, 4096, 8192};
    const double rates[] = {22050.0, 48000.0, 192000.0};
    std::printf("%-10s %7s %6s %6s %12s %9s %7s\n", "plug-in", "rate", "block", "runs", "allocations", "MIDI out",
                "peak");
    for (const bool effect : {false, true}) {
        for (const double rate : rates) {
            Lv2Plugin p(effect ? kEffectUri : kInstrumentUri, rate);
            ASSERT_TRUE(p.ok()) << rate;
            // Warm up: the first runs, and the patch that sends MIDI (restored off the render thread).
            p.render(2048, 256);
            if (!effect) {
                ASSERT_TRUE(cableTheMidiBridge(p));
            }
            p.render(2048, 256);
            ASSERT_TRUE(waitForQuietMainThread(p));
            Lv2World::get().takeLog();
            for (const uint32_t block : blocks) {
                const uint32_t total = std::max<uint32_t>(static_cast<uint32_t>(rate / 2), 4 * block);
                const Pass pass = play(p, total, block, effect);
                std::printf("%-10s %7.0f %6u %6u %12ld %9zu %7.3f\n", effect ? "effect" : "instrument", rate, block,
                            pass.runs, pass.allocations, pass.midiOut, pass.peak);
                const std::string where =
                    std::string(effect ? "effect" : "instrument") + " at " + std::to_string(rate) + " Hz, block " +
                    std::to_string(block);
                EXPECT_EQ(pass.allocations, 0) << where;
                EXPECT_TRUE(pass.finite) << where;
                EXPECT_GT(pass.peak, 0.01) << where;
                if (!effect) {
                    EXPECT_GT(pass.midiOut, 0u) << where;
                }
            }
            // The refused states logged their reasons: off the render thread, so not counted.
            EXPECT_FALSE(Lv2World::get().takeLog().empty());
        }
    }
    std::fflush(stdout);
}

// The counter sees what the plug-in allocates (so the zeros above mean something), and saving,
// restoring and logging do allocate: they belong off the render thread, where hosts call them,
// and the counted windows leave them out.
TEST(Lv2RealTime, StateAndLogCallsAllocateAndAreLeftOutOfTheCount) {
    CORVAN_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    Lv2Plugin p(kInstrumentUri, 48000.0);
    ASSERT_TRUE(p.ok());
    p.render(1024, 256);
    ASSERT_TRUE(waitForQuietMainThread(p));
    FullState state, refused;
    refused.bytes = {1, 2, 3};

    gAllocations = 0;
    countOn();
    const LV2_State_Status saved = state.saveFrom(p);
    countOff();
    EXPECT_EQ(saved, LV2_STATE_SUCCESS);
    EXPECT_GT(gAllocations.load(), 0) << "save";

    gAllocations = 0;
    countOn();
    const LV2_State_Status restored = state.restoreInto(p);
    countOff();
    EXPECT_EQ(restored, LV2_STATE_SUCCESS);
    EXPECT_GT(gAllocations.load(), 0) << "restore";

    Lv2World::get().takeLog();
    gAllocations = 0;
    countOn();
    const LV2_State_Status refusal = refused.restoreInto(p);
    countOff();
    EXPECT_NE(refusal, LV2_STATE_SUCCESS);
    EXPECT_FALSE(Lv2World::get().takeLog().empty());
    EXPECT_GT(gAllocations.load(), 0) << "a refused state and its log line";

    // And the runs right after a restore (the ports taken anew) allocate nothing. The restore
    // leaves the main thread laying out its preset panel anew: counting waits for it.
    ASSERT_EQ(state.restoreInto(p), LV2_STATE_SUCCESS);
    ASSERT_TRUE(waitForQuietMainThread(p));
    gAllocations = 0;
    p.midi(0, {0x90, 60, 100});
    p.control("vcf0_freq_k") = 0.2f;
    for (int i = 0; i < 8; ++i) p.runInPlace(256, countOn, countOff);
    EXPECT_EQ(gAllocations.load(), 0);
}
