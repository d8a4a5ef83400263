// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What each host parameter means to a user: its unit, how the engine turns the host value into
// that unit (read from the modules' own laws), the names of a choice's steps and a one-line
// description after the manual. Plug-in formats show it: the LV2 Turtle's units and comments, and
// the value-to-text call a format with one offers its host ("1.20 kHz", "250 ms", "-6.0 dB").
//
// Host values stay what they are (mostly the knob's 0 to 1): presets, sessions and automation
// hold them. Only a parameter whose host value already is its unit, linearly, says so
// (valueIsInUnit); the others keep their range and are shown through parameterText.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// signedPercent: an offset from the middle, shown with its sign.
enum class ParameterUnit { none, hertz, seconds, decibels, semitones, octaves, percent, signedPercent };

// How a host value v becomes the unit's value.
enum class ParameterLaw {
    linear,            // a v + b
    choice,            // named steps (labels), the first at b
    onAboveZero,       // a switch (labels off, on) that is on for any value above 0
    filterCutoff,      // the ladder filter's span, chosen by the range parameter (dependsOn)
    onePoleCutoff,     // HP / LP: the panel's curve, then 10 Hz to 10.5 kHz exponentially
    envelopeAttack,    // the linear envelope's attack ramp
    envelopeFall,      // its decay or release, to 60 dB below
    glideTime,         // 1 ms to 1 s, exponentially
    delayTime,         // 1.4 s v, or sixteenth notes when the sync parameter (dependsOn) is up
    cubedGain,         // (v / a)^3 in dB: the knob's cubic law against its position a
                       // (the bands' own gains lie in their filters)
    taperedGain,       // v / (2 - |v|), in dB, inverted below 0
    linearGain,        // a v, in dB
    switchedSemitones  // 12 v semitones, a times that when the switch parameter (dependsOn) is up
};

struct ParameterMeaning {
    uint64_t address;
    std::string identifier;
    ParameterUnit unit;
    ParameterLaw law;
    float a, b;
    int64_t dependsOn;   // the parameter the law also reads, or -1
    bool valueIsInUnit;  // the host value itself is in `unit`
    std::vector<std::string> labels;
    std::string description;  // one line
};

// Every host parameter's meaning, in the parameter tree's order.
const std::vector<ParameterMeaning>& parameterMeanings();
// Null for an address no host parameter has.
const ParameterMeaning* parameterMeaning(uint64_t address);

// The current value of another parameter (a law that reads one asks for it); without it, that
// parameter's default is taken.
using ParameterValueOf = std::function<float(uint64_t address)>;

// The host value `value` of the parameter at `address` as a user reads it, unit included:
// "1.20 kHz", "250 ms", "-6.0 dB", "+7 st", "50 %", a choice's label. A value beyond the range
// is shown as what the engine does with it (held at the ends). An unknown address gives the
// plain number.
std::string parameterText(uint64_t address, float value, const ParameterValueOf& valueOf = {});
