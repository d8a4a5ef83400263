// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <tuple>

#include "TextFiles.h"
#include "Bundle.h"
#include "Midi.h"
#include "TestGraph.h"

namespace {

// Everything written to a stream by `write`.
template <class F>
std::string writtenBy(F&& write) {
    FILE* f = tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    write(f);
    rewind(f);
    std::string text;
    for (int c = fgetc(f); c != EOF; c = fgetc(f)) text.push_back(static_cast<char>(c));
    fclose(f);
    return text;
}

const char kVersionFailure[] = "failed to match on {\n\t\"version\": %d,\n\n";
const char kMappingFailure[] = "failed to match on \t\"mapping\": {\n\n";
const char kProgramChangeFailure[] = "failed to match on \t\"programchange\": {\n\n";

// A patch of four parameters (one with a name of the longest length a map file keeps), its
// facade with the MIDI processor, and a fresh folder for the files.
class MapFile : public ::testing::Test {
protected:
    TestSoundDevice device;
    std::unique_ptr<TestGraph> graph;
    std::unique_ptr<Vizer> vizer;
    Param* freq = nullptr;
    Param* cutoff = nullptr;
    Param* attack = nullptr;
    Param* longest = nullptr;
    std::string folder;
    const std::string longName = std::string(255, 'n');

    void SetUp() override {
        char pattern[] = "/tmp/corvan-maps-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        graph = std::make_unique<TestGraph>();
        graph->build = [this](TestGraph& g) {
            freq = g.addKParam("vco0_freq_k", 40, 10, 0.0f, 1.0f, 0.5f, 0, nullptr);
            cutoff = g.addKParam("vcf0_freq_k", 41, 11, 0.0f, 1.0f, 0.5f, 0, nullptr);
            attack = g.addKParam("env0_attack_k", 42, 12, 0.0f, 1.0f, 0.5f, 0, nullptr);
            longest = g.addKParam(longName, 43, 13, 0.0f, 1.0f, 0.5f, 0, nullptr);
        };
        vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", false, folder + "/",
                                        folder + "/", folder + "/", folder + "/");
        device.setVizer(vizer.get());
        graph->createSignalPath();
    }

    void TearDown() override {
        vizer->deactivate();
        graph.reset();
        vizer.reset();
        std::filesystem::remove_all(folder);
    }

    Midi& midi() const { return *vizer->midi(); }
    std::string at(const std::string& name) const { return folder + "/" + name; }

    // Binds as learning would: the parameter joins the end of the controller's list.
    void bind(Param* p, int cc, bool is14Bit) { midi().bindCC(cc, is14Bit, p); }

    using Binding = std::tuple<int, bool>;
    std::vector<Binding> bindings() const {
        std::vector<Binding> out;
        for (Param* p : {freq, cutoff, attack, longest}) out.emplace_back(p->midiCC, p->midiCC14Bit);
        return out;
    }
    // Every controller's list as (controller, parameter) pairs, in controller then list order.
    std::vector<std::pair<int, Param*>> lists() const {
        std::vector<std::pair<int, Param*>> out;
        for (int cc = 0; cc < 128; ++cc)
            for (Param* p : midi().ccParams[cc].snapshot()) out.emplace_back(cc, p);
        return out;
    }

    // Reads `text` as a controller map; returns what the reader printed.
    std::string readMapping(const std::string& text) {
        std::ofstream(at("in.crvc"), std::ios::binary) << text;
        testing::internal::CaptureStderr();
        graph->readMapping(at("in.crvc"));
        return testing::internal::GetCapturedStderr();
    }
    std::string readPgm(const std::string& text) {
        std::ofstream(at("in.pgm"), std::ios::binary) << text;
        testing::internal::CaptureStderr();
        graph->readPgmMapping(at("in.pgm"));
        return testing::internal::GetCapturedStderr();
    }
};

// ---------------------------------------------------------------------------------------------
// Controller maps

using ControllerMap = MapFile;

const char kMapGolden[] =
    "{\n"
    "\t\"version\": 1,\n"
    "\t\"mapping\": {\n"
    "\t\t\"vco0_freq_k\": [7, 0],\n"
    "\t\t\"env0_attack_k\": [12, 1],\n"
    "\t}\n"
    "}\n";

TEST_F(ControllerMap, WritesTheExactText) {
    // Bound in another order than the parameter list: the file follows the list.
    bind(attack, 12, true);
    bind(freq, 7, false);
    ASSERT_TRUE(graph->writeMapping(at("a.crvc")));
    EXPECT_EQ(slurp(at("a.crvc")), kMapGolden);
    // Written beside and renamed into place: nothing else is left in the folder.
    EXPECT_EQ(Bundle::getDirFilenames(folder), std::vector<std::string>{"a.crvc"});

    // Inside a bigger file the block takes a comma when others follow; unbound, it has no lines.
    EXPECT_EQ(writtenBy([&](FILE* f) { graph->writeMappingSnippet(f, false); }),
              "\t\"mapping\": {\n\t\t\"vco0_freq_k\": [7, 0],\n\t\t\"env0_attack_k\": [12, 1],\n\t},\n");
    graph->clearMidiMappings();
    EXPECT_EQ(writtenBy([&](FILE* f) { graph->writeMappingSnippet(f, true); }), "\t\"mapping\": {\n\t}\n");
}

TEST_F(ControllerMap, RoundTripRestoresBindingsAndListOrder) {
    // Two parameters share controller 20, bound against the list order.
    bind(attack, 20, false);
    bind(freq, 20, false);
    bind(cutoff, 3, true);
    bind(longest, 119, false);
    ASSERT_TRUE(graph->writeMapping(at("a.crvc")));

    midi().clearMapping();
    EXPECT_EQ(bindings(), (std::vector<Binding>{{-1, false}, {-1, false}, {-1, false}, {-1, false}}));
    EXPECT_TRUE(lists().empty());

    EXPECT_EQ(readMapping(slurp(at("a.crvc"))), "");
    EXPECT_EQ(bindings(), (std::vector<Binding>{{20, false}, {3, true}, {20, false}, {119, false}}));
    // Re-read lists follow the parameter order.
    EXPECT_EQ(lists(), (std::vector<std::pair<int, Param*>>{{3, cutoff}, {20, freq}, {20, attack}, {119, longest}}));
}

TEST_F(ControllerMap, ReadReplacesEveryBindingAndTheLearnSelection) {
    bind(cutoff, 30, true);
    midi().selectParam(attack);
    EXPECT_EQ(readMapping(kMapGolden), "");
    EXPECT_EQ(bindings(), (std::vector<Binding>{{7, false}, {-1, false}, {12, true}, {-1, false}}));
    EXPECT_EQ(lists(), (std::vector<std::pair<int, Param*>>{{7, freq}, {12, attack}}));
    EXPECT_EQ(midi().selectedParam, nullptr);
}

TEST_F(ControllerMap, EntryValues) {
    struct Case {
        const char* entry;  // the only line of the block
        int cc;             // what vco0_freq_k holds afterwards
        bool is14Bit;
        bool listed;  // in the list of `cc`
    };
    const Case cases[] = {
        {"\"vco0_freq_k\": [125, 1]", 125, true, true},  // files may use the channel-mode numbers
        {"\"vco0_freq_k\": [127, 2]", 127, true, true},  // any flag but 0 is 14-bit
        {"\"vco0_freq_k\": [0, 0]", 0, false, true},
        {"\"vco0_freq_k\": [128, 1]", -1, false, false},
        {"\"vco0_freq_k\": [200, 0]", -1, false, false},
        {"\"vco0_freq_k\": [99999999999999, 0]", -1, false, false},  // saturates, never overflows
        // A negative number is kept but binds nothing.
        {"\"vco0_freq_k\": [-5, 1]", -5, false, false},
        {"\"vco0_freq_k\": [-99999999999999, 0]", INT_MIN, false, false},
        {"\"vco0_freq_k\": [+9, 0]", 9, false, true},
        // Named twice: the last line binds, and the parameter leaves the first list.
        {"\"vco0_freq_k\": [5, 0],\n\"vco0_freq_k\": [6, 1]", 6, true, true},
        {"\"vco0_freq_k\": [5, 0],\n\"vco0_freq_k\": [300, 1]", -1, false, false},
    };
    for (const Case& c : cases) {
        bind(freq, 50, false);
        const std::string text = replaceAll(kMapGolden, "\t\t\"vco0_freq_k\": [7, 0],\n\t\t\"env0_attack_k\": [12, 1],\n",
                                            std::string("\t\t") + c.entry + ",\n");
        EXPECT_EQ(readMapping(text), "") << c.entry;
        EXPECT_EQ(freq->midiCC, c.cc) << c.entry;
        EXPECT_EQ(freq->midiCC14Bit, c.is14Bit) << c.entry;
        const auto expected = c.listed ? std::vector<std::pair<int, Param*>>{{c.cc, freq}}
                                       : std::vector<std::pair<int, Param*>>{};
        EXPECT_EQ(lists(), expected) << c.entry;
    }
}

TEST_F(ControllerMap, UnknownNamesAreSkipped) {
    const std::string text = replaceAll(kMapGolden, "\t\t\"env0_attack_k\"",
                                        "\t\t\"no_such_param\": [9, 0],\n\t\t\"env0_attack_k\"");
    EXPECT_EQ(readMapping(text), "");
    EXPECT_EQ(bindings(), (std::vector<Binding>{{7, false}, {-1, false}, {12, true}, {-1, false}}));
}

TEST_F(ControllerMap, ReadsTolerantly) {
    // Spaces for tabs, other line breaks, no indentation, no trailing "," on the last entry.
    std::string text = replaceAll(kMapGolden, "\t", "    ");
    text = replaceAll(text, "\n", "\r\n");
    text = replaceAll(text, "[12, 1],", "[\n12 ,1\r\n]");  // a blank before a comma does not match...
    EXPECT_EQ(readMapping(text), "");
    EXPECT_EQ(bindings(), (std::vector<Binding>{{7, false}, {-1, false}, {-1, false}, {-1, false}}));

    text = replaceAll(replaceAll(kMapGolden, "\t", ""), "\n", "");
    text = replaceAll(text, "[12, 1],", "[  12,1]");  // ...but any blanks after one do
    EXPECT_EQ(readMapping(text), "");
    EXPECT_EQ(bindings(), (std::vector<Binding>{{7, false}, {-1, false}, {12, true}, {-1, false}}));

    // An entry whose list the block's end leaves open is unfinished: the file is refused.
    text = replaceAll(kMapGolden, "[12, 1],", "[12, 1");
    bind(cutoff, 30, true);
    EXPECT_EQ(readMapping(text),
              "readMapping \"" + at("in.crvc") +
                  "\": has a '}' on line 6 inside the list opened on line 5, which it does not close; "
                  "the controller assignments are left as they were\n");
    EXPECT_EQ(cutoff->midiCC, 30);
}

TEST_F(ControllerMap, MissingVersionOrBlockChangesNothing) {
    struct Case {
        std::string text;
        const char* printed;
    };
    const std::string refused = "readMapping \"" + at("in.crvc") + "\": ";
    const std::string kept = "; the controller assignments are left as they were\n";
    const std::string empty = refused + "is empty" + kept;
    const std::string cutAfterVersion =
        refused + "is cut short: it ends after line 2 (byte 17) with the block opened on line 1 still open" + kept;
    const std::string cutInBlockName =
        refused + "is cut short: it ends in the middle of line 3 (byte 23) with the block opened on line 1 still open" +
        kept;
    const Case cases[] = {
        {"", empty.c_str()},
        {replaceAll(kMapGolden, "\t\"version\": 1,\n", ""), kVersionFailure},
        {replaceAll(kMapGolden, "\"version\": 1", "\"version\": one"), kVersionFailure},
        {"{\n\t\"version\": 1,\n", cutAfterVersion.c_str()},
        {"{\n\t\"version\": 1,\n\t\"mapp", cutInBlockName.c_str()},
        // Another block where the mapping block belongs is no mapping block.
        {replaceAll(kMapGolden, "\"mapping\"", "\"programchange\""), kMappingFailure},
        {"{\n\t\"version\": 1,\n}\n", kMappingFailure},
    };
    for (const Case& c : cases) {
        bind(cutoff, 30, true);
        EXPECT_EQ(readMapping(c.text), c.printed) << c.text;
        EXPECT_EQ(bindings(), (std::vector<Binding>{{-1, false}, {30, true}, {-1, false}, {-1, false}})) << c.text;
        EXPECT_EQ(lists(), (std::vector<std::pair<int, Param*>>{{30, cutoff}})) << c.text;
    }
    // A file that cannot be opened changes nothing and prints nothing.
    testing::internal::CaptureStderr();
    graph->readMapping(at("missing.crvc"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cutoff->midiCC, 30);
}

TEST_F(ControllerMap, MalformedEntryEndsTheBlock) {
    const char* bad[] = {
        "\t\t\"vcf0_freq_k\": [x, 0],\n",
        "\t\t\"vcf0_freq_k\": [5],\n",
        "\t\t\"vcf0_freq_k\" [5, 0],\n",
        "\t\tvcf0_freq_k: [5, 0],\n",
        "\t\t[5]: \"vcf0_freq_k\",\n",
    };
    for (const char* line : bad) {
        bind(cutoff, 30, true);
        const std::string text = replaceAll(kMapGolden, "\t\t\"env0_attack_k\"", std::string(line) + "\t\t\"env0_attack_k\"");
        EXPECT_EQ(readMapping(text), "") << line;
        // The earlier entry counts, the later one does not, and the old binding is gone.
        EXPECT_EQ(bindings(), (std::vector<Binding>{{7, false}, {-1, false}, {-1, false}, {-1, false}})) << line;
        EXPECT_EQ(lists(), (std::vector<std::pair<int, Param*>>{{7, freq}})) << line;
    }
}

TEST_F(ControllerMap, NamesAreBounded) {
    // A 300-byte name is cut to 255 bytes, and the entries after it still read.
    std::string text = replaceAll(kMapGolden, "\t\t\"env0_attack_k\"",
                                  "\t\t\"" + std::string(300, 'n') + "\": [40, 1],\n\t\t\"" +
                                      std::string(100000, 'q') + "\": [41, 0],\n\t\t\"env0_attack_k\"");
    EXPECT_EQ(readMapping(text), "");
    EXPECT_EQ(bindings(), (std::vector<Binding>{{7, false}, {-1, false}, {12, true}, {40, true}}));

    // A file that ends in a name without its closing quote is cut short and changes nothing.
    EXPECT_EQ(readMapping("{\n\t\"version\": 1,\n\t\"mapping\": {\n\t\t\"vco0_freq_k\": [7, 0],\n\t\t\"" +
                          std::string(5000, 'z')),
              "readMapping \"" + at("in.crvc") +
                  "\": is cut short: it ends in the middle of line 5 (byte 5059) with the block opened on line 3 still "
                  "open; the controller assignments are left as they were\n");
    EXPECT_EQ(bindings(), (std::vector<Binding>{{7, false}, {-1, false}, {12, true}, {40, true}}));
}

TEST_F(ControllerMap, TruncatedAndGarbledFilesDoNoHarm) {
    const std::string golden = kMapGolden;
    // Cut anywhere: the bindings are the old ones or a prefix of the file's, lists agree.
    for (size_t n = 0; n <= golden.size(); ++n) {
        bind(cutoff, 30, false);
        readMapping(golden.substr(0, n));
        const auto b = bindings();
        const bool old = b == std::vector<Binding>{{-1, false}, {30, false}, {-1, false}, {-1, false}};
        const bool none = b == std::vector<Binding>{{-1, false}, {-1, false}, {-1, false}, {-1, false}};
        const bool first = b == std::vector<Binding>{{7, false}, {-1, false}, {-1, false}, {-1, false}};
        const bool both = b == std::vector<Binding>{{7, false}, {-1, false}, {12, true}, {-1, false}};
        EXPECT_TRUE(old || none || first || both) << n;
        for (const auto& [cc, p] : lists()) EXPECT_EQ(p->midiCC, cc) << n;
    }

    std::mt19937 rng(99);
    for (int i = 0; i < 300; ++i) {
        std::string noise(rng() % 300, '\0');
        for (char& ch : noise) ch = static_cast<char>(i % 3 ? rng() % 256 : " \t\n\"[],:{}0123456789-x"[rng() % 22]);
        readMapping(i % 2 ? noise : golden.substr(0, rng() % golden.size()) + noise);
        for (const auto& [cc, p] : lists()) {
            EXPECT_EQ(p->midiCC, cc);
            EXPECT_TRUE(cc >= 0 && cc <= 127);
        }
    }
}

TEST_F(ControllerMap, SnippetStopsBeforeTheClosingLine) {
    bind(freq, 7, false);
    bind(attack, 12, true);
    graph->programChangeMap = {{3, "Bass"}};
    // Laid out as in the settings file: the mapping block, then another block.
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    graph->writeMappingSnippet(f, false);
    graph->writePgmMappingSnippet(f, true);
    rewind(f);

    graph->clearMidiMappings();
    midi().clearMapping();
    graph->clearPgmMappings();
    graph->readMappingSnippet(f);
    char closing[4] = {};
    EXPECT_EQ(fscanf(f, " %3[},]", closing), 1);
    EXPECT_STREQ(closing, "},");
    graph->readPgmMappingSnippet(f);
    fclose(f);
    EXPECT_EQ(bindings(), (std::vector<Binding>{{7, false}, {-1, false}, {12, true}, {-1, false}}));
    EXPECT_EQ(graph->programChangeMap, (std::map<int, std::string>{{3, "Bass"}}));

    // Read without applying: the entries are passed over and nothing changes.
    f = tmpfile();
    ASSERT_NE(f, nullptr);
    fputs("\t\t\"vcf0_freq_k\": [9, 1],\n\t\t\"vco0_freq_k\": [1, 0],\n\t}\n", f);
    rewind(f);
    graph->readMappingParams(f, false);
    EXPECT_EQ(fgetc(f), '}');
    fclose(f);
    EXPECT_EQ(bindings(), (std::vector<Binding>{{7, false}, {-1, false}, {12, true}, {-1, false}}));
    EXPECT_EQ(lists(), (std::vector<std::pair<int, Param*>>{{7, freq}, {12, attack}}));
}

TEST_F(ControllerMap, ClearUnbindsParametersOnly) {
    bind(freq, 7, true);
    bind(cutoff, 8, false);
    graph->clearMidiMappings();
    EXPECT_EQ(bindings(), (std::vector<Binding>{{-1, false}, {-1, false}, {-1, false}, {-1, false}}));
    // The processor's lists are its own to empty (after calling this).
    EXPECT_EQ(lists(), (std::vector<std::pair<int, Param*>>{{7, freq}, {8, cutoff}}));
}

TEST_F(ControllerMap, WriteFailuresAreReportedAndKeepTheOldFile) {
    bind(freq, 7, false);
    EXPECT_FALSE(graph->writeMapping(at("no-folder/a.crvc")));
    std::filesystem::create_directory(at("taken"));
    EXPECT_FALSE(graph->writeMapping(at("taken")));  // a folder is in the way
    EXPECT_EQ(Bundle::getDirFilenames(folder), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// Program-change maps

using ProgramChangeMap = MapFile;

const char kPgmGolden[] =
    "{\n"
    "\t\"version\": 1,\n"
    "\t\"programchange\": {\n"
    "\t\t[0]: \"Grand Piano\",\n"
    "\t\t[5]: \"Strings, {soft}: [2]\",\n"
    "\t\t[127]: \"Last\",\n"
    "\t}\n"
    "}\n";

TEST_F(ProgramChangeMap, WritesTheExactText) {
    EXPECT_TRUE(graph->programChangeMap.empty());
    graph->programChangeMap = {
        {127, "Last"}, {5, "Strings, {soft}: [2]"}, {0, "Grand Piano"}, {128, "Beyond"}, {-1, "Before"},
    };
    ASSERT_TRUE(graph->writePgmMapping(at("a.pgm")));
    // Numbers outside 0 to 127 are not written.
    EXPECT_EQ(slurp(at("a.pgm")), kPgmGolden);
    EXPECT_EQ(Bundle::getDirFilenames(folder), std::vector<std::string>{"a.pgm"});

    graph->clearPgmMappings();
    EXPECT_TRUE(graph->programChangeMap.empty());
    EXPECT_EQ(writtenBy([&](FILE* f) { graph->writePgmMappingSnippet(f, false); }), "\t\"programchange\": {\n\t},\n");
    EXPECT_FALSE(graph->writePgmMapping(at("no-folder/a.pgm")));
}

TEST_F(ProgramChangeMap, RoundTrip) {
    const std::map<int, std::string> programs = {
        {0, "Grand Piano"}, {1, "\xC3\x89lectrique \xE2\x99\xAB"}, {64, "tab\there"}, {100, std::string(255, 'p')},
        {127, "}"},
    };
    graph->programChangeMap = programs;
    ASSERT_TRUE(graph->writePgmMapping(at("a.pgm")));
    graph->programChangeMap = {{9, "stale"}};
    EXPECT_EQ(readPgm(slurp(at("a.pgm"))), "");
    EXPECT_EQ(graph->programChangeMap, programs);
}

TEST_F(ProgramChangeMap, NumberFormsAndDuplicates) {
    const std::string text = replaceAll(kPgmGolden, "\t\t[127]: \"Last\",\n",
                                        "\t\t[0x10]: \"A\",\n"
                                        "\t\t[16]: \"B\",\n"  // 16 again: the first line wins
                                        "\t\t[020]: \"C\",\n"
                                        "\t\t[0X1f]: \"D\",\n"
                                        "\t\t[-3]: \"negative\",\n"  // skipped
                                        "\t\t[0]: \"again\",\n"
                                        "\t\t[200]: \"kept\",\n"
                                        "\t\t[99999999999999]: \"huge\",\n");
    EXPECT_EQ(readPgm(text), "");
    const std::map<int, std::string> expected = {
        {0, "Grand Piano"}, {5, "Strings, {soft}: [2]"}, {16, "A"}, {31, "D"}, {200, "kept"}, {INT_MAX, "huge"},
    };
    EXPECT_EQ(graph->programChangeMap, expected);

    // Entries beyond 127 stay in the map but are never written back.
    ASSERT_TRUE(graph->writePgmMapping(at("b.pgm")));
    EXPECT_EQ(slurp(at("b.pgm")),
              "{\n\t\"version\": 1,\n\t\"programchange\": {\n\t\t[0]: \"Grand Piano\",\n"
              "\t\t[5]: \"Strings, {soft}: [2]\",\n\t\t[16]: \"A\",\n\t\t[31]: \"D\",\n\t}\n}\n");
}

TEST_F(ProgramChangeMap, FailuresAndMalformedEntries) {
    const std::map<int, std::string> before = {{9, "Old"}};
    struct Case {
        std::string text;
        const char* printed;
        std::map<int, std::string> expected;
    };
    const std::string refused = "readPgmMapping \"" + at("in.pgm") + "\": ";
    const std::string kept = "; the program names are left as they were\n";
    const std::string empty = refused + "is empty" + kept;
    const std::string cut =
        refused + "is cut short: it ends after line 2 (byte 17) with the block opened on line 1 still open" + kept;
    const Case cases[] = {
        {"", empty.c_str(), before},
        {replaceAll(kPgmGolden, "1,", "v1,"), kVersionFailure, before},
        {"{\n\t\"version\": 1,\n", cut.c_str(), before},
        {replaceAll(kPgmGolden, "programchange", "mapping"), kProgramChangeFailure, before},
        // A line that does not match ends the block; the map is replaced by what came before.
        {replaceAll(kPgmGolden, "[5]", "[five]"), "", {{0, "Grand Piano"}}},
        {replaceAll(kPgmGolden, "[5]: \"", "[5] \""), "", {{0, "Grand Piano"}}},
        {replaceAll(kPgmGolden, "[5]: \"", "[09]: \""), "", {{0, "Grand Piano"}}},  // 9 is no octal digit
        {replaceAll(kPgmGolden, "[0]", "\"0\""), "", {}},
        // Blank entry names and odd spacing read.
        {replaceAll(replaceAll(kPgmGolden, "Last", ""), "\t", "  "),
         "",
         {{0, "Grand Piano"}, {5, "Strings, {soft}: [2]"}, {127, ""}}},
    };
    for (const Case& c : cases) {
        graph->programChangeMap = before;
        EXPECT_EQ(readPgm(c.text), c.printed) << c.text;
        EXPECT_EQ(graph->programChangeMap, c.expected) << c.text;
    }
    graph->programChangeMap = before;
    testing::internal::CaptureStderr();
    graph->readPgmMapping(at("missing.pgm"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(graph->programChangeMap, before);
}

TEST_F(ProgramChangeMap, NamesAreBounded) {
    const std::string text = replaceAll(kPgmGolden, "\t\t[127]",
                                        "\t\t[7]: \"" + std::string(300, 'a') + "\",\n\t\t[8]: \"" +
                                            std::string(100000, 'b') + "\",\n\t\t[127]");
    EXPECT_EQ(readPgm(text), "");
    const std::map<int, std::string> expected = {
        {0, "Grand Piano"}, {5, "Strings, {soft}: [2]"}, {7, std::string(255, 'a')}, {8, std::string(255, 'b')},
        {127, "Last"},
    };
    EXPECT_EQ(graph->programChangeMap, expected);
}

TEST_F(ProgramChangeMap, TruncatedAndGarbledFilesDoNoHarm) {
    const std::string golden = kPgmGolden;
    const std::map<int, std::string> full = {{0, "Grand Piano"}, {5, "Strings, {soft}: [2]"}, {127, "Last"}};
    for (size_t n = 0; n <= golden.size(); ++n) {
        graph->programChangeMap = {{9, "Old"}};
        readPgm(golden.substr(0, n));
        // The old map, or whole entries of the file and nothing else.
        const auto& m = graph->programChangeMap;
        if (m == std::map<int, std::string>{{9, "Old"}}) continue;
        for (const auto& [number, name] : m) EXPECT_EQ(full.at(number), name) << n;
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        std::string noise(rng() % 300, '\0');
        for (char& ch : noise) ch = static_cast<char>(i % 3 ? rng() % 256 : " \t\n\"[],:{}0123456789-x"[rng() % 22]);
        readPgm(i % 2 ? noise : golden.substr(0, rng() % golden.size()) + noise);
        for (const auto& entry : graph->programChangeMap) {
            EXPECT_GE(entry.first, 0);
            EXPECT_LE(entry.second.size(), 255u);
        }
    }
}

}  // namespace
