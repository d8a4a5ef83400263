// SPDX-License-Identifier: GPL-3.0-or-later
// corvan.clap as a host loads it: its entry and factory, ports and parameters, notes at their
// pitch, parameter events at their frame, block lengths, saved state (within CLAP and from and to
// the LV2 plug-in), activation cycles, the effect in place and bypassed, two instances on two
// threads.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "ArpeggioTempo.h"
#include "BlockLengths.h"
#include "ClapRig.h"
#include "ParameterMeaning.h"
#include "ParameterTable.h"
#include "QualityChoice.h"
#include "SharedObjectFacts.h"
#include "Signal.h"
#include "StereoRender.h"

CORVAN_LV2_LEAK_SUPPRESSIONS

namespace {

constexpr const char* kInstrument = "net.corvan.instrument";
constexpr const char* kEffect = "net.corvan.effect";
constexpr double kRate = 48000.0;

// The pinned id of a parameter symbol, as the LV2 port table has it.
clap_id idOf(corvan::lv2::Variant v, const char* symbol) {
    return corvan::lv2::pinnedPort(v, symbol).value_or(kClapInvalidId);
}

uint64_t addressOf(const char* symbol) {
    for (const ParameterMeaning& m : parameterMeanings())
        if (corvan::lv2::portSymbol(m.identifier) == symbol) return m.address;
    return UINT64_MAX;
}

class ClapHost : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(ClapWorld::get().factory, nullptr) << "corvan.clap: " << ::dlerror(); }
};

TEST_F(ClapHost, EntryAndFactoryListBothPluginsAndRefuseWhatTheyCannotMake) {
    ClapWorld& w = ClapWorld::get();
    EXPECT_EQ(w.entry->clap_version.major, 1u);
    EXPECT_EQ(w.entry->get_factory("clap.no-such-factory"), nullptr);
    ASSERT_EQ(w.factory->get_plugin_count(w.factory), 2u);
    EXPECT_EQ(w.factory->get_plugin_descriptor(w.factory, 2), nullptr);
    struct Expected {
        const char* id;
        std::set<std::string> features;
    };
    const Expected expected[] = {{kInstrument, {"instrument", "synthesizer", "stereo"}},
                                 {kEffect, {"audio-effect", "stereo"}}};
    for (uint32_t i = 0; i < 2; ++i) {
        const clap_plugin_descriptor_t* d = w.factory->get_plugin_descriptor(w.factory, i);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->id, expected[i].id);
        EXPECT_TRUE(d->name && *d->name);
        EXPECT_STREQ(d->vendor, "Corvan developers");
        std::set<std::string> features;
        for (const char* const* f = d->features; *f; ++f) features.insert(*f);
        EXPECT_EQ(features, expected[i].features);
    }
    clap_host_t host = testHost();
    EXPECT_EQ(w.factory->create_plugin(w.factory, &host, "net.corvan.nothing"), nullptr);
    clap_host_t future = testHost({2, 0, 0});
    EXPECT_EQ(w.factory->create_plugin(w.factory, &future, kInstrument), nullptr) << "a host of another major version";
}

// Only clap_entry is exported: the engine's own symbols stay inside, so two plug-ins with a copy
// of the same library in one host never bind to each other's. Its panel draws on the CPU into an
// X11 window, as the LV2 panel does: nothing of OpenGL or SDL comes into a host with it.
TEST_F(ClapHost, ExportsOnlyTheEntryAndNeedsNoOpenGl) {
    EXPECT_EQ(exportedSymbols(CORVAN_CLAP), std::vector<std::string>{"clap_entry"});
    const std::vector<std::string> needed = neededLibraries(CORVAN_CLAP);
    EXPECT_FALSE(needed.empty());
    for (const std::string& line : needed)
        for (const char* drawing : {"libSDL", "libepoxy", "libGL", "libEGL"})
            EXPECT_EQ(line.find(drawing), std::string::npos) << line;
}

TEST_F(ClapHost, PortsAreStereoWithOneNoteInput) {
    for (const char* id : {kInstrument, kEffect}) {
        SCOPED_TRACE(id);
        ClapPlugin p(id);
        ASSERT_TRUE(p.ok());
        const auto* audio =
            static_cast<const clap_plugin_audio_ports_t*>(p.plugin()->get_extension(p.plugin(), kClapExtAudioPorts));
        const auto* notes =
            static_cast<const clap_plugin_note_ports_t*>(p.plugin()->get_extension(p.plugin(), kClapExtNotePorts));
        ASSERT_TRUE(audio && notes);
        const bool effect = id == kEffect;
        EXPECT_EQ(audio->count(p.plugin(), true), effect ? 1u : 0u);
        ASSERT_EQ(audio->count(p.plugin(), false), 1u);
        clap_audio_port_info_t info;
        ASSERT_TRUE(audio->get(p.plugin(), 0, false, &info));
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, "stereo");
        EXPECT_TRUE(info.flags & kClapAudioPortIsMain);
        EXPECT_EQ(info.in_place_pair, effect ? 0u : kClapInvalidId);
        EXPECT_FALSE(audio->get(p.plugin(), 1, false, &info));
        ASSERT_EQ(notes->count(p.plugin(), true), 1u);
        EXPECT_EQ(notes->count(p.plugin(), false), 0u);
        clap_note_port_info_t note;
        ASSERT_TRUE(notes->get(p.plugin(), 0, true, &note));
        EXPECT_EQ(note.supported_dialects, kClapNoteDialectClap | kClapNoteDialectMidi | kClapNoteDialectMidiMpe);
        EXPECT_EQ(note.preferred_dialect, kClapNoteDialectClap);
        const auto* latency =
            static_cast<const clap_plugin_latency_t*>(p.plugin()->get_extension(p.plugin(), kClapExtLatency));
        ASSERT_TRUE(latency);
        EXPECT_EQ(latency->get(p.plugin()), corvan::plugin::latencyFrames(EngineQuality::Live, effect));
    }
}

// Every parameter under the id the LV2 port table pins for its symbol, so both formats' sessions
// name the same parameter by the same number, and under the same name; ranges and defaults as the
// unit has them.
TEST_F(ClapHost, ParametersCarryThePinnedIdsRangesAndDefaults) {
    using corvan::lv2::Variant;
    for (const Variant v : {Variant::Instrument, Variant::Effect}) {
        const bool effect = v == Variant::Effect;
        SCOPED_TRACE(effect ? "effect" : "instrument");
        ClapPlugin p(effect ? kEffect : kInstrument);
        ASSERT_TRUE(p.ok());
        const uint32_t count = p.params()->count(p.plugin());
        std::set<clap_id> pinned;
        // Every pinned port but the host's free-wheeling flag and the latency it reads.
        for (const corvan::lv2::PinnedPort& port : corvan::lv2::pinnedPorts(v))
            if (port.symbol != corvan::plugin::kFreeWheelingSymbol && port.symbol != corvan::plugin::kLatencySymbol)
                pinned.insert(port.index);
        ASSERT_EQ(count, pinned.size());
        std::set<clap_id> seen;
        const LilvPlugin* lv2 = Lv2World::get().plugin(effect ? kEffectUri : kInstrumentUri);
        ASSERT_NE(lv2, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            clap_param_info_t info;
            ASSERT_TRUE(p.params()->get_info(p.plugin(), i, &info));
            SCOPED_TRACE(info.name);
            EXPECT_TRUE(pinned.count(info.id));
            // Named as the LV2 port of the same number, in a module but for the bypass.
            if (!(info.flags & kClapParamIsBypass)) {
                const LilvPort* port = lilv_plugin_get_port_by_index(lv2, info.id);
                ASSERT_NE(port, nullptr);
                LilvNode* name = lilv_port_get_name(lv2, port);
                EXPECT_STREQ(info.name, lilv_node_as_string(name));
                lilv_node_free(name);
                LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
                lilv_port_get_range(lv2, port, &def, &min, &max);
                ASSERT_TRUE(def && min && max);
                EXPECT_NEAR(info.default_value, lilv_node_as_float(def), 1e-4) << "the LV2 port's default";
                EXPECT_NEAR(info.min_value, lilv_node_as_float(min), 1e-6);
                EXPECT_NEAR(info.max_value, lilv_node_as_float(max), 1e-6);
                lilv_node_free(def);
                lilv_node_free(min);
                lilv_node_free(max);
                EXPECT_GT(std::strlen(info.module), 0u);
            }
            EXPECT_TRUE(seen.insert(info.id).second);
            EXPECT_GT(std::strlen(info.name), 0u);
            EXPECT_LT(info.min_value, info.max_value);
            EXPECT_GE(info.default_value, info.min_value);
            EXPECT_LE(info.default_value, info.max_value);
            EXPECT_TRUE(info.flags & kClapParamIsAutomatable);
            EXPECT_EQ(p.value(info.id), p.value(info.id));  // a number
        }
        EXPECT_FALSE(p.params()->get_info(p.plugin(), count, nullptr));
        if (effect) {
            clap_param_info_t info;
            ASSERT_TRUE(p.params()->get_info(p.plugin(), count - 2, &info));
            EXPECT_EQ(info.id, idOf(v, "enabled"));
            EXPECT_TRUE(info.flags & kClapParamIsBypass);
        }
    }
}

// Every choice reads as its labels and takes them back; a knob reads in its unit and takes a
// plain number; an unknown id or text is refused.
TEST_F(ClapHost, ParameterValuesReadAsTextAndBack) {
    using corvan::lv2::Variant;
    ClapPlugin p(kInstrument);
    ASSERT_TRUE(p.ok());
    char text[256];
    double back = 0.0;
    size_t choices = 0;
    for (const ParameterMeaning& m : parameterMeanings()) {
        const clap_id id = idOf(Variant::Instrument, corvan::lv2::portSymbol(m.identifier).c_str());
        if (id == kClapInvalidId || m.labels.empty()) continue;
        SCOPED_TRACE(m.identifier);
        ++choices;
        for (size_t i = 0; i < m.labels.size(); ++i) {
            const double value = m.b + double(i);
            ASSERT_TRUE(p.params()->value_to_text(p.plugin(), id, value, text, sizeof text));
            EXPECT_EQ(std::string(text), m.labels[i]);
            ASSERT_TRUE(p.params()->text_to_value(p.plugin(), id, m.labels[i].c_str(), &back));
            EXPECT_EQ(back, value);
        }
    }
    EXPECT_GT(choices, 3u);
    const clap_id volume = idOf(Variant::Instrument, "syn_volume_k");
    ASSERT_TRUE(p.params()->value_to_text(p.plugin(), volume, 0.5, text, sizeof text));
    EXPECT_EQ(std::string(text), parameterText(addressOf("syn_volume_k"), 0.5f));
    ASSERT_TRUE(p.params()->text_to_value(p.plugin(), volume, "0.25", &back));
    EXPECT_DOUBLE_EQ(back, 0.25);
    EXPECT_FALSE(p.params()->text_to_value(p.plugin(), volume, "loud", &back));
    EXPECT_FALSE(p.params()->value_to_text(p.plugin(), 99999, 0.5, text, sizeof text));
    // A short buffer gets a terminated prefix.
    char shortText[4];
    ASSERT_TRUE(p.params()->value_to_text(p.plugin(), volume, 0.5, shortText, sizeof shortText));
    EXPECT_EQ(std::strlen(shortText), 3u);
}

struct PitchCase {
    int key;
    double hz;
    bool midi;  // sent as a MIDI message instead of a note event
};

TEST_F(ClapHost, NotesSoundAtTheirPitch) {
    ASSERT_FALSE(tutorialState().empty());
    const PitchCase cases[] = {{45, 110.0, false}, {57, 220.0, false}, {69, 440.0, false}, {69, 440.0, true}};
    for (const PitchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << (c.midi ? " by MIDI" : ""));
        ClapPlugin synth(kInstrument);
        ASSERT_TRUE(synth.ok());
        ASSERT_TRUE(synth.load(tutorialState()));
        ClapEvents events;
        if (c.midi)
            events.midi(0, 0x90, uint8_t(c.key), 100);
        else
            events.note(kClapEventNoteOn, 0, int16_t(c.key), 0.8);
        const std::vector<float> steady = slice(channel(synth.play(24000, 512, events), 0), 12000, 24000);
        EXPECT_GT(measure::rms(steady), 0.01);
        EXPECT_NEAR(fundamental(steady, kRate, c.hz), c.hz, c.hz * 0.005);
        EXPECT_EQ(synth.lastStatus(), kClapProcessContinue);
    }
}

// A released or choked note fades where a held one sounds on (the instrument's initial patch;
// the tutorial's holds a drone of its own).
TEST_F(ClapHost, NoteOffAndChokeEndTheNote) {
    auto tail = [](std::optional<uint16_t> end) {
        ClapPlugin synth(kInstrument);
        EXPECT_TRUE(synth.ok());
        ClapEvents events;
        events.note(kClapEventNoteOn, 0, 57, 0.8);
        if (end) events.note(*end, 4800, 57, 0.0);
        return measure::rms(slice(channel(synth.play(96000, 256, events), 0), 72000, 96000));
    };
    const double held = tail(std::nullopt);
    ASSERT_GT(held, 0.01);
    for (const uint16_t end : {kClapEventNoteOff, kClapEventNoteChoke}) {
        SCOPED_TRACE(end);
        EXPECT_LT(tail(end), 0.05 * held) << "a second and a half after the release";
    }
}

// A parameter event inside a long block acts at its own frame: the same as that block cut at the
// event's frame with the event first in the second part, and unlike the event a frame later.
TEST_F(ClapHost, ParameterEventsActAtTheirFrame) {
    const clap_id cutoff = idOf(corvan::lv2::Variant::Instrument, "vcf0_freq_k");
    const clap_id volume = idOf(corvan::lv2::Variant::Instrument, "syn_volume_k");
    auto render = [&](uint32_t at, std::vector<uint32_t> cuts) {
        ClapPlugin synth(kInstrument);
        EXPECT_TRUE(synth.load(tutorialState()));
        ClapEvents events;
        events.note(kClapEventNoteOn, 0, 57, 0.8);
        events.param(at, cutoff, 0.2);
        events.param(at + 100, volume, 0.3);
        std::vector<float> all;
        uint32_t done = 0;
        cuts.push_back(8192);
        for (uint32_t end : cuts) {
            ClapEvents part = events.window(done, end);
            std::vector<float> out = synth.process(end - done, part);
            all.insert(all.end(), out.begin(), out.end());
            done = end;
        }
        return all;
    };
    const std::vector<float> whole = render(3001, {});
    const std::vector<float> cut = render(3001, {3001});
    const std::vector<float> later = render(3002, {});
    EXPECT_LE(maxDifference(whole, cut), 1e-6);
    EXPECT_GT(maxDifference(whole, later), 1e-4);
    EXPECT_LE(maxDifference(slice(whole, 0, 2 * 3001), slice(later, 0, 2 * 3001)), 1e-6) << "before the event";
}

// A flush sets values without audio, before the first activation and between blocks alike; the
// effect's bypass too.
TEST_F(ClapHost, FlushSetsValuesWithoutAudio) {
    const clap_id cutoff = idOf(corvan::lv2::Variant::Effect, "vcf0_freq_k");
    const clap_id bypass = idOf(corvan::lv2::Variant::Effect, "enabled");
    ClapPlugin fx(kEffect);
    ASSERT_TRUE(fx.ok());
    ClapEvents events;
    events.param(0, cutoff, 0.123);
    events.param(0, bypass, 1.0);
    fx.deactivate();
    fx.params()->flush(fx.plugin(), events.list(), nullptr);
    EXPECT_NEAR(fx.value(cutoff), 0.123, 1e-6);
    EXPECT_EQ(fx.value(bypass), 1.0);
    ASSERT_TRUE(fx.activate(kRate, 512));
    events.clear();
    events.param(0, cutoff, 0.456);
    fx.params()->flush(fx.plugin(), events.list(), nullptr);
    EXPECT_NEAR(fx.value(cutoff), 0.456, 1e-6);
}

// Nothing of a normal run reaches the host's log unless CORVAN_VERBOSE asks for it.
TEST_F(ClapHost, TheHostsLogHearsNothingOfANormalRun) {
    ClapWorld::get().takeLog();
    {
        ClapPlugin synth(kInstrument);
        ASSERT_TRUE(synth.load(tutorialState()));
        ClapEvents events;
        events.note(kClapEventNoteOn, 0, 57, 0.8);
        synth.play(4800, 256, events);
        EXPECT_FALSE(synth.save().empty());
        ClapPlugin fx(kEffect);
        ASSERT_TRUE(fx.ok());
    }
    const std::vector<std::string> log = ClapWorld::get().takeLog();
    EXPECT_TRUE(log.empty()) << (log.empty() ? "" : log.front());
}

// A host with the thread check hears of a main-thread call it made elsewhere; the call still works.
TEST_F(ClapHost, AMainThreadCallOffTheMainThreadIsTheHostsFaultInItsLog) {
    ClapPlugin synth(kInstrument);
    ASSERT_TRUE(synth.ok());
    ClapWorld::get().takeLog();
    std::vector<uint8_t> saved;
    std::thread audio([&] {
        tTestAudioThread = true;
        saved = synth.save();
    });
    audio.join();
    EXPECT_FALSE(saved.empty());
    const std::vector<std::string> log = ClapWorld::get().takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log.front().find("called state save off its main thread"), std::string::npos) << log.front();
    EXPECT_FALSE(synth.save().empty());
    EXPECT_TRUE(ClapWorld::get().takeLog().empty()) << "the main thread's own call";
}

TEST_F(ClapHost, BlockLengthsGiveTheSameOutput) {
    const clap_id cutoff = idOf(corvan::lv2::Variant::Instrument, "vcf0_freq_k");
    ClapEvents events;
    events.note(kClapEventNoteOn, 1000, 57, 0.8);
    events.param(7777, cutoff, 0.4);
    events.note(kClapEventNoteOn, 20011, 60, 0.7);
    events.note(kClapEventNoteOff, 33333, 57, 0.0);
    events.note(kClapEventNoteOff, 40001, 60, 0.0);
    expectTheSameOutputAtEveryBlockLength([&](uint32_t block) {
        ClapPlugin synth(kInstrument);
        EXPECT_TRUE(synth.load(tutorialState()));
        return synth.play(48000, block, events);
    });
}

// The tempo of the host's transport.
TEST_F(ClapHost, ArpeggioStepsFollowTheHostTempo) {
    const std::vector<uint8_t> state = lv2StateOfPreset(kInstrumentUri, "ARPEGGIO: ACID SEQUENCE");
    ASSERT_FALSE(state.empty());
    expectArpeggioStepsAtTheHostTempo([&](double bpm) {
        ClapPlugin synth(kInstrument);
        EXPECT_TRUE(synth.load(state));
        synth.tempo = bpm;
        ClapEvents events;
        events.note(kClapEventNoteOn, 0, 57, 0.8);
        return synth.play(144000, 512, events);
    });
}

// A state moves between instances and formats as the same bytes: CLAP to CLAP, LV2 to CLAP (the
// two then play the same samples) and CLAP to LV2.
TEST_F(ClapHost, StateMovesBetweenInstancesAndFormats) {
    const clap_id cutoff = idOf(corvan::lv2::Variant::Instrument, "vcf0_freq_k");
    ClapPlugin first(kInstrument);
    ASSERT_TRUE(first.load(tutorialState()));
    ClapEvents change;
    change.param(0, cutoff, 0.35);
    first.play(256, 256, change);
    const std::vector<uint8_t> saved = first.save();
    ASSERT_FALSE(saved.empty());

    ClapPlugin second(kInstrument);
    const int rescans = gValueRescans.load();
    ASSERT_TRUE(second.load(saved));
    EXPECT_NEAR(second.value(cutoff), 0.35, 1e-6);
    EXPECT_EQ(gValueRescans.load(), rescans + 1) << "the host was not asked to read the values again";

    ClapEvents note;
    note.note(kClapEventNoteOn, 0, 57, 100 / 127.0);
    ClapPlugin fromLv2(kInstrument);
    ASSERT_TRUE(fromLv2.load(tutorialState()));
    const std::vector<float> clapOut = fromLv2.play(24000, 256, note);
    Lv2Plugin lv2(kInstrumentUri, kRate);
    ASSERT_EQ(lv2.restoreFullState(tutorialState()), LV2_STATE_SUCCESS);
    lv2.midi(0, {0x90, 57, 100});
    const std::vector<float> lv2Out = lv2.render(24000, 256);
    ASSERT_GT(measure::rms(clapOut), 0.01);
    EXPECT_LE(maxDifference(clapOut, lv2Out), 1e-6) << "the same state and note in both formats";

    Lv2Plugin back(kInstrumentUri, kRate);
    EXPECT_EQ(back.restoreFullState(saved), LV2_STATE_SUCCESS);
}

TEST_F(ClapHost, AStateThatIsNotOursIsRefusedAndThePatchKept) {
    ClapPlugin synth(kInstrument);
    ASSERT_TRUE(synth.load(tutorialState()));
    const std::vector<uint8_t> before = synth.save();
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{}, std::vector<uint8_t>{'x', 'y', 'z'},
                                            std::vector<uint8_t>(before.begin(), before.begin() + before.size() / 2)}) {
        EXPECT_FALSE(synth.load(bad));
        EXPECT_EQ(synth.save(), before);
    }
    // Said in the host's log.
    const std::vector<std::string> log = ClapWorld::get().takeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("not one of this plug-in's"), std::string::npos) << log.front();
}

// Deactivated and activated again, a held note is gone (on the initial patch); at another rate
// and block length the instance plays at pitch.
TEST_F(ClapHost, ActivationCyclesClearVoicesAndChangeRate) {
    ClapPlugin synth(kInstrument);
    ASSERT_TRUE(synth.ok());
    ClapEvents on;
    on.note(kClapEventNoteOn, 0, 69, 0.8);
    EXPECT_GT(measure::rms(channel(synth.play(24000, 512, on), 0), 4800), 0.01);
    ASSERT_TRUE(synth.activate(96000.0, 1024));
    const double rms = measure::rms(channel(synth.play(48000, 1024), 0));
    EXPECT_LT(rms, 1e-4) << "a held note survived";

    ASSERT_TRUE(synth.load(tutorialState()));
    for (const double rate : {96000.0, 44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(synth.activate(rate, 1024));
        const uint32_t half = uint32_t(rate / 4);
        const std::vector<float> out = channel(synth.play(2 * half, 1024, on), 0);
        EXPECT_NEAR(fundamental(slice(out, half, 2 * half), rate, 440.0), 440.0, 440.0 * 0.005);
    }
    EXPECT_FALSE(synth.activate(1000.0, 512)) << "a rate the engine cannot run";
    ClapWorld::get().takeLog();
}

// Two instances on two threads at once play what each plays alone.
TEST_F(ClapHost, TwoInstancesOnTwoThreadsAreIndependent) {
    auto play = [](int key) {
        ClapPlugin synth(kInstrument);
        EXPECT_TRUE(synth.load(tutorialState()));
        ClapEvents events;
        events.note(kClapEventNoteOn, 0, int16_t(key), 0.8);
        return synth.play(24000, 256, events);
    };
    const std::vector<float> aloneA = play(57), aloneB = play(64);
    std::vector<float> a, b;
    std::thread ta([&] { a = play(57); });
    std::thread tb([&] { b = play(64); });
    ta.join();
    tb.join();
    EXPECT_LE(maxDifference(a, aloneA), 1e-6);
    EXPECT_LE(maxDifference(b, aloneB), 1e-6);
}

// The effect with one buffer as input and output sounds as with two; bypassed, it passes its
// input (after the 10 ms glide) exactly.
TEST_F(ClapHost, EffectInPlaceAndBypassed) {
    std::vector<float> input(24000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = 0.5f * float(std::sin(2 * M_PI * 220.0 * double(i) / kRate));
    auto render = [&](bool inPlace, bool bypassed) {
        ClapPlugin fx(kEffect);
        EXPECT_TRUE(fx.ok());
        ClapEvents events;
        if (bypassed) events.param(0, idOf(corvan::lv2::Variant::Effect, "enabled"), 1.0);
        return fx.play(24000, 333, events, &input, inPlace);
    };
    const std::vector<float> separate = render(false, false);
    ASSERT_GT(measure::rms(separate), 0.01);
    EXPECT_LE(maxDifference(render(true, false), separate), 1e-6);
    const std::vector<float> bypassed = channel(render(true, true), 0);
    EXPECT_LE(maxDifference(slice(bypassed, 4800, 24000), slice(input, 4800, 24000)), 1e-6);
}

}  // namespace

namespace {

// The tail follows the echo: longer with more feedback or a longer time, the releases' allowance
// alone when the echo is dry; each change reaches the host's tail extension once, on the main
// thread (the host's on_main_thread after the plug-in asked for it), and nothing else does.
TEST_F(ClapHost, TheTailFollowsTheEchoAndTheHostHearsOfEachChange) {
    using corvan::lv2::Variant;
    for (const bool effect : {false, true}) {
        SCOPED_TRACE(effect ? "effect" : "instrument");
        const Variant v = effect ? Variant::Effect : Variant::Instrument;
        ClapPlugin p(effect ? kEffect : kInstrument);
        ASSERT_TRUE(p.ok());
        const auto* tail = p.extension<clap_plugin_tail_t>(kClapExtTail);
        ASSERT_NE(tail, nullptr);
        auto set = [&](double time, double feedback, double mix) {
            ClapEvents events;
            events.param(0, idOf(v, "delay0_time_k"), time);
            events.param(0, idOf(v, "delay0_fed_k"), feedback);
            events.param(0, idOf(v, "delay0_mix_k"), mix);
            events.param(0, idOf(v, "delay0_clocksync_t"), 0.0);
            p.play(512, 256, events);
            p.runMainThreadCallbacks();
            return tail->get(p.plugin());
        };
        const uint32_t dry = set(0.5, 0.5, 0.0);
        EXPECT_EQ(dry, set(1.0, 0.9, 0.0)) << "a dry echo adds nothing";
        const int changes = p.calls.tailChanges.load();
        const uint32_t shortEcho = set(0.2, 0.5, 1.0);
        EXPECT_EQ(p.calls.tailChanges.load(), changes + 1);
        const uint32_t longerTime = set(0.4, 0.5, 1.0);
        const uint32_t moreFeedback = set(0.4, 0.9, 1.0);
        EXPECT_EQ(p.calls.tailChanges.load(), changes + 3);
        EXPECT_GT(shortEcho, dry);
        EXPECT_GT(longerTime, shortEcho);
        EXPECT_GT(moreFeedback, longerTime);
        // At 0.9 feedback an echo takes some 130 passes to fall 120 dB: of the order of a minute
        // at 0.56 s a pass, yet finite, since the echo holds its feedback under 1.
        EXPECT_GT(moreFeedback - dry, uint32_t(50 * kRate));
        EXPECT_LT(moreFeedback, UINT32_MAX);
        p.play(4096, 512);
        p.runMainThreadCallbacks();
        EXPECT_EQ(p.calls.tailChanges.load(), changes + 3) << "blocks that change nothing tell the host nothing";
    }
}

// The reported tail holds what the instrument really plays: a short note through a ringing echo
// (the delay tutorial's patch, which puts the echo after the voice) has died away under the
// echo's -120 dB floor before the echo's share of the tail has passed after the note's release
// (whose own fade is short here), and still sounds at a third of it, so the figure is no loose
// bound either.
TEST_F(ClapHost, TheEchoDiesWithinItsTail) {
    using corvan::lv2::Variant;
    auto tailOf = [](ClapPlugin& p) { return p.extension<clap_plugin_tail_t>(kClapExtTail)->get(p.plugin()); };
    ClapPlugin synth(kInstrument);
    ASSERT_TRUE(synth.ok());
    ASSERT_TRUE(
        synth.extension<clap_plugin_preset_load_t>(kClapExtPresetLoad)
            ->from_location(synth.plugin(), kClapPresetDiscoveryLocationPlugin, nullptr, "TUTORIAL/DELAY EFFECT"));
    ClapEvents events;
    events.param(0, idOf(Variant::Instrument, "delay0_time_k"), 0.1);
    events.param(0, idOf(Variant::Instrument, "delay0_fed_k"), 0.6);
    events.param(0, idOf(Variant::Instrument, "delay0_mix_k"), 0.5);
    events.param(0, idOf(Variant::Instrument, "delay0_clocksync_t"), 0.0);
    synth.play(512, 512, events);
    events.clear();
    events.param(0, idOf(Variant::Instrument, "delay0_mix_k"), 0.0);
    ClapPlugin dry(kInstrument);
    dry.play(512, 512, events);
    const uint32_t echo = tailOf(synth) - tailOf(dry);
    ASSERT_GT(echo, uint32_t(kRate * 0.5));
    constexpr uint32_t kRelease = 2400;
    events.clear();
    events.note(kClapEventNoteOn, 0, 57, 0.8);
    events.note(kClapEventNoteOff, kRelease, 57, 0.0);
    const std::vector<float> out = channel(synth.play(echo + 96000, 1024, events), 0);
    size_t last = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::fabs(out[i]) > 1e-5f) last = i;
    EXPECT_LT(last, size_t(kRelease + echo)) << "still sounding after the tail";
    EXPECT_GT(last, size_t(kRelease + echo / 3)) << "the tail is far longer than the echo rings";
}

}  // namespace

namespace {

// A transport event inside the event list takes effect at its frame: the block plays as the same
// block cut there with the new transport sent with the second part (the events after it at their
// frames still), and unlike the new transport taken from the block's start. The arpeggiator of
// ACID SEQUENCE steps on the host's beat, so a tempo or position taken a frame off shows.
TEST_F(ClapHost, TransportEventsActAtTheirFrame) {
    const std::vector<uint8_t> state = lv2StateOfPreset(kInstrumentUri, "ARPEGGIO: ACID SEQUENCE");
    ASSERT_FALSE(state.empty());
    constexpr uint32_t kAt = 3001, kBlock = 8192, kTotal = 48000;
    const double beatAt = kAt / kRate * 2.0;  // 120 BPM until then
    // 60 BPM from kAt on: one beat a second.
    auto beatOf = [&](uint32_t frame) { return beatAt + (frame - kAt) / kRate; };
    enum class Split { inside, cut, atStart };
    auto render = [&](Split split) {
        ClapPlugin synth(kInstrument);
        EXPECT_TRUE(synth.load(state));
        std::vector<float> all;
        auto keep = [&](const std::vector<float>& out) { all.insert(all.end(), out.begin(), out.end()); };
        const clap_event_transport_t start = ClapEvents::transportAt(0, 120.0, 0.0);
        synth.blockTransport = &start;
        ClapEvents events;
        events.note(kClapEventNoteOn, 0, 57, 0.8);
        events.note(kClapEventNoteOn, 5000, 64, 0.8);
        if (split == Split::cut) {
            ClapEvents firstPart = events.window(0, kAt), secondPart = events.window(kAt, kBlock);
            keep(synth.process(kAt, firstPart));
            const clap_event_transport_t changed = ClapEvents::transportAt(0, 60.0, beatAt);
            synth.blockTransport = &changed;
            keep(synth.process(kBlock - kAt, secondPart));
        } else {
            ClapEvents withTransport;
            withTransport.note(kClapEventNoteOn, 0, 57, 0.8);
            if (split == Split::atStart) withTransport.transport(0, 60.0, beatAt);
            if (split == Split::inside) withTransport.transport(kAt, 60.0, beatAt);
            withTransport.note(kClapEventNoteOn, 5000, 64, 0.8);
            keep(synth.process(kBlock, withTransport));
        }
        for (uint32_t done = kBlock; done < kTotal; done += kBlock) {
            const clap_event_transport_t later = ClapEvents::transportAt(0, 60.0, beatOf(done));
            synth.blockTransport = &later;
            ClapEvents none;
            keep(synth.process(std::min(kBlock, kTotal - done), none));
        }
        return all;
    };
    const std::vector<float> inside = render(Split::inside);
    ASSERT_GT(measure::rms(inside), 0.01);
    EXPECT_LE(maxDifference(inside, render(Split::cut)), 1e-6);
    EXPECT_GT(maxDifference(inside, render(Split::atStart)), 1e-3);
}

}  // namespace

namespace {

// A tuning expression moves a held note's pitch, found by its note id or by its key and channel
// (-1 naming any); an expression for another note leaves it where it is.
TEST_F(ClapHost, TuningExpressionsMoveTheNoteTheyName) {
    struct Case {
        const char* what;
        int32_t noteId;
        int16_t channel, key;
        double semitones, hz;
    };
    const Case cases[] = {
        {"by note id", 7, -1, -1, 12.0, 440.0},
        {"by key and channel", -1, 0, 57, -12.0, 110.0},
        {"any note", -1, -1, -1, 7.0, 220.0 * std::pow(2.0, 7.0 / 12.0)},
        {"another note's id", 8, -1, -1, 12.0, 220.0},
        {"another key", -1, -1, 60, 12.0, 220.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClapPlugin synth(kInstrument);
        ASSERT_TRUE(synth.load(tutorialState()));
        ClapEvents events;
        clap_event_note_t on{};
        on.header = {sizeof on, 0, kClapCoreEventSpace, kClapEventNoteOn, 0};
        on.note_id = 7;
        on.channel = 0;
        on.key = 57;
        on.velocity = 0.8;
        events.add(on);
        clap_event_note_expression_t tune{};
        tune.header = {sizeof tune, 12000, kClapCoreEventSpace, kClapEventNoteExpression, 0};
        tune.expression_id = kClapNoteExpressionTuning;
        tune.note_id = c.noteId;
        tune.port_index = 0;
        tune.channel = c.channel;
        tune.key = c.key;
        tune.value = c.semitones;
        events.add(tune);
        const std::vector<float> out = channel(synth.play(48000, 512, events), 0);
        EXPECT_NEAR(fundamental(slice(out, 4000, 12000), kRate, 220.0), 220.0, 220.0 * 0.01) << "before";
        EXPECT_NEAR(fundamental(slice(out, 30000, 48000), kRate, c.hz), c.hz, c.hz * 0.01) << "after";
    }
}

}  // namespace

namespace {

// What a host's indexer learns from the preset-discovery factory.
struct Indexed {
    std::vector<clap_preset_discovery_location_t> locations;
    struct Preset {
        std::string name, key;
        std::set<std::string> plugins;
        uint32_t flags = 0;
    };
    std::vector<Preset> presets;
};

Indexed indexPresets(const clap_preset_discovery_factory_t* factory) {
    Indexed out;
    clap_preset_discovery_indexer_t indexer{};
    indexer.clap_version = kClapVersion;
    indexer.name = "corvan tests";
    indexer.indexer_data = &out;
    indexer.declare_filetype = [](const clap_preset_discovery_indexer_t*, const clap_preset_discovery_filetype_t*) {
        return true;
    };
    indexer.declare_location = [](const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_location_t* l) {
        static_cast<Indexed*>(i->indexer_data)->locations.push_back(*l);
        return true;
    };
    indexer.declare_soundpack = [](const clap_preset_discovery_indexer_t*, const clap_preset_discovery_soundpack_t*) {
        return true;
    };
    indexer.get_extension = [](const clap_preset_discovery_indexer_t*, const char*) -> const void* { return nullptr; };
    const clap_preset_discovery_provider_descriptor_t* d = factory->get_descriptor(factory, 0);
    EXPECT_NE(d, nullptr);
    if (!d) return out;
    const clap_preset_discovery_provider_t* provider = factory->create(factory, &indexer, d->id);
    EXPECT_NE(provider, nullptr);
    if (!provider) return out;
    EXPECT_TRUE(provider->init(provider));
    clap_preset_discovery_metadata_receiver_t receiver{};
    receiver.receiver_data = &out;
    receiver.on_error = [](const clap_preset_discovery_metadata_receiver_t*, int32_t, const char* message) {
        ADD_FAILURE() << message;
    };
    receiver.begin_preset = [](const clap_preset_discovery_metadata_receiver_t* r, const char* name, const char* key) {
        static_cast<Indexed*>(r->receiver_data)->presets.push_back({name, key ? key : "", {}, 0});
        return true;
    };
    receiver.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t* r,
                                const clap_universal_plugin_id_t* id) {
        EXPECT_STREQ(id->abi, "clap");
        static_cast<Indexed*>(r->receiver_data)->presets.back().plugins.insert(id->id);
    };
    receiver.set_soundpack_id = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
    receiver.set_flags = [](const clap_preset_discovery_metadata_receiver_t* r, uint32_t flags) {
        static_cast<Indexed*>(r->receiver_data)->presets.back().flags = flags;
    };
    receiver.add_creator = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
    receiver.set_description = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
    receiver.set_timestamps = [](const clap_preset_discovery_metadata_receiver_t*, clap_timestamp, clap_timestamp) {};
    receiver.add_feature = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
    receiver.add_extra_info = [](const clap_preset_discovery_metadata_receiver_t*, const char*, const char*) {};
    EXPECT_TRUE(provider->get_metadata(provider, kClapPresetDiscoveryLocationPlugin, nullptr, &receiver));
    EXPECT_FALSE(provider->get_metadata(provider, kClapPresetDiscoveryLocationFile, "/tmp", &receiver))
        << "the presets are no files";
    provider->destroy(provider);
    return out;
}

// Every factory preset is listed once, inside the plug-in, under the plug-ins its LV2 preset
// applies to; each loads through the preset-load extension by its key and then plays as the LV2
// plug-in plays that preset, and unlike the patch the instance started with.
TEST_F(ClapHost, EveryFactoryPresetIsDiscoveredAndLoadsByItsKey) {
    ClapWorld& w = ClapWorld::get();
    const auto* factory =
        static_cast<const clap_preset_discovery_factory_t*>(w.entry->get_factory(kClapPresetDiscoveryFactoryId));
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(w.entry->get_factory(kClapPresetDiscoveryFactoryDraftId), factory) << "hosts of the draft";
    ASSERT_EQ(factory->count(factory), 1u);
    EXPECT_EQ(factory->get_descriptor(factory, 1), nullptr);
    const Indexed indexed = indexPresets(factory);
    ASSERT_EQ(indexed.locations.size(), 1u);
    EXPECT_EQ(indexed.locations[0].kind, kClapPresetDiscoveryLocationPlugin);
    EXPECT_EQ(indexed.locations[0].location, nullptr);
    EXPECT_TRUE(indexed.locations[0].flags & kClapPresetDiscoveryIsFactoryContent);

    // The LV2 bundle's presets, by plug-in.
    std::map<std::string, std::set<std::string>> lv2;
    for (const auto& [uri, label] : Lv2World::get().presets(kInstrumentUri)) lv2[label].insert(kInstrument);
    for (const auto& [uri, label] : Lv2World::get().presets(kEffectUri)) lv2[label].insert(kEffect);
    std::map<std::string, std::set<std::string>> listed;
    std::set<std::string> keys;
    for (const Indexed::Preset& p : indexed.presets) {
        listed[p.name] = p.plugins;
        EXPECT_TRUE(keys.insert(p.key).second) << p.key;
        EXPECT_TRUE(p.flags & kClapPresetDiscoveryIsFactoryContent);
    }
    EXPECT_EQ(listed, lv2);
    ASSERT_GT(indexed.presets.size(), 20u);

    std::vector<float> input(12000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = 0.4f * float(std::sin(2 * M_PI * 330.0 * double(i) / kRate));
    ClapEvents note;
    note.note(kClapEventNoteOn, 0, 57, 0.8);
    size_t sameAsBefore = 0;
    for (const Indexed::Preset& p : indexed.presets)
        for (const std::string& id : p.plugins) {
            SCOPED_TRACE(p.name + " in " + id);
            const bool effect = id == kEffect;
            auto play = [&](ClapPlugin& instance) {
                return instance.play(12000, 512, note, effect ? &input : nullptr);
            };
            ClapPlugin synth(id.c_str());
            ASSERT_TRUE(synth.ok());
            const auto* load = synth.extension<clap_plugin_preset_load_t>(kClapExtPresetLoad);
            ASSERT_NE(load, nullptr);
            const std::vector<float> before = [&] {
                ClapPlugin fresh(id.c_str());
                return play(fresh);
            }();
            ASSERT_TRUE(
                load->from_location(synth.plugin(), kClapPresetDiscoveryLocationPlugin, nullptr, p.key.c_str()));
            EXPECT_EQ(synth.calls.presetsLoaded.load(), 1);
            const std::vector<float> loaded = play(synth);
            ClapPlugin reference(id.c_str());
            ASSERT_TRUE(reference.load(lv2StateOfPreset(effect ? kEffectUri : kInstrumentUri, p.name)));
            EXPECT_LE(maxDifference(loaded, play(reference)), 1e-6) << "not the LV2 plug-in's preset of that name";
            if (maxDifference(loaded, before) <= 1e-6) ++sameAsBefore;
        }
    EXPECT_LE(sameAsBefore, 2u) << "presets that sound as the initial patch (it is one of them)";

    ClapPlugin synth(kInstrument);
    const auto* load = synth.extension<clap_plugin_preset_load_t>(kClapExtPresetLoadDraft);
    ASSERT_NE(load, nullptr);
    for (const char* bad : {"NOBANK/NOTHING", "no slash", ""}) {
        EXPECT_FALSE(load->from_location(synth.plugin(), kClapPresetDiscoveryLocationPlugin, nullptr, bad)) << bad;
    }
    EXPECT_FALSE(load->from_location(synth.plugin(), kClapPresetDiscoveryLocationFile, "/tmp/x.crvp",
                                     indexed.presets.front().key.c_str()));
    EXPECT_EQ(synth.calls.presetErrors.load(), 4);
    EXPECT_EQ(synth.calls.presetsLoaded.load(), 0);
    ClapWorld::get().takeLog();
}

}  // namespace

namespace {

std::vector<ClapOutEvents::Seen> ofType(const std::vector<ClapOutEvents::Seen>& events, uint16_t type) {
    std::vector<ClapOutEvents::Seen> out;
    for (const ClapOutEvents::Seen& e : events)
        if (e.type == type) out.push_back(e);
    return out;
}

// Values the plug-in changes by itself (a preset loaded) reach the host as parameter events:
// with the next block while it processes, else through a flush it asks for once. The host's own
// changes (its parameter events, its state) are not echoed back.
TEST_F(ClapHost, ChangesOfThePluginsOwnReachTheHostAsParameterEvents) {
    const clap_id cutoff = idOf(corvan::lv2::Variant::Instrument, "vcf0_freq_k");
    ClapPlugin synth(kInstrument);
    ASSERT_TRUE(synth.load(tutorialState()));
    const auto* load = synth.extension<clap_plugin_preset_load_t>(kClapExtPresetLoad);
    synth.play(1024, 256);
    EXPECT_TRUE(synth.outEvents.seen().empty()) << "the host's own state came back";

    ClapEvents change;
    change.param(100, cutoff, 0.3);
    synth.play(1024, 256, change);
    EXPECT_TRUE(synth.outEvents.seen().empty()) << "the host's own change came back";

    ASSERT_TRUE(
        load->from_location(synth.plugin(), kClapPresetDiscoveryLocationPlugin, nullptr, "ARPEGGIO/ACID SEQUENCE"));
    EXPECT_EQ(synth.calls.flushRequests.load(), 0) << "it processes: no flush needed";
    synth.play(256, 256);
    const std::vector<ClapOutEvents::Seen> values = ofType(synth.outEvents.seen(), kClapEventParamValue);
    EXPECT_GT(values.size(), 5u);
    EXPECT_EQ(values.size(), synth.outEvents.seen().size()) << "no gestures for a preset";
    std::set<clap_id> ids;
    for (const ClapOutEvents::Seen& e : values) {
        EXPECT_TRUE(ids.insert(e.param).second) << "twice: " << e.param;
        EXPECT_EQ(e.value, synth.value(e.param)) << e.param;
        EXPECT_EQ(e.time, 0u);
    }
    synth.outEvents.clear();
    synth.play(1024, 256);
    EXPECT_TRUE(synth.outEvents.seen().empty()) << "reported again";

    // Not processing: one request for a flush, which then carries the changes.
    synth.stopProcessing();
    ASSERT_TRUE(load->from_location(synth.plugin(), kClapPresetDiscoveryLocationPlugin, nullptr, "PADS/WARM PAD"));
    ASSERT_TRUE(load->from_location(synth.plugin(), kClapPresetDiscoveryLocationPlugin, nullptr, "LEADS/SYNC LEAD"));
    EXPECT_EQ(synth.calls.flushRequests.load(), 1);
    ClapEvents none;
    synth.params()->flush(synth.plugin(), none.list(), synth.outEvents.list());
    const std::vector<ClapOutEvents::Seen> flushed = ofType(synth.outEvents.seen(), kClapEventParamValue);
    EXPECT_GT(flushed.size(), 5u);
    for (const ClapOutEvents::Seen& e : flushed) EXPECT_EQ(e.value, synth.value(e.param)) << e.param;
    synth.outEvents.clear();
    synth.params()->flush(synth.plugin(), none.list(), synth.outEvents.list());
    EXPECT_TRUE(synth.outEvents.seen().empty());
    synth.startProcessing();
    ClapWorld::get().takeLog();
}

}  // namespace

namespace {

// The panel is offered embedded in X11 only; before it has a window it has the LV2 panel's
// preferred size, and sizes outside the panel's limits are brought within them. Without an X
// display it cannot be embedded, and the host's log says why (the embedding itself is
// embedded_panel_drag.sh's, on Xvfb).
TEST_F(ClapHost, ThePanelIsOfferedEmbeddedInX11WithinItsSizes) {
    ClapPlugin synth(kInstrument);
    ASSERT_TRUE(synth.ok());
    const auto* gui = synth.extension<clap_plugin_gui_t>(kClapExtGui);
    ASSERT_NE(gui, nullptr);
    const clap_plugin_t* p = synth.plugin();
    EXPECT_TRUE(gui->is_api_supported(p, "x11", false));
    EXPECT_FALSE(gui->is_api_supported(p, "x11", true)) << "floating";
    EXPECT_FALSE(gui->is_api_supported(p, "wayland", false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui->create(p, "wayland", false));
    ASSERT_TRUE(gui->create(p, "x11", false));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 800u);
    EXPECT_TRUE(gui->can_resize(p));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(p, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
    EXPECT_FALSE(hints.preserve_aspect_ratio);
    const struct {
        uint32_t w, h, adjustedW, adjustedH;
    } sizes[] = {{100, 100, 320, 240}, {1000, 500, 1000, 500}, {20000, 900, 8192, 900}};
    for (const auto& s : sizes) {
        uint32_t aw = s.w, ah = s.h;
        ASSERT_TRUE(gui->adjust_size(p, &aw, &ah));
        EXPECT_EQ(aw, s.adjustedW);
        EXPECT_EQ(ah, s.adjustedH);
    }
    EXPECT_TRUE(gui->set_size(p, 1000, 500));
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 1000u);
    EXPECT_EQ(h, 500u);
    ASSERT_TRUE(gui->set_scale(p, 2.0));
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 2000u) << "the same size in points";

    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::setenv("DISPLAY", ":4711", 1);  // no server there
    ClapWorld::get().takeLog();
    clap_window_t window{};
    window.api = "x11";
    window.x11 = 0x1234;
    EXPECT_FALSE(gui->set_parent(p, &window));
    if (display)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    const std::vector<std::string> log = ClapWorld::get().takeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("no X display"), std::string::npos) << log.front();
    gui->destroy(p);
    EXPECT_FALSE(gui->get_size(p, &w, &h)) << "destroyed";
}

}  // namespace
