#pragma once
// The command line of corvan-render: what to load, what to play, how long and where to write.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace render {

// Process exit codes.
enum ExitCode : int {
    kExitOk = 0,
    kExitEngineFailed = 1,  // the engine could not start or render
    kExitBadArguments = 2,
    kExitFileNotFound = 3,  // preset, MIDI or input file missing or unreadable
    kExitOutputNotWritable = 4,
};

enum class UnitVariant {
    Instrument,
    Effect,        // insert effect, fed from the input file
    BridgeOutput,  // insert effect whose output is the patch's audio bridge
};

struct ParamSetting {
    uint64_t address = 0;
    float value = 0.0f;
};

struct RenderOptions {
    // Exactly one of the two preset forms, or neither (the default preset).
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
    bool help = false;
};

// Largest buffer a host may hand the unit.
constexpr int kMaxBufferFrames = 2048;
// Release tail rendered after the end of a MIDI file.
constexpr double kMidiTailSeconds = 2.0;
constexpr double kDefaultSeconds = 8.0;
// Longest render (and longest MIDI file) taken: a day.
constexpr double kMaxSeconds = 24.0 * 3600.0;
constexpr const char* kDefaultBank = "ARPEGGIO";
constexpr const char* kDefaultPreset = "ARPEGGIATEDPLUCK";
// C minor, held when neither notes nor a MIDI file are given.
inline const std::vector<int> kDefaultChord = {60, 63, 67};

const char* usageText();

// Parses argv[1..]. On failure returns false with a one-line reason in *error (no usage text).
// "--help" sets options.help and succeeds.
bool parseArguments(const std::vector<std::string>& args, RenderOptions& options, std::string* error);

// A BANK/NAME preset reference that stays inside the presets folder: two non-empty parts,
// neither "." nor "..", not absolute. Sets bank and name.
bool splitPresetReference(const std::string& reference, std::string& bank, std::string& name);

}  // namespace render
