// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Bundle.h"
#include "FacadeRig.h"

namespace {

// Where a setter makes its value last.
enum class Saves { SettingsFile, EngineState, Nothing };

// One row lets a single test body drive setters of different types: set and get adapt the bool,
// int and float accessors to double, so a bool travels as 0.0 or 1.0. The rows are built with
// positional braces, so the member order is part of the contract. storesWhenInactive stands last
// with a default, which lets the rows leave it out.
struct Preference {
    const char* name;
    std::function<void(Vizer&, double)> set;
    std::function<double(const Vizer&)> get;
    double initial;   // before any settings file is read
    // Must differ from initial, or reading it back would prove nothing. It must also survive the
    // trip through int or float unchanged, as 7 and 0.5 do, because the answer is compared as a
    // double.
    double changed;   // another valid value
    // Fixes how many writes one setter call may cause: exactly one settings save, exactly one
    // preset write with a state file on disk, or none of these.
    Saves saves;
    // The getter's answer once deactivated: the stored value for facade-held preferences
    // (stored = true), else this neutral value.
    bool facadeHeld;
    // Consulted only when neither storesWhenInactive nor facadeHeld is set.
    double inactive;
    // Stored even when deactivated (but never saved then).
    bool storesWhenInactive = false;
};

using BoolSetter = void (Vizer::*)(bool);
using BoolGetter = bool (Vizer::*)() const;

// Derives changed as the opposite of initial, so initial = true gives 1.0 and then 0.0. The member
// pointers are captured by value, so the row stays usable after this call returns. facadeHeld is
// false here, which makes inactive the answer expected after deactivation.
Preference graphBool(const char* name, BoolSetter s, BoolGetter g, bool initial, bool inactive = false,
                     Saves saves = Saves::SettingsFile) {
    return {name,
            [s](Vizer& v, double x) { (v.*s)(x != 0.0); },
            [g](const Vizer& v) { return (v.*g)() ? 1.0 : 0.0; },
            initial ? 1.0 : 0.0,
            initial ? 0.0 : 1.0,
            saves,
            false,
            inactive ? 1.0 : 0.0};
}

// Starts from a graphBool row and flips facadeHeld; the inactive value left in it is then not
// looked at. For cableMotion, initial 1 and changed 0, a call with 1 after deactivation is dropped
// and the getter must still answer 0.
Preference facadeBool(const char* name, BoolSetter s, BoolGetter g, bool initial) {
    Preference p = graphBool(name, s, g, initial);
    p.facadeHeld = true;
    return p;
}

// A preference is covered by the table test only if it has a row here. A setter with an extra save
// flag gets the flag bound inside its lambda, which is why modWheelRange has two rows that differ
// in what they save.
std::vector<Preference> allPreferences() {
    // The inactive answer is independent of the initial one: sendVelocity starts false yet must
    // answer true once deactivated, while recorderBeep starts true and must then answer false.
    // Rows that pass only four arguments to graphBool expect false and a settings save.
    std::vector<Preference> t = {
        graphBool("backgroundAudio", &Vizer::setBackgroundAudio, &Vizer::getBackgroundAudio, false),
        graphBool("recorderBeep", &Vizer::setRecorderBeep, &Vizer::getRecorderBeep, true),
        graphBool("measurementMode", &Vizer::setMeasurementMode, &Vizer::getMeasurementMode, false),
        graphBool("ecoMode", &Vizer::setEcoMode, &Vizer::getEcoMode, true),
        graphBool("tooltips", &Vizer::setTooltips, &Vizer::getTooltips, true),
        graphBool("defaultFromPreset", &Vizer::setDefaultFromPreset, &Vizer::getDefaultFromPreset, false),
        graphBool("knobsCircular", &Vizer::setKnobsCircular, &Vizer::getKnobsCircular, false),
        graphBool("displayMod", &Vizer::setDisplayMod, &Vizer::getDisplayMod, true),
        graphBool("displayScope", &Vizer::setDisplayScope, &Vizer::getDisplayScope, true),
        graphBool("displayRotate", &Vizer::setDisplayRotate, &Vizer::getDisplayRotate, false),
        graphBool("displayWalls", &Vizer::setDisplayWalls, &Vizer::getDisplayWalls, true),
        graphBool("displayGrid", &Vizer::setDisplayGrid, &Vizer::getDisplayGrid, true),
        graphBool("displayPath", &Vizer::setDisplayPath, &Vizer::getDisplayPath, true),
        graphBool("shareWithAudioCopy", &Vizer::setShareWithAudioCopy, &Vizer::getShareWithAudioCopy, false),
        graphBool("shareWithCDQuality", &Vizer::setShareWithCDQuality, &Vizer::getShareWithCDQuality, true, true),
        graphBool("sendNotes", &Vizer::setSendNotes, &Vizer::getSendNotes, true),
        graphBool("sendArp", &Vizer::setSendArp, &Vizer::getSendArp, false),
        graphBool("sendPolyPressure", &Vizer::setSendPolyPressure, &Vizer::getSendPolyPressure, false),
        graphBool("sendChannelPressure", &Vizer::setSendChannelPressure, &Vizer::getSendChannelPressure, false),
        graphBool("sendVelocity", &Vizer::setSendVelocity, &Vizer::getSendVelocity, false, true),
        graphBool("sendKnobsSwitches", &Vizer::setSendKnobsSwitches, &Vizer::getSendKnobsSwitches, false),
        graphBool("controllerHiddenTop", &Vizer::setControllerHiddenTop, &Vizer::getControllerHiddenTop, true, true,
                  Saves::EngineState),
        graphBool("controllerHiddenBottom", &Vizer::setControllerHiddenBottom, &Vizer::getControllerHiddenBottom,
                  false, false, Saves::EngineState),
        facadeBool("cableMotion", &Vizer::setCableMotion, &Vizer::getCableMotion, true),
        facadeBool("leftHanded", &Vizer::setLeftHanded, &Vizer::getLeftHanded, false),
        facadeBool("loadControllersFromPreset", &Vizer::setLoadControllersFromPreset,
                   &Vizer::getLoadControllersFromPreset, true),
        facadeBool("loadPitchBendFromPreset", &Vizer::setLoadPitchBendFromPreset, &Vizer::getLoadPitchBendFromPreset,
                   false),
        facadeBool("loadFromPreset", &Vizer::setLoadFromPreset, &Vizer::getLoadFromPreset, false),
        facadeBool("loadMappingFromPreset", &Vizer::setLoadMappingFromPreset, &Vizer::getLoadMappingFromPreset,
                   false),
        facadeBool("ribbon1ReturnsToZero", &Vizer::setRibbon1ReturnsToZero, &Vizer::getRibbon1ReturnsToZero, true),
        facadeBool("ribbon2ReturnsToZero", &Vizer::setRibbon2ReturnsToZero, &Vizer::getRibbon2ReturnsToZero, true),
        facadeBool("verticalModulation", &Vizer::setVerticalModulation, &Vizer::getVerticalModulation, false),
        facadeBool("forceTouch", &Vizer::setForceTouch, &Vizer::getForceTouch, false),
        facadeBool("silentPresetChanges", &Vizer::setSilentPresetChanges, &Vizer::getSilentPresetChanges, true),
        {"pitchBendRange", [](Vizer& v, double x) { v.setPitchBendRange(static_cast<int>(x)); },
         [](const Vizer& v) { return static_cast<double>(v.getPitchBendRange()); }, 2, 7, Saves::SettingsFile, false,
         2},
        {"modWheelRange saved", [](Vizer& v, double x) { v.setModWheelRange(static_cast<float>(x), true); },
         [](const Vizer& v) { return static_cast<double>(v.getModWheelRange()); }, 1, 0.5, Saves::SettingsFile, false,
         1},
        {"modWheelRange unsaved", [](Vizer& v, double x) { v.setModWheelRange(static_cast<float>(x), false); },
         [](const Vizer& v) { return static_cast<double>(v.getModWheelRange()); }, 1, 0.5, Saves::Nothing, false, 1},
        {"controllerTypeTop", [](Vizer& v, double x) { v.setControllerTypeTop(static_cast<int>(x)); },
         [](const Vizer& v) { return static_cast<double>(v.getControllerTypeTop()); }, 16, 32, Saves::EngineState,
         false, 16},
        {"controllerTypeBottom", [](Vizer& v, double x) { v.setControllerTypeBottom(static_cast<int>(x)); },
         [](const Vizer& v) { return static_cast<double>(v.getControllerTypeBottom()); }, 3, 5, Saves::EngineState,
         false, 3},
        {"cpuUsage", [](Vizer& v, double x) { v.setCpuUsage(static_cast<float>(x)); },
         [](const Vizer& v) { return static_cast<double>(v.getCpuUsage()); }, 0, 0.5, Saves::Nothing, false, 0},
        {"processAudioInput saved", [](Vizer& v, double x) { v.setProcessAudioInput(x != 0.0, true); },
         [](const Vizer& v) { return v.getProcessAudioInput() ? 1.0 : 0.0; }, 0, 1, Saves::SettingsFile, true, 0},
    };
    // Matches on the full row name, including the " saved" suffix, so renaming one of these rows
    // means changing this test too. Otherwise its flag stays false and the row expects the changed
    // value instead of the late one. The std::string is needed because == on two char pointers
    // would compare addresses.
    for (Preference& p : t)
        if (std::string(p.name) == "silentPresetChanges" || std::string(p.name) == "processAudioInput saved")
            p.storesWhenInactive = true;
    return t;
}

// Every preference: its value before any settings file, what its setter stores and makes last
// (settings file, engine state file or nothing), and what happens once the facade is
// deactivated.
TEST(VizerPreferences, EveryPreferenceDefaultSetterGetterAndWhatItSaves) {
    for (const Preference& p : allPreferences()) {
        SCOPED_TRACE(p.name);
        // Each row gets its own rig, because the write counts below are absolute and a save made
        // by an earlier preference would be counted again.
        FacadeRig rig;
        rig.start();
        Vizer& v = *rig.vizer;
        TestGraph& g = *rig.graph;
        // Read before any setter runs, so this is the start value itself and not one that was
        // written back.
        EXPECT_DOUBLE_EQ(p.get(v), p.initial);

        p.set(v, p.changed);
        EXPECT_DOUBLE_EQ(p.get(v), p.changed);
        // Together these three checks also rule out the wrong kind of write. leftHanded must give
        // one settings save and no preset write or state file, controllerTypeTop the reverse, and
        // cpuUsage none of them.
        EXPECT_EQ(g.settingsSaves, p.saves == Saves::SettingsFile ? 1 : 0);
        EXPECT_EQ(g.presetWrites.size(), p.saves == Saves::EngineState ? 1u : 0u);
        EXPECT_EQ(Bundle::exists(rig.statePath()), p.saves == Saves::EngineState);

        v.deactivate();
        // Goes back to the initial value because it differs from the one now stored, so the
        // getter's answer shows whether this late call was kept or dropped.
        p.set(v, p.initial);
        // The count must stay where the first call left it: a settings preference that saved again
        // would show 2 here.
        EXPECT_EQ(g.settingsSaves, p.saves == Saves::SettingsFile ? 1 : 0) << "saved while deactivated";
        EXPECT_EQ(g.presetWrites.size(), p.saves == Saves::EngineState ? 1u : 0u);
        // The order of the conditions matters, since both rows that store while inactive are also
        // facade-held. silentPresetChanges goes 1, 0, then 1 after deactivation and must answer 1.
        // leftHanded goes 0, 1, then a dropped 0 and must answer 1. pitchBendRange goes 2, 7, and
        // must then answer its neutral 2.
        const double expected = p.storesWhenInactive ? p.initial : p.facadeHeld ? p.changed : p.inactive;
        EXPECT_DOUBLE_EQ(p.get(v), expected);
    }
}

// The second argument decides about storing as well as saving: with false the getter keeps its old
// answer. This differs from setModWheelRange, whose unsaved form still changes the value the
// getter returns.
TEST(VizerPreferences, ProcessAudioInputIsStoredOnlyWhenSaved) {
    FacadeRig rig;
    rig.start();
    rig.vizer->setProcessAudioInput(true, false);
    EXPECT_FALSE(rig.vizer->getProcessAudioInput());
    EXPECT_EQ(rig.graph->settingsSaves, 0);
}

// As plug-in the engine state file is never written: the controller setters store only.
TEST(VizerPreferences, ControllerSettersAsPluginWriteNothing) {
    FacadeRig rig(true);
    rig.start();
    // These are the changed values from the preference table, for instance 32 where
    // controllerTypeTop starts at 16 there, so the getters below can answer them only if the
    // setters stored them.
    rig.vizer->setControllerTypeTop(32);
    rig.vizer->setControllerTypeBottom(5);
    rig.vizer->setControllerHiddenTop(false);
    rig.vizer->setControllerHiddenBottom(true);
    EXPECT_EQ(rig.vizer->getControllerTypeTop(), 32);
    EXPECT_EQ(rig.vizer->getControllerTypeBottom(), 5);
    EXPECT_FALSE(rig.vizer->getControllerHiddenTop());
    EXPECT_TRUE(rig.vizer->getControllerHiddenBottom());
    // The same four setters each cause one preset write in the table test; here the new values
    // must be readable with no write at all.
    EXPECT_TRUE(rig.graph->presetWrites.empty());
    EXPECT_EQ(rig.graph->settingsSaves, 0);
    EXPECT_FALSE(Bundle::exists(rig.statePath()));
}

// The engine state file the controller setters write is the live patch under the current names.
TEST(VizerPreferences, ControllerSetterWritesTheLivePatchAsEngineState) {
    // The parameter is added in the rig's set-up callback, before start(), so that the graph knows
    // the name when the preset is read. The 0.25 given here differs from the 0.75 in the preset,
    // so a state file holding 0.75 must have taken it from the live patch.
    FacadeRig rig(false, [](TestGraph& g) { g.addKParam("vcf0_freq_k", 0, 0, 0.0f, 1.0f, 0.25f, 0, nullptr); });
    rig.start();
    const std::string path = rig.tree.app() + "p.crvp";
    writeWholeFile(path, testPresetText("d", "BANK", "NAME", "\t\t\"vcf0_freq_k\": 0.750000,\n"));
    std::string d, b, n;
    // Loading comes first and is asserted, because the comparison below means nothing unless the
    // preset has become the live patch.
    ASSERT_TRUE(rig.vizer->readPreset(path, d, b, n));
    // Called only for its side effect: storing a controller type is what writes the engine state
    // file.
    rig.vizer->setControllerTypeBottom(5);
    // Compares the whole files byte for byte, so the bank, the name and the number format
    // (0.750000) must come out just as they were in the preset.
    EXPECT_EQ(readWholeFile(rig.statePath()), readWholeFile(path));
}

// Keyboard notes and arpeggiator notes never both go out as MIDI.
TEST(VizerPreferences, KeyboardOrArpeggiatorNotesGoOutAsMidi) {
    // The first three members are inputs, the last two the expected answers for keyboard and
    // arpeggiator notes.
    struct Case {
        bool sendNotes, sendArp, arpOn, keyboard, arp;
    };
    // sendNotes is the main switch: with it off nothing goes out, even with sendArp and the
    // arpeggiator on. With it on, arpeggiator notes replace keyboard notes only when sendArp and
    // arpOn are both true; if either is false, keyboard notes go out.
    const Case cases[] = {
        {true, false, false, true, false}, {true, false, true, true, false},  {true, true, false, true, false},
        {true, true, true, false, true},   {false, true, true, false, false}, {false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "send notes " << c.sendNotes << " send arp " << c.sendArp << " arp on "
                                        << c.arpOn);
        FacadeRig rig;
        rig.start();
        rig.vizer->setSendNotes(c.sendNotes);
        rig.vizer->setSendArp(c.sendArp);
        // Set straight on the graph after both setters have run, so the two getters have to
        // combine the current state when asked and cannot rely on an answer worked out in a
        // setter.
        rig.graph->arpOn = c.arpOn;
        EXPECT_EQ(rig.vizer->getSendKeyboardNotes(), c.keyboard);
        EXPECT_EQ(rig.vizer->getSendArpNotes(), c.arp);
        // Once deactivated both answers must drop to false, including in the rows where one of
        // them was true a moment ago.
        rig.vizer->deactivate();
        EXPECT_FALSE(rig.vizer->getSendKeyboardNotes());
        EXPECT_FALSE(rig.vizer->getSendArpNotes());
    }
}

// The plug-in's start-up overrides reach the preference getters, whatever the settings file said.
TEST(VizerPreferences, PluginStartUpForcesTheMidiAndEcoPreferences) {
    FacadeRig rig(true);
    // Plays the part of a settings file that asks for the opposite of two overrides. It has to be
    // in place before init, which is when the settings are loaded.
    rig.graph->onLoadSettings = [](TestGraph& g) {
        g.sendVelocity = false;
        g.ecoMode = false;
    };
    // Asserted, since after a failed start-up the getters would say nothing about the overrides.
    ASSERT_TRUE(rig.vizer->init("", ""));
    // These two were switched off by the hook above, so true here means the overrides are applied
    // after the settings are loaded.
    EXPECT_TRUE(rig.vizer->getSendVelocity());
    EXPECT_TRUE(rig.vizer->getEcoMode());
    EXPECT_TRUE(rig.vizer->getSendNotes());
    EXPECT_FALSE(rig.vizer->getSendArp());
    // Here and for cableMotion the expected value is the opposite of the initial one in the
    // preference table, so it cannot simply be the default left alone.
    EXPECT_TRUE(rig.vizer->getSendPolyPressure());
    EXPECT_FALSE(rig.vizer->getSendChannelPressure());
    EXPECT_FALSE(rig.vizer->getSendKnobsSwitches());
    EXPECT_FALSE(rig.vizer->getCableMotion());
}

}  // namespace
