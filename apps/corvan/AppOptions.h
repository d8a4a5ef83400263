// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop program's command line.
//
//   corvan [--data-dir DIR] [--audio-api jack|pulse|alsa|none] [--headless] [--frames N]
//          [--screenshot FILE.png] [--size WxH] [--scale FACTOR] [--record-sink FILE.wav] [--test-note KEY]
//          [--click X,Y | --hover X,Y | --right-click X,Y]... [--settle N] [--renderer auto|cpu|gl]
//          [--new-instance] [--verbose]
//          [--] [FILE]
//
// The texts of --help and of the manual page are in AppDoc.cpp.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RendererChoice.h"
#include "SoundDeviceStandalone.h"

namespace corvan {

struct AppOptions {
    std::string dataDir;                                  // empty: the XDG folders
    std::optional<SoundDeviceStandalone::Api> audioApi;   // none given: chosen at start
    bool headless = false;
    int frames = 5;                                       // headless only
    std::string screenshot;                               // headless only
    uint32_t width = 1920, height = 1080;                 // headless window size
    bool sizeGiven = false;
    // The interface's scale, pixels per point, over the setting and the desktop's (InterfaceScale.h).
    std::optional<double> scale;
    std::string recordSink;                               // the `none` sink's output as WAV
    int testNote = -1;                                    // a MIDI key held from the start
    // Headless only: clicks (window pixels: points times the interface zoom), spread evenly over the run, the last one `settle`
    // frames before the end, so a screenshot can show a screen reached the way a user reaches it
    // once what the click started (a fade, a slide) has finished.
    // --hover rests the mouse pointer there (no button held) and --right-click clicks the right
    // button there; they take their turn among the clicks, their kind in `clickKinds` (one per click).
    std::vector<std::pair<double, double>> clicks;
    enum class ClickKind { tap, hover, rightClick };
    std::vector<ClickKind> clickKinds;
    int settle = 10;
    bool settleGiven = false;
    // What draws the window (a window only): auto takes OpenGL from a hardware driver only.
    RendererChoice renderer = RendererChoice::Auto;
    // The shared tempo session on from the start (else as the preference on the MIDI page says).
    bool link = false;
    // The developer's traces on stderr (loaded textures, set-up steps, the MIDI layer's messages).
    bool verbose = false;
    // A program of its own even when one already runs on the same data folder (SingleInstance.h).
    bool newInstance = false;
    // FILE: a preset, arpeggio or CC map opened once the panel is up (FileOpening.h).
    std::string openFile;
};

enum class ParseResult { Run, Help, Version, Error };

// Parses argv (without the program name). On Error, *error says why.
ParseResult parseOptions(const std::vector<std::string>& args, AppOptions* options, std::string* error);
// The frame each --click lands on: evenly spread, the last one `settle` frames before the end
// (the frame it lands on counted), none before the first.
std::vector<int> clickFrames(const AppOptions& options);
// The --help text.
std::string helpText();

}  // namespace corvan
