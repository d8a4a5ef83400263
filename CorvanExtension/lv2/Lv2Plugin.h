#pragma once
// What the LV2 plug-in and the generator of its Turtle agree on: the plug-ins' URIs, the keys of
// the saved state, the files of the bundle and the order of each plug-in's ports.
//
// Ports of both plug-ins, in index order:
//   0 events_in   atom sequence in: MIDI (every channel, so MPE too) and time:Position
//   1 events_out  atom sequence out: the MIDI the instrument sends
//   2 out_left, 3 out_right   audio out
//   the effect only: 4 in_left, 5 in_right   audio in
//   then one control input port per host parameter, in the parameter tree's order.

#include <cstdint>
#include <string>

#include "audiounit/AudioUnitTypes.h"

namespace corvan::lv2 {

enum class Variant { Instrument, Effect };

inline constexpr const char* kInstrumentUri = "urn:corvan:lv2:instrument";
inline constexpr const char* kEffectUri = "urn:corvan:lv2:effect";
// The panel of both, an X11 UI in the same shared object.
inline constexpr const char* kUiUri = "urn:corvan:lv2:panel";
// The two keys a saved state may hold: the unit's full state (a binary property list, the bytes
// corvan-render --state-out writes), or in a factory preset of the bundle the preset's name as
// the unit lists it ("BANK: NAME").
inline constexpr const char* kFullStateKey = "urn:corvan:lv2:state#fullState";
inline constexpr const char* kFactoryPresetKey = "urn:corvan:lv2:state#factoryPreset";
inline constexpr const char* kPresetUriPrefix = "urn:corvan:lv2:preset:";
inline constexpr const char* kBinaryName = "corvan.so";

inline constexpr uint32_t kEventsInPort = 0;
inline constexpr uint32_t kEventsOutPort = 1;
inline constexpr uint32_t kOutLeftPort = 2;
inline constexpr uint32_t kOutRightPort = 3;
inline constexpr uint32_t kInLeftPort = 4;  // effect only
inline constexpr uint32_t kInRightPort = 5;  // effect only

inline uint32_t firstParameterPort(Variant v) { return v == Variant::Effect ? 6u : 4u; }
const char* uriOf(Variant v);
// The audio unit each plug-in is: the instrument, and the insert effect whose output is the
// patch's audio bridge.
platform::AudioComponentDescription descriptionOf(Variant v);
// The bundle's folder holding the plug-in's "Info.plist" (the initial bank and preset keys).
const char* infoFolderOf(Variant v);

// An LV2 port symbol from a parameter identifier: letters, digits and "_", never a digit first.
std::string portSymbol(const std::string& identifier);

}  // namespace corvan::lv2
