// corvan-render end to end: the built program run on a temporary data folder.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "FacadeRig.h"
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
        {{}, 2, "usage:"},
        {{"-o", out, "--bogus"}, 2, "usage:"},
        {{"-o", out, "--preset", "../../etc/passwd"}, 2, "BANK/NAME"},
        {{"-o", out, "--preset", "/abs/NAME"}, 2, "BANK/NAME"},
        {{"-o", out, "--preset-file", path("saw.crvp"), "--param", "9999=0"}, 2, "address 9999"},
        {{"-o", out, "--preset-file", path("saw.crvp"), "--param", "57=5"}, 2, "syn_volume_k"},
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

TEST_F(RenderCommand, FailedRunKeepsAnEarlierOutput) {
    // The preset of the presets folder is looked up after the output was opened.
    writeWholeFile(path("out.wav"), "an earlier render");
    const RunResult r = run({"--preset", "NOBANK/NOPRESET", "-o", path("out.wav")});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(readWholeFile(path("out.wav")), "an earlier render");
    for (const auto& entry : fs::directory_iterator(dir()))
        EXPECT_EQ(entry.path().filename().string().find(".out.wav"), std::string::npos) << "left behind: " << entry.path();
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
}

TEST_F(RenderCommand, MidiFilePlaysAndAddsAReleaseTail) {
    writeWholeFile(path("saw.crvp"), kSawPreset);
    writeWholeFile(path("a3.mid"), oneNoteMidi());
    const RunResult r = run({"--preset-file", path("saw.crvp"), "--midi", path("a3.mid"), "-o", path("song.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<float> left, right;
    readWav(path("song.wav"), left, right);
    EXPECT_EQ(left.size(), 3u * 44100u);  // 1 s of song and 2 s of tail
    std::vector<float> firstSecond(left.begin() + 30000, left.begin() + 44100);
    EXPECT_GT(measure::rms(firstSecond), 0.01);
    EXPECT_NEAR(measure::dominantFrequency(firstSecond, 44100, 50, 5000), 220.0, 6.0);
}

TEST_F(RenderCommand, EffectIsFedFromTheInputFile) {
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
    const RunResult r = run({"--effect", "--input", path("tone.wav"), "--preset-file", path("bridge.crvp"),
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
        const RunResult r = run({"--tempo", tempos[k], "--param", "48=0", "--seconds", "4", "-o", path("arp.wav")});
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<float> left, right;
        readWav(path("arp.wav"), left, right);
        onsets[k] = countOnsets(left);
    }
    // Sixteenths: about 11 notes in 4 s at 40 BPM, 32 at 120 BPM (the preset's own tempo is 120).
    EXPECT_GT(onsets[0], 4);
    EXPECT_GT(onsets[1], onsets[0] * 3 / 2) << onsets[0] << " vs " << onsets[1];
}
