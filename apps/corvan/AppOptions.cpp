// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppOptions.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace corvan {

namespace {

// A whole decimal number in [lo, hi].
bool parseNumber(const std::string& text, long lo, long hi, long* value) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || v < lo || v > hi) return false;
    *value = v;
    return true;
}

// "X,Y": two non-negative window coordinates.
bool parsePoint(const std::string& text, std::pair<double, double>* point) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    long x = 0, y = 0;
    if (!parseNumber(text.substr(0, comma), 0, 8192, &x) || !parseNumber(text.substr(comma + 1), 0, 8192, &y)) return false;
    *point = {static_cast<double>(x), static_cast<double>(y)};
    return true;
}

bool parseSize(const std::string& text, uint32_t* width, uint32_t* height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    long w = 0, h = 0;
    // Large enough for any screen, small enough that the composed image stays allocatable.
    if (!parseNumber(text.substr(0, x), 16, 8192, &w) || !parseNumber(text.substr(x + 1), 16, 8192, &h)) return false;
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return true;
}

}  // namespace

ParseResult parseOptions(const std::vector<std::string>& args, AppOptions* options, std::string* error) {
    AppOptions o;
    auto fail = [&](const std::string& why) {
        *error = why;
        return ParseResult::Error;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // "--name=value" as well as "--name value".
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        auto noValue = [&] { return !hasValue; };

        if (name == "--help" || name == "-h") {
            if (!noValue()) return fail("option '" + name + "' takes no value");
            return ParseResult::Help;
        } else if (name == "--headless") {
            if (!noValue()) return fail("option '--headless' takes no value");
            o.headless = true;
        } else if (name == "--data-dir") {
            if (!takeValue() || value.empty()) return fail("option '--data-dir' needs a folder");
            o.dataDir = value;
        } else if (name == "--audio-api") {
            SoundDeviceStandalone::Api api;
            if (!takeValue()) return fail("option '--audio-api' needs one of jack, pulse, alsa, none");
            if (!SoundDeviceStandalone::parseApi(value, &api))
                return fail("unknown audio API '" + value + "' (jack, pulse, alsa or none)");
            o.audioApi = api;
        } else if (name == "--frames") {
            long n = 0;
            if (!takeValue() || !parseNumber(value, 1, 10000000, &n))
                return fail("option '--frames' needs a whole number from 1 to 10000000");
            o.frames = static_cast<int>(n);
        } else if (name == "--screenshot") {
            if (!takeValue() || value.empty()) return fail("option '--screenshot' needs a file name");
            o.screenshot = value;
        } else if (name == "--size") {
            if (!takeValue() || !parseSize(value, &o.width, &o.height))
                return fail("option '--size' needs WIDTHxHEIGHT, each from 16 to 8192 (e.g. 1920x1080)");
            o.sizeGiven = true;
        } else if (name == "--record-sink") {
            if (!takeValue() || value.empty()) return fail("option '--record-sink' needs a file name");
            o.recordSink = value;
        } else if (name == "--test-note") {
            long key = 0;
            if (!takeValue() || !parseNumber(value, 0, 127, &key))
                return fail("option '--test-note' needs a MIDI key from 0 to 127");
            o.testNote = static_cast<int>(key);
        } else if (name == "--click") {
            std::pair<double, double> point;
            if (!takeValue() || !parsePoint(value, &point)) return fail("option '--click' needs X,Y in window pixels (e.g. 1500,40)");
            o.clicks.push_back(point);
        } else if (name == "--settle") {
            long n = 0;
            if (!takeValue() || !parseNumber(value, 1, 10000000, &n))
                return fail("option '--settle' needs a whole number of frames from 1 to 10000000");
            o.settle = static_cast<int>(n);
            o.settleGiven = true;
        } else if (name == "--renderer") {
            if (!takeValue() || !parseRendererChoice(value, &o.renderer))
                return fail("option '--renderer' needs one of auto, cpu, gl");
        } else if (name == "--link") {
            if (!noValue()) return fail("option '--link' takes no value");
            o.link = true;
        } else if (name == "--verbose" || name == "-v") {
            if (!noValue()) return fail("option '--verbose' takes no value");
            o.verbose = true;
        } else {
            return fail("unknown option '" + args[i] + "'");
        }
    }
    if (!o.headless) {
        if (!o.screenshot.empty()) return fail("--screenshot needs --headless");
        if (!o.clicks.empty()) return fail("--click needs --headless");
    }
    if (o.settleGiven) {
        if (o.clicks.empty()) return fail("--settle needs --click (it counts the frames after the last click)");
        if (o.settle > o.frames)
            return fail("--settle " + std::to_string(o.settle) + " is more frames than the run draws (--frames " +
                        std::to_string(o.frames) + ")");
    }
    if (!o.recordSink.empty() && o.audioApi && *o.audioApi != SoundDeviceStandalone::Api::None)
        return fail("--record-sink records the 'none' sink only");
    *options = o;
    return ParseResult::Run;
}

std::vector<int> clickFrames(const AppOptions& options) {
    std::vector<int> frames;
    const int span = std::max(0, options.frames - options.settle);
    const size_t n = options.clicks.size();
    for (size_t i = 0; i < n; ++i)
        frames.push_back(static_cast<int>(span * static_cast<double>(i + 1) / static_cast<double>(n)));
    return frames;
}

std::string helpText() {
    return R"(Usage: corvan [OPTIONS]

Corvan, a patchable modular synthesizer. Plays through JACK, PulseAudio/PipeWire or ALSA and
listens to MIDI on its ALSA sequencer ports, and on JACK also on its JACK MIDI port midi_in.

Options:
  --data-dir DIR       Keep presets, settings, caches and preferences under DIR (folders app/,
                       shared/, caches/ and config/) instead of the XDG folders
                       (~/.local/share/corvan, ~/.cache/corvan, ~/.config/corvan).
  --audio-api API      jack, pulse, alsa or none. Default: jack when a JACK server runs, else
                       pulse when a PulseAudio or PipeWire server runs, else alsa; with
                       --headless: none. 'none' renders into a sink the program drains itself
                       (no sound card).
  --headless           No window. Without --audio-api the engine renders into the 'none' sink on
                       a virtual clock; with --audio-api jack|pulse|alsa it plays for real while
                       the frames run in real time. For CI and tests.
  --frames N           With --headless: draw N frames, then quit (default 5).
  --screenshot FILE    With --headless: write the last composed window image to FILE (PNG).
  --size WxH           The window size (default 1920x1080 with --headless, else 1280x800).
                       On a screen larger than 1920x1080 the interface is zoomed (2x on
                       3840x2160); with --headless the window counts as the whole screen.
  --record-sink FILE   Test aid: write what the 'none' sink receives to FILE (WAV, 32-bit
                       float, stereo).
  --test-note KEY      Test aid: hold MIDI key KEY (0-127, velocity 100) from the start.
  --click X,Y          Test aid, with --headless: click at window pixel X,Y; repeatable. The
                       clicks are spread evenly over the frames, the last one --settle frames
                       before the end, so --screenshot shows the screen they lead to.
  --settle N           With --click: draw N frames after the last click before the end and
                       the screenshot (default 10), so a fade or slide it started has finished.
  --renderer WHICH     What draws the window: auto (default), cpu or gl. auto draws with
                       OpenGL when the window gets a hardware OpenGL driver, and with the CPU
                       rasterizer otherwise (Mesa's software OpenGL, llvmpipe, softpipe or
                       swrast, is slower than the CPU rasterizer); cpu and gl force either (gl
                       falls back to the CPU rasterizer when no OpenGL context can be made).
                       The start-up line "drawing with ..." says which and why.
  --link               Join the shared tempo session on the local network from the start: the
                       tempo and beat follow the other programs in it (ableton-link), and a
                       tempo set here reaches them. For this run; off by default. The switch
                       LINK TEMPO SESSION in Settings > MIDI turns it on or off and keeps
                       the choice for the next starts.
  -v, --verbose        Also print the developer's traces on stderr: set-up steps, loaded
                       textures, component descriptions, the MIDI layer's own messages and
                       those of the sound libraries (lines starting "ALSA lib" and
                       "libjack:"). Without it stderr carries only what the program does and
                       what went wrong.
  -h, --help           Show this text.

Closing the window, Ctrl+C (SIGINT) or SIGTERM saves the patch and preferences and quits.
Exit status: 0 on success, 1 when the program cannot start (no display, missing resources) or
the screenshot cannot be written, 2 for bad options.
)";
}

}  // namespace corvan
