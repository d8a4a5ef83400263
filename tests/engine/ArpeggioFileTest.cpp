// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "TextFiles.h"
#include "ArpParameters.h"
#include "Bundle.h"
#include "KeyBoard.h"
#include "TestGraph.h"
#include "VoiceExpression.h"

namespace {

class NoVoices : public VoiceExpressionGroup {
public:
    bool withVoice(int, std::function<void(int, VoiceExpression*)>) override { return false; }
    void voiceOffAll() override {}
};

class PlainArpParameters : public ArpParameters {
public:
    bool arpLatch() override { return false; }
    bool arpRetrigger() override { return false; }
    float arpGateLength() override { return 0.5f; }
    float arpGateLength(int) override { return 0.0f; }
    float arpVelocityOffset(int) override { return 0.0f; }
    float arpPitchOffset(int) override { return 0.0f; }
    bool arpStepActive(int) override { return true; }
    void processArpUI() override {}
};

class ArpGraph : public TestGraph {
public:
    KeyBoard* keyboard = nullptr;
    KeyBoard* keyBoard() override { return keyboard; }
};

struct Options {
    int sortOrder, velocityMode, direction, stepSize, octaveRange, patternLength;
    bool operator==(const Options&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Options& o) {
    return os << "{" << o.sortOrder << " " << o.velocityMode << " " << o.direction << " " << o.stepSize << " "
              << o.octaveRange << " " << o.patternLength << "}";
}

constexpr Options kDefaults{2, 0, 0, 4, 0, 0};

const char kGolden[] =
    "{\n"
    "\t\"version\": 1,\n"
    "\t\"arpeggiator\": {\n"
    "\t\t\"sortOrder\": 2,\n"
    "\t\t\"velocityMode\": 0,\n"
    "\t\t\"direction\": 0,\n"
    "\t\t\"stepSize\": 4,\n"
    "\t\t\"octaveRange\": 0,\n"
    "\t\t\"patternLength\": 0,\n"
    "\t},\n"
    "\t\"params\": {\n"
    "\t\t\"arp_latch_t\": 1.000000,\n"
    "\t\t\"arp_gate_k\": 0.500000,\n"
    "\t},\n"
    "}\n";

// A patch with two saved "arp_" parameters, an unsaved one (a step light) and an unrelated one,
// a real keyboard, and a fresh folder for the files.
class ArpeggioFile : public ::testing::Test {
protected:
    TestSoundDevice device;
    std::unique_ptr<ArpGraph> graph;
    std::unique_ptr<Vizer> vizer;
    NoVoices voices;
    PlainArpParameters arpParameters;
    std::unique_ptr<KeyBoard> keyboard;
    Param* latch = nullptr;
    Param* gate = nullptr;
    Param* light = nullptr;
    Param* cutoff = nullptr;
    std::string folder;

    void SetUp() override {
        char pattern[] = "/tmp/corvan-arp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        graph = std::make_unique<ArpGraph>();
        graph->build = [this](TestGraph& g) {
            latch = g.addTParam("arp_latch_t", 40, 10, 0.0f, 1.0f, 0.0f, 2, nullptr);
            gate = g.addKParam("arp_gate_k", 41, 11, 0.0f, 2.0f, 0.5f, 0, nullptr);
            light = g.addSParam("arp_step1_light", 42, 12, 0.0f, 2.0f, 0.0f, nullptr);
            light->savedInPreset = false;
            cutoff = g.addKParam("vcf0_freq_k", 43, 13, 0.0f, 1.0f, 0.25f, 0, nullptr);
        };
        vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", false, folder + "/",
                                        folder + "/", folder + "/", folder + "/");
        device.setVizer(vizer.get());
        graph->createSignalPath();
        keyboard = std::make_unique<KeyBoard>(graph.get(), &voices, &arpParameters, 1.0f);
        graph->keyboard = keyboard.get();
    }

    void TearDown() override {
        graph->keyboard = nullptr;
        keyboard.reset();
        vizer->deactivate();
        graph.reset();
        vizer.reset();
        std::filesystem::remove_all(folder);
    }

    std::string at(const std::string& name) const { return folder + "/" + name; }

    Options options() const {
        const KeyBoard& k = *keyboard;
        return {k.sortOrder, k.velocityMode, k.direction, k.stepSize, k.octaveRange, k.patternLength};
    }
    void setOptions(const Options& o) {
        KeyBoard& k = *keyboard;
        k.sortOrder = o.sortOrder;
        k.velocityMode = o.velocityMode;
        k.direction = o.direction;
        k.stepSize = o.stepSize;
        k.octaveRange = o.octaveRange;
        k.patternLength = o.patternLength;
    }
    static void set(Param* p, float v) { p->onMessage(-1, 1, v); }

    // Reads `text` as an arpeggio file; returns what the reader printed.
    std::string read(const std::string& text) {
        std::ofstream(at("in.crva"), std::ios::binary) << text;
        testing::internal::CaptureStderr();
        graph->readArpeggio(at("in.crva"));
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST_F(ArpeggioFile, WritesTheExactText) {
    set(latch, 1.0f);
    set(light, 1.0f);   // not saved in presets
    set(cutoff, 0.9f);  // not an arpeggiator parameter
    EXPECT_TRUE(graph->writeArpeggio(at("a.crva")));
    EXPECT_EQ(slurp(at("a.crva")), kGolden);
    // Written beside and renamed into place: nothing else is left in the folder.
    EXPECT_EQ(Bundle::getDirFilenames(folder), std::vector<std::string>{"a.crva"});

    // The block as the last entry of its object has no comma.
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    graph->writeArpeggiatorPreample(f, true);
    rewind(f);
    char buffer[512] = {};
    const size_t n = fread(buffer, 1, sizeof buffer - 1, f);
    fclose(f);
    EXPECT_TRUE(std::string(buffer, n).ends_with("\t\t\"patternLength\": 0,\n\t}\n")) << buffer;
}

TEST_F(ArpeggioFile, RoundTrip) {
    const Options custom{4, 7, 6, 9, 4, 7};
    setOptions(custom);
    set(latch, 1.0f);
    set(gate, 1.25f);
    ASSERT_TRUE(graph->writeArpeggio(at("a.crva")));

    graph->initArpeggio();
    EXPECT_EQ(options(), kDefaults);
    EXPECT_EQ(latch->value, 0.0f);
    EXPECT_EQ(gate->value, 0.5f);

    EXPECT_EQ(read(slurp(at("a.crva"))), "");
    EXPECT_EQ(options(), custom);
    EXPECT_EQ(latch->value, 1.0f);
    EXPECT_EQ(gate->value, 1.25f);
}

TEST_F(ArpeggioFile, WriteFailuresAreReportedAndKeepTheOldFile) {
    EXPECT_FALSE(graph->writeArpeggio(at("no-folder/a.crva")));
    std::filesystem::create_directory(at("taken"));
    EXPECT_FALSE(graph->writeArpeggio(at("taken")));  // a folder is in the way
    EXPECT_EQ(Bundle::getDirFilenames(folder), std::vector<std::string>{});
}

TEST_F(ArpeggioFile, ReadsTolerantly) {
    set(cutoff, 0.9f);
    // Spaces for tabs, other line breaks and extra blanks read the same.
    std::string text = replaceAll(kGolden, "\t", "    ");
    text = replaceAll(text, "\n", "\r\n");
    text = replaceAll(text, "\"sortOrder\": 2", "\"sortOrder\": 5");
    text = replaceAll(text, "\"arp_gate_k\": 0.500000", "\"arp_gate_k\": 1.5");
    text = replaceAll(text, "\"arp_latch_t\": 1.000000,", "\"vcf0_freq_k\": 0.1,\r\n\"arp_nothing\": 1,\r\n\"arp_latch_t\": 1,");
    EXPECT_EQ(read(text), "messageNode: node is null!\n");
    EXPECT_EQ(options(), (Options{5, 0, 0, 4, 0, 0}));
    EXPECT_EQ(latch->value, 1.0f);
    EXPECT_EQ(gate->value, 1.5f);
    EXPECT_EQ(cutoff->value, 0.9f);  // only "arp_" names are read

    // Reading sets "arp_" parameters that presets do not save, too.
    EXPECT_EQ(read(replaceAll(kGolden, "arp_gate_k", "arp_step1_light")), "");
    EXPECT_EQ(light->value, 0.5f);
}

TEST_F(ArpeggioFile, OptionValuesAreBoundedAndTruncated) {
    struct Case {
        const char* line;  // replaces the default line of the option
        const char* with;
        Options expected;
    };
    const Case cases[] = {
        {"\"patternLength\": 0", "\"patternLength\": 12", {2, 0, 0, 4, 0, 7}},
        {"\"patternLength\": 0", "\"patternLength\": -3", {2, 0, 0, 4, 0, 0}},
        {"\"patternLength\": 0", "\"patternLength\": 99999999999999999999", {2, 0, 0, 4, 0, 7}},
        {"\"stepSize\": 4", "\"stepSize\": 2.9", {2, 0, 0, 2, 0, 0}},
        {"\"stepSize\": 4", "\"stepSize\": -2.9", {2, 0, 0, -2, 0, 0}},
        {"\"stepSize\": 4", "\"stepSize\": 1e30", {2, 0, 0, INT_MAX, 0, 0}},
        {"\"stepSize\": 4", "\"stepSize\": nan", {2, 0, 0, 4, 0, 0}},
        // Values outside the option tables are kept; the arpeggiator has a rule for each.
        {"\"sortOrder\": 2", "\"sortOrder\": 99999999999", {INT_MAX, 0, 0, 4, 0, 0}},
        {"\"direction\": 0", "\"direction\": -2147483648", {2, 0, INT_MIN, 4, 0, 0}},
        {"\"octaveRange\": 0", "\"octaveRange\": 9", {2, 0, 0, 4, 9, 0}},
        // A line that does not match keeps the option as it was (the default here).
        {"\"velocityMode\": 0", "\"velocityMode\": x", {2, 0, 0, 4, 0, 0}},
        {"\"velocityMode\": 0", "\"velocityMod\": 3", {2, 0, 0, 4, 0, 0}},
    };
    for (const Case& c : cases) {
        setOptions({1, 1, 1, 1, 1, 1});
        EXPECT_EQ(read(replaceAll(kGolden, c.line, c.with)), "") << c.with;
        EXPECT_EQ(options(), c.expected) << c.with;
    }
}

TEST_F(ArpeggioFile, MissingVersionStopsAfterTheDefaults) {
    setOptions({4, 7, 6, 9, 4, 7});
    set(latch, 1.0f);
    const std::string text = replaceAll(replaceAll(kGolden, "\t\"version\": 1,\n", ""), "\"sortOrder\": 2", "\"sortOrder\": 5");
    EXPECT_EQ(read(text), "failed to match on {\n\t\"version\": %d,\n\n");
    EXPECT_EQ(options(), kDefaults);
    EXPECT_EQ(latch->value, 1.0f);
}

// A file cut short would set the options its first lines hold and reset the rest: it is refused,
// with where it stops, and the arpeggio stays as it was.
TEST_F(ArpeggioFile, TruncatedFilesChangeNothing) {
    const std::string golden = replaceAll(replaceAll(kGolden, "\"sortOrder\": 2", "\"sortOrder\": 5"),
                                          "\"patternLength\": 0", "\"patternLength\": 3");
    const Options before{1, 1, 1, 3, 1, 2};
    struct Case {
        const char* cutAfter;  // the file ends right after this text
        const char* where;
    } cases[] = {
        {"\"version\": 1,\n",
         "is cut short: it ends after line 2 (byte 17) with the block opened on line 1 still open"},
        {"\"sortOrder\": 5,\n",
         "is cut short: it ends after line 4 (byte 53) with the block opened on line 3 still open"},
        {"\"patternLength\": 3,\n\t},\n",
         "is cut short: it ends after line 10 (byte 155) with the block opened on line 1 still open"},
        {"\"arp_gate_k\": 0.5",
         "is cut short: it ends in the middle of line 13 (byte 214) with the block opened on line 11 still open"},
    };
    for (const Case& c : cases) {
        const std::string text = golden.substr(0, golden.find(c.cutAfter) + strlen(c.cutAfter));
        setOptions(before);
        set(latch, 0.0f);
        EXPECT_EQ(read(text),
                  "readArpeggio \"" + at("in.crva") + "\": " + c.where + "; the arpeggio is left as it was\n");
        EXPECT_EQ(options(), before) << text;
        EXPECT_EQ(latch->value, 0.0f) << text;
    }

    // Every cut, byte by byte, changes nothing; the whole file (its last line break or not) reads.
    const size_t end = golden.find_last_of('}') + 1;
    for (size_t n = 0; n < end; ++n) {
        setOptions(before);
        read(golden.substr(0, n));
        ASSERT_EQ(options(), before) << "cut at byte " << n;
    }
    read(golden.substr(0, end));
    EXPECT_EQ(options(), (Options{5, 0, 0, 4, 0, 3}));
    EXPECT_EQ(latch->value, 1.0f);
}

TEST_F(ArpeggioFile, GarbledInputDoesNoHarm) {
    // A 300-character name: one that looks like an arpeggiator parameter is reported, another is
    // skipped; the entries after it still count.
    const std::string arpLong = "arp_" + std::string(296, 'x');
    const std::string otherLong(300, 'y');
    std::string text = replaceAll(kGolden, "\t\t\"arp_latch_t\": 1.000000,\n",
                                  "\t\t\"" + arpLong + "\": 0.7,\n\t\t\"" + otherLong + "\": 0.2,\n\t\t\"arp_latch_t\": 1,\n");
    EXPECT_EQ(read(text), "messageNode: node is null!\n");
    EXPECT_EQ(latch->value, 1.0f);

    // A value that does not read keeps the previous line's value.
    set(latch, 0.0f);
    text = replaceAll(kGolden, "\"arp_gate_k\": 0.500000", "\"arp_gate_k\": 1.75");
    text = replaceAll(text, "\"arp_latch_t\": 1.000000", "\"arp_gate_k\": 1.75,\n\"arp_latch_t\": oops");
    read(text);
    EXPECT_EQ(latch->value, 1.0f);  // 1.75 clamped to the switch's range

    // Random bytes, and random bytes after a valid start.
    std::mt19937 rng(1234);
    for (int i = 0; i < 200; ++i) {
        std::string noise(rng() % 400, '\0');
        for (char& ch : noise) ch = static_cast<char>(rng() % 256);
        read(i % 2 ? noise : std::string(kGolden).substr(0, rng() % sizeof kGolden) + noise);
        EXPECT_GE(keyboard->patternLength, 0);
        EXPECT_LE(keyboard->patternLength, 7);
    }
}

TEST_F(ArpeggioFile, EmptyParamsChangeOnlyTheOptions) {
    set(latch, 1.0f);
    set(gate, 2.0f);
    const std::string text =
        replaceAll(kGolden, "\t\t\"arp_latch_t\": 1.000000,\n\t\t\"arp_gate_k\": 0.500000,\n", "");
    EXPECT_EQ(read(replaceAll(text, "\"direction\": 0", "\"direction\": 3")), "");
    EXPECT_EQ(options(), (Options{2, 0, 3, 4, 0, 0}));
    EXPECT_EQ(latch->value, 1.0f);
    EXPECT_EQ(gate->value, 2.0f);
}

TEST_F(ArpeggioFile, InitResetsSavedArpParametersOnly) {
    setOptions({4, 7, 6, 9, 4, 7});
    set(latch, 1.0f);
    set(gate, 2.0f);
    set(light, 1.0f);
    set(cutoff, 0.9f);
    graph->initArpeggio();
    EXPECT_EQ(options(), kDefaults);
    EXPECT_EQ(latch->value, 0.0f);
    EXPECT_EQ(gate->value, 0.5f);
    EXPECT_EQ(light->value, 1.0f);
    EXPECT_EQ(cutoff->value, 0.9f);
}

TEST_F(ArpeggioFile, UnopenableFileChangesNothing) {
    setOptions({4, 7, 6, 9, 4, 7});
    EXPECT_EQ(read(kGolden).size(), 0u);  // a first read works...
    setOptions({4, 7, 6, 9, 4, 7});
    graph->readArpeggio(at("missing.crva"));  // ...a missing file changes nothing, not even the options
    EXPECT_EQ(options(), (Options{4, 7, 6, 9, 4, 7}));
}

TEST_F(ArpeggioFile, WithoutAKeyboardNothingChanges) {
    graph->keyboard = nullptr;
    set(latch, 1.0f);
    set(gate, 2.0f);
    ASSERT_TRUE(graph->writeArpeggio(at("a.crva")));
    EXPECT_EQ(slurp(at("a.crva")),
              "{\n\t\"version\": 1,\n\t\"params\": {\n\t\t\"arp_latch_t\": 1.000000,\n\t\t\"arp_gate_k\": 2.000000,\n"
              "\t},\n}\n");
    EXPECT_EQ(read(kGolden), "");
    graph->initArpeggio();
    EXPECT_EQ(latch->value, 1.0f);
    EXPECT_EQ(gate->value, 2.0f);
}
