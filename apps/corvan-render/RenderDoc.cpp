// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderDoc.h"

#include <cstdio>
#include <string>

#include "RenderOptions.h"

namespace render {

namespace {

// A number as the help prints it: 2, 0.5, -80.
std::string num(double value) {
    // Room for the longest finite %g text: six significant digits with a sign and a three-digit
    // exponent, as in -1.23457e+308, take 13 characters and the terminator.
    char text[32];
    // %g drops trailing zeros and a bare point, so 2.0 prints as 2 and -80.0 as -80. It rounds to
    // six significant digits, so a constant such as 1234567 would print as 1.23457e+06; keep the
    // constants shown through this helper short enough to read well.
    std::snprintf(text, sizeof text, "%g", value);
    // The return type copies the characters into a string of its own, so nothing points at the
    // local buffer after the return.
    return text;
}

}  // namespace

// Builds the text once and hands out the same object on each call; usageText passes it to
// cli::helpText. Figures joined in through num and std::to_string follow their constants when
// those change. Others are typed into the text by hand, such as the 8000 to 384000 Hz range of
// --sample-rate, and must be edited together with the checks in parseArguments. Nothing ties the
// option rows to the parser either: an option added here but not there is still refused as an
// unknown argument, and one added there alone works but goes unlisted.
const cli::ProgramDoc& renderDoc() {
    // Wrapping the first operand in std::string makes each + a string join; adding a literal to a
    // plain character pointer would not compile. Both names are put together before the static
    // below, whose initialiser reads them on the first call.
    const std::string defaultPreset = std::string(kDefaultBank) + "/" + kDefaultPreset;
    // parseArguments fills in the same two constants when --effect or --plain-effect comes without
    // a preset, so the default named in the help is the one that gets used.
    const std::string effectTemplate = std::string(kEffectTemplateBank) + "/" + kEffectTemplatePreset;
    // Initialised on the first call, once even if several threads arrive together. The designated
    // initialisers have to keep the order in which ProgramDoc declares its members. An option row
    // holds the short form, the long form, the value's name and the description; an empty first
    // text means there is no short form, an empty third that the option takes no value.
    // Neighbouring literals without a comma join into one text, so a comma lost between two
    // synopsis entries would merge them silently, and one added inside the first would split it.
    static const cli::ProgramDoc doc{
        .name = "corvan-render",
        .summary = "render the Corvan synthesizer or its insert effect to a WAV file",
        .synopsis =
            {
                "[--preset BANK/NAME | --preset NAME | --preset-file FILE.crvp] [--midi FILE.mid] [--notes 60,64,67] "
                "[--seconds N] [--sample-rate R] [--buffer FRAMES] [--tempo BPM] [--effect --input IN.wav | "
                "--plain-effect --input IN.wav | --bridge-output] [--param PARAM=VALUE]... [--seed N] [--no-rest] "
                "[--quality studio|live] [--data-dir DIR] [--factory-preset N] [--state-in FILE] [--state-out FILE] "
                "[--verbose] -o OUT.wav",
                "--list-params [--effect | --plain-effect | --bridge-output]",
                "--list-presets",
            },
        .description =
            {
                "Renders the instrument (or the insert effect) to a 32-bit float stereo WAV file, loading it "
                "in-process as a plug-in host does.",
            },
        .options =
            {
                {"", "--preset", "BANK/NAME",
                 "Preset from the shared presets folder (default " + defaultPreset +
                     "; with --effect or "
                     "--plain-effect " +
                     effectTemplate +
                     ", whose cables to the bridge's TO jacks go to the main output "
                     "for --plain-effect); a bare NAME is a preset of the root bank (e.g. INIT)."},
                {"", "--preset-file", "FILE", "Preset file at any path."},
                {"", "--midi", "FILE.mid", "Standard MIDI file to play."},
                {"", "--notes", "N,N,...",
                 "MIDI notes held, released " + num(kHeldReleaseSeconds) +
                     " s before the end (default without --midi: C minor)."},
                {"", "--seconds", "N",
                 "Length (default: the MIDI file, then until the sound has died away (below " +
                     num(kTailLevelDecibels) + " dBFS for " + num(kTailQuietSeconds) + " s, at most " +
                     num(kMaxTailSeconds) + " s more); without --midi " + num(kDefaultSeconds) + " s)."},
                {"", "--sample-rate", "R", "Sample rate in Hz, 8000 to 384000 (default 44100)."},
                {"", "--buffer", "FRAMES",
                 "Host buffer length, 1 to " + std::to_string(kMaxBufferFrames) + " (default 512)."},
                {"", "--tempo", "BPM", "Host tempo, transport running (default 120)."},
                {"", "--effect", "",
                 "The shipped insert effect (its output is the patch's audio bridge), fed from --input."},
                {"", "--plain-effect", "",
                 "The other effect variant, whose output is the patch's main output; needs --input."},
                {"", "--bridge-output", "", "The shipped insert effect, the input optional (silence without --input)."},
                {"", "--input", "IN.wav", "The audio file an effect takes in."},
                {"", "--param", "PARAM=VALUE",
                 "Set a host parameter before rendering; PARAM is its address, identifier or display name (see "
                 "--list-params); repeatable."},
                {"", "--list-params", "",
                 "Print every host parameter: address, identifier, name, range, unit and the module and control names "
                 "the panel prints."},
                {"", "--list-presets", "", "Print the factory presets as a host lists them (number and name)."},
                {"", "--factory-preset", "N",
                 "Choose factory preset N (see --list-presets) after the preset, as a host does."},
                {"", "--state-in", "FILE",
                 "Restore a saved full state (binary or XML property list) before rendering."},
                {"", "--state-out", "FILE", "Write the full state after rendering (binary property list)."},
                {"", "--seed", "N",
                 "Seed of the engine's random sources (default " + std::to_string(kDefaultSeed) +
                     "): equal inputs, equal files."},
                {"", "--no-rest", "",
                 "Compute every block in full, even while nothing can be heard (the engine otherwise rests "
                 "then); the output is the same, only slower."},
                {"", "--quality", "studio|live",
                 "The engine quality: studio (default), the reference sound at 4x oversampling, or live, "
                 "what plays in real time, at 2x."},
                {"", "--data-dir", "DIR", "Keep the app, shared and cache folders under DIR."},
                {"-o", "--output", "OUT.wav",
                 "Output file; a link is written through to its target, a character device or pipe is written "
                 "directly."},
                {"-v", "--verbose", "",
                 "Also print the developer's traces on stderr (component descriptions, set-up steps, the host's "
                 "notes)."},
                {"-h", "--help", "", "Show this text."},
                {"", "--version", "", "Print the version and build number."},
            },
        .testOptions = {},
        .notes =
            {
                "Stdout carries only the summary (length, peak, RMS, speed) and its warnings: a silent output and the "
                "count of samples at or above full scale. Errors, warnings and the progress line go to stderr.",
                "Ctrl+C or SIGTERM stops the render within a second and removes the unfinished output.",
            },
        .exitStatus =
            {
                {"0", "done"},
                {"1", "the engine failed to start or render"},
                {"2", "bad arguments"},
                {"3", "preset, MIDI or input file missing, unreadable or not valid"},
                {"4", "output not writable"},
                {"130/143", "interrupted (SIGINT/SIGTERM)"},
            },
        .files =
            {
                {"~/.local/share/corvan/shared/presets/",
                 "The presets --preset chooses from: a folder for each bank, a file NAME.crvp for each preset. The "
                 "first run fills it from the factory presets."},
                {"PREFIX/share/corvan/",
                 "The resources: the factory presets (--list-presets) and what the plug-in's panel draws with."},
            },
        .environment =
            {
                {"XDG_DATA_HOME, XDG_CACHE_HOME",
                 "The base folders of the data and cache folders (by default ~/.local/share and ~/.cache)."},
                {"CORVAN_DATA_DIR, CORVAN_SHARED_DIR, CORVAN_CACHE_DIR",
                 "Folders in place of ~/.local/share/corvan/, its shared/ folder and ~/.cache/corvan/; --data-dir "
                 "sets all three."},
                {"CORVAN_RESOURCES_DIR", "The resources folder, in place of PREFIX/share/corvan/."},
                {"TMPDIR",
                 "Where the output for a character device or pipe is made before it is copied there (by default "
                 "/tmp)."},
            },
        .examples =
            {
                {"corvan-render -o demo.wav", "The default patch, a held C minor chord, to demo.wav:"},
                {"corvan-render --preset BASSES/\"RESONANT BASS\" --midi song.mid -o bass.wav",
                 "A preset of the library playing a MIDI file, until the sound has died away:"},
                {"corvan-render --effect --input guitar.wav -o filtered.wav",
                 "The insert effect's template filtering a recording:"},
                {"corvan-render --list-params | grep -i cutoff", "Find a parameter to set with --param:"},
            },
        .seeAlso = {"corvan(1)"},
    };
    // The static lives until the program exits, so callers may keep this reference and need no
    // copy of the document.
    return doc;
}

}  // namespace render
