// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small DSSI host for the peer bench: the plug-in's first descriptor from its shared object
// (searched in $DSSI_PATH, else /usr/lib/dssi and /usr/local/lib/dssi), control inputs at their
// LADSPA defaults and then the plug-in's first program (as DSSI hosts select at start), MIDI as
// ALSA sequencer events to run_synth.

#include <string>

#include "PeerSynth.h"

PeerFactory dssiPeer(const std::string& library);
