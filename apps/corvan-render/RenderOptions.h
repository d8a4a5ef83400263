// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of corvan-render: what to load, what to play, how long and where to write.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace render {

// Seed of every random source of the engine unless --seed gives another: the same inputs give
// the same file.
constexpr uint64_t kDefaultSeed = 1;

// Process exit codes.
enum ExitCode : int {
    kExitOk = 0,
    kExitEngineFailed = 1,  // the engine could not start or render
    kExitBadArguments = 2,
    kExitFileNotFound = 3,  // preset, MIDI or input file missing or unreadable
    kExitOutputNotWritable = 4,
    kExitInterrupted = 128,  // plus the signal number: 130 for SIGINT, 143 for SIGTERM
};

enum class UnitVariant {
    Instrument,
    PlainEffect,   // the effect variant whose output is the patch's main output, fed from the input file
    BridgeOutput,  // the shipped insert effect: its output is the patch's audio bridge
};

// A host parameter by address, or (when `name` is not empty) by identifier or display name.
struct ParamSetting {
    uint64_t address = 0;
    std::string name;
    float value = 0.0f;
};

struct RenderOptions {
    // Exactly one of the two preset forms, or neither (the default preset). A preset of the
    // root bank has an empty bank and a name.
    bool presetGiven = false;
    // The preset is the effect template, chosen because an effect was asked for without one.
    bool effectTemplate = false;
    std::string presetBank;
    std::string presetName;
    std::string presetFile;
    std::string midiFile;
    std::vector<int> notes;  // held for the whole render
    std::optional<double> seconds;
    double sampleRate = 44100.0;
    int bufferFrames = 512;
    double tempo = 120.0;
    UnitVariant variant = UnitVariant::Instrument;
    std::string inputFile;
    std::vector<ParamSetting> params;
    std::string dataDir;
    std::string outputFile;
    uint64_t seed = kDefaultSeed;
    bool help = false;
    bool version = false;  // --version: print the version and build, nothing else
    bool listParams = false;
    // The developer's traces on stderr (component descriptions, set-up steps, the host's notes).
    bool verbose = false;
    // The engine rests while nothing can be heard; --no-rest renders those blocks in full, for
    // comparing the two.
    bool rest = true;
    // --quality: Studio, the reference sound, as every export; Live, the quality a host or the
    // desktop program plays in real time.
    bool live = false;
    // The unit as a host keeps it: its factory list, a factory preset chosen after the preset, a
    // saved full state restored before rendering and the full state written after it (a binary
    // property list). Any of the last three runs the render through the extension's view
    // controller, as a host loads the plug-in.
    bool listPresets = false;
    std::optional<int64_t> factoryPreset;
    std::string stateIn;
    std::string stateOut;
};

// Largest buffer a host may hand the unit.
constexpr int kMaxBufferFrames = 8192;
// After the end of a MIDI file the render goes on until the output has stayed below the tail
// level for the quiet time, for at most the longest tail.
constexpr double kTailLevelDecibels = -80.0;
constexpr double kTailQuietSeconds = 0.5;
constexpr double kMaxTailSeconds = 30.0;
// Notes held without a MIDI file are released this long before the end, so the render ends on
// their natural release.
constexpr double kHeldReleaseSeconds = 2.0;
constexpr double kDefaultSeconds = 8.0;
// Longest render (and longest MIDI file) taken: a day.
constexpr double kMaxSeconds = 24.0 * 3600.0;
constexpr const char* kDefaultBank = "ARPEGGIO";
constexpr const char* kDefaultPreset = "ARPEGGIATEDPLUCK";
// What an effect runs when no preset is chosen: the factory template that takes the input
// through a filter (the default preset above plays notes and never reads the input).
constexpr const char* kEffectTemplateBank = "TEMPLATES";
constexpr const char* kEffectTemplatePreset = "DEVUDARUVID LPF EFFECT";
// C minor, held when neither notes nor a MIDI file are given.
inline const std::vector<int> kDefaultChord = {60, 63, 67};

const char* usageText();

// Parses argv[1..]. On failure returns false with a one-line reason in *error (no usage text).
// "--help" sets options.help and succeeds.
bool parseArguments(const std::vector<std::string>& args, RenderOptions& options, std::string* error);

// A BANK/NAME preset reference, or a bare NAME of the root bank (bank set empty), that stays
// inside the presets folder: non-empty parts, neither "." nor "..", not absolute. Sets bank and name.
bool splitPresetReference(const std::string& reference, std::string& bank, std::string& name);

}  // namespace render
