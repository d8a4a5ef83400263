// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-ins as a host loads them through lilv: their ports, notes at their pitch, control
// ports, saved state, the bundle's presets, block lengths, sample rates, transport, MIDI output,
// several instances in one process, and the effect.

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Lv2Rig.h"
#include "Signal.h"
#include "StereoRender.h"
#include "ZVCorvanAudioUnit.h"
#include "foundation/PropertyList.h"

CORVAN_LV2_LEAK_SUPPRESSIONS

namespace {

constexpr double kRate = 48000.0;

// Ratio of the first difference's level to the signal's: higher when more of the energy is in
// upper partials.
double brightness(const std::vector<float>& mono) {
    std::vector<float> d(mono.size());
    for (size_t i = 1; i < mono.size(); ++i) d[i] = mono[i] - mono[i - 1];
    return measure::rms(d) / std::max(1e-12, measure::rms(mono));
}

std::vector<float> sine(double hz, double rate, size_t frames, float amplitude = 0.5f) {
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i)
        x[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return x;
}

// What the host sends at a frame counted from the start of a render: MIDI bytes, or a transport
// position when `bpm` is set.
struct Event {
    int64_t frame;
    std::vector<uint8_t> midi;
    double bpm = 0.0;
    double beat = 0.0;
};
Event noteOn(int64_t frame, int note, int velocity = 100) {
    return {frame, {0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)}};
}
Event noteOff(int64_t frame, int note) { return {frame, {0x80, static_cast<uint8_t>(note), 0}}; }
Event position(int64_t frame, double bpm, double beat) { return {frame, {}, bpm, beat}; }

// Renders `total` frames in blocks of `block`, each event in the block that holds its frame.
std::vector<float> play(Lv2Plugin& p, uint32_t total, uint32_t block, const std::vector<Event>& events) {
    std::vector<float> all;
    all.reserve(2 * static_cast<size_t>(total));
    size_t next = 0;
    for (uint32_t done = 0; done < total;) {
        const uint32_t n = std::min(block, total - done);
        for (; next < events.size() && events[next].frame < static_cast<int64_t>(done + n); ++next) {
            const Event& e = events[next];
            if (e.bpm > 0.0) p.position(e.frame - done, e.bpm, e.beat, 1.0f);
            else p.midi(e.frame - done, e.midi);
        }
        const std::vector<float> part = p.run(n);
        all.insert(all.end(), part.begin(), part.end());
        done += n;
    }
    return all;
}

// The URI of the bundle's preset with this label ("BANK: NAME"), whichever plug-in it suits.
std::string presetUri(const std::string& label) {
    static const auto instrument = Lv2World::get().presets(kInstrumentUri);
    static const auto effect = Lv2World::get().presets(kEffectUri);
    for (const auto* presets : {&instrument, &effect})
        for (const auto& [uri, name] : *presets)
            if (name == label) return uri;
    return "urn:corvan:test:no-such-preset:" + label;
}

class Lv2Host : public ::testing::Test {};

// ---------------------------------------------------------------------------------------------
// Discovery and ports

struct FixedPort {
    uint32_t index;
    const char* symbol;
    const char* name;
    const char* kind;  // LV2 class URI
    bool input;
};

const std::vector<FixedPort> kInstrumentPorts = {
    {0, "events_in", "Events In", LV2_ATOM__AtomPort, true},
    {1, "events_out", "MIDI Out", LV2_ATOM__AtomPort, false},
    {2, "out_left", "Left Out", LV2_CORE__AudioPort, false},
    {3, "out_right", "Right Out", LV2_CORE__AudioPort, false},
};
const std::vector<FixedPort> kEffectPorts = {
    {0, "events_in", "Events In", LV2_ATOM__AtomPort, true},
    {1, "events_out", "MIDI Out", LV2_ATOM__AtomPort, false},
    {2, "out_left", "Left Out", LV2_CORE__AudioPort, false},
    {3, "out_right", "Right Out", LV2_CORE__AudioPort, false},
    {4, "in_left", "Left In", LV2_CORE__AudioPort, true},
    {5, "in_right", "Right In", LV2_CORE__AudioPort, true},
};

bool isA(const LilvPlugin* plugin, const LilvPort* port, const char* classUri) {
    LilvNode* node = lilv_new_uri(Lv2World::get().world, classUri);
    const bool is = lilv_port_is_a(plugin, port, node);
    lilv_node_free(node);
    return is;
}
bool hasProperty(const LilvPlugin* plugin, const LilvPort* port, const char* propertyUri) {
    LilvNode* node = lilv_new_uri(Lv2World::get().world, propertyUri);
    const bool has = lilv_port_has_property(plugin, port, node);
    lilv_node_free(node);
    return has;
}
std::string nameOf(const LilvPlugin* plugin, const LilvPort* port) {
    LilvNode* name = lilv_port_get_name(plugin, port);
    std::string text = name ? lilv_node_as_string(name) : "";
    lilv_node_free(name);
    return text;
}
struct Range {
    float def = NAN, min = NAN, max = NAN;
};
Range rangeOf(const LilvPlugin* plugin, const LilvPort* port) {
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(plugin, port, &def, &min, &max);
    Range r;
    if (def) r.def = lilv_node_as_float(def);
    if (min) r.min = lilv_node_as_float(min);
    if (max) r.max = lilv_node_as_float(max);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    return r;
}
std::vector<std::pair<float, std::string>> scalePointsOf(const LilvPlugin* plugin, const LilvPort* port) {
    std::vector<std::pair<float, std::string>> points;
    LilvScalePoints* all = lilv_port_get_scale_points(plugin, port);
    LILV_FOREACH (scale_points, i, all) {
        const LilvScalePoint* p = lilv_scale_points_get(all, i);
        points.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(p)),
                            lilv_node_as_string(lilv_scale_point_get_label(p)));
    }
    lilv_scale_points_free(all);
    std::sort(points.begin(), points.end());
    return points;
}

// A host parameter as corvan-render --list-params prints it, with the name the unit gives it (the
// list shows the panel's names instead).
struct ListedParameter {
    std::string identifier, name;
    double min, max;
};
std::vector<ListedParameter> listedParameters(bool effect) {
    Lv2World::get();  // corvan-render finds the same user folders as the plug-in
    const std::string command =
        std::string(CORVAN_RENDER) + " --list-params" + (effect ? " --bridge-output" : "") + " 2>/dev/null";
    std::vector<ListedParameter> listed;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return listed;
    // address, identifier, module and control (may hold spaces), "MIN to MAX", unit
    static const std::regex line(R"(^\s*\d+\s+(\S+)\s+(.*?)\s+(-?[0-9.eE+-]+) to (-?[0-9.eE+-]+)\s*(.*)$)");
    std::map<std::string, std::string> names;
    if (auto unit = ZVCorvanAudioUnit::create(effect ? corvanAudioBridgeInsertDescription() : corvanInstrumentDescription(), 0,
                                              nullptr))
        if (auto tree = unit->parameterTree())
            for (const auto& p : tree->children())
                if (p) names[p->identifier()] = p->displayName();
    char text[1024];
    while (std::fgets(text, sizeof text, pipe)) {
        text[std::strcspn(text, "\n")] = '\0';
        std::cmatch m;
        if (std::regex_match(text, m, line)) listed.push_back({m[1], names[m[1]], std::stod(m[3]), std::stod(m[4])});
    }
    ::pclose(pipe);
    return listed;
}

TEST_F(Lv2Host, BothPluginsAreFoundThroughLv2PathWithTheirFixedPorts) {
    for (const char* uri : {kInstrumentUri, kEffectUri}) {
        SCOPED_TRACE(uri);
        const LilvPlugin* plugin = Lv2World::get().plugin(uri);
        ASSERT_NE(plugin, nullptr);
        EXPECT_TRUE(lilv_plugin_verify(plugin));
        const char* bundle = lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin));
        EXPECT_NE(std::string(bundle).find(CORVAN_LV2_DIR), std::string::npos) << bundle;
        const bool effect = std::strcmp(uri, kEffectUri) == 0;
        const std::vector<FixedPort>& fixed = effect ? kEffectPorts : kInstrumentPorts;
        for (const FixedPort& f : fixed) {
            SCOPED_TRACE(f.symbol);
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, f.index);
            ASSERT_NE(port, nullptr);
            EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), f.symbol);
            EXPECT_EQ(nameOf(plugin, port), f.name);
            EXPECT_TRUE(isA(plugin, port, f.kind));
            EXPECT_TRUE(isA(plugin, port, f.input ? LV2_CORE__InputPort : LV2_CORE__OutputPort));
        }
        // Every port after the fixed ones is a control: an input per parameter, on the effect its
        // bypass, then the quality, the host's free-wheeling flag and, the last, an output: the
        // latency, which lilv finds as a host does.
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        EXPECT_EQ(ports, fixed.size() + listedParameters(effect).size() + (effect ? 1 : 0) + 3);
        for (uint32_t i = static_cast<uint32_t>(fixed.size()); i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            EXPECT_TRUE(isA(plugin, port, LV2_CORE__ControlPort) &&
                        isA(plugin, port, i + 1 == ports ? LV2_CORE__OutputPort : LV2_CORE__InputPort))
                << i;
        }
        EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), ports - 1);
        // Asked of the data: with LV2_PATH holding only our bundle, lilv knows no plug-in classes.
        LilvNode* type = lilv_new_uri(Lv2World::get().world, LILV_NS_RDF "type");
        LilvNode* instrument = lilv_new_uri(Lv2World::get().world, LV2_CORE__InstrumentPlugin);
        EXPECT_EQ(lilv_world_ask(Lv2World::get().world, lilv_plugin_get_uri(plugin), type, instrument), !effect);
        lilv_node_free(instrument);
        lilv_node_free(type);
    }
}

// The defaults are the initial patch's values, different in each plug-in (Lv2MetadataTest checks
// them against the patch); here they lie in the range.
struct ControlCase {
    const char* symbol;
    float min, max;
    bool toggled, enumeration, integer;
    std::vector<std::pair<float, std::string>> scalePoints;
};

TEST_F(Lv2Host, ControlPortsCarryRangesDefaultsAndSwitchOrChoiceProperties) {
    const std::vector<ControlCase> cases = {
        {"arp_on_off_t", 0, 1, true, false, true, {}},
        {"vco0_range_k", 1, 6, false, true, true, {{1, "Lo"}, {2, "32'"}, {3, "16'"}, {4, "8'"}, {5, "4'"}, {6, "2'"}}},
        {"vco0_sync_t", 0, 2, false, true, true, {{0, "Weak"}, {1, "Off"}, {2, "Strong"}}},
        {"syn_volume_k", 0, 1, false, false, false, {}},
        {"vcf0_range_k", 0, 2, false, true, true, {{0, "Low"}, {1, "Middle"}, {2, "High"}}},
        {"driver0_width_k", 0.01f, 0.99f, false, false, false, {}},
        {"arp_pitch1_k", -12, 12, false, false, true, {}},
    };
    for (const char* uri : {kInstrumentUri, kEffectUri}) {
        const LilvPlugin* plugin = Lv2World::get().plugin(uri);
        ASSERT_NE(plugin, nullptr);
        for (const ControlCase& c : cases) {
            SCOPED_TRACE(std::string(uri) + " " + c.symbol);
            LilvNode* symbol = lilv_new_string(Lv2World::get().world, c.symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
            lilv_node_free(symbol);
            ASSERT_NE(port, nullptr);
            const Range r = rangeOf(plugin, port);
            EXPECT_FLOAT_EQ(r.min, c.min);
            EXPECT_FLOAT_EQ(r.max, c.max);
            EXPECT_GE(r.def, c.min);
            EXPECT_LE(r.def, c.max);
            EXPECT_EQ(hasProperty(plugin, port, LV2_CORE__toggled), c.toggled);
            EXPECT_EQ(hasProperty(plugin, port, LV2_CORE__enumeration), c.enumeration);
            EXPECT_EQ(hasProperty(plugin, port, LV2_CORE__integer), c.integer);
            EXPECT_EQ(scalePointsOf(plugin, port), c.scalePoints);
        }
    }
}

// Named for a host: the panel module's name in place of the unit's model numbers ("K44A Cutoff"
// is "Filter Cutoff"), every name once.
TEST_F(Lv2Host, EveryListedParameterIsAPortWithANameAndItsRange) {
    for (const char* uri : {kInstrumentUri, kEffectUri}) {
        SCOPED_TRACE(uri);
        const bool effect = std::strcmp(uri, kEffectUri) == 0;
        const LilvPlugin* plugin = Lv2World::get().plugin(uri);
        ASSERT_NE(plugin, nullptr);
        const std::vector<ListedParameter> listed = listedParameters(effect);
        ASSERT_GT(listed.size(), 100u);
        std::set<uint32_t> indices;
        std::set<std::string> names;
        for (const ListedParameter& p : listed) {
            SCOPED_TRACE(p.identifier);
            LilvNode* symbol = lilv_new_string(Lv2World::get().world, p.identifier.c_str());
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
            lilv_node_free(symbol);
            ASSERT_NE(port, nullptr);
            indices.insert(lilv_port_get_index(plugin, port));
            const std::string name = nameOf(plugin, port);
            EXPECT_FALSE(name.empty());
            EXPECT_TRUE(names.insert(name).second) << name << " twice";
            const Range r = rangeOf(plugin, port);
            EXPECT_NEAR(r.min, p.min, 1e-6);
            EXPECT_NEAR(r.max, p.max, 1e-6);
            EXPECT_GE(r.def, r.min);
            EXPECT_LE(r.def, r.max);
        }
        EXPECT_EQ(indices.size(), listed.size());  // one port each
    }
}

// ---------------------------------------------------------------------------------------------
// Playing

struct PitchCase {
    const char* preset;
    int note;
    double hz;  // what sounds: some presets play an octave off the key
};

TEST_F(Lv2Host, NotesSoundAtTheirPitch) {
    const std::vector<PitchCase> cases = {
        {"TUTORIAL: SIGNAL FLOW PART 1", 45, 110.0},
        {"TUTORIAL: SIGNAL FLOW PART 1", 57, 220.0},
        {"TUTORIAL: SIGNAL FLOW PART 1", 69, 440.0},
        {"BASSES: SUB BASS", 57, 110.0},      // an octave below the key
        {"LEADS: BREATHY LEAD", 57, 440.0},   // an octave above
    };
    for (const PitchCase& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " note " + std::to_string(c.note));
        Lv2Plugin synth(kInstrumentUri, kRate);
        ASSERT_TRUE(synth.ok());
        ASSERT_TRUE(synth.loadPreset(presetUri(c.preset)));
        const std::vector<float> out = channel(play(synth, 24000, 512, {noteOn(0, c.note)}), 0);
        const std::vector<float> steady = slice(out, 12000, 24000);
        EXPECT_GT(measure::rms(steady), 0.01);
        EXPECT_NEAR(fundamental(steady, kRate, c.hz), c.hz, c.hz * 0.005);
    }
}

TEST_F(Lv2Host, MasterVolumePortSilencesAndRestoresAPlayingNote) {
    Lv2Plugin synth(kInstrumentUri, kRate);
    ASSERT_TRUE(synth.loadPreset(presetUri("TUTORIAL: SIGNAL FLOW PART 1")));
    const double before = measure::rms(channel(play(synth, 24000, 256, {noteOn(0, 57)}), 0), 12000);
    ASSERT_GT(before, 0.05);

    synth.control("syn_volume_k") = 0.0f;
    const std::vector<float> muted = channel(synth.render(24000, 256), 0);
    EXPECT_LT(measure::peak(muted, 4800), 1e-3) << "0.1 s after the port went to 0";

    synth.control("syn_volume_k") = 0.9f;  // the preset's own level
    const double after = measure::rms(channel(synth.render(24000, 256), 0), 12000);
    EXPECT_NEAR(after, before, 0.1 * before);
}

TEST_F(Lv2Host, CutoffPortChangesTheBrightnessOfAPlayingNote) {
    Lv2Plugin synth(kInstrumentUri, kRate);
    ASSERT_TRUE(synth.loadPreset(presetUri("BASSES: ANALOG BASS")));
    play(synth, 4800, 256, {noteOn(0, 57)});
    synth.control("vcf0_freq_k") = 0.9f;
    const std::vector<float> open = channel(synth.render(24000, 256), 0);
    synth.control("vcf0_freq_k") = 0.3f;
    const std::vector<float> closed = channel(synth.render(24000, 256), 0);
    const double openBright = brightness(slice(open, 12000, 24000));
    const double closedBright = brightness(slice(closed, 12000, 24000));
    EXPECT_GT(openBright, 3.0 * closedBright) << "open " << openBright << ", closed " << closedBright;
}

// A host writes its stored port values before the first run and right after loading a state; the
// patch just loaded holds the sound, so those values are taken as they stand until they change.
TEST_F(Lv2Host, PortValuesPresentAtAPresetLoadLeaveThePresetAsItIs) {
    Lv2Plugin synth(kInstrumentUri, kRate);
    synth.render(512, 512);
    ASSERT_TRUE(synth.loadPreset(presetUri("TUTORIAL: SIGNAL FLOW PART 1")));
    synth.control("syn_volume_k") = 0.0f;
    const double asLoaded = measure::rms(channel(play(synth, 24000, 256, {noteOn(0, 57)}), 0), 12000);
    EXPECT_GT(asLoaded, 0.05) << "the stale port value silenced the preset";

    synth.control("syn_volume_k") = 0.05f;  // a change: applied
    const double turnedDown = measure::rms(channel(synth.render(24000, 256), 0), 12000);
    EXPECT_LT(turnedDown, 0.5 * asLoaded);
}

// ---------------------------------------------------------------------------------------------
// State

// A restore sets the patch (parameters, wires) and leaves the modules running: oscillators keep
// their phase, filters their memory. Two instances therefore render alike after a restore when
// they have run the same frames with the same patch and pitches, and came to rest at the same
// frames (a resting patch holds its unheard oscillators still, so an instance whose patch settled
// sooner meets the first note at other phases): the second runs as the first did, its ports
// changed at the same frame, and takes the state where the first restores its own. Filter
// settings are left out: a port change and the same value arriving by a restore reach the filter
// by different paths, and the two renders then differ by up to 4e-3 for about a second.
struct StateCase {
    const char* name;
    bool runAndChangePorts;  // the first instance plays with changed ports before it is saved
};

TEST_F(Lv2Host, StateSavedFromOneInstanceRendersTheSameInAFreshOne) {
    const std::string preset = presetUri("LEADS: SQUARE LEAD");
    const std::vector<Event> notes = {noteOn(300, 57), noteOn(9000, 64, 80), noteOff(30000, 57), noteOff(33000, 64)};
    Lv2World& w = Lv2World::get();
    for (const StateCase& c : {StateCase{"saved as loaded", false}, StateCase{"saved after port changes", true}}) {
        SCOPED_TRACE(c.name);
        Lv2Plugin first(kInstrumentUri, kRate);
        ASSERT_TRUE(first.loadPreset(preset));
        if (c.runAndChangePorts) {
            first.render(512, 512);
            first.control("vco1_range_k") = 5.0f;
            first.control("syn_volume_k") = 0.5f;
            first.render(512, 512);
        }
        LilvState* saved = first.saveState();
        ASSERT_NE(saved, nullptr);
        // Through Turtle, as a host keeps it in a project.
        char* text = lilv_state_to_string(w.world, &w.urids.mapFeature, &w.urids.unmapFeature, saved,
                                          "urn:corvan:test:saved", nullptr);
        ASSERT_NE(text, nullptr);
        LilvState* reloaded = lilv_state_new_from_string(w.world, &w.urids.mapFeature, text);
        lilv_free(text);
        ASSERT_NE(reloaded, nullptr);

        Lv2Plugin second(kInstrumentUri, kRate), unrestored(kInstrumentUri, kRate);
        const size_t errors = w.errorCount();
        for (Lv2Plugin* p : {&second, &unrestored}) {
            ASSERT_TRUE(p->loadPreset(preset));
            if (c.runAndChangePorts) p->render(512, 512);
        }
        if (c.runAndChangePorts) {
            // The same changes at the same frame; then the host's ports go back to the preset's
            // values without a run, as a host opening the project has them: the restore must set
            // them to the state's.
            second.control("vco1_range_k") = 5.0f;
            second.control("syn_volume_k") = 0.5f;
            for (Lv2Plugin* p : {&second, &unrestored}) p->render(512, 512);
            second.control("vco1_range_k") = 4.0f;
            second.control("syn_volume_k") = 0.62f;
        }
        second.restoreState(reloaded);
        first.restoreState(saved);
        EXPECT_EQ(w.errorCount(), errors);
        // The port as the state left it: changed, or as the preset set it (SQUARE LEAD's 8').
        EXPECT_FLOAT_EQ(second.control("vco1_range_k"), c.runAndChangePorts ? 5.0f : 4.0f);

        const std::vector<float> a = play(first, 48000, 256, notes);
        const std::vector<float> b = play(second, 48000, 256, notes);
        EXPECT_GT(measure::rms(a), 0.01);
        EXPECT_LE(maxDifference(a, b), 1e-6);
        if (c.runAndChangePorts) {
            // The state carried the changes: without it the same instance plays otherwise.
            EXPECT_GT(maxDifference(a, play(unrestored, 48000, 256, notes)), 0.01);
        }
        lilv_state_free(reloaded);
        lilv_state_free(saved);
    }
}

// A host restores the project's state before the first run: a note at the first frame sounds
// from the first block (the load once left the echo to be emptied by that block, which cut
// its first 64 frames to exact silence; the bass starts softly, but not from nothing).
TEST_F(Lv2Host, NoteAtTheFirstFrameAfterALoadBeforeTheFirstRunSoundsAtOnce) {
    for (const char* preset : {"LEADS: SYNC LEAD", "BASSES: ANALOG BASS"}) {
        SCOPED_TRACE(preset);
        Lv2Plugin synth(kInstrumentUri, kRate);
        ASSERT_TRUE(synth.loadPreset(presetUri(preset)));
        const std::vector<float> out = channel(play(synth, 512, 512, {noteOn(0, 57)}), 0);
        EXPECT_GT(measure::peak(slice(out, 0, 64)), 0.0);
    }
}

// ---------------------------------------------------------------------------------------------
// The bundle's presets

enum class Sound { Played, FedAudio };  // notes into the instrument, or audio into the effect

struct PresetCase {
    const char* label;
    Sound sound;
};

const std::vector<PresetCase> kPresets = {
    {"ARPEGGIO: ACID SEQUENCE", Sound::Played},
    {"ARPEGGIO: ARPEGGIATEDPLUCK", Sound::Played},
    {"ARPEGGIO: GLASS ARPEGGIO", Sound::Played},
    {"ARPEGGIO: RANDOM SPARKLES", Sound::Played},
    {"ARPEGGIO: TRIPLET PULSE", Sound::Played},
    {"BASSES: ANALOG BASS", Sound::Played},
    {"BASSES: RESONANT BASS", Sound::Played},
    {"BASSES: SUB BASS", Sound::Played},
    {"EFFECTS: NOISE SWEEP", Sound::Played},
    {"EFFECTS: SIREN", Sound::Played},
    {"EFFECTS: SPACE ECHO", Sound::Played},
    {"LEADS: BREATHY LEAD", Sound::Played},
    {"LEADS: SQUARE LEAD", Sound::Played},
    {"LEADS: SYNC LEAD", Sound::Played},
    {"PADS: CHOIR PAD", Sound::Played},
    {"PADS: PWM STRINGS", Sound::Played},
    {"PADS: WARM PAD", Sound::Played},
    // The effect template's sound is the host's audio through its audio bridge: silent in the
    // instrument, which has no audio input.
    {"TEMPLATES: DEVUDARUVID LPF EFFECT", Sound::FedAudio},
    {"TUTORIAL: DELAY EFFECT", Sound::Played},
    {"TUTORIAL: K47A FIXED FILTER BANK", Sound::Played},
    {"TUTORIAL: SIGNAL FLOW PART 1", Sound::Played},
    {"TUTORIAL: SIGNAL FLOW PART 2", Sound::Played},
    {"TUTORIAL: UTILITIES PART 1 - K85 ATTENUATORS", Sound::Played},
    {"TUTORIAL: UTILITIES PART 2 - MULTIPLES", Sound::Played},
    {"TUTORIAL: UTILITIES PART 3 - REVERSIBLE ATTENUATORS", Sound::Played},
    {"TUTORIAL: UTILITIES PART 4 - AMPLIFIERS", Sound::Played},
    {"TUTORIAL: VELOCITY SENSITIVE ENVELOPES", Sound::Played},
};

// Each preset is listed for the plug-in its patch suits: the patches that play notes for the
// instrument, the ones that take the host's audio in for the effect.
TEST_F(Lv2Host, TheBundleListsEveryFactoryPresetForThePluginItSuits) {
    for (const char* uri : {kInstrumentUri, kEffectUri}) {
        SCOPED_TRACE(uri);
        const bool effect = std::strcmp(uri, kEffectUri) == 0;
        std::vector<std::string> expected;
        for (const PresetCase& c : kPresets)
            if ((c.sound == Sound::FedAudio) == effect) expected.push_back(c.label);
        std::vector<std::string> labels;
        for (const auto& [presetUri, label] : Lv2World::get().presets(uri)) labels.push_back(label);
        std::sort(labels.begin(), labels.end());
        EXPECT_EQ(labels, expected);
    }
    // And the effect takes each of them (only the ones using the audio bridge sound there).
    Lv2Plugin effect(kEffectUri, kRate);
    ASSERT_TRUE(effect.ok());
    for (const PresetCase& c : kPresets) EXPECT_TRUE(effect.loadPreset(presetUri(c.label))) << c.label;
}

void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.label; }

class Lv2FactoryPreset : public ::testing::TestWithParam<PresetCase> {};

TEST_P(Lv2FactoryPreset, LoadsThroughLilvAndSounds) {
    const PresetCase& c = GetParam();
    if (c.sound == Sound::Played) {
        // A chord held 1.5 s: arpeggios step through it, slow pads have risen.
        Lv2Plugin synth(kInstrumentUri, kRate);
        ASSERT_TRUE(synth.loadPreset(presetUri(c.label)));
        const std::vector<float> out =
            play(synth, 72000, 512, {noteOn(0, 57), noteOn(0, 60), noteOn(0, 64), noteOff(60000, 57),
                                     noteOff(60000, 60), noteOff(60000, 64)});
        EXPECT_TRUE(measure::allFinite(out));
        EXPECT_GT(measure::rms(out), 0.01);
    } else {
        Lv2Plugin effect(kEffectUri, kRate);
        ASSERT_TRUE(effect.loadPreset(presetUri(c.label)));
        const std::vector<float> in = sine(220.0, kRate, 48128);
        std::vector<float> out;
        for (size_t at = 0; at < in.size(); at += 512) {
            const std::vector<float> part = effect.run(512, &in[at], &in[at]);
            out.insert(out.end(), part.begin(), part.end());
        }
        EXPECT_TRUE(measure::allFinite(out));
        const std::vector<float> left = channel(out, 0);
        EXPECT_GT(measure::rms(left, 24000), 0.05);
        EXPECT_NEAR(fundamental(slice(left, 24000, 48000), kRate, 220.0), 220.0, 2.0);
    }
}

std::string testNameOf(const ::testing::TestParamInfo<PresetCase>& info) {
    std::string name;
    for (const char* p = info.param.label; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
}
INSTANTIATE_TEST_SUITE_P(Bundle, Lv2FactoryPreset, ::testing::ValuesIn(kPresets), testNameOf);

// ---------------------------------------------------------------------------------------------
// Blocks, rates, transport

// The engine cuts its slices at the events' frames and at the arpeggio's steps, not at the host's
// block edges: any block length gives the same samples. Measured bit-identical; 1e-6 (-120 dB)
// still catches any event or step moved by a frame.
TEST_F(Lv2Host, BlockLengthsGiveTheSameOutput) {
    const std::vector<Event> events = {position(0, 120.0, 0.0), noteOn(1000, 57), noteOn(20011, 60, 90),
                                       noteOff(33333, 57), noteOff(40001, 60)};
    auto render = [&](uint32_t block) {
        Lv2Plugin synth(kInstrumentUri, kRate);
        EXPECT_TRUE(synth.loadPreset(presetUri("ARPEGGIO: ACID SEQUENCE")));
        return play(synth, 48000, block, events);
    };
    const std::vector<float> reference = render(8192);
    ASSERT_GT(measure::rms(reference), 0.01);
    for (uint32_t block : {1u, 17u, 256u}) {
        SCOPED_TRACE(block);
        EXPECT_LE(maxDifference(render(block), reference), 1e-6);
    }
}

TEST_F(Lv2Host, EverySampleRatePlaysTheRightPitch) {
    for (double rate : {22050.0, 44100.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        Lv2Plugin synth(kInstrumentUri, rate);
        ASSERT_TRUE(synth.ok());
        ASSERT_TRUE(synth.loadPreset(presetUri("TUTORIAL: SIGNAL FLOW PART 1")));
        const uint32_t half = static_cast<uint32_t>(rate / 4);
        const std::vector<float> out = channel(play(synth, 2 * half, 512, {noteOn(0, 69)}), 0);
        const std::vector<float> steady = slice(out, half, 2 * half);
        EXPECT_GT(measure::rms(steady), 0.01);
        EXPECT_NEAR(fundamental(steady, rate, 440.0), 440.0, 440.0 * 0.005);
    }
}

struct TempoCase {
    const char* preset;
    double stepsPerBeat;
    double bpm, laterBpm;  // the host's tempo, changed 1.5 s in (inside a block)
};

// Steps counted 1.5 s either side of the change: at 120 BPM the 16ths of ACID SEQUENCE are 12,
// the triplet eighths of TRIPLET PULSE 9; at 60 BPM half as many.
TEST_F(Lv2Host, ArpeggioStepsFollowTheHostTempo) {
    const std::vector<TempoCase> cases = {
        {"ARPEGGIO: ACID SEQUENCE", 4, 120, 120},  {"ARPEGGIO: ACID SEQUENCE", 4, 60, 60},
        {"ARPEGGIO: TRIPLET PULSE", 3, 120, 120},  {"ARPEGGIO: TRIPLET PULSE", 3, 60, 60},
        {"ARPEGGIO: ACID SEQUENCE", 4, 120, 60},
    };
    const int64_t change = 72000 + 100;
    for (const TempoCase& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + std::to_string(c.bpm) + " then " + std::to_string(c.laterBpm));
        Lv2Plugin synth(kInstrumentUri, kRate);
        ASSERT_TRUE(synth.loadPreset(presetUri(c.preset)));
        // Counted against the loudest step in the reference quality: ACID SEQUENCE's resonant
        // steps peak more unevenly at Live, where the counter misses some.
        synth.control("quality") = 1.0f;
        const double beatAtChange = static_cast<double>(change) / kRate * c.bpm / 60.0;
        const std::vector<float> out = channel(
            play(synth, 144000, 512,
                 {position(0, c.bpm, 0.0), noteOn(0, 57), position(change, c.laterBpm, beatAtChange)}),
            0);
        const double seconds = 1.5;
        EXPECT_NEAR(countOnsets(slice(out, 0, static_cast<size_t>(change)), kRate),
                    seconds * c.bpm / 60.0 * c.stepsPerBeat, 1.0);
        EXPECT_NEAR(countOnsets(slice(out, static_cast<size_t>(change), out.size()), kRate),
                    seconds * c.laterBpm / 60.0 * c.stepsPerBeat, 1.0);
    }
}

// ---------------------------------------------------------------------------------------------
// MIDI output

// The unit's full state, saved and restored through the state interface as a host calls it.
std::optional<std::vector<uint8_t>> savedFullState(Lv2Plugin& p) {
    std::optional<std::vector<uint8_t>> bytes;
    auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t,
                    uint32_t) -> LV2_State_Status {
        if (key == Lv2Plugin::urid("urn:corvan:lv2:state#fullState"))
            static_cast<std::optional<std::vector<uint8_t>>*>(handle)->emplace(
                static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
        return LV2_STATE_SUCCESS;
    };
    if (p.stateInterface()->save(lilv_instance_get_handle(p.instance()), store, &bytes, LV2_STATE_IS_POD, p.features()) !=
        LV2_STATE_SUCCESS)
        return std::nullopt;
    return bytes;
}

// A host saves the state while the instance plays (a project saved mid-song) or before it ever
// ran: the sound goes on exactly as in an instance that was not asked, and the state holds the
// port values the host set.
TEST_F(Lv2Host, SavingTheStateLeavesTheSoundAloneAndHoldsThePortValues) {
    const std::vector<Event> notes = {noteOn(300, 57), noteOn(9000, 64, 80), noteOff(30000, 57), noteOff(33000, 64)};
    struct Case {
        const char* preset;
        bool playFirst;  // saved after playing with changed ports, else before the first run
    };
    // An echo, a plain bass, noise and a random arpeggio (their draws must not move either).
    for (const Case& c : {Case{"LEADS: SYNC LEAD", true}, Case{"BASSES: ANALOG BASS", true},
                          Case{"LEADS: BREATHY LEAD", true}, Case{"ARPEGGIO: RANDOM SPARKLES", true},
                          Case{"LEADS: SYNC LEAD", false}}) {
        SCOPED_TRACE(std::string(c.preset) + (c.playFirst ? ", saved while playing" : ", saved before running"));
        Lv2Plugin saving(kInstrumentUri, kRate), quiet(kInstrumentUri, kRate);
        for (Lv2Plugin* p : {&saving, &quiet}) {
            ASSERT_TRUE(p->loadPreset(presetUri(c.preset)));
            if (c.playFirst) {
                play(*p, 12000, 256, {noteOn(100, 60)});
                p->control("vcf0_freq_k") = 0.3f;
                p->control("syn_volume_k") = 0.6f;
                p->render(512, 256);
            }
        }
        const std::optional<std::vector<uint8_t>> bytes = savedFullState(saving);
        ASSERT_TRUE(bytes);
        const platform::PlistReadResult state = platform::readPropertyList(*bytes);
        ASSERT_TRUE(state) << state.error;
        if (c.playFirst) {
            const platform::PlistValue* data = state.value->find("data");
            ASSERT_TRUE(data && data->find("0") && data->find("57"));
            EXPECT_EQ(static_cast<float>(data->find("0")->number().value_or(-1.0)), 0.3f);
            EXPECT_EQ(static_cast<float>(data->find("57")->number().value_or(-1.0)), 0.6f);
        }
        const std::vector<float> a = play(saving, 48000, 256, notes);
        const std::vector<float> b = play(quiet, 48000, 256, notes);
        EXPECT_GT(measure::rms(a), 0.001);
        EXPECT_EQ(maxDifference(a, b), 0.0);
    }
}

// SIREN with one more wire: its slow oscillator into the MIDI bridge, which sends its inputs as
// control changes (controller 16 for the first) on the instrument's MIDI output.
bool loadSirenIntoTheMidiBridge(Lv2Plugin& synth) {
    if (!synth.loadPreset(presetUri("EFFECTS: SIREN"))) return false;
    const std::optional<std::vector<uint8_t>> state = savedFullState(synth);
    if (!state) return false;
    platform::PlistReadResult read = platform::readPropertyList(*state);
    if (!read || !read.value->dictionary()) return false;
    platform::PlistDictionary full = *read.value->dictionary();
    const platform::PlistData* patch = full["State"].data();
    if (!patch) return false;
    std::string text(patch->begin(), patch->end());
    const std::string wires = "\t\"wires\": {\n";
    const size_t at = text.find(wires);
    if (at == std::string::npos) return false;
    text.insert(at + wires.size(), "\t\t{\"color\": \"white\", [\"vco2\", \"tri\", \"vco2_tri\"]: "
                                   "[\"midibridge\", \"to_port0\", \"midibridge_to_port0\"]},\n");
    full["State"] = platform::PlistData(text.begin(), text.end());
    const auto bytes = platform::writePropertyList(platform::PlistValue(full), platform::PlistFormat::binary);
    return bytes && synth.restoreFullState(*bytes) == LV2_STATE_SUCCESS;
}

TEST_F(Lv2Host, MidiTheInstrumentSendsArrivesOnEventsOutInsideTheBlock) {
    for (uint32_t block : {64u, 1024u, 8192u}) {
        SCOPED_TRACE(block);
        Lv2Plugin synth(kInstrumentUri, kRate);
        ASSERT_TRUE(loadSirenIntoTheMidiBridge(synth));
        std::vector<int> values;
        for (uint32_t done = 0; done < 48000; done += block) {
            synth.run(block);
            int64_t last = 0;
            for (const auto& [frame, bytes] : synth.midiOut()) {
                EXPECT_GE(frame, last);
                EXPECT_LT(frame, static_cast<int64_t>(block));
                last = frame;
                ASSERT_EQ(bytes.size(), 3u);
                EXPECT_EQ(bytes[0], 0xB0);
                EXPECT_EQ(bytes[1], 16);
                values.push_back(bytes[2]);
            }
        }
        // The sweep moves the controller through a good part of its range.
        ASSERT_GT(values.size(), 10u);
        EXPECT_GE(*std::max_element(values.begin(), values.end()) - *std::min_element(values.begin(), values.end()), 16);
    }
}

TEST_F(Lv2Host, EventsOutHoldsAnEmptySequenceWhenNothingIsSent) {
    Lv2Plugin synth(kInstrumentUri, kRate);
    ASSERT_TRUE(synth.loadPreset(presetUri("TUTORIAL: SIGNAL FLOW PART 1")));
    play(synth, 4096, 512, {noteOn(100, 57), noteOff(3000, 57)});
    const LV2_Atom_Sequence* out = synth.eventsOut();
    EXPECT_EQ(out->atom.type, Lv2Plugin::urid(LV2_ATOM__Sequence));
    EXPECT_EQ(out->atom.size, sizeof(LV2_Atom_Sequence_Body));
}

// The controller follows the sweep through the block: with ~20 changes in a block their frames
// are spread over it, not bunched.
TEST_F(Lv2Host, MidiTheInstrumentSendsIsStampedAtTheFrameThatMadeIt) {
    Lv2Plugin synth(kInstrumentUri, kRate);
    ASSERT_TRUE(loadSirenIntoTheMidiBridge(synth));
    synth.run(8192);
    synth.run(8192);
    const auto sent = synth.midiOut();
    ASSERT_GT(sent.size(), 8u);
    int64_t previous = 0, widest = 0;
    for (const auto& [frame, bytes] : sent) {
        widest = std::max(widest, frame - previous);
        previous = frame;
    }
    widest = std::max<int64_t>(widest, 8192 - previous);
    EXPECT_LT(widest, 3 * 8192 / static_cast<int64_t>(sent.size()));
}

// ---------------------------------------------------------------------------------------------
// Instances

struct Voice {
    const char* preset;
    double rate;
    int note;
    uint32_t block;
    double hz;
};

// Two instances at different rates and block lengths, run interleaved, each render as it would
// alone (the same seed, the same driving).
TEST_F(Lv2Host, TwoInstancesInOneProcessAreIndependent) {
    const Voice voices[2] = {{"TUTORIAL: SIGNAL FLOW PART 1", 48000.0, 57, 256, 220.0},
                             {"BASSES: SUB BASS", 44100.0, 69, 384, 220.0}};
    const uint32_t total = 24576;  // a whole number of blocks of both
    std::vector<float> solo[2];
    for (int v = 0; v < 2; ++v) {
        Lv2Plugin alone(kInstrumentUri, voices[v].rate);
        ASSERT_TRUE(alone.loadPreset(presetUri(voices[v].preset)));
        solo[v] = play(alone, total, voices[v].block, {noteOn(0, voices[v].note)});
    }

    Lv2Plugin a(kInstrumentUri, voices[0].rate), b(kInstrumentUri, voices[1].rate);
    Lv2Plugin* both[2] = {&a, &b};
    std::vector<float> together[2];
    for (int v = 0; v < 2; ++v) {
        ASSERT_TRUE(both[v]->loadPreset(presetUri(voices[v].preset)));
        both[v]->midi(0, {0x90, static_cast<uint8_t>(voices[v].note), 100});
    }
    while (together[0].size() < 2 * total || together[1].size() < 2 * total) {
        for (int v = 0; v < 2; ++v) {
            if (together[v].size() >= 2 * total) continue;
            const std::vector<float> part = both[v]->run(voices[v].block);
            together[v].insert(together[v].end(), part.begin(), part.end());
        }
    }
    for (int v = 0; v < 2; ++v) {
        SCOPED_TRACE(voices[v].preset);
        EXPECT_LE(maxDifference(together[v], solo[v]), 1e-6);
        const std::vector<float> left = channel(together[v], 0);
        EXPECT_NEAR(fundamental(slice(left, left.size() / 2, left.size()), voices[v].rate, voices[v].hz), voices[v].hz,
                    voices[v].hz * 0.005);
    }
}

// The bundle's factory presets load in the very first instance of a process as in any later one.
// Run in a child process of its own, so no instance came before.
[[noreturn]] void loadAPresetInTheFirstInstance() {
    bool loaded = false;
    {
        Lv2Plugin first(kInstrumentUri, kRate);
        loaded = first.ok() && first.loadPreset(presetUri("BASSES: SUB BASS"));
    }
    std::_Exit(loaded ? 0 : 1);
}

TEST(Lv2HostFirstInstanceOfAProcess, LoadsAFactoryPreset) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loadAPresetInTheFirstInstance(), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------
// The effect

// The shipped effect template passes the host's audio through its filter: a 440 Hz sine comes out
// at the same pitch, silence as silence. Without urid:map (as lv2apply loads it) too.
TEST_F(Lv2Host, EffectPassesAudioThroughItsTemplate) {
    for (bool withMap : {true, false}) {
        SCOPED_TRACE(withMap ? "with urid:map" : "without urid:map");
        Lv2Plugin effect(kEffectUri, kRate, withMap);
        ASSERT_TRUE(effect.ok());
        const std::vector<float> in = sine(440.0, kRate, 48128);
        std::vector<float> out;
        for (size_t at = 0; at < in.size(); at += 512) {
            const std::vector<float> part = effect.run(512, &in[at], &in[at]);
            out.insert(out.end(), part.begin(), part.end());
        }
        for (int c = 0; c < 2; ++c) {
            const std::vector<float> steady = slice(channel(out, c), 24000, 48000);
            EXPECT_GT(measure::rms(steady), 0.1) << "channel " << c;
            EXPECT_NEAR(fundamental(steady, kRate, 440.0), 440.0, 2.0) << "channel " << c;
        }
        const std::vector<float> zero(512, 0.0f);
        std::vector<float> quiet;
        for (int k = 0; k < 40; ++k) {
            const std::vector<float> part = effect.run(512, zero.data(), zero.data());
            quiet.insert(quiet.end(), part.begin(), part.end());
        }
        EXPECT_LT(measure::peak(quiet, quiet.size() / 2), 1e-4);
    }
}

}  // namespace
