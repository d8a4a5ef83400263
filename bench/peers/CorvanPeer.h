// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Corvan's instrument as a host loads it, for the peer bench: the extension starts the engine
// over a temporary data folder holding the factory presets, optionally reads one preset file
// over the default preset, and a scripted host renders the unit.

#include <string>

#include "EngineQuality.h"
#include "PeerSynth.h"

// `presetFile` is relative to the presets folder ("INIT.crvp"); empty keeps the default preset
// that the engine reads at its start. `quality`: the one chosen for playing (Live, as a host plays
// in real time, or Studio).
PeerFactory corvanPeer(const std::string& presetFile, EngineQuality quality = EngineQuality::Studio);
