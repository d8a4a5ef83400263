// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppOptions.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "AppDoc.h"
#include "HelpText.h"
#include "InterfaceScale.h"

namespace corvan {

namespace {

// A whole decimal number in [lo, hi].
bool parseNumber(const std::string& text, long lo, long hi, long* value) {
    // The length limit keeps the input short; the largest limit in use, 10000000, has eight
    // digits. Empty text is refused here because strtol would turn it into 0. The digit loop then
    // rules out signs, blanks and trailing letters, which strtol would accept or stop at without
    // complaint. Leading zeros pass: "007" is 7.
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    // strtol reports overflow only through errno and never clears it, so an old error has to be
    // wiped first. Ten digits can overflow where long has 32 bits.
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    // *value is written only after this check, so a caller's variable keeps its old content when
    // the text is refused.
    if (errno != 0 || v < lo || v > hi) return false;
    *value = v;
    return true;
}

// "X,Y": two non-negative window coordinates.
bool parsePoint(const std::string& text, std::pair<double, double>* point) {
    // Splits at the first comma. In "1,2,3" the second part becomes "2,3", which the digit check
    // in parseNumber() refuses, so extra coordinates are an error.
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    long x = 0, y = 0;
    // Both limits are inclusive and independent of --size: a point outside the window is not
    // refused here.
    if (!parseNumber(text.substr(0, comma), 0, 8192, &x) || !parseNumber(text.substr(comma + 1), 0, 8192, &y)) return false;
    *point = {static_cast<double>(x), static_cast<double>(y)};
    return true;
}

bool parseSize(const std::string& text, uint32_t* width, uint32_t* height) {
    // Only a lower-case x separates the numbers: "1920x1080" gives 1920 and 1080, while
    // "1920X1080" is refused.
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

// Reads the words from left to right into a local AppOptions and copies it to *options only at the
// very end, so Help, Version and Error leave the caller's object untouched. A repeated option
// replaces its earlier value, except that clicks add up and a second FILE is an error. Help and
// Version return at once: a bad option before them is still reported, one after them is not looked
// at. Rules that involve several options are checked after the loop, so the order of the words
// does not matter.
ParseResult parseOptions(const std::vector<std::string>& args, AppOptions* options, std::string* error) {
    AppOptions o;
    auto fail = [&](const std::string& why) {
        *error = why;
        return ParseResult::Error;
    };
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // FILE: any word that is no option, or every word after "--".
        if (!optionsEnded && args[i] == "--") {
            // Only the first "--" is swallowed. With the flag set, a second one falls through to
            // the FILE branch and is taken as a file name.
            optionsEnded = true;
            continue;
        }
        // An empty word is sent into this branch to get its own message. A lone "-" begins with a
        // dash, so it is treated as an option and ends as an unknown one unless "--" came before
        // it.
        if (optionsEnded || args[i].empty() || args[i][0] != '-') {
            if (args[i].empty()) return fail("the FILE to open has an empty name");
            // openFile doubles as the mark that a FILE was seen, which works because empty names
            // are refused one line earlier.
            if (!o.openFile.empty()) return fail("one FILE at a time ('" + o.openFile + "' and '" + args[i] + "')");
            o.openFile = args[i];
            continue;
        }
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // "--name=value" as well as "--name value".
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            // Only the first '=' splits, so "--data-dir=a=b" gives the folder "a=b". Short options
            // are not split: "-v=1" stays whole and is reported as unknown.
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            // Kept apart from the value itself, so that "--headless=" with nothing after the sign
            // still counts as having a value and is refused.
            hasValue = true;
        }
        // Gets the value from the part after '=' or else from the next word, advancing the loop's
        // own index so that this word is not parsed again. The next word is taken even if it
        // starts with a dash: "--frames --headless" takes "--headless" as the value, and the
        // number check then refuses it. False means that the words ran out; an empty value counts
        // as taken, so options that need text test for that themselves.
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
        } else if (name == "--version") {
            if (!noValue()) return fail("option '--version' takes no value");
            return ParseResult::Version;
        } else if (name == "--headless") {
            if (!noValue()) return fail("option '--headless' takes no value");
            o.headless = true;
        } else if (name == "--data-dir") {
            if (!takeValue() || value.empty()) return fail("option '--data-dir' needs a folder");
            o.dataDir = value;
        } else if (name == "--audio-api") {
            SoundDeviceStandalone::Api api;
            // A missing value and an unknown word fail separately, so the second message can quote
            // what was typed.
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
            // Parsing straight into o is harmless on failure, because o is dropped when an error
            // is returned.
            if (!takeValue() || !parseSize(value, &o.width, &o.height))
                return fail("option '--size' needs WIDTHxHEIGHT, each from 16 to 8192 (e.g. 1920x1080)");
            o.sizeGiven = true;
        } else if (name == "--scale") {
            double factor = 0;
            // Remembered so that the message quotes the refused text only if there was one:
            // "--scale 9" adds ", not '9'", a bare "--scale" at the end does not.
            const bool given = takeValue();
            if (!given || !parseScaleFactor(value, &factor))
                return fail("option '--scale' needs a factor from 0.5 to 4 (e.g. 1, 1.5, 2)" +
                            (given ? ", not '" + value + "'" : std::string()));
            o.scale = factor;
        } else if (name == "--record-sink") {
            if (!takeValue() || value.empty()) return fail("option '--record-sink' needs a file name");
            o.recordSink = value;
        } else if (name == "--test-note") {
            long key = 0;
            if (!takeValue() || !parseNumber(value, 0, 127, &key))
                return fail("option '--test-note' needs a MIDI key from 0 to 127");
            o.testNote = static_cast<int>(key);
        } else if (name == "--click" || name == "--hover" || name == "--right-click") {
            std::pair<double, double> point;
            if (!takeValue() || !parsePoint(value, &point))
                return fail("option '" + name + "' needs X,Y in window pixels (e.g. 1500,40)");
            // clicks and clickKinds are parallel lists: entry i of one describes entry i of the
            // other, so both must grow together. Sharing one branch also keeps the three options
            // in the order in which they were typed.
            o.clicks.push_back(point);
            o.clickKinds.push_back(name == "--hover"         ? AppOptions::ClickKind::hover
                                   : name == "--right-click" ? AppOptions::ClickKind::rightClick
                                                             : AppOptions::ClickKind::tap);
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
        } else if (name == "--new-instance") {
            if (!noValue()) return fail("option '--new-instance' takes no value");
            o.newInstance = true;
        } else if (name == "--verbose" || name == "-v") {
            if (!noValue()) return fail("option '--verbose' takes no value");
            o.verbose = true;
        } else {
            // Quotes the word as typed, including any "=value" part that was cut off name. No
            // branch has taken a value at this point, so i still refers to the option itself.
            return fail("unknown option '" + args[i] + "'");
        }
    }
    // Checked after the loop so that "--screenshot a.png --headless" is as good as the reverse
    // order.
    if (!o.headless) {
        if (!o.screenshot.empty()) return fail("--screenshot needs --headless");
        if (!o.clicks.empty()) return fail("--click, --hover and --right-click need --headless");
    }
    // Applies only to a --settle that was typed. The default settle of 10 is larger than the
    // default 5 frames, so an unconditional check would refuse a plain run; clickFrames() deals
    // with that case by clamping.
    if (o.settleGiven) {
        if (o.clicks.empty())
            return fail("--settle needs --click, --hover or --right-click (it counts the frames after the last click)");
        // Equality is allowed: --frames 10 --settle 10 leaves a span of 0, and clickFrames() puts
        // the clicks on frame 0.
        if (o.settle > o.frames)
            return fail("--settle " + std::to_string(o.settle) + " is more frames than the run draws (--frames " +
                        std::to_string(o.frames) + ")");
    }
    // The optional is tested before it is dereferenced; a run without --audio-api has no value to
    // compare and passes.
    if (!o.recordSink.empty() && o.audioApi && *o.audioApi != SoundDeviceStandalone::Api::None)
        return fail("--record-sink records the 'none' sink only");
    *options = o;
    return ParseResult::Run;
}

// Click i of n, counted from 1, lands on span * i / n rounded down, where span is frames minus
// settle. With 120 frames, settle 10 and three clicks the span is 110 and the result is 36, 73,
// 110. The frames never decrease, but they can coincide when there are more clicks than frames in
// the span. Without clicks the loop does not run, so nothing is divided by zero and the list is
// empty.
std::vector<int> clickFrames(const AppOptions& options) {
    std::vector<int> frames;
    // The default 5 frames with the default settle of 10 would give -5; clamped to 0, the clicks
    // fall on frame 0 instead of on a negative one that would not come up.
    const int span = std::max(0, options.frames - options.settle);
    const size_t n = options.clicks.size();
    for (size_t i = 0; i < n; ++i)
        frames.push_back(static_cast<int>(span * static_cast<double>(i + 1) / static_cast<double>(n)));
    return frames;
}

std::string helpText() { return cli::helpText(appDoc()); }

}  // namespace corvan
