// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Corvan's instrument plug-in from the build's bundle, run by the peer bench's lilv host exactly as
// the LV2 peers are, each instance over user folders of its own in a temporary folder (the
// plug-in sets them up as on a user's first start; the user's own folders are left alone).

#include <string>

#include "PeerSynth.h"

PeerFactory corvanLv2Peer(const std::string& bundleDir);
