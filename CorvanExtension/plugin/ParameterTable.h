// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the LV2 plug-in and the generator of its Turtle agree on: the plug-ins' URIs, the keys of
// the saved state, the files of the bundle and the order of each plug-in's ports.
//
// Ports of both plug-ins, in index order:
//   0 events_in   atom sequence in: MIDI (every channel, so MPE too) and time:Position
//   1 events_out  atom sequence out: the MIDI the instrument sends
//   2 out_left, 3 out_right   audio out
//   the effect only: 4 in_left, 5 in_right   audio in
//   then one control input port per host parameter, at the index ports.txt pins for its symbol
//   (see "Control ports" below), and on the effect its bypass, "enabled".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audiounit/AudioUnitTypes.h"

namespace corvan::lv2 {

enum class Variant { Instrument, Effect };

inline constexpr const char* kInstrumentUri = "urn:corvan:lv2:instrument";
inline constexpr const char* kEffectUri = "urn:corvan:lv2:effect";
// The panel of both, an X11 UI in a shared object of its own.
inline constexpr const char* kUiUri = "urn:corvan:lv2:panel";
// The two keys a saved state may hold: the unit's full state (a binary property list, the bytes
// corvan-render --state-out writes), or in a factory preset of the bundle the preset's name as
// the unit lists it ("BANK: NAME").
inline constexpr const char* kFullStateKey = "urn:corvan:lv2:state#fullState";
inline constexpr const char* kFactoryPresetKey = "urn:corvan:lv2:state#factoryPreset";
inline constexpr const char* kPresetUriPrefix = "urn:corvan:lv2:preset:";
// The sound object (engine and both plug-ins) and the panel's object, which finds its engine
// through instance access.
inline constexpr const char* kBinaryName = "corvan.so";
inline constexpr const char* kUiBinaryName = "corvan_ui.so";

inline constexpr uint32_t kEventsInPort = 0;
inline constexpr uint32_t kEventsOutPort = 1;
inline constexpr uint32_t kOutLeftPort = 2;
inline constexpr uint32_t kOutRightPort = 3;
inline constexpr uint32_t kInLeftPort = 4;   // effect only
inline constexpr uint32_t kInRightPort = 5;  // effect only

inline uint32_t firstParameterPort(Variant v) { return v == Variant::Effect ? 6u : 4u; }
const char* uriOf(Variant v);
// The audio unit each plug-in is: the instrument, and the insert effect whose output is the
// patch's audio bridge.
platform::AudioComponentDescription descriptionOf(Variant v);
// The bundle's folder holding the plug-in's "Info.plist" (the initial bank and preset keys).
const char* infoFolderOf(Variant v);
// The bank and preset each plug-in starts with (none: the engine's own default, which the
// instrument takes). The LV2 bundle's Info.plist holds them; other formats ask here.
struct InitialPatch {
    std::string bank, preset;
};
InitialPatch initialPatchOf(Variant v);

// An LV2 port symbol from a parameter identifier: letters, digits and "_", never a digit first.
std::string portSymbol(const std::string& identifier);

// ---- Control ports ----
// Every control port's index is pinned by its symbol in the committed table ports.txt (beside
// this file, compiled in: nothing is read at run time), so a host's saved session keeps meaning
// the same parameter when parameters are added or the tree is reordered. corvan-lv2-ttl appends
// the symbol of a new parameter to the table; an index never moves and never goes.

// The effect's bypass port (lv2:designation lv2:enabled, toggled, default 1): 1 processes, 0
// passes the input through. The effect's table pins it; the instrument has none.
inline constexpr const char* kEnabledSymbol = "enabled";

struct PinnedPort {
    uint32_t index;
    std::string symbol;
    bool operator==(const PinnedPort&) const = default;
};
// The table's control ports of a variant, by index (the first is firstParameterPort(v)).
const std::vector<PinnedPort>& pinnedPorts(Variant v);
// The pinned index of a control port's symbol; none when the table has no such symbol.
std::optional<uint32_t> pinnedPort(Variant v, const std::string& symbol);

// The index of each control port with these symbols (a parameter tree's portSymbol()s, in tree
// order): the pinned one, else, for a symbol the table lacks, the next index after every pinned
// one, in the order given. The plug-in and the generator both ask this, so they agree even in a
// build where the generator has just appended a new symbol to the table.
std::vector<uint32_t> controlPortIndices(Variant v, const std::vector<std::string>& symbols);
// One past the highest index of a variant's ports (pinned and appended): its port count.
uint32_t portCount(Variant v, const std::vector<std::string>& symbols);

// The table as text: "[instrument]" and "[effect]" sections of "INDEX SYMBOL" lines; blank lines,
// "#" comments and the C++ raw-string lines that open and close the file are skipped. None, with
// the line that is wrong in *error, when a line does not parse, a symbol or index repeats within
// a section, or a section's indices are not firstParameterPort(v), +1, +2 and so on.
struct PortTable {
    std::vector<PinnedPort> instrument, effect;
    const std::vector<PinnedPort>& of(Variant v) const { return v == Variant::Effect ? effect : instrument; }
    std::vector<PinnedPort>& of(Variant v) { return v == Variant::Effect ? effect : instrument; }
};
std::optional<PortTable> parsePortTable(std::string_view text, std::string* error = nullptr);
// The compiled-in text of ports.txt.
std::string_view committedPortTable();

}  // namespace corvan::lv2
