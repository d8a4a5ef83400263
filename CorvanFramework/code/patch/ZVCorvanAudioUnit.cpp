// SPDX-License-Identifier: GPL-3.0-or-later
// The product's audio unit: component variants, buses, parameter tree and display texts, render
// resources and the MIDI output block. The render block is in ZVCorvanAudioUnitRender.cpp.

#include "ZVCorvanAudioUnit.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "DspGlobals.h"
#include "Graph.h"
#include "Midi.h"
#include "SoundDevice.h"
#include "audiounit/AudioSession.h"
#include "foundation/HostClock.h"
#include "foundation/LogSink.h"

using platform::AudioUnitParameterUnit;

// The component type decides how the unit is set up: initWithComponentDescription reads it back to
// choose between instrument and effect.
platform::AudioComponentDescription corvanInstrumentDescription() {
    return {platform::kComponentTypeMusicDevice, kCorvanInstrumentSubType, kCorvanManufacturer, 0, 0};
}
platform::AudioComponentDescription corvanEffectDescription() {
    return {platform::kComponentTypeEffect, kCorvanEffectSubType, kCorvanManufacturer, 0, 0};
}
// The insert is an effect too and differs from corvanEffectDescription in its subtype alone, which
// is what later sets audioBridgeOutput.
platform::AudioComponentDescription corvanAudioBridgeInsertDescription() {
    return {platform::kComponentTypeEffect, kCorvanAudioBridgeSubType, kCorvanManufacturer, 0, 0};
}

// ---------------------------------------------------------------------------------------------
// Bus buffers

void BufferedAudioBus::init(const platform::AVAudioFormat& format, uint32_t maxChannels) {
    // Everything from an earlier use is dropped first, because both list pointers point into the
    // old buffer and would dangle once it goes.
    maxFrames = 0;
    pcmBuffer.reset();
    originalAudioBufferList = nullptr;
    mutableAudioBufferList = nullptr;
    // Creation may yield no bus. That is not reported here; allocateRenderResources then makes no
    // buffer and the channel check of the unit counts 0 channels.
    bus = platform::AUAudioUnitBus::create(format);
    if (bus) bus->setMaximumChannelCount(maxChannels);
}

// Makes the sample buffer in the bus's present format, so it has to run again after the format or
// the frame count changes.
void BufferedAudioBus::allocateRenderResources(uint32_t frames) {
    maxFrames = frames;
    if (!bus) return;
    pcmBuffer = std::make_shared<platform::AVAudioPCMBuffer>(bus->format(), frames);
    // Both lists belong to pcmBuffer and are valid only as long as it is held.
    originalAudioBufferList = pcmBuffer->audioBufferList();
    mutableAudioBufferList = pcmBuffer->mutableAudioBufferList();
}

// The bus itself stays, so the buffer can be allocated again later without another init.
void BufferedAudioBus::deallocateRenderResources() {
    pcmBuffer.reset();
    originalAudioBufferList = nullptr;
    mutableAudioBufferList = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The host parameters and their display texts

namespace {

// Names the rules of displayText. Plain is the fallback for an address without a rule.
enum class Text { A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z, AA, Plain };

// One parameter as the host sees it. The two strings are not owned: they are literals from the
// table or text kept in HostParamList.
struct HostParam {
    int address;
    const char* identifier;
    const char* name;
    AudioUnitParameterUnit unit;
    float min;
    float max;
    float initial;
    Text text;
};

// Short forms that keep the table narrow. They do not clash with Text::G, Text::B and Text::P,
// since Text is a scoped enum.
constexpr AudioUnitParameterUnit G = AudioUnitParameterUnit::Generic;
constexpr AudioUnitParameterUnit B = AudioUnitParameterUnit::Boolean;
constexpr AudioUnitParameterUnit P = AudioUnitParameterUnit::Percent;

// In tree order; the arpeggiator steps are inserted where the marker row stands.
constexpr int kArpStepsMarker = -1;
// The order of the rows is the order of the tree. Addresses must be unique and below 256, because
// they index textOf. The marker row has address -1 and null strings, so it must be replaced before
// the list is used.
const HostParam kHostParams[] = {
    {0, "vcf0_freq_k", "K44A Cutoff", G, 0, 1, 0.5f, Text::A},
    {1, "vcf0_range_k", "K44A Frequency Range", G, 0, 2, 1, Text::B},
    {2, "vcf0_regen_k", "K44A Regeneration", G, 0, 1, 0, Text::C},
    {46, "driver0_semi_k", "K61A Frequency", G, -1, 1, 0, Text::D},
    {72, "driver0_range_t", "K61A Range", B, 0, 1, 0, Text::W},
    {47, "driver0_width_k", "K61A Rect. Width", G, 0.01f, 0.99f, 0.5f, Text::P},
    {3, "vco0_semi_k", "K61B Frequency 1", G, -1, 1, 0, Text::D},
    {4, "vco0_range_k", "K61B Range 1", G, 1, 6, 3, Text::E},
    {68, "vco0_sync_t", "K61B Sync 1", G, 0, 2, 1, Text::T},
    {5, "vco1_semi_k", "K61B Frequency 2", G, -1, 1, 0, Text::D},
    {6, "vco1_range_k", "K61B Range 2", G, 1, 6, 3, Text::E},
    {69, "vco1_sync_t", "K61B Sync 2", G, 0, 2, 1, Text::T},
    {70, "vco2_scale_t", "K61 Scale", B, 0, 1, 0, Text::U},
    {71, "vco2_coarse_t", "K61 Coarse Range", B, 0, 1, 1, Text::V},
    {7, "vco2_semi_k", "K61 Frequency", G, -1, 1, 0, Text::D},
    {8, "vco2_range_k", "K61 Range", G, 2, 7, 3, Text::E},
    {9, "vco2_width_k", "K61 Rect. Width", G, 0.02f, 0.98f, 0.5f, Text::F},
    {10, "vco2_aux_level_k", "K61 Aux. Out. Level", G, 0, 1, 0.5f, Text::C},
    {11, "vco2_aux_wave_k", "K61 Aux. Out. Wave", G, 0, 5, 0, Text::G},
    {12, "vco2_clamping_point_k", "K61 Clamping Point", G, 0, 1, 0, Text::H},
    {37, "bank0_lp_k", "K47A Low Pass", G, 0, 1.1f, 0, Text::K},
    {38, "bank0_bp0_k", "K47A Band Pass 250", G, 0, 0.47f, 0, Text::L},
    {39, "bank0_bp1_k", "K47A Band Pass 350", G, 0, 0.45f, 0, Text::M},
    {40, "bank0_bp2_k", "K47A Band Pass 500", G, 0, 0.45f, 0, Text::M},
    {41, "bank0_bp3_k", "K47A Band Pass 700", G, 0, 0.45f, 0, Text::M},
    {42, "bank0_bp4_k", "K47A Band Pass 1000", G, 0, 0.45f, 0, Text::M},
    {43, "bank0_bp5_k", "K47A Band Pass 1400", G, 0, 0.46f, 0, Text::N},
    {44, "bank0_bp6_k", "K47A Band Pass 2000", G, 0, 0.43f, 0, Text::O},
    {45, "bank0_bp7_k", "K47A Band Pass 2800", G, 0, 0.47f, 0, Text::L},
    {36, "bank0_hp_k", "K47A High Pass", G, 0, 1.1f, 0, Text::K},
    {13, "lp0_freq_k", "K63 Low Pass", P, 0, 1, 0, Text::H},
    {14, "hp0_freq_k", "K63 High Pass", P, 0, 1, 0, Text::H},
    {15, "attenuator_level0_k", "K85 Level 1", G, 0, 1, 0, Text::C},
    {16, "attenuator_level1_k", "K85 Level 2", G, 0, 1, 0, Text::C},
    {17, "attenuator_level2_k", "K85 Level 3", G, 0, 1, 0, Text::C},
    {21, "adsr0_att_k", "K51 Attack 1", G, 0, 1, 0, Text::H},
    {22, "adsr0_dec_k", "K51 Decay 1", G, 0, 1, 0, Text::H},
    {23, "adsr0_rel_k", "K51 Release 1", G, 0, 1, 0, Text::H},
    {24, "adsr0_sus_k", "K51 Sustain 1", G, 0, 1, 1, Text::H},
    {25, "adsr1_att_k", "K51 Attack 2", G, 0, 1, 0, Text::H},
    {26, "adsr1_dec_k", "K51 Decay 2", G, 0, 1, 0, Text::H},
    {27, "adsr1_rel_k", "K51 Release 2", G, 0, 1, 0, Text::H},
    {28, "adsr1_sus_k", "K51 Sustain 2", G, 0, 1, 1, Text::H},
    {73, "vca0_curve_t", "K42 Control Mode 1", B, 0, 1, 0, Text::X},
    {34, "vca0_fixedcv_k", "K42 Control Voltage 1", G, 0, 1, 0, Text::J},
    {74, "vca1_curve_t", "K42 Control Mode 2", B, 0, 1, 0, Text::X},
    {35, "vca1_fixedcv_k", "K42 Control Voltage 2", G, 0, 1, 0, Text::J},
    {29, "mixer0_gain_k", "KP-40C Master Gain", G, 0, 1.17f, 0.585f, Text::I},
    {30, "mixer0_gain0_k", "KP-40C Mixer Gain 1", G, 0, 1.17f, 0.585f, Text::I},
    {31, "mixer0_gain1_k", "KP-40C Mixer Gain 2", G, 0, 1.17f, 0.585f, Text::I},
    {32, "mixer0_gain2_k", "KP-40C Mixer Gain 3", G, 0, 1.17f, 0.585f, Text::I},
    {33, "mixer0_gain3_k", "KP-40C Mixer Gain 4", G, 0, 1.17f, 0.585f, Text::I},
    // The three reversible attenuators are -1..1 in the patch; publishing 0..1 would leave the
    // host unable to reach the inverting half, so the tree carries the patch's range.
    {18, "reversible_attenuator_level0_k", "KP-40C Re. Att. Level", G, -1, 1, 0, Text::C},
    {133, "ctrlout_mono_poly_t", "KP-40C Polyphonic", B, 0, 1, 0, Text::R},
    {134, "controlsto0_oscillators_t", "KP-40C Ctl To Oscillator", B, 0, 1, 0, Text::S},
    {135, "controlsto0_envelopes_t", "KP-40C Ctl To Envelopes", B, 0, 1, 0, Text::S},
    {19, "reversible_attenuator_level1_k", "Rev. Att. Level 1", G, -1, 1, 0, Text::C},
    {20, "reversible_attenuator_level2_k", "Rev. Att. Level 2", G, -1, 1, 0, Text::C},
    {148, "amplifier_level0_k", "Amplifiers Level 1", G, 0, 1, 1.0f / 6.0f, Text::J},
    {149, "amplifier_level1_k", "Amplifiers Level 2", G, 0, 1, 1.0f / 6.0f, Text::J},
    {48, "delay0_mix_k", "Delay Mix", G, 0, 1, 0, Text::C},
    {49, "delay0_time_k", "Delay Time", G, 0, 1, 0, Text::C},
    {50, "delay0_fed_k", "Delay Feedback", G, 0, 0.95f, 0, Text::Q},
    {75, "delay0_clocksync_t", "Delay Clock Sync", B, 0, 1, 0, Text::R},
    {83, "arp_on_off_t", "Arp Enabled", B, 0, 1, 0, Text::R},
    {86, "arp_latch_t", "Arp Latch", B, 0, 1, 0, Text::R},
    {87, "arp_retrigger_t", "Arp Retrigger", B, 0, 1, 0, Text::R},
    {88, "arp_gatelength_k", "Arp Gate Length", G, 0.1f, 0.9f, 0.5f, Text::Y},
    {kArpStepsMarker, nullptr, nullptr, G, 0, 0, 0, Text::Plain},
    {129, "ribbon_1_2_t", "Ribbon 1/2", B, 0, 1, 0, Text::AA},
    {130, "ribbon_on_off_t", "Ribbon On Off", B, 0, 1, 0, Text::S},
    {66, "midibridge_14bit_t", "Midi Bridge 14-bit", B, 0, 1, 0, Text::R},
    {81, "keyboard_hold_t", "Hold", B, 0, 1, 0, Text::R},
    {56, "syn_glide_k", "Glide", G, 0, 1, 0, Text::C},
    {57, "syn_volume_k", "Master Volume", G, 0, 1, 0.7f, Text::C},
};

// Every host parameter, arpeggiator steps expanded (identifiers and names owned here).
struct HostParamList {
    std::vector<HostParam> rows;
    // Rows point into these strings, so the vector must not grow past its reserved size and the
    // whole list must not be copied.
    std::vector<std::string> strings;  // backing store of the generated identifiers and names
    // Gives displayText the rule by address without a search.
    Text textOf[256];

    HostParamList() {
        for (Text& t : textOf) t = Text::Plain;
        // Eight steps with four controls and two strings each make exactly 64. If the vector had
        // to grow, its strings would move, and the pointers already taken with c_str() could
        // dangle. Another step or control needs a larger number here.
        strings.reserve(64);
        for (const HostParam& p : kHostParams) {
            if (p.address != kArpStepsMarker) {
                rows.push_back(p);
                continue;
            }
            for (int k = 1; k <= 8; ++k) {
                // Step k takes base to base + 3 for gate, velocity, pitch and switch, and the
                // fifth address gets no row. ParameterMeaning.cpp decodes the same layout, so the
                // two have to change together.
                const int base = 89 + 5 * (k - 1);
                const std::string n = std::to_string(k);
                struct Step {
                    const char* id;
                    const char* name;
                    AudioUnitParameterUnit unit;
                    float min, max, initial;
                    Text text;
                } steps[4] = {{"arp_gate%_k", "Arp Step % Gate", G, -1, 1, 0, Text::C},
                              {"arp_velocity%_k", "Arp Step % Velocity", G, -1, 1, 0, Text::C},
                              {"arp_pitch%_k", "Arp Step % Pitch", G, -12, 12, 0, Text::Z},
                              {"arp_step%_t", "Arp Step % Active", B, 0, 1, 1, Text::R}};
                // Each control adds its identifier and then its name, so one step leaves eight
                // strings in a row for the next loop to pick up.
                for (int j = 0; j < 4; ++j) {
                    std::string id = steps[j].id, name = steps[j].name;
                    id.replace(id.find('%'), 1, n);
                    name.replace(name.find('%'), 1, n);
                    strings.push_back(id);
                    strings.push_back(name);
                }
                for (int j = 0; j < 4; ++j) {
                    // Counts back from the end to this step's eight strings. For j = 2 it is size
                    // - 4, the identifier of the pitch, with its name right after it.
                    const size_t s = strings.size() - 8 + 2 * static_cast<size_t>(j);
                    rows.push_back({base + j, strings[s].c_str(), strings[s + 1].c_str(), steps[j].unit, steps[j].min,
                                    steps[j].max, steps[j].initial, steps[j].text});
                }
            }
        }
        // Runs last, over the expanded rows, so the generated steps get their rules too and the
        // marker's -1 is never used as an index.
        for (const HostParam& p : rows) textOf[p.address] = p.text;
    }
};

// Hands out the one list by reference. It is built on first use and stays in place, which the
// pointers inside it need.
const HostParamList& hostParams() {
    static const HostParamList list;
    return list;
}

std::string format(const char* fmt, double v) {
    char text[64];
    snprintf(text, sizeof text, fmt, v);
    return text;
}

// Wide enough for rule B's n + 1 at the largest n.
std::string formatInt(long long n) {
    // The longest value has 20 characters with its sign, so 32 leaves room.
    char text[32];
    snprintf(text, sizeof text, "%lld", n);
    return text;
}

// The integer part, truncated toward zero; values beyond int (or not a number) are clamped so a
// host's wild value cannot make the conversion undefined.
int integerPart(double v) {
    // NaN fails both comparisons below and would reach the cast, where the result is undefined.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    // The fraction is dropped and not rounded, so a switch at 0.7 is still 0 and shows its first
    // name.
    return static_cast<int>(v);
}

// A number without a name, negative or past the list, is shown as the number itself.
std::string named(int n, std::initializer_list<const char*> names) {
    if (n >= 0 && n < static_cast<int>(names.size())) return names.begin()[n];
    return formatInt(n);
}

// The text the host shows, in the scale of the panel; parameterText is the separate path that
// gives real units.
std::string displayText(uint64_t address, double v) {
    // The bound keeps a foreign address from reading past textOf. Such an address falls to Plain,
    // as do addresses in range that no row claims.
    const Text rule = address < 256 ? hostParams().textOf[address] : Text::Plain;
    const int n = integerPart(v);
    switch (rule) {
        // Centres the knob: 0 gives -6.00, 0.5 gives 0.00 and 1 gives 6.00.
        case Text::A: return format("%.2f", v * 12 - 6);
        case Text::B: return formatInt(static_cast<long long>(n) + 1);  // n may be INT_MAX
        case Text::C: return format("%.2f", v * 10);
        case Text::D: return format("%.2f", v * 12);
        case Text::E:
            // One list serves two ranges, 1 to 6 for vco0_range_k and vco1_range_k and 2 to 7 for
            // vco2_range_k, so 3 reads "16'" for all three.
            if (n >= 1 && n <= 7) return named(n - 1, {"LO", "32'", "16'", "8'", "4'", "2'", "1'"});
            return formatInt(n);
        // Stretches the parameter's 0.02 to 0.98 over 0 to 100. fabs takes away the minus that a
        // rounding error could leave at the lower end. The added 0.0049 stays under half of the
        // last digit, so an exact 50 still prints "50.00".
        case Text::F: return format("%.2f", std::fabs(v * 1.0416666666666667 - 0.020833333333333336) * 100 + 0.0049);
        case Text::G: return named(n, {"SINE", "TRI", "SAW", "INV. SAW", "RECT", "INV. RECT"});
        case Text::H: return format("%.2f", v * 100);
        // The factor is 10 / 1.17, so the top of the range reads 10.00 and the default of 0.585
        // reads 5.00. The rules K to O and Q use the same scheme, each with the maximum of its own
        // rows; a changed maximum needs a changed factor.
        case Text::I: return format("%.2f", v * 8.547008547008549 + 0.0049);
        case Text::J: return format("%.2f", v * 6);
        case Text::K: return format("%.2f", v * 9.09090909090909 + 0.0049);
        case Text::L: return format("%.2f", v * 21.27659574468085 + 0.0049);
        case Text::M: return format("%.2f", v * 22.22222222222222 + 0.0049);
        case Text::N: return format("%.2f", v * 21.73913043478261 + 0.0049);
        case Text::O: return format("%.2f", v * 23.255813953488374 + 0.0049);
        // The same stretch as rule F for limits of 0.01 and 0.99.
        case Text::P: return format("%.2f", std::fabs(v * 1.0204081632653061 - 0.010204081632653062) * 100 + 0.0049);
        case Text::Q: return format("%.2f", v * 10.526315789473683 + 0.0049);
        case Text::R: return named(n, {"OFF", "ON"});
        // The mirror of rule R, for switches that are on at 0.
        case Text::S: return named(n, {"ON", "OFF"});
        case Text::T: return named(n, {"WEAK", "OFF", "STRONG"});
        // The two bytes are the plus-minus sign in UTF-8. The literal is split because a hex
        // escape takes in every hex digit that follows: joined up, the 1 and 2 would become part
        // of the escape.
        case Text::U: return named(n, {"\xC2\xB1" "12 SEMI", "\xC2\xB1" "6 OCTAVES"});
        case Text::V: return named(n, {"SUB-AUDIO", "AUDIO"});
        case Text::W: return named(n, {"SEMITONE", "OCTAVE"});
        case Text::X: return named(n, {"LIN", "EXP"});
        // Maps 0.1 to 0.9 onto 0 to 10: the default of 0.5 gives 0.625 - 0.125 = 0.5 and reads
        // 5.00.
        case Text::Y: return format("%.2f", std::fabs(v * 1.25 - 0.125) * 10 + 0.0049);
        case Text::Z: return formatInt(n);
        case Text::AA: return named(n, {"1", "2"});
        case Text::Plain: break;
    }
    return format("%f", v);
}

// Takes one byte out of a four-character code; a shift of 24 gives the first character and 0 the
// last.
char printable(uint32_t code, int shift) { return static_cast<char>((code >> shift) & 0xFF); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation

float ZVCorvanAudioUnit::parameterDefault(uint64_t address) {
    // Searches the expanded list, so the arpeggiator steps are found too. It needs no unit, which
    // lets parameterText ask for a default when its caller has no current values.
    for (const HostParam& p : hostParams().rows)
        if (static_cast<uint64_t>(p.address) == address) return p.initial;
    return 0.0f;
}

// Only the state record exists after this; create must run the initialisation before the unit can
// be used.
ZVCorvanAudioUnit::ZVCorvanAudioUnit() : state_(std::make_unique<AudioUnitIOData>()) {}

ZVCorvanAudioUnit::~ZVCorvanAudioUnit() {
    // The host may keep the tree after letting go of the unit; the observer and provider reach
    // into the unit, so they go with it (the tree then keeps plain stored values).
    if (auto tree = parameterTree()) {
        // Empty functions take the place of the two callbacks that captured this and the state
        // pointer.
        tree->setImplementorValueObserver({});
        tree->setImplementorValueProvider({});
    }
    inputBusBuffer_.deallocateRenderResources();
    outputBusBuffer_.deallocateRenderResources();
}

std::shared_ptr<ZVCorvanAudioUnit> ZVCorvanAudioUnit::create(const platform::AudioComponentDescription& description,
                                                             uint32_t options, platform::AUError* error) {
    // The shared pointer owns the unit before initialisation starts, so a failure frees it on
    // return.
    std::shared_ptr<ZVCorvanAudioUnit> unit(new ZVCorvanAudioUnit());
    if (!unit->initWithComponentDescription(description, options, error)) return nullptr;
    return unit;
}

// Runs in a fixed order: the base class, the role taken from the description, the parameter tree
// with its callbacks, the busses, and the time factors. A false return means the unit must not be
// used.
bool ZVCorvanAudioUnit::initWithComponentDescription(const platform::AudioComponentDescription& d, uint32_t options,
                                                     platform::AUError* error) {
    if (!platform::AUAudioUnit::initWithComponentDescription(d, options, error)) return false;
    platform::log(platform::LogLevel::Trace,
                  "ZVCorvanAudioUnit initWithComponentDescription:\n componentType: %c%c%c%c\n componentSubType: "
                  "%c%c%c%c\n componentManufacturer: %c%c%c%c\n componentFlags: %#010x\n",
                printable(d.componentType, 24), printable(d.componentType, 16), printable(d.componentType, 8),
                printable(d.componentType, 0), printable(d.componentSubType, 24), printable(d.componentSubType, 16),
                printable(d.componentSubType, 8), printable(d.componentSubType, 0), printable(d.componentManufacturer, 24),
                printable(d.componentManufacturer, 16), printable(d.componentManufacturer, 8),
                printable(d.componentManufacturer, 0), d.componentFlags);

    AudioUnitIOData& s = *state_;
    // This flag steers the rest of the unit: whether there is an input bus, which channel counts
    // are accepted and whether MIDI output is offered.
    s.effect = d.componentType == platform::kComponentTypeEffect || d.componentType == platform::kComponentTypeMusicEffect;
    s.audioBridgeOutput = d.componentSubType == kCorvanAudioBridgeSubType;

    std::vector<std::shared_ptr<platform::AUParameter>> children;
    for (const HostParam& p : hostParams().rows) {
        uint32_t flags = platform::kParameterFlagIsReadable | platform::kParameterFlagIsWritable;
        // Knobs are marked as high resolution, the Boolean switches are not.
        if (p.unit == AudioUnitParameterUnit::Generic || p.unit == AudioUnitParameterUnit::Percent)
            flags |= platform::kParameterFlagIsHighResolution;
        std::vector<std::string> valueStrings;
        // This parameter alone hands its names to the host as a list; the others get their text
        // through the callback set further down.
        if (std::strcmp(p.identifier, "vco2_coarse_t") == 0) valueStrings = {"SUB-AUDIO", "AUDIO"};
        auto parameter = platform::AUParameterTree::createParameter(
            p.identifier, p.name, static_cast<uint64_t>(p.address), p.min, p.max, p.unit, "", flags, valueStrings, {});
        parameter->setValue(p.initial);  // not in a tree yet: stored only
        children.push_back(std::move(parameter));
    }
    auto tree = platform::AUParameterTree::createTree(std::move(children));
    setParameterTree(tree);

    std::memset(s.bufferBridgeFromA, 0, sizeof s.bufferBridgeFromA);
    std::memset(s.bufferBridgeFromB, 0, sizeof s.bufferBridgeFromB);

    // A raw pointer is enough for the callbacks: the destructor removes the observer and the
    // provider before the record goes.
    AudioUnitIOData* state = state_.get();
    tree->setImplementorValueObserver([this, state](platform::AUParameter* p, float value) {
        // The use is counted before the engine pointer is read. The other way round, detachEngine
        // could find a count of 0 while this call already held the pointer.
        EngineUse use(renderCalls_);
        Vizer* v = state->vizer.load(std::memory_order_acquire);
        // Without an activated engine the observer passes nothing on.
        if (v && v->isActivated()) v->modularValueChangedByHost(static_cast<int>(p->address()), value, 1, 0);
    });
    tree->setImplementorValueProvider([this, state](platform::AUParameter* p) {
        EngineUse use(renderCalls_);
        Vizer* v = state->vizer.load(std::memory_order_acquire);
        if (v && v->isActivated()) return v->getParamValue(static_cast<int>(p->address()));
        // With no activated engine there is no live value to read, so the parameter's minimum is
        // answered.
        return p->minValue();
    });
    // The blocks hold the unit by raw pointer: they live in its state record and die with it.
    auto hostBlock = [this, state](platform::AUParameterAutomationEventType type) {
        // The type is fixed when the block is made; the tree and the parameter are looked up at
        // each call, and an address the tree does not know is ignored.
        return [this, state, type](uint64_t address, float value) {
            auto t = parameterTree();
            platform::AUParameter* p = t ? t->parameterWithAddress(address) : nullptr;
            if (p) p->setValue(value, state->vizer.load(std::memory_order_acquire), platform::absoluteTime(), type);
        };
    };
    // The three blocks take the same path and differ in the event type, which lets a host tell the
    // start and end of a gesture from the changes in between.
    s.hostParamTouch = hostBlock(platform::AUParameterAutomationEventType::Touch);
    s.hostParamChange = hostBlock(platform::AUParameterAutomationEventType::Value);
    s.hostParamRelease = hostBlock(platform::AUParameterAutomationEventType::Release);
    tree->setImplementorStringFromValueCallback([](platform::AUParameter* p, const float* value) {
        // A null value asks for the text of the parameter's present value.
        const double v = value ? static_cast<double>(*value) : static_cast<double>(p->value());
        return displayText(p->address(), v);
    });

    const platform::AVAudioFormat format =
        platform::AVAudioFormat::standard(platform::AudioSession::shared().sampleRate(), 2);
    // An instrument skips this, so its input bus stays null; allocateRenderResources relies on
    // that when it counts input channels.
    if (s.effect) inputBusBuffer_.init(format, 2);
    outputBusBuffer_.init(format, 2);
    outputBus_ = outputBusBuffer_.bus;
    if (s.effect)
        inputBusArray_ = std::make_shared<platform::AUAudioUnitBusArray>(
            platform::AUAudioUnitBusType::Input, std::vector<std::shared_ptr<platform::AUAudioUnitBus>>{inputBusBuffer_.bus});
    outputBusArray_ = std::make_shared<platform::AUAudioUnitBusArray>(
        platform::AUAudioUnitBusType::Output, std::vector<std::shared_ptr<platform::AUAudioUnitBus>>{outputBus_});

    const platform::Timebase tb = platform::timebaseInfo();
    // numer / denom is the length of a tick in nanoseconds. With 125 / 3 a tick is about 41.7 ns,
    // and the inverse below gives 24 million ticks a second.
    s.hostTimeToSeconds = static_cast<double>(tb.numer) * 1e-9 / static_cast<double>(tb.denom);
    s.secondsToHostTime = static_cast<double>(tb.denom) * 1e9 / static_cast<double>(tb.numer);

    // Has to be set before render resources are allocated, since the bus buffers take their length
    // from it.
    setMaximumFramesToRender(kMaximumFramesToRender);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Properties

std::vector<int> ZVCorvanAudioUnit::channelCapabilities() {
    // A pair of input and output channel counts, the same counts that allocateRenderResources
    // insists on.
    return state_->effect ? std::vector<int>{2, 2} : std::vector<int>{0, 2};
}

// An instrument has no array of its own here and answers with the base class's.
std::shared_ptr<platform::AUAudioUnitBusArray> ZVCorvanAudioUnit::inputBusses() {
    return state_->effect ? inputBusArray_ : platform::AUAudioUnit::inputBusses();
}

std::shared_ptr<platform::AUAudioUnitBusArray> ZVCorvanAudioUnit::outputBusses() { return outputBusArray_; }

// The question has a side effect: with an engine attached it also switches MPE on at the engine's
// MIDI input. The answer is true either way.
bool ZVCorvanAudioUnit::supportsMPE() {
    EngineUse use(renderCalls_);
    if (Vizer* v = state_->vizer.load(std::memory_order_acquire)) v->midi()->setInputMPEActive(0, 15);
    return true;
}

std::vector<std::string> ZVCorvanAudioUnit::MIDIOutputNames() {
    // An effect offers no MIDI output, in step with its cable count of 0 and with
    // setMIDIOutputEventBlock, which does not pass the block to the device.
    if (state_->effect) return {};
    return {"Corvan"};
}

int64_t ZVCorvanAudioUnit::virtualMIDICableCount() { return state_->effect ? 0 : 1; }

// The block is stored even when there is no device yet; attachEngine hands it over later.
// Whichever of the two comes second makes the connection.
void ZVCorvanAudioUnit::setMIDIOutputEventBlock(platform::AUMIDIOutputEventBlock block) {
    // The lock covers both storing the block and reading the device, so a simultaneous
    // attachEngine cannot miss the new block.
    std::lock_guard<std::mutex> hold(midiOutputMutex_);
    midiOutputEventBlock_ = std::move(block);
    SoundDevice* device = state_->sd.load(std::memory_order_acquire);
    if (device && !state_->effect) device->setMidiOutputBlock(midiOutputEventBlock_);
}

platform::AUMIDIOutputEventBlock ZVCorvanAudioUnit::MIDIOutputEventBlock() {
    // The caller gets a copy made under the lock, so a block being replaced at that moment is not
    // read half way.
    std::lock_guard<std::mutex> hold(midiOutputMutex_);
    return midiOutputEventBlock_;
}

// ---------------------------------------------------------------------------------------------
// Render resources

namespace {
// The engine's rate and slice length from the output bus and the shared session.
void applyRate(Vizer* vizer, double rate) {
    // Accepts a missing engine or one without globals and then does nothing.
    DspGlobals* g = vizer ? vizer->globals() : nullptr;
    if (!g) return;
    g->hostRate = static_cast<float>(rate);
    // Adding 0.5 rounds to the nearest frame: 0.00581 s at 48000 Hz is 278.88 frames and gives
    // 279, where plain truncation would give 278.
    g->framesPerSlice = static_cast<int>(platform::AudioSession::shared().IOBufferDuration() * rate + 0.5);
    // Raised once the new rate and slice length are in place, and before the graph prepares its
    // nodes for them.
    g->dirty = 1;
    // No render call runs here: what the nodes keep is sized for the rate now, never in a block.
    if (Graph* graph = vizer->graph()) graph->prepareForRate();
}
}  // namespace

// Checks the formats, brings an attached engine to the bus's rate and creates the buffers. With no
// engine yet the rate is left to attachEngine.
bool ZVCorvanAudioUnit::allocateRenderResources(platform::AUError* error) {
    if (!platform::AUAudioUnit::allocateRenderResources(error)) return false;
    AudioUnitIOData& s = *state_;
    const uint32_t outChannels = outputBus_ ? outputBus_->format().channelCount : 0;
    // The instrument has no input bus: its channel count reads as 0, which is what it requires.
    const uint32_t inChannels = inputBusBuffer_.bus ? inputBusBuffer_.bus->format().channelCount : 0;
    // The output must be stereo; an effect needs stereo input as well, an instrument none. A
    // missing output bus counts as 0 channels and is refused here.
    if (outChannels != 2 || (s.effect ? inChannels != 2 : inChannels != 0)) {
        if (error) *error = platform::AUError{platform::kOSStatusErrorDomain, platform::kErrFormatNotSupported};
        // The base class has already accepted the allocation by now, so its mark is taken back.
        // attachEngine reads that mark to decide whether there is a rate to apply.
        setRenderResourcesAllocated(false);
        return false;
    }
    if (Vizer* v = s.vizer.load(std::memory_order_acquire)) applyRate(v, outputBus_->format().sampleRate);
    if (s.effect) inputBusBuffer_.allocateRenderResources(maximumFramesToRender());
    outputBusBuffer_.allocateRenderResources(maximumFramesToRender());
    // Taken over at each allocation, so the state record holds the blocks that the host has set by
    // then.
    s.transportState = transportStateBlock();
    s.musicalContext = musicalContextBlock();
    return true;
}

void ZVCorvanAudioUnit::deallocateRenderResources() {
    // No render comes until the resources are allocated again.
    renderStopped();
    // The buffers go after the engine has been told that rendering stopped, and the base class
    // comes last, the reverse of the allocation.
    outputBusBuffer_.deallocateRenderResources();
    if (state_->effect) inputBusBuffer_.deallocateRenderResources();
    platform::AUAudioUnit::deallocateRenderResources();
}

// ---------------------------------------------------------------------------------------------
// Engine hand-over

void ZVCorvanAudioUnit::reset() {
    // Counted like a parameter callback, so detachEngine waits before the engine goes.
    EngineUse use(renderCalls_);
    // With no engine attached there is no sound to reset and the call does nothing.
    if (Vizer* vizer = state_->vizer.load(std::memory_order_seq_cst)) vizer->resetSound();
}

// Tells the engine that no render call will follow for now. deallocateRenderResources calls it
// first, and it counts itself like the other users of the engine.
void ZVCorvanAudioUnit::renderStopped() {
    EngineUse use(renderCalls_);
    if (Vizer* vizer = state_->vizer.load(std::memory_order_seq_cst)) vizer->renderStopped();
}

// Connects in an order that matters: the device, the waiting MIDI block, the rate, and the engine
// pointer last.
void ZVCorvanAudioUnit::attachEngine(SoundDevice* device, Vizer* vizer) {
    AudioUnitIOData& s = *state_;
    // Stored before the lock is taken. A setMIDIOutputEventBlock that gets the lock afterwards
    // then finds the device, and one that had it earlier has left its block for the lines below.
    s.sd.store(device, std::memory_order_release);
    {
        // A MIDI output block the host set before the device existed must still reach it, or
        // the instrument would never send MIDI in that host.
        std::lock_guard<std::mutex> hold(midiOutputMutex_);
        if (device && !s.effect && midiOutputEventBlock_) device->setMidiOutputBlock(midiOutputEventBlock_);
    }
    // A host that allocated render resources before the engine existed would otherwise leave the
    // engine at its default rate, and every pitch off by the ratio of the two rates.
    if (renderResourcesAllocated() && outputBus_) applyRate(vizer, outputBus_->format().sampleRate);
    // Published last, so a render call that sees the engine finds it already set to the bus's
    // rate.
    s.vizer.store(vizer, std::memory_order_seq_cst);
}

// Takes the engine away from the threads that may be using it; the caller deletes it afterwards.
void ZVCorvanAudioUnit::detachEngine() {
    // Cleared before the wait. Calls that start later read null, and earlier ones are in the
    // count, so the wait has an end; waiting first would let a new call slip in between.
    state_->vizer.store(nullptr, std::memory_order_seq_cst);
    // A render call (or parameter callback) that read the pointer before it was cleared may
    // still be using the engine, which is deleted right after this returns: wait until it has
    // left.
    waitForRenderCalls();
    // The device goes after the wait, because a call still under way may need it.
    state_->sd.store(nullptr, std::memory_order_seq_cst);
}

void ZVCorvanAudioUnit::waitForRenderCalls() {
    // Bounded, so teardown cannot hang on a stuck host thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Vizer::kRenderWaitSeconds);
    // The count covers render calls as well as the parameter callbacks, reset and renderStopped.
    while (renderCalls_.load(std::memory_order_seq_cst) > 0) {
        // At the deadline a warning is logged and the teardown goes on with the count still above
        // 0. The steady clock keeps the limit true when the system time is changed.
        if (std::chrono::steady_clock::now() >= deadline) {
            platform::log(platform::LogLevel::Warning, "ZVCorvanAudioUnit::detachEngine: a render call is still inside the unit\n");
            break;
        }
        // A short sleep leaves the processor to the thread being waited for, and the count is
        // looked at again soon after it drops.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}
