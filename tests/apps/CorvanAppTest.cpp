// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program end to end: the built `corvan` run as a subprocess over a temporary data
// folder. Headless start-up and screenshot, the `none` sink's sound, a real JACK server, the
// signals that end it, and bad input.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HostilePlists.h"
#include "InterAppPanel.h"
#include "JackTestServer.h"
#include "SharedReferencePlist.h"
#include "Signal.h"
#include "TempDir.h"
#include "TextFiles.h"
#include "foundation/PlistExpansion.h"
#include "gpu/Image.h"
#include "media/AudioFile.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The program running with its stderr read through a pipe (stdout goes with it).
class Program {
public:
    // `env` entries set (value) or unset (empty value) for the child only. A `launcher` (a command
    // and its arguments) runs the program, its path and `args` appended.
    explicit Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {},
                     const std::vector<std::string>& launcher = {}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            for (const auto& [name, value] : env) {
                if (value.empty())
                    ::unsetenv(name.c_str());
                else
                    ::setenv(name.c_str(), value.c_str(), 1);
            }
            std::vector<std::string> copy = launcher;
            copy.push_back(CORVAN_EXE);
            copy.insert(copy.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : copy) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    pid_t pid() const { return pid_; }

    // Reads output until `text` shows or the time is up; true when it showed.
    bool waitFor(const std::string& text, double seconds) {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (output_.find(text) == std::string::npos) {
            if (Clock::now() >= until || !readSome(until)) return output_.find(text) != std::string::npos;
        }
        return true;
    }
    // Waits for the exit; the exit status, or -1 for a signal death or a timeout (then killed).
    int wait(double seconds) {
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (readSome(until)) {
        }
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                exited_ = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& output() const { return output_; }

private:
    // False at the end of the output or when the time is up.
    bool readSome(Clock::time_point until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 100))) <= 0) return Clock::now() < until;
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) return false;
        output_.append(buffer, static_cast<size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string output_;
};

// Under the sanitizers the program starts and draws several times slower than a release build.
constexpr double kStartSeconds = 120;

std::vector<std::string> withData(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"--data-dir", dir.path.string()});
    return args;
}

TEST(CorvanApp, HeadlessRunDrawsThePanelIntoAScreenshot) {
    TempDir dir;
    const fs::path shot = dir.path / "out.png";
    Program corvan(withData(dir, {"--headless", "--frames", "120", "--screenshot", shot.string()}));
    const int status = corvan.wait(kStartSeconds);
    ASSERT_EQ(status, 0) << corvan.output();
    EXPECT_NE(corvan.output().find("drawing with the CPU rasterizer"), std::string::npos) << corvan.output();
    // The default preset is loaded and names the window.
    EXPECT_NE(corvan.output().find("playing 'Corvan \u2014 "), std::string::npos) << corvan.output();

    const std::string png = slurp(shot);
    auto image = platform::gpu::decodePNG(reinterpret_cast<const uint8_t*>(png.data()), png.size());
    ASSERT_TRUE(image) << "no PNG at " << shot;
    EXPECT_EQ(image->width, 1920u);
    EXPECT_EQ(image->height, 1080u);
    // The panel, not one flat colour: many colours, bright and dark parts, spread over the image.
    std::set<uint32_t> colours;
    int darkest = 765, lightest = 0;
    for (size_t i = 0; i + 3 < image->pixels.size(); i += 4 * 7) {
        const uint8_t* p = &image->pixels[i];
        colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        darkest = std::min(darkest, p[0] + p[1] + p[2]);
        lightest = std::max(lightest, p[0] + p[1] + p[2]);
    }
    EXPECT_GT(colours.size(), 500u);
    EXPECT_GT(lightest - darkest, 300);
    // Each quarter of the window shows something other than one colour.
    for (int q = 0; q < 4; ++q) {
        const uint32_t x0 = (q % 2) * image->width / 2, y0 = (q / 2) * image->height / 2;
        std::set<uint32_t> inQuarter;
        for (uint32_t y = y0; y < y0 + image->height / 2; y += 5)
            for (uint32_t x = x0; x < x0 + image->width / 2; x += 5) {
                const uint8_t* p = &image->pixels[(size_t(y) * image->width + x) * 4];
                inQuarter.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            }
        EXPECT_GT(inQuarter.size(), 20u) << "quarter " << q;
    }
}

// A window's strongest frequency is an A: the default patch's arpeggio plays the held A4 in
// several octaves, so the note's pitch class, not its octave, tells that the key kept its pitch.
bool isAnA(double hz) {
    if (!(hz > 0)) return false;
    const double octaves = std::log2(hz / 440.0);
    return std::fabs(octaves - std::round(octaves)) < 0.02;  // about a quarter of a semitone
}

// The sound of the default patch with a held A4: level, and the note's pitch class in most windows.
void expectTheNote(const std::vector<float>& left, const std::vector<float>& right, double rate, bool strict) {
    ASSERT_GE(left.size(), static_cast<size_t>(rate)) << "at least a second of sound";
    EXPECT_TRUE(measure::allFinite(left) && measure::allFinite(right));
    EXPECT_GT(measure::rms(left), 0.01);
    EXPECT_GT(measure::rms(right), 0.01);
    EXPECT_LT(measure::peak(left), 1.5);
    int windows = 0, inTune = 0;
    for (size_t at = 0; at + 8192 <= left.size(); at += 8192, ++windows) {
        const std::vector<float> w(left.begin() + at, left.begin() + at + 8192);
        if (isAnA(measure::dominantFrequency(w, rate, 50, 5000))) ++inTune;
    }
    if (strict) {
        EXPECT_GE(inTune * 2, windows) << inTune << " of " << windows << " windows on an A";
    }
    EXPECT_GT(inTune, 0);
}

TEST(CorvanApp, TheNoneSinkReceivesTheDefaultPatchsSound) {
    TempDir dir;
    const fs::path wav = dir.path / "sink.wav";
    // 150 frames at 60 Hz: 2.5 s of the virtual clock.
    Program corvan(withData(dir, {"--headless", "--size", "640x360", "--frames", "150", "--test-note", "69",
                                  "--record-sink", wav.string()}));
    ASSERT_EQ(corvan.wait(kStartSeconds), 0) << corvan.output();
    std::string error;
    auto file = platform::AudioFile::openRead(wav.string(), &error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->info().channels, 2);
    const double rate = file->info().sampleRate;
    EXPECT_EQ(rate, 48000.0);
    std::vector<float> frames(static_cast<size_t>(rate) * 4 * 2);
    const int64_t n = file->readFrames(frames.data(), static_cast<int64_t>(frames.size() / 2));
    // The sink is drained in whole buffers as the virtual clock goes: 2.5 s within a buffer.
    EXPECT_NEAR(static_cast<double>(n), 2.5 * rate, 4096);
    std::vector<float> left, right;
    for (int64_t i = static_cast<int64_t>(rate / 5); i < n; ++i) {  // past the attack
        left.push_back(frames[2 * i]);
        right.push_back(frames[2 * i + 1]);
    }
    // No real time involved: nothing is lost, every window must hold the note.
    expectTheNote(left, right, rate, true);
}

// The audio page: a buffer size and a sample rate chosen with clicks take effect at once (the
// sink's recording, made at the old rate, stops rather than mixing two rates), and are kept: the
// next start plays at them.
TEST(CorvanApp, AudioPageChoicesApplyAtOnceAndAreKept) {
    TempDir dir;
    // At 1280x800: START PLAYING, settings, the buffer size list and its 1024, the sample rate
    // list beside it and its 96000.
    Program first(withData(dir, {"--headless",
                                 "--size",
                                 "1280x800",
                                 "--frames",
                                 "200",
                                 "--record-sink",
                                 (dir.path / "first.wav").string(),
                                 "--click",
                                 "505,693",
                                 "--click",
                                 "1071,36",
                                 "--click",
                                 "892,143",
                                 "--click",
                                 "880,325",
                                 "--click",
                                 "1106,143",
                                 "--click",
                                 "1106,289",
                                 "--click",
                                 "8000,8000"}));
    ASSERT_EQ(first.wait(kStartSeconds), 0) << first.output();
    EXPECT_NE(first.output().find("audio settings applied: 48000 Hz, 1024 frames"), std::string::npos) << first.output();
    EXPECT_NE(first.output().find("audio settings applied: 96000 Hz, 1024 frames"), std::string::npos) << first.output();
    EXPECT_NE(first.output().find("recording of the sink stops"), std::string::npos) << first.output();

    const fs::path wav = dir.path / "second.wav";
    Program second(withData(dir, {"--headless", "--size", "640x360", "--frames", "30", "--record-sink", wav.string()}));
    ASSERT_EQ(second.wait(kStartSeconds), 0) << second.output();
    EXPECT_EQ(second.output().find("audio settings applied"), std::string::npos) << second.output();
    std::string error;
    auto file = platform::AudioFile::openRead(wav.string(), &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->info().sampleRate, 96000.0);
}

#ifdef CORVAN_HAVE_JACK_CLIENT
TEST(CorvanApp, PlaysIntoARealJackServer) {
    jacktest::JackServer server;
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    jacktest::Recorder recorder(server.name(), 48000 * 4);
    ASSERT_NE(recorder.client, nullptr);

    TempDir dir;
    // No window but real audio: the frames run in real time, 8 s at most; the test ends it sooner.
    Program corvan(withData(dir, {"--headless", "--audio-api", "jack", "--size", "640x360", "--frames", "480",
                                  "--test-note", "69"}),
                   {{"JACK_DEFAULT_SERVER", server.name()}, {"JACK_NO_AUDIO_RESERVATION", "1"}});
    ASSERT_TRUE(corvan.waitFor("corvan: running", kStartSeconds)) << corvan.output();
    EXPECT_NE(corvan.output().find("audio through JACK (asked for)"), std::string::npos) << corvan.output();
    EXPECT_EQ(corvan.output().find("running silent"), std::string::npos) << corvan.output();
    // The program's two output ports, connected to the recorder.
    bool connected = false;
    for (int i = 0; i < 200 && !connected; ++i) {
        connected = jack_connect(recorder.client, "corvan:outport 0", "corvan-recorder:in_1") == 0 &&
                    jack_connect(recorder.client, "corvan:outport 1", "corvan-recorder:in_2") == 0;
        if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(connected) << corvan.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the attack, unrecorded
    recorder.recording = true;
    for (int i = 0; i < 400 && recorder.frames.load() < 48000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    recorder.recording = false;
    const size_t n = recorder.frames.load();
    ::kill(corvan.pid(), SIGTERM);
    ASSERT_EQ(corvan.wait(60), 0) << corvan.output();

    // The xruns the program reported (the last count it printed).
    uint64_t xruns = 0;
    for (size_t at = corvan.output().find("corvan: audio: "); at != std::string::npos;
         at = corvan.output().find("corvan: audio: ", at + 1))
        xruns = std::strtoull(corvan.output().c_str() + at + 15, nullptr, 10);
    std::vector<float> left(recorder.left.begin(), recorder.left.begin() + n);
    std::vector<float> right(recorder.right.begin(), recorder.right.begin() + n);
    // The held key sounds at its pitch (A4) all along; a machine too busy for the dummy server loses
    // buffers (reported as xruns), and then only some windows need to show it.
    expectTheNote(left, right, 48000, xruns == 0);
    // A lost buffer shows as a run of silence; there is none unless the program counted an xrun.
    if (xruns == 0) {
        EXPECT_LT(jacktest::longestSilence(left, 0), 64u);
    }
}
#endif

#ifdef CORVAN_HAVE_JACK_CLIENT
// Another JACK client connected to corvan's outputs is its host: the inter-app panel shows with its
// icon while the connection stands and hides when it goes; the screenshot shows it at the edge.
TEST(CorvanApp, AJackClientOnTheOutputsShowsTheInterAppPanel) {
    jacktest::JackServer server;
    if (const std::string why = server.start(); !why.empty()) GTEST_SKIP() << why;
    jacktest::Recorder recorder(server.name(), 1024);
    ASSERT_NE(recorder.client, nullptr);

    TempDir dir;
    const fs::path shot = dir.path / "inter-app.png";
    // The click near the end closes the quick start of a first run, which covers the screen.
    Program corvan(withData(dir, {"--headless", "--audio-api", "jack", "--size", "640x360", "--frames", "900",
                                  "--click", "185,325", "--settle", "30", "--screenshot", shot.string()}),
                   {{"JACK_DEFAULT_SERVER", server.name()}, {"JACK_NO_AUDIO_RESERVATION", "1"}});
    ASSERT_TRUE(corvan.waitFor("corvan: running", kStartSeconds)) << corvan.output();
    auto connect = [&] {
        for (int i = 0; i < 200; ++i) {
            if (jack_connect(recorder.client, "corvan:outport 0", "corvan-recorder:in_1") == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    const std::string shows = "'corvan-recorder' takes corvan's output: the inter-app panel shows it as the host";
    const std::string hides = "'corvan-recorder' no longer takes corvan's output: the inter-app panel hides";
    EXPECT_EQ(corvan.output().find(shows), std::string::npos) << corvan.output();
    ASSERT_TRUE(connect()) << corvan.output();
    ASSERT_TRUE(corvan.waitFor(shows, 10)) << corvan.output();
    ASSERT_EQ(jack_disconnect(recorder.client, "corvan:outport 0", "corvan-recorder:in_1"), 0);
    ASSERT_TRUE(corvan.waitFor(hides, 10)) << corvan.output();
    // Connected again for the screenshot at the end of the run.
    ASSERT_TRUE(connect()) << corvan.output();
    const size_t first = corvan.output().find(shows);
    for (int i = 0; i < 100 && corvan.output().find(shows, first + 1) == std::string::npos; ++i)
        corvan.waitFor("(reads on for a tenth of a second)", 0.1);
    ASSERT_NE(corvan.output().find(shows, first + 1), std::string::npos) << corvan.output();
    ASSERT_EQ(corvan.wait(120), 0) << corvan.output();

    // The host icon's colour fills a patch at the window's left edge, below the toolbar.
    std::ifstream in(shot, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto image = platform::gpu::decodePNG(bytes.data(), bytes.size());
    ASSERT_TRUE(image) << corvan.output();
    // hostColour("corvan-recorder"), as the program makes it.
    const platform::Colour colour = corvan::hostColour("corvan-recorder");
    size_t matching = 0;
    for (uint32_t y = 0; y < std::min(image->height, 240u); ++y)
        for (uint32_t x = 0; x < 80; ++x) {
            const uint8_t* p = &image->pixels[(size_t{y} * image->width + x) * 4];
            if (std::abs(p[0] - colour.red * 255) < 4 && std::abs(p[1] - colour.green * 255) < 4 &&
                std::abs(p[2] - colour.blue * 255) < 4)
                ++matching;
        }
    EXPECT_GT(matching, 600u) << "the host icon is not in the screenshot";
}
#endif

TEST(CorvanApp, SignalsSaveTheStateAndEndTheProgram) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        TempDir dir;
        Program corvan(withData(dir, {"--headless", "--size", "640x360", "--frames", "10000000"}));
        ASSERT_TRUE(corvan.waitFor("corvan: running", kStartSeconds)) << corvan.output();
        // Whatever the start wrote goes: the files must come from the shutdown.
        const fs::path state = dir.path / "caches" / "PATCH.crvp";
        const fs::path prefs = dir.path / "config" / "defaults.plist";
        std::error_code ignored;
        fs::remove(state, ignored);
        ::kill(corvan.pid(), sig);
        // The bound only keeps a hung program from holding the suite; how fast it ends is the
        // start-up benchmark's business, not a test's.
        EXPECT_EQ(corvan.wait(60), 0) << corvan.output();
        EXPECT_TRUE(fs::exists(state)) << corvan.output();
        EXPECT_NE(slurp(prefs).find("modularZoomScale"), std::string::npos) << "the panel preferences are saved";
    }
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A save that fails at the end is said once, not lost without a word, and the exit status tells
// a script: the patch behind a folder in its way, the preferences behind a file where their folder
// goes (a plain chmod would not stop a test running as root).
TEST(CorvanApp, SavesThatFailAtExitAreSaidOnceAndEndWithStatusOne) {
    struct Case {
        const char* name;
        bool blockState, blockPreferences;
    };
    for (const Case c : {Case{"the patch", true, false}, Case{"the preferences", false, true}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Program corvan(withData(dir, {"--headless", "--size", "640x360", "--frames", "10000000"}));
        ASSERT_TRUE(corvan.waitFor("corvan: running", kStartSeconds)) << corvan.output();
        const fs::path state = dir.path / "caches" / "PATCH.crvp";
        const fs::path prefs = dir.path / "config" / "defaults.plist";
        std::error_code ignored;
        if (c.blockState) {
            fs::remove(state, ignored);
            fs::create_directories(state / "in-the-way");
        }
        if (c.blockPreferences) {
            fs::remove_all(dir.path / "config", ignored);
            std::ofstream(dir.path / "config") << "not a folder";
        }
        ::kill(corvan.pid(), SIGTERM);
        EXPECT_EQ(corvan.wait(60), 1) << corvan.output();
        const std::string& said = corvan.output();
        EXPECT_EQ(occurrences(said, "cannot save '" + state.string() + "'"), c.blockState ? 1u : 0u) << said;
        EXPECT_EQ(occurrences(said, "cannot save '" + prefs.string() + "'"), c.blockPreferences ? 1u : 0u) << said;
        EXPECT_EQ(occurrences(said, "corvan: not saved at exit: "), 1u) << said;
        EXPECT_EQ(occurrences(said, "the patch to '" + state.string() + "' (the earlier one is kept)"), c.blockState ? 1u : 0u)
            << said;
        EXPECT_EQ(occurrences(said, "the preferences to '" + prefs.string() + "'"), c.blockPreferences ? 1u : 0u) << said;
        if (c.blockState) {
            EXPECT_TRUE(fs::is_directory(state / "in-the-way"));
        }
    }
}

// Temporary files of saves that a killed run left (kill -9 between the write and the rename) go
// at the next start, from every folder the program saves in, and an older version's leftover
// beside the preset it was saving; a live writer's file, a user's files that only look alike and
// files outside the program's folders stay.
TEST(CorvanApp, TheStartRemovesTheTemporaryFilesOfKilledSaves) {
    TempDir dir;
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string was = std::to_string(ended);
    const auto ours = [&](int n) { return ".corvan-tmp-" + was + "-" + std::to_string(n) + "-0123456789abcdef"; };
    const auto old = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "cut short";
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
    };
    const fs::path bank = dir.path / "shared" / "presets" / "MINE";
    const std::vector<fs::path> go = {dir.path / "caches" / ours(1), dir.path / "config" / ours(2),
                                      dir.path / "app" / ours(3), bank / (".X.crvp.tmp-" + was + "-" + was + "-0")};
    // This test's process runs: its file is a live writer's, however old.
    std::string live;
    {
        std::ifstream stat("/proc/self/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 1));
        std::string field;
        for (int i = 0; i < 20; ++i) fields >> field;
        live = ".corvan-tmp-" + std::to_string(::getpid()) + "-" + field + "-0123456789abcdef";
    }
    const std::vector<fs::path> stay = {dir.path / "caches" / live,
                                        dir.path / "caches" / ("PATCH.crvp.tmp-" + was + "-1-0"),
                                        dir.path / "shared" / (".mix.tmp-" + was + "-12-25"),
                                        bank / (".LOST.crvp.tmp-" + was + "-1-0"),
                                        bank / "X.crvp",
                                        dir.path / ours(4)};
    for (const fs::path& p : go) old(p);
    for (const fs::path& p : stay) old(p);
    Program corvan(withData(dir, {"--headless", "--size", "640x360", "--frames", "3", "--verbose"}));
    EXPECT_EQ(corvan.wait(kStartSeconds), 0) << corvan.output();
    for (const fs::path& p : go) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : stay) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_NE(corvan.output().find("corvan: removed 4 temporary files that ended runs left in the user folders"),
              std::string::npos)
        << corvan.output();
}

// A signal in the start, here while it restores a patch of 20,000 cables to modules that do not
// exist, ends the program: with 128 plus the signal and a word on what was not saved when the
// start could not stop in order. Started in full, the same patch's refusals are summed in one line.
TEST(CorvanApp, SignalsEndALongStartAndRefusalsAreSummed) {
    auto patchOfUnknownCables = [](const fs::path& file) {
        std::ofstream out(file);
        out << "{\n\t\"globals\": {\n\t\t\"ver\": 2,\n\t},\n\t\"params\": {\n\t},\n\t\"wires\": {\n";
        for (int i = 0; i < 20000; ++i)
            out << "\t\t{\"color\": \"red\", [\"gone" << i << "\", \"out\"]: [\"trunk\", \"left\"]},\n";
        out << "\t}\n}\n";
    };
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        TempDir dir;
        fs::create_directories(dir.path / "caches");
        patchOfUnknownCables(dir.path / "caches" / "PATCH.crvp");
        Program corvan(withData(dir, {"--headless", "--size", "640x360", "--frames", "10000000"}));
        ASSERT_TRUE(corvan.waitFor("corvan: audio through", kStartSeconds)) << corvan.output();
        ::kill(corvan.pid(), sig);
        const int status = corvan.wait(60);
        // On a fast machine the start may be through within the grace the program gives it: it
        // then stops in order (StopSignalsTest holds the busy case to the grace).
        if (status == 0) {
            EXPECT_NE(corvan.output().find("corvan: quitting on a signal"), std::string::npos) << corvan.output();
        } else {
            EXPECT_EQ(status, 128 + sig) << corvan.output();
            EXPECT_NE(corvan.output().find("corvan: stopped by signal " + std::to_string(sig) +
                                           " while busy, before it could stop in order; the patch and the "
                                           "preferences were not saved"),
                      std::string::npos)
                << corvan.output();
        }
    }
    TempDir dir;
    fs::create_directories(dir.path / "caches");
    patchOfUnknownCables(dir.path / "caches" / "PATCH.crvp");
    Program corvan(withData(dir, {"--headless", "--size", "640x360", "--frames", "10000000"}));
    ASSERT_TRUE(corvan.waitFor("corvan: running", kStartSeconds)) << corvan.output().substr(0, 4000);
    ::kill(corvan.pid(), SIGTERM);
    EXPECT_EQ(corvan.wait(60), 0) << corvan.output().substr(0, 4000);
    EXPECT_EQ(occurrences(corvan.output(), "20000 name a jack the patch does not have (e.g. \"gone0, out\""), 1u)
        << corvan.output().substr(0, 4000);
    EXPECT_LT(occurrences(corvan.output(), "gone"), 10u) << corvan.output().substr(0, 4000);
}

TEST(CorvanApp, WindowOnSdlsOffscreenDriverDrawsAndQuitsOnSigterm) {
    // SDL's offscreen driver asked for by name: a real window path (OpenGL through EGL when Mesa
    // offers it, else the CPU rasterizer) without a display.
    TempDir dir;
    // Mesa's EGL driver keeps two small blocks to the end of the process; LeakSanitizer would turn
    // them into a failing exit status (and its scan into a slow exit), so it is off for this run.
    Program corvan(withData(dir, {"--audio-api", "none", "--size", "640x360"}),
                   {{"SDL_VIDEODRIVER", "offscreen"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_TRUE(corvan.waitFor("corvan: running", kStartSeconds)) << corvan.output();
    const bool gl = corvan.output().find("drawing with OpenGL in the window's context") != std::string::npos;
    const bool cpu = corvan.output().find("drawing with the CPU rasterizer, shown through SDL's window surface") != std::string::npos;
    EXPECT_TRUE(gl != cpu) << corvan.output();
    EXPECT_NE(corvan.output().find("640x360 points"), std::string::npos) << corvan.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // some frames shown
    ::kill(corvan.pid(), SIGTERM);
    EXPECT_EQ(corvan.wait(60), 0) << corvan.output();
    EXPECT_TRUE(fs::exists(dir.path / "caches" / "PATCH.crvp"));
}

TEST(CorvanApp, BadInputEndsWithAMessageOrStartsWithDefaults) {
    {
        Program corvan({"--frobnicate"});
        EXPECT_EQ(corvan.wait(30), 2);
        EXPECT_NE(corvan.output().find("unknown option '--frobnicate'"), std::string::npos) << corvan.output();
    }
    {
        Program corvan({"--help"});
        EXPECT_EQ(corvan.wait(30), 0);
        for (const char* option : {"--data-dir", "--audio-api", "--headless", "--frames", "--screenshot", "--size",
                                   "--record-sink", "--test-note", "--click", "--settle", "--verbose"})
            EXPECT_NE(corvan.output().find(option), std::string::npos) << option;
    }
    {
        Program corvan({"--version"});
        EXPECT_EQ(corvan.wait(30), 0);
        EXPECT_TRUE(std::regex_search(corvan.output(), std::regex(R"(^corvan \d+\.\d+\.\d+ \(build \d+\)\n)")))
            << corvan.output();
    }
    {
        // No display and no --headless.
        TempDir dir;
        Program corvan(withData(dir, {}), {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}});
        EXPECT_EQ(corvan.wait(kStartSeconds), 1);
        EXPECT_NE(corvan.output().find("no display"), std::string::npos) << corvan.output();
    }
    {
        // Corrupt preferences and a stray file where the caches folder belongs: moved aside, the
        // program starts with defaults.
        TempDir dir;
        fs::create_directories(dir.path / "config");
        std::ofstream(dir.path / "config" / "defaults.plist") << "<plist><dict><key>broken";
        std::ofstream(dir.path / "caches") << "not a folder";
        Program corvan(withData(dir, {"--headless", "--size", "640x360", "--frames", "2"}));
        EXPECT_EQ(corvan.wait(kStartSeconds), 0) << corvan.output();
        EXPECT_EQ(slurp(dir.path / "config" / "defaults.plist.corrupt"), "<plist><dict><key>broken");
        EXPECT_EQ(slurp(dir.path / "caches.corrupt"), "not a folder");
        EXPECT_TRUE(fs::is_directory(dir.path / "caches"));
        EXPECT_NE(corvan.output().find("moved aside"), std::string::npos) << corvan.output();
    }
    {
        // Preferences of 64 KB whose arrays share one data object down 14 levels: a gigabyte read by
        // copying every use. Refused as the file is read, moved aside, and the program starts with
        // defaults.
        TempDir dir;
        fs::create_directories(dir.path / "config");
        const std::vector<uint8_t> bomb = sharedDataPlist(14, 64 << 10);
        const std::string bytes(bomb.begin(), bomb.end());
        std::ofstream(dir.path / "config" / "defaults.plist", std::ios::binary) << bytes;
        Program corvan(withData(dir, {"--headless", "--size", "640x360", "--frames", "2"}));
        EXPECT_EQ(corvan.wait(kStartSeconds), 0) << corvan.output();
        EXPECT_EQ(slurp(dir.path / "config" / "defaults.plist.corrupt"), bytes);
        EXPECT_NE(corvan.output().find("more than " + std::to_string(platform::kPlistByteLimit) + " bytes"),
                  std::string::npos)
            << corvan.output();
        EXPECT_NE(corvan.output().find("starting with defaults"), std::string::npos) << corvan.output();
        // What is written at the end is the defaults, not the gigabyte.
        EXPECT_LT(fs::file_size(dir.path / "config" / "defaults.plist"), 64u << 10);
    }
    {
        // Preferences made to overflow a recursive reader's stack (a chain of 95,000 arrays behind a
        // bad key) and 260,000 nested XML arrays: each refused, moved aside, and the program starts.
        const std::vector<uint8_t> chain = chainBehindBadReference(95'000);
        for (const std::string& bytes : {std::string(chain.begin(), chain.end()), deepXmlArrays(260'000)}) {
            TempDir dir;
            fs::create_directories(dir.path / "config");
            std::ofstream(dir.path / "config" / "defaults.plist", std::ios::binary) << bytes;
            Program corvan(withData(dir, {"--headless", "--size", "640x360", "--frames", "2"}));
            EXPECT_EQ(corvan.wait(kStartSeconds), 0) << corvan.output();
            EXPECT_EQ(slurp(dir.path / "config" / "defaults.plist.corrupt"), bytes);
            EXPECT_NE(corvan.output().find("starting with defaults"), std::string::npos) << corvan.output();
        }
    }
    {
        // A screenshot that cannot be written fails the run, before anything is drawn.
        TempDir dir;
        const std::string shot = (dir.path / "no" / "such" / "folder" / "shot.png").string();
        Program corvan(withData(dir, {"--headless", "--frames", "2", "--screenshot", shot}));
        EXPECT_EQ(corvan.wait(kStartSeconds), 1);
        EXPECT_NE(corvan.output().find("cannot write the screenshot '" + shot + "'"), std::string::npos) << corvan.output();
        EXPECT_EQ(corvan.output().find("corvan: running"), std::string::npos) << corvan.output();
    }
    {
        // A folder that is there but takes no file: found out at the end, and the run fails.
        TempDir dir;
        Program corvan(withData(dir, {"--headless", "--frames", "2", "--screenshot", "/proc/corvan-shot.png"}));
        EXPECT_EQ(corvan.wait(kStartSeconds), 1);
        EXPECT_NE(corvan.output().find("cannot write the screenshot '/proc/corvan-shot.png'"), std::string::npos)
            << corvan.output();
    }
}

// The start's splash counts the steps it expects, on a first start and on one that restores a
// changed patch; the usage log records the start and the stay in the foreground, under one
// instance identifier; and the system's power-saving state is read again while the program runs.
TEST(CorvanApp, SplashUsageLogAndPowerStateThroughTheProgram) {
    TempDir dir;
    const fs::path profile = dir.path / "sys" / "firmware" / "acpi" / "platform_profile";
    fs::create_directories(profile.parent_path());
    std::ofstream(profile) << "balanced\n";
    const std::map<std::string, std::string> env{{"CORVAN_SYS_ROOT", (dir.path / "sys").string()}};
    auto expectOneCount = [](const std::string& output) {
        EXPECT_EQ(output.find("SPLASH VIEW HAS WRONG TOTAL COUNT"), std::string::npos) << output;
        const size_t at = output.find("corvan: the panel loaded in ");
        ASSERT_NE(at, std::string::npos) << output;
        unsigned steps = 0, expected = 0;
        ASSERT_EQ(std::sscanf(output.c_str() + at, "corvan: the panel loaded in %u steps (the splash expects %u)", &steps,
                              &expected), 2);
        EXPECT_GT(steps, 0u);
        EXPECT_EQ(steps, expected);
    };
    {
        // A first start; NEW PRESET leaves a patch without the default's cables for the next one.
        Program corvan(withData(dir, {"--headless", "--size", "1280x800", "--frames", "200", "--verbose", "--click",
                                      "505,693", "--click", "1251,488", "--click", "1032,139", "--click", "8000,8000"}),
                       env);
        ASSERT_EQ(corvan.wait(kStartSeconds), 0) << corvan.output();
        expectOneCount(corvan.output());
        EXPECT_EQ(corvan.output().find("power saving"), std::string::npos) << "no change, nothing said";
    }
    {
        Program corvan(withData(dir, {"--headless", "--size", "640x360", "--frames", "10000000", "--verbose"}), env);
        ASSERT_TRUE(corvan.waitFor("corvan: running", kStartSeconds)) << corvan.output();
        expectOneCount(corvan.output());
        std::ofstream(profile) << "low-power\n";
        EXPECT_TRUE(corvan.waitFor("corvan: power saving on: the panel draws at 30 frames a second", 60)) << corvan.output();
        std::ofstream(profile) << "balanced\n";
        EXPECT_TRUE(corvan.waitFor("corvan: power saving off: the panel draws at the display's rate", 60)) << corvan.output();
        ::kill(corvan.pid(), SIGTERM);
        ASSERT_EQ(corvan.wait(60), 0) << corvan.output();
    }
    // Two runs: each a start and one stretch in the foreground, with its own identifier.
    std::istringstream log(slurp(dir.path / "state" / "usage-events.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << slurp(dir.path / "state" / "usage-events.log");
    auto instance = [](const std::string& line) {
        const size_t at = line.find("\"InstanceID\":\"");
        return at == std::string::npos ? std::string() : line.substr(at, line.find('"', at + 14) - at);
    };
    for (int run = 0; run < 2; ++run) {
        const std::string& start = lines[2 * run];
        const std::string& stay = lines[2 * run + 1];
        EXPECT_NE(start.find("\"event\":\"Start\",\"parameters\":{\"Audio\":\"none\""), std::string::npos) << start;
        EXPECT_NE(start.find("\"Window\":false"), std::string::npos) << start;
        EXPECT_NE(stay.find("\"event\":\"Foreground\",\"parameters\":{\"DurationInSecs\":"), std::string::npos) << stay;
        EXPECT_FALSE(instance(start).empty()) << start;
        EXPECT_EQ(instance(start), instance(stay));
    }
    EXPECT_NE(instance(lines[0]), instance(lines[2]));
}

// What the program itself wrote: a sanitizer build appends its suppression report at exit.
std::string ownLines(const std::string& text) {
    return text.substr(0, text.find("-----------------------------------------------------"));
}

TEST(CorvanApp, StartSaysWhatAUserCanActOnAndTracesOnlyWithVerbose) {
    const bool sequencer = fs::exists("/dev/snd/seq");
    {
        // A first start on a fresh folder: a few lines, each the program's own.
        TempDir dir;
        Program corvan(withData(dir, {"--headless", "--size", "640x360", "--frames", "2"}));
        ASSERT_EQ(corvan.wait(kStartSeconds), 0) << corvan.output();
        const std::string lines = ownLines(corvan.output());
        std::istringstream read(lines);
        int count = 0;
        for (std::string line; std::getline(read, line); ++count)
            EXPECT_EQ(line.rfind("corvan: ", 0), 0u) << "a line that is not the program's own: '" << line << "'";
        EXPECT_LE(count, 8) << lines;
        EXPECT_NE(lines.find("corvan: running\n"), std::string::npos) << lines;
        if (!sequencer) {
            EXPECT_NE(lines.find("MIDI is off"), std::string::npos) << lines;
        }
    }
    {
        TempDir dir;
        Program corvan(withData(dir, {"--headless", "--size", "640x360", "--frames", "2", "--verbose"}));
        ASSERT_EQ(corvan.wait(kStartSeconds), 0) << corvan.output();
        const std::string lines = ownLines(corvan.output());
        // The traces, with the screen's real size.
        for (const char* trace : {"View controller set up with view frame {{0, 0}, {640, 360}}", "Adding texture atlas ",
                                  "Filestructure : copying bundled '", "ZVCorvanAudioUnit initWithComponentDescription:"})
            EXPECT_NE(lines.find(trace), std::string::npos) << trace << "\n" << lines;
        if (!sequencer) {
            EXPECT_NE(lines.find("MidiInCore::initialize: error creating OS-X MIDI client object."), std::string::npos) << lines;
        }
        EXPECT_NE(lines.find("corvan: running\n"), std::string::npos) << lines;
    }
}

// The launcher that runs `corvan` as on a machine without a sound card: none where this one has
// no /dev/snd; where it has one, a mount namespace of its own with an empty /dev/snd; nullopt
// where such a namespace cannot be made (no privilege for it).
std::optional<std::vector<std::string>> withoutSoundCards() {
    if (!fs::exists("/dev/snd")) return std::vector<std::string>{};
    static const bool canHide = std::system("unshare -m sh -c 'mount -t tmpfs none /dev/snd' >/dev/null 2>&1") == 0;
    if (!canHide) return std::nullopt;
    return std::vector<std::string>{"unshare", "-m", "sh", "-c", "mount -t tmpfs none /dev/snd && exec \"$0\" \"$@\""};
}

TEST(CorvanApp, NoSoundCardOrJackServerIsSaidInAFewLinesAndTheLibrariesSpeakOnlyWithVerbose) {
    TempDir scratch;
    // An ALSA configuration that knows no card: its default devices name one that is not there.
    const fs::path noCards = scratch.path / "no-cards.conf";
    std::ofstream(noCards) << "pcm.!default { type hw card \"corvan_no_card\" }\n"
                              "ctl.!default { type hw card \"corvan_no_card\" }\n";
    // No JACK server under this name, no PulseAudio or PipeWire socket: a default start picks ALSA.
    const std::map<std::string, std::string> noServers = {
        {"JACK_DEFAULT_SERVER", "corvan-absent-" + std::to_string(::getpid())},
        {"PULSE_SERVER", ""},
        {"XDG_RUNTIME_DIR", scratch.path.string()}};
    const std::optional<std::vector<std::string>> hidden = withoutSoundCards();
    const std::vector<std::string> headless = {"--headless", "--size", "640x360", "--frames", "2"};
    auto plus = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
        a.insert(a.end(), more);
        return a;
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::optional<std::vector<std::string>> launcher;  // nullopt: the case cannot run here
        bool window;
        const char* advice;                   // how the "running silent" line goes on
        std::vector<std::string> libraries;   // the marks of the libraries' lines with --verbose
    };
    std::map<std::string, std::string> windowed = noServers;
    windowed["SDL_VIDEODRIVER"] = "offscreen";
    windowed["ASAN_OPTIONS"] = "detect_leaks=0";  // Mesa's EGL keeps two blocks to the end
    std::map<std::string, std::string> alsaWithoutCards = noServers;
    alsaWithoutCards["ALSA_CONFIG_PATH"] = noCards.string();
    const Case cases[] = {
        {"a default start with a window on the stock ALSA configuration", {"--size", "640x360", "--renderer", "cpu"},
         windowed, hidden, true, "Connect a sound card", {"libjack: ", "ALSA lib "}},
        {"ALSA asked for, no card in its configuration", plus(headless, {"--audio-api", "alsa"}), alsaWithoutCards,
         std::vector<std::string>{}, false, "Connect a sound card", {"ALSA lib "}},
        {"JACK asked for, no server", plus(headless, {"--audio-api", "jack"}), noServers, std::vector<std::string>{},
         false, "Start a JACK server", {"libjack: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.launcher) {
            std::printf("skipped '%s': no mount namespace to hide /dev/snd in\n", c.what);
            continue;
        }
        auto run = [&](bool verbose) {
            TempDir dir;
            Program corvan(withData(dir, verbose ? plus(c.args, {"--verbose"}) : c.args), c.env, *c.launcher);
            if (c.window) {
                EXPECT_TRUE(corvan.waitFor("corvan: running", kStartSeconds)) << corvan.output();
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                ::kill(corvan.pid(), SIGTERM);
            }
            EXPECT_EQ(corvan.wait(kStartSeconds), 0) << corvan.output();
            return ownLines(corvan.output());
        };
        {
            const std::string lines = run(false);
            std::istringstream read(lines);
            int count = 0;
            for (std::string line; std::getline(read, line); ++count)
                EXPECT_EQ(line.rfind("corvan: ", 0), 0u) << "a line that is not the program's own: '" << line << "'";
            EXPECT_LE(count, 8) << lines;
            EXPECT_NE(lines.find(std::string("running silent. ") + c.advice), std::string::npos) << lines;
        }
        {
            const std::string lines = run(true);
            for (const std::string& mark : c.libraries)
                EXPECT_NE(lines.find("\n" + mark), std::string::npos) << mark << "\n" << lines;
            // Every line of the libraries' own is marked, none printed by them directly.
            std::istringstream read(lines);
            for (std::string line; std::getline(read, line);)
                for (const char* own : {"cannot find card", "Cannot get card index", "Cannot connect to server",
                                        "jack server is not running", "JackShmReadWritePtr"})
                    if (line.find(own) != std::string::npos) {
                        EXPECT_TRUE(line.rfind("ALSA lib ", 0) == 0 || line.rfind("libjack: ", 0) == 0) << line;
                    }
        }
    }
}

}  // namespace
