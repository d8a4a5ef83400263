// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the CLAP and VST3 hosts of the real-time check share: their options, the preloaded shim's
// calls, an audio thread of their own that plays stereo blocks of kBlock frames at about twice
// real time (a 220 Hz tone into the effect, the output's peak and finiteness watched), and the
// rounds on the main thread beside it: every state loaded while it plays, now and then saved and
// loaded again, the format's own load midway, a deactivate/activate every fifth round, and the
// verdict. Each host keeps its format's part (PlayedPlugin): the events of a block, the render
// call, and how the plug-in is activated, loaded and saved.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rt {

inline constexpr double kRate = 48000.0;
inline constexpr uint32_t kBlock = 256;

struct Options {
    std::string tag;    // what the host's lines start with: rt-FORMAT-host
    std::string which;  // instrument or effect
    std::string path;   // the plug-in's object
    long blocksPerState = 160;
    std::vector<std::string> statePaths;
    bool effect() const { return which == "effect"; }
};

// corvan_rt_FORMAT_host --FORMAT PATH --plugin instrument|effect [--blocks N] [STATE...]; without
// them, the usage (PATH named pathName) is printed and nothing returned.
std::optional<Options> parseOptions(int argc, char** argv, const char* format, const char* pathName);

// The state files' bytes, in their order.
std::vector<std::vector<uint8_t>> readStates(const std::vector<std::string>& paths);

// The format's part of a host. The audio thread calls prepare() then, counted by the shim,
// process() for block n; the main thread calls the rest, the audio thread paused around stop()
// and start() between rounds.
class PlayedPlugin {
public:
    virtual ~PlayedPlugin() = default;
    // The block's events and buffers: two channels each, the same arrays every block, the
    // effect's input already in `in`.
    virtual void prepare(long n, float** in, float** out) = 0;
    // The render call, and what else a host calls on its audio thread.
    virtual void process(long n) = 0;
    // Activates and starts processing; false when the plug-in would not.
    virtual bool start() = 0;
    // Stops processing and deactivates.
    virtual void stop() = 0;
    virtual bool loadState(const std::vector<uint8_t>& bytes) = 0;
    // Empty when the plug-in would not save.
    virtual std::vector<uint8_t> saveState() = 0;
    // Midway through a round, after its state: the format's own way to load (false: refused).
    virtual bool midway(size_t round) = 0;
    // After the rounds, stopped: the plug-in destroyed and its module left.
    virtual void close() = 0;
    // The format's own verdict after the common ones; false fails the run (it says why).
    virtual bool verdict(const Options&) { return true; }
    // What a refusal is of, in the report: "state(s)" unless the format loads more.
    virtual const char* refusable() const { return "state(s)"; }
};

// Plays `plugin` over the states (at least eight rounds) with the shim counting its render calls
// and returns the exit status: 0 when it played sound, finite, with nothing refused and no
// forbidden call, 1 when not, 2 when it could not run.
int play(PlayedPlugin& plugin, const Options& options, const std::vector<std::vector<uint8_t>>& states);

// What the dynamic loader said last, copied: the shim's wrappers look their real functions up
// with dlsym on first use (fprintf's among them), which frees the loader's message.
std::string loaderError();

// Finds the preloaded shim's calls; false, after saying so, when it is not preloaded.
bool findShim(const Options& options);

}  // namespace rt
