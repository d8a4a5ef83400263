// Writes the LV2 bundle's Turtle and property lists from the audio units themselves, so the
// ports, their ranges and the presets a host lists can never drift from the code:
//   manifest.ttl   the two plug-ins and every factory preset
//   corvan.ttl     each plug-in's ports: events, audio, one control port per host parameter
//   presets.ttl    every factory preset of the resources' "presets" folder, in the unit's order
//   instrument/Info.plist, effect/Info.plist   the initial bank and preset of each plug-in
//
//   corvan-lv2-ttl BUNDLE_DIR RESOURCES_DIR

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Lv2Plugin.h"
#include "ZVCorvanAppExtensionAudioUnit.h"
#include "ZVCorvanAudioUnit.h"
#include "ZVDevice.h"
#include "audiounit/ParameterTree.h"
#include "foundation/PropertyList.h"
#include "foundation/ResourceBundle.h"
#include "foundation/Verbosity.h"

namespace {

using corvan::lv2::Variant;

const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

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

// A decimal literal (always with a point, so Turtle reads it as a number of that kind).
std::string decimal(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    std::string s = text;
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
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

// How a host should show a parameter, read from its value texts: a switch, a choice among named
// steps, whole numbers, or a continuous value.
struct Kind {
    bool toggled = false;
    bool integer = false;
    bool enumeration = false;
    std::vector<std::pair<int, std::string>> points;
};

Kind kindOf(const platform::AUParameter& p) {
    Kind kind;
    const double lo = p.minValue(), hi = p.maxValue();
    if (lo != std::floor(lo) || hi != std::floor(hi) || hi - lo > 1000.0) return kind;
    bool named = false;
    for (int k = static_cast<int>(lo); k <= static_cast<int>(hi); ++k) {
        const float at = static_cast<float>(k);
        const float between = static_cast<float>(k + 0.4);
        const std::string text = p.stringFromValue(&at);
        // Continuous when the text moves between whole numbers.
        if (k < hi && p.stringFromValue(&between) != text) return Kind{};
        for (const char c : text)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'') named = true;
        kind.points.emplace_back(k, text);
    }
    kind.integer = true;
    if (lo == 0.0 && hi == 1.0 && kind.points[0].second == "OFF" && kind.points[1].second == "ON") {
        kind.toggled = true;
        kind.points.clear();
    } else if (named) {
        kind.enumeration = true;
    } else {
        kind.points.clear();
    }
    return kind;
}

void writeAudioPort(std::ostream& out, const char* direction, uint32_t index, const char* symbol, const char* name) {
    out << "    [\n        a lv2:" << direction << " , lv2:AudioPort ;\n        lv2:index " << index
        << " ;\n        lv2:symbol " << quoted(symbol) << " ;\n        lv2:name " << quoted(name) << " ;\n    ]";
}

void writePlugin(std::ostream& out, Variant variant) {
    std::shared_ptr<ZVCorvanAudioUnit> unit = ZVCorvanAudioUnit::create(corvan::lv2::descriptionOf(variant));
    const bool effect = variant == Variant::Effect;
    out << "<" << corvan::lv2::uriOf(variant) << ">\n    a lv2:Plugin" << (effect ? "" : " , lv2:InstrumentPlugin")
        << " ;\n    doap:name " << quoted(effect ? "Corvan Effect" : "Corvan") << " ;\n"
        << "    rdfs:comment "
        << quoted(effect ? "The modular synthesizer as an insert effect: the host's audio enters the patch "
                           "through its audio bridge, and the bridge's output is the plug-in's."
                         : "The modular synthesizer as an instrument, played by MIDI (MPE on every channel).")
        << " ;\n"
        // The effect runs without urid:map too (audio and controls only).
        << (effect ? "    lv2:optionalFeature urid:map ;\n" : "    lv2:requiredFeature urid:map ;\n")
        << "    lv2:optionalFeature log:log , lv2:hardRTCapable ;\n"
        << "    lv2:extensionData state:interface ;\n"
        << "    ui:ui <" << corvan::lv2::kUiUri << "> ;\n";
    if (effect) out << "    lv2:requiredFeature lv2:inPlaceBroken ;\n";
    out << "    lv2:port [\n"
        << "        a lv2:InputPort , atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports midi:MidiEvent , time:Position ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        lv2:portProperty lv2:connectionOptional ;\n"
        << "        lv2:index " << corvan::lv2::kEventsInPort << " ;\n"
        << "        lv2:symbol \"events_in\" ;\n"
        << "        lv2:name \"Events In\" ;\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports midi:MidiEvent ;\n"
        << "        lv2:portProperty lv2:connectionOptional ;\n"
        << "        lv2:index " << corvan::lv2::kEventsOutPort << " ;\n"
        << "        lv2:symbol \"events_out\" ;\n"
        << "        lv2:name \"MIDI Out\" ;\n"
        << "    ] ,\n";
    writeAudioPort(out, "OutputPort", corvan::lv2::kOutLeftPort, "out_left", "Left Out");
    out << " ,\n";
    writeAudioPort(out, "OutputPort", corvan::lv2::kOutRightPort, "out_right", "Right Out");
    if (effect) {
        out << " ,\n";
        writeAudioPort(out, "InputPort", corvan::lv2::kInLeftPort, "in_left", "Left In");
        out << " ,\n";
        writeAudioPort(out, "InputPort", corvan::lv2::kInRightPort, "in_right", "Right In");
    }
    uint32_t index = corvan::lv2::firstParameterPort(variant);
    for (const auto& p : unit->parameterTree()->children()) {
        const Kind kind = kindOf(*p);
        out << " , [\n        a lv2:InputPort , lv2:ControlPort ;\n"
            << "        lv2:index " << index++ << " ;\n"
            << "        lv2:symbol " << quoted(corvan::lv2::portSymbol(p->identifier())) << " ;\n"
            << "        lv2:name " << quoted(p->displayName()) << " ;\n"
            << "        lv2:default " << decimal(ZVCorvanAudioUnit::parameterDefault(p->address())) << " ;\n"
            << "        lv2:minimum " << decimal(p->minValue()) << " ;\n"
            << "        lv2:maximum " << decimal(p->maxValue()) << " ;\n";
        if (kind.toggled) out << "        lv2:portProperty lv2:toggled , lv2:integer ;\n";
        else if (kind.enumeration) out << "        lv2:portProperty lv2:enumeration , lv2:integer ;\n";
        else if (kind.integer) out << "        lv2:portProperty lv2:integer ;\n";
        for (const auto& [value, label] : kind.points)
            out << "        lv2:scalePoint [ rdfs:label " << quoted(label) << " ; rdf:value " << decimal(value)
                << " ] ;\n";
        out << "    ]";
    }
    out << " .\n\n";
}

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) std::fprintf(stderr, "corvan-lv2-ttl: cannot write %s\n", path.c_str());
    return static_cast<bool>(file);
}

bool writeInfo(const std::filesystem::path& folder, const platform::PlistDictionary& keys) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::optional<std::vector<uint8_t>> bytes = platform::writePropertyList(platform::PlistValue(keys), platform::PlistFormat::xml);
    return bytes && writeFile(folder / "Info.plist", std::string(bytes->begin(), bytes->end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvan-lv2-ttl BUNDLE_DIR RESOURCES_DIR\n");
        return 2;
    }
    // The units it makes would trace their descriptions into the build's output.
    platform::setVerboseLogging(false);
    const std::filesystem::path bundle = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(bundle, ec);
    ZVDevice::initWithDisplayName("Corvan", platform::ResourceBundle(argv[2]));
    std::shared_ptr<ZVCorvanAppExtensionAudioUnit> lister =
        ZVCorvanAppExtensionAudioUnit::create(corvan::lv2::descriptionOf(Variant::Instrument));
    std::vector<std::shared_ptr<platform::AUAudioUnitPreset>> presets;
    for (const auto& preset : lister->factoryPresets())
        if (preset && preset->number >= 0) presets.push_back(preset);
    if (presets.empty()) {
        std::fprintf(stderr, "corvan-lv2-ttl: no factory presets in %s/presets\n", argv[2]);
        return 1;
    }
    auto presetUri = [](const std::string& name) {
        // "BANK: NAME" -> BANK/NAME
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
    };
    const std::string appliesTo = std::string("<") + corvan::lv2::kInstrumentUri + "> , <" + corvan::lv2::kEffectUri + ">";

    std::ostringstream manifest;
    manifest << kPrefixes;
    for (Variant v : {Variant::Instrument, Variant::Effect})
        manifest << "<" << corvan::lv2::uriOf(v) << ">\n    a lv2:Plugin" << (v == Variant::Instrument ? " , lv2:InstrumentPlugin" : "")
                 << " ;\n    lv2:binary <" << corvan::lv2::kBinaryName << "> ;\n    rdfs:seeAlso <corvan.ttl> .\n\n";
    for (const auto& preset : presets)
        manifest << "<" << presetUri(preset->name) << ">\n    a pset:Preset ;\n    lv2:appliesTo " << appliesTo
                 << " ;\n    rdfs:seeAlso <presets.ttl> .\n\n";

    manifest << "<" << corvan::lv2::kUiUri << ">\n    a ui:X11UI ;\n    ui:binary <" << corvan::lv2::kBinaryName
             << "> ;\n    rdfs:seeAlso <corvan.ttl> .\n\n";

    std::ostringstream plugins;
    plugins << kPrefixes;
    writePlugin(plugins, Variant::Instrument);
    writePlugin(plugins, Variant::Effect);
    // The panel reaches its instance directly (instance access); without it, it says so.
    plugins << "<" << corvan::lv2::kUiUri << ">\n    a ui:X11UI ;\n"
            << "    lv2:optionalFeature ui:parent , ui:resize , ui:touch , ui:idleInterface , log:log ,\n"
            << "        <http://lv2plug.in/ns/ext/instance-access> ;\n"
            << "    lv2:extensionData ui:idleInterface , ui:resize .\n\n";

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
    for (const auto& preset : presets)
        presetText << "<" << presetUri(preset->name) << ">\n    a pset:Preset ;\n    lv2:appliesTo " << appliesTo
                   << " ;\n    rdfs:label " << quoted(preset->name) << " ;\n    state:state [\n        <"
                   << corvan::lv2::kFactoryPresetKey << "> " << quoted(preset->name) << "\n    ] .\n\n";

    platform::PlistDictionary effectKeys;
    effectKeys["CorvanInitialBank"] = std::string("TEMPLATES");
    effectKeys["CorvanInitialPreset"] = std::string("DEVUDARUVID LPF EFFECT");
    const bool ok = writeFile(bundle / "manifest.ttl", manifest.str()) && writeFile(bundle / "corvan.ttl", plugins.str()) &&
                    writeFile(bundle / "presets.ttl", presetText.str()) &&
                    writeInfo(bundle / corvan::lv2::infoFolderOf(Variant::Instrument), {}) &&
                    writeInfo(bundle / corvan::lv2::infoFolderOf(Variant::Effect), effectKeys);
    return ok ? 0 : 1;
}
