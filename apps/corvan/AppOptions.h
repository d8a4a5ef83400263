#pragma once
// The desktop program's command line.
//
//   corvan [--data-dir DIR] [--audio-api jack|pulse|alsa|none] [--headless] [--frames N]
//          [--screenshot FILE.png] [--size WxH] [--record-sink FILE.wav] [--test-note KEY]
//          [--click X,Y]...

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    std::string recordSink;                               // the `none` sink's output as WAV
    int testNote = -1;                                    // a MIDI key held from the start
    // Headless only: clicks (window points), spread evenly over the run, the last one 10 frames
    // before the end, so a screenshot can show a screen reached the way a user reaches it.
    std::vector<std::pair<double, double>> clicks;
};

enum class ParseResult { Run, Help, Error };

// Parses argv (without the program name). On Error, *error says why.
ParseResult parseOptions(const std::vector<std::string>& args, AppOptions* options, std::string* error);
// The --help text.
std::string helpText();

}  // namespace corvan
