// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the LV2 bundle's Turtle and property lists from the audio units themselves, so the
// ports, their ranges and the presets a host lists can never drift from the code:
//   manifest.ttl   the two plug-ins, the panel, every factory preset and its bank
//   corvan.ttl     each plug-in: version, licence, class, its ports (events, audio, one control
//                  port per host parameter at its pinned index, grouped by panel module), the panel
//   presets.ttl    every factory preset of the resources' "presets" folder, in the unit's order:
//                  the plug-in it suits, its bank, its control port values and its state key
//   instrument/Info.plist, effect/Info.plist   the initial bank and preset of each plug-in
//
// Port defaults and preset port values are what the engine holds with that patch loaded: the
// generator starts the view-free engine in a temporary folder of its own and reads them.
// Before writing, it checks what lv2lint would (versions, licence, class, names, unique symbols,
// minimum <= default <= maximum) and fails the build with the reason when a check fails.
//
//   corvan-lv2-ttl BUNDLE_DIR RESOURCES_DIR [PORT_TABLE]
//
// PORT_TABLE is the committed ports.txt: the symbols of new parameters are appended to it (an
// index never moves). Without it new symbols still get the next indices, as the plug-in gives
// them, but nothing is pinned.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CorvanPatchTables.h"
#include "PanelTable.h"
#include "ParameterMeaning.h"
#include "ParameterTable.h"
#include "PatchValues.h"
#include "QualityChoice.h"
#include "ZVCorvanAppExtensionAudioUnit.h"
#include "ZVCorvanAudioUnit.h"
#include "ZVDevice.h"
#include "audiounit/ParameterTree.h"
#include "foundation/PropertyList.h"
#include "foundation/ResourceBundle.h"
#include "foundation/Verbosity.h"

#if !defined(CORVAN_VERSION_MINOR) || !defined(CORVAN_VERSION_MICRO)
#error "the build passes the project's version as CORVAN_VERSION_MINOR and CORVAN_VERSION_MICRO"
#endif

namespace {

using corvan::lv2::Variant;

constexpr Variant kVariants[] = {Variant::Instrument, Variant::Effect};

// ---------------------------------------------------------------------------------------------
// What every plug-in says of itself

constexpr int kMinorVersion = CORVAN_VERSION_MINOR;
constexpr int kMicroVersion = CORVAN_VERSION_MICRO;
const char* const kLicense = "https://spdx.org/licenses/GPL-3.0-or-later";
const char* const kMaintainer = "Corvan developers";
// The packages' own contact (packaging/deb.cmake): Corvan has no address of its own, and the
// reserved .invalid domain says so.
const char* const kMaintainerMail = "mailto:maintainers@corvan.invalid";
const char* const kHomepage = "https://corvan.invalid/";
// Both plug-ins' project, which holds the maintainer (doap:maintainer is a project's property).
const char* const kProjectUri = "urn:corvan:lv2:project";
const char* const kGroupUriPrefix = "urn:corvan:lv2:group:";
const char* const kBankUriPrefix = "urn:corvan:lv2:bank:";
const char* const kInstanceAccess = "http://lv2plug.in/ns/ext/instance-access";
const char* const kDataAccess = "http://lv2plug.in/ns/ext/data-access";

using corvan::lv2::InitialPatch;
using corvan::lv2::initialPatchOf;

const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

// ---------------------------------------------------------------------------------------------
// Text

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// A number literal Turtle reads as a number (a point or an exponent always), in the fewest digits
// that read back as the same float: 0.01, not 0.00999999978.
std::string decimal(float v) {
    char text[64] = "0";
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
        if (std::strtof(text, nullptr) == v) break;
    }
    std::string s = text;
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

// An lv2:integer port's value: an integer literal where the value is whole.
std::string integral(float v) {
    if (std::nearbyint(v) == v && std::fabs(v) < 1e9f) return std::to_string(static_cast<long long>(v));
    return decimal(v);
}

// Unreserved characters stay, everything else is percent-encoded: a preset's URI from its name.
std::string uriPiece(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string joined(const std::vector<std::string>& parts, size_t from = 0, size_t to = std::string::npos) {
    std::string out;
    for (size_t i = from; i < parts.size() && i < to; ++i) out += (out.empty() ? "" : " ") + parts[i];
    return out;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A panel title as a host shows it: "OSC DRIVER" -> "Osc Driver", abbreviations kept ("HP / LP",
// "MIDI BRIDGE" -> "MIDI Bridge").
std::string readableTitle(const std::string& title) {
    static const std::set<std::string> kept = {"MIDI", "HP", "LP", "CV", "L", "R"};
    std::vector<std::string> out;
    for (std::string w : words(title)) {
        if (!kept.count(w))
            for (size_t i = 1; i < w.size(); ++i) w[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(w[i])));
        out.push_back(w);
    }
    return joined(out);
}

// ---------------------------------------------------------------------------------------------
// Where each parameter sits on the panel, and its readable name

struct PanelPlace {
    std::string module;  // the module's widget name: the port group's symbol
    std::string title;   // as printed in its header
    std::string label;   // the control's label
};

// By parameter identifier, as corvan-render --list-params finds them: the control of that name,
// else the control of the patch's parameter at the same address (a few host identifiers differ
// from the patch's names).
std::map<std::string, PanelPlace> panelPlaces(const platform::AUParameterTree& tree) {
    std::map<std::string, PanelPlace> byControl;
    std::vector<std::string> problems;
    for (const art::Module& module : art::buildPanel(problems).modules)
        for (const art::Control& control : module.controls) byControl[control.name] = {module.name, module.title, control.label};
    std::map<uint64_t, std::string> patchName;
    for (const CorvanParamRow& row : kCorvanParams)
        if (row.node >= 0) patchName.emplace(static_cast<uint64_t>(row.node), row.name);
    std::map<std::string, PanelPlace> places;
    for (const auto& p : tree.children()) {
        auto found = byControl.find(p->identifier());
        if (found == byControl.end())
            if (const auto named = patchName.find(p->address()); named != patchName.end()) found = byControl.find(named->second);
        if (found != byControl.end()) places[p->identifier()] = found->second;
    }
    return places;
}

// Names where the rule below reads poorly: the unit's name names another module, or the panel
// numbers the control differently.
const std::map<std::string, std::string>& nameOverrides() {
    static const std::map<std::string, std::string> names = {
        {"reversible_attenuator_level0_k", "Rev Attenuator Level"},
        {"reversible_attenuator_level1_k", "Rev Att 2 + 3 Level 2"},
        {"reversible_attenuator_level2_k", "Rev Att 2 + 3 Level 3"},
        {"amplifier_level0_k", "Output Level L"},
        {"amplifier_level1_k", "Output Level R"},
        {"controlsto0_oscillators_t", "Trunk Controls To Oscillators"},
        {"controlsto0_envelopes_t", "Trunk Controls To Envelopes"},
        {"syn_volume_k", "Master Volume"},
    };
    return names;
}

// The unit's name ("K44A Cutoff") with the module's panel title in place of its model number
// ("Filter Cutoff"): the model number and the words that repeat the title go ("Delay Mix" in
// DELAY is "Delay Mix", not "Delay Delay Mix"), and a number the title already holds too
// ("K51 Attack 1" in ENVELOPE 1 is "Envelope 1 Attack").
std::string readableName(const platform::AUParameter& p, const PanelPlace* place) {
    if (const auto known = nameOverrides().find(p.identifier()); known != nameOverrides().end()) return known->second;
    if (!place) return p.displayName();
    std::vector<std::string> name = words(p.displayName());
    const std::vector<std::string> title = words(place->title);
    size_t from = 0;
    auto isModelNumber = [](const std::string& w) {
        return w.size() >= 2 && w[0] == 'K' && (std::isdigit(static_cast<unsigned char>(w[1])) || w.rfind("KP-", 0) == 0);
    };
    if (!name.empty() && isModelNumber(name[0])) ++from;
    // Title words the name repeats, in order, abbreviations included ("Arp" of "ARPEGGIATOR").
    for (size_t t = 0; t < title.size() && from < name.size(); ++t) {
        std::string w = upper(name[from]);
        w.erase(std::remove(w.begin(), w.end(), '.'), w.end());
        if (w.size() >= 3 && title[t].rfind(w, 0) == 0) ++from;
        else break;
    }
    size_t to = name.size();
    if (to > from + 1 && !title.empty() && name[to - 1] == title.back() &&
        std::isdigit(static_cast<unsigned char>(title.back()[0])))
        --to;
    std::string rest = joined(name, from, to);
    if (rest.empty()) rest = readableTitle(place->label);
    return readableTitle(place->title) + " " + rest;
}

// ---------------------------------------------------------------------------------------------
// Ports

// How a host should show a parameter: a switch, a choice among named steps, whole numbers, or
// a continuous value; from its meaning.
struct Kind {
    bool toggled = false;
    bool integer = false;
    bool enumeration = false;
    std::vector<std::pair<int, std::string>> points;
};

Kind kindOf(const ParameterMeaning& m) {
    Kind kind;
    if (!m.labels.empty()) {
        kind.integer = true;
        if (m.labels == std::vector<std::string>{"Off", "On"}) {
            kind.toggled = true;
            return kind;
        }
        kind.enumeration = true;
        for (size_t i = 0; i < m.labels.size(); ++i)
            kind.points.emplace_back(static_cast<int>(m.b) + static_cast<int>(i), m.labels[i]);
    } else if (m.valueIsInUnit && m.unit == ParameterUnit::semitones) {
        kind.integer = true;  // the steps' transpositions, whole semitones
    }
    return kind;
}

// The LV2 unit of a parameter whose port value is in that unit. The others keep their 0 to 1 (or
// the panel's) range, which presets, sessions and automation hold; a unit there would make a
// host print the knob's position as Hz or seconds, so their comment says what the range spans.
std::string unitOf(const ParameterMeaning& m) {
    if (!m.valueIsInUnit) return "";
    switch (m.unit) {
        case ParameterUnit::hertz: return "units:hz";
        case ParameterUnit::seconds: return "units:s";
        case ParameterUnit::decibels: return "units:db";
        case ParameterUnit::semitones: return "units:semitone12TET";
        case ParameterUnit::octaves: return "units:oct";
        case ParameterUnit::percent:
        case ParameterUnit::signedPercent: return "units:pc";
        case ParameterUnit::none: break;
    }
    return "";
}

struct ControlPort {
    uint32_t index = 0;
    uint64_t address = 0;  // of its parameter; none for the instance's own ports
    std::string symbol, name, group, unit, comment;
    float min = 0, max = 1, def = 0;
    Kind kind;
    bool bypass = false;
    // A port of the instance rather than of the patch (the bypass, the quality, free-wheeling,
    // latency): no parameter, no group, in no preset.
    bool instance = false;
    bool output = false;
    std::string designation;  // "lv2:enabled" and the like
};

struct Group {
    std::string symbol, name;
};

// The engine quality (QualityChoice.h), the host's free-wheeling and the latency the quality's
// output stage adds, in that order after the parameters (and the bypass).
std::vector<ControlPort> instancePorts() {
    using namespace corvan::plugin;
    ControlPort quality;
    quality.symbol = kQualitySymbol;
    quality.name = "Quality";
    quality.def = static_cast<float>(valueOfQuality(kDefaultQuality));
    quality.kind.enumeration = quality.kind.integer = true;
    for (const EngineQuality q : {EngineQuality::Live, EngineQuality::Studio})
        quality.kind.points.emplace_back(static_cast<int>(valueOfQuality(q)), qualityLabel(q));
    quality.comment =
        "Live renders at twice the host rate for about half the work, while playing; Studio at four "
        "times, the reference sound, which every offline render (free-wheeling) uses.";
    ControlPort freeWheeling;
    freeWheeling.symbol = kFreeWheelingSymbol;
    freeWheeling.name = "Free-wheeling";
    freeWheeling.kind.toggled = freeWheeling.kind.integer = true;
    freeWheeling.designation = "lv2:freeWheeling";
    freeWheeling.comment = "Set by the host while it renders faster than real time: the Studio quality then.";
    ControlPort latency;
    latency.symbol = kLatencySymbol;
    latency.name = "Latency";
    latency.max = 1024;
    latency.kind.integer = true;
    latency.output = true;
    latency.designation = "lv2:latency";
    latency.comment = "The frames the output lags the input and the notes in the quality being played.";
    std::vector<ControlPort> ports = {quality, freeWheeling, latency};
    for (ControlPort& p : ports) p.instance = true;
    return ports;
}

// The manual's line on the control and, where the port holds a knob position, what its range
// spans in the unit (with the other parameter the law reads at its default).
std::string commentOf(const ControlPort& port, const std::vector<ControlPort>& ports) {
    const ParameterMeaning* m = parameterMeaning(port.address);
    if (!m) return "";
    std::string comment = m->description;
    if (!m->labels.empty() || m->valueIsInUnit) return comment;
    comment += " From " + parameterText(m->address, port.min) + " to " + parameterText(m->address, port.max);
    if (m->dependsOn >= 0) {
        const uint64_t other = static_cast<uint64_t>(m->dependsOn);
        for (const ControlPort& p : ports)
            if (p.address == other && !p.instance)
                comment +=
                    " with " + p.name + " at " + parameterText(other, ZVCorvanAudioUnit::parameterDefault(other));
    }
    return comment + ".";
}

struct Plugin {
    Variant variant;
    std::string uri, name, shortDescription, comment, pluginClass;
    std::vector<ControlPort> controls;  // by index
};

struct Preset {
    std::string name, bank, uri, path;
    bool instrument = false, effect = false;
    std::vector<std::pair<std::string, float>> values;  // symbol, value
};

// ---------------------------------------------------------------------------------------------
// The committed port table

// Appends `added` (per variant: index, symbol) at the end of each section of the table file.
bool appendToPortTable(const std::filesystem::path& path, const std::map<Variant, std::vector<corvan::lv2::PinnedPort>>& added,
                       std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path.string();
        return false;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    // The last port line (or the header) of each section, counted from the end so insertions
    // into the later section do not move the earlier one's place.
    std::map<Variant, size_t> after;
    std::optional<Variant> section;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == "[instrument]" || line == "[effect]") {
            section = line == "[effect]" ? Variant::Effect : Variant::Instrument;
            after[*section] = i;
        } else if (section && !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            after[*section] = i;
        }
    }
    for (Variant v : {Variant::Effect, Variant::Instrument}) {
        const auto a = added.find(v);
        if (a == added.end() || a->second.empty()) continue;
        if (!after.count(v)) {
            *error = path.string() + " has no [" + corvan::lv2::infoFolderOf(v) + "] section";
            return false;
        }
        std::vector<std::string> block;
        for (const auto& p : a->second) block.push_back(std::to_string(p.index) + " " + p.symbol);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after[v] + 1), block.begin(), block.end());
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    // The result must still be a table, with every earlier line where it was.
    std::string why;
    if (!corvan::lv2::parsePortTable(text, &why)) {
        *error = "appending to " + path.string() + " would break it (" + why + ")";
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) *error = "cannot write " + path.string();
    return static_cast<bool>(out);
}

// ---------------------------------------------------------------------------------------------
// The checks lv2lint would make

struct Checks {
    std::vector<std::string> failures;
    void require(bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    }
};

void checkPlugin(const Plugin& plugin, Checks& checks) {
    const std::string& uri = plugin.uri;
    checks.require(!plugin.name.empty(), uri + ": no doap:name");
    checks.require(!plugin.pluginClass.empty(), uri + ": no plug-in class");
    checks.require(kMinorVersion >= 0 && kMicroVersion >= 0, uri + ": no version");
    checks.require(kMinorVersion % 2 == 0, uri + ": lv2:minorVersion " + std::to_string(kMinorVersion) +
                                               " is odd, which hosts take for a development version");
    checks.require(std::string(kLicense).size() > 0, uri + ": no licence");
    std::set<std::string> symbols = {"events_in", "events_out", "out_left", "out_right"};
    if (plugin.variant == Variant::Effect) symbols.insert({"in_left", "in_right"});
    std::set<std::string> names = {"Events In", "MIDI Out", "Left Out", "Right Out", "Left In", "Right In"};
    uint32_t index = corvan::lv2::firstParameterPort(plugin.variant);
    for (const ControlPort& p : plugin.controls) {
        const std::string port = uri + " port " + std::to_string(p.index) + " (" + p.symbol + ")";
        checks.require(p.index == index++, port + ": the ports' indices have a gap or repeat before it");
        checks.require(!p.symbol.empty() && corvan::lv2::portSymbol(p.symbol) == p.symbol, port + ": not an LV2 symbol");
        checks.require(symbols.insert(p.symbol).second, port + ": the symbol is taken by another port");
        checks.require(!p.name.empty(), port + ": no name");
        checks.require(names.insert(p.name).second, port + ": the name \"" + p.name + "\" is taken by another port");
        checks.require(std::isfinite(p.min) && std::isfinite(p.max) && std::isfinite(p.def), port + ": a bound is not a number");
        checks.require(p.min < p.max, port + ": minimum " + decimal(p.min) + " is not below maximum " + decimal(p.max));
        checks.require(p.min <= p.def && p.def <= p.max, port + ": default " + decimal(p.def) + " outside " +
                                                             decimal(p.min) + " to " + decimal(p.max));
        for (const auto& [value, label] : p.kind.points)
            checks.require(value >= p.min && value <= p.max && !label.empty(), port + ": scale point " + label + " out of range");
        checks.require(p.instance || !p.group.empty(), port + ": in no port group");
        checks.require(!p.comment.empty() && p.comment.find('\n') == std::string::npos, port + ": no one-line comment");
    }
}

void checkPreset(const Preset& preset, const std::vector<Plugin>& plugins, Checks& checks) {
    const std::string what = "preset " + preset.name;
    checks.require(preset.instrument || preset.effect, what + ": applies to no plug-in");
    checks.require(!preset.values.empty(), what + ": sets no control port");
    for (const Plugin& plugin : plugins) {
        if (!(plugin.variant == Variant::Effect ? preset.effect : preset.instrument)) continue;
        for (const auto& [symbol, value] : preset.values) {
            const ControlPort* port = nullptr;
            for (const ControlPort& p : plugin.controls)
                if (p.symbol == symbol) port = &p;
            checks.require(port != nullptr, what + ": " + plugin.uri + " has no port " + symbol);
            if (port)
                checks.require(value >= port->min && value <= port->max,
                               what + ": " + symbol + " = " + decimal(value) + " outside " + decimal(port->min) + " to " +
                                   decimal(port->max));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

// The audio ports are the two channels of a stereo group each way: the plug-in's main output
// and the effect's main input, so a host connects them as a pair.
const char* const kAudioOutGroup = "audio_out";
const char* const kAudioInGroup = "audio_in";
const char* const kEventsGroup = "events";

void writeAudioPort(std::ostream& out, const char* direction, uint32_t index, const char* symbol, const char* name,
                    const char* group, const char* channel, const char* comment) {
    out << "    [\n        a lv2:" << direction << " , lv2:AudioPort ;\n        lv2:index " << index
        << " ;\n        lv2:symbol " << quoted(symbol) << " ;\n        lv2:name " << quoted(name) << " ;\n"
        << "        rdfs:comment " << quoted(comment) << " ;\n"
        << "        pg:group <" << kGroupUriPrefix << group << "> ;\n        lv2:designation " << channel
        << " ;\n    ]";
}

// What a host shows of each unit the ports use, said here too: a host without the LV2 units
// vocabulary installed still prints "st" and "oct" after the values.
void writeUnits(std::ostream& out) {
    struct Unit {
        const char* uri;
        const char* label;
        const char* symbol;
        const char* render;
    };
    const Unit units[] = {
        {"units:hz", "hertz", "Hz", "%f Hz"},          {"units:s", "seconds", "s", "%f s"},
        {"units:db", "decibels", "dB", "%f dB"},       {"units:semitone12TET", "semitones", "semi", "%f semi"},
        {"units:oct", "octaves", "oct", "%f octaves"}, {"units:pc", "percent", "%", "%f%%"},
    };
    for (const Unit& u : units)
        out << u.uri << "\n    a units:Unit ;\n    rdfs:label " << quoted(u.label) << " ;\n    units:symbol "
            << quoted(u.symbol) << " ;\n    units:render " << quoted(u.render) << " .\n\n";
}

void writeAudioGroups(std::ostream& out) {
    out << "<" << kGroupUriPrefix << kAudioInGroup << ">\n    a pg:InputGroup , pg:StereoGroup ;\n"
        << "    lv2:symbol " << quoted(kAudioInGroup) << " ;\n    lv2:name \"Audio In\" .\n\n"
        << "<" << kGroupUriPrefix << kAudioOutGroup << ">\n    a pg:OutputGroup , pg:StereoGroup ;\n"
        << "    lv2:symbol " << quoted(kAudioOutGroup) << " ;\n    lv2:name \"Audio Out\" .\n\n"
        << "<" << kGroupUriPrefix << kEventsGroup << ">\n    a pg:Group ;\n"
        << "    lv2:symbol " << quoted(kEventsGroup) << " ;\n    lv2:name \"Events\" .\n\n";
}

void writeControlPort(std::ostream& out, const ControlPort& p) {
    out << " , [\n        a " << (p.output ? "lv2:OutputPort" : "lv2:InputPort") << " , lv2:ControlPort ;\n"
        << "        lv2:index " << p.index << " ;\n"
        << "        lv2:symbol " << quoted(p.symbol) << " ;\n"
        << "        lv2:name " << quoted(p.name) << " ;\n";
    if (!p.designation.empty()) out << "        lv2:designation " << p.designation << " ;\n";
    // Hosts of the older vocabulary find the latency by this property alone.
    if (p.designation == "lv2:latency") out << "        lv2:portProperty lv2:reportsLatency ;\n";
    if (!p.group.empty()) out << "        pg:group <" << kGroupUriPrefix << p.group << "> ;\n";
    const bool integer = p.kind.toggled || p.kind.enumeration || p.kind.integer;
    const auto number = [integer](float v) { return integer ? integral(v) : decimal(v); };
    out << "        lv2:default " << number(p.def) << " ;\n"
        << "        lv2:minimum " << number(p.min) << " ;\n"
        << "        lv2:maximum " << number(p.max) << " ;\n";
    if (!p.comment.empty()) out << "        rdfs:comment " << quoted(p.comment) << " ;\n";
    if (!p.unit.empty()) out << "        units:unit " << p.unit << " ;\n";
    if (p.kind.toggled) out << "        lv2:portProperty lv2:toggled , lv2:integer ;\n";
    else if (p.kind.enumeration) out << "        lv2:portProperty lv2:enumeration , lv2:integer ;\n";
    else if (p.kind.integer) out << "        lv2:portProperty lv2:integer ;\n";
    for (const auto& [value, label] : p.kind.points)
        out << "        lv2:scalePoint [ rdfs:label " << quoted(label) << " ; rdf:value "
            << number(static_cast<float>(value)) << " ] ;\n";
    out << "    ]";
}

void writePlugin(std::ostream& out, const Plugin& plugin) {
    const bool effect = plugin.variant == Variant::Effect;
    out << "<" << plugin.uri << ">\n"
        << "    a lv2:Plugin , " << plugin.pluginClass << " ;\n"
        << "    doap:name " << quoted(plugin.name) << " ;\n"
        << "    doap:license <" << kLicense << "> ;\n"
        << "    lv2:project <" << kProjectUri << "> ;\n"
        << "    lv2:minorVersion " << kMinorVersion << " ;\n"
        << "    lv2:microVersion " << kMicroVersion << " ;\n"
        << "    doap:shortdesc " << quoted(plugin.shortDescription) << " ;\n"
        << "    rdfs:comment " << quoted(plugin.comment)
        << " ;\n"
        // The effect runs without urid:map too (audio and controls only).
        << (effect ? "    lv2:optionalFeature urid:map ;\n" : "    lv2:requiredFeature urid:map ;\n")
        // run() allocates nothing and takes no lock (tests/lv2/Lv2RealTimeTest.cpp).
        << "    lv2:optionalFeature log:log , lv2:hardRTCapable ;\n"
        << "    lv2:extensionData state:interface ;\n"
        << "    ui:ui <" << corvan::lv2::kUiUri << "> ;\n"
        << "    pg:mainOutput <" << kGroupUriPrefix << kAudioOutGroup << "> ;\n";
    if (effect) out << "    pg:mainInput <" << kGroupUriPrefix << kAudioInGroup << "> ;\n";
    out << "    lv2:port [\n"
        << "        a lv2:InputPort , atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports midi:MidiEvent , time:Position ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        lv2:portProperty lv2:connectionOptional ;\n"
        << "        lv2:index " << corvan::lv2::kEventsInPort << " ;\n"
        << "        lv2:symbol \"events_in\" ;\n"
        << "        rdfs:comment \"Notes and controllers (MIDI on every channel, so MPE too) and the host's "
           "transport.\" ;\n"
        << "        pg:group <" << kGroupUriPrefix << kEventsGroup << "> ;\n"
        << "        lv2:name \"Events In\" ;\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        // The MIDI the instrument plays, and the notice that its state changed (a patch edited on
        // the panel), which tells a host its saved session is out of date.
        << "        atom:supports midi:MidiEvent , state:StateChanged ;\n"
        << "        lv2:portProperty lv2:connectionOptional ;\n"
        << "        lv2:index " << corvan::lv2::kEventsOutPort << " ;\n"
        << "        lv2:symbol \"events_out\" ;\n"
        << "        rdfs:comment \"The MIDI the patch sends, and the notice that the plug-in's state changed.\" ;\n"
        << "        pg:group <" << kGroupUriPrefix << kEventsGroup << "> ;\n"
        << "        lv2:name \"MIDI Out\" ;\n"
        << "    ] ,\n";
    writeAudioPort(out, "OutputPort", corvan::lv2::kOutLeftPort, "out_left", "Left Out", kAudioOutGroup, "pg:left",
                   "The left channel of the patch's stereo output.");
    out << " ,\n";
    writeAudioPort(out, "OutputPort", corvan::lv2::kOutRightPort, "out_right", "Right Out", kAudioOutGroup, "pg:right",
                   "The right channel of the patch's stereo output.");
    if (effect) {
        out << " ,\n";
        writeAudioPort(out, "InputPort", corvan::lv2::kInLeftPort, "in_left", "Left In", kAudioInGroup, "pg:left",
                       "The left channel the patch's audio bridge takes in.");
        out << " ,\n";
        writeAudioPort(out, "InputPort", corvan::lv2::kInRightPort, "in_right", "Right In", kAudioInGroup, "pg:right",
                       "The right channel the patch's audio bridge takes in.");
    }
    for (const ControlPort& p : plugin.controls) writeControlPort(out, p);
    out << " .\n\n";
}

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) std::fprintf(stderr, "corvan-lv2-ttl: cannot write %s\n", path.c_str());
    return static_cast<bool>(file);
}

// Each control port's name and its group's as a C++ raw string the other formats compile in:
// "[instrument]" and "[effect]" sections of "SYMBOL<tab>GROUP<tab>NAME" lines. Left as it is when
// nothing changed, so what includes it is not built again.
bool writeParameterNames(const std::filesystem::path& path, const std::vector<Plugin>& plugins,
                         const std::map<std::string, Group>& groups, const std::vector<Preset>& presets) {
    std::string text = "R\"corvan-names(\n";
    for (const Plugin& plugin : plugins) {
        text += std::string("[") + corvan::lv2::infoFolderOf(plugin.variant) + "]\n";
        for (const ControlPort& port : plugin.controls) {
            if (port.instance) continue;
            const auto group = groups.find(port.group);
            text += port.symbol + "\t" + (group == groups.end() ? std::string() : group->second.name) + "\t" +
                    port.name + "\n";
        }
    }
    // Which plug-ins each factory preset suits, as the LV2 presets' lv2:appliesTo says:
    // "NAME<tab>instrument effect".
    text += "[presets]\n";
    for (const Preset& preset : presets)
        text += preset.name + "\t" + (preset.instrument ? "instrument" : "") +
                (preset.instrument && preset.effect ? " " : "") + (preset.effect ? "effect" : "") + "\n";
    text += ")corvan-names\"\n";
    std::ifstream old(path, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (old && before == text) return true;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return writeFile(path, text);
}

bool writeInfo(const std::filesystem::path& folder, const platform::PlistDictionary& keys) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::optional<std::vector<uint8_t>> bytes = platform::writePropertyList(platform::PlistValue(keys), platform::PlistFormat::xml);
    return bytes && writeFile(folder / "Info.plist", std::string(bytes->begin(), bytes->end()));
}

int fail(const std::string& message) {
    std::fprintf(stderr, "corvan-lv2-ttl: %s\n", message.c_str());
    return 1;
}

// "BANK: NAME" -> urn:corvan:lv2:preset:BANK/NAME
std::string presetUri(const std::string& name) {
    const size_t colon = name.find(": ");
    const std::string path = colon == std::string::npos ? name : name.substr(0, colon) + "/" + name.substr(colon + 2);
    std::string uri = corvan::lv2::kPresetUriPrefix;
    for (size_t start = 0;;) {
        const size_t slash = path.find('/', start);
        uri += uriPiece(path.substr(start, slash - start));
        if (slash == std::string::npos) break;
        uri += '/';
        start = slash + 1;
    }
    return uri;
}

// Everything the bundle's files are written from.
struct BundleContents {
    std::vector<Plugin> plugins;
    std::map<std::string, Group> groups;  // by symbol
    // Control ports not pinned in ports.txt, by plug-in: they take the next free indices.
    std::map<Variant, std::vector<corvan::lv2::PinnedPort>> appended;
    std::vector<Preset> presets;
};

// What a plug-in says of itself: its URI, name, class and descriptions.
Plugin describedPlugin(Variant v) {
    const bool effect = v == Variant::Effect;
    Plugin plugin;
    plugin.variant = v;
    plugin.uri = corvan::lv2::uriOf(v);
    plugin.name = effect ? "Corvan Effect" : "Corvan";
    // The effect is a whole patch in the host's insert: whatever the patch does to the input.
    // Out of the box (its initial patch, TEMPLATES/DEVUDARUVID LPF EFFECT) that is the input
    // through the panel's low-pass filter, and the synthesizer's ways of shaping sound are
    // filters first (the filter, HP / LP, the filter bank), the delay one module among them.
    // lv2:FilterPlugin lists it in a host's browser for what it does as it comes;
    // lv2:DelayPlugin would promise echoes the initial patch does not make, and
    // lv2:UtilityPlugin says nothing of the sound.
    plugin.pluginClass = effect ? "lv2:FilterPlugin" : "lv2:InstrumentPlugin";
    plugin.shortDescription =
        effect ? "The patchable modular synthesizer as an effect on its input" : "A patchable modular synthesizer";
    plugin.comment = effect ? "The modular synthesizer as an insert effect: the host's audio enters the patch "
                              "through its audio bridge, and the bridge's output is the plug-in's."
                            : "The modular synthesizer as an instrument, played by MIDI (MPE on every channel).";
    return plugin;
}

// The control ports' symbols in the tree's order (the effect's bypass last) and their indices,
// pinned or appended; fails when a pinned port's parameter is gone.
bool portSymbolsOf(const Plugin& plugin, const platform::AUParameterTree& tree, BundleContents& bundle,
                   std::vector<std::string>& symbols, std::vector<uint32_t>& indices, std::string* error) {
    const Variant v = plugin.variant;
    for (const auto& p : tree.children()) symbols.push_back(corvan::lv2::portSymbol(p->identifier()));
    if (v == Variant::Effect) symbols.push_back(corvan::lv2::kEnabledSymbol);
    for (const char* own :
         {corvan::plugin::kQualitySymbol, corvan::plugin::kFreeWheelingSymbol, corvan::plugin::kLatencySymbol})
        symbols.push_back(own);
    // A pinned port whose parameter is gone would leave a hole in the ports, and a host's saved
    // value of it would reach nothing.
    for (const corvan::lv2::PinnedPort& pinned : corvan::lv2::pinnedPorts(v))
        if (std::find(symbols.begin(), symbols.end(), pinned.symbol) == symbols.end()) {
            *error = plugin.uri + ": port " + std::to_string(pinned.index) + " \"" + pinned.symbol +
                     "\" is pinned in ports.txt but no parameter has that symbol any more; a pinned port "
                     "never goes (keep the parameter, or give its identifier back)";
            return false;
        }
    indices = corvan::lv2::controlPortIndices(v, symbols);
    for (size_t i = 0; i < symbols.size(); ++i)
        if (!corvan::lv2::pinnedPort(v, symbols[i])) bundle.appended[v].push_back({indices[i], symbols[i]});
    return true;
}

// The effect's bypass port: on, it processes; off, the host's audio passes through.
ControlPort bypassPort(uint32_t index) {
    ControlPort bypass;
    bypass.index = index;
    bypass.symbol = corvan::lv2::kEnabledSymbol;
    bypass.name = "Enabled";
    bypass.min = 0;
    bypass.max = 1;
    bypass.def = 1;
    bypass.kind.toggled = bypass.kind.integer = true;
    bypass.bypass = bypass.instance = true;
    bypass.designation = "lv2:enabled";
    bypass.comment = "On, the effect processes; off, the host's audio passes through unchanged.";
    return bypass;
}

// One plug-in with its control ports, each port's default the value its initial patch holds;
// their groups go into the bundle's.
bool addPlugin(Variant v, lv2ttl::PatchReader& reader, BundleContents& bundle, std::string* error) {
    Plugin plugin = describedPlugin(v);
    const bool effect = v == Variant::Effect;
    std::shared_ptr<ZVCorvanAudioUnit> unit = ZVCorvanAudioUnit::create(corvan::lv2::descriptionOf(v));
    if (!unit || !unit->parameterTree()) {
        *error = "the audio unit could not be made";
        return false;
    }
    const platform::AUParameterTree& tree = *unit->parameterTree();
    const std::map<std::string, PanelPlace> places = panelPlaces(tree);

    const InitialPatch initial = initialPatchOf(v);
    std::optional<lv2ttl::PatchValues> start = reader.initial(initial.bank, initial.preset, error);
    if (!start) {
        *error = std::string(effect ? "the effect's" : "the instrument's") + " initial patch: " + *error;
        return false;
    }

    std::vector<std::string> symbols;
    std::vector<uint32_t> indices;
    if (!portSymbolsOf(plugin, tree, bundle, symbols, indices, error)) return false;

    size_t i = 0;
    for (const auto& p : tree.children()) {
        ControlPort port;
        port.index = indices[i];
        port.address = p->address();
        port.symbol = symbols[i++];
        const auto place = places.find(p->identifier());
        port.name = readableName(*p, place == places.end() ? nullptr : &place->second);
        if (place != places.end()) {
            port.group = place->second.module;
            bundle.groups[port.group] = {place->second.module, readableTitle(place->second.title)};
        }
        port.min = p->minValue();
        port.max = p->maxValue();
        const auto value = start->values.find(p->address());
        port.def = value != start->values.end() ? value->second : ZVCorvanAudioUnit::parameterDefault(p->address());
        if (const ParameterMeaning* meaning = parameterMeaning(p->address())) {
            port.unit = unitOf(*meaning);
            port.kind = kindOf(*meaning);
        }
        plugin.controls.push_back(port);
    }
    for (ControlPort& port : plugin.controls) port.comment = commentOf(port, plugin.controls);
    if (effect) plugin.controls.push_back(bypassPort(indices[i++]));
    for (ControlPort& port : instancePorts()) {
        port.index = indices[i++];
        plugin.controls.push_back(port);
    }
    std::sort(plugin.controls.begin(), plugin.controls.end(),
              [](const ControlPort& a, const ControlPort& b) { return a.index < b.index; });
    bundle.plugins.push_back(std::move(plugin));
    return true;
}

// Every factory preset in the unit's order, with the control port values its file saves and the
// plug-ins it suits.
bool addPresets(ZVCorvanAppExtensionAudioUnit& lister, lv2ttl::PatchReader& reader, BundleContents& bundle,
                std::string* error) {
    const std::vector<std::string>& paths = lister.presetPaths();
    for (const auto& listed : lister.factoryPresets()) {
        if (!listed || listed->number < 0) continue;
        if (static_cast<size_t>(listed->number) >= paths.size()) {
            *error = "the preset " + listed->name + " has no file";
            return false;
        }
        Preset preset;
        preset.name = listed->name;
        preset.uri = presetUri(listed->name);
        preset.path = paths[static_cast<size_t>(listed->number)];
        const size_t colon = preset.name.find(": ");
        preset.bank = colon == std::string::npos ? std::string() : preset.name.substr(0, colon);
        std::optional<lv2ttl::PatchValues> patch = reader.preset(preset.path, error);
        if (!patch) {
            *error = "preset " + preset.name + ": " + *error;
            return false;
        }
        // A patch that takes the host's audio in and gives it back through the audio bridge is an
        // effect's; one that plays into the main output is the instrument's. One that does both
        // suits both (the instrument has no audio input, so its own part plays there).
        preset.effect = patch->readsInput && patch->feedsBridge;
        preset.instrument = patch->feedsMain || !preset.effect;
        for (const ControlPort& port : bundle.plugins.front().controls) {
            if (port.instance || !patch->saved[port.address]) continue;
            preset.values.emplace_back(port.symbol, patch->values[port.address]);
        }
        bundle.presets.push_back(std::move(preset));
    }
    return true;
}

// What lv2lint would find wrong, printed; true when nothing is.
bool bundleChecksPass(const BundleContents& bundle) {
    Checks checks;
    for (const Plugin& plugin : bundle.plugins) checkPlugin(plugin, checks);
    for (const Preset& preset : bundle.presets) checkPreset(preset, bundle.plugins, checks);
    std::set<std::string> groupNames = {"Audio In", "Audio Out"};
    for (const auto& [symbol, group] : bundle.groups) {
        checks.require(symbol != kAudioInGroup && symbol != kAudioOutGroup,
                       "port group " + symbol + ": the audio's symbol");
        checks.require(corvan::lv2::portSymbol(symbol) == symbol, "port group " + symbol + ": not an LV2 symbol");
        checks.require(groupNames.insert(group.name).second, "port group " + symbol + ": the name " + group.name + " is taken");
    }
    for (const std::string& f : checks.failures) std::fprintf(stderr, "corvan-lv2-ttl: %s\n", f.c_str());
    if (!checks.failures.empty()) fail(std::to_string(checks.failures.size()) + " problems: the bundle is not written");
    return checks.failures.empty();
}

// New control ports pinned in the port table when there is one, named either way.
bool pinAppendedPorts(const BundleContents& bundle, const std::optional<std::filesystem::path>& portTable,
                      std::string* error) {
    std::string list;
    for (Variant v : kVariants) {
        const auto added = bundle.appended.find(v);
        if (added == bundle.appended.end()) continue;
        for (const auto& p : added->second)
            list += std::string(" ") + corvan::lv2::infoFolderOf(v) + ":" + std::to_string(p.index) + ":" + p.symbol;
    }
    if (list.empty()) return true;
    if (!portTable) {
        std::fprintf(stderr, "corvan-lv2-ttl: control ports not pinned in ports.txt:%s\n", list.c_str());
        return true;
    }
    if (!appendToPortTable(*portTable, bundle.appended, error)) return false;
    std::fprintf(stderr, "corvan-lv2-ttl: pinned new control ports in %s (commit it):%s\n", portTable->c_str(),
                 list.c_str());
    return true;
}

std::string appliesTo(const Preset& p) {
    std::string out;
    if (p.instrument) out += std::string("<") + corvan::lv2::kInstrumentUri + ">";
    if (p.effect) out += std::string(out.empty() ? "" : " , ") + "<" + corvan::lv2::kEffectUri + ">";
    return out;
}

std::string bankUri(const std::string& bank) { return std::string(kBankUriPrefix) + uriPiece(bank); }

// The presets' banks, in the order their first preset comes.
std::string bankText(const std::vector<Preset>& presets) {
    std::vector<std::string> banks;
    for (const Preset& p : presets)
        if (!p.bank.empty() && std::find(banks.begin(), banks.end(), p.bank) == banks.end()) banks.push_back(p.bank);
    std::ostringstream text;
    for (const std::string& bank : banks)
        text << "<" << bankUri(bank) << ">\n    a pset:Bank ;\n    rdfs:label " << quoted(bank) << " .\n\n";
    return text.str();
}

std::string manifestText(const BundleContents& bundle) {
    std::ostringstream manifest;
    manifest << kPrefixes;
    for (const Plugin& plugin : bundle.plugins)
        manifest << "<" << plugin.uri << ">\n    a lv2:Plugin , " << plugin.pluginClass << " ;\n    lv2:binary <"
                 << corvan::lv2::kBinaryName << "> ;\n    rdfs:seeAlso <corvan.ttl> .\n\n";
    manifest << "<" << corvan::lv2::kUiUri << ">\n    a ui:X11UI ;\n    lv2:binary <" << corvan::lv2::kUiBinaryName
             << "> ;\n    rdfs:seeAlso <corvan.ttl> .\n\n";
    for (const Preset& preset : bundle.presets)
        manifest << "<" << preset.uri << ">\n    a pset:Preset ;\n    lv2:appliesTo " << appliesTo(preset)
                 << " ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
    manifest << bankText(bundle.presets);
    return manifest.str();
}

// corvan.ttl: the project, units, port groups, both plug-ins and the panel.
std::string pluginText(const BundleContents& bundle) {
    std::ostringstream pluginText;
    pluginText << kPrefixes;
    pluginText << "<" << kProjectUri << ">\n    a doap:Project ;\n    doap:name \"Corvan\" ;\n"
               << "    doap:license <" << kLicense << "> ;\n"
               << "    doap:homepage <" << kHomepage << "> ;\n"
               << "    doap:maintainer [\n        a foaf:Person ;\n        foaf:name " << quoted(kMaintainer)
               << " ;\n        foaf:mbox <" << kMaintainerMail << "> ;\n        foaf:homepage <" << kHomepage
               << "> ;\n    ] .\n\n";
    writeUnits(pluginText);
    for (const auto& [symbol, group] : bundle.groups)
        pluginText << "<" << kGroupUriPrefix << symbol << ">\n    a pg:Group ;\n    lv2:symbol " << quoted(symbol)
                   << " ;\n    lv2:name " << quoted(group.name) << " .\n\n";
    writeAudioGroups(pluginText);
    for (const Plugin& plugin : bundle.plugins) writePlugin(pluginText, plugin);
    // The panel finds the engine of its instance directly (instance access) and the process's
    // shared objects through the plug-in's extension data (data access), lives in the host's
    // window (parent) and is driven by the host's idle calls; a host may also show and hide it,
    // resize it and tell it the display's scale.
    pluginText << "<" << corvan::lv2::kUiUri << ">\n    a ui:X11UI ;\n"
               << "    lv2:binary <" << corvan::lv2::kUiBinaryName << "> ;\n"
               << "    lv2:requiredFeature <" << kInstanceAccess << "> , <" << kDataAccess
               << "> , ui:idleInterface , ui:parent ;\n"
               << "    lv2:optionalFeature ui:touch , opts:options , log:log ;\n"
               << "    lv2:extensionData ui:idleInterface , ui:showInterface ;\n"
               << "    opts:supportedOption ui:scaleFactor .\n\n";
    return pluginText.str();
}

// presets.ttl: the state's keys, the banks and every factory preset with its port values.
std::string presetsText(const BundleContents& bundle) {
    std::ostringstream presetText;
    presetText << kPrefixes;
    // The keys of the plug-in's saved state.
    presetText << "<" << corvan::lv2::kFactoryPresetKey << ">\n    a rdf:Property ;\n"
               << "    rdfs:label \"factory preset\" ;\n"
               << "    rdfs:comment \"The name of a factory preset as the plug-in lists it (BANK: NAME).\" ;\n"
               << "    rdfs:range xsd:string .\n\n"
               << "<" << corvan::lv2::kFullStateKey << ">\n    a rdf:Property ;\n"
               << "    rdfs:label \"full state\" ;\n"
               << "    rdfs:comment \"The plug-in's whole state: its patch and parameters, as a binary property list.\" ;\n"
               << "    rdfs:range atom:Chunk .\n\n";
    presetText << bankText(bundle.presets);
    for (const Preset& preset : bundle.presets) {
        presetText << "<" << preset.uri << ">\n    a pset:Preset ;\n    lv2:appliesTo " << appliesTo(preset) << " ;\n";
        if (!preset.bank.empty()) presetText << "    pset:bank <" << bankUri(preset.bank) << "> ;\n";
        presetText << "    rdfs:label " << quoted(preset.name) << " ;\n    lv2:port";
        for (size_t i = 0; i < preset.values.size(); ++i)
            presetText << (i ? " , [\n" : " [\n") << "        lv2:symbol " << quoted(preset.values[i].first)
                       << " ;\n        pset:value " << decimal(preset.values[i].second) << "\n    ]";
        // The patch itself: the plug-in reads the preset's file by this name.
        presetText << " ;\n    state:state [\n        <" << corvan::lv2::kFactoryPresetKey << "> " << quoted(preset.name)
                   << "\n    ] .\n\n";
    }
    return presetText.str();
}

struct Arguments {
    std::filesystem::path bundle;
    std::string resources;
    std::optional<std::filesystem::path> portTable;
    // The ports' names and groups for the other plug-in formats, which compile them in.
    std::optional<std::filesystem::path> namesFile;
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
    if (argc < 3 || argc > 5) return std::nullopt;
    Arguments args;
    args.bundle = argv[1];
    args.resources = std::filesystem::absolute(argv[2]).string();
    if (argc >= 4) args.portTable = argv[3];
    if (argc == 5) args.namesFile = argv[4];
    return args;
}

bool writeBundle(const Arguments& args, const BundleContents& bundle) {
    platform::PlistDictionary effectKeys;
    const InitialPatch effectStart = initialPatchOf(Variant::Effect);
    effectKeys["CorvanInitialBank"] = effectStart.bank;
    effectKeys["CorvanInitialPreset"] = effectStart.preset;
    return writeFile(args.bundle / "manifest.ttl", manifestText(bundle)) &&
           writeFile(args.bundle / "corvan.ttl", pluginText(bundle)) &&
           writeFile(args.bundle / "presets.ttl", presetsText(bundle)) &&
           writeInfo(args.bundle / corvan::lv2::infoFolderOf(Variant::Instrument), {}) &&
           writeInfo(args.bundle / corvan::lv2::infoFolderOf(Variant::Effect), effectKeys) &&
           (!args.namesFile || writeParameterNames(*args.namesFile, bundle.plugins, bundle.groups, bundle.presets));
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> args = parseArguments(argc, argv);
    if (!args) {
        std::fprintf(stderr, "usage: corvan-lv2-ttl BUNDLE_DIR RESOURCES_DIR [PORT_TABLE [PARAMETER_NAMES]]\n");
        return 2;
    }
    // The units it makes would trace their descriptions into the build's output.
    platform::setVerboseLogging(false);
    std::error_code ec;
    std::filesystem::create_directories(args->bundle, ec);

    // The engine's storage, before anything reads the storage roots.
    std::string error;
    std::unique_ptr<lv2ttl::PatchReader> reader = lv2ttl::PatchReader::create(args->resources, &error);
    if (!reader) return fail(error);

    ZVDevice::initWithDisplayName("Corvan", platform::ResourceBundle(args->resources));
    std::shared_ptr<ZVCorvanAppExtensionAudioUnit> lister =
        ZVCorvanAppExtensionAudioUnit::create(corvan::lv2::descriptionOf(Variant::Instrument));
    if (!lister) return fail("the audio unit could not be made");

    BundleContents bundle;
    for (Variant v : kVariants)
        if (!addPlugin(v, *reader, bundle, &error)) return fail(error);
    if (!addPresets(*lister, *reader, bundle, &error)) return fail(error);
    if (bundle.presets.empty()) return fail("no factory presets in " + args->resources + "/presets");
    reader.reset();  // the temporary storage goes

    if (!bundleChecksPass(bundle)) return 1;
    if (!pinAppendedPorts(bundle, args->portTable, &error)) return fail(error);
    return writeBundle(*args, bundle) ? 0 : 1;
}
