// SPDX-License-Identifier: GPL-3.0-or-later
// Corvan.vst3 as a host loads it: its module entry and factory, buses, parameters and their
// conversions, notes at pitch, parameter points at their frame, block lengths, the transport's
// tempo, MIDI controllers through the mapping, the program list, saved state (within VST3 and
// from and to the CLAP plug-in), activation cycles, the effect bypassed, instances on threads.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

#include "ArpeggioTempo.h"
#include "BlockLengths.h"
#include "ParameterMeaning.h"
#include "ParameterTable.h"
#include "QualityChoice.h"
#include "SharedObjectFacts.h"
#include "Signal.h"
#include "StereoRender.h"
#include "Vst3Rig.h"

// Drives the VST3 module through its factory, component, controller and processor interfaces and
// judges it by returned codes, converted values and rendered samples. The factory comes from the
// shared Vst3World, while the tests make their own Vst3Instance objects, so notes and parameter
// values do not carry from one test to another. A typical render loads a state, fills a
// rig::Timeline with notes and parameter points stamped by frame, and has play() process it in
// blocks of a chosen length; the result is interleaved stereo, from which channel() and slice()
// cut the part to measure. Expected values come from the pinned LV2 ports, the parameter meaning
// table, the CLAP plug-in or a second render. Parameter points carry normalized values from 0 to
// 1, so plain values go through the controller's conversion first.
CORVAN_LV2_LEAK_SUPPRESSIONS

namespace {

using namespace vst3abi;
using corvan::lv2::Variant;
using corvan::vst3::kEffectClassId;
using corvan::vst3::kInstrumentClassId;
using corvan::vst3::kMidiParamBase;
using corvan::vst3::kProgramParamId;

constexpr double kRate = 48000.0;

// A VST3 parameter id is the index of the LV2 port with the same symbol, which is why one lookup
// serves both formats. A symbol the variant lacks gives 0xFFFFFFFF, and a caller that walks
// symbols of either variant must test for it.
ParamID idOf(Variant v, const char* symbol) { return corvan::lv2::pinnedPort(v, symbol).value_or(0xFFFFFFFFu); }

// Searches the meaning table by the port symbol derived from each identifier, since the table
// itself is keyed by identifier and address. UINT64_MAX means that no entry matched.
uint64_t addressOf(const char* symbol) {
    for (const ParameterMeaning& m : parameterMeanings())
        if (corvan::lv2::portSymbol(m.identifier) == symbol) return m.address;
    return UINT64_MAX;
}

// A refusal becomes a visible text instead of an assertion, so a comparison with the expected text
// fails and shows the reason in its message.
std::string stringOf(Vst3Instance& p, ParamID id, double normalized) {
    String128 text{};
    if (p.controller->getParamStringByValue(id, normalized, text) != kResultOk) return "(refused)";
    return corvan::vst3::utf8Of(text, 128);
}

class Vst3Host : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the factory
    // without checking it for null again.
    void SetUp() override { ASSERT_NE(Vst3World::get().factory, nullptr) << "Corvan.vst3: " << ::dlerror(); }
};

TEST_F(Vst3Host, TheFactoryListsBothClassesAndRefusesWhatItCannotMake) {
    Vst3World& w = Vst3World::get();
    ASSERT_NE(w.factory2, nullptr);
    ASSERT_NE(w.factory3, nullptr);
    PFactoryInfo factory;
    ASSERT_EQ(w.factory->getFactoryInfo(&factory), kResultOk);
    EXPECT_STREQ(factory.vendor, "Corvan developers");
    EXPECT_TRUE(factory.flags & PFactoryInfo::kUnicode);
    ASSERT_EQ(w.factory->countClasses(), 2);
    struct Expected {
        const Uid* cid;
        const char* name;
        const char* subCategories;
    };
    // The order is part of the check: entry i is compared with the class the factory reports at
    // index i, through both the narrow and the Unicode call.
    const Expected expected[] = {{&kInstrumentClassId, "Corvan", "Instrument|Synth"},
                                 {&kEffectClassId, "Corvan Effect", "Fx|Filter|Delay"}};
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        PClassInfo2 info;
        ASSERT_EQ(w.factory2->getClassInfo2(i, &info), kResultOk);
        EXPECT_TRUE(*expected[i].cid == info.cid);
        EXPECT_STREQ(info.category, "Audio Module Class");
        EXPECT_STREQ(info.name, expected[i].name);
        EXPECT_STREQ(info.subCategories, expected[i].subCategories);
        EXPECT_STREQ(info.vendor, "Corvan developers");
        EXPECT_GT(std::strlen(info.version), 0u);
        PClassInfoW wide;
        ASSERT_EQ(w.factory3->getClassInfoUnicode(i, &wide), kResultOk);
        EXPECT_EQ(corvan::vst3::utf8Of(wide.name, 64), expected[i].name);
        EXPECT_TRUE(*expected[i].cid == wide.cid);
    }
    PClassInfo info;
    // With two classes the valid indices are 0 and 1, so 2 is the first one out of range.
    EXPECT_NE(w.factory->getClassInfo(2, &info), kResultOk);
    // Starts as a non-null dummy so that the null checks below prove createInstance cleared the
    // pointer on failure. It is never dereferenced.
    void* obj = reinterpret_cast<void*>(1);
    const Uid unknown{1, 2, 3, 4};
    EXPECT_NE(w.factory->createInstance(unknown.bytes, kIComponentIid.bytes, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    // Here the class is known and only the interface is not, the other way for a creation to fail.
    // The pointer must be null after this as well.
    EXPECT_NE(w.factory->createInstance(kInstrumentClassId.bytes, unknown.bytes, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
}

// Only the module's three entry points are exported. Its panel draws on the CPU into an X11
// window, as the CLAP plug-in's does: nothing of OpenGL or SDL comes into a host with it, nor a
// sound system (the host has that).
TEST_F(Vst3Host, ExportsOnlyTheModuleEntryAndNeedsNoOpenGlOrSoundSystem) {
    // Comparing whole sets fails on an extra export as well as on a missing one, and the order in
    // which the symbols are read does not matter.
    const std::vector<std::string> symbols = exportedSymbols(CORVAN_VST3);
    EXPECT_EQ(std::set<std::string>(symbols.begin(), symbols.end()),
              (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
    const std::vector<std::string> needed = neededLibraries(CORVAN_VST3);
    // An empty list would let the loop below pass without having looked at anything.
    EXPECT_FALSE(needed.empty());
    for (const std::string& line : needed)
        for (const char* library :
             {"libSDL", "libepoxy", "libGL", "libEGL", "libasound", "libjack", "libpulse", "librtaudio"})
            EXPECT_EQ(line.find(library), std::string::npos) << line;
}

TEST_F(Vst3Host, BusesAreStereoWithNotesIntoTheInstrument) {
    for (const Uid* cid : {&kInstrumentClassId, &kEffectClassId}) {
        // Compares addresses, not id bytes. This works because the loop's list holds the addresses
        // of these same constants.
        const bool effect = cid == &kEffectClassId;
        SCOPED_TRACE(effect ? "effect" : "instrument");
        Vst3Instance p(*cid);
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(p.component->getBusCount(kAudio, kInput), effect ? 1 : 0);
        EXPECT_EQ(p.component->getBusCount(kAudio, kOutput), 1);
        EXPECT_EQ(p.component->getBusCount(kEvent, kInput), effect ? 0 : 1);
        EXPECT_EQ(p.component->getBusCount(kEvent, kOutput), 0);
        BusInfo bus;
        ASSERT_EQ(p.component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, 2);
        EXPECT_EQ(bus.busType, kMain);
        EXPECT_TRUE(bus.flags & BusInfo::kDefaultActive);
        // The one output bus has index 0, so index 1 must be refused.
        EXPECT_NE(p.component->getBusInfo(kAudio, kOutput, 1, bus), kResultOk);
        SpeakerArrangement arrangement = 0;
        ASSERT_EQ(p.processor->getBusArrangement(kOutput, 0, arrangement), kResultOk);
        EXPECT_EQ(arrangement, kStereo);
        // An arrangement is a bit mask of speakers, so the value 1 is a single speaker and stands
        // for mono.
        SpeakerArrangement mono = 1, stereo = kStereo;
        // The instrument has no audio input, so it is given a null array with a count of 0, while
        // the effect gets one arrangement for each direction. Mono must be refused and stereo
        // accepted with the same counts.
        EXPECT_NE(p.processor->setBusArrangements(effect ? &mono : nullptr, effect ? 1 : 0, &mono, 1), kResultOk);
        EXPECT_EQ(p.processor->setBusArrangements(effect ? &stereo : nullptr, effect ? 1 : 0, &stereo, 1), kResultOk);
        EXPECT_EQ(p.processor->canProcessSampleSize(kSample32), kResultTrue);
        EXPECT_NE(p.processor->canProcessSampleSize(kSample64), kResultTrue);
        // A new instance runs at Live quality, so its latency is the Live figure for its variant.
        // The effect flag matters because the latency is worked out separately for the two.
        EXPECT_EQ(p.processor->getLatencySamples(), corvan::plugin::latencyFrames(EngineQuality::Live, effect));
        EXPECT_GT(p.processor->getTailSamples(), 0u);
        EXPECT_EQ(p.midiMapping != nullptr, !effect) << "only the instrument maps MIDI controllers";
    }
}

// Every LV2 port's parameter under its pinned id and name, normalized over its range with its
// steps, its text the meaning table's; the effect's bypass marked; the instrument's MIDI
// controllers hidden parameters that the mapping names; the program list's parameter.
TEST_F(Vst3Host, ParametersCarryThePinnedIdsAndConvertTheirValues) {
    for (const Variant v : {Variant::Instrument, Variant::Effect}) {
        const bool effect = v == Variant::Effect;
        SCOPED_TRACE(effect ? "effect" : "instrument");
        Vst3Instance p(effect ? kEffectClassId : kInstrumentClassId);
        ASSERT_TRUE(p.ok());
        // The CLAP plug-in of the same variant is the reference for names, ranges, defaults, steps
        // and texts, looked up by the same parameter id.
        ClapPlugin clap(effect ? "net.corvan.effect" : "net.corvan.instrument");
        ASSERT_TRUE(clap.ok());
        std::set<ParamID> pinned;
        // Every pinned port but the host's free-wheeling flag and the latency it reads.
        for (const corvan::lv2::PinnedPort& port : corvan::lv2::pinnedPorts(v))
            if (port.symbol != corvan::plugin::kFreeWheelingSymbol && port.symbol != corvan::plugin::kLatencySymbol)
                pinned.insert(port.index);
        std::set<ParamID> seen;
        int hidden = 0, programs = 0, bypasses = 0;
        for (int32_t i = 0; i < p.controller->getParameterCount(); ++i) {
            ParameterInfo info;
            ASSERT_EQ(p.controller->getParameterInfo(i, info), kResultOk);
            const std::string title = corvan::vst3::utf8Of(info.title, 128);
            SCOPED_TRACE(title);
            // The insert reports false for an id already seen, so a duplicate fails at the
            // parameter that repeats it.
            EXPECT_TRUE(seen.insert(info.id).second);
            EXPECT_TRUE(info.flags & ParameterInfo::kCanAutomate);
            EXPECT_GE(info.defaultNormalizedValue, 0.0);
            EXPECT_LE(info.defaultNormalizedValue, 1.0);
            // Hidden and program parameters have no pinned port and no CLAP counterpart to compare
            // with. They are counted and left here, before the pinned lookup that would fail for
            // them.
            if (info.flags & ParameterInfo::kIsHidden) {
                ++hidden;
                EXPECT_GE(info.id, kMidiParamBase);
                continue;
            }
            if (info.flags & ParameterInfo::kIsProgramChange) {
                ++programs;
                EXPECT_EQ(info.id, kProgramParamId);
                continue;
            }
            ASSERT_TRUE(pinned.count(info.id)) << info.id;
            clap_param_info_t clapInfo{};
            // The break leaves clapInfo holding the matching entry. Without a match it holds
            // whatever was read last, so the id has to be asserted before any other field is used.
            for (uint32_t k = 0; k < clap.params()->count(clap.plugin()); ++k)
                if (clap.params()->get_info(clap.plugin(), k, &clapInfo) && clapInfo.id == info.id) break;
            ASSERT_EQ(clapInfo.id, info.id);
            EXPECT_EQ(title, clapInfo.name) << "named as the CLAP and LV2 parameter";
            if (info.flags & ParameterInfo::kIsBypass) {
                ++bypasses;
                EXPECT_EQ(info.id, idOf(v, "enabled"));
                EXPECT_EQ(info.stepCount, 1);
            }
            // Normalized and plain values map onto one another over the range.
            const double low = p.controller->normalizedParamToPlain(info.id, 0.0);
            const double high = p.controller->normalizedParamToPlain(info.id, 1.0);
            EXPECT_DOUBLE_EQ(low, clapInfo.min_value);
            EXPECT_DOUBLE_EQ(high, clapInfo.max_value);
            // A stepped parameter's default may be off by up to half a step, which still rounds to
            // the right step. A continuous one must match to 1e-9.
            EXPECT_NEAR(p.controller->normalizedParamToPlain(info.id, info.defaultNormalizedValue),
                        clapInfo.default_value, info.stepCount ? 0.5 : 1e-9);
            // The round trip is compared in plain values, not in n. On a stepped parameter 0.25
            // can land on a step whose own normalized value is different, so n need not come back,
            // but the plain value must.
            for (const double n : {0.0, 0.25, 0.5, 1.0}) {
                const double plain = p.controller->normalizedParamToPlain(info.id, n);
                const double back = p.controller->plainParamToNormalized(info.id, plain);
                EXPECT_DOUBLE_EQ(p.controller->normalizedParamToPlain(info.id, back), plain) << n;
                if (!(info.flags & ParameterInfo::kIsBypass)) {
                    char text[256];
                    ASSERT_TRUE(clap.params()->value_to_text(clap.plugin(), info.id, plain, text, sizeof text));
                    EXPECT_EQ(stringOf(p, info.id, n), text) << n;
                }
            }
            EXPECT_EQ(info.stepCount > 0, (clapInfo.flags & kClapParamIsStepped) != 0);
            if (info.stepCount > 0) {
                // The step count is the number of intervals, not of values: a choice from 0 to 3
                // has four values and a step count of 3.
                EXPECT_EQ(info.stepCount, std::lround(clapInfo.max_value - clapInfo.min_value));
            }
        }
        // Each id left after the hidden and program ones are taken away was found in the pinned
        // set, and no id repeats. Equal counts therefore mean that the two sets are the same, with
        // no port left out.
        EXPECT_EQ(seen.size() - size_t(hidden) - size_t(programs), pinned.size()) << "every port a parameter";
        EXPECT_EQ(bypasses, effect ? 1 : 0);
        EXPECT_EQ(programs, 1);
        EXPECT_EQ(hidden, effect ? 0 : 122);
        // An id nobody owns reads as 0.0, because this call has no result code to refuse with. The
        // text conversion below does have one and must use it.
        EXPECT_EQ(p.controller->getParamNormalized(0xDEAD), 0.0);
        String128 text;
        EXPECT_NE(p.controller->getParamStringByValue(0xDEAD, 0.5, text), kResultOk);
    }
}

TEST_F(Vst3Host, TextsReadAndAreTakenBack) {
    Vst3Instance p(kInstrumentClassId);
    ASSERT_TRUE(p.ok());
    const ParamID volume = idOf(Variant::Instrument, "syn_volume_k");
    // The plain value 0.5 is normalized first because the controller formats from normalized
    // values, while the meaning table formats the plain value directly.
    EXPECT_EQ(stringOf(p, volume, p.controller->plainParamToNormalized(volume, 0.5)),
              parameterText(addressOf("syn_volume_k"), 0.5f));
    char16_t typed[16];
    corvan::vst3::copyUtf16(typed, 16, "0.25");
    // Starts outside the valid range, so a call that reports success without writing a result
    // would fail the comparison after it.
    ParamValue normalized = -1.0;
    ASSERT_EQ(p.controller->getParamValueByString(volume, typed, normalized), kResultOk);
    EXPECT_NEAR(p.controller->normalizedParamToPlain(volume, normalized), 0.25, 1e-9);
    corvan::vst3::copyUtf16(typed, 16, "loud");
    EXPECT_NE(p.controller->getParamValueByString(volume, typed, normalized), kResultOk);
    // A choice by its label.
    for (const ParameterMeaning& m : parameterMeanings()) {
        const ParamID id = idOf(Variant::Instrument, corvan::lv2::portSymbol(m.identifier).c_str());
        // Skips meanings the instrument has no port for and those without a choice of labels. The
        // first one that remains is tried, and the loop then ends.
        if (id == 0xFFFFFFFFu || m.labels.size() < 2) continue;
        SCOPED_TRACE(m.identifier);
        corvan::vst3::copyUtf16(typed, 16, m.labels.back());
        ASSERT_EQ(p.controller->getParamValueByString(id, typed, normalized), kResultOk);
        // The last label belongs to the top of the range, which is exactly 1.0 when normalized.
        // Turning 1.0 back into text must give the same label.
        EXPECT_EQ(normalized, 1.0);
        EXPECT_EQ(stringOf(p, id, 1.0), m.labels.back());
        break;
    }
}

TEST_F(Vst3Host, NotesSoundAtTheirPitch) {
    ASSERT_FALSE(tutorialState().empty());
    // The keys are an octave apart, so each frequency is double the one before: 69 is 440 Hz, 57
    // is 220 Hz and 45 is 110 Hz.
    for (const auto& [key, hz] : {std::pair<int16_t, double>{45, 110.0}, {57, 220.0}, {69, 440.0}}) {
        SCOPED_TRACE(key);
        Vst3Instance synth(kInstrumentClassId);
        ASSERT_TRUE(synth.ok());
        ASSERT_TRUE(synth.load(tutorialState()));
        // Measures the second quarter second of the half-second render, after the attack has
        // passed. The tolerance of 0.5 percent below is about 9 cents, far less than a semitone.
        const std::vector<float> steady =
            slice(channel(synth.play(24000, 512, rig::Timeline().on(0, key)), 0), 12000, 24000);
        EXPECT_GT(measure::rms(steady), 0.01);
        EXPECT_NEAR(fundamental(steady, kRate, hz), hz, hz * 0.005);
        EXPECT_EQ(synth.status, kResultOk);
    }
}

TEST_F(Vst3Host, ANoteOffEndsTheNote) {
    // Renders two seconds and returns the level of the last half second. With release set, the
    // note ends at frame 4800, or 0.1 s, which leaves 1.4 s for it to fade before the measurement
    // starts.
    auto tail = [](bool release) {
        Vst3Instance synth(kInstrumentClassId);
        EXPECT_TRUE(synth.ok());
        rig::Timeline t;
        t.on(0, 57);
        if (release) t.off(4800, 57);
        return measure::rms(slice(channel(synth.play(96000, 256, t), 0), 72000, 96000));
    };
    const double held = tail(false);
    // The limit below is relative to the held level, so the held note must be shown to sound
    // first. Five percent of it is about 26 dB down.
    ASSERT_GT(held, 0.01);
    EXPECT_LT(tail(true), 0.05 * held);
}

// A parameter point inside a long block acts at its own frame: the same as the block cut there,
// unlike the point a frame later; the points of two parameters and the notes interleave by frame.
TEST_F(Vst3Host, ParameterPointsActAtTheirFrame) {
    const ParamID cutoff = idOf(Variant::Instrument, "vcf0_freq_k");
    const ParamID volume = idOf(Variant::Instrument, "syn_volume_k");
    // Renders 8192 frames, either as one block or split at the frame given by cut. For at = 3001
    // the points lie at 3001, 3101 and 3201; with cut = 3001 the first call covers frames 0 to
    // 3000 and the second gets the points at 0, 100 and 200. Both calls use the same instance, so
    // the note sounds on across the split.
    auto render = [&](uint32_t at, uint32_t cut) {
        Vst3Instance synth(kInstrumentClassId);
        EXPECT_TRUE(synth.load(tutorialState()));
        rig::Timeline t;
        t.on(0, 57).point(at, cutoff, 0.2).point(at + 100, volume, 0.3).point(at + 200, cutoff, 0.6);
        std::vector<float> all = cut ? synth.play(cut, cut, t) : std::vector<float>{};
        rig::Timeline rest;
        for (auto p : t.points)
            if (p.frame >= cut) rest.point(p.frame - cut, p.id, p.value);
        // Only points are copied into the rest. Without a cut nothing has been played yet and the
        // note must be added here; with one the first call has already started it, and adding it
        // again would strike it twice.
        if (!cut) rest.on(0, 57);
        const std::vector<float> tail = synth.play(8192 - cut, 8192 - cut, rest);
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const std::vector<float> whole = render(3001, 0);
    const std::vector<float> cut = render(3001, 3001);
    const std::vector<float> later = render(3002, 0);
    EXPECT_LE(maxDifference(whole, cut), 1e-6);
    // Guards the comparison above: if the points had no audible effect, the whole and the cut
    // render would agree without proving anything about timing.
    EXPECT_GT(maxDifference(whole, later), 1e-4);
    // The samples are interleaved, so 2 * 3001 of them are frames 0 to 3000, the part before
    // either render reaches its first point.
    EXPECT_LE(maxDifference(slice(whole, 0, 2 * 3001), slice(later, 0, 2 * 3001)), 1e-6) << "before the point";
}

TEST_F(Vst3Host, BlockLengthsGiveTheSameOutput) {
    const ParamID cutoff = idOf(Variant::Instrument, "vcf0_freq_k");
    rig::Timeline t;
    // The events after the first are at odd frames, so with a block of even length they fall
    // inside a block and not on its start, where a processor that ignored offsets would still be
    // right.
    t.on(1000, 57).point(7777, cutoff, 0.4).on(20011, 60, 0.7f).off(33333, 57).off(40001, 60);
    expectTheSameOutputAtEveryBlockLength([&](uint32_t block) {
        // Each block length gets a fresh instance, so no voice or filter state from an earlier
        // render can colour the comparison.
        Vst3Instance synth(kInstrumentClassId);
        EXPECT_TRUE(synth.load(tutorialState()));
        return synth.play(48000, block, t);
    });
}

// The tempo of the host's process context.
TEST_F(Vst3Host, ArpeggioStepsFollowTheProcessContextsTempo) {
    const std::vector<uint8_t> state = lv2StateOfPreset(kInstrumentUri, "ARPEGGIO: ACID SEQUENCE");
    ASSERT_FALSE(state.empty());
    expectArpeggioStepsAtTheHostTempo([&](double bpm) {
        Vst3Instance synth(kInstrumentClassId);
        EXPECT_TRUE(synth.load(state));
        // Must be set before play(), which is where the tempo reaches the processor.
        synth.tempo = bpm;
        // The steps are counted against the loudest in the reference quality: ACID SEQUENCE's
        // resonant steps peak more unevenly at Live, where the counter misses some.
        return synth.play(
            144000, 512,
            rig::Timeline().point(0, idOf(Variant::Instrument, corvan::plugin::kQualitySymbol), 1.0).on(0, 57));
    });
}

// The pitch bend the host maps to its hidden parameter bends the note; a repeated value sends
// nothing new, and the mod wheel and sustain have their parameters too.
TEST_F(Vst3Host, MappedControllersReachTheInstrumentAsMidi) {
    Vst3Instance synth(kInstrumentClassId);
    ASSERT_TRUE(synth.load(tutorialState()));
    ParamID bend = 0, wheel = 0, sustain = 0;
    ASSERT_EQ(synth.midiMapping->getMidiControllerAssignment(0, 0, kPitchBend, bend), kResultTrue);
    // Asked for on channel 3, the wheel still gets the base plus 1 below: the channel does not
    // enter the parameter id.
    ASSERT_EQ(synth.midiMapping->getMidiControllerAssignment(0, 3, 1, wheel), kResultTrue);
    ASSERT_EQ(synth.midiMapping->getMidiControllerAssignment(0, 0, 64, sustain), kResultTrue);
    EXPECT_EQ(bend, kMidiParamBase + kPitchBend);
    EXPECT_EQ(wheel, kMidiParamBase + 1);
    EXPECT_EQ(sustain, kMidiParamBase + 64);
    ParamID none = 0;
    EXPECT_NE(synth.midiMapping->getMidiControllerAssignment(1, 0, 1, none), kResultTrue) << "no second bus";
    EXPECT_NE(synth.midiMapping->getMidiControllerAssignment(0, 0, 123, none), kResultTrue) << "a mode message";
    EXPECT_EQ(synth.controller->getParamNormalized(bend), 0.5) << "at rest";

    const std::vector<float> straight =
        slice(channel(synth.play(24000, 512, rig::Timeline().on(0, 57).point(0, bend, 0.5)), 0), 12000, 24000);
    // The last argument is the pitch expected, near which the measurement is made. The bent note
    // further down is expected higher, so 240 Hz is given there.
    const double base = fundamental(straight, kRate, 220.0);
    ASSERT_NEAR(base, 220.0, 1.1);
    // There is no new note here. The one started in the previous call is still held, and only the
    // bend changes.
    const std::vector<float> bent =
        slice(channel(synth.play(24000, 512, rig::Timeline().point(0, bend, 1.0)), 0), 12000, 24000);
    const double up = fundamental(bent, kRate, 240.0);
    // The difference is taken in cents, 1200 to the octave. From 220 Hz, 50 cents up is about
    // 226.4 Hz, well beyond the 1.1 Hz allowed for the unbent note.
    EXPECT_GT(1200.0 * std::log2(up / base), 50.0) << "the bend up raises the note";
    EXPECT_EQ(synth.controller->getParamNormalized(bend), 1.0);
}

// Every factory program loads from the program list's parameter without calling back into the
// host (which holds its locks around the change), and changes the saved state; the list's names
// are the presets'.
TEST_F(Vst3Host, EveryFactoryProgramLoads) {
    Vst3Instance synth(kInstrumentClassId);
    ASSERT_TRUE(synth.ok());
    ASSERT_NE(synth.units, nullptr);
    ASSERT_EQ(synth.units->getProgramListCount(), 1);
    ProgramListInfo list;
    ASSERT_EQ(synth.units->getProgramListInfo(0, list), kResultOk);
    UnitInfo unit;
    ASSERT_EQ(synth.units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.programListId, list.id);
    ASSERT_GT(list.programCount, 10);
    ParameterInfo program{};
    // As the loop stops at the match, program holds the wanted entry. If none matched it holds the
    // last one read, which the assertion on the id catches.
    for (int32_t i = 0; i < synth.controller->getParameterCount(); ++i)
        if (synth.controller->getParameterInfo(i, program) == kResultOk && program.id == kProgramParamId) break;
    ASSERT_EQ(program.id, kProgramParamId);
    // One step fewer than there are programs makes program i sit at i / (count - 1): the first at
    // 0.0 and the last at exactly 1.0.
    EXPECT_EQ(program.stepCount, list.programCount - 1);
    EXPECT_TRUE(program.flags & ParameterInfo::kIsList);
    EXPECT_EQ(program.unitId, kRootUnitId);

    std::set<std::string> names;
    std::vector<uint8_t> previous = synth.save();
    // Going down from the last program, the first load is compared with the state of a fresh
    // instance and each later one with the program just above it, so two neighbours that save the
    // same state would fail.
    for (int32_t i = list.programCount - 1; i >= 0; --i) {
        String128 name;
        ASSERT_EQ(synth.units->getProgramName(list.id, i, name), kResultOk);
        const std::string label = corvan::vst3::utf8Of(name, 128);
        SCOPED_TRACE(label);
        EXPECT_TRUE(names.insert(label).second);
        EXPECT_FALSE(label.empty() || label == "---");
        const double normalized = double(i) / double(list.programCount - 1);
        EXPECT_EQ(stringOf(synth, kProgramParamId, normalized), label);
        // Cleared for each program, so that a restart request found afterwards can only come from
        // this change.
        synth.handler.restarts.clear();
        ASSERT_EQ(synth.controller->setParamNormalized(kProgramParamId, normalized), kResultOk);
        EXPECT_EQ(synth.controller->getParamNormalized(kProgramParamId), normalized);
        EXPECT_TRUE(synth.handler.restarts.empty());
        const std::vector<uint8_t> state = synth.save();
        EXPECT_NE(state, previous);
        previous = state;
        // One short block is enough to run the newly loaded values through the engine. A NaN or an
        // infinity stops the test and the trace names the program.
        const std::vector<float> out = synth.play(512, 512, rig::Timeline().on(0, 57));
        for (float s : out) ASSERT_TRUE(std::isfinite(s));
    }
    // The title is only scratch space of the right type here. The first call asks one past the
    // last program, the second for a list that does not exist.
    EXPECT_NE(synth.units->getProgramName(list.id, list.programCount, program.title), kResultOk);
    EXPECT_NE(synth.units->getProgramName(list.id + 1, 0, program.title), kResultOk);
}

// The tutorial program from the list plays as its LV2 preset does.
TEST_F(Vst3Host, AProgramPlaysAsItsPreset) {
    Vst3Instance fromProgram(kInstrumentClassId);
    ASSERT_TRUE(fromProgram.ok());
    ProgramListInfo list;
    ASSERT_EQ(fromProgram.units->getProgramListInfo(0, list), kResultOk);
    // Stays at -1 if no name matches, so the assertion after the loop fails before a negative
    // index could be turned into a normalized value.
    int32_t tutorial = -1;
    for (int32_t i = 0; i < list.programCount; ++i) {
        String128 name;
        fromProgram.units->getProgramName(list.id, i, name);
        if (corvan::vst3::utf8Of(name, 128) == "TUTORIAL: SIGNAL FLOW PART 1") tutorial = i;
    }
    ASSERT_GE(tutorial, 0);
    ASSERT_EQ(
        fromProgram.controller->setParamNormalized(kProgramParamId, double(tutorial) / double(list.programCount - 1)),
        kResultOk);
    Vst3Instance fromState(kInstrumentClassId);
    ASSERT_TRUE(fromState.load(tutorialState()));
    const rig::Timeline note = rig::Timeline().on(0, 57);
    const std::vector<float> a = fromProgram.play(24000, 256, note);
    // Two silent renders would also be equal, so one of them must be shown to sound.
    ASSERT_GT(measure::rms(a), 0.01);
    EXPECT_LE(maxDifference(a, fromState.play(24000, 256, note)), 1e-6);
}

// A state moves as the same bytes: VST3 to VST3 (a value set by the host is in it), CLAP to VST3
// (the two then play the same samples), VST3 to CLAP; what is not a state of ours is refused.
TEST_F(Vst3Host, StateMovesBetweenInstancesAndFormats) {
    const ParamID cutoff = idOf(Variant::Instrument, "vcf0_freq_k");
    std::vector<uint8_t> saved;
    double normalized = 0.0;
    {
        Vst3Instance first(kInstrumentClassId);
        ASSERT_TRUE(first.load(tutorialState()));
        normalized = first.controller->plainParamToNormalized(cutoff, 0.35);
        // The value goes in as a parameter point while a block is processed, not through the
        // controller. The save that follows must therefore include what the processor received.
        first.play(256, 256, rig::Timeline().point(0, cutoff, normalized));
        saved = first.save();
        ASSERT_FALSE(saved.empty());
    }
    Vst3Instance second(kInstrumentClassId);
    ASSERT_TRUE(second.load(saved));
    EXPECT_NEAR(second.controller->getParamNormalized(cutoff), normalized, 1e-6);

    ClapPlugin clap("net.corvan.instrument");
    ASSERT_TRUE(clap.load(tutorialState()));
    ClapEvents change;
    // CLAP takes the plain value under the same id, so 0.42 is not normalized here, and the VST3
    // side is converted back to plain before it is compared.
    change.param(0, cutoff, 0.42);
    clap.play(256, 256, change);
    const std::vector<uint8_t> fromClap = clap.save();
    Vst3Instance vst3(kInstrumentClassId);
    ASSERT_TRUE(vst3.load(fromClap));
    EXPECT_NEAR(vst3.controller->normalizedParamToPlain(cutoff, vst3.controller->getParamNormalized(cutoff)), 0.42,
                1e-6);
    // A new instance, because the first has already processed 256 frames. Both players must start
    // from the loaded state alone for their samples to match.
    ClapPlugin clapAgain("net.corvan.instrument");
    ASSERT_TRUE(clapAgain.load(fromClap));
    ClapEvents note;
    // The velocity is given on both sides, 0.8 here and in the VST3 note, since a different one
    // would change the output.
    note.note(kClapEventNoteOn, 0, 57, 0.8);
    const std::vector<float> clapOut = clapAgain.play(24000, 256, note);
    const std::vector<float> vst3Out = vst3.play(24000, 256, rig::Timeline().on(0, 57, 0.8f));
    ASSERT_GT(measure::rms(clapOut), 0.01);
    EXPECT_LE(maxDifference(clapOut, vst3Out), 1e-6) << "the same state and note in both formats";

    ClapPlugin back("net.corvan.instrument");
    EXPECT_TRUE(back.load(vst3.save()));

    const std::vector<uint8_t> before = vst3.save();
    // Three kinds of bad input are tried: nothing at all, bytes of another kind, and a valid state
    // cut in half. The saved bytes are compared after each, so a load that applied part of its
    // input before refusing it would show.
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{}, std::vector<uint8_t>{'x', 'y', 'z'},
                                            std::vector<uint8_t>(before.begin(), before.begin() + before.size() / 2)}) {
        EXPECT_FALSE(vst3.load(bad));
        EXPECT_EQ(vst3.save(), before);
    }
}

// A value the host sets while nothing processes is in the state it saves next.
TEST_F(Vst3Host, AValueSetWhileIdleIsSaved) {
    const ParamID cutoff = idOf(Variant::Effect, "vcf0_freq_k");
    Vst3Instance fx(kEffectClassId);
    ASSERT_TRUE(fx.ok());
    fx.deactivate();
    // With the instance inactive no block will carry the value over to the processor, so it must
    // reach the saved state from the controller by itself.
    ASSERT_EQ(fx.controller->setParamNormalized(cutoff, 0.123), kResultOk);
    EXPECT_NEAR(fx.controller->getParamNormalized(cutoff), 0.123, 1e-6);
    Vst3Instance other(kEffectClassId);
    ASSERT_TRUE(other.load(fx.save()));
    EXPECT_NEAR(other.controller->getParamNormalized(cutoff), 0.123, 1e-6);
}

// Deactivated and activated again, a held note is gone; processing stopped and started keeps
// playing; at another rate the instance plays at pitch.
TEST_F(Vst3Host, ActivationAndProcessingCycles) {
    Vst3Instance synth(kInstrumentClassId);
    ASSERT_TRUE(synth.ok());
    EXPECT_GT(measure::rms(channel(synth.play(24000, 512, rig::Timeline().on(0, 69)), 0), 4800), 0.01);
    ASSERT_EQ(synth.processor->setProcessing(false), kResultOk);
    ASSERT_EQ(synth.processor->setProcessing(true), kResultOk);
    // This render has no events at all, so the sound can only be the note started before
    // processing was stopped.
    EXPECT_GT(measure::rms(channel(synth.play(4800, 512), 0)), 0.01) << "the note holds across setProcessing";
    // Changes both the sample rate and the largest block. The note was never released, so silence
    // in the next render has to come from the activation itself.
    ASSERT_TRUE(synth.activate(96000.0, 1024));
    EXPECT_LT(measure::rms(channel(synth.play(48000, 1024), 0)), 1e-4) << "a held note survived";

    ASSERT_TRUE(synth.load(tutorialState()));
    for (const double rate : {96000.0, 44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(synth.activate(rate, 1024));
        // A quarter of a second, which is half of the render: 24000 frames at 96 kHz, 11025 at
        // 44.1 kHz. The pitch is measured in the second half, and a rate taken from an earlier
        // activation would shift it.
        const uint32_t half = uint32_t(rate / 4);
        const std::vector<float> out = channel(synth.play(2 * half, 1024, rig::Timeline().on(0, 69)), 0);
        EXPECT_NEAR(fundamental(slice(out, half, 2 * half), rate, 440.0), 440.0, 440.0 * 0.005);
    }
    synth.deactivate();
    ProcessSetup odd{kRealtime, kSample64, 512, 48000.0};
    EXPECT_NE(synth.processor->setupProcessing(odd), kResultOk) << "64-bit samples";
    rig::EventList events;
    rig::ParamChanges changes;
    // Both lists are empty and the block is short, so the inactive state is the only thing left to
    // refuse.
    synth.process(16, events, changes);
    EXPECT_NE(synth.status, kResultOk) << "process while inactive";
}

TEST_F(Vst3Host, InstancesOnThreadsAreIndependent) {
    auto play = [](int16_t key) {
        Vst3Instance synth(kInstrumentClassId);
        EXPECT_TRUE(synth.load(tutorialState()));
        return synth.play(24000, 256, rig::Timeline().on(0, key));
    };
    // The references are rendered one after the other before the threads start. Afterwards two
    // threads play the same key and one another, so state shared between instances would show as a
    // difference from these.
    const std::vector<float> aloneA = play(57), aloneB = play(64);
    std::vector<float> a, b, c;
    // Each thread writes its own vector, and all are joined before the vectors are read, so the
    // results need no lock.
    std::thread ta([&] { a = play(57); });
    std::thread tb([&] { b = play(64); });
    std::thread tc([&] { c = play(57); });
    ta.join();
    tb.join();
    tc.join();
    EXPECT_LE(maxDifference(a, aloneA), 1e-6);
    EXPECT_LE(maxDifference(b, aloneB), 1e-6);
    EXPECT_LE(maxDifference(c, aloneA), 1e-6);
}

// The effect low-passes: a 6 kHz tone comes out far weaker than a 220 Hz one; bypassed, it passes
// its input (after the 10 ms glide) exactly.
TEST_F(Vst3Host, TheEffectFiltersAndItsBypassPassesTheInput) {
    auto tone = [](double hz) {
        std::vector<float> x(24000);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * float(std::sin(2 * M_PI * hz * double(i) / kRate));
        return x;
    };
    const std::vector<float> low = tone(220.0), high = tone(6000.0);
    // The ratio of output to input level over the second quarter second, after the filter has
    // settled. Using the ratio makes the two tones comparable.
    auto gain = [](const std::vector<float>& in, const std::vector<float>& out) {
        return measure::rms(slice(out, 12000, 24000)) / measure::rms(slice(in, 12000, 24000));
    };
    // The parameter's port is called enabled, but on the VST3 side 1.0 means bypassed, as the
    // point set below shows.
    const ParamID bypass = idOf(Variant::Effect, "enabled");
    for (const bool bypassed : {false, true}) {
        SCOPED_TRACE(bypassed ? "bypassed" : "filtering");
        Vst3Instance lowFx(kEffectClassId), highFx(kEffectClassId);
        ASSERT_TRUE(lowFx.ok() && highFx.ok());
        rig::Timeline t;
        if (bypassed) t.point(0, bypass, 1.0);
        const std::vector<float> lowOut = channel(lowFx.play(24000, 333, t, &low), 0);
        const std::vector<float> highOut = channel(highFx.play(24000, 333, t, &high), 0);
        if (bypassed) {
            // Frame 4800 is 100 ms in, ten times the length of the glide, so the samples compared
            // come after it. They are compared one by one with no offset.
            EXPECT_LE(maxDifference(slice(lowOut, 4800, 24000), slice(low, 4800, 24000)), 1e-6);
            EXPECT_LE(maxDifference(slice(highOut, 4800, 24000), slice(high, 4800, 24000)), 1e-6);
            EXPECT_EQ(lowFx.controller->getParamNormalized(bypass), 1.0);
        } else {
            // The low tone must come through by itself, or a nearly silent effect could not be
            // told from a filtering one. The high tone must then be at least 20 dB weaker.
            EXPECT_GT(gain(low, lowOut), 0.1);
            EXPECT_LT(gain(high, highOut), 0.1 * gain(low, lowOut));
        }
    }
}

}  // namespace

// The latency follows the Quality the host sets on the controller: its handler hears of the
// change, the processor reports the new latency once restarted, and an impulse through the effect
// (its filter opened, without resonance) comes out that late.
TEST_F(Vst3Host, TheLatencyFollowsTheQualityChosenAndIsTheImpulsesDelay) {
    using corvan::plugin::latencyFrames;
    Vst3Instance p(kEffectClassId);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.processor->getLatencySamples(), latencyFrames(EngineQuality::Live, true));
    p.deactivate();
    ASSERT_EQ(p.controller->setParamNormalized(idOf(Variant::Effect, "vcf0_freq_k"), 1.0), kResultOk);
    ASSERT_EQ(p.controller->setParamNormalized(idOf(Variant::Effect, "vcf0_regen_k"), 0.0), kResultOk);
    const ParamID quality = idOf(Variant::Effect, corvan::plugin::kQualitySymbol);
    // The effect starts at Live, so Studio comes first: each pass is then a real change and must
    // be announced. Starting with Live would set the value already in force.
    for (const EngineQuality q : {EngineQuality::Studio, EngineQuality::Live}) {
        SCOPED_TRACE(corvan::plugin::qualityLabel(q));
        p.handler.restarts.clear();
        ASSERT_EQ(p.controller->setParamNormalized(quality, corvan::plugin::valueOfQuality(q)), kResultOk);
        // Compares the whole list, so the handler must have been told exactly once, with the
        // latency flag and no other.
        EXPECT_EQ(p.handler.restarts, std::vector<int32_t>{kLatencyChanged});
        // The latency is read only after this, because the new quality takes effect in the
        // processor when it is activated again.
        ASSERT_TRUE(p.activate(48000.0, 8192));
        const uint32_t told = p.processor->getLatencySamples();
        EXPECT_EQ(told, latencyFrames(q, true));
        std::vector<float> input(8192, 0.0f);
        // One sample in silence at frame 1000. With a latency of L frames its peak is expected at
        // 1000 + L, and the render is long enough to leave room for that.
        input[1000] = 0.5f;
        const std::vector<float> out = channel(p.play(8192, 256, {}, &input), 0);
        long peak = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (std::fabs(out[i]) > std::fabs(out[size_t(peak)])) peak = long(i);
        // Two frames of tolerance allow for the filter, which even when fully open can move the
        // peak slightly.
        EXPECT_NEAR(double(peak - 1000), double(told), 2.0);
        // The next pass changes the quality while inactive, as the first one did.
        p.deactivate();
    }
}
