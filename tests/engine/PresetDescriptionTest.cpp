// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FacadeRig.h"
#include "Midi.h"

namespace {

using Strings = std::vector<std::string>;

// The start of a preset file as the product's writer lays it out, with a chosen globals block.
std::string preset(const std::string& globals) {
    // The argument lands directly behind the "ver" line, so its first entry becomes the second one
    // in globals. The fixed text around it holds no bank, name or description key, so the argument
    // alone decides which of those a file has.
    return "{\n\t\"globals\": {\n\t\t\"ver\": 2,\n" + globals +
           "\t\t\"controllerTop\": 16,\n\t},\n\t\"params\": {\n\t\t\"vcf0_freq_k\": 0.500000,\n\t},\n}\n";
}

const std::string kBank = "\t\t\"bank\": \"FACTORY\",\n";
const std::string kName = "\t\t\"name\": \"PAD\",\n";
// The text goes between the quotes as it is, without escaping. The tests compare whole files byte
// for byte, so tabs, comma and newline here must match what writeDescription produces.
std::string descriptionLine(const std::string& text) { return "\t\t\"description\": \"" + text + "\",\n"; }

// Each test gets a fresh fixture, and so its own tree, graph and path. No preset file exists until
// the test calls write().
class PresetDescription : public ::testing::Test {
protected:
    StorageTree tree;
    TestGraph graph;
    // Members are initialised in declaration order, so tree must stay declared above this line.
    std::string path = tree.app() + "PAD.crvp";

    void write(const std::string& bytes) { writeWholeFile(path, bytes); }
    std::string contents() const { return readWholeFile(path); }
    // Directory order is unspecified. That does no harm as long as the result is compared with a
    // list of one name, as the tests here do.
    Strings folderEntries() const {
        Strings names;
        for (const auto& e : std::filesystem::directory_iterator(tree.app())) names.push_back(e.path().filename());
        return names;
    }
};

// The reader goes by position: "ver" must come first, though its number may be missing, and the
// description must follow at once. An absent, misplaced or unterminated description gives an empty
// string, the same answer as an empty value, so callers cannot tell these apart.
TEST_F(PresetDescription, ReadsOnlyADescriptionThatIsTheSecondGlobalsEntry) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"written layout", preset(descriptionLine("warm pad") + kBank + kName), "warm pad"},
        {"empty value", preset(descriptionLine("") + kBank), ""},
        {"after the bank", preset(kBank + descriptionLine("late") + kName), ""},
        {"no ver entry", "{\n\t\"globals\": {\n" + descriptionLine("x") + kBank, ""},
        {"ver without a number", "{\n\t\"globals\": {\n\t\t\"ver\": ,\n" + descriptionLine("y"), "y"},
        {"cut inside the value", "{\n\t\"globals\": {\n\t\t\"ver\": 2,\n\t\t\"description\": \"unfinis", ""},
        {"cut after the key", "{\n\t\"globals\": {\n\t\t\"ver\": 2,\n\t\t\"description\"", ""},
        {"empty file", "", ""},
        {"not a preset", "just some text\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.bytes);
        EXPECT_EQ(graph.readDescription(path), c.expected);
    }
    // This file was never written: reading a missing path also yields an empty string.
    EXPECT_EQ(graph.readDescription(tree.app() + "missing.crvp"), "");
}

// The value first grows from "old text" to a longer one, then shrinks to nothing, so the bytes
// behind it have to shift both ways. Writing an empty text keeps the description line with an
// empty value instead of removing it.
TEST_F(PresetDescription, ReplacesTheValueInPlaceLeavingEveryOtherByte) {
    write(preset(descriptionLine("old text") + kBank + kName));
    graph.writeDescription(path, "a longer new description");
    EXPECT_EQ(contents(), preset(descriptionLine("a longer new description") + kBank + kName));
    graph.writeDescription(path, "");
    EXPECT_EQ(contents(), preset(descriptionLine("") + kBank + kName));
    EXPECT_EQ(graph.readDescription(path), "");
}

// With both keys present the new line goes before the bank, which here is right behind "ver",
// where the reader looks for it. Without a bank, the name line serves as the anchor.
TEST_F(PresetDescription, InsertsADescriptionLineBeforeTheBankOrElseTheName) {
    write(preset(kBank + kName));
    graph.writeDescription(path, "text");
    EXPECT_EQ(contents(), preset(descriptionLine("text") + kBank + kName));
    EXPECT_EQ(graph.readDescription(path), "text");

    write(preset(kName));
    graph.writeDescription(path, "named");
    EXPECT_EQ(contents(), preset(descriptionLine("named") + kName));
}

// The first occurrence anywhere is patched, even where the reader will not find it.
TEST_F(PresetDescription, PatchesADescriptionInAnotherPosition) {
    write(preset(kBank + descriptionLine("late") + kName));
    graph.writeDescription(path, "updated");
    EXPECT_EQ(contents(), preset(kBank + descriptionLine("updated") + kName));
    EXPECT_EQ(graph.readDescription(path), "");
}

// In each case the file must keep its exact bytes and the folder must hold no second file, so a
// rewrite that is given up leaves nothing behind.
TEST_F(PresetDescription, LeavesTheFileAloneWhenItCannotDoItsWork) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"no bank, name or description", preset("\t\t\"octave\": 48,\n")},
        {"no closing quote", "{\n\t\"globals\": {\n\t\t\"ver\": 2,\n\t\t\"description\": \"cut off"},
        // Text ends at a zero byte for the search; writing that text back would lose the rest.
        {"zero byte", preset(descriptionLine("old") + kBank) + std::string(1, '\0') + "tail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.bytes);
        graph.writeDescription(path, "new");
        EXPECT_EQ(contents(), c.bytes);
        EXPECT_EQ(folderEntries(), Strings{"PAD.crvp"});
    }
    // Writing a description to a path that does not exist must not create a file there.
    graph.writeDescription(tree.app() + "missing.crvp", "new");
    EXPECT_FALSE(std::filesystem::exists(tree.app() + "missing.crvp"));
}

// The rewrite goes to a new file renamed over the old one: the old file's content is never
// truncated in place (a second name for it still holds the old bytes) and no temporary file
// stays behind.
TEST_F(PresetDescription, RewritesAtomicallyThroughANewFile) {
    const std::string before = preset(descriptionLine("old") + kBank);
    write(before);
    // The second name sits directly in the tree's root rather than in the app folder, so
    // folderEntries() does not list it.
    const std::string other = tree.root + "/second-name.crvp";
    // A hard link shares the file's content: writing into the old file would change both names,
    // while a rename over path leaves this one with the old bytes. Without the link the later
    // check proves nothing, hence the ASSERT.
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    graph.writeDescription(path, "new");
    EXPECT_EQ(contents(), preset(descriptionLine("new") + kBank));
    EXPECT_EQ(readWholeFile(other), before);
    EXPECT_EQ(folderEntries(), Strings{"PAD.crvp"});
}

// ---- blank preset ----

// A graph whose locked parameter names are chosen by the test (the product locks the "arp_"
// parameters while the arpeggiator is locked).
class LockingGraph : public TestGraph {
public:
    bool arpLocked = false;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "arp_gate_k" is locked, "vcf0_freq_k" is not.
    bool isParamNameLocked(const std::string& name) override { return arpLocked && name.rfind("arp_", 0) == 0; }
};

struct BlankRig : FacadeRig {
    Param* cutoff = nullptr;
    Param* arpGate = nullptr;
    Param* light = nullptr;  // not saved in presets
    // What a press callback saw while the blank preset reset the parameters.
    std::vector<bool> switchingSeen;
    std::vector<bool> drainingSeen;

    BlankRig() : FacadeRig(false, {}, std::make_unique<LockingGraph>()) {
        // The parameter pointers are filled when this function runs, so it has to be set before
        // start().
        graph->build = [this](TestGraph& g) {
            cutoff = g.addKParam("vcf0_freq_k", 0, 0, 0.0f, 1.0f, 0.25f, 0, nullptr);
            arpGate = g.addKParam("arp_gate_k", 1, 1, 0.0f, 2.0f, 0.5f, 0, nullptr);
            light = g.addSParam("arp_step1_light", 2, 2, 0.0f, 1.0f, 0.0f, nullptr);
            light->savedInPreset = false;
            // Each press adds one entry to both lists, so their length tells how often the
            // callback ran and their values tell the graph's state at that moment.
            cutoff->pressCallback = [this](Vizer*, Param*, float) {
                switchingSeen.push_back(graph->isSwitchingState());
                drainingSeen.push_back(graph->isProcessingSynthMessages());
            };
        };
        start();
    }
    // The cast holds because the constructor hands a LockingGraph to FacadeRig.
    LockingGraph& locking() { return static_cast<LockingGraph&>(*graph); }
    // Puts each value away from what a blank preset sets, such as tempo 90 against 120 and octave
    // 60 against 48, so that a skipped reset shows. The lists and the device log are cleared so
    // that later checks see just what blankPreset() caused.
    void moveEverything() {
        cutoff->updateValue(0.9f);
        cutoff->smoother.value = cutoff->smoother.target;  // as if the glide had finished
        arpGate->updateValue(1.5f);
        light->updateValue(1.0f);
        switchingSeen.clear();
        drainingSeen.clear();
        Graph& g = *graph;
        g.tempo = 90.0f;
        g.activeTempo = 90.0f;
        g.tempoChanged = false;
        g.controllerTypeTop = 32;
        g.controllerTypeBottom = 5;
        g.octave = 60;
        g.pitchBendRange = 12;
        g.modWheelRange = 0.5f;
        device->log.clear();
    }
};

TEST(BlankPreset, ResetsSavedParametersAndThePresetGlobals) {
    BlankRig rig;
    rig.moveEverything();
    // The count is compared with its earlier value, so switches made while the rig started do not
    // matter.
    const int begins = rig.graph->stateSwitchBegins;

    rig.graph->blankPreset();

    TestGraph& g = *rig.graph;
    EXPECT_FLOAT_EQ(rig.cutoff->value, 0.25f);
    EXPECT_FLOAT_EQ(rig.arpGate->value, 0.5f);
    EXPECT_FLOAT_EQ(rig.light->value, 1.0f);  // not part of a preset
    // Parameters jump to their defaults instead of gliding.
    EXPECT_FALSE(rig.cutoff->shouldStep());
    // One entry means the reset pressed the cutoff exactly once, with the switch already under way
    // and message processing off.
    EXPECT_EQ(rig.switchingSeen, std::vector<bool>{true});
    EXPECT_EQ(rig.drainingSeen, std::vector<bool>{false});
    EXPECT_EQ(g.stateSwitchBegins, begins + 1);
    EXPECT_EQ(g.stateSwitchEnds, g.stateSwitchBegins);
    EXPECT_FALSE(g.isSwitchingState());
    EXPECT_TRUE(g.isProcessingSynthMessages());
    EXPECT_TRUE(g.dynamicProcessingRequested.load());

    EXPECT_FLOAT_EQ(g.tempo, 120.0f);
    EXPECT_FLOAT_EQ(g.activeTempo, 120.0f);
    EXPECT_TRUE(g.tempoChanged);
    EXPECT_EQ(g.controllerTypeTop, 16);
    EXPECT_EQ(g.controllerTypeBottom, 3);
    EXPECT_EQ(g.octave, 48);
    // Neither load preference is on: the wheel ranges are the user's.
    EXPECT_EQ(g.pitchBendRange, 12);
    EXPECT_FLOAT_EQ(g.modWheelRange, 0.5f);
    EXPECT_EQ(rig.device->log, (Strings{"allNotesOff", "keyboardOffset"}));
}

// The graph's own tempo goes to 120 in all three cases. A connected link keeps the active tempo at
// 90. With the power off the active tempo still follows, but no change is flagged.
TEST(BlankPreset, TempoFollowsTheLinkAndThePowerSwitch) {
    struct Case {
        bool linkConnected;
        bool powered;
        float activeTempo;
        bool tempoChanged;
    };
    for (const Case& c : {Case{false, true, 120.0f, true}, Case{false, false, 120.0f, false},
                          Case{true, true, 90.0f, false}}) {
        SCOPED_TRACE(testing::Message() << "link " << c.linkConnected << " powered " << c.powered);
        BlankRig rig;
        rig.moveEverything();
        rig.graph->linkEnabled = c.linkConnected;
        rig.graph->linkConnected = c.linkConnected;
        rig.vizer->setPowered(c.powered);
        rig.graph->blankPreset();
        EXPECT_FLOAT_EQ(rig.graph->tempo, 120.0f);
        EXPECT_FLOAT_EQ(rig.graph->activeTempo, c.activeTempo);
        EXPECT_EQ(rig.graph->tempoChanged, c.tempoChanged);
    }
}

// Loading from the preset resets both ranges, to 2 and 1.0. The pitch bend preference alone resets
// just the bend range and leaves the wheel at 0.5.
TEST(BlankPreset, LoadPreferencesResetTheWheelRanges) {
    struct Case {
        bool loadFromPreset;
        bool loadPitchBend;
        int pitchBendRange;
        float modWheelRange;
    };
    for (const Case& c : {Case{false, false, 12, 0.5f}, Case{false, true, 2, 0.5f}, Case{true, false, 2, 1.0f},
                          Case{true, true, 2, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << "from preset " << c.loadFromPreset << " pitch bend " << c.loadPitchBend);
        BlankRig rig;
        rig.vizer->setLoadFromPreset(c.loadFromPreset);
        rig.vizer->setLoadPitchBendFromPreset(c.loadPitchBend);
        rig.moveEverything();
        rig.graph->blankPreset();
        EXPECT_EQ(rig.graph->pitchBendRange, c.pitchBendRange);
        EXPECT_FLOAT_EQ(rig.graph->modWheelRange, c.modWheelRange);
    }
}

// With the mapping loaded from presets, a blank preset clears the controller assignments, and
// an assigned controller no longer moves its parameter.
TEST(BlankPreset, ClearsControllerAssignmentsOnlyWhenMappingComesFromPresets) {
    for (bool loadMapping : {false, true}) {
        SCOPED_TRACE(loadMapping ? "mapping from presets" : "mapping kept");
        BlankRig rig;
        rig.vizer->setLoadMappingFromPreset(loadMapping);
        // Binds controller 74 as a 14-bit pair, whose second half is 74 + 32 = 106.
        rig.vizer->midi()->bindCC(74, true, rig.cutoff);
        rig.graph->blankPreset();
        EXPECT_EQ(rig.cutoff->midiCC, loadMapping ? -1 : 74);
        EXPECT_EQ(rig.cutoff->midiCC14Bit, !loadMapping);

        // Both halves at 127 make 127 * 128 + 127 = 16383, the top of the 14-bit range, so a bound
        // cutoff reaches 1.0. An unbound one stays at its default of 0.25.
        rig.vizer->midi()->midiEvent(0, 0xB0, 74, 127);
        rig.vizer->midi()->midiEvent(0, 0xB0, 74 + 32, 127);
        EXPECT_FLOAT_EQ(rig.cutoff->value, loadMapping ? 0.25f : 1.0f);
    }
}

TEST(BlankPreset, LockedParametersAndTheLockedScaleAreKept) {
    BlankRig rig;
    // Both locks are set before moveEverything(), which clears the device log, so anything the
    // locking itself logged is not counted below.
    rig.locking().arpLocked = true;
    rig.vizer->lockScale(true);
    rig.moveEverything();
    rig.graph->blankPreset();
    EXPECT_FLOAT_EQ(rig.cutoff->value, 0.25f);
    // The locked gate keeps the 1.5 it was moved to, while the unlocked cutoff above returns to
    // its default.
    EXPECT_FLOAT_EQ(rig.arpGate->value, 1.5f);
    EXPECT_EQ(rig.device->log, Strings{"allNotesOff"});  // no keyboard offset reload
}

}  // namespace
