// SPDX-License-Identifier: GPL-3.0-or-later
// corvan-render end to end: the built program run on a temporary data folder.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "FacadeRig.h"
#include "RepeatedNote.h"
#include "Signal.h"
#include "foundation/StorageRoots.h"
#include "media/AudioFile.h"

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

// A saw (8' range) straight into both trunk inputs: it sounds at the pitch of the note held,
// without an envelope in the way.
const char* const kSawPreset =
    "{\n"
    "\t\"globals\": {\n"
    "\t\t\"ver\": 2,\n"
    "\t\t\"description\": \"test saw\",\n"
    "\t\t\"bank\": \"TEST\",\n"
    "\t\t\"name\": \"SAW\",\n"
    "\t},\n"
    "\t\"params\": {\n"
    "\t\t\"vco0_range_k\": 4.000000,\n"
    "\t},\n"
    "\t\"wires\": {\n"
    "\t\t{\"color\": \"red\", [\"vco0\", \"saw\", \"vco0_saw\"]: [\"trunk\", \"left\", \"trunk_left\"]},\n"
    "\t\t{\"color\": \"red\", [\"vco0\", \"saw\", \"vco0_saw\"]: [\"trunk\", \"right\", \"trunk_right\"]},\n"
    "\t}\n"
    "}\n";

// The host's input through the audio bridge straight to the left trunk input.
const char* const kBridgePreset =
    "{\n"
    "\t\"globals\": {\n"
    "\t\t\"ver\": 2,\n"
    "\t},\n"
    "\t\"params\": {\n"
    "\t},\n"
    "\t\"wires\": {\n"
    "\t\t{\"color\": \"red\", [\"audiobridge\", \"from_port0\"]: [\"trunk\", \"left\"]},\n"
    "\t}\n"
    "}\n";

// Format 0, 96 pulses a beat at the default 120 BPM: A3 from 0 to 1 s.
std::string oneNoteMidi() {
    const unsigned char bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                   'M', 'T', 'r', 'k', 0, 0, 0, 13,
                                   0x00, 0x90, 57, 100,
                                   0x81, 0x40, 0x80, 57, 0,
                                   0x00, 0xFF, 0x2F, 0x00};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// A format-0 file at 96 pulses a beat (120 BPM: a beat is 0.5 s) from (tick, message) pairs in
// time order.
std::string midiFile(const std::vector<std::pair<int, std::vector<uint8_t>>>& events) {
    std::string track;
    int last = 0;
    auto vlq = [&](int v) {
        std::string bytes(1, static_cast<char>(v & 0x7F));
        for (v >>= 7; v > 0; v >>= 7) bytes.insert(bytes.begin(), static_cast<char>(0x80 | (v & 0x7F)));
        track += bytes;
    };
    for (const auto& [tick, message] : events) {
        vlq(tick - last);
        last = tick;
        track.append(message.begin(), message.end());
    }
    track += std::string("\x00\xFF\x2F\x00", 4);
    std::string file("MThd\0\0\0\6\0\0\0\1\0\x60", 14);
    file += "MTrk";
    for (int shift = 24; shift >= 0; shift -= 8) file += static_cast<char>((track.size() >> shift) & 0xFF);
    return file + track;
}

bool factoryPresetsInstalled() {
    return fs::exists(platform::defaultStorageRoots().resources + "presets/ARPEGGIO/ARPEGGIATEDPLUCK.crvp");
}

class RenderCommand : public ::testing::Test {
protected:
    StorageTree tree;  // a fresh temporary folder; only its root is used here
    std::string dir() const { return tree.root + "/run"; }
    std::string dataDir() const { return tree.root + "/data"; }
    std::string path(const std::string& name) const { return dir() + "/" + name; }

    void SetUp() override { fs::create_directories(dir()); }

    // Runs the program with --data-dir on the test's data folder (unless told otherwise).
    RunResult run(const std::vector<std::string>& args, bool withDataDir = true) {
        std::string command = quoted(CORVAN_RENDER_EXE);
        if (withDataDir) command += " --data-dir " + quoted(dataDir());
        for (const auto& a : args) command += " " + quoted(a);
        command += " >" + quoted(path("stdout.txt")) + " 2>" + quoted(path("stderr.txt"));
        const int status = std::system(command.c_str());
        RunResult r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readWholeFile(path("stdout.txt"));
        r.err = readWholeFile(path("stderr.txt"));
        return r;
    }

    // The rendered file's channels, after checking it is 32-bit float stereo.
    void readWav(const std::string& file, std::vector<float>& left, std::vector<float>& right, double* rate = nullptr) {
        std::string error;
        auto wav = platform::AudioFile::openRead(file, &error);
        ASSERT_TRUE(wav) << error;
        EXPECT_EQ(wav->info().channels, 2);
        EXPECT_TRUE(wav->info().isFloat);
        EXPECT_EQ(wav->info().bitsPerSample, 32);
        if (rate) *rate = wav->info().sampleRate;
        std::vector<float> frames(2 * static_cast<size_t>(wav->info().frames));
        ASSERT_EQ(wav->readFrames(frames.data(), wav->info().frames), wav->info().frames);
        left.clear();
        right.clear();
        for (size_t i = 0; i < frames.size(); i += 2) {
            left.push_back(frames[i]);
            right.push_back(frames[i + 1]);
        }
    }
};

}  // namespace

TEST_F(RenderCommand, RefusesBadInputWithItsExitCodeAndAMessage) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    writeWholeFile(path("garbage.mid"), "this is not a MIDI file at all");
    writeWholeFile(path("truncated.mid"), oneNoteMidi().substr(0, 25));
    writeWholeFile(path("empty.mid"), "");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string mentions;
    };
    const std::string out = path("out.wav");
    const std::vector<Case> cases = {
        {{}, 2, "Usage:"},
        {{"-o", out, "--bogus"}, 2, "Usage:"},
        {{"-o", out, "--preset", "../../etc/passwd"}, 2, "BANK/NAME"},
        {{"-o", out, "--preset-file", path("saw.crvp"), "--param", "no such knob=1"}, 2, "no such knob"},
        {{"-o", out, "--preset", "/abs/NAME"}, 2, "BANK/NAME"},
        {{"-o", out, "--preset-file", path("saw.crvp"), "--param", "9999=0"}, 2, "address 9999"},
        {{"-o", out, "--preset-file", path("saw.crvp"), "--param", "57=5"}, 2, "'57' takes 0 to 1, not 5"},
        {{"-o", out, "--preset-file", path("saw.crvp"), "--param", "K44A Cutoff=2"}, 2, "'K44A Cutoff' takes 0 to 1, not 2"},
        {{"-o", out, "--preset-file", path("saw.crvp"), "--param", "vcf0_freq_k=-1"}, 2, "'vcf0_freq_k' takes 0 to 1, not -1"},
        {{"-o", out, "--preset-file", path("missing.crvp")}, 3, "missing.crvp"},
        {{"-o", out, "--preset", "NOBANK/NOPRESET"}, 3, "NOBANK/NOPRESET"},
        {{"-o", out, "--preset-file", path("saw.crvp"), "--midi", path("missing.mid")}, 3, "missing.mid"},
        {{"-o", out, "--preset-file", path("saw.crvp"), "--midi", path("garbage.mid")}, 3, "garbage.mid"},
        {{"-o", out, "--preset-file", path("saw.crvp"), "--midi", path("truncated.mid")}, 3, "truncated.mid"},
        {{"-o", out, "--preset-file", path("saw.crvp"), "--midi", path("empty.mid")}, 3, "empty.mid"},
        {{"-o", out, "--effect", "--input", path("missing.wav")}, 3, "missing.wav"},
        {{"-o", path("no/such/folder/out.wav"), "--preset-file", path("saw.crvp")}, 4, "no/such/folder/out.wav"},
        {{"-o", dir(), "--preset-file", path("saw.crvp")}, 4, "folder"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        const RunResult r = run(c.args);
        EXPECT_EQ(r.code, c.code) << joined << "\n" << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << joined << "\n" << r.err;
        // A refused run leaves no output behind.
        EXPECT_FALSE(fs::exists(out)) << joined;
    }
}

// --version needs no output file, and its first line is what a script reads.
TEST_F(RenderCommand, VersionIsPrintedOnItsFirstLine) {
    const RunResult r = run({"--version"}, false);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(^corvan-render \d+\.\d+\.\d+ \(build \d+\)\n)"))) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(RenderCommand, FailedRunKeepsAnEarlierOutput) {
    // The preset of the presets folder is looked up after the output was opened.
    writeWholeFile(path("out.wav"), "an earlier render");
    const RunResult r = run({"--preset", "NOBANK/NOPRESET", "-o", path("out.wav")});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(readWholeFile(path("out.wav")), "an earlier render");
    for (const auto& entry : fs::directory_iterator(dir()))
        EXPECT_EQ(entry.path().filename().string().find(".out.wav"), std::string::npos) << "left behind: " << entry.path();
}

// What killed renders left goes at the next render: the partial output of an ended run beside the
// same output, the state file's temporary files beside it, and stale temporary files in the data
// folders, of this version's names and of older ones beside the file they were saving. A live
// run's file, another output's and a user's look-alike stay.
TEST_F(RenderCommand, ARenderRemovesWhatKilledRunsLeft) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string was = std::to_string(ended);
    const auto old = [](const std::string& file) {
        fs::create_directories(fs::path(file).parent_path());
        writeWholeFile(file, "cut short");
        fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
    };
    const std::string endedOwn = ".corvan-tmp-" + was + "-77-0123456789abcdef";
    const std::vector<std::string> go = {path(endedOwn),
                                         path(".out.wav.partial-" + was),
                                         path(".state.plist.tmp-" + was + "-1-0"),
                                         dataDir() + "/caches/" + endedOwn,
                                         dataDir() + "/caches/.PATCH.crvp.tmp-" + was + "-1-0",
                                         dataDir() + "/shared/.settings.plist.tmp-" + was + "-1-0"};
    const std::vector<std::string> stay = {path(".out.wav.partial-" + std::to_string(::getpid())),
                                           path(".other.wav.partial-" + was),
                                           path(".out.wav.partial-" + was + "x"),
                                           path(".other.plist.tmp-" + was + "-1-0"),
                                           dataDir() + "/shared/.mix.tmp-" + was + "-12-25",
                                           dataDir() + "/shared/.LOST.crvp.tmp-" + was + "-1-0",
                                           dataDir() + "/caches/PATCH.crvp",
                                           dataDir() + "/shared/settings.plist"};
    for (const std::string& f : go) old(f);
    for (const std::string& f : stay) old(f);
    // This test's process runs: its file, as new as it, is a live run's.
    fs::last_write_time(stay[0], fs::file_time_type::clock::now());
    const RunResult r = run({"--preset-file", path("saw.crvp"), "--seconds", "0.2", "--state-out", path("state.plist"),
                             "-o", path("out.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const std::string& f : go) EXPECT_FALSE(fs::exists(f)) << f;
    for (const std::string& f : stay) EXPECT_TRUE(fs::exists(f)) << f;
}

TEST_F(RenderCommand, HeldNoteThroughAPresetFileRendersAFloatWav) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    const RunResult r = run({"--preset-file", path("saw.crvp"), "--notes", "69", "--seconds", "1", "--sample-rate",
                       "48000", "--buffer", "300", "-o", path("saw.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("wrote " + path("saw.wav")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("peak"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("real time"), std::string::npos) << r.out;

    std::vector<float> left, right;
    double rate = 0.0;
    readWav(path("saw.wav"), left, right, &rate);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(left.size(), 48000u);
    EXPECT_TRUE(measure::allFinite(left) && measure::allFinite(right));
    EXPECT_GT(measure::rms(left, 24000), 0.01);
    EXPECT_GT(measure::rms(right, 24000), 0.01);
    EXPECT_NEAR(measure::dominantFrequency(left, 48000, 50, 5000, 36000), 440.0, 10.0);

    // Read as a strict reader does: 32-bit IEEE float with the fmt chunk's cbSize field (0), a fact
    // chunk with the frame count, and the data chunk as long as the frames. sox, where it is
    // installed, reads it without a warning.
    const std::string wav = readWholeFile(path("saw.wav"));
    ASSERT_GE(wav.size(), 12u);
    auto u16 = [&](size_t at) {
        return at + 2 <= wav.size() ? uint16_t(uint8_t(wav[at]) | uint8_t(wav[at + 1]) << 8) : 0;
    };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    size_t fmt = 0, fact = 0, data = 0;
    uint32_t fmtSize = 0, dataSize = 0;
    for (size_t at = 12; at + 8 <= wav.size(); at += 8 + u32(at + 4) + (u32(at + 4) & 1)) {
        if (wav.compare(at, 4, "fmt ") == 0) fmt = at + 8, fmtSize = u32(at + 4);
        if (wav.compare(at, 4, "fact") == 0) fact = at + 8;
        if (wav.compare(at, 4, "data") == 0) data = at + 8, dataSize = u32(at + 4);
    }
    ASSERT_GT(fmt, 0u);
    ASSERT_EQ(fmtSize, 18u);
    EXPECT_EQ(u16(fmt), 3u);  // WAVE_FORMAT_IEEE_FLOAT
    EXPECT_EQ(u16(fmt + 2), 2u);
    EXPECT_EQ(u32(fmt + 4), 48000u);
    EXPECT_EQ(u32(fmt + 8), 48000u * 8u);
    EXPECT_EQ(u16(fmt + 12), 8u);
    EXPECT_EQ(u16(fmt + 14), 32u);
    EXPECT_EQ(u16(fmt + 16), 0u);  // cbSize
    ASSERT_GT(fact, 0u);
    EXPECT_EQ(u32(fact), 48000u);
    ASSERT_GT(data, 0u);
    EXPECT_EQ(dataSize, 48000u * 8u);
    if (std::system("command -v sox >/dev/null 2>&1") == 0) {
        const std::string command = "sox '" + path("saw.wav") + "' -n stat 2>'" + path("sox.txt") + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const std::string said = readWholeFile(path("sox.txt"));
        EXPECT_EQ(said.find("WARN"), std::string::npos) << said;
    }
}

TEST_F(RenderCommand, MidiFilePlaysThenItsTailUntilTheOutputIsQuiet) {
    if (!factoryPresetsInstalled()) GTEST_SKIP() << "no factory presets";
    writeWholeFile(path("a3.mid"), oneNoteMidi());
    std::vector<float> left[2], right[2];
    const char* buffers[2] = {"512", "8192"};
    for (int k = 0; k < 2; ++k) {
        const RunResult r = run({"--preset", "INIT", "--midi", path("a3.mid"), "--buffer", buffers[k], "-o", path("song.wav")});
        ASSERT_EQ(r.code, 0) << r.err;
        readWav(path("song.wav"), left[k], right[k]);
    }
    // 1 s of song, then the release until 0.5 s below -80 dBFS: well short of the 30 s cap.
    ASSERT_GT(left[0].size(), 44100u + 22050u);
    EXPECT_LT(left[0].size(), 10u * 44100u);
    const std::vector<float> lastHalfSecond(left[0].end() - 22050, left[0].end());
    EXPECT_LT(measure::peak(lastHalfSecond), 1e-4);
    const std::vector<float> firstSecond(left[0].begin() + 30000, left[0].begin() + 44100);
    EXPECT_GT(measure::rms(firstSecond), 0.01);
    EXPECT_NEAR(measure::dominantFrequency(firstSecond, 44100, 50, 5000), 220.0, 6.0);
    // The length does not depend on where the host's buffers end.
    EXPECT_EQ(left[1].size(), left[0].size());
}

// A fresh render's first note sounds as the same key struck again later: the default patch (an
// arpeggio with an echo) and INIT (polyphonic).
TEST_F(RenderCommand, FirstNoteSoundsAsTheSameKeyStruckLater) {
    if (!factoryPresetsInstalled()) GTEST_SKIP() << "no factory presets";
    // 192 ticks a second: the notes start on their frames exactly, and end within a tick.
    std::vector<std::pair<int, std::vector<uint8_t>>> events;
    for (int n = 0; n < repeated_note::kNotes; ++n) {
        const int on = static_cast<int>(std::lround(n * repeated_note::kPeriodSeconds * 192.0));
        events.push_back({on, {0x90, 57, 100}});
        events.push_back({on + static_cast<int>(std::lround(repeated_note::kHeldSeconds * 192.0)), {0x80, 57, 0}});
    }
    writeWholeFile(path("repeated.mid"), midiFile(events));
    const double seconds = repeated_note::kNotes * repeated_note::kPeriodSeconds;
    for (const char* preset : {"", "INIT"}) {
        SCOPED_TRACE(*preset ? preset : "default patch");
        std::vector<std::string> args = {"--midi", path("repeated.mid"), "--sample-rate", "48000", "--seconds",
                                         std::to_string(seconds), "-o", path("repeated.wav")};
        if (*preset) args.insert(args.end(), {"--preset", preset});
        const RunResult r = run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<float> left, right;
        readWav(path("repeated.wav"), left, right);
        std::vector<float> stereo;
        for (size_t i = 0; i < left.size(); ++i) stereo.insert(stereo.end(), {left[i], right[i]});
        const std::vector<repeated_note::Level> levels = repeated_note::levels(stereo, 48000.0);
        EXPECT_GT(levels[0].rmsDb, -40.0) << "the first note is silent";
        EXPECT_EQ(repeated_note::firstNoteOutOfLine(levels), "");
    }
}

TEST_F(RenderCommand, PlainEffectIsFedFromTheInputFile) {
    writeWholeFile(path("bridge.crvp"), kBridgePreset);
    {
        // A 330 Hz mono tone at another sample rate: the host converts and spreads it.
        auto wav = platform::AudioFile::createWav(path("tone.wav"), 32000.0, 1, platform::SampleFormat::Float32);
        ASSERT_TRUE(wav);
        std::vector<float> tone(32000);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2.0 * M_PI * 330.0 * i / 32000.0);
        ASSERT_EQ(wav->writeFrames(tone.data(), 32000), 32000);
        ASSERT_TRUE(wav->close());
    }
    // The plain effect variant: the bridge preset takes the input to the main output.
    const RunResult r = run({"--plain-effect", "--input", path("tone.wav"), "--preset-file", path("bridge.crvp"),
                       "--seconds", "1", "-o", path("fx.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<float> left, right;
    readWav(path("fx.wav"), left, right);
    EXPECT_GT(measure::rms(left, 4410), 0.01);
    EXPECT_NEAR(measure::dominantFrequency(left, 44100, 50, 5000, 30000), 330.0, 6.0);
}

TEST_F(RenderCommand, FreshMachineRendersTheDefaultPreset) {
    const std::string resources = platform::defaultStorageRoots().resources;
    if (!fs::exists(resources + "presets/ARPEGGIO/ARPEGGIATEDPLUCK.crvp")) GTEST_SKIP() << "no factory presets";
    // An empty data folder: the standalone set-up runs first, then the plug-in starts.
    const RunResult r = run({"--seconds", "2", "-o", path("demo.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_directory(dataDir() + "/shared/presets/ARPEGGIO"));
    EXPECT_TRUE(fs::is_directory(dataDir() + "/shared/app"));
    std::vector<float> left, right;
    readWav(path("demo.wav"), left, right);
    EXPECT_EQ(left.size(), 2u * 44100u);
    EXPECT_TRUE(measure::allFinite(left) && measure::allFinite(right));
    EXPECT_GT(measure::peak(left), 0.001);

    // The second run finds the storage in place and renders the same way.
    const RunResult again = run({"--seconds", "0.5", "-o", path("again.wav")});
    EXPECT_EQ(again.code, 0) << again.err;
}

TEST_F(RenderCommand, HostParameterOverridesThePreset) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    // vco0_range_k (address 4) from the preset's 8' to 4': an octave up.
    const RunResult r = run({"--preset-file", path("saw.crvp"), "--notes", "69", "--seconds", "0.5", "--param", "4=5",
                             "-o", path("up.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<float> left, right;
    readWav(path("up.wav"), left, right);
    EXPECT_NEAR(measure::dominantFrequency(left, 44100, 50, 5000, 4410), 880.0, 20.0);
}

// --quality live renders the Live quality (it once rendered Studio all the same): the same note,
// its output stage's half-band decimator about 33 frames later than Studio's interpolating taps.
TEST_F(RenderCommand, LiveQualityIsRenderedWhenAskedFor) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    long onset[2] = {-1, -1};
    const char* qualities[2] = {"studio", "live"};
    for (int q = 0; q < 2; ++q) {
        const std::string out = path(std::string(qualities[q]) + ".wav");
        const RunResult r = run({"--preset-file", path("saw.crvp"), "--notes", "69", "--seconds", "0.3", "--quality",
                                 qualities[q], "-o", out});
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<float> left, right;
        readWav(out, left, right);
        float top = 0.0f;
        for (const float v : left) top = std::max(top, std::fabs(v));
        for (size_t i = 0; i < left.size() && onset[q] < 0; ++i)
            if (std::fabs(left[i]) >= 0.1f * top) onset[q] = long(i);
    }
    ASSERT_GE(onset[0], 0);
    EXPECT_NEAR(double(onset[1] - onset[0]), 33.0, 2.0);
}

TEST_F(RenderCommand, BridgeOutputVariantReturnsTheBridgeNotTheTrunk) {
    // The saw goes only into the bridge's first output.
    std::string preset = kSawPreset;
    const std::string trunkWires =
        "\t\t{\"color\": \"red\", [\"vco0\", \"saw\", \"vco0_saw\"]: [\"trunk\", \"left\", \"trunk_left\"]},\n"
        "\t\t{\"color\": \"red\", [\"vco0\", \"saw\", \"vco0_saw\"]: [\"trunk\", \"right\", \"trunk_right\"]},\n";
    preset.replace(preset.find(trunkWires), trunkWires.size(),
                   "\t\t{\"color\": \"red\", [\"vco0\", \"saw\"]: [\"audiobridge\", \"to_port0\"]},\n");
    writeWholeFile(path("bridge.crvp"), preset);
    std::vector<float> left, right;

    RunResult r = run({"--preset-file", path("bridge.crvp"), "--seconds", "0.5", "-o", path("main.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    readWav(path("main.wav"), left, right);
    EXPECT_EQ(measure::peak(left), 0.0);

    r = run({"--bridge-output", "--preset-file", path("bridge.crvp"), "--seconds", "0.5", "-o", path("bridge.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    readWav(path("bridge.wav"), left, right);
    EXPECT_GT(measure::rms(left, 4410), 0.01);
}

namespace {
// Note onsets: 5 ms windows whose level jumps well above the window before.
int countOnsets(const std::vector<float>& x) {
    const size_t w = 220;
    int onsets = 0;
    double previous = 0.0;
    for (size_t at = 0; at + w <= x.size(); at += w) {
        double sum = 0.0;
        for (size_t i = at; i < at + w; ++i) sum += x[i] * x[i];
        const double level = std::sqrt(sum / w);
        if (level > 0.02 && level > 2.0 * previous) ++onsets;
        previous = level;
    }
    return onsets;
}
}  // namespace

TEST_F(RenderCommand, HostTempoDrivesTheDefaultArpeggio) {
    const std::string resources = platform::defaultStorageRoots().resources;
    if (!fs::exists(resources + "presets/ARPEGGIO/ARPEGGIATEDPLUCK.crvp")) GTEST_SKIP() << "no factory presets";
    int onsets[2] = {0, 0};
    const char* tempos[2] = {"40", "120"};
    for (int k = 0; k < 2; ++k) {
        // Delay mix (address 48) off: no echoes between the notes.
        // The chord is let go 2 s before the end: 4 s of arpeggio.
        const RunResult r = run({"--tempo", tempos[k], "--param", "48=0", "--seconds", "6", "-o", path("arp.wav")});
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<float> left, right;
        readWav(path("arp.wav"), left, right);
        left.resize(4 * 44100);
        onsets[k] = countOnsets(left);
    }
    // Sixteenths: about 11 notes in 4 s at 40 BPM, 32 at 120 BPM (the preset's own tempo is 120).
    EXPECT_GT(onsets[0], 4);
    EXPECT_GT(onsets[1], onsets[0] * 3 / 2) << onsets[0] << " vs " << onsets[1];
}

TEST_F(RenderCommand, ProgramChangesBeforeAndBetweenNotesKeepTheMidiFlowing) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    // Program 0 before the first note, 5 and 127 between notes: A3, A4, E4 for half a second each.
    writeWholeFile(path("programs.mid"), midiFile({{0, {0xC0, 0}},
                                                   {0, {0x90, 57, 100}},
                                                   {96, {0x80, 57, 0}},
                                                   {96, {0xC0, 5}},
                                                   {96, {0x90, 69, 100}},
                                                   {192, {0x80, 69, 0}},
                                                   {192, {0xC0, 127}},
                                                   {192, {0x90, 64, 100}},
                                                   {288, {0x80, 64, 0}}}));
    // The saw preset sounds without a gate: the notes show in its pitch.
    for (const char* buffer : {"64", "512", "4096"}) {
        const RunResult r =
            run({"--preset-file", path("saw.crvp"), "--midi", path("programs.mid"), "--seconds", "1.5", "--buffer", buffer,
                 "-o", path("programs.wav")});
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<float> left, right;
        readWav(path("programs.wav"), left, right);
        ASSERT_EQ(left.size(), 66150u);
        const double expected[3] = {220.0, 440.0, 329.63};
        for (int note = 0; note < 3; ++note) {
            // The second half of each note, clear of the 50 ms a program change may hold input back.
            const std::vector<float> part(left.begin() + note * 22050 + 8000, left.begin() + (note + 1) * 22050);
            EXPECT_NEAR(measure::dominantFrequency(part, 44100, 50, 5000), expected[note], 8.0)
                << "note " << note << " at buffer " << buffer;
        }
    }
}

TEST_F(RenderCommand, OutputGoesThroughLinksAndIntoDevicesAndPipes) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    const std::vector<std::string> preset = {"--preset-file", path("saw.crvp"), "--notes", "69", "--seconds", "0.2"};
    auto withOutput = [&](const std::string& out) {
        std::vector<std::string> args = preset;
        args.insert(args.end(), {"-o", out});
        return args;
    };

    // A link (and a link to a link) is written through to its target and stays a link.
    writeWholeFile(path("target.wav"), "older");
    fs::create_symlink("target.wav", path("link.wav"));
    fs::create_symlink(path("link.wav"), path("link2.wav"));
    for (const char* link : {"link.wav", "link2.wav"}) {
        writeWholeFile(path("target.wav"), "older");
        const RunResult r = run(withOutput(path(link)));
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(path(link))) << link;
        std::vector<float> left, right;
        readWav(path("target.wav"), left, right);
        EXPECT_EQ(left.size(), 8820u);
    }
    // A link to a name not there yet creates the target.
    fs::create_symlink("fresh.wav", path("dangling.wav"));
    EXPECT_EQ(run(withOutput(path("dangling.wav"))).code, 0);
    EXPECT_TRUE(fs::is_symlink(path("dangling.wav")));
    EXPECT_TRUE(fs::is_regular_file(path("fresh.wav")));

    // A pipe is written in place: the reader gets the whole WAV.
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    std::string piped;
    std::thread reader([&] { piped = readWholeFile(path("pipe")); });
    const RunResult viaPipe = run(withOutput(path("pipe")));
    reader.join();
    EXPECT_EQ(viaPipe.code, 0) << viaPipe.err;
    EXPECT_TRUE(fs::is_fifo(path("pipe")));
    EXPECT_EQ(piped.substr(0, 4), "RIFF");
    EXPECT_GT(piped.size(), 8820u * 8u);

    // A character device (a null device node of our own, where the system lets us make one).
    if (mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        const RunResult r = run(withOutput(path("null")));
        EXPECT_EQ(r.code, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(lstat(path("null").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }

    // A folder, also through a link, is refused; nothing is left beside it.
    fs::create_directories(path("folder"));
    fs::create_symlink(path("folder"), path("folderlink"));
    for (const char* name : {"folder", "folderlink"}) {
        const RunResult r = run(withOutput(path(name)));
        EXPECT_EQ(r.code, 4) << name;
        EXPECT_NE(r.err.find("folder"), std::string::npos) << r.err;
    }
    for (const auto& entry : fs::directory_iterator(dir()))
        EXPECT_EQ(entry.path().filename().string().find(".corvan-tmp-"), std::string::npos) << entry.path();
}

TEST_F(RenderCommand, EffectIsTheShippedBridgeInsertAndRunsTheEffectTemplate) {
    if (!factoryPresetsInstalled()) GTEST_SKIP() << "no factory presets";
    {
        auto wav = platform::AudioFile::createWav(path("tone.wav"), 44100.0, 2, platform::SampleFormat::Float32);
        ASSERT_TRUE(wav);
        std::vector<float> tone(2 * 44100);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2.0 * M_PI * 220.0 * (i / 2) / 44100.0);
        ASSERT_EQ(wav->writeFrames(tone.data(), 44100), 44100);
        ASSERT_TRUE(wav->close());
    }
    const RunResult r = run({"--effect", "--input", path("tone.wav"), "--preset", "TEMPLATES/DEVUDARUVID LPF EFFECT",
                             "--seconds", "1", "-o", path("fx.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("silent"), std::string::npos) << r.out;
    std::vector<float> left, right;
    readWav(path("fx.wav"), left, right);
    EXPECT_GT(measure::rms(left, 22050), 0.01);
    EXPECT_NEAR(measure::dominantFrequency(left, 44100, 50, 5000, 22050), 220.0, 6.0);
}

TEST_F(RenderCommand, PresetFilesThatAreNotPresetsAreRefused) {
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    writeWholeFile(path("noise.crvp"), noise);
    writeWholeFile(path("empty.crvp"), "");
    writeWholeFile(path("line.crvp"), std::string(1 << 20, 'x'));
    writeWholeFile(path("text.crvp"), "{ just some text without any preset block }\n");
    for (const char* name : {"noise.crvp", "empty.crvp", "line.crvp", "text.crvp"}) {
        const RunResult r = run({"--preset-file", path(name), "--seconds", "0.1", "-o", path("out.wav")});
        EXPECT_EQ(r.code, 3) << name;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out.wav"))) << name;
    }
    // The same in the presets folder.
    writeWholeFile(dataDir() + "/shared/presets/BROKEN/NOISE.crvp", noise);
    writeWholeFile(dataDir() + "/shared/app/keep.txt", "");
    const RunResult r = run({"--preset", "BROKEN/NOISE", "--seconds", "0.1", "-o", path("out.wav")});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("BROKEN/NOISE"), std::string::npos) << r.err;
}

// A preset cut short (a copy that stopped) would otherwise render its first lines as the whole
// patch, here silence, and pass.
TEST_F(RenderCommand, APresetCutShortIsRefusedSayingWhereItStops) {
    if (!factoryPresetsInstalled()) GTEST_SKIP() << "no factory presets";
    const std::string whole = readWholeFile(platform::defaultStorageRoots().resources + "presets/LEADS/SYNC LEAD.crvp");
    ASSERT_GT(whole.size(), 300u);
    writeWholeFile(path("cut.crvp"), whole.substr(0, 300));
    const RunResult r = run({"--preset-file", path("cut.crvp"), "--seconds", "0.1", "-o", path("out.wav")});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("cut.crvp' is cut short: it ends in the middle of line 7 (byte 300)"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(path("out.wav")));
}

TEST_F(RenderCommand, RootBankPresetByItsBareName) {
    if (!factoryPresetsInstalled()) GTEST_SKIP() << "no factory presets";
    const RunResult r = run({"--preset", "INIT", "--seconds", "1", "-o", path("init.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<float> left, right;
    readWav(path("init.wav"), left, right);
    EXPECT_GT(measure::peak(left), 0.01);
}

TEST_F(RenderCommand, RendersAreBitIdenticalAndStdoutHoldsOnlyTheSummary) {
    if (!factoryPresetsInstalled()) GTEST_SKIP() << "no factory presets";
    // The first run sets the storage up and the engine logs its start: none of it on stdout.
    RunResult r = run({"--seconds", "2", "-o", path("one.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("wrote ", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    r = run({"--seconds", "2", "-o", path("two.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string one = readWholeFile(path("one.wav"));
    EXPECT_EQ(one.find("PEAK"), std::string::npos);  // no time stamp in the file
    EXPECT_TRUE(one == readWholeFile(path("two.wav"))) << "two renders of the same inputs differ";
    r = run({"--seconds", "2", "--seed", "99", "-o", path("three.wav")});
    EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(RenderCommand, SummaryWarnsOfSilenceAndClipping) {
    writeWholeFile(path("bridge.crvp"), kBridgePreset);
    // The instrument with the bridge preset and nothing at the bridge: silence.
    RunResult r = run({"--preset-file", path("bridge.crvp"), "--seconds", "0.2", "-o", path("quiet.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("warning: the output is silent"), std::string::npos) << r.out;
    // A full-scale input through the bridge clips.
    {
        auto wav = platform::AudioFile::createWav(path("loud.wav"), 44100.0, 2, platform::SampleFormat::Float32);
        ASSERT_TRUE(wav);
        std::vector<float> loud(2 * 4410, 4.0f);
        ASSERT_EQ(wav->writeFrames(loud.data(), 4410), 4410);
        ASSERT_TRUE(wav->close());
    }
    r = run({"--plain-effect", "--input", path("loud.wav"), "--preset-file", path("bridge.crvp"), "--param",
             "syn_volume_k=1", "--seconds", "0.1", "-o", path("loud-out.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("samples clip"), std::string::npos) << r.out;
}

TEST_F(RenderCommand, ParametersByNameAndTheirList) {
    RunResult r = run({"--list-params"}, false);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("vco0_range_k"), std::string::npos);
    EXPECT_NE(r.out.find("syn_volume_k"), std::string::npos);
    // One row per parameter after the heading, each with a range.
    EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 100);
    EXPECT_NE(r.out.find(" to "), std::string::npos);
    // Named as the panel prints them (the module's title, the control's label), with the values a
    // host shows at the range's ends; never the modules' catalogue codes, never an empty column.
    const std::map<std::string, std::vector<std::string>> rows = {
        {"vcf0_freq_k", {"FILTER", "FREQ", "-6.00 ... 6.00"}},
        {"vco2_aux_wave_k", {"COMPLEX OSC", "AUX WAVE", "SINE ... INV. RECT"}},
        {"reversible_attenuator_level0_k", {"REV ATTENUATOR", "LEVEL"}},
        {"lp0_freq_k", {"HP / LP", "LP FREQ", "%"}},
    };
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.rfind("address", 0), 0u) << line;
    while (std::getline(lines, line)) {
        for (const char* code : {"K44A", "K61", "K47A", "KP-40C"}) EXPECT_EQ(line.find(code), std::string::npos) << line;
        EXPECT_EQ(line.find(" - "), std::string::npos) << "a parameter the panel does not show: " << line;
        EXPECT_NE(line.back(), ' ') << "no unit: " << line;
        std::istringstream words(line);
        std::string address, identifier;
        words >> address >> identifier;
        if (const auto row = rows.find(identifier); row != rows.end()) {
            for (const std::string& text : row->second) EXPECT_NE(line.find(text), std::string::npos) << text << " in " << line;
        }
    }

    writeWholeFile(path("saw.crvp"), kSawPreset);
    // vco0_range_k by its identifier: an octave up, as by its address.
    r = run({"--preset-file", path("saw.crvp"), "--notes", "69", "--seconds", "0.5", "--param", "vco0_range_k=5", "-o",
             path("up.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<float> left, right;
    readWav(path("up.wav"), left, right);
    EXPECT_NEAR(measure::dominantFrequency(left, 44100, 50, 5000, 4410), 880.0, 20.0);
}

TEST_F(RenderCommand, InterruptRemovesThePartialOutput) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    for (int signal : {SIGINT, SIGTERM}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(CORVAN_RENDER_EXE, CORVAN_RENDER_EXE, "--data-dir", dataDir().c_str(), "--preset-file",
                  path("saw.crvp").c_str(), "--seconds", "3600", "-o", path("long.wav").c_str(), nullptr);
            _exit(127);
        }
        // Wait for the partial file, then stop the render.
        bool started = false;
        for (int i = 0; i < 600 && !started; ++i) {
            for (const auto& entry : fs::directory_iterator(dir()))
                if (entry.path().filename().string().find(".corvan-tmp-") == 0 && fs::file_size(entry.path()) > 100000)
                    started = true;
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(started);
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        for (const auto& entry : fs::directory_iterator(dir())) {
            EXPECT_EQ(entry.path().filename().string().find("long.wav"), std::string::npos) << entry.path();
            EXPECT_EQ(entry.path().filename().string().find(".corvan-tmp-"), std::string::npos) << entry.path();
        }
    }
}

// A saw preset followed by `count` cables from modules the patch does not have (in the older
// form, whose look-up goes over every jack: a big one loads for seconds).
std::string presetWithUnknownCables(int count) {
    std::string text = kSawPreset;
    std::string cables;
    for (int i = 0; i < count; ++i)
        cables += "\t\t{\"color\": \"red\", [\"gone" + std::to_string(i) + "\", \"out\"]: [\"trunk\", \"left\"]},\n";
    text.insert(text.rfind("\t}\n}"), cables);
    return text;
}

TEST_F(RenderCommand, RefusedCablesAreSummedNotSaidOneByOne) {
    writeWholeFile(path("flood.crvp"), presetWithUnknownCables(20000));
    const RunResult r = run({"--preset-file", path("flood.crvp"), "--notes", "69", "--seconds", "0.2", "-o", path("f.wav")});
    ASSERT_EQ(r.code, 0) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("20000 name a jack the patch does not have (e.g. \"gone0, out\", \"gone1, out\", \"gone2, out\", ...)"),
              std::string::npos)
        << r.err.substr(0, 2000);
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 5) << r.err.substr(0, 2000);
    // The cables it could take still sound.
    std::vector<float> left, right;
    readWav(path("f.wav"), left, right);
    EXPECT_GT(measure::rms(left), 0.01);
}

// Whether process `pid` catches `signal` yet (its handler is installed), from /proc.
bool catchesSignal(pid_t pid, int signal) {
    std::istringstream status(readWholeFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1u;
    return false;
}

// A signal ends the run within a second wherever it is, in the engine's start or in a long
// preset load that checks for none: 128 plus the signal, a message, and no output left behind.
TEST_F(RenderCommand, SignalsEndALongLoadWithinASecond) {
    writeWholeFile(path("big.crvp"), presetWithUnknownCables(60000));
    struct Case {
        int signal;
        int afterMs;
    };
    // Early in the start, in the load, and (on a fast machine) in the render itself.
    for (const Case c : {Case{SIGTERM, 300}, Case{SIGINT, 600}, Case{SIGTERM, 1200}}) {
        SCOPED_TRACE(c.signal);
        const std::string errPath = path("stop-err.txt");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            execl(CORVAN_RENDER_EXE, CORVAN_RENDER_EXE, "--data-dir", dataDir().c_str(), "--preset-file",
                  path("big.crvp").c_str(), "--seconds", "3600", "-o", path("stop.wav").c_str(), nullptr);
            _exit(127);
        }
        // The times count from the handler's installation: a loaded machine can take longer than
        // the first of them just to start the program, and a signal before that kills it outright.
        const auto launched = std::chrono::steady_clock::now();
        while (!catchesSignal(child, c.signal) && std::chrono::steady_clock::now() - launched < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << readWholeFile(errPath);
        kill(child, c.signal);
        const auto sent = std::chrono::steady_clock::now();
        while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - sent < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        if (!WIFEXITED(status)) kill(child, SIGKILL), waitpid(child, &status, 0);
        // Only an ending, not its speed, is held here: the grace is StopSignalsTest's business.
        EXPECT_LT(took, 20.0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        for (const auto& entry : fs::directory_iterator(dir()))
            EXPECT_EQ(entry.path().filename().string().find("stop.wav"), std::string::npos) << entry.path();
        const std::string said = readWholeFile(errPath);
        EXPECT_NE(said.find("corvan-render: stopped by signal " + std::to_string(c.signal)), std::string::npos) << said;
    }
}

TEST_F(RenderCommand, InstancesStartingTogetherOnAFreshFolderAllFindTheLibrary) {
    if (!factoryPresetsInstalled()) GTEST_SKIP() << "no factory presets";
    for (int round = 0; round < 2; ++round) {
        const std::string data = tree.root + "/fresh" + std::to_string(round);
        // All started by one shell at once; each writes its exit code.
        std::string command;
        for (int k = 0; k < 6; ++k) {
            const std::string out = path("inst" + std::to_string(k) + ".wav");
            command += "(" + quoted(CORVAN_RENDER_EXE) + " --data-dir " + quoted(data) +
                       " --preset 'TUTORIAL/DELAY EFFECT' --seconds 0.05 -o " + quoted(out) + " >/dev/null 2>&1; echo $? >" +
                       quoted(out + ".code") + ") & ";
        }
        command += "wait";
        ASSERT_EQ(std::system(command.c_str()), 0);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(readWholeFile(path("inst" + std::to_string(k) + ".wav.code")), "0\n") << "instance " << k;
    }
}

namespace {

// What the program itself wrote: a sanitizer build appends its suppression report at exit.
std::string ownLines(const std::string& text) {
    return text.substr(0, text.find("-----------------------------------------------------"));
}

}  // namespace

TEST_F(RenderCommand, TracesOnlyWithVerbose) {
    // One cable a jack: a patch the reader takes without a word.
    const std::string secondCable =
        "\t\t{\"color\": \"red\", [\"vco0\", \"saw\", \"vco0_saw\"]: [\"trunk\", \"right\", \"trunk_right\"]},\n";
    std::string preset = kSawPreset;
    preset.erase(preset.find(secondCable), secondCable.size());
    writeWholeFile(path("saw.crvp"), preset);
    const std::vector<std::string> args = {"--preset-file", path("saw.crvp"), "--seconds", "0.2", "-o", path("out.wav")};
    // A first run on a fresh folder sets the library up: a normal run says nothing of it.
    const RunResult quiet = run(args);
    ASSERT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(ownLines(quiet.err), "");
    EXPECT_EQ(quiet.out.rfind("wrote ", 0), 0u) << quiet.out;

    std::vector<std::string> verbose = args;
    verbose.insert(verbose.begin(), {"--data-dir", tree.root + "/second", "--verbose"});
    const RunResult traced = run(verbose, false);
    ASSERT_EQ(traced.code, 0) << traced.err;
    for (const char* trace : {"ZVCorvanAudioUnit initWithComponentDescription:\n componentType: aumu\n",
                              "Filestructure : copying bundled '"})
        EXPECT_NE(traced.err.find(trace), std::string::npos) << trace << "\n" << traced.err;
    EXPECT_EQ(traced.out.rfind("wrote ", 0), 0u) << traced.out;
}

TEST_F(RenderCommand, OutputThatCannotBeWrittenSaysWhatRefused) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    // The file exists; its folder takes no new file, which is where the render is written first.
    const RunResult r = run({"--preset-file", path("saw.crvp"), "--seconds", "0.2", "-o", "/proc/version"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_NE(r.err.find("cannot write output '/proc/version': cannot create the temporary file '.corvan-tmp-"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("' in '/proc'"), std::string::npos) << r.err;
}

TEST_F(RenderCommand, EffectsStartFromTheTemplateAndWarnOfAPatchThatIgnoresTheInput) {
    if (!factoryPresetsInstalled()) GTEST_SKIP() << "no factory presets";
    {
        auto wav = platform::AudioFile::createWav(path("tone.wav"), 44100.0, 2, platform::SampleFormat::Float32);
        ASSERT_TRUE(wav);
        std::vector<float> tone(2 * 44100);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(2.0 * M_PI * 220.0 * double(i / 2) / 44100.0);
        ASSERT_EQ(wav->writeFrames(tone.data(), 44100), 44100);
        ASSERT_TRUE(wav->close());
    }
    struct Case {
        std::vector<std::string> args;
        bool heard;        // the tone is in the output
        std::string warns;  // empty: no warning at all
    };
    const std::vector<Case> cases = {
        // No preset: the effect template takes the input through its filter to the bridge.
        {{"--effect"}, true, ""},
        // The same template for the plain effect, its cable moved from the bridge to the main output.
        {{"--plain-effect"}, true, ""},
        // A preset chosen by name is played as it is: this one feeds the bridge, not the main output.
        {{"--plain-effect", "--preset", "TEMPLATES/DEVUDARUVID LPF EFFECT"}, false, "no cable reaches the main output"},
        // A preset that plays notes and never looks at the input.
        {{"--effect", "--preset", "ARPEGGIO/ARPEGGIATEDPLUCK"}, false, "the patch never reads the input"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--input", path("tone.wav"), "--seconds", "1", "-o", path("fx.wav")};
        args.insert(args.begin(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        ASSERT_EQ(r.code, 0) << c.args[0] << "\n" << r.err;
        if (c.warns.empty()) {
            EXPECT_EQ(ownLines(r.err), "") << c.args[0];
        } else {
            EXPECT_NE(r.err.find("corvan-render: warning: " + c.warns), std::string::npos) << r.err;
        }
        std::vector<float> left, right;
        readWav(path("fx.wav"), left, right);
        if (c.heard) {
            EXPECT_GT(measure::rms(left, 4410), 0.01) << c.args[0];
            EXPECT_NEAR(measure::dominantFrequency(left, 44100, 50, 5000, 4410), 220.0, 6.0) << c.args[0];
        } else if (c.args[0] == "--plain-effect") {
            EXPECT_LT(measure::peak(left), 1e-4) << c.args[0];
        }
    }
}
