// SPDX-License-Identifier: GPL-3.0-or-later
// The host parameters' meanings (see ParameterMeaning.h). Each law is the one the module applies
// to the knob: the ladder's span and the envelope's curves come from the modules themselves, the
// rest from the value maps of the patch tables and the node code they feed.

#include "ParameterMeaning.h"

#include <cmath>
#include <cstdio>

#include "CorvanPatchTables.h"
#include "Envelope.h"
#include "VCFNode.h"
#include "ZVCorvanAudioUnit.h"

namespace {

using U = ParameterUnit;
using L = ParameterLaw;

// The envelopes' coefficients are fitted at the reference rate, oversampling x 44.1 kHz.
constexpr float kEnvelopeReferenceRate = 4 * 44100.0f;

// The format must take exactly one double. snprintf cuts the text at 63 characters and terminates
// it, so a huge value gives a shortened text and cannot run past the buffer.
std::string printed(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// The decimals shrink as the number grows, which keeps about three digits in view: 1234 gives
// "1.23 kHz", 440 gives "440 Hz". The step is chosen before rounding, so 999.7 reads "1000 Hz" and
// not "1.00 kHz".
std::string hertzText(double hz) {
    if (hz >= 10000.0) return printed("%.1f kHz", hz / 1000.0);
    if (hz >= 1000.0) return printed("%.2f kHz", hz / 1000.0);
    if (hz >= 100.0) return printed("%.0f Hz", hz);
    if (hz >= 10.0) return printed("%.1f Hz", hz);
    return printed("%.2f Hz", hz);
}

// Times follow the same scheme as hertzText: 0.25 gives "250 ms", 0.0123 gives "12.3 ms" and 0
// gives "0.00 ms". Rounding again comes after the choice, so 0.9996 reads "1000 ms".
std::string secondsText(double s) {
    if (s >= 1.0) return printed("%.2f s", s);
    if (s >= 0.1) return printed("%.0f ms", s * 1000.0);
    if (s >= 0.01) return printed("%.1f ms", s * 1000.0);
    return printed("%.2f ms", s * 1000.0);
}

// A gain factor in dB; the sign of the factor says whether the signal comes out inverted.
std::string gainText(double factor) {
    // The logarithm needs a positive number, so the size goes through it alone and the sign is
    // kept for the ending of the text.
    const double size = std::fabs(factor);
    // Below 1e-6, which is -120 dB, the factor counts as silence; this also keeps zero out of
    // log10. A factor of 0.5 gives 20 x log10(0.5), printed as "-6.0 dB".
    std::string text = size < 1e-6 ? "-inf dB" : printed("%+.1f dB", 20.0 * std::log10(size));
    // Rounding to a tenth can leave a sign on nothing: a factor of 0.999 is about -0.009 dB and
    // prints as "-0.0 dB". Without this step unity gain would read differently depending on the
    // side it is reached from.
    if (text == "+0.0 dB" || text == "-0.0 dB") text = "0.0 dB";
    // The size is tested again so that a tiny negative factor reads plain "-inf dB"; silence has
    // no direction to report.
    return factor < 0.0 && size >= 1e-6 ? text + ", inverted" : text;
}

// Signed where zero is no change (a transposition, a step's offset): "+7 st", "-25 %".
std::string signedText(const char* format, double v) {
    std::string text = printed(format, v);
    // printf writes a minus by itself, so a plus goes before whatever has no sign yet. Zero comes
    // out as "+0 st" here, which is why parameterText sends the result on through stripped.
    return text[0] == '-' || text[0] == '+' ? text : "+" + text;
}

// strtod reads the number at the front and stops at the unit, so "+0.00 st" counts as zero. The
// test sees the text after rounding: -0.004 printed with two decimals loses its sign as well.
std::string stripped(std::string text) {
    // "+0 st" and "-0 %" read as plain zero.
    if (text.size() > 1 && (text[0] == '+' || text[0] == '-') && std::strtod(text.c_str(), nullptr) == 0.0)
        text.erase(0, 1);
    return text;
}

// NaN fails both comparisons and would come back unchanged; parameterText turns a NaN host value
// away before it gets here.
float clamped(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One line of the table in rows(). The table fills it by position, so the order of these fields
// must match the order of the values in each row.
struct Row {
    int address;
    // Null marks an arpeggiator step, whose identifier and description build() derives from the
    // address.
    const char* identifier;
    U unit;
    L law;
    float a, b;
    int dependsOn;
    bool inUnit;
    std::vector<std::string> labels;
    std::string description;
};

// A label's place in the list is its value, so the order matters: here 0 reads "Off".
const std::vector<std::string> kOffOn = {"Off", "On"};
// For the switches that are on at 0, such as ribbon_on_off_t. Swapping this list with kOffOn would
// turn their meaning round.
const std::vector<std::string> kOnOff = {"On", "Off"};

// Puts the table together in three parts, the fixed rows, the generated arpeggiator steps and the
// tail, in the order in which the parameter tree lists them.
std::vector<Row> rows() {
    // These words serve both as the labels of vcf0_range_k and in its description, so the two
    // cannot drift apart.
    const std::vector<std::string> spans = {"Low", "Middle", "High"};
    std::string spanText;
    // Asks the filter itself for the cutoff at both ends of the knob in each range. If the
    // filter's spans change, the description follows without an edit here.
    for (int r = 0; r < 3; ++r)
        spanText += (r ? "; " : "") + spans[static_cast<size_t>(r)] + " " + hertzText(VCFNode::cutoffHz(r, 0.0f)) +
                    " to " + hertzText(VCFNode::cutoffHz(r, 1.0f));
    // One row a parameter: address, identifier, unit, law, a, b, dependsOn, inUnit, labels, text.
    // clang-format off
    std::vector<Row> out = {
        {0, "vcf0_freq_k", U::hertz, L::filterCutoff, 0, 0, 1, false, {},
         "Cutoff frequency of the four-pole low-pass filter, exponential over the span RANGE chooses."},
        {1, "vcf0_range_k", U::none, L::choice, 0, 0, -1, false, spans,
         "Span of the filter's cutoff knob (" + spanText + ")."},
        {2, "vcf0_regen_k", U::percent, L::linear, 100, 0, -1, false, {},
         "Resonance; near the top the filter rings by itself and whistles at the cutoff."},
        {46, "driver0_semi_k", U::semitones, L::switchedSemitones, 6, 0, 72, false, {},
         "Transposes oscillators 1 and 2 together, one octave either way (six with RANGE on)."},
        {72, "driver0_range_t", U::none, L::choice, 0, 0, -1, false, {"1 octave", "6 octaves"},
         "Widens the driver's SEMI from one to six octaves either way."},
        {47, "driver0_width_k", U::percent, L::linear, 100, 0, -1, false, {},
         "Pulse width of both oscillators' SQR outputs; 50 % is a square wave."},
        {3, "vco0_semi_k", U::octaves, L::linear, 1, 0, -1, true, {},
         "Fine tuning of oscillator 1, one octave down to one octave up."},
        {4, "vco0_range_k", U::none, L::choice, 0, 1, -1, false, {"Lo", "32'", "16'", "8'", "4'", "2'"},
         "Octave of oscillator 1; each step from 32' up is one octave, Lo drops far below for basses."},
        {68, "vco0_sync_t", U::none, L::choice, 0, 0, -1, false, {"Weak", "Off", "Strong"},
         "What a signal at oscillator 1's SYNC input does: weak (soft) sync, nothing, or strong (hard) sync."},
        {5, "vco1_semi_k", U::octaves, L::linear, 1, 0, -1, true, {},
         "Fine tuning of oscillator 2, one octave down to one octave up."},
        {6, "vco1_range_k", U::none, L::choice, 0, 1, -1, false, {"Lo", "32'", "16'", "8'", "4'", "2'"},
         "Octave of oscillator 2; each step from 32' up is one octave, Lo drops far below for basses."},
        {69, "vco1_sync_t", U::none, L::choice, 0, 0, -1, false, {"Weak", "Off", "Strong"},
         "What a signal at oscillator 2's SYNC input does: weak (soft) sync, nothing, or strong (hard) sync."},
        {70, "vco2_scale_t", U::none, L::choice, 0, 0, -1, false, {"1 octave", "6 octaves"},
         "Widens the complex oscillator's SEMI from one to six octaves either way."},
        {71, "vco2_coarse_t", U::none, L::choice, 0, 0, -1, false, {"Sub-audio", "Audio"},
         "On, the complex oscillator plays audio; off, it runs a hundred times slower as an LFO."},
        {7, "vco2_semi_k", U::semitones, L::switchedSemitones, 6, 0, 70, false, {},
         "Fine tuning of the complex oscillator, one octave either way (six with SCALE on)."},
        {8, "vco2_range_k", U::none, L::choice, 0, 2, -1, false, {"32'", "16'", "8'", "4'", "2'", "1'"},
         "Octave of the complex oscillator, one octave a step."},
        {9, "vco2_width_k", U::percent, L::linear, 100, 0, -1, false, {},
         "Width of the complex oscillator's SQR wave; 50 % is a square wave."},
        {10, "vco2_aux_level_k", U::decibels, L::cubedGain, 1, 0, -1, false, {},
         "Level of the complex oscillator's AUX outputs, against the knob turned fully up."},
        {11, "vco2_aux_wave_k", U::none, L::choice, 0, 0, -1, false,
         {"Sine", "Triangle", "Saw", "Inverted saw", "Pulse", "Inverted pulse"},
         "Wave of the complex oscillator's AUX outputs."},
        {12, "vco2_clamping_point_k", U::percent, L::linear, 100, 0, -1, false, {},
         "Where in its cycle the complex oscillator restarts when CLAMP TRIG fires."},
        {37, "bank0_lp_k", U::decibels, L::cubedGain, 1.1f, 0, -1, false, {},
         "Filter bank: level of everything below about 180 Hz, against the knob turned fully up."},
        {38, "bank0_bp0_k", U::decibels, L::cubedGain, 0.47f, 0, -1, false, {}, "Filter bank: level of the band at 250 Hz, against the knob turned fully up."},
        {39, "bank0_bp1_k", U::decibels, L::cubedGain, 0.45f, 0, -1, false, {}, "Filter bank: level of the band at 350 Hz, against the knob turned fully up."},
        {40, "bank0_bp2_k", U::decibels, L::cubedGain, 0.45f, 0, -1, false, {}, "Filter bank: level of the band at 500 Hz, against the knob turned fully up."},
        {41, "bank0_bp3_k", U::decibels, L::cubedGain, 0.45f, 0, -1, false, {}, "Filter bank: level of the band at 700 Hz, against the knob turned fully up."},
        {42, "bank0_bp4_k", U::decibels, L::cubedGain, 0.45f, 0, -1, false, {}, "Filter bank: level of the band at 1000 Hz, against the knob turned fully up."},
        {43, "bank0_bp5_k", U::decibels, L::cubedGain, 0.46f, 0, -1, false, {}, "Filter bank: level of the band at 1400 Hz, against the knob turned fully up."},
        {44, "bank0_bp6_k", U::decibels, L::cubedGain, 0.43f, 0, -1, false, {}, "Filter bank: level of the band at 2000 Hz, against the knob turned fully up."},
        {45, "bank0_bp7_k", U::decibels, L::cubedGain, 0.47f, 0, -1, false, {}, "Filter bank: level of the band at 2800 Hz, against the knob turned fully up."},
        {36, "bank0_hp_k", U::decibels, L::cubedGain, 1.1f, 0, -1, false, {},
         "Filter bank: level of everything above about 4200 Hz, against the knob turned fully up."},
        {13, "lp0_freq_k", U::hertz, L::onePoleCutoff, 0, 0, -1, false, {},
         "Cutoff of the gentle one-pole low-pass (6 dB per octave), exponential."},
        {14, "hp0_freq_k", U::hertz, L::onePoleCutoff, 0, 0, -1, false, {},
         "Cutoff of the gentle one-pole high-pass (6 dB per octave), exponential."},
        {15, "attenuator_level0_k", U::decibels, L::taperedGain, 0, 0, -1, false, {},
         "How much of the signal at attenuator IN 1 passes to OUT 1."},
        {16, "attenuator_level1_k", U::decibels, L::taperedGain, 0, 0, -1, false, {},
         "How much of the signal at attenuator IN 2 passes to OUT 2."},
        {17, "attenuator_level2_k", U::decibels, L::taperedGain, 0, 0, -1, false, {},
         "How much of the signal at attenuator IN 3 passes to OUT 3."},
        {21, "adsr0_att_k", U::seconds, L::envelopeAttack, 0, 0, -1, false, {},
         "Envelope 1's attack: how long it takes to rise to the top."},
        {22, "adsr0_dec_k", U::seconds, L::envelopeFall, 0, 0, -1, false, {},
         "Envelope 1's decay from the top to the sustain level (time to fall 60 dB)."},
        {23, "adsr0_rel_k", U::seconds, L::envelopeFall, 0, 0, -1, false, {},
         "Envelope 1's release after the key is let go (time to fall 60 dB)."},
        {24, "adsr0_sus_k", U::percent, L::linear, 100, 0, -1, false, {},
         "Envelope 1's level while the key is held, a part of its top."},
        {25, "adsr1_att_k", U::seconds, L::envelopeAttack, 0, 0, -1, false, {},
         "Envelope 2's attack: how long it takes to rise to the top."},
        {26, "adsr1_dec_k", U::seconds, L::envelopeFall, 0, 0, -1, false, {},
         "Envelope 2's decay from the top to the sustain level (time to fall 60 dB)."},
        {27, "adsr1_rel_k", U::seconds, L::envelopeFall, 0, 0, -1, false, {},
         "Envelope 2's release after the key is let go (time to fall 60 dB)."},
        {28, "adsr1_sus_k", U::percent, L::linear, 100, 0, -1, false, {},
         "Envelope 2's level while the key is held, a part of its top."},
        {73, "vca0_curve_t", U::none, L::choice, 0, 0, -1, false, {"Linear", "Exponential"},
         "How amplifier 1's gain follows its control: linear or exponential."},
        {34, "vca0_fixedcv_k", U::none, L::linear, 6, 0, -1, false, {},
         "Amplifier 1's initial gain: a control of 0 to 6 always added to its GAIN inputs."},
        {74, "vca1_curve_t", U::none, L::choice, 0, 0, -1, false, {"Linear", "Exponential"},
         "How amplifier 2's gain follows its control: linear or exponential."},
        {35, "vca1_fixedcv_k", U::none, L::linear, 6, 0, -1, false, {},
         "Amplifier 2's initial gain: a control of 0 to 6 always added to its GAIN inputs."},
        {29, "mixer0_gain_k", U::decibels, L::taperedGain, 0, 0, -1, false, {}, "Level of the mixer's sum."},
        {30, "mixer0_gain0_k", U::decibels, L::taperedGain, 0, 0, -1, false, {}, "Level of the mixer's input 1."},
        {31, "mixer0_gain1_k", U::decibels, L::taperedGain, 0, 0, -1, false, {}, "Level of the mixer's input 2."},
        {32, "mixer0_gain2_k", U::decibels, L::taperedGain, 0, 0, -1, false, {}, "Level of the mixer's input 3."},
        {33, "mixer0_gain3_k", U::decibels, L::taperedGain, 0, 0, -1, false, {}, "Level of the mixer's input 4."},
        {18, "reversible_attenuator_level0_k", U::decibels, L::taperedGain, 0, 0, -1, false, {},
         "How much passes the reversible attenuator: upright to the right of centre, inverted to the left."},
        {133, "ctrlout_mono_poly_t", U::none, L::choice, 0, 0, -1, false, kOffOn,
         "Off, one voice (the last key); on, four voices, one per held key."},
        {134, "controlsto0_oscillators_t", U::none, L::choice, 0, 0, -1, false, kOnOff,
         "On, the keyboard plays oscillators 1 and 2 without cables; off, only cables do."},
        {135, "controlsto0_envelopes_t", U::none, L::choice, 0, 0, -1, false, kOnOff,
         "On, every key starts envelopes 1 and 2 without cables; off, only cables into GATE do."},
        {19, "reversible_attenuator_level1_k", U::decibels, L::taperedGain, 0, 0, -1, false, {},
         "Level and direction of reversible attenuator 2: inverted to the left of centre."},
        {20, "reversible_attenuator_level2_k", U::decibels, L::taperedGain, 0, 0, -1, false, {},
         "Level and direction of reversible attenuator 3: inverted to the left of centre."},
        {148, "amplifier_level0_k", U::decibels, L::linearGain, 6, 0, -1, false, {},
         "Gain of output amplifier L; one sixth of the turn passes the signal unchanged."},
        {149, "amplifier_level1_k", U::decibels, L::linearGain, 6, 0, -1, false, {},
         "Gain of output amplifier R; one sixth of the turn passes the signal unchanged."},
        {48, "delay0_mix_k", U::percent, L::linear, 100, 0, -1, false, {},
         "Balance between the plain sound and the echoes; at 0 the delay is out of the way."},
        {49, "delay0_time_k", U::seconds, L::delayTime, 1.4f, 0, 75, false, {},
         "Time between repeats, up to 1.4 s; with SYNC up, note lengths of the tempo."},
        {50, "delay0_fed_k", U::percent, L::linear, 100, 0, -1, false, {},
         "Feedback: how many repeats you hear."},
        {75, "delay0_clocksync_t", U::none, L::onAboveZero, 0, 0, -1, false, kOffOn,
         "Anything above 0 makes TIME step through note lengths of the tempo."},
        {83, "arp_on_off_t", U::none, L::choice, 0, 0, -1, false, kOffOn, "The arpeggiator on and off."},
        {86, "arp_latch_t", U::none, L::choice, 0, 0, -1, false, kOffOn,
         "The pattern keeps playing after you let go of the keys."},
        {87, "arp_retrigger_t", U::none, L::choice, 0, 0, -1, false, kOffOn,
         "Keys played after letting go of all keys start the pattern from its first step."},
        {88, "arp_gatelength_k", U::percent, L::linear, 100, 0, -1, false, {},
         "How long each arpeggiated note sounds, as a part of a step."},
    };
    // clang-format on
    for (int k = 1; k <= 8; ++k) {
        // Steps lie five addresses apart: step 1 starts at 89, step 2 at 94 and step 8 at 124.
        // Four of the five get a row. HostParamList uses the same arithmetic, and the two must
        // stay equal or texts and parameters part ways.
        const int base = 89 + 5 * (k - 1);
        // Named and described in build().
        out.push_back({base, nullptr, U::signedPercent, L::linear, 100, 0, -1, false, {}, ""});
        out.push_back({base + 1, nullptr, U::signedPercent, L::linear, 100, 0, -1, false, {}, ""});
        // The host value runs in whole semitones already, hence the factor 1 and the true for
        // inUnit; gate and velocity hold fractions that are scaled by 100.
        out.push_back({base + 2, nullptr, U::semitones, L::linear, 1, 0, -1, true, {}, ""});
        out.push_back({base + 3, nullptr, U::none, L::choice, 0, 0, -1, false, kOffOn, ""});
    }
    // clang-format off
    const std::vector<Row> tail = {
        {129, "ribbon_1_2_t", U::none, L::choice, 0, 0, -1, false, {"Full span", "Quarter span"}, "Span of ribbon 1: all of it, or a quarter for small bends."},
        {130, "ribbon_on_off_t", U::none, L::choice, 0, 0, -1, false, kOnOff, "On, the ribbons play; off, both ribbon outputs are held at 0."},
        {66, "midibridge_14bit_t", U::none, L::choice, 0, 0, -1, false, kOffOn, "The MIDI bridge's controllers as fine 14-bit pairs instead of single 7-bit controllers."},
        {81, "keyboard_hold_t", U::none, L::choice, 0, 0, -1, false, kOffOn, "Held notes keep sounding after you let go, until HOLD is pressed again."},
        {56, "syn_glide_k", U::seconds, L::glideTime, 0, 0, -1, false, {}, "Portamento: how slowly the pitch slides to the next note (its time constant)."},
        {57, "syn_volume_k", U::decibels, L::cubedGain, 1, 0, -1, false, {}, "Master volume of everything at the trunk."},
    };
    // clang-format on
    out.insert(out.end(), tail.begin(), tail.end());
    // The tail could not be part of the first list, because the generated steps have to stand
    // between the two.
    return out;
}

// Turns the rows into the public records and fills in the names and descriptions that the step
// rows leave open.
std::vector<ParameterMeaning> build() {
    std::vector<ParameterMeaning> out;
    // The range-based loop keeps the temporary vector alive until it ends, so the reference to
    // each row stays valid throughout the body.
    for (const Row& r : rows()) {
        ParameterMeaning m;
        m.address = static_cast<uint64_t>(r.address);
        // Building a std::string from a null pointer is undefined, so a step row starts with an
        // empty name until the branch below sets it.
        m.identifier = r.identifier ? r.identifier : "";
        m.unit = r.unit;
        m.law = r.law;
        m.a = r.a;
        m.b = r.b;
        m.dependsOn = r.dependsOn;
        m.valueIsInUnit = r.inUnit;
        m.labels = r.labels;
        m.description = r.description;
        // The address alone tells which step and which of its controls is meant. For 101 the
        // offset is 12: 12 / 5 + 1 is step 3 and 12 % 5 is 2, the pitch, which gives
        // "arp_pitch3_k".
        if (!r.identifier) {
            // An arpeggiator step: gate, velocity, pitch, switch, five addresses a step apart.
            const int step = (r.address - 89) / 5 + 1, j = (r.address - 89) % 5;
            const std::string n = std::to_string(step);
            // Both lists are indexed by the offset within the step, so they must keep the order in
            // which rows() adds the four controls. An offset of 4 would read past their ends;
            // rows() makes no such row.
            static const char* const ids[] = {"arp_gate%_k", "arp_velocity%_k", "arp_pitch%_k", "arp_step%_t"};
            static const char* const text[] = {
                "Makes step % longer or shorter than GATE LEN.", "Makes step % louder or softer (its velocity).",
                "Transposes step % of the arpeggio.", "Whether step % plays a note or rests."};
            m.identifier = ids[j];
            // Replaces the first percent sign only, so each template must hold exactly one. With
            // none, find would return npos and replace would throw.
            m.identifier.replace(m.identifier.find('%'), 1, n);
            m.description = text[j];
            m.description.replace(m.description.find('%'), 1, n);
        }
        // The record is not used again in this pass, so its strings and labels are moved and not
        // copied.
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace

// The list is built on the first call, which the language makes safe to race on, and stays
// unchanged until the program ends. Pointers into it, as parameterMeaning returns them, therefore
// remain valid.
const std::vector<ParameterMeaning>& parameterMeanings() {
    static const std::vector<ParameterMeaning> meanings = build();
    return meanings;
}

// Searches from the front, because the rows stand in tree order and not by address: 2 is followed
// by 46 and 72.
const ParameterMeaning* parameterMeaning(uint64_t address) {
    for (const ParameterMeaning& m : parameterMeanings())
        if (m.address == address) return &m;
    return nullptr;
}

// Looks up the meaning, then lets the law produce the text. Most laws return from inside the first
// switch; linear leaves it and is formatted by its unit in the second.
std::string parameterText(uint64_t address, float value, const ParameterValueOf& valueOf) {
    const ParameterMeaning* m = parameterMeaning(address);
    // NaN has to leave here, before the laws below round it or turn it into an index. It shares
    // the plain three-decimal text with unknown addresses.
    if (!m || std::isnan(value)) return printed("%.3f", value);
    // Reads the parameter a law depends on. Only laws whose rows name a real address may call it,
    // since -1 would be cast to a huge address.
    auto other = [&](int64_t a) {
        // An empty std::function tests false, so callers that pass no valueOf get the text that
        // fits the other parameter's default.
        return valueOf ? valueOf(static_cast<uint64_t>(a))
                       : ZVCorvanAudioUnit::parameterDefault(static_cast<uint64_t>(a));
    };
    const double v = value;
    switch (m->law) {
        case L::choice: {
            // The first label is the step at b.
            const long step = std::lround(value - m->b);
            // A choice row needs at least one label: with an empty list this would be -1 and the
            // index below would fall outside.
            const long last = static_cast<long>(m->labels.size()) - 1;
            // Values off either end take the nearest label. For vco0_range_k, where b is 1, the
            // value 3 is step 2 and reads "16'"; 7 would be step 6 and is held at 5, "2'".
            return m->labels[static_cast<size_t>(step < 0 ? 0 : (step > last ? last : step))];
        }
        // Does not round as choice does: 0.2 reads "On" here, while rounding would have made it
        // "Off".
        case L::onAboveZero: return m->labels[value > 0.0f ? 1 : 0];
        case L::filterCutoff: {
            // A range with no span leaves the filter where it was: nothing to name.
            const float hz = VCFNode::cutoffHz(other(m->dependsOn), value);
            return std::isnan(hz) ? printed("%.3f", value) : hertzText(hz);
        }
        case L::onePoleCutoff: {
            // The HP / LP nodes' law on the panel's curve (LowPassNode): 3.48 to 124 semitones.
            const float u = corvan_maps::frequencyModuleK63(nullptr, clamped(value, 0.0f, 1.0f));
            // The second clamp holds the pitch to its limits even if the curve returns something
            // slightly outside 0 to 1.
            const double s = clamped(3.48f + 120.52f * u, 3.48f, 124.0f);
            // The factor 0.057762265 is ln 2 / 12, so twelve semitones double the frequency. The
            // lower limit of 3.48 comes out at about 10 Hz and the upper one of 124 at about 10.5
            // kHz.
            return hertzText(8.175799 * std::exp(s * 0.057762265));
        }
        // The envelope node takes a knob below 0 as 0.
        case L::envelopeAttack: return secondsText(dsp::Envelope::linearAttackSeconds(std::fmax(value, 0.0f)));
        case L::envelopeFall:
            // The time is worked out at the reference rate of 4 x 44100 = 176400 Hz, to which the
            // coefficients belong, whatever rate the host runs at.
            return secondsText(dsp::Envelope::linearDecaySeconds(std::fmax(value, 0.0f), kEnvelopeReferenceRate));
        // The factor is ln 1000, so the knob covers three decades: 0 gives 1 ms, 0.5 about 31.6 ms
        // and 1 gives 1 s.
        case L::glideTime: return secondsText(std::exp(6.9077554 * (clamped(value, 0.0f, 1.0f) - 1.0)));
        case L::delayTime: {
            // Both branches rely on this clamp; without it a value below 0 or above 1 could index
            // outside the slot table.
            const float t = clamped(value, 0.0f, 1.0f);
            if (other(m->dependsOn) > 0.0f) {
                // EchoDelay's slots: 1, 2, 3, 4, 5, 6 or 8 sixteenths.
                static const int kSixteenths[7] = {1, 2, 3, 4, 5, 6, 8};
                // The knob is cut into seven equal parts. At 0.5 the product is 3.5, slot 3, which
                // reads "4/16". At 1 it is 7, one past the last slot, so everything from 6 up is
                // held there.
                const int k = t * 7.0f >= 6.0f ? 6 : static_cast<int>(t * 7.0f);
                return std::to_string(kSixteenths[k]) + "/16";
            }
            // Without sync the time is proportional: 0.5 of 1.4 s reads "700 ms".
            return secondsText(m->a * t);
        }
        case L::cubedGain: {
            // Here a is the knob's top position, so fully up is 1 and reads "0.0 dB". Half way the
            // cube is 0.125, or "-18.1 dB". It must not be 0.
            const double r = v / m->a;
            return gainText(r * r * r);
        }
        case L::taperedGain: {
            // The curve v / (2 - |v|) has its pole at 2, so the size is held just below it;
            // otherwise the division would give infinity or change sign.
            const double size = std::fmin(std::fabs(v), 1.99999);
            // The sign goes back on after the curve, and gainText reports it. 1 reads "0.0 dB", -1
            // reads "0.0 dB, inverted", and 0.5 is one third, "-9.5 dB".
            return gainText(std::copysign(size / (2.0 - size), v));
        }
        // With a at 6, a knob at one sixth gives a factor of 1 and "0.0 dB"; fully up it gives
        // "+15.6 dB".
        case L::linearGain: return gainText(m->a * v);
        case L::switchedSemitones: {
            // The knob counts octaves, six times as many when the switch is on. At 0.5 the text is
            // "+6.00 st" with the switch off and "+36.00 st" with it on.
            const double octaves = other(m->dependsOn) != 0.0f ? v * m->a : v;
            return stripped(signedText("%.2f st", 12.0 * octaves));
        }
        case L::linear: break;
    }
    // For linear rows a is the scale to the display unit: a host value of 0.5 with a at 100
    // becomes 50, while a pitch step with a at 1 passes unchanged.
    const double plain = m->a * v + m->b;
    switch (m->unit) {
        case U::semitones: return stripped(signedText("%.0f st", plain));
        case U::octaves:
            return stripped(signedText("%.2f st", 12.0 * plain));  // a fraction of an octave reads best as semitones
        case U::percent: return printed("%.0f %%", plain);
        case U::signedPercent: return stripped(signedText("%.0f %%", plain));
        case U::hertz: return hertzText(plain);
        case U::seconds: return secondsText(plain);
        case U::decibels: return printed("%.1f dB", plain);
        case U::none: break;
    }
    // Reached by linear rows without a unit, such as vca0_fixedcv_k: 0.5 x 6 reads "3.00".
    return printed("%.2f", plain);
}
