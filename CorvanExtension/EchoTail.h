// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How long the echo module rings on after its input stops, from its settings as the panel holds
// them: what a plug-in reports to its host as its tail. The echo's model is dsp::EchoDelay's.

namespace corvan {

struct EchoSettings {
    double time = 0.0;      // the time knob, 0 to 1 (1 is the line's 1.4 s)
    double feedback = 0.0;  // the feedback knob
    double mix = 0.0;       // the dry/wet knob; 0 is dry
    bool synced = false;    // the time picks sixteenths at the tempo
    double tempo = 120.0;   // beats a minute
};

// Seconds from the last input until the longest echo has fallen under the echo's silence floor
// (-120 dB, where it stops recirculating): each pass through the loop takes the longest lane's
// delay and scales the echo by the feedback. 0 when the mix is dry. The echo holds its feedback
// under 1, so this is always finite.
double echoRingSeconds(const EchoSettings& settings);

}  // namespace corvan
