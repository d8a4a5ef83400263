// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppDoc.h"

namespace corvan {

// Builds the program's command-line documentation as one constant cli::ProgramDoc and hands out a
// reference to it. helpText() in AppOptions.cpp passes that object to cli::helpText() to get the
// --help text. The option parser does not read it: parseOptions() spells out the option names,
// ranges and error texts itself, and the defaults come from the initialisers in AppOptions. A new
// or changed option therefore has to be edited here as well as there, or the help and the
// behaviour drift apart.
const cli::ProgramDoc& appDoc() {
    // Built on the first call, and only once even if several threads call together, as the
    // language guarantees for a local static. The designated initialisers have to keep the order
    // in which ProgramDoc declares its fields. Neighbouring string literals are joined with
    // nothing between them, so a piece that continues in the next line carries its own trailing
    // space. A comma starts a new list element: the three commas in .description make three
    // separate texts, the second beginning at "FILE is opened". Dropping a comma would silently
    // merge two entries.
    static const cli::ProgramDoc doc{
        .name = "corvan",
        .summary = "patchable modular synthesizer",
        .synopsis = {"[OPTIONS] [FILE]"},
        .description =
            {
                "Corvan, a patchable modular synthesizer. Plays through JACK, PulseAudio/PipeWire or ALSA and listens "
                "to MIDI on its ALSA sequencer ports, and on JACK also on its JACK MIDI port midi_in.",
                "FILE is opened once the panel is up: a preset (.crvp) becomes the current patch, as when chosen in "
                "the presets panel, and the preset library is left as it is (undo brings back the patch it replaced); "
                "when the patch playing has changes that no preset holds, the program asks first. An arpeggio (.crva) "
                "sets the current patch's arpeggiator and a CC map (.crvc) becomes the MIDI controller assignments, as "
                "when loaded on the settings' share page. A file of another name is taken by its content. A file that "
                "is missing, unreadable or none of these is named with the reason, on stderr and on the screen, and "
                "the program starts as usual.",
                "One Corvan runs per data folder: started while one runs on the same data folder, the program hands "
                "FILE to it (which opens it as above, asking first about unsaved changes) or, with no FILE, brings "
                "its window to the front, says so and exits with status 0. When the running one cannot open FILE, or "
                "does not answer within 5 seconds (stopped with Ctrl+Z, say), the program says so and exits with "
                "status 1. Runs on other data folders, --headless runs, runs under a session manager and "
                "--new-instance are programs of their own.",
            },
        .options =
            {
                {"", "--data-dir", "DIR",
                 "Keep presets, settings, caches and preferences under DIR (folders app/, shared/, caches/ and "
                 "config/) instead of the XDG folders (~/.local/share/corvan, ~/.cache/corvan, ~/.config/corvan)."},
                {"", "--audio-api", "API",
                 "jack, pulse, alsa or none, for this run. Default: the sound system chosen in Settings > Audio; "
                 "when none was chosen, jack when a JACK server runs, else pulse when a PulseAudio or PipeWire server "
                 "runs, else alsa; with --headless: none. When the chosen system does not play at start, the one "
                 "found running plays instead, and a dialog and Settings > Audio say so (a system named here is "
                 "kept, silent, with the dialog saying why). 'none' renders into a sink the program drains itself (no "
                 "sound card)."},
                {"", "--headless", "",
                 "No window. Without --audio-api the engine renders into the 'none' sink on a virtual clock; with "
                 "--audio-api jack|pulse|alsa it plays for real while the frames run in real time. For CI and tests."},
                {"", "--frames", "N", "With --headless: draw N frames, then quit (default 5)."},
                {"", "--screenshot", "FILE", "With --headless: write the last composed window image to FILE (PNG)."},
                {"", "--size", "WxH",
                 "The window size, for this run (default 1920x1080 with --headless). Without it the window comes "
                 "back at the size and place it was left at, kept within the screen's work area; the first window "
                 "takes 1280x800 points at the interface scale, at most 90 % of the work area, centred. With "
                 "--headless the window counts as the whole screen."},
                {"", "--scale", "FACTOR",
                 "The interface scale, pixels per point, from 0.5 to 4 (e.g. 1, 1.5, 2): the panel, the strips and "
                 "every text are drawn that much larger, sharp. Without it: the INTERFACE SCALE setting (Settings > "
                 "Audio) unless AUTOMATIC, else the desktop's scale (Xft.dpi of the X resources, 96 dpi being 1, "
                 "else GDK_SCALE, else QT_SCALE_FACTOR), else a zoom by the screen's size (2 on 3840x2160). With "
                 "--headless only --scale and the setting count: --headless --size 2560x1600 --scale 2 lays out "
                 "the 1280x800 points of --size 1280x800, drawn twice as sharp. The start-up line \"drawing with "
                 "...\" says the scale and where it came from."},
                {"", "--renderer", "WHICH",
                 "What draws the window: auto (default), cpu or gl. auto draws with OpenGL when the window gets a "
                 "hardware OpenGL driver, and with the CPU rasterizer otherwise (Mesa's software OpenGL, llvmpipe, "
                 "softpipe or swrast, is slower than the CPU rasterizer); cpu and gl force either (gl falls back to "
                 "the "
                 "CPU rasterizer when no OpenGL context can be made). The start-up line \"drawing with ...\" says "
                 "which "
                 "and why."},
                {"", "--link", "",
                 "Join the shared tempo session on the local network from the start: the tempo and beat follow the "
                 "other programs in it (ableton-link), and a tempo set here reaches them. For this run; off by "
                 "default. "
                 "The switch LINK TEMPO SESSION in Settings > MIDI turns it on or off and keeps the choice for the "
                 "next "
                 "starts."},
                {"", "--new-instance", "",
                 "Start a program of its own even when Corvan already runs on the same data folder, instead of "
                 "handing FILE to that one or raising its window. Both then use the same patch cache: the one that "
                 "quits last leaves its patch for the next start."},
                {"-v", "--verbose", "",
                 "Also print the developer's traces on stderr: set-up steps, loaded textures, component descriptions, "
                 "the MIDI layer's own messages and those of the sound libraries (lines starting \"ALSA lib\" and "
                 "\"libjack:\"), each save a session manager asks for and the temporary files removed at the start. "
                 "Without it stderr carries only what the program does and what went wrong."},
                {"-h", "--help", "", "Show this text."},
                {"", "--version", "", "Print the version and build number."},
            },
        .testOptions =
            {
                {"", "--record-sink", "FILE",
                 "Write what the 'none' sink receives to FILE (WAV, 32-bit float, stereo)."},
                {"", "--test-note", "KEY", "Hold MIDI key KEY (0-127, velocity 100) from the start."},
                {"", "--click", "X,Y",
                 "With --headless: click at window pixel X,Y; repeatable. The clicks are spread evenly over "
                 "the frames, the last one --settle frames before the end, so --screenshot shows the screen they lead "
                 "to."},
                {"", "--hover", "X,Y",
                 "With --headless: rest the mouse pointer at window pixel X,Y, no button held (a control "
                 "there shows its name and value after half a second); repeatable. Takes its turn among the "
                 "--click options."},
                {"", "--right-click", "X,Y",
                 "With --headless: click the right mouse button at window pixel X,Y (a knob's or switch's "
                 "menu); repeatable. Takes its turn among the --click options."},
                {"", "--settle", "N",
                 "With --click, --hover or --right-click: draw N frames after the last of them before the end and the "
                 "screenshot (default 10), so a fade or slide it started has finished."},
            },
        .notes =
            {
                "Options also take the form --name=value; -- ends the options, so a FILE may begin with a dash.",
                "Closing the window, Ctrl+C (SIGINT) or SIGTERM saves the patch and preferences and quits; the next "
                "start plays that patch again.",
            },
        .exitStatus =
            {
                {"0", "success"},
                {"1",
                 "the program cannot start (no display, missing resources), the screenshot cannot be written, the "
                 "patch or the preferences could not be saved at exit, or a Corvan running on the same data folder "
                 "did not take FILE"},
                {"2", "bad options"},
                {"130/143",
                 "Ctrl+C or SIGTERM came while the program was still starting and could not stop in order, or while "
                 "it waited for a session manager (128 plus the signal; the patch and the preferences were not "
                 "saved)"},
            },
        .files =
            {
                {"~/.local/share/corvan/shared/presets/",
                 "The preset library: a folder for each bank, a file NAME.crvp for each preset. The first start fills "
                 "it from the factory presets."},
                {"~/.local/share/corvan/shared/arpeggios/", "The saved arpeggios (.crva)."},
                {"~/.local/share/corvan/shared/ccmaps/", "The saved MIDI CC maps (.crvc)."},
                {"~/.local/share/corvan/shared/app/settings.crvs",
                 "The engine's settings: the MIDI ports and channels, the active CC map and the settings pages' "
                 "choices."},
                {"~/.cache/corvan/PATCH.crvp", "The patch as the program left it; the next start plays it again."},
                {"~/.config/corvan/defaults.plist",
                 "The preferences: the window's size and place, the panel's zoom and place, the interface scale, the "
                 "buffer size, the sample rate and the engine quality (live or studio)."},
                {"$XDG_RUNTIME_DIR/corvan/",
                 "The running programs' sockets, one per data folder (without XDG_RUNTIME_DIR: the data folder's "
                 "caches/instances/). Only the user may enter it."},
                {"~/.local/state/corvan/usage-events.log",
                 "Usage events: the start and the time in the foreground. A local log; nothing leaves the computer."},
                {"PREFIX/share/corvan/",
                 "The resources: the panel's layouts and pictures, the factory presets and the manual."},
            },
        .environment =
            {
                {"XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME, XDG_STATE_HOME",
                 "The base folders of the files under FILES (by default ~/.local/share, ~/.cache, ~/.config and "
                 "~/.local/state)."},
                {"CORVAN_DATA_DIR, CORVAN_SHARED_DIR, CORVAN_CACHE_DIR",
                 "Folders in place of ~/.local/share/corvan/, its shared/ folder and ~/.cache/corvan/; --data-dir sets "
                 "all three."},
                {"CORVAN_RESOURCES_DIR",
                 "The resources folder, in place of PREFIX/share/corvan/ (or the Resources folder of a build tree)."},
                {"NSM_URL",
                 "The address of a session manager (NSM): the program joins its session, which keeps the patch "
                 "playing and the preferences in a folder of its own; the preset library, arpeggios, CC maps and "
                 "settings stay where they are without a session."},
                {"XDG_VIDEOS_DIR", "Where a performance video is copied (by default ~/Videos)."},
                {"PULSE_SERVER, XDG_RUNTIME_DIR",
                 "Tell whether a PulseAudio or PipeWire server runs, for the default audio API; XDG_RUNTIME_DIR also "
                 "holds the folder corvan/ through which a program started on a data folder finds the one already "
                 "running there."},
                {"GDK_SCALE, QT_SCALE_FACTOR",
                 "The desktop's scale, when the X resources set no Xft.dpi (see --scale)."},
                {"SDL_VIDEODRIVER",
                 "SDL's video driver (x11 or wayland). SDL's offscreen and dummy drivers count as no display unless "
                 "named here."},
                {"CORVAN_NO_OPENGL", "Test aid: when set (and not 0), the window is drawn by the CPU rasterizer."},
                {"CORVAN_SYS_ROOT", "Test aid: the folder read in place of /sys for the power-saving state."},
            },
        .examples =
            {
                {"corvan", "A window, the default audio API, the patch of the last run:"},
                {"corvan ~/Downloads/\"SYNC LEAD.crvp\"",
                 "Play a preset someone sent, without adding it to the library:"},
                {"corvan --audio-api jack", "Play through JACK:"},
                {"corvan --scale 1.5", "Draw the interface half as large again, whatever the desktop's scale:"},
                {"corvan --data-dir ~/corvan-test", "Keep everything of this run under one folder:"},
                {"corvan --headless --frames 120 --screenshot panel.png",
                 "No window: draw 120 frames and save the last as a picture:"},
            },
        .seeAlso = {"corvan-render(1)", "aconnect(1)"},
    };
    // The object lives until the program ends, so callers may keep the reference without copying.
    // In the option rows an empty first string means that there is no short form, and an empty
    // third string marks an option without a value, which has to agree with the noValue() checks
    // in parseOptions(): --verbose has "-v" and no value, --frames has no short form and takes N.
    // The exit codes 130 and 143 in the text are 128 plus the signal number: 128 + 2 for SIGINT
    // and 128 + 15 for SIGTERM.
    return doc;
}

}  // namespace corvan
