// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVMidiLearnHint.h"

#include <algorithm>
#include <vector>

#include "SoundDevice.h"
#include "Vizer.h"

std::string ZVMidiLearnHint::waitingText(Vizer& vizer) {
    // A plug-in's MIDI is the host's, and an input switched off is another's (an inter-app host):
    // MIDI reaches the engine by a way this program does not see. On JACK the program's own JACK
    // MIDI input takes controllers whatever the sequencer does.
    if (vizer.operatesAsPlugin() || !vizer.isCoreMidiInputEnabled()) return kWaiting;
    if (vizer.getSoundSystems().current == "JACK") return kWaiting;
    // Listing the ports first opens the program's own port where a sequencer lets it.
    const std::vector<std::string> ports = vizer.getMidiInputDriverNames();
    if (!vizer.isMidiInputSystemPresent()) return kNoMidiSystem;
    // A chosen port that is not there now (a keyboard unplugged) sends nothing either.
    for (const std::string& chosen : vizer.getEnabledMidiInputDriverNames())
        if (std::find(ports.begin(), ports.end(), chosen) != ports.end()) return kWaiting;
    return kNoInputChosen;
}
