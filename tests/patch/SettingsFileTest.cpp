// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file of the product patch: exact writer output, round trip, damaged files, names
// that the format cannot hold, and the facade saving through the app folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Bundle.h"
#include "Midi.h"
#include "PatchRig.h"

namespace {

// Every one of the 27 settings away from its initial value, both channels, a driver in each list
// and two controller bindings (one 14-bit).
const std::string kGolden =
    "{\n\t\"version\": 1,\n"
    "\t\"settings\": {\n"
    "\t\t\"backgroundAudio\": 1,\n"
    "\t\t\"recorderBeep\": 0,\n"
    "\t\t\"measurementMode\": 1,\n"
    "\t\t\"silentPresetChanges\": 0,\n"
    "\t\t\"ecoMode\": 0,\n"
    "\t\t\"cableMotion\": 0,\n"
    "\t\t\"leftHanded\": 1,\n"
    "\t\t\"tooltips\": 0,\n"
    "\t\t\"knobsCircular\": 1,\n"
    "\t\t\"loadControllersFromPreset\": 0,\n"
    "\t\t\"ribbon1ReturnsToZero\": 0,\n"
    "\t\t\"ribbon2ReturnsToZero\": 0,\n"
    "\t\t\"verticalModulation\": 1,\n"
    "\t\t\"forceTouch\": 1,\n"
    "\t\t\"pitchBendRange\": 12,\n"
    "\t\t\"loadPitchBendFromPreset\": 1,\n"
    "\t\t\"loadMappingFromPreset\": 1,\n"
    "\t\t\"sendNotes\": 0,\n"
    "\t\t\"sendPolyPressure\": 1,\n"
    "\t\t\"sendChannelPressure\": 1,\n"
    "\t\t\"sendVelocity\": 1,\n"
    "\t\t\"sendKnobsSwitches\": 1,\n"
    "\t\t\"shareWithAudioCopy\": 1,\n"
    "\t\t\"shareWithCDQuality\": 0,\n"
    "\t\t\"audioDevice\": \"Studio Interface\",\n"
    "\t\t\"outputManagerChannel\": 15,\n"
    "\t\t\"outputMemberChannels\": 7,\n"
    "\t},\n"
    "\t\"input\": {\n"
    "\t\t\"channel\": 17,\n"
    "\t\t\"drivers\": {\n"
    "\t\t\t\"Keys\",\n"
    "\t\t},\n"
    "\t},\n"
    "\t\"output\": {\n"
    "\t\t\"channel\": 17,\n"
    "\t\t\"drivers\": {\n"
    "\t\t\t\"Synth Out\",\n"
    "\t\t},\n"
    "\t},\n"
    "\t\"mapping\": {\n"
    "\t\t\"vcf0_freq_k\": [74, 0],\n"
    "\t\t\"syn_volume_k\": [7, 1],\n"
    "\t}\n"
    "}\n";

// `text` with the one occurrence of `from` replaced.
std::string edited(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The patch built, the app folder in place, the virtual ports made and the MIDI system offering
// the golden file's ports.
struct SettingsRig : PatchRig {
    MidiRef keys = 0;
    MidiRef synthOut = 0;

    SettingsRig() {
        start();
        std::filesystem::create_directories(tree.shared() + "app");
        keys = midiSystem->addSource("Keys");
        synthOut = midiSystem->addDestination("Synth Out");
        // As start-up does before reading the file (making them reports on standard output).
        testing::internal::CaptureStderr();
        midi().ensureVirtualInputDrivers();
        midi().ensureVirtualOutputDrivers();
        testing::internal::GetCapturedStderr();
    }

    Midi& midi() { return *vizer->midi(); }
    std::string appFile() const { return tree.shared() + "app/settings.crvs"; }
    std::string outFile() const { return tree.root + "/out.crvs"; }

    // What the writer makes of the current state.
    std::string saved() {
        graph->saveSettings(outFile());
        return readWholeFile(outFile());
    }
    // Reads `text` as a settings file; returns what the reader printed.
    std::string load(const std::string& text) {
        const std::string path = tree.root + "/in.crvs";
        writeWholeFile(path, text);
        testing::internal::CaptureStderr();
        graph->loadSettings(path);
        return testing::internal::GetCapturedStderr();
    }
    // The reader must hand the lock back whatever the file held.
    bool driverNamesUnlocked() {
        if (!midi().driverNamesLock.trywlock()) return false;
        midi().driverNamesLock.wunlock();
        return true;
    }
};

}  // namespace

TEST(SettingsFile, WriterProducesExactText) {
    SettingsRig rig;
    Vizer& v = *rig.vizer;
    v.setBackgroundAudio(true);
    v.setRecorderBeep(false);
    v.setMeasurementMode(true);
    v.setSilentPresetChanges(false);
    v.setEcoMode(false);
    v.setCableMotion(false);
    v.setLeftHanded(true);
    v.setTooltips(false);
    v.setKnobsCircular(true);
    v.setLoadControllersFromPreset(false);
    v.setRibbon1ReturnsToZero(false);
    v.setRibbon2ReturnsToZero(false);
    v.setVerticalModulation(true);
    v.setForceTouch(true);
    v.setPitchBendRange(12);
    v.setLoadPitchBendFromPreset(true);
    v.setLoadMappingFromPreset(true);
    v.setSendNotes(false);
    v.setSendPolyPressure(true);
    v.setSendChannelPressure(true);
    v.setSendVelocity(true);
    v.setSendKnobsSwitches(true);
    v.setShareWithAudioCopy(true);
    v.setShareWithCDQuality(false);
    v.enableAudioDevice("Studio Interface", true);
    Midi& midi = rig.midi();
    midi.setInputChannel(17);
    midi.setOutputChannel(17);
    midi.outputManagerChannel = 15;
    midi.outputMemberChannels = 7;
    midi.enableInputDriver("Keys");
    midi.enableOutputDriver("Synth Out");
    midi.bindCC(7, true, rig.graph->syn_volume_k);
    midi.bindCC(74, false, rig.graph->vcf0_freq_k);
    // Settings not in the file change nothing in it.
    v.setDisplayGrid(false);
    v.setSendArp(true);
    v.setLoadFromPreset(true);

    rig.graph->saveSettings();
    EXPECT_EQ(readWholeFile(rig.appFile()), kGolden);
    // Nothing but the file itself is left in the folder (the replace went through a rename).
    EXPECT_EQ(Bundle::getDirFilenames(rig.tree.shared() + "app"), std::vector<std::string>{"settings.crvs"});
}

// A plug-in that plays its host's notes as MPE leaves the user's input channel in the file, until
// the user chooses a channel.
TEST(SettingsFile, AHostsMpeInputIsNotSavedAsTheUsersChannel) {
    SettingsRig rig;
    Midi& midi = rig.midi();
    midi.setInputChannel(5);
    midi.takeInputAsMpeForHost();
    midi.takeInputAsMpeForHost();
    EXPECT_TRUE(midi.isMPEInputActive());
    const auto savedChannel = [&] {
        const std::string text = rig.saved(), key = "\"input\": {\n\t\t\"channel\": ";
        const size_t at = text.find(key);
        if (at == std::string::npos) return std::string("none");
        return text.substr(at + key.size(), text.find(',', at) - at - key.size());
    };
    EXPECT_EQ(savedChannel(), "5");
    EXPECT_EQ(midi.inputChannel, 17) << "the save changes the channel in force";
    midi.setInputChannel(3);
    EXPECT_EQ(savedChannel(), "3");
    EXPECT_FALSE(midi.isMPEInputActive());
}

TEST(SettingsFile, RoundTripRestoresEverything) {
    SettingsRig rig;
    EXPECT_EQ(rig.load(kGolden), "");

    Vizer& v = *rig.vizer;
    struct Expect {
        const char* what;
        int actual;
        int expected;
    };
    const Expect expectations[] = {
        {"backgroundAudio", v.getBackgroundAudio(), 1},
        {"recorderBeep", v.getRecorderBeep(), 0},
        {"measurementMode", v.getMeasurementMode(), 1},
        {"silentPresetChanges", v.getSilentPresetChanges(), 0},
        {"ecoMode", v.getEcoMode(), 0},
        {"cableMotion", v.getCableMotion(), 0},
        {"leftHanded", v.getLeftHanded(), 1},
        {"tooltips", v.getTooltips(), 0},
        {"knobsCircular", v.getKnobsCircular(), 1},
        {"loadControllersFromPreset", v.getLoadControllersFromPreset(), 0},
        {"ribbon1ReturnsToZero", v.getRibbon1ReturnsToZero(), 0},
        {"ribbon2ReturnsToZero", v.getRibbon2ReturnsToZero(), 0},
        {"verticalModulation", v.getVerticalModulation(), 1},
        {"forceTouch", v.getForceTouch(), 1},
        {"pitchBendRange", v.getPitchBendRange(), 12},
        {"loadPitchBendFromPreset", v.getLoadPitchBendFromPreset(), 1},
        {"loadMappingFromPreset", v.getLoadMappingFromPreset(), 1},
        {"sendNotes", v.getSendNotes(), 0},
        {"sendPolyPressure", v.getSendPolyPressure(), 1},
        {"sendChannelPressure", v.getSendChannelPressure(), 1},
        {"sendVelocity", v.getSendVelocity(), 1},
        {"sendKnobsSwitches", v.getSendKnobsSwitches(), 1},
        {"shareWithAudioCopy", v.getShareWithAudioCopy(), 1},
        {"shareWithCDQuality", v.getShareWithCDQuality(), 0},
        {"outputManagerChannel", rig.midi().outputManagerChannel, 15},
        {"outputMemberChannels", rig.midi().outputMemberChannels, 7},
        {"input channel", rig.midi().inputChannel, 17},
        {"input manager channel (synchronised)", rig.midi().inputManagerChannel, 0},
        {"input member channels (synchronised)", rig.midi().inputMemberChannels, 15},
        {"output channel", rig.midi().outputChannel, 17},
        {"vcf0_freq_k controller", rig.graph->vcf0_freq_k->midiCC, 74},
        {"vcf0_freq_k 14-bit", rig.graph->vcf0_freq_k->midiCC14Bit, 0},
        {"syn_volume_k controller", rig.graph->syn_volume_k->midiCC, 7},
        {"syn_volume_k 14-bit", rig.graph->syn_volume_k->midiCC14Bit, 1},
        {"controller 7 list", static_cast<int>(rig.midi().ccParams[7].size()), 1},
    };
    for (const Expect& e : expectations) EXPECT_EQ(e.actual, e.expected) << e.what;
    EXPECT_EQ(v.getEnabledAudioDevice(), "Studio Interface");
    EXPECT_EQ(rig.midi().getEnabledInputDriverNames(), std::vector<std::string>{"Keys"});
    EXPECT_EQ(rig.midi().getEnabledOutputDriverNames(), std::vector<std::string>{"Synth Out"});

    // The enabled ports were opened once the lists were read.
    EXPECT_EQ(rig.midi().inputs.size(), 1u);
    EXPECT_EQ(rig.midiSystem->connectionCount(rig.keys), 1);
    EXPECT_EQ(rig.midi().outputs.size(), 1u);
    EXPECT_TRUE(rig.driverNamesUnlocked());

    EXPECT_EQ(rig.saved(), kGolden);
}

TEST(SettingsFile, VersionWithoutNumberKeepsDefaults) {
    SettingsRig rig;
    const std::string defaults = rig.saved();
    const std::string printed = rig.load(edited(kGolden, "\"version\": 1,", "\"version\": one,"));
    EXPECT_EQ(printed, "failed to match on {\n\t\"version\": %d,\n\n");
    EXPECT_EQ(rig.saved(), defaults);
    EXPECT_TRUE(rig.midi().inputs.empty());
    EXPECT_TRUE(rig.driverNamesUnlocked());
}

// One damaged or unexpected entry costs at most that entry: the settings after it, the channels,
// both driver lists and the mapping are still read, and the ports are opened.
TEST(SettingsFile, DamagedEntryIsSkippedAndTheRestIsRead) {
    struct Case {
        const char* name;
        std::string from, to;                  // the damage done to the golden file
        std::string expectFrom, expectTo;      // how the re-saved file differs from it
    };
    const Case cases[] = {
        {"garbled number", "\"ecoMode\": 0,", "\"ecoMode\": zero,", "\"ecoMode\": 0,", "\"ecoMode\": 1,"},
        {"missing number", "\"leftHanded\": 1,", "\"leftHanded\": ,", "\"leftHanded\": 1,", "\"leftHanded\": 0,"},
        {"quoted number", "\"tooltips\": 0,", "\"tooltips\": \"0\",", "\"tooltips\": 0,", "\"tooltips\": 1,"},
        {"unknown key", "\t\t\"ecoMode\"", "\t\t\"futureSetting\": 42,\n\t\t\"ecoMode\"", "", ""},
        {"unknown key with a text value", "\t\t\"ecoMode\"", "\t\t\"futureName\": \"a, b: c\",\n\t\t\"ecoMode\"", "",
         ""},
        {"unquoted device", "\"Studio Interface\",", "Studio Interface,", "\"Studio Interface\",", "\"\","},
        {"device name broken by a line end", "\"Studio Interface\",", "\"Studio\nInterface\",",
         "\"Studio Interface\",", "\"\","},
        {"garbled input channel", "\"input\": {\n\t\t\"channel\": 17,", "\"input\": {\n\t\t\"channel\": MPE,",
         "\"input\": {\n\t\t\"channel\": 17,", "\"input\": {\n\t\t\"channel\": 0,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsRig rig;
        rig.load(edited(kGolden, c.from, c.to));
        const std::string expected = c.expectFrom.empty() ? kGolden : edited(kGolden, c.expectFrom, c.expectTo);
        EXPECT_EQ(rig.saved(), expected);
        EXPECT_EQ(rig.midi().inputs.size(), 1u);
        EXPECT_EQ(rig.midi().outputs.size(), 1u);
        EXPECT_TRUE(rig.driverNamesUnlocked());
    }
}

TEST(SettingsFile, OutOfRangeChannelsAreBroughtIntoRange) {
    SettingsRig rig;
    std::string text = edited(kGolden, "\"outputManagerChannel\": 15,", "\"outputManagerChannel\": 7,");
    text = edited(text, "\"outputMemberChannels\": 7,", "\"outputMemberChannels\": 2000000000,");
    text = edited(text, "\"input\": {\n\t\t\"channel\": 17,", "\"input\": {\n\t\t\"channel\": 99,");
    text = edited(text, "\"output\": {\n\t\t\"channel\": 17,", "\"output\": {\n\t\t\"channel\": -3,");
    rig.load(text);
    EXPECT_EQ(rig.midi().outputManagerChannel, -1);
    EXPECT_EQ(rig.midi().outputMemberChannels, 15);
    EXPECT_EQ(rig.midi().inputChannel, 17);
    EXPECT_EQ(rig.midi().outputChannel, 1);
}

// A file cut short would set what its first lines hold and drop the controller assignments it
// no longer reaches: it is refused and set aside, the settings keep their values, and the ports
// enabled before are opened.
TEST(SettingsFile, TruncatedFileIsSetAsideAndChangesNothing) {
    SettingsRig rig;
    rig.midi().enabledInputDriverNames = {"Keys"};
    const std::string defaults = rig.saved();
    const std::string cut = kGolden.substr(0, kGolden.find("\t\"output\""));
    const std::string path = rig.tree.root + "/cut.crvs";
    writeWholeFile(path, cut);
    testing::internal::CaptureStderr();
    rig.graph->loadSettings(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvan: the settings file '" + path +
                  "' is cut short: it ends after line 37 (byte 783) with the block "
                  "opened on line 1 still open; the settings keep their values\ncorvan: the settings file '" +
                  path + "' was moved aside to '" + path + ".corrupt'\n");
    EXPECT_EQ(readWholeFile(path + ".corrupt"), cut);
    EXPECT_EQ(rig.saved(), defaults);
    EXPECT_EQ(rig.midi().getEnabledInputDriverNames(), std::vector<std::string>{"Keys"});
    EXPECT_EQ(rig.midi().inputs.size(), 1u);
    EXPECT_TRUE(rig.driverNamesUnlocked());
}

TEST(SettingsFile, EmptyDriversBlocksEnableNothing) {
    SettingsRig rig;
    std::string text = edited(kGolden, "\t\t\t\"Keys\",\n", "");
    text = edited(text, "\t\t\t\"Synth Out\",\n", "");
    rig.midi().enabledInputDriverNames = {"Keys"};  // what was enabled before goes
    rig.load(text);
    EXPECT_TRUE(rig.midi().getEnabledInputDriverNames().empty());
    EXPECT_TRUE(rig.midi().getEnabledOutputDriverNames().empty());
    EXPECT_TRUE(rig.midi().inputs.empty());
    EXPECT_TRUE(rig.midi().outputs.empty());
    EXPECT_EQ(rig.graph->syn_volume_k->midiCC, 7);  // still in step after the blocks
}

TEST(SettingsFile, MissingFileKeepsDefaultsAndOpensConstructedLists) {
    SettingsRig rig;
    const std::string defaults = rig.saved();
    rig.midi().enabledInputDriverNames = {"Keys"};
    testing::internal::CaptureStderr();
    rig.graph->loadSettings(rig.tree.root + "/nowhere.crvs");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rig.midi().getEnabledInputDriverNames(), std::vector<std::string>{"Keys"});
    EXPECT_EQ(rig.midi().inputs.size(), 1u);
    EXPECT_EQ(rig.saved(), edited(defaults, "\t\t\"drivers\": {\n", "\t\t\"drivers\": {\n\t\t\t\"Keys\",\n"));
}

TEST(SettingsFile, NamesWithQuotesOrBracesCannotCorruptTheFile) {
    std::string text;
    {
        SettingsRig rig;
        rig.vizer->enableAudioDevice("Out}\"put", false);
        rig.midi().enableInputDriver("Pad \"A\" {1}");
        rig.midi().enableInputDriver("\"}");  // nothing left to write
        text = rig.saved();
    }
    EXPECT_NE(text.find("\t\t\"audioDevice\": \"Output\",\n"), std::string::npos);
    EXPECT_NE(text.find("\t\t\"drivers\": {\n\t\t\t\"Pad A {1\",\n\t\t},\n"), std::string::npos);

    SettingsRig again;  // one rig at a time: each installs its MIDI system as the default
    again.load(text);
    EXPECT_EQ(again.vizer->getEnabledAudioDevice(), "Output");
    EXPECT_EQ(again.midi().getEnabledInputDriverNames(), std::vector<std::string>{"Pad A {1"});
    EXPECT_EQ(again.saved(), text);
}

TEST(SettingsFile, ReaderStaysInStepOnNamesWithQuotesOrBraces) {
    SettingsRig rig;
    const MidiRef quoted = rig.midiSystem->addSource("Port \"X\"");
    std::string text = edited(kGolden, "\t\t\t\"Keys\",\n", "\t\t\t\"Port \"X\"\",\n\t\t\t\"Port}\",\n");
    text = edited(text, "\"Studio Interface\",", "\"Studio} \"B\"\",");
    rig.load(text);
    EXPECT_EQ(rig.vizer->getEnabledAudioDevice(), "Studio} \"B\"");
    EXPECT_EQ(rig.midi().outputManagerChannel, 15);  // the settings after the name
    EXPECT_EQ(rig.midi().getEnabledInputDriverNames(), (std::vector<std::string>{"Port \"X\"", "Port}"}));
    EXPECT_EQ(rig.midi().getEnabledOutputDriverNames(), std::vector<std::string>{"Synth Out"});
    EXPECT_EQ(rig.graph->syn_volume_k->midiCC, 7);
    EXPECT_EQ(rig.midiSystem->connectionCount(quoted), 1);  // the port of that very name opens
}

TEST(SettingsFile, FacadeSavesAndLoadsThroughTheAppFolder) {
    SettingsRig rig;
    writeWholeFile(rig.appFile(), kGolden);
    rig.graph->loadSettings();
    EXPECT_FALSE(rig.vizer->getTooltips());
    // Reading stores facade preferences through setters that save; the file was left alone.
    EXPECT_EQ(readWholeFile(rig.appFile()), kGolden);

    rig.vizer->setTooltips(true);
    EXPECT_EQ(readWholeFile(rig.appFile()), edited(kGolden, "\"tooltips\": 0,", "\"tooltips\": 1,"));
}
