// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What MIDI learn for one control says while it waits: move a controller, or, when no MIDI can
// reach the program, why not and where MIDI comes on.

#include <string>

class Vizer;

struct ZVMidiLearnHint {
    static constexpr const char* kWaiting = "MOVE A CONTROLLER - ESC CANCELS";
    // No ALSA sequencer and not on JACK: nothing can send the program a controller.
    static constexpr const char* kNoMidiSystem = "NO MIDI SYSTEM: PLAY ON JACK";
    // A sequencer, but none of its inputs chosen on the MIDI page.
    static constexpr const char* kNoInputChosen = "NO INPUT CHOSEN IN SETTINGS > MIDI";

    // One of the texts above for the engine as it is now.
    static std::string waitingText(Vizer& vizer);
};
