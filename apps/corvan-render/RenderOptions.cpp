// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderOptions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "HelpText.h"
#include "RenderDoc.h"

namespace render {

// Turns the command line into RenderOptions and supplies the usage text. parseArguments walks the
// words once, handing values to small strict parsers that must consume a whole word, and
// afterwards checks how the options fit together and fills in defaults that depend on several of
// them. The first failure ends the parse with one message in *error and leaves the options partly
// filled, so they count only after a true result. The usage text is built on first use and kept in
// a static string, which keeps the returned pointer valid.
const char* usageText() {
    static const std::string text = cli::helpText(renderDoc());
    return text.c_str();
}

namespace {

// The whole text has to be the number: 1.5x fails because end stops before last. from_chars also
// reads inf and nan, which isfinite turns away, so callers can compare ranges without minding NaN.
// A lone plus sign leaves an empty range and fails too.
bool parseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+') ++first;  // from_chars takes no plus sign
    auto [end, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && end == last && std::isfinite(out);
}

// Decimal digits with an optional minus sign and nothing else: 60 passes, while +60, 60.0 and a
// leading space fail. A number too big for long long comes back as an error code, not as a clipped
// value.
bool parseInt(const std::string& text, long long& out) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Order and repeats are kept. Needs a non-null error, which parseArguments guarantees.
bool parseNotes(const std::string& text, std::vector<int>& notes, std::string* error) {
    notes.clear();
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // With 60,64 the first comma is at 2, so the item is 60 and start moves to 3; no further
        // comma is found and the rest, 64, is the last item. A trailing or doubled comma gives an
        // empty item, which parseInt refuses.
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long long note = 0;
        if (!parseInt(item, note) || note < 0 || note > 127) {
            *error = "--notes: '" + item + "' is not a MIDI note number (0 to 127)";
            return false;
        }
        notes.push_back(static_cast<int>(note));
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool parseParam(const std::string& text, ParamSetting& setting, std::string* error) {
    // The last '=' splits: display names may hold one, numbers never do.
    const size_t eq = text.rfind('=');
    long long address = 0;
    double value = 0.0;
    const std::string key = eq == std::string::npos ? std::string() : text.substr(0, eq);
    // The empty key is tested first: without any '=', eq + 1 wraps to 0 and the whole text would
    // be read as the value. The magnitude test comes before the cast to float below, since
    // converting a double beyond float's range is undefined.
    if (key.empty() || !parseDouble(text.substr(eq + 1), value) ||
        std::fabs(value) > std::numeric_limits<float>::max()) {
        *error = "--param: '" + text + "' is not ADDRESS=VALUE or NAME=VALUE (a parameter and a number)";
        return false;
    }
    setting = ParamSetting{};
    // A key that reads as a whole number is taken as an address, so a parameter whose display name
    // is just digits cannot be set by that name.
    if (parseInt(key, address)) {
        if (address < 0) {
            *error = "--param: '" + key + "' is not a parameter address";
            return false;
        }
        setting.address = static_cast<uint64_t>(address);
    } else {
        setting.name = key;
    }
    setting.value = static_cast<float>(value);
    return true;
}

}  // namespace

// BASSES/LEAD gives bank BASSES and name LEAD; a bare INIT gives an empty bank. The outputs are
// written after all checks, so a refused reference leaves them untouched.
bool splitPresetReference(const std::string& reference, std::string& bank, std::string& name) {
    const size_t slash = reference.find('/');
    if (slash != std::string::npos && reference.find('/', slash + 1) != std::string::npos) return false;
    const std::string b = slash == std::string::npos ? std::string() : reference.substr(0, slash);
    const std::string n = slash == std::string::npos ? reference : reference.substr(slash + 1);
    // A bare name is checked alone, because its empty bank is allowed while the empty part in
    // /INIT or BASSES/ is not. Refusing . and .. keeps either part from stepping to another
    // folder, and a zero byte would cut the path short in C calls.
    for (const std::string& part : slash == std::string::npos ? std::vector<std::string>{n} : std::vector<std::string>{b, n})
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) return false;
    bank = b;
    name = n;
    return true;
}

bool parseArguments(const std::vector<std::string>& args, RenderOptions& options, std::string* error) {
    std::string scratch;
    // With a stand-by string, the code below and the helpers can write *error without testing for
    // null.
    if (!error) error = &scratch;
    options = RenderOptions{};
    bool effect = false;
    bool plainEffect = false;
    bool bridge = false;
    bool seedGiven = false;
    bool notesGiven = false;
    bool rateGiven = false, bufferGiven = false, tempoGiven = false;
    std::string presetReference;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advances the loop's own i, so the value is not looked at again as an option. The next
        // word is taken whatever it looks like: in --notes -o the -o becomes the note list and
        // fails there.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // Stands first in each condition that uses it, so a repeated option is reported before its
        // value is consumed.
        auto once = [&](bool given) {
            if (given) *error = arg + " given twice";
            return !given;
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "-v" || arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--no-rest") {
            options.rest = false;
        } else if (arg == "--quality") {
            if (!value(v)) return false;
            if (v != "live" && v != "studio") {
                *error = "--quality: '" + v + "' is neither live nor studio";
                return false;
            }
            options.live = v == "live";
        } else if (arg == "--preset") {
            // splitPresetReference refuses an empty reference, so a non-empty presetReference can
            // serve as the mark that the option was given. The file and folder options work the
            // same way by refusing empty values.
            if (!once(!presetReference.empty()) || !value(v)) return false;
            if (!splitPresetReference(v, options.presetBank, options.presetName)) {
                *error = "--preset: '" + v + "' is not BANK/NAME or NAME inside the presets folder";
                return false;
            }
            presetReference = v;
            options.presetGiven = true;
        } else if (arg == "--preset-file") {
            if (!once(!options.presetFile.empty()) || !value(v)) return false;
            if (v.empty()) {
                *error = "--preset-file needs a file name";
                return false;
            }
            options.presetFile = v;
        } else if (arg == "--midi") {
            if (!once(!options.midiFile.empty()) || !value(v)) return false;
            if (v.empty()) {
                *error = "--midi needs a file name";
                return false;
            }
            options.midiFile = v;
        } else if (arg == "--notes") {
            if (!once(notesGiven) || !value(v) || !parseNotes(v, options.notes, error)) return false;
            notesGiven = true;
        } else if (arg == "--seconds") {
            double s = 0.0;
            if (!once(options.seconds.has_value()) || !value(v)) return false;
            if (!parseDouble(v, s) || s <= 0.0 || s > kMaxSeconds) {
                *error = "--seconds: '" + v + "' is not a length in seconds (above 0, at most a day)";
                return false;
            }
            options.seconds = s;
        } else if (arg == "--sample-rate") {
            double r = 0.0;
            // The rate has a default value, so the field itself cannot show whether the option was
            // seen; buffer, tempo and seed need their own flags for the same reason.
            if (!once(rateGiven) || !value(v)) return false;
            rateGiven = true;
            if (!parseDouble(v, r) || r < 8000.0 || r > 384000.0) {
                *error = "--sample-rate: '" + v + "' is not a sample rate from 8000 to 384000 Hz";
                return false;
            }
            options.sampleRate = r;
        } else if (arg == "--buffer") {
            long long frames = 0;
            if (!once(bufferGiven) || !value(v)) return false;
            bufferGiven = true;
            if (!parseInt(v, frames) || frames < 1 || frames > kMaxBufferFrames) {
                *error = "--buffer: '" + v + "' is not a frame count from 1 to " + std::to_string(kMaxBufferFrames);
                return false;
            }
            options.bufferFrames = static_cast<int>(frames);
        } else if (arg == "--tempo") {
            double bpm = 0.0;
            if (!once(tempoGiven) || !value(v)) return false;
            tempoGiven = true;
            if (!parseDouble(v, bpm) || bpm <= 0.0 || bpm > 1000.0) {
                *error = "--tempo: '" + v + "' is not a tempo above 0 and at most 1000 BPM";
                return false;
            }
            options.tempo = bpm;
        } else if (arg == "--effect") {
            effect = true;
        } else if (arg == "--plain-effect") {
            plainEffect = true;
        } else if (arg == "--list-params") {
            options.listParams = true;
        } else if (arg == "--list-presets") {
            options.listPresets = true;
        } else if (arg == "--factory-preset") {
            long long number = 0;
            if (!once(options.factoryPreset.has_value()) || !value(v)) return false;
            if (!parseInt(v, number) || number < 0) {
                *error = "--factory-preset: '" + v + "' is not a preset number from 0 on (see --list-presets)";
                return false;
            }
            options.factoryPreset = number;
        } else if (arg == "--state-in" || arg == "--state-out") {
            // The reference picks the field once, so both options share the checks while each may
            // still be given once.
            std::string& file = arg == "--state-in" ? options.stateIn : options.stateOut;
            if (!once(!file.empty()) || !value(v)) return false;
            if (v.empty()) {
                *error = arg + " needs a file name";
                return false;
            }
            file = v;
        } else if (arg == "--seed") {
            long long seed = 0;
            if (!once(seedGiven) || !value(v)) return false;
            seedGiven = true;
            if (!parseInt(v, seed) || seed < 0) {
                *error = "--seed: '" + v + "' is not a whole number from 0 on";
                return false;
            }
            options.seed = static_cast<uint64_t>(seed);
        } else if (arg == "--bridge-output") {
            bridge = true;
        } else if (arg == "--input") {
            if (!once(!options.inputFile.empty()) || !value(v)) return false;
            if (v.empty()) {
                *error = "--input needs a file name";
                return false;
            }
            options.inputFile = v;
        } else if (arg == "--param") {
            ParamSetting setting;
            if (!value(v) || !parseParam(v, setting, error)) return false;
            // Repeats are allowed and stay in command-line order, even for the same parameter.
            options.params.push_back(setting);
        } else if (arg == "--data-dir") {
            if (!once(!options.dataDir.empty()) || !value(v)) return false;
            if (v.empty()) {
                *error = "--data-dir needs a folder name";
                return false;
            }
            options.dataDir = v;
        } else if (arg == "-o" || arg == "--output") {
            if (!once(!options.outputFile.empty()) || !value(v)) return false;
            if (v.empty()) {
                *error = "-o needs a file name";
                return false;
            }
            options.outputFile = v;
        } else {
            *error = "unknown argument '" + arg + "'";
            return false;
        }
    }
    // Comes after the loop, so a bad word still fails next to --help, but before the checks that
    // would demand an output file.
    if (options.help || options.version) return true;

    if (static_cast<int>(effect) + static_cast<int>(plainEffect) + static_cast<int>(bridge) > 1) {
        *error = "--effect, --plain-effect and --bridge-output exclude each other";
        return false;
    }
    // --effect and --bridge-output select the same variant; they differ below, where --effect
    // requires an input and gets the template preset.
    options.variant = effect || bridge ? UnitVariant::BridgeOutput
                      : plainEffect    ? UnitVariant::PlainEffect
                                       : UnitVariant::Instrument;
    // The lists need no output or input, so they leave here, with the variant already set.
    if (options.listParams || options.listPresets) return true;

    if (!presetReference.empty() && !options.presetFile.empty()) {
        *error = "--preset and --preset-file exclude each other";
        return false;
    }
    if ((effect || plainEffect) && options.inputFile.empty()) {
        *error = std::string(effect ? "--effect" : "--plain-effect") + " needs --input IN.wav";
        return false;
    }
    if (!options.inputFile.empty() && options.variant == UnitVariant::Instrument) {
        *error = "--input needs --effect, --plain-effect or --bridge-output";
        return false;
    }
    if (options.outputFile.empty()) {
        *error = "no output file (-o OUT.wav)";
        return false;
    }
    // Depends on notesGiven and the MIDI file: a MIDI file alone gets no chord, and --notes
    // together with --midi keeps both.
    if (!notesGiven && options.midiFile.empty()) options.notes = kDefaultChord;
    // --bridge-output is left out on purpose of the condition and keeps the preset fields as they
    // are. effectTemplate tells this filled-in choice from one the user typed, since presetGiven
    // is set in both cases.
    if ((effect || plainEffect) && presetReference.empty() && options.presetFile.empty()) {
        options.presetBank = kEffectTemplateBank;
        options.presetName = kEffectTemplatePreset;
        options.presetGiven = true;
        options.effectTemplate = true;
    }
    return true;
}

}  // namespace render
