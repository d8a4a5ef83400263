// SPDX-License-Identifier: GPL-3.0-or-later
// Files cut short. The readers take a file's first lines and fill in the rest with defaults, so a
// copy that stopped would open as some other patch with nothing said; each refuses it instead,
// saying where it stops, and what it would have changed stays. Real files are cut after every
// line and inside a few: the factory presets and their tutorials, and the arpeggios, controller
// maps and settings the program writes (no such file ships).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KeyBoard.h"
#include "Midi.h"
#include "PatchRig.h"
#include "TempDir.h"
#include "ZVTutorialDescription.h"
#include "foundation/StorageRoots.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> factoryPresets() {
    std::vector<std::string> found;
    const fs::path root = platform::defaultStorageRoots().resources + "presets";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && it->path().extension() == ".crvp") found.push_back(it->path().string());
    std::sort(found.begin(), found.end());
    return found;
}

// Where a copy that stopped could end: after every line, and inside a few. What only blanks
// follow is the whole file.
std::vector<size_t> cutsOf(const std::string& text) {
    const size_t end = text.find_last_not_of(" \t\r\n") + 1;
    std::vector<size_t> cuts;
    for (size_t i = 1; i < end; ++i)
        if (text[i - 1] == '\n') cuts.push_back(i);
    for (size_t i : {size_t{1}, end / 3, end / 2, end - 1})
        if (i > 0 && i < end && text[i - 1] != '\n') cuts.push_back(i);
    return cuts;
}

// What the reason says of a cut at `cut`: the line it stops on and the byte.
std::string placeOf(const std::string& text, size_t cut) {
    const long lines = std::count(text.begin(), text.begin() + static_cast<long>(cut), '\n');
    const std::string byte = " (byte " + std::to_string(cut) + ")";
    return text[cut - 1] == '\n' ? "is cut short: it ends after line " + std::to_string(lines) + byte
                                 : "is cut short: it ends in the middle of line " + std::to_string(lines + 1) + byte;
}

bool says(const std::string& why, const std::string& what) { return why.find(what) != std::string::npos; }

// Written as a new file: a file cut back to nothing and written again is flushed to the disk on
// close by some file systems, which for thousands of cuts takes seconds.
void writeFresh(const std::string& path, const std::string& text) {
    std::error_code ignored;
    fs::remove(path, ignored);
    writeWholeFile(path, text);
}

}  // namespace

TEST(WholeFiles, FactoryPresetsOpenWholeAndEveryCutIsRefusedSayingWhere) {
    const std::vector<std::string> presets = factoryPresets();
    ASSERT_GE(presets.size(), 20u) << "the factory presets are not where the program looks";
    TempDir dir;
    const std::string scratch = (dir.path / "cut.crvp").string();
    size_t refused = 0;
    for (const std::string& path : presets) {
        SCOPED_TRACE(path);
        const std::string text = readWholeFile(path);
        std::string why;
        EXPECT_TRUE(CorvanGraph::isPresetFile(path, &why)) << why;
        for (size_t cut : cutsOf(text)) {
            writeFresh(scratch, text.substr(0, cut));
            ASSERT_FALSE(CorvanGraph::isPresetFile(scratch, &why)) << "cut at byte " << cut;
            ASSERT_TRUE(says(why, placeOf(text, cut))) << why;
            ++refused;
        }
        // Blanks after the end are no text; anything else is.
        writeFresh(scratch, text + "\n \t\r\n");
        EXPECT_TRUE(CorvanGraph::isPresetFile(scratch, &why)) << why;
        const long lines = std::count(text.begin(), text.end(), '\n');
        writeFresh(scratch, text + "\n}\n");
        EXPECT_FALSE(CorvanGraph::isPresetFile(scratch, &why));
        EXPECT_TRUE(says(why, "has text after its end, on line " + std::to_string(lines + 2))) << why;
    }
    EXPECT_GT(refused, 20 * presets.size());
}

// The reader itself, not only the check before it: a cut preset leaves the patch as it was.
TEST(WholeFiles, ReadingACutPresetLeavesThePatch) {
    const std::string resources = platform::defaultStorageRoots().resources + "presets/";
    const std::string lead = readWholeFile(resources + "LEADS/SYNC LEAD.crvp");
    ASSERT_FALSE(lead.empty());
    PatchRig rig;
    rig.start();
    TempDir dir;
    const std::string before = (dir.path / "before.crvp").string(), after = (dir.path / "after.crvp").string(),
                      cut = (dir.path / "cut.crvp").string();
    std::string description, bank, name;
    ASSERT_TRUE(rig.graph->readPreset(resources + "INIT.crvp", description, bank, name, true, false));
    ASSERT_TRUE(rig.graph->writePreset(before, description, bank, name));
    auto values = [&] {
        std::vector<float> v;
        for (Param* p : rig.graph->params) v.push_back(p->value);
        return v;
    };
    const std::vector<float> held = values();
    for (size_t at : cutsOf(lead)) {
        writeFresh(cut, lead.substr(0, at));
        std::string d, b, n;
        ASSERT_FALSE(rig.graph->readPreset(cut, d, b, n, true, false)) << "cut at byte " << at;
        ASSERT_EQ(values(), held) << "cut at byte " << at;
    }
    // Nothing else of the patch moved either: its cables, globals and arpeggiator.
    ASSERT_TRUE(rig.graph->writePreset(after, description, bank, name));
    EXPECT_EQ(readWholeFile(after), readWholeFile(before));
    EXPECT_TRUE(rig.graph->readPreset(resources + "LEADS/SYNC LEAD.crvp", description, bank, name, true, false));
    EXPECT_EQ(name, "SYNC LEAD");
}

// The files the program writes, cut: the check before opening one (where there is one) says
// where it stops, and the reader changes nothing. The whole file still reads.
TEST(WholeFiles, ArpeggiosControllerMapsAndSettingsCutShortChangeNothing) {
    PatchRig rig;
    rig.start();
    CorvanGraph& graph = *rig.graph;
    KeyBoard& kb = *graph.keyBoard();
    Param& cutoff = *graph.getParam("vcf0_freq_k");
    Param& semi = *graph.getParam("vco0_semi_k");

    auto options = [&] {
        return std::vector<int>{kb.sortOrder, kb.velocityMode, kb.direction,
                                kb.stepSize,  kb.octaveRange,  kb.patternLength};
    };
    auto bindings = [&] {
        std::map<std::string, int> bound;
        for (Param* p : graph.params)
            if (p->midiCC != -1) bound[p->name] = p->midiCC;
        return bound;
    };
    auto bind = [&](Param& p, int cc) {
        graph.clearMidiMappings();
        rig.vizer->midi()->clearMapping();
        p.midiCC = cc;
    };

    struct Kind {
        const char* name;
        std::function<void()> setUp;  // the state the file holds
        std::function<bool(const std::string&)> write;
        std::function<void()> change;  // another state, which a cut file must leave
        std::function<void(const std::string&)> read;
        std::function<std::string()> state;
        std::function<bool(const std::string&, std::string*)> check;  // the check before opening, if any
    };
    const Kind kinds[] = {
        {"arpeggio",
         [&] {
             kb.sortOrder = 1, kb.velocityMode = 2, kb.direction = 3, kb.stepSize = 5, kb.octaveRange = 2,
             kb.patternLength = 4;
         },
         [&](const std::string& p) { return graph.writeArpeggio(p); },
         [&] {
             kb.sortOrder = 0, kb.velocityMode = 1, kb.direction = 1, kb.stepSize = 3, kb.octaveRange = 1,
             kb.patternLength = 2;
         },
         [&](const std::string& p) { graph.readArpeggio(p); }, [&] { return ::testing::PrintToString(options()); },
         &Graph::isArpeggioFile},
        {"controller map", [&] { bind(cutoff, 74); }, [&](const std::string& p) { return graph.writeMapping(p); },
         [&] { bind(semi, 20); }, [&](const std::string& p) { graph.readMapping(p); },
         [&] { return ::testing::PrintToString(bindings()); }, &Graph::isMappingFile},
        {"program names",
         [&] {
             graph.programChangeMap = {{3, "PAD {1}"}, {9, "LEAD [2]"}};
         },
         [&](const std::string& p) { return graph.writePgmMapping(p); },
         [&] {
             graph.programChangeMap = {{1, "X"}};
         },
         [&](const std::string& p) { graph.readPgmMapping(p); },
         [&] { return ::testing::PrintToString(graph.programChangeMap); }, nullptr},
        {"settings",
         [&] {
             graph.tooltips = true, graph.pitchBendRange = 7;
             bind(cutoff, 74);
         },
         [&](const std::string& p) {
             graph.saveSettings(p);
             return fs::exists(p);
         },
         [&] {
             graph.tooltips = false, graph.pitchBendRange = 3;
             bind(semi, 20);
         },
         [&](const std::string& p) { graph.loadSettings(p); },
         [&] {
             return ::testing::PrintToString(bindings()) + std::to_string(graph.tooltips) +
                    std::to_string(graph.pitchBendRange);
         },
         nullptr},
    };
    TempDir dir;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string whole = (dir.path / "whole").string(), cut = (dir.path / "cut").string();
        kind.setUp();
        const std::string held = kind.state();
        ASSERT_TRUE(kind.write(whole));
        const std::string text = readWholeFile(whole);
        kind.change();
        const std::string other = kind.state();
        ASSERT_NE(other, held);
        for (size_t at : cutsOf(text)) {
            writeFresh(cut, text.substr(0, at));
            if (kind.check) {
                std::string why;
                ASSERT_FALSE(kind.check(cut, &why)) << "cut at byte " << at;
                ASSERT_TRUE(says(why, placeOf(text, at))) << why;
            }
            kind.read(cut);
            ASSERT_EQ(kind.state(), other) << "cut at byte " << at;
        }
        if (kind.check) {
            std::string why;
            EXPECT_TRUE(kind.check(whole, &why)) << why;
        }
        kind.read(whole);
        EXPECT_EQ(kind.state(), held);
    }
    // A settings file cut short is set aside for the user, not written over at the next save.
    EXPECT_TRUE(fs::exists(dir.path / "cut.corrupt"));
}

// A tutorial's description cut right after a step's "::" ends on a step with nothing to say; the
// panel does not open it, and says where it stops. (Cut at a line break it is a shorter tutorial
// and reads as one; inside the preset file the cut is refused with the file.)
TEST(WholeFiles, FactoryTutorialsCutAfterAStepsKeysAreNotOpened) {
    size_t tutorials = 0, refused = 0;
    for (const std::string& path : factoryPresets()) {
        const std::string text = readWholeFile(path);
        const std::string key = "\"description\": \"";
        const size_t start = text.find(key);
        if (start == std::string::npos) continue;
        const std::string stored =
            text.substr(start + key.size(), text.find('"', start + key.size()) - start - key.size());
        if (!ZVTutorialParseDescription(stored)) continue;
        SCOPED_TRACE(path);
        ++tutorials;
        for (size_t at = stored.find("%3A%3A"); at != std::string::npos; at = stored.find("%3A%3A", at + 1)) {
            const std::string cut = stored.substr(0, at + 6);
            size_t step = 0;
            for (size_t nl = cut.find("%0A"); nl != std::string::npos; nl = cut.find("%0A", nl + 1)) ++step;
            std::string why;
            EXPECT_FALSE(ZVTutorialParseDescription(cut, &why)) << "cut at " << at + 6;
            EXPECT_TRUE(says(why, "its last line (step " + std::to_string(step) + ", line " + std::to_string(step + 1) +
                                      ") ends after the step's \"::\""))
                << why;
            // Within the separator or its escape the text does not even decode.
            EXPECT_FALSE(ZVTutorialParseDescription(stored.substr(0, at + 4)));
            EXPECT_FALSE(ZVTutorialParseDescription(stored.substr(0, at + 2)));
            ++refused;
        }
    }
    EXPECT_GE(tutorials, 5u);
    EXPECT_GT(refused, 20u);
}
