// SPDX-License-Identifier: GPL-3.0-or-later
// The bundle's metadata as Linux hosts read it through lilv, without loading the plug-in: pinned
// control ports (every symbol at the index the committed ports.txt gives it), the effect's bypass
// port, versions, licence and maintainer, plug-in classes, port groups after the panel's modules,
// defaults from the initial patches, the factory presets' port values, plug-ins and banks, the
// shared objects and the panel's features, and numbers written in their shortest form.

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ParameterTable.h"

namespace corvan::lv2 {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in PinnedPort's own
// namespace. With it a failed comparison of port lists prints entries such as "4 vcf0_freq_k"
// instead of raw bytes.
void PrintTo(const PinnedPort& p, std::ostream* os) { *os << p.index << " " << p.symbol; }
}  // namespace corvan::lv2

namespace {

using corvan::lv2::Variant;

// A namespace prefix: callers append the term, as in kDoap + "license". The rdf and rdfs constants
// below are whole predicate URIs and are used as they stand.
constexpr const char* kDoap = "http://usefulinc.com/ns/doap#";
constexpr const char* kFoaf = "http://xmlns.com/foaf/0.1/";
constexpr const char* kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* kRdfsComment = "http://www.w3.org/2000/01/rdf-schema#comment";
constexpr const char* kSpdxGpl3 = "https://spdx.org/licenses/GPL-3.0-or-later";
// Tests that hold for both plug-ins loop over this and put the plug-in's URI in a SCOPED_TRACE, so
// a failure tells which of the two it came from.
constexpr Variant kVariants[] = {Variant::Instrument, Variant::Effect};

// One world on the build's bundle alone.
class World {
public:
    // The world is built at the first call and never deleted. Tests can therefore keep raw
    // plug-in, port and cached node pointers without thinking of their lifetime, and the bundle is
    // scanned once per process, however many tests run.
    static World& get() {
        static World* w = new World();
        return *w;
    }
    // Public because the tests call lilv on it directly, for instance to make string nodes for a
    // lookup by symbol.
    LilvWorld* world = nullptr;

    // Gives null when the bundle holds no plug-in with the variant's URI, so callers assert the
    // result before reading from it. The plug-in belongs to the world and must not be freed.
    const LilvPlugin* plugin(Variant v) {
        // The node is needed for the lookup alone. It was newly made for this call, so it is
        // released here, unlike the nodes that uri() hands out.
        LilvNode* uri = node(corvan::lv2::uriOf(v));
        const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        return p;
    }
    // A URI node, freed with the world.
    LilvNode* node(const std::string& uri) { return lilv_new_uri(world, uri.c_str()); }
    // Returns a cached node that stays owned by this class: callers pass it straight into lilv
    // calls and must not free it. Asking twice for the same string gives the same pointer, which
    // keeps the many lookups in the port loops from making a new node each time.
    const LilvNode* uri(const std::string& uri) {
        // A string seen for the first time gets a null entry from the map's [] operator, which the
        // next line fills. Taking the entry by reference is what stores the new node in the cache.
        auto& n = nodes_[uri];
        if (!n) n = lilv_new_uri(world, uri.c_str());
        return n;
    }
    // Every object of (subject, predicate).
    std::vector<std::string> objects(const LilvNode* subject, const std::string& predicate) {
        std::vector<std::string> out;
        // The null object is a wildcard. When nothing matches, the result is an empty vector,
        // which tests use to show that a property is absent.
        LilvNodes* found = lilv_world_find_nodes(world, subject, uri(predicate), nullptr);
        // The text returned by lilv belongs to its node, so it is copied into a std::string before
        // the list is freed below.
        LILV_FOREACH (nodes, i, found) out.push_back(lilv_node_as_string(lilv_nodes_get(found, i)));
        lilv_nodes_free(found);
        return out;
    }
    // Looks for exactly this triple in the loaded data, with no reasoning over subclasses. The
    // object is made as a URI, so a literal such as a label can't be found this way; objects()
    // serves for those.
    bool ask(const LilvNode* subject, const std::string& predicate, const std::string& object) {
        return lilv_world_ask(world, subject, uri(predicate), uri(object));
    }

private:
    // LV2_PATH has to be set before lilv_world_load_all, which takes its search directories from
    // it. The final 1 overwrites a value already in the environment, so plug-ins installed on the
    // machine don't get into the results.
    World() {
        ::setenv("LV2_PATH", CORVAN_LV2_DIR, 1);
        world = lilv_world_new();
        lilv_world_load_all(world);
    }
    // Keyed by the URI's text. The map holds the nodes that uri() gives out, so removing or
    // freeing an entry would leave callers with a dangling pointer.
    std::map<std::string, LilvNode*> nodes_;
};

// A file that can't be opened gives an empty string rather than an error, so callers must check
// the text or let the parser refuse it. Binary mode keeps the bytes as they are on disk.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds on the same directory that LV2_PATH is set to, so the tests that read the Turtle text
// look at the bundle lilv has loaded.
std::string bundleFile(const char* name) { return std::string(CORVAN_LV2_DIR) + "/corvan.lv2/" + name; }

// The range starts as NaN, and a value the bundle doesn't state stays so. As comparisons with NaN
// are false, the checks min <= def <= max then fail for such a port instead of passing on an
// invented zero. The port pointer belongs to the plug-in, which lives as long as the shared world.
struct Port {
    uint32_t index = 0;
    std::string symbol, name;
    float def = NAN, min = NAN, max = NAN;
    const LilvPort* port = nullptr;
};

// Walks all the plug-in's ports in index order and keeps the control ports, copying their texts
// and numbers out of lilv. A plug-in missing from the bundle gives an empty list, so a test that
// loops over the result needs another check to notice that.
std::vector<Port> controlPorts(Variant v) {
    World& w = World::get();
    const LilvPlugin* plugin = w.plugin(v);
    std::vector<Port> ports;
    if (!plugin) return ports;
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        // Skipped ports still count in i, so p.index is the position among all ports and can be
        // compared with the pinned table. The instrument's vcf0_freq_k has index 4 though it may
        // be the first element of this list.
        if (!lilv_port_is_a(plugin, port, w.uri(LV2_CORE__ControlPort))) continue;
        Port p;
        p.index = i;
        p.port = port;
        // The symbol is a node owned by the port and is not freed, while the name fetched next is
        // a new node that the caller must free.
        p.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        LilvNode* name = lilv_port_get_name(plugin, port);
        p.name = name ? lilv_node_as_string(name) : "";
        lilv_node_free(name);
        // lilv fills these with new nodes and leaves null where the port states no value. The
        // frees below need no check, as lilv_node_free accepts null.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        if (def) p.def = lilv_node_as_float(def);
        if (min) p.min = lilv_node_as_float(min);
        if (max) p.max = lilv_node_as_float(max);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
        ports.push_back(p);
    }
    return ports;
}

// The bundle's presets: label, plug-ins it applies to, bank, port values.
struct Preset {
    // The bank is the URI of the bank's resource, not the name a host shows; that name is the
    // bank's own label and takes a further lookup.
    std::string uri, label, bank;
    // Holds plug-in URIs, to be compared with uriOf(). A set makes "applies to this plug-in and no
    // other" a single equality check.
    std::set<std::string> appliesTo;
    // Port values by port symbol. If a preset gave one symbol twice, the later entry read would
    // replace the earlier one.
    std::map<std::string, float> values;
};

// Finds the presets by their type, so no list of names has to be kept here, and copies what they
// say into plain structs. Missing labels or banks become empty strings for the tests to reject,
// and the returned presets hold no lilv nodes that would need freeing.
std::vector<Preset> bundlePresets() {
    World& w = World::get();
    std::vector<Preset> presets;
    LilvNodes* all = lilv_world_find_nodes(w.world, nullptr, w.uri(kRdfType), w.uri(LV2_PRESETS__Preset));
    LILV_FOREACH (nodes, i, all) {
        const LilvNode* node = lilv_nodes_get(all, i);
        // Loading the world reads the bundles' manifests; the details of a preset come in when its
        // resource is loaded. This must precede the lookups below, which could otherwise find no
        // label or port values.
        lilv_world_load_resource(w.world, node);
        Preset p;
        p.uri = lilv_node_as_uri(node);
        const std::vector<std::string> labels = w.objects(node, kRdfsLabel);
        p.label = labels.empty() ? "" : labels.front();
        for (const std::string& a : w.objects(node, LV2_CORE__appliesTo)) p.appliesTo.insert(a);
        const std::vector<std::string> banks = w.objects(node, LV2_PRESETS__bank);
        p.bank = banks.empty() ? "" : banks.front();
        // Each object is one node of the preset that pairs a port's symbol with its value, not a
        // port of the plug-in. Whether the plug-in has a port of that symbol is checked later, in
        // the preset tests.
        LilvNodes* ports = lilv_world_find_nodes(w.world, node, w.uri(LV2_CORE__port), nullptr);
        LILV_FOREACH (nodes, k, ports) {
            const LilvNode* port = lilv_nodes_get(ports, k);
            LilvNode* symbol = lilv_world_get(w.world, port, w.uri(LV2_CORE__symbol), nullptr);
            LilvNode* value = lilv_world_get(w.world, port, w.uri(LV2_PRESETS__value), nullptr);
            // An entry lacking its symbol or its value is left out, so it shows as a smaller
            // number of values and not as a zero.
            if (symbol && value) p.values[lilv_node_as_string(symbol)] = lilv_node_as_float(value);
            lilv_node_free(symbol);
            lilv_node_free(value);
        }
        lilv_nodes_free(ports);
        presets.push_back(p);
    }
    lilv_nodes_free(all);
    return presets;
}

// The result points into the caller's vector, so it is valid while that vector lives unchanged.
// The first match wins when labels repeat, and null means there is none; tests assert on that
// before they read from it.
const Preset* presetLabelled(const std::vector<Preset>& presets, const std::string& label) {
    for (const Preset& p : presets)
        if (p.label == label) return &p;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pinned ports

TEST(Lv2Metadata, ThePortTableParsesAndTheCompiledInTableIsTheCommittedFile) {
    std::string error;
    // Three views of the table have to agree: the text compiled into the plug-in, the file on
    // disk, and the parsed list that pinnedPorts() serves. This parse covers the first. A refused
    // table tests as false and leaves its reason in error.
    const auto compiled = corvan::lv2::parsePortTable(corvan::lv2::committedPortTable(), &error);
    ASSERT_TRUE(compiled) << error;
    const auto onDisk = corvan::lv2::parsePortTable(fileText(CORVAN_LV2_PORT_TABLE), &error);
    ASSERT_TRUE(onDisk) << CORVAN_LV2_PORT_TABLE << ": " << error;
    for (Variant v : kVariants) {
        SCOPED_TRACE(corvan::lv2::uriOf(v));
        EXPECT_EQ(compiled->of(v), corvan::lv2::pinnedPorts(v));
        // The generator appended to the file after the plug-in was compiled: build again (and
        // commit the file).
        EXPECT_EQ(onDisk->of(v), corvan::lv2::pinnedPorts(v)) << CORVAN_LV2_PORT_TABLE << " changed since the build";
        // An assertion and not an expectation, because front() on the next line needs a list that
        // isn't empty.
        ASSERT_GT(corvan::lv2::pinnedPorts(v).size(), 100u);
        EXPECT_EQ(corvan::lv2::pinnedPorts(v).front().index, corvan::lv2::firstParameterPort(v));
    }
    // The parameters' order when the table was made: a moved line shows here.
    EXPECT_EQ(corvan::lv2::pinnedPort(Variant::Instrument, "vcf0_freq_k"), 4u);
    // The effect's parameters start two places later than the instrument's, so the same symbol has
    // an index two higher: 4 becomes 6, and 109 becomes 111. Its bypass then takes the next index,
    // 112.
    EXPECT_EQ(corvan::lv2::pinnedPort(Variant::Effect, "vcf0_freq_k"), 6u);
    EXPECT_EQ(corvan::lv2::pinnedPort(Variant::Instrument, "syn_volume_k"), 109u);
    EXPECT_EQ(corvan::lv2::pinnedPort(Variant::Effect, "syn_volume_k"), 111u);
    EXPECT_EQ(corvan::lv2::pinnedPort(Variant::Effect, corvan::lv2::kEnabledSymbol), 112u);
    // The lookup gives an empty result for a symbol the variant doesn't have, and that tests as
    // false.
    EXPECT_FALSE(corvan::lv2::pinnedPort(Variant::Instrument, corvan::lv2::kEnabledSymbol));
}

// The instrument's control ports as the table was first committed, from index 4 on; the effect
// has the same from index 6, then its bypass. A pinned port never moves and never goes, so
// whatever is appended later, the table starts with these.
const char* const kFirstPinned[] = {
    "vcf0_freq_k", "vcf0_range_k", "vcf0_regen_k", "driver0_semi_k", "driver0_range_t", "driver0_width_k",
    "vco0_semi_k", "vco0_range_k", "vco0_sync_t", "vco1_semi_k", "vco1_range_k", "vco1_sync_t", "vco2_scale_t",
    "vco2_coarse_t", "vco2_semi_k", "vco2_range_k", "vco2_width_k", "vco2_aux_level_k", "vco2_aux_wave_k",
    "vco2_clamping_point_k", "bank0_lp_k", "bank0_bp0_k", "bank0_bp1_k", "bank0_bp2_k", "bank0_bp3_k",
    "bank0_bp4_k", "bank0_bp5_k", "bank0_bp6_k", "bank0_bp7_k", "bank0_hp_k", "lp0_freq_k", "hp0_freq_k",
    "attenuator_level0_k", "attenuator_level1_k", "attenuator_level2_k", "adsr0_att_k", "adsr0_dec_k",
    "adsr0_rel_k", "adsr0_sus_k", "adsr1_att_k", "adsr1_dec_k", "adsr1_rel_k", "adsr1_sus_k", "vca0_curve_t",
    "vca0_fixedcv_k", "vca1_curve_t", "vca1_fixedcv_k", "mixer0_gain_k", "mixer0_gain0_k", "mixer0_gain1_k",
    "mixer0_gain2_k", "mixer0_gain3_k", "reversible_attenuator_level0_k", "ctrlout_mono_poly_t",
    "controlsto0_oscillators_t", "controlsto0_envelopes_t", "reversible_attenuator_level1_k",
    "reversible_attenuator_level2_k", "amplifier_level0_k", "amplifier_level1_k", "delay0_mix_k",
    "delay0_time_k", "delay0_fed_k", "delay0_clocksync_t", "arp_on_off_t", "arp_latch_t", "arp_retrigger_t",
    "arp_gatelength_k", "arp_gate1_k", "arp_velocity1_k", "arp_pitch1_k", "arp_step1_t", "arp_gate2_k",
    "arp_velocity2_k", "arp_pitch2_k", "arp_step2_t", "arp_gate3_k", "arp_velocity3_k", "arp_pitch3_k",
    "arp_step3_t", "arp_gate4_k", "arp_velocity4_k", "arp_pitch4_k", "arp_step4_t", "arp_gate5_k",
    "arp_velocity5_k", "arp_pitch5_k", "arp_step5_t", "arp_gate6_k", "arp_velocity6_k", "arp_pitch6_k",
    "arp_step6_t", "arp_gate7_k", "arp_velocity7_k", "arp_pitch7_k", "arp_step7_t", "arp_gate8_k",
    "arp_velocity8_k", "arp_pitch8_k", "arp_step8_t", "ribbon_1_2_t", "ribbon_on_off_t", "midibridge_14bit_t",
    "keyboard_hold_t", "syn_glide_k", "syn_volume_k",
};

// Compares the start of the list, not the whole of it, so ports appended later don't disturb this
// test while any change among the first ones fails it.
TEST(Lv2Metadata, TheFirstPinnedPortsNeverMove) {
    for (Variant v : kVariants) {
        SCOPED_TRACE(corvan::lv2::uriOf(v));
        const std::vector<corvan::lv2::PinnedPort>& pinned = corvan::lv2::pinnedPorts(v);
        std::vector<corvan::lv2::PinnedPort> first;
        uint32_t index = corvan::lv2::firstParameterPort(v);
        // Indices are counted up from the variant's first parameter port. The 106 symbols give 4
        // to 109 for the instrument and 6 to 111 for the effect, whose bypass is added at 112.
        for (const char* symbol : kFirstPinned) first.push_back({index++, symbol});
        if (v == Variant::Effect) first.push_back({index++, corvan::lv2::kEnabledSymbol});
        // Has to hold before the next line, which would otherwise form a range that runs past the
        // end of a shorter table.
        ASSERT_GE(pinned.size(), first.size());
        EXPECT_EQ(std::vector<corvan::lv2::PinnedPort>(pinned.begin(), pinned.begin() + first.size()), first);
    }
}

TEST(Lv2Metadata, ATableWithAGapARepeatOrAMovedIndexIsRefused) {
    std::string error;
    // The accepted form: the lines that open and close a raw string literal, a # comment and blank
    // lines are passed over. That lets one file serve both as a C++ include and as a plain table.
    // Each section counts from its own first index, here 4 and 6.
    EXPECT_TRUE(corvan::lv2::parsePortTable("R\"x(\n# c\n[instrument]\n4 a\n5 b\n\n[effect]\n6 a\n)x\"\n", &error)) << error;
    EXPECT_FALSE(corvan::lv2::parsePortTable("[instrument]\n4 a\n6 b\n", &error));
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    // The cases from here on each break one rule: the instrument not starting at 4, a symbol used
    // twice, the effect not starting at 6, a symbol that begins with a digit, an entry before any
    // section, and a section given twice. They also show that the error argument can be left out.
    EXPECT_FALSE(corvan::lv2::parsePortTable("[instrument]\n5 a\n"));
    EXPECT_FALSE(corvan::lv2::parsePortTable("[instrument]\n4 a\n5 a\n"));
    EXPECT_FALSE(corvan::lv2::parsePortTable("[effect]\n4 a\n"));
    EXPECT_FALSE(corvan::lv2::parsePortTable("[instrument]\n4 1a\n"));
    EXPECT_FALSE(corvan::lv2::parsePortTable("4 a\n"));
    EXPECT_FALSE(corvan::lv2::parsePortTable("[instrument]\n4 a\n[instrument]\n5 b\n"));
}

TEST(Lv2Metadata, ControlPortsOfNewSymbolsComeAfterThePinnedOnes) {
    // The table has no gaps, so the index after its last entry is the first free one. With the
    // bypass at 112 as the last entry this would be 113.
    const uint32_t end = corvan::lv2::pinnedPorts(Variant::Effect).back().index + 1;
    const std::vector<uint32_t> indices =
        corvan::lv2::controlPortIndices(Variant::Effect, {"new_b", "vcf0_freq_k", "new_a", "new_b"});
    // The result follows the order of the request. new_b is the first unknown symbol and gets end,
    // the pinned vcf0_freq_k keeps 6, new_a gets end + 1, and the repeated new_b gets end again
    // instead of a port of its own.
    EXPECT_EQ(indices, (std::vector<uint32_t>{end, 6u, end + 1, end}));
    // Two new symbols raise the count by two. The next line shows that pinned ports are counted
    // even when the request names just one of them, so the count never falls below end.
    EXPECT_EQ(corvan::lv2::portCount(Variant::Effect, {"new_b", "new_a"}), end + 2);
    EXPECT_EQ(corvan::lv2::portCount(Variant::Effect, {"vcf0_freq_k"}), end);
}

// The bundle's control ports are exactly the pinned ones, each at its index: a port that moved,
// vanished or was never pinned (a new parameter whose line was not committed) fails here.
TEST(Lv2Metadata, EveryControlPortIsAtItsPinnedIndex) {
    for (Variant v : kVariants) {
        SCOPED_TRACE(corvan::lv2::uriOf(v));
        const LilvPlugin* plugin = World::get().plugin(v);
        ASSERT_NE(plugin, nullptr);
        const std::vector<corvan::lv2::PinnedPort>& pinned = corvan::lv2::pinnedPorts(v);
        // The ports before the first parameter plus the pinned ones must make up the whole
        // plug-in. For the effect with 107 pinned ports this is 6 + 107 = 113; an unpinned extra
        // port of whatever kind breaks the sum.
        EXPECT_EQ(lilv_plugin_get_num_ports(plugin), corvan::lv2::firstParameterPort(v) + pinned.size());
        for (const corvan::lv2::PinnedPort& p : pinned) {
            LilvNode* symbol = lilv_new_string(World::get().world, p.symbol.c_str());
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
            lilv_node_free(symbol);
            // Stops here for a missing port, since the index on the next line can't be read from
            // null.
            ASSERT_NE(port, nullptr) << p.symbol << " (pinned at " << p.index << ") is gone";
            EXPECT_EQ(lilv_port_get_index(plugin, port), p.index) << p.symbol << " moved";
        }
        // The opposite direction to the loop above: this one starts from the bundle's ports, so a
        // control port that the table doesn't know fails too, and its symbol is printed.
        for (const Port& p : controlPorts(v)) EXPECT_EQ(corvan::lv2::pinnedPort(v, p.symbol), p.index) << p.symbol;
    }
}

TEST(Lv2Metadata, TheEffectHasABypassPortTheInstrumentNone) {
    World& w = World::get();
    const LilvPlugin* effect = w.plugin(Variant::Effect);
    ASSERT_NE(effect, nullptr);
    // Found by its designation, lv2:enabled, which is how a host recognises a bypass whatever the
    // port is called. The symbol and index are compared afterwards, so the designation can't sit
    // on another port unnoticed.
    const LilvPort* port = lilv_plugin_get_port_by_designation(effect, w.uri(LV2_CORE__InputPort), w.uri(LV2_CORE__enabled));
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(effect, port)), corvan::lv2::kEnabledSymbol);
    EXPECT_EQ(lilv_port_get_index(effect, port), corvan::lv2::pinnedPort(Variant::Effect, corvan::lv2::kEnabledSymbol));
    EXPECT_TRUE(lilv_port_is_a(effect, port, w.uri(LV2_CORE__ControlPort)));
    EXPECT_TRUE(lilv_port_has_property(effect, port, w.uri(LV2_CORE__toggled)));
    EXPECT_TRUE(lilv_port_has_property(effect, port, w.uri(LV2_CORE__integer)));
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(effect, port, &def, &min, &max);
    // All three are needed before their values are read. The default of 1 means that a fresh
    // effect processes its input; 0 is the bypassed state.
    ASSERT_TRUE(def && min && max);
    EXPECT_EQ(lilv_node_as_float(def), 1.0f);
    EXPECT_EQ(lilv_node_as_float(min), 0.0f);
    EXPECT_EQ(lilv_node_as_float(max), 1.0f);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    const LilvPlugin* instrument = w.plugin(Variant::Instrument);
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(lilv_plugin_get_port_by_designation(instrument, w.uri(LV2_CORE__InputPort), w.uri(LV2_CORE__enabled)),
              nullptr);
}

// ---------------------------------------------------------------------------------------------
// What each plug-in says of itself

TEST(Lv2Metadata, BothPluginsCarryVersionLicenceMaintainerAndClass) {
    World& w = World::get();
    for (Variant v : kVariants) {
        SCOPED_TRACE(corvan::lv2::uriOf(v));
        const LilvPlugin* plugin = w.plugin(v);
        ASSERT_NE(plugin, nullptr);
        const LilvNode* uri = lilv_plugin_get_uri(plugin);
        // Comparing the whole list checks the value and also that it is stated exactly once; a
        // second, conflicting version would make the list longer.
        EXPECT_EQ(w.objects(uri, LV2_CORE__minorVersion), std::vector<std::string>{std::to_string(CORVAN_VERSION_MINOR)});
        EXPECT_EQ(w.objects(uri, LV2_CORE__microVersion), std::vector<std::string>{std::to_string(CORVAN_VERSION_MICRO)});
        EXPECT_EQ(CORVAN_VERSION_MINOR % 2, 0) << "hosts take an odd minor version for a development one";
        EXPECT_EQ(w.objects(uri, std::string(kDoap) + "license"), std::vector<std::string>{kSpdxGpl3});
        LilvNode* author = lilv_plugin_get_author_name(plugin);
        ASSERT_NE(author, nullptr);
        EXPECT_STREQ(lilv_node_as_string(author), "Corvan developers");
        lilv_node_free(author);
        LilvNode* name = lilv_plugin_get_name(plugin);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(lilv_node_as_string(name), v == Variant::Effect ? "Corvan Effect" : "Corvan");
        lilv_node_free(name);
        // Asked of the data: with LV2_PATH holding only the bundle, lilv knows no class tree.
        const bool effect = v == Variant::Effect;
        EXPECT_EQ(w.ask(uri, kRdfType, LV2_CORE__InstrumentPlugin), !effect);
        EXPECT_EQ(w.ask(uri, kRdfType, LV2_CORE__FilterPlugin), effect);
        EXPECT_FALSE(w.ask(uri, kRdfType, LV2_CORE__UtilityPlugin));
        // The sound's shared object; the effect processes in place.
        const std::string binary = lilv_node_as_uri(lilv_plugin_get_library_uri(plugin));
        // The URI is absolute and depends on where the build lies, so just its end is compared.
        // The slash in front keeps a longer file name that merely ends in the same letters from
        // matching.
        EXPECT_TRUE(binary.ends_with(std::string("/") + corvan::lv2::kBinaryName)) << binary;
        // Requiring inPlaceBroken would tell hosts that an input and an output can't share a
        // buffer. Its absence leaves them free to pass the same one for both.
        EXPECT_FALSE(w.ask(uri, LV2_CORE__requiredFeature, LV2_CORE__inPlaceBroken));
        EXPECT_TRUE(w.ask(uri, LV2_CORE__optionalFeature, LV2_CORE__hardRTCapable));
        EXPECT_TRUE(w.ask(uri, LV2_CORE__extensionData, LV2_STATE__interface));
        // An equality and not a plain expectation, so it works both ways: the instrument must
        // require the URID map and the effect must not.
        EXPECT_EQ(w.ask(uri, LV2_CORE__requiredFeature, LV2_URID__map), !effect);
        // The event output: MIDI, and the notice of a changed state.
        LilvNode* symbol = lilv_new_string(w.world, "events_out");
        const LilvPort* out = lilv_plugin_get_port_by_symbol(plugin, symbol);
        lilv_node_free(symbol);
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(lilv_port_supports_event(plugin, out, w.uri(LV2_MIDI__MidiEvent)));
        EXPECT_TRUE(lilv_port_supports_event(plugin, out, w.uri(LV2_STATE__StateChanged)));
    }
}

TEST(Lv2Metadata, ThePanelIsAnX11UiInItsOwnObjectWithTheFeaturesItNeeds) {
    World& w = World::get();
    for (Variant v : kVariants) {
        SCOPED_TRACE(corvan::lv2::uriOf(v));
        const LilvPlugin* plugin = w.plugin(v);
        ASSERT_NE(plugin, nullptr);
        LilvUIs* uis = lilv_plugin_get_uis(plugin);
        // Both plug-ins must offer exactly one panel, and the loop checks that each points to the
        // same UI URI. The assertion also makes it valid to take the first element next.
        ASSERT_EQ(lilv_uis_size(uis), 1u);
        const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
        const LilvNode* uri = lilv_ui_get_uri(ui);
        EXPECT_STREQ(lilv_node_as_uri(uri), corvan::lv2::kUiUri);
        EXPECT_TRUE(lilv_ui_is_a(ui, w.uri(LV2_UI__X11UI)));
        const std::string binary = lilv_node_as_uri(lilv_ui_get_binary_uri(ui));
        EXPECT_TRUE(binary.ends_with(std::string("/") + corvan::lv2::kUiBinaryName)) << binary;
        EXPECT_EQ(w.objects(uri, LV2_CORE__binary).size(), 1u);
        EXPECT_TRUE(w.objects(uri, LV2_UI_PREFIX "binary").empty()) << "the deprecated ui:binary";
        const std::vector<std::string> required = w.objects(uri, LV2_CORE__requiredFeature);
        // Compared as sets because the data gives no order. Equality matters here: a further
        // required feature would shut out hosts that don't offer it, so adding one must show up as
        // a failure.
        EXPECT_EQ(std::set<std::string>(required.begin(), required.end()),
                  (std::set<std::string>{LV2_INSTANCE_ACCESS_URI, LV2_DATA_ACCESS_URI, LV2_UI__idleInterface,
                                         LV2_UI__parent}));
        for (const char* optional : {LV2_UI__touch, LV2_OPTIONS__options})
            EXPECT_TRUE(w.ask(uri, LV2_CORE__optionalFeature, optional)) << optional;
        for (const char* data : {LV2_UI__idleInterface, LV2_UI__showInterface})
            EXPECT_TRUE(w.ask(uri, LV2_CORE__extensionData, data)) << data;
        // Deprecated: a host resizes the panel's window through the parent it gave.
        EXPECT_FALSE(w.ask(uri, LV2_CORE__optionalFeature, LV2_UI__resize));
        EXPECT_FALSE(w.ask(uri, LV2_CORE__extensionData, LV2_UI__resize));
        EXPECT_TRUE(w.ask(uri, LV2_OPTIONS__supportedOption, LV2_UI__scaleFactor));
        // Freed last, since ui and its URI node belong to this collection and are read up to this
        // point.
        lilv_uis_free(uis);
    }
}

// ---------------------------------------------------------------------------------------------
// Control ports

TEST(Lv2Metadata, ControlPortsHaveUniqueNamesAPanelModuleGroupAndADefaultInRange) {
    World& w = World::get();
    for (Variant v : kVariants) {
        SCOPED_TRACE(corvan::lv2::uriOf(v));
        const LilvPlugin* plugin = w.plugin(v);
        ASSERT_NE(plugin, nullptr);
        std::set<std::string> names, groupSymbols;
        std::map<std::string, std::string> groupNames;  // symbol -> name
        for (const Port& p : controlPorts(v)) {
            SCOPED_TRACE(p.symbol);
            EXPECT_FALSE(p.name.empty());
            // insert() reports false for a name already in the set, so the failure names the
            // second port that carries it.
            EXPECT_TRUE(names.insert(p.name).second) << "the name " << p.name << " twice";
            EXPECT_LE(p.min, p.def);
            EXPECT_LE(p.def, p.max);
            EXPECT_LT(p.min, p.max);
            // Model numbers are the panel's business; a host shows the module's name.
            EXPECT_FALSE(std::regex_search(p.name, std::regex("^K(P-)?[0-9]"))) << p.name;
            LilvNodes* groups = lilv_port_get_value(plugin, p.port, w.uri(LV2_PORT_GROUPS__group));
            // The instance's own ports (the bypass, the quality, free-wheeling, latency) are no
            // module's.
            if (p.symbol == corvan::lv2::kEnabledSymbol || p.symbol == "quality" || p.symbol == "free_wheeling" ||
                p.symbol == "latency") {
                // These ports leave the loop here. Going on would fail the assertion below, which
                // wants exactly one group.
                EXPECT_EQ(lilv_nodes_size(groups), 0u);
                lilv_nodes_free(groups);
                continue;
            }
            ASSERT_EQ(lilv_nodes_size(groups), 1u);
            const LilvNode* group = lilv_nodes_get_first(groups);
            EXPECT_TRUE(w.ask(group, kRdfType, LV2_PORT_GROUPS__Group));
            const std::vector<std::string> symbol = w.objects(group, LV2_CORE__symbol);
            const std::vector<std::string> name = w.objects(group, LV2_CORE__name);
            ASSERT_EQ(symbol.size(), 1u);
            ASSERT_EQ(name.size(), 1u);
            EXPECT_FALSE(name.front().empty());
            // Many ports share a module, so this is written repeatedly with the same pair and ends
            // up with one entry per group symbol.
            groupNames[symbol.front()] = name.front();
            lilv_nodes_free(groups);
        }
        EXPECT_GT(groupNames.size(), 15u);
        std::set<std::string> distinct;
        // The map is keyed by symbol, so two modules with the same name would both be in it.
        // Inserting the names into a set brings such a clash out.
        for (const auto& [symbol, name] : groupNames) EXPECT_TRUE(distinct.insert(name).second) << name;
        // The panel's modules, by the names it prints.
        EXPECT_EQ(groupNames["vcf0"], "Filter");
        // The [] operator gives an empty string for a module that isn't there, so a missing group
        // fails the comparison like a wrong name does.
        EXPECT_EQ(groupNames["adsr1"], "Envelope 2");
        EXPECT_EQ(groupNames["midibridge"], "MIDI Bridge");
    }
    const std::vector<Port> ports = controlPorts(Variant::Instrument);
    // An unknown symbol gives an empty string, so a port that is gone appears as a readable
    // mismatch below.
    auto nameOf = [&](const std::string& symbol) {
        for (const Port& p : ports)
            if (p.symbol == symbol) return p.name;
        return std::string();
    };
    EXPECT_EQ(nameOf("vcf0_freq_k"), "Filter Cutoff");
    EXPECT_EQ(nameOf("vco1_semi_k"), "Oscillator 2 Frequency");
    EXPECT_EQ(nameOf("adsr0_att_k"), "Envelope 1 Attack");
    EXPECT_EQ(nameOf("delay0_fed_k"), "Delay Feedback");
}

// A plug-in starts with its initial patch (the effect's Info.plist names it; the instrument's
// engine has its own), so its ports' defaults are that patch's values: the same as the values
// of the factory preset that holds the patch.
TEST(Lv2Metadata, DefaultsAreTheInitialPatchsValues) {
    const std::vector<Preset> presets = bundlePresets();
    const std::pair<Variant, const char*> initial[] = {{Variant::Instrument, "ARPEGGIO: ARPEGGIATEDPLUCK"},
                                                       {Variant::Effect, "TEMPLATES: DEVUDARUVID LPF EFFECT"}};
    for (const auto& [v, label] : initial) {
        SCOPED_TRACE(label);
        const Preset* preset = presetLabelled(presets, label);
        ASSERT_NE(preset, nullptr);
        // Guards against a preset whose port values weren't read: without it, a loop that compares
        // nothing could end with 0 equal to 0.
        ASSERT_GT(preset->values.size(), 100u);
        size_t compared = 0;
        for (const Port& p : controlPorts(v)) {
            const auto value = preset->values.find(p.symbol);
            // Ports that a preset doesn't set, such as the bypass, have no value to compare with
            // and are passed over.
            if (value == preset->values.end()) continue;
            EXPECT_EQ(p.def, value->second) << p.symbol;
            ++compared;
        }
        // Counts the other way round: if the preset held a symbol that is no control port of this
        // plug-in, compared would stay below the number of values.
        EXPECT_EQ(compared, preset->values.size());
    }
}

// What a host shows of each control: the manual's line, the unit where the port's value is in
// it, named steps where it is a choice, and nothing a host would print wrongly (a knob position
// is not in Hz).
TEST(Lv2Metadata, ControlPortsSayWhatTheyMeanInTheirUnitsAndNameTheirSteps) {
    World& w = World::get();
    for (Variant v : kVariants) {
        SCOPED_TRACE(corvan::lv2::uriOf(v));
        const LilvPlugin* plugin = w.plugin(v);
        ASSERT_NE(plugin, nullptr);
        // These collections are filled port by port in the loop and then asked about single
        // symbols after it, which spares a separate lookup for each example.
        std::map<std::string, std::string> comments, units;
        std::map<std::string, std::map<float, std::string>> points;
        std::set<std::string> enumerations, integers, toggles;
        for (const Port& p : controlPorts(v)) {
            SCOPED_TRACE(p.symbol);
            LilvNodes* comment = lilv_port_get_value(plugin, p.port, w.uri(kRdfsComment));
            ASSERT_EQ(lilv_nodes_size(comment), 1u);
            comments[p.symbol] = lilv_node_as_string(lilv_nodes_get_first(comment));
            lilv_nodes_free(comment);
            EXPECT_GT(comments[p.symbol].size(), 10u);
            EXPECT_EQ(comments[p.symbol].find('\n'), std::string::npos);
            LilvNodes* unit = lilv_port_get_value(plugin, p.port, w.uri(LV2_UNITS__unit));
            // A port without a unit gets no entry at all, and the check on the knob positions
            // below depends on that.
            if (unit && lilv_nodes_size(unit) == 1) units[p.symbol] = lilv_node_as_uri(lilv_nodes_get_first(unit));
            lilv_nodes_free(unit);
            if (lilv_port_has_property(plugin, p.port, w.uri(LV2_CORE__enumeration))) enumerations.insert(p.symbol);
            if (lilv_port_has_property(plugin, p.port, w.uri(LV2_CORE__integer))) integers.insert(p.symbol);
            if (lilv_port_has_property(plugin, p.port, w.uri(LV2_CORE__toggled))) toggles.insert(p.symbol);
            LilvScalePoints* scale = lilv_port_get_scale_points(plugin, p.port);
            LILV_FOREACH(scale_points, i, scale) {
                const LilvScalePoint* point = lilv_scale_points_get(scale, i);
                // Keyed by the step's value, so the labels can be compared as a whole map and each
                // step of a range looked up by number.
                points[p.symbol][lilv_node_as_float(lilv_scale_point_get_value(point))] =
                    lilv_node_as_string(lilv_scale_point_get_label(point));
            }
            lilv_scale_points_free(scale);
            // A choice names every step of its range.
            if (enumerations.count(p.symbol)) {
                EXPECT_TRUE(integers.count(p.symbol));
                // Steps by 1 from min to max, which floats represent exactly for small whole
                // numbers, so the exact lookup works. For vcf0_range_k it asks for 0, 1 and 2, and
                // a step without a label fails with its number.
                for (float step = p.min; step <= p.max; ++step) EXPECT_EQ(points[p.symbol].count(step), 1u) << step;
            }
        }
        // Labelled integers that were once bare numbers.
        EXPECT_EQ(points["vcf0_range_k"], (std::map<float, std::string>{{0, "Low"}, {1, "Middle"}, {2, "High"}}));
        EXPECT_EQ(points["ribbon_1_2_t"], (std::map<float, std::string>{{0, "Full span"}, {1, "Quarter span"}}));
        // at() throws when step 4 has no label, which GoogleTest reports as a failure of this
        // test.
        EXPECT_EQ(points["vco0_range_k"].at(4), "8'");
        EXPECT_TRUE(enumerations.count("vco0_sync_t"));
        EXPECT_TRUE(toggles.count("arp_latch_t"));
        EXPECT_TRUE(toggles.count("delay0_clocksync_t"));
        // Ports whose value is in a unit say so: whole semitones, octaves of tuning.
        EXPECT_EQ(units["arp_pitch1_k"], LV2_UNITS__semitone12TET);
        EXPECT_TRUE(integers.count("arp_pitch8_k"));
        // A port without a unit would read as an empty string here and fail. The [] operator also
        // adds that empty entry, which is why the knobs below, whose units must be absent, are
        // asked with count().
        EXPECT_EQ(units["vco0_semi_k"], LV2_UNITS__oct);
        // Knob positions keep their range and no unit; the comment tells the span in the unit.
        for (const char* knob : {"vcf0_freq_k", "adsr0_dec_k", "delay0_time_k", "syn_volume_k", "lp0_freq_k"})
            EXPECT_EQ(units.count(knob), 0u) << knob;
        // Searches for the sentence because the comment holds other text as well. The span is tied
        // to a setting of another control, so it names that setting.
        EXPECT_NE(comments["vcf0_freq_k"].find("From 3.83 Hz to 14.1 kHz with Filter Frequency Range at Middle."),
                  std::string::npos)
            << comments["vcf0_freq_k"];
        EXPECT_NE(comments["adsr0_dec_k"].find("From 4.45 ms to 135.38 s."), std::string::npos)
            << comments["adsr0_dec_k"];
        EXPECT_NE(comments["syn_volume_k"].find("From -inf dB to 0.0 dB."), std::string::npos)
            << comments["syn_volume_k"];
        EXPECT_EQ(comments["arp_pitch3_k"], "Transposes step 3 of the arpeggio.");
    }
}

// The audio ports are stereo pairs: the main output of both plug-ins and the effect's main
// input, left and right by designation.
TEST(Lv2Metadata, AudioPortsAreStereoGroupsMainOutAndIn) {
    World& w = World::get();
    for (Variant v : kVariants) {
        SCOPED_TRACE(corvan::lv2::uriOf(v));
        const LilvPlugin* plugin = w.plugin(v);
        ASSERT_NE(plugin, nullptr);
        const LilvNode* subject = lilv_plugin_get_uri(plugin);
        // One row per stereo pair: the property by which the plug-in names its main group, the
        // direction class the group must have, and the symbols of its two ports.
        struct Pair {
            const char* property;
            const char* groupClass;
            const char* left;
            const char* right;
        };
        // The output pair applies to both plug-ins. The effect gets an input pair in addition,
        // while for the instrument the same property must be absent.
        std::vector<Pair> pairs = {
            {LV2_PORT_GROUPS__mainOutput, LV2_PORT_GROUPS__OutputGroup, "out_left", "out_right"}};
        if (v == Variant::Effect)
            pairs.push_back({LV2_PORT_GROUPS__mainInput, LV2_PORT_GROUPS__InputGroup, "in_left", "in_right"});
        else
            EXPECT_TRUE(w.objects(subject, LV2_PORT_GROUPS__mainInput).empty());
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(pair.property);
            const std::vector<std::string> main = w.objects(subject, pair.property);
            ASSERT_EQ(main.size(), 1u);
            // Taken from the cache, so it isn't freed. The group's URI is read from the plug-in's
            // data, not fixed here, and the ports are checked against whatever it is.
            const LilvNode* group = w.uri(main.front());
            EXPECT_TRUE(w.ask(group, kRdfType, LV2_PORT_GROUPS__StereoGroup));
            EXPECT_TRUE(w.ask(group, kRdfType, pair.groupClass));
            const std::pair<const char*, const char*> channels[] = {{pair.left, LV2_PORT_GROUPS__left},
                                                                    {pair.right, LV2_PORT_GROUPS__right}};
            for (const auto& [symbol, channel] : channels) {
                LilvNode* value = lilv_new_string(w.world, symbol);
                const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, value);
                lilv_node_free(value);
                ASSERT_NE(port, nullptr) << symbol;
                EXPECT_TRUE(lilv_port_is_a(plugin, port, w.uri(LV2_CORE__AudioPort)));
                LilvNodes* groups = lilv_port_get_value(plugin, port, w.uri(LV2_PORT_GROUPS__group));
                ASSERT_EQ(lilv_nodes_size(groups), 1u) << symbol;
                // Ties the two ends together: the plug-in names a main group, and the port must
                // say it belongs to that very group. Membership of some other stereo group
                // wouldn't do.
                EXPECT_EQ(std::string(lilv_node_as_uri(lilv_nodes_get_first(groups))), main.front()) << symbol;
                lilv_nodes_free(groups);
                LilvNodes* designation = lilv_port_get_value(plugin, port, w.uri(LV2_CORE__designation));
                ASSERT_EQ(lilv_nodes_size(designation), 1u) << symbol;
                EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(designation)), channel) << symbol;
                lilv_nodes_free(designation);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Presets

TEST(Lv2Metadata, EveryPresetSetsItsPluginsPortsAndBelongsToItsBank) {
    World& w = World::get();
    const std::vector<Preset> presets = bundlePresets();
    ASSERT_GE(presets.size(), 27u);
    // Built once before the loop, because controlPorts() walks the whole plug-in and each preset
    // looks up more than a hundred symbols.
    std::map<Variant, std::map<std::string, Port>> portsOf;
    for (Variant v : kVariants)
        for (const Port& p : controlPorts(v)) portsOf[v][p.symbol] = p;
    for (const Preset& preset : presets) {
        SCOPED_TRACE(preset.label);
        EXPECT_FALSE(preset.appliesTo.empty());
        ASSERT_GT(preset.values.size(), 100u);
        EXPECT_FALSE(preset.values.count(corvan::lv2::kEnabledSymbol)) << "a preset leaves the bypass alone";
        for (Variant v : kVariants) {
            // A preset is held against the ports of the plug-ins it applies to, so an instrument
            // preset isn't checked against the effect.
            if (!preset.appliesTo.count(corvan::lv2::uriOf(v))) continue;
            for (const auto& [symbol, value] : preset.values) {
                const auto port = portsOf[v].find(symbol);
                // Must stop on a symbol without a port, as the range on the next lines is read
                // through this iterator.
                ASSERT_NE(port, portsOf[v].end()) << symbol;
                EXPECT_GE(value, port->second.min) << symbol;
                EXPECT_LE(value, port->second.max) << symbol;
            }
        }
        // "BANK: NAME" in the bank BANK.
        ASSERT_FALSE(preset.bank.empty());
        LilvNode* bank = w.node(preset.bank);
        EXPECT_TRUE(w.ask(bank, kRdfType, LV2_PRESETS__Bank));
        const std::vector<std::string> label = w.objects(bank, kRdfsLabel);
        ASSERT_EQ(label.size(), 1u);
        // In "ARPEGGIO: ARPEGGIATEDPLUCK" the separator is at position 8, so the first 8
        // characters, "ARPEGGIO", must be the bank's label. In a label without ": ", find() gives
        // npos and the whole label would be compared.
        EXPECT_EQ(preset.label.substr(0, preset.label.find(": ")), label.front());
        lilv_node_free(bank);
    }
    // Values as the patches hold them.
    const Preset* pluck = presetLabelled(presets, "ARPEGGIO: ARPEGGIATEDPLUCK");
    ASSERT_NE(pluck, nullptr);
    EXPECT_EQ(pluck->values.at("arp_on_off_t"), 1.0f);
}

// Patches that take the host's audio in are the effect's; the others play notes and are the
// instrument's. Each plug-in lists only its own.
TEST(Lv2Metadata, PresetsApplyToThePluginTheirPatchSuits) {
    const std::vector<Preset> presets = bundlePresets();
    const std::string instrument = corvan::lv2::kInstrumentUri, effect = corvan::lv2::kEffectUri;
    const Preset* pluck = presetLabelled(presets, "ARPEGGIO: ARPEGGIATEDPLUCK");
    const Preset* bass = presetLabelled(presets, "BASSES: SUB BASS");
    const Preset* filter = presetLabelled(presets, "TEMPLATES: DEVUDARUVID LPF EFFECT");
    ASSERT_TRUE(pluck && bass && filter);
    // Equality with a set of one element says both that the preset suits this plug-in and that it
    // is not offered by the other.
    EXPECT_EQ(pluck->appliesTo, std::set<std::string>{instrument});
    EXPECT_EQ(bass->appliesTo, std::set<std::string>{instrument});
    EXPECT_EQ(filter->appliesTo, std::set<std::string>{effect});
    size_t forEffect = 0, forInstrument = 0;
    for (const Preset& p : presets) {
        // count() on a set is 0 or 1, so each sum is the number of presets that apply to that
        // plug-in.
        forEffect += p.appliesTo.count(effect);
        forInstrument += p.appliesTo.count(instrument);
    }
    EXPECT_GE(forEffect, 1u);
    EXPECT_GE(forInstrument, 20u);
    // lilv's view per plug-in agrees.
    World& w = World::get();
    for (Variant v : kVariants) {
        LilvNodes* related = lilv_plugin_get_related(w.plugin(v), w.uri(LV2_PRESETS__Preset));
        // lilv collects these from the plug-in's side, while the sums above come from the presets'
        // own lists. Equal numbers show that a host browsing by plug-in finds the same presets.
        EXPECT_EQ(lilv_nodes_size(related), v == Variant::Effect ? forEffect : forInstrument);
        lilv_nodes_free(related);
    }
}

// ---------------------------------------------------------------------------------------------
// Numbers

// Every number is written in the fewest digits that give back the same float (0.01, not
// 0.00999999978).
TEST(Lv2Metadata, NumbersAreWrittenInTheirShortestForm) {
    // Works on the Turtle text, because the digits as written are lost once lilv has turned them
    // into floats. The second group captures the number, including a sign or an exponent.
    static const std::regex number(R"((lv2:default|lv2:minimum|lv2:maximum|pset:value|rdf:value) (-?[0-9][0-9.eE+-]*))");
    size_t seen = 0;
    for (const char* file : {"corvan.ttl", "presets.ttl"}) {
        const std::string text = fileText(bundleFile(file));
        ASSERT_FALSE(text.empty()) << file;
        for (auto m = std::sregex_iterator(text.begin(), text.end(), number); m != std::sregex_iterator(); ++m) {
            const std::string literal = (*m)[2];
            const float value = std::strtof(literal.c_str(), nullptr);
            std::string shortest;
            // Nine significant digits are enough to bring back any float, so the loop finds a
            // match for finite values. It counts upwards and stops at the first one, which makes
            // it the shortest. For 0.01 one digit will do, so a literal of 0.00999999978 would
            // differ from "0.01" and fail.
            for (int digits = 1; digits <= 9; ++digits) {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
                if (std::strtof(buffer, nullptr) == value) {
                    shortest = buffer;
                    break;
                }
            }
            std::string written = literal;
            // The %g format writes 1 where the file may say 1.0 to mark a decimal, so that ending
            // is dropped before the texts are compared.
            if (written.ends_with(".0")) written.resize(written.size() - 2);
            EXPECT_EQ(written, shortest) << file << ": " << (*m)[0];
            ++seen;
        }
    }
    // If the files changed their spelling and the pattern stopped matching, the loops above would
    // pass without checking anything. This floor makes that a failure.
    EXPECT_GT(seen, 1000u);
}

// What the field's linters ask beyond the core: a short description, a maintainer with a homepage
// and a mail address, comments and groups on the audio and event ports, integer literals on
// integer ports, and every unit the ports name described here (a host without the units
// vocabulary installed still prints "semi" and "oct").
TEST(Lv2Metadata, LintersFindDescriptionsMaintainerUnitsAndIntegerLiterals) {
    World& w = World::get();
    for (Variant v : kVariants) {
        SCOPED_TRACE(corvan::lv2::uriOf(v));
        const LilvPlugin* plugin = w.plugin(v);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(w.objects(lilv_plugin_get_uri(plugin), std::string(kDoap) + "shortdesc").size(), 1u);
        LilvNode* mail = lilv_plugin_get_author_email(plugin);
        LilvNode* homepage = lilv_plugin_get_author_homepage(plugin);
        // The null check comes first in the condition, so a maintainer without a mail address
        // fails the expectation instead of reaching the string constructor.
        EXPECT_TRUE(mail && std::string(lilv_node_as_uri(mail)).starts_with("mailto:"));
        EXPECT_NE(homepage, nullptr);
        lilv_node_free(mail);
        lilv_node_free(homepage);
        // Goes over all ports and not through controlPorts(), since the audio and event ports are
        // the ones to be checked for comments and groups here.
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
            if (lilv_port_is_a(plugin, port, w.uri(LV2_CORE__AudioPort)) ||
                lilv_port_is_a(plugin, port, w.uri(LV2_ATOM__AtomPort))) {
                LilvNodes* comment = lilv_port_get_value(plugin, port, w.uri(kRdfsComment));
                LilvNodes* group = lilv_port_get_value(plugin, port, w.uri(LV2_PORT_GROUPS__group));
                EXPECT_TRUE(comment && lilv_nodes_size(comment) == 1) << symbol;
                EXPECT_TRUE(group && lilv_nodes_size(group) == 1) << symbol;
                lilv_nodes_free(comment);
                lilv_nodes_free(group);
            }
            if (!lilv_port_has_property(plugin, port, w.uri(LV2_CORE__integer))) continue;
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range(plugin, port, &def, &min, &max);
            // lilv keeps the type of the literal: 4 reads as an integer and 4.0 as a float, though
            // their values are equal. A bound that isn't stated is null; it fails as well and is
            // printed as "none".
            for (LilvNode* n : {def, min, max}) {
                EXPECT_TRUE(n && lilv_node_is_int(n)) << symbol << ": " << (n ? lilv_node_as_string(n) : "none");
                lilv_node_free(n);
            }
        }
    }
    for (const char* unit :
         {LV2_UNITS__hz, LV2_UNITS__s, LV2_UNITS__db, LV2_UNITS__semitone12TET, LV2_UNITS__oct, LV2_UNITS__pc}) {
        // The world has loaded this bundle alone, so a symbol found here has to come from the
        // bundle's own data and not from an installed units vocabulary.
        EXPECT_EQ(w.objects(w.uri(unit), LV2_UNITS__symbol).size(), 1u) << unit;
        EXPECT_EQ(w.objects(w.uri(unit), LV2_UNITS__render).size(), 1u) << unit;
    }
}

}  // namespace
