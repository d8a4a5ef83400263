// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Bundle.h"
#include "FacadeRig.h"
#include "Midi.h"

namespace {

using Strings = std::vector<std::string>;

// One saved K parameter, 0..1, default 0.25.
void buildCutoff(TestGraph& g) { g.addKParam("vcf0_freq_k", 0, 0, 0.0f, 1.0f, 0.25f, 0, nullptr); }

// Follows the Vizer facade from start-up to teardown: where init takes its first preset from,
// which calls rewrite the state file, what is posted to the device, and how deactivate() cuts the
// facade off from graph and device. FacadeRig supplies storage folders, a device that logs its
// notifications and a TestGraph that records preset and settings traffic, so the tests compare
// logs and file contents after a call. The parameter looked up here starts at 0.25, and another
// value shows that a file was loaded. Files must be in place before init runs. The closing tests
// hold a RenderScope open while the facade is deactivated.
Param* cutoff(FacadeRig& rig) { return rig.graph->getParam("vcf0_freq_k"); }

// A parameter line as it stands in a preset file, with six decimals. 0.6 differs from the default
// 0.25, so a load shows in the value.
const std::string kCutoffLine = "\t\t\"vcf0_freq_k\": 0.600000,\n";

// ---- start-up ----

TEST(VizerInit, WithoutStateFileLoadsTheDefaultFactoryPreset) {
    FacadeRig rig(false, buildCutoff);
    // Written before init, which reads this bank and preset when both arguments are empty and
    // there is no state file.
    writeWholeFile(rig.factoryPath("ARPEGGIO", "ARPEGGIATEDPLUCK"),
                   testPresetText("plucked", "ARPEGGIO", "ARPEGGIATEDPLUCK", kCutoffLine));

    ASSERT_TRUE(rig.vizer->init("", ""));

    ASSERT_EQ(rig.graph->presetReads.size(), 1u);
    EXPECT_EQ(rig.graph->presetReads[0].path, rig.factoryPath("ARPEGGIO", "ARPEGGIATEDPLUCK"));
    EXPECT_TRUE(rig.graph->presetReads[0].loadControllers);  // the preference's initial value
    EXPECT_EQ(rig.vizer->getCurrentBankName(), "ARPEGGIO");
    EXPECT_EQ(rig.vizer->getCurrentPresetName(), "ARPEGGIATEDPLUCK");
    EXPECT_EQ(rig.vizer->getCurrentDescription(), "plucked");
    EXPECT_FLOAT_EQ(cutoff(rig)->value, 0.6f);
    EXPECT_FLOAT_EQ(cutoff(rig)->resetValue, 0.6f);  // reset values taken after the read
    EXPECT_TRUE(rig.vizer->isPowerOn());
    // The read posts its settings change, then start-up posts its own and the restored state.
    EXPECT_EQ(rig.device->log, (Strings{"settings", "settings", "restored:plucked|ARPEGGIO|ARPEGGIATEDPLUCK"}));
    // Reading a preset does not write the engine state file.
    EXPECT_TRUE(rig.graph->presetWrites.empty());
}

TEST(VizerInit, GivenBankAndPresetAreReadWithTheLoadControllersPreference) {
    FacadeRig rig(false, buildCutoff);
    // Set before init so the read can be seen to pass the preference on as false; its initial
    // value is true.
    rig.vizer->setLoadControllersFromPreset(false);
    // The names inside the file differ from the requested ones, so the test can tell which pair
    // the facade keeps.
    writeWholeFile(rig.factoryPath("BASS", "SUB"), testPresetText("", "OTHER", "NAME"));

    ASSERT_TRUE(rig.vizer->init("BASS", "SUB"));

    ASSERT_EQ(rig.graph->presetReads.size(), 1u);
    EXPECT_EQ(rig.graph->presetReads[0].path, rig.factoryPath("BASS", "SUB"));
    EXPECT_FALSE(rig.graph->presetReads[0].loadControllers);
    // The names asked for win over what the file holds.
    EXPECT_EQ(rig.vizer->getCurrentBankName(), "BASS");
    EXPECT_EQ(rig.vizer->getCurrentPresetName(), "SUB");
}

TEST(VizerInit, StateFileWinsOverTheArgumentsStandalone) {
    FacadeRig rig(false, buildCutoff);
    // The preference is off and a readable BASS/SUB preset exists, yet neither counts: the state
    // file is read with its controllers, and it is the one read made.
    rig.vizer->setLoadControllersFromPreset(false);
    writeWholeFile(rig.statePath(), testPresetText("mine", "USER", "LEAD", kCutoffLine));
    writeWholeFile(rig.factoryPath("BASS", "SUB"), testPresetText("", "BASS", "SUB"));

    ASSERT_TRUE(rig.vizer->init("BASS", "SUB"));

    ASSERT_EQ(rig.graph->presetReads.size(), 1u);
    EXPECT_EQ(rig.graph->presetReads[0].path, rig.statePath());
    EXPECT_TRUE(rig.graph->presetReads[0].loadControllers);  // always, for the state file
    EXPECT_EQ(rig.vizer->getCurrentDescription(), "mine");
    EXPECT_EQ(rig.vizer->getCurrentBankName(), "USER");
    EXPECT_EQ(rig.vizer->getCurrentPresetName(), "LEAD");
    EXPECT_FLOAT_EQ(cutoff(rig)->value, 0.6f);
    EXPECT_EQ(rig.device->log.back(), "restored:mine|USER|LEAD");
}

TEST(VizerInit, AsPluginTheStateFileIsNeitherReadNorWritten) {
    FacadeRig rig(true, buildCutoff);
    const std::string state = testPresetText("mine", "USER", "LEAD", kCutoffLine);
    writeWholeFile(rig.statePath(), state);
    writeWholeFile(rig.factoryPath("ARPEGGIO", "ARPEGGIATEDPLUCK"),
                   testPresetText("", "ARPEGGIO", "ARPEGGIATEDPLUCK"));

    ASSERT_TRUE(rig.vizer->init("", ""));
    ASSERT_EQ(rig.graph->presetReads.size(), 1u);
    EXPECT_EQ(rig.graph->presetReads[0].path, rig.factoryPath("ARPEGGIO", "ARPEGGIATEDPLUCK"));
    EXPECT_EQ(rig.vizer->getCurrentPresetName(), "ARPEGGIATEDPLUCK");

    // As a plug-in the facade takes these changes without touching the file, whose text has to
    // match what was written above byte for byte.
    rig.vizer->setCurrentPresetName("OTHER");
    rig.vizer->setControllerTypeTop(32);
    EXPECT_TRUE(rig.graph->presetWrites.empty());
    EXPECT_EQ(readWholeFile(rig.statePath()), state);
}

TEST(VizerInit, StorageFailureReturnsFalseAndLeavesTheFacadeUnpowered) {
    FacadeRig rig(false, buildCutoff);
    // The failure stops init before it makes a signal path, reads settings or a preset, posts to
    // the device or opens a MIDI port. The preset file below exists, so a missing file cannot be
    // the reason that nothing was read.
    rig.graph->storagePathsOk = false;
    writeWholeFile(rig.factoryPath("ARPEGGIO", "ARPEGGIATEDPLUCK"), testPresetText("", "A", "B"));

    EXPECT_FALSE(rig.vizer->init("", ""));

    EXPECT_FALSE(rig.vizer->isPowerOn());
    EXPECT_FALSE(rig.graph->isSignalPathReady());
    EXPECT_EQ(rig.graph->settingsLoads, 0);
    EXPECT_TRUE(rig.graph->presetReads.empty());
    EXPECT_TRUE(rig.device->log.empty());
    EXPECT_EQ(rig.vizer->midi()->virtualInput, nullptr);
}

// Start-up order: the signal path exists and the MIDI ports are open when the settings are read,
// and the settings are read before the preset.
TEST(VizerInit, ReadsSettingsAfterTheSignalPathAndBeforeThePreset) {
    FacadeRig rig(false, buildCutoff);
    bool pathReady = false;
    bool portsOpen = false;
    // The three states are captured inside the hook, because init has moved past them by the time
    // it returns. 99 cannot come from the hook, so the final 0 proves that it ran and that no
    // preset had been read yet.
    size_t readsBefore = 99;
    rig.graph->onLoadSettings = [&](TestGraph& g) {
        pathReady = g.isSignalPathReady();
        portsOpen = rig.vizer->midi()->virtualInput && rig.vizer->midi()->virtualOutput;
        readsBefore = g.presetReads.size();
    };
    ASSERT_TRUE(rig.vizer->init("", ""));
    EXPECT_EQ(rig.graph->settingsLoads, 1);
    EXPECT_TRUE(pathReady);
    EXPECT_TRUE(portsOpen);
    EXPECT_EQ(readsBefore, 0u);
    EXPECT_EQ(rig.graph->presetReads.size(), 1u);
}

// What the settings file set survives standalone; as plug-in these are overridden in place,
// without saving the settings file.
TEST(VizerInit, PluginOverridesTheSettingsFileWithoutSaving) {
    struct Case {
        bool plugin;
        int inputChannel;
        int expectedChannel;
    };
    // Channel 5 is turned to 0 in a plug-in and kept standalone, while 17 and 0 pass through a
    // plug-in unchanged.
    for (const Case& c : {Case{false, 5, 5}, Case{true, 5, 0}, Case{true, 17, 17}, Case{true, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "plugin " << c.plugin << " channel " << c.inputChannel);
        FacadeRig rig(c.plugin, buildCutoff);
        int savesAfterSettingsFile = -1;
        // The hook plays the settings file and gives each flag the value opposite to the plug-in
        // override. The flags checked below therefore depend on c.plugin alone: eco mode is set to
        // false here and ends as true in a plug-in.
        rig.graph->onLoadSettings = [&](TestGraph& g) {
            rig.vizer->setCableMotion(true);
            rig.vizer->midi()->inputChannel = c.inputChannel;
            g.ecoMode = false;
            g.sendNotes = false;
            g.sendArp = true;
            g.sendPolyPressure = false;
            g.sendChannelPressure = true;
            g.sendVelocity = false;
            g.sendKnobsSwitches = true;
            // Taken last, so saves made by the setters above are not held against init. It starts
            // at -1, so a hook that did not run fails the comparison.
            savesAfterSettingsFile = g.settingsSaves;
        };
        ASSERT_TRUE(rig.vizer->init("", ""));
        TestGraph& g = *rig.graph;
        EXPECT_EQ(rig.vizer->getCableMotion(), !c.plugin);
        EXPECT_EQ(rig.vizer->getMidiInputChannel(), c.expectedChannel);
        EXPECT_EQ(g.ecoMode, c.plugin);
        EXPECT_EQ(g.sendNotes, c.plugin);
        EXPECT_EQ(g.sendArp, !c.plugin);
        EXPECT_EQ(g.sendPolyPressure, c.plugin);
        EXPECT_EQ(g.sendChannelPressure, !c.plugin);
        EXPECT_EQ(g.sendVelocity, c.plugin);
        EXPECT_EQ(g.sendKnobsSwitches, !c.plugin);
        EXPECT_EQ(g.settingsSaves, savesAfterSettingsFile);
        // Plug-ins publish no virtual ports.
        EXPECT_EQ(rig.vizer->midi()->virtualInput != nullptr, !c.plugin);
    }
}

// A preset that cannot be read leaves the patch as built; start-up still succeeds, but the
// facade must not name, and the device must not announce, a preset that was never loaded.
TEST(VizerInit, UnreadablePresetIsNotReportedAsLoaded) {
    FacadeRig rig(false, buildCutoff);
    // The read is attempted and fails, and init leaves the names it was asked for empty;
    // readPreset called directly keeps the caller's names even on failure.
    ASSERT_TRUE(rig.vizer->init("BASS", "MISSING"));
    ASSERT_EQ(rig.graph->presetReads.size(), 1u);
    EXPECT_TRUE(rig.vizer->isPowerOn());
    EXPECT_EQ(rig.vizer->getCurrentBankName(), "");
    EXPECT_EQ(rig.vizer->getCurrentPresetName(), "");
    EXPECT_EQ(rig.vizer->getCurrentDescription(), "");
    EXPECT_EQ(rig.device->log.back(), "restored:||");
    EXPECT_FLOAT_EQ(cutoff(rig)->value, 0.25f);

    // The state file written later does not carry the missing preset's name either.
    rig.vizer->writePatchState();
    // The parameter still holds its default 0.25, so the file describes the patch as built, with
    // an empty description and empty names.
    EXPECT_EQ(readWholeFile(rig.statePath()), testPresetText("", "", "", "\t\t\"vcf0_freq_k\": 0.250000,\n"));
}

TEST(VizerInit, WithoutADeviceStartsAndSkipsTheNotifications) {
    StorageTree tree;
    auto midiSystem = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi(midiSystem);
    TestGraph graph;
    graph.build = buildCutoff;
    Vizer vizer(nullptr, &graph, ".crvs", ".crvp", "Corvan", false, tree.resources(), tree.app(), tree.shared(),
                tree.caches());
    writeWholeFile(tree.shared() + "presets/ARPEGGIO/ARPEGGIATEDPLUCK.crvp",
                   testPresetText("d", "ARPEGGIO", "ARPEGGIATEDPLUCK"));
    EXPECT_TRUE(vizer.init("", ""));
    EXPECT_TRUE(vizer.isPowerOn());  // no device: nothing to wait for
    EXPECT_FALSE(vizer.isActivated());  // which needs a device
    EXPECT_EQ(vizer.getCurrentPresetName(), "ARPEGGIATEDPLUCK");
    vizer.newPreset();
    EXPECT_EQ(vizer.getCurrentPresetName(), "");
    vizer.deactivate();
}

// ---- flags ----

TEST(VizerLifecycle, PowerOnNeedsPoweredForegroundActivatedAndAStartedDevice) {
    struct Case {
        bool powered, backgrounded, deactivated, deviceStarted, expected;
    };
    // The first row meets all four conditions; each row after it breaks exactly one, so a
    // condition that stopped counting makes its own row fail.
    const Case cases[] = {
        {true, false, false, true, true},   {false, false, false, true, false}, {true, true, false, true, false},
        {true, false, true, true, false},   {true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.powered << c.backgrounded << c.deactivated << c.deviceStarted);
        FacadeRig rig(false, buildCutoff);
        rig.start();
        rig.vizer->setPowered(c.powered);
        rig.vizer->setBackgrounded(c.backgrounded);
        rig.device->started = c.deviceStarted;
        if (c.deactivated) rig.vizer->deactivate();
        EXPECT_EQ(rig.vizer->isPowerOn(), c.expected);
    }
}

TEST(VizerLifecycle, ConstructionValuesAndAccessors) {
    // Built as a plug-in without init, so these are the values left by construction. By then the
    // graph also points back to the facade.
    FacadeRig rig(true);
    Vizer& v = *rig.vizer;
    EXPECT_TRUE(v.isActivated());
    EXPECT_FALSE(v.isPowerOn());  // until init
    EXPECT_FALSE(v.getInterfaceReady());
    v.setInterfaceReady(true);
    EXPECT_TRUE(v.getInterfaceReady());
    EXPECT_EQ(v.settingsSuffix(), ".crvs");
    EXPECT_EQ(v.patchSuffix(), ".crvp");
    EXPECT_EQ(v.displayName(), "Corvan");
    EXPECT_TRUE(v.operatesAsPlugin());
    EXPECT_EQ(v.bundle()->cachesRoot(), rig.tree.caches());
    EXPECT_EQ(v.bundle()->sharedDocumentsRoot(), rig.tree.shared());
    EXPECT_EQ(rig.graph->vizer, &v);
    EXPECT_EQ(rig.graph->controllerTypeTop, 16);
    EXPECT_EQ(rig.graph->controllerTypeBottom, 3);
    EXPECT_EQ(v.getCurrentDescription(), "");
    EXPECT_FALSE(v.isScaleLocked());
    EXPECT_FALSE(v.isArpeggiatorLocked());
    EXPECT_TRUE(v.isLocalControlEnabled());
}

// ---- presets, settings and names ----

TEST(VizerLifecycle, ReadPresetTakesEachNameFromTheCallerWhenGivenElseFromTheFile) {
    FacadeRig rig(false, buildCutoff);
    rig.start();
    const std::string path = rig.tree.app() + "p.crvp";
    writeWholeFile(path, testPresetText("file text", "FACTORY", "PAD", kCutoffLine));

    std::string description;
    // The three strings go in and out: an empty one asks for the file's text and is filled with
    // it, while bank keeps "USER" although the file says "FACTORY".
    std::string bank = "USER";
    std::string name;
    EXPECT_TRUE(rig.vizer->readPreset(path, description, bank, name));
    EXPECT_EQ(description, "file text");
    EXPECT_EQ(bank, "USER");
    EXPECT_EQ(name, "PAD");
    EXPECT_EQ(rig.vizer->getCurrentDescription(), "file text");
    EXPECT_EQ(rig.vizer->getCurrentBankName(), "USER");
    EXPECT_EQ(rig.vizer->getCurrentPresetName(), "PAD");
    EXPECT_FLOAT_EQ(cutoff(rig)->resetValue, 0.6f);
    EXPECT_EQ(rig.device->log, Strings{"settings"});
}

TEST(VizerLifecycle, UnreadablePresetReturnsFalseButStillUpdatesNamesAndNotifies) {
    FacadeRig rig(false, buildCutoff);
    rig.start();
    // The value is moved away from 0.25 so that the reset value shows what happens on failure: it
    // is taken from the current patch, 0.8, even though nothing was read.
    cutoff(rig)->updateValue(0.8f);
    std::string description;
    std::string bank = "B";
    std::string name;
    EXPECT_FALSE(rig.vizer->readPreset(rig.tree.app() + "none.crvp", description, bank, name, false, false));
    EXPECT_EQ(rig.vizer->getCurrentBankName(), "B");
    EXPECT_EQ(rig.vizer->getCurrentPresetName(), "");
    EXPECT_EQ(rig.device->log, Strings{"settings"});
    EXPECT_FLOAT_EQ(cutoff(rig)->resetValue, 0.8f);
}

TEST(VizerLifecycle, WritePresetMakesNamesCurrentOnlyOnSuccess) {
    FacadeRig rig(false, buildCutoff);
    rig.start();
    rig.vizer->writeDescription(rig.tree.app() + "none.crvp", "desc");  // only sets the current text
    cutoff(rig)->updateValue(0.5f);

    const std::string path = rig.tree.app() + "saved.crvp";
    EXPECT_TRUE(rig.vizer->writePreset(path, "USER", "KEYS"));
    EXPECT_EQ(readWholeFile(path), testPresetText("desc", "USER", "KEYS", "\t\t\"vcf0_freq_k\": 0.500000,\n"));
    EXPECT_EQ(rig.vizer->getCurrentBankName(), "USER");
    EXPECT_EQ(rig.vizer->getCurrentPresetName(), "KEYS");
    EXPECT_FLOAT_EQ(cutoff(rig)->resetValue, 0.5f);

    // The folder does not exist, so the write fails and the names of the last successful write
    // stay current.
    EXPECT_FALSE(rig.vizer->writePreset(rig.tree.root + "/no/such/folder/x.crvp", "OTHER", "NAME"));
    EXPECT_EQ(rig.vizer->getCurrentBankName(), "USER");
    EXPECT_EQ(rig.vizer->getCurrentPresetName(), "KEYS");
    // Writing a preset is not a change of the engine state file.
    EXPECT_FALSE(Bundle::exists(rig.statePath()));
}

TEST(VizerLifecycle, NewAndRandomPresetClearTheCurrentNames) {
    for (bool random : {false, true}) {
        SCOPED_TRACE(random ? "randomPreset" : "newPreset");
        FacadeRig rig(false, buildCutoff);
        rig.start();
        const std::string path = rig.tree.app() + "p.crvp";
        // The file moves the parameter to 0.6 first, so a blank patch can be told from an
        // untouched one: newPreset brings back 0.25, randomPreset leaves 0.6.
        writeWholeFile(path, testPresetText("d", "B", "N", kCutoffLine));
        std::string d, b, n;
        rig.vizer->readPreset(path, d, b, n);
        // Drops the "settings" entry posted by readPreset, so that the one checked below comes
        // from the call under test.
        rig.device->log.clear();

        random ? rig.vizer->randomPreset() : rig.vizer->newPreset();

        EXPECT_EQ(rig.vizer->getCurrentDescription(), "");
        EXPECT_EQ(rig.vizer->getCurrentBankName(), "");
        EXPECT_EQ(rig.vizer->getCurrentPresetName(), "");
        EXPECT_EQ(rig.device->log.back(), "settings");
        // The blank patch is made by newPreset only; randomPreset does nothing to the patch here.
        EXPECT_FLOAT_EQ(cutoff(rig)->value, random ? 0.6f : 0.25f);
        EXPECT_FALSE(Bundle::exists(rig.statePath()));
    }
}

TEST(VizerLifecycle, DescriptionOperationsSetTheCurrentDescription) {
    FacadeRig rig(false, buildCutoff);
    rig.start();
    const std::string path = rig.tree.app() + "p.crvp";
    writeWholeFile(path, testPresetText("old", "B", "N"));
    // Reading a description has a side effect: the text becomes the facade's current one. For the
    // absent file that text is empty, so the current description is cleared at the end.
    EXPECT_EQ(rig.vizer->readDescription(path), "old");
    EXPECT_EQ(rig.vizer->getCurrentDescription(), "old");
    rig.vizer->writeDescription(path, "new");
    EXPECT_EQ(rig.vizer->getCurrentDescription(), "new");
    EXPECT_EQ(readWholeFile(path), testPresetText("new", "B", "N"));
    EXPECT_EQ(rig.vizer->readDescription(rig.tree.app() + "none.crvp"), "");
    EXPECT_EQ(rig.vizer->getCurrentDescription(), "");
}

TEST(VizerLifecycle, CurrentNameSettersWriteTheEngineStateFile) {
    FacadeRig rig(false, buildCutoff);
    rig.start();
    rig.vizer->writeDescription(rig.tree.app() + "none.crvp", "text");
    // Each setter writes the whole patch at once, current description and parameter included, so a
    // bank set without a preset name is saved with the name empty.
    rig.vizer->setCurrentBankName("BANK");
    EXPECT_EQ(readWholeFile(rig.statePath()), testPresetText("text", "BANK", "", "\t\t\"vcf0_freq_k\": 0.250000,\n"));
    rig.vizer->setCurrentPresetName("NAME");
    EXPECT_EQ(readWholeFile(rig.statePath()), testPresetText("text", "BANK", "NAME", "\t\t\"vcf0_freq_k\": 0.250000,\n"));
    EXPECT_EQ(rig.graph->presetWrites, (Strings{rig.statePath(), rig.statePath()}));
}

TEST(VizerLifecycle, SettingsFilesAndNotificationsAreForwarded) {
    FacadeRig rig(false, buildCutoff);
    rig.start();
    rig.vizer->loadSettings("/in.crvs");
    rig.vizer->saveSettings("/out.crvs");
    EXPECT_EQ(rig.graph->settingsFilesLoaded, Strings{"/in.crvs"});
    EXPECT_EQ(rig.graph->settingsFilesSaved, Strings{"/out.crvs"});
    rig.vizer->notifySettingsChanged();
    rig.vizer->notifyAllNotesOff();
    rig.vizer->notifyKeyboardOffsetLoaded();
    rig.vizer->notifyMIDIInputSettingsChanged();
    EXPECT_EQ(rig.device->log, (Strings{"settings", "allNotesOff", "keyboardOffset", "midiInput"}));
}

// ---- deactivation ----

TEST(VizerLifecycle, AfterDeactivateOnlyTheFacadeOwnStateChanges) {
    FacadeRig rig(false, buildCutoff);
    rig.start();
    const std::string path = rig.tree.app() + "p.crvp";
    const std::string text = testPresetText("old", "B", "N", kCutoffLine);
    writeWholeFile(path, text);
    // deactivate() severs the graph and the device but keeps the bundle and the MIDI object. Calls
    // that need the graph then return false or an empty string, or do nothing, while plain names
    // are still stored in the facade.
    rig.vizer->deactivate();
    Vizer& v = *rig.vizer;

    EXPECT_EQ(v.graph(), nullptr);
    EXPECT_NE(v.bundle(), nullptr);
    EXPECT_NE(v.midi(), nullptr);
    std::string d, b, n;
    EXPECT_FALSE(v.readPreset(path, d, b, n));
    EXPECT_FALSE(v.writePreset(rig.tree.app() + "w.crvp", "B", "N"));
    EXPECT_EQ(v.readDescription(path), "");
    v.writeDescription(path, "new");
    v.newPreset();
    v.randomPreset();
    v.loadSettings("/in");
    v.saveSettings("/out");
    v.notifySettingsChanged();
    v.notifyAllNotesOff();
    v.notifyKeyboardOffsetLoaded();
    v.notifyMIDIInputSettingsChanged();
    v.setCurrentPresetName("KEPT");
    EXPECT_FALSE(v.init("", ""));

    EXPECT_EQ(v.getCurrentPresetName(), "KEPT");  // stored, but no file written
    EXPECT_EQ(v.getCurrentDescription(), "");
    EXPECT_EQ(readWholeFile(path), text);
    EXPECT_FALSE(Bundle::exists(rig.statePath()));
    EXPECT_FALSE(Bundle::exists(rig.tree.app() + "w.crvp"));
    EXPECT_TRUE(rig.graph->presetReads.empty());
    EXPECT_TRUE(rig.graph->presetWrites.empty());
    EXPECT_TRUE(rig.graph->settingsFilesLoaded.empty());
    EXPECT_TRUE(rig.graph->settingsFilesSaved.empty());
    EXPECT_EQ(rig.graph->stateSwitchBegins, 0);
    EXPECT_TRUE(rig.device->log.empty());
    EXPECT_FALSE(v.isPowerOn());
}

// The extension deletes the graph and the device right after deactivate; from then on the facade
// must not touch either (the address sanitizer reports any use of the freed objects), and its
// own destruction neither.
TEST(VizerLifecycle, NothingReachesGraphOrDeviceOnceTheyAreDeleted) {
    FacadeRig rig(false, buildCutoff);
    ASSERT_TRUE(rig.vizer->init("", ""));
    // Deletes the graph and device while the facade lives on, so a call below that followed an old
    // pointer would use freed memory.
    rig.tearDown();
    Vizer& v = *rig.vizer;
    std::string d, b, n;
    v.readPreset(rig.statePath(), d, b, n);
    v.writePreset(rig.statePath(), "B", "N");
    v.newPreset();
    v.randomPreset();
    v.readDescription(rig.statePath());
    v.writeDescription(rig.statePath(), "x");
    v.writePatchState();
    v.setCurrentBankName("B");
    v.setCurrentPresetName("N");
    v.loadSettings("/x");
    v.saveSettings("/x");
    v.notifySettingsChanged();
    v.notifyAllNotesOff();
    v.notifyKeyboardOffsetLoaded();
    v.notifyMIDIInputSettingsChanged();
    // Setting the flags again must not bring power back: isPowerOn() stays false once deactivated.
    v.setPowered(true);
    v.setBackgrounded(false);
    EXPECT_FALSE(v.isPowerOn());
    EXPECT_FALSE(v.isActivated());
    EXPECT_EQ(v.graph(), nullptr);
    EXPECT_FALSE(v.init("", ""));
    v.setTooltips(true);
    v.setCableMotion(false);
    v.setSilentPresetChanges(false);
    v.setProcessAudioInput(true, true);
    v.setControllerTypeTop(32);
    v.setModWheelRange(0.5f, true);
    v.setCpuUsage(0.5f);
    // With no graph to ask, the getters fall back on fixed values: tooltips read false right after
    // being set to true, and the controller type reads 16 after 32 was set.
    EXPECT_FALSE(v.getTooltips());
    EXPECT_TRUE(v.getSendVelocity());
    EXPECT_EQ(v.getControllerTypeTop(), 16);
    EXPECT_FALSE(v.getSendKeyboardNotes());
    EXPECT_FALSE(v.getSendArpNotes());
    // Destroyed inside the test body, so a destructor that reached for the freed objects is
    // reported against this test.
    rig.vizer.reset();
}

// ---- waiting for the render thread ----

TEST(VizerLifecycle, DeactivateWaitsForARenderCallInsideTheEngine) {
    FacadeRig rig(false, buildCutoff);
    rig.start();
    std::atomic<bool> inside{false};
    std::atomic<bool> leaving{false};
    std::thread render([&] {
        Vizer::RenderScope scope(rig.vizer.get());
        // Set once the scope is entered, so the wait loop below cannot let deactivate() start
        // before this call is counted.
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Set while still inside the scope. If deactivate() returns with this false, it did not
        // wait for the scope to close.
        leaving = true;
    });
    while (!inside) std::this_thread::yield();
    EXPECT_EQ(rig.vizer->renderCallsInside(), 1);

    rig.vizer->deactivate();
    EXPECT_TRUE(leaving) << "deactivate returned while a render call was still inside";
    EXPECT_EQ(rig.vizer->renderCallsInside(), 0);
    render.join();
}

// A render thread runs the graph as fast as it can, as the audio unit's render block will: it
// enters a scope, and renders only while powered on. Deactivate and delete the graph and device
// underneath it: the render thread must never touch them afterwards.
TEST(VizerLifecycle, TeardownUnderARunningRenderThreadIsSafe) {
    // The interleaving of the two threads can differ from round to round, so the teardown is
    // repeated to meet more of them.
    for (int round = 0; round < 20; ++round) {
        FacadeRig rig(false, buildCutoff);
        rig.start();
        std::atomic<bool> stop{false};
        std::atomic<int> renders{0};
        Vizer* vizer = rig.vizer.get();
        std::thread render([&] {
            while (!stop) {
                // Entered before the graph pointer is read. deactivate() waits for open scopes, up
                // to its limit, so a pointer read in here stays valid until the end of this pass;
                // the continue below also closes the scope.
                Vizer::RenderScope scope(vizer);
                Graph* graph = vizer->graph();  // once: deactivate may clear it between two calls
                if (!graph || !vizer->isPowerOn()) continue;
                graph->render();
                ++renders;
            }
        });
        while (renders < 3) std::this_thread::yield();
        // The loop keeps running against the detached facade, which tearDown leaves alive; it
        // finds a null graph and stops counting.
        rig.tearDown();
        // Read after tearDown has returned, so a render started later would raise the count during
        // the 2 ms pause.
        const int after = renders;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(renders, after);
        // The thread uses the rig's facade, so it is joined before the rig goes out of scope.
        stop = true;
        render.join();
    }
}

TEST(VizerLifecycle, DeactivateGivesUpOnAStuckRenderCallAfterItsLimit) {
    FacadeRig rig(false, buildCutoff);
    rig.start();
    // Held by the thread that calls deactivate(), so it cannot close during the wait and the limit
    // has to end it. Declared after rig, it is destroyed first and still finds the facade alive.
    Vizer::RenderScope stuck(rig.vizer.get());  // never leaves while deactivate waits
    const auto begin = std::chrono::steady_clock::now();
    rig.vizer->deactivate();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Returning early would mean the stuck call was ignored, so at least 90 percent of the limit
    // must pass; the upper bound allows 10 seconds on top for a slow machine.
    EXPECT_GE(waited, Vizer::kRenderWaitSeconds * 0.9);
    EXPECT_LT(waited, Vizer::kRenderWaitSeconds + 10.0);
    EXPECT_FALSE(rig.vizer->isPowerOn());
}

}  // namespace
