// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small LV2 host for the peer bench (lilv): URID map, options (rate and block lengths), a
// worker run in line after each block, control ports at their defaults, MIDI in an atom
// sequence. Made by URI from the installed plug-ins, or from a bundle of the build's.

#include <string>

#include "PeerSynth.h"

// `bundleDir`, when given, is loaded into the host's world beside the installed bundles.
PeerFactory lv2Peer(const std::string& uri, const std::string& bundleDir = {});
// Loads the host's world (and `bundleDir`) now, so that making the first instance times the
// plug-in alone.
void loadLv2World(const std::string& bundleDir = {});
