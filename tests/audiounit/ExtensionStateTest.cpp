// SPDX-License-Identifier: GPL-3.0-or-later
// The extension's audio unit as the host sees it: the factory list, the current preset, the full
// state (its round trip and bad host bytes).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "ExtensionHostRig.h"
#include "FactoryPresetList.h"
#include "Signal.h"
#include "foundation/PropertyList.h"

namespace {

std::vector<std::string> listed(const std::vector<std::shared_ptr<platform::AUAudioUnitPreset>>& presets) {
    std::vector<std::string> out;
    for (const auto& p : presets) out.push_back(std::to_string(p->number) + " " + p->name);
    return out;
}

// The engine's patch as bytes (what a state would carry).
std::vector<uint8_t> patchOf(ExtensionHostRig& rig) {
    return rig.controller()->vc()->currentPatchToNSData().value_or(std::vector<uint8_t>{});
}

// A running extension with the factory presets a/One, a/Two and B/Three (each the starting patch
// with its own name).
struct RunningRig : ExtensionHostRig {
    std::shared_ptr<ZVCorvanAppExtensionAudioUnit> unit;
    RunningRig() {
        const std::string init = initPresetText();
        addPresetFile("a", "One.crvp", init);
        addPresetFile("a", "Two.crvp", init);
        addPresetFile("B", "Three.crvp", init);
        loadView();
        unit = requestUnit();
    }
};

}  // namespace

TEST(ExtensionAudioUnit, FactoryListIsSortedAcrossBankFoldersAndNumberedFromZero) {
    ExtensionHostRig rig;
    rig.addPresetFile("B", "b2.crvp", "x");
    rig.addPresetFile("B", "notes.txt", "x");
    rig.addPresetFile("a", "Zed.crvp", "x");
    rig.addPresetFile("a", "alpha.crvp", "x");
    rig.addPresetFile("a", "readme.txt", "x");
    rig.addPresetFile("", "Loose.crvp", "x");  // in the root: not listed
    rig.addPresetFile("", "c", "x");           // a file, not a bank
    // The list is built from the framework's resources when the unit is made; no engine needed.
    ZVDeviceFacts facts = ZVDevice::facts();
    facts.frameworkResourceRoot = rig.resources();
    ZVDevice::setFacts(facts);
    auto unit = ZVCorvanAppExtensionAudioUnit::create(corvanInstrumentDescription());
    ASSERT_TRUE(unit);
    EXPECT_EQ(listed(unit->factoryPresets()),
              (std::vector<std::string>{"-1 ---", "0 a: alpha", "1 a: Zed", "2 B: b2"}));
    ASSERT_EQ(unit->presetPaths().size(), 3u);
    EXPECT_EQ(unit->presetPaths()[1], rig.resources() + "presets/a/Zed.crvp");
    EXPECT_EQ(unit->presetPaths()[2], rig.resources() + "presets/B/b2.crvp");

    // Without a presets folder the list holds "---" only.
    facts.frameworkResourceRoot = rig.resources() + "missing/";
    ZVDevice::setFacts(facts);
    auto bare = ZVCorvanAppExtensionAudioUnit::create(corvanInstrumentDescription());
    EXPECT_EQ(listed(bare->factoryPresets()), std::vector<std::string>{"-1 ---"});
    EXPECT_TRUE(bare->presetPaths().empty());
}

TEST(ExtensionAudioUnit, FactoryPresetsAreReadOnceAProcessAndShared) {
    ExtensionHostRig rig;
    rig.addPresetFile("a", "One.crvp", "one");
    ZVDeviceFacts facts = ZVDevice::facts();
    facts.frameworkResourceRoot = rig.resources();
    ZVDevice::setFacts(facts);
    auto first = ZVCorvanAppExtensionAudioUnit::create(corvanInstrumentDescription());
    ASSERT_TRUE(first);
    // A file that appears among the factory presets while the host runs is not listed: the
    // second instance gets the list the first one made, the same object.
    rig.addPresetFile("a", "Two.crvp", "two");
    auto second = ZVCorvanAppExtensionAudioUnit::create(corvanInstrumentDescription());
    ASSERT_TRUE(second);
    EXPECT_EQ(listed(second->factoryPresets()), (std::vector<std::string>{"-1 ---", "0 a: One"}));
    EXPECT_EQ(second->presetPaths(), first->presetPaths());
    const auto list = FactoryPresetList::of(rig.resources());
    std::string root = rig.resources();
    root.pop_back();
    EXPECT_EQ(FactoryPresetList::of(root), list);
    // A preset's bytes are read once, at the first ask.
    const auto bytes = list->bytes(0);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "one");
    std::filesystem::remove(first->presetPaths()[0]);
    EXPECT_EQ(list->bytes(0), bytes);
    EXPECT_EQ(list->bytes(1), nullptr);

    // Another resources folder (another bundle) has a list of its own, read from its files.
    ExtensionHostRig other;
    other.addPresetFile("a", "One.crvp", "one");
    other.addPresetFile("a", "Two.crvp", "two");
    EXPECT_EQ(FactoryPresetList::of(other.resources())->presets().size(), 2u);
}

TEST(ExtensionAudioUnit, PresetsTheUserSavesWhileTheHostRunsAreNoFactoryPresets) {
    RunningRig rig;
    // The user's banks are read from their folder each time, never from the factory list: a
    // preset saved now loads at once, and the factory list stays the bundle's.
    Vizer* vizer = rig.controller()->vizer();
    const std::filesystem::path folder = rig.root / "shared" / "presets" / "MINE";
    std::filesystem::create_directories(folder);
    const std::string saved = (folder / "Saved.crvp").string();
    vizer->setCurrentPresetName("Saved");
    ASSERT_TRUE(vizer->writePreset(saved, "MINE", "Saved"));
    std::string description, bank, name;
    EXPECT_TRUE(vizer->readPreset(saved, description, bank, name));
    EXPECT_EQ(name, "Saved");
    ZVDeviceFacts facts = ZVDevice::facts();
    facts.frameworkResourceRoot = rig.resources();
    ZVDevice::setFacts(facts);
    auto again = ZVCorvanAppExtensionAudioUnit::create(corvanInstrumentDescription());
    ASSERT_TRUE(again);
    EXPECT_EQ(listed(again->factoryPresets()),
              (std::vector<std::string>{"-1 ---", "0 a: One", "1 a: Two", "2 B: Three"}));
}

TEST(ExtensionAudioUnit, CurrentPresetFollowsTheHostWhileTheEngineRuns) {
    RunningRig rig;
    ZVCorvanAppExtensionAudioUnit& unit = *rig.unit;
    const auto presets = unit.factoryPresets();
    ASSERT_EQ(listed(presets), (std::vector<std::string>{"-1 ---", "0 a: One", "1 a: Two", "2 B: Three"}));

    // Before any choice: "---".
    EXPECT_EQ(unit.currentPreset(), presets[0]);
    EXPECT_TRUE(rig.logged("Returning Current Factory Preset: 0"));

    // A factory preset loads its file and is answered back.
    Vizer* vizer = rig.controller()->vizer();
    vizer->setCurrentPresetName("before");
    ASSERT_TRUE(rig.host->selectFactoryPreset(1));
    EXPECT_TRUE(rig.logged("currentPreset Factory: 1, a: Two"));
    EXPECT_EQ(vizer->getCurrentPresetName(), "INIT");
    EXPECT_EQ(unit.currentFactoryPresetIndex(), 2);
    EXPECT_EQ(unit.currentPreset(), presets[2]);
    EXPECT_TRUE(rig.logged("Returning Current Factory Preset: 2"));

    // A host preset (number below 0) with a name is kept as it is; one without a name is refused.
    auto mine = std::make_shared<platform::AUAudioUnitPreset>(platform::AUAudioUnitPreset{-5, "Mine"});
    unit.setCurrentPreset(mine);
    EXPECT_TRUE(rig.logged("currentPreset Custom: -5, Mine"));
    EXPECT_EQ(unit.currentPreset(), mine);
    EXPECT_TRUE(rig.logged("Returning Current Custom Preset: -5, Mine"));
    unit.setCurrentPreset(std::make_shared<platform::AUAudioUnitPreset>(platform::AUAudioUnitPreset{-3, ""}));
    EXPECT_TRUE(rig.logged("setCurrentPreset not set! - invalid AUAudioUnitPreset"));
    unit.setCurrentPreset(nullptr);
    EXPECT_TRUE(rig.logged("nil passed to setCurrentPreset!"));
    EXPECT_EQ(unit.currentPreset(), mine);

    // Numbers without a preset change nothing; the host says why.
    for (int64_t number : {3, 99, -1}) {
        SCOPED_TRACE(number);
        rig.hostLog.clear();
        EXPECT_FALSE(rig.host->selectFactoryPreset(number));
        EXPECT_EQ(rig.hostLog.size(), 1u);
    }
    unit.setCurrentPreset(std::make_shared<platform::AUAudioUnitPreset>(platform::AUAudioUnitPreset{7, "far"}));
    EXPECT_EQ(unit.currentPreset(), mine);
    EXPECT_EQ(unit.currentFactoryPresetIndex(), 2);
}

TEST(ExtensionAudioUnit, PresetChoicesAreDroppedWhileTheEngineDoesNotRun) {
    ExtensionHostRig rig(/*storage=*/false);
    rig.addPresetFile("a", "One.crvp", initPresetText());
    rig.loadView();
    auto unit = rig.requestUnit();
    ASSERT_TRUE(unit);
    ASSERT_EQ(unit->factoryPresets().size(), 2u);
    EXPECT_TRUE(rig.host->selectFactoryPreset(0));  // the host asks; the unit drops it
    unit->setCurrentPreset(std::make_shared<platform::AUAudioUnitPreset>(platform::AUAudioUnitPreset{-2, "Host"}));
    EXPECT_EQ(unit->currentPreset()->name, "---");
    EXPECT_EQ(unit->currentFactoryPresetIndex(), 0);
}

TEST(ExtensionAudioUnit, FullStateRoundTripRendersTheSameAudio) {
    auto play = [](ExtensionHostRig& rig) {
        EXPECT_TRUE(rig.allocate());
        rig.resetRandom();
        platform::ScriptedHost& host = *rig.host->scripted();
        host.midi(0, {0x90, 48, 100});
        host.midi(3000, {0x90, 55, 90});
        host.midi(9000, {0x80, 48, 0});
        host.parameter(12000, 0, 0.8f);
        return host.render(22050, 256);
    };
    std::vector<uint8_t> saved;
    std::vector<float> first;
    {
        RunningRig rig;
        ASSERT_TRUE(rig.host->selectFactoryPreset(2));
        rig.unit->parameterTree()->parameterWithAddress(2)->setValue(0.35f);  // the filter's regeneration
        rig.unit->parameterTree()->parameterWithAddress(57)->setValue(0.5f);  // the master volume
        std::optional<std::vector<uint8_t>> state = rig.host->saveState();
        ASSERT_TRUE(state);
        saved = *state;
        platform::PlistReadResult read = platform::readPropertyList(saved);
        ASSERT_TRUE(read);
        ASSERT_NE(read.value->find(ZVCorvanAppExtensionAudioUnit::kStateKey), nullptr);
        ASSERT_NE(read.value->find("data"), nullptr);
        // The host reloads its project into this instance too: a knob turned just now would
        // otherwise still glide, and the two renders would differ by that history, not by state.
        ASSERT_TRUE(rig.host->restoreState(saved));
        first = play(rig);
    }
    EXPECT_GT(measure::rms(first), 0.001);
    RunningRig fresh;
    ASSERT_TRUE(fresh.host->restoreState(saved));
    EXPECT_FLOAT_EQ(fresh.unit->parameterTree()->parameterWithAddress(2)->value(), 0.35f);
    EXPECT_EQ(fresh.controller()->vizer()->getCurrentPresetName(), "INIT");
    const std::vector<float> second = play(fresh);
    ASSERT_EQ(first.size(), second.size());
    // The same sound to the last bit: the host's values go over the patch text's six decimals,
    // and both engines were built with the same seeds.
    size_t differing = 0;
    double most = 0.0;
    for (size_t i = 0; i < first.size(); ++i) {
        differing += first[i] != second[i];
        most = std::max(most, static_cast<double>(std::fabs(first[i] - second[i])));
    }
    EXPECT_EQ(differing, 0u) << "largest difference " << most;
}

TEST(ExtensionAudioUnit, FullStateWithoutPatchRestoresOnlyTheParameters) {
    RunningRig rig;
    const std::vector<uint8_t> before = patchOf(rig);
    const float regeneration = rig.unit->parameterTree()->parameterWithAddress(2)->value();
    platform::PlistDictionary state = rig.unit->fullState();
    state.erase(ZVCorvanAppExtensionAudioUnit::kStateKey);
    state["data"] = platform::PlistDictionary{{"2", 0.25}, {"9999", 0.5}, {"x", 1.0}, {"57", "loud"}};
    EXPECT_TRUE(rig.unit->setFullState(state));
    EXPECT_FLOAT_EQ(rig.unit->parameterTree()->parameterWithAddress(2)->value(), 0.25f);
    // Wired and named as before; only that knob moved.
    rig.unit->parameterTree()->parameterWithAddress(2)->setValue(regeneration);
    EXPECT_EQ(patchOf(rig), before);
}

TEST(ExtensionAudioUnit, BadStatesChangeNothingAndAreRefused) {
    RunningRig rig;
    ASSERT_TRUE(rig.host->selectFactoryPreset(0));
    rig.unit->parameterTree()->parameterWithAddress(2)->setValue(0.4f);
    const std::vector<uint8_t> good = *rig.host->saveState();
    const std::vector<uint8_t> patch = patchOf(rig);

    std::mt19937 random(7);
    auto randomBytes = [&](size_t n) {
        std::vector<uint8_t> bytes(n);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        return bytes;
    };
    auto plist = [](platform::PlistValue value) {
        return *platform::writePropertyList(value, platform::PlistFormat::binary);
    };
    platform::PlistDictionary shape = *platform::readPropertyList(good).value->dictionary();
    auto withState = [&](platform::PlistValue value) {
        platform::PlistDictionary d = shape;
        d[ZVCorvanAppExtensionAudioUnit::kStateKey] = std::move(value);
        d["data"] = platform::PlistDictionary{{"2", 0.9}};  // would move the knob if taken
        return plist(d);
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"random bytes", randomBytes(3000)},
        {"10 MB", randomBytes(10u << 20)},
        {"an array", plist(platform::PlistArray{1, 2, 3})},
        {"a string", plist("State")},
        {"patch of text", withState("not data")},
        {"patch of garbage", withState(platform::PlistData(randomBytes(500)))},
        {"empty patch", withState(platform::PlistData{})},
        // A copy of the patch that stopped: its first lines are no patch to play.
        {"patch cut short", withState(platform::PlistData(patch.begin(), patch.begin() + static_cast<long>(patch.size() / 2)))},
        {"another unit", [&] {
             platform::PlistDictionary d = shape;
             d["subtype"] = static_cast<int64_t>(kCorvanEffectSubType);
             return plist(d);
         }()},
        {"data of a wrong shape", [&] {
             platform::PlistDictionary d = shape;
             d["data"] = "values";
             return plist(d);
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t logged = rig.log.size() + rig.hostLog.size();
        EXPECT_FALSE(rig.host->restoreState(c.bytes));
        EXPECT_GT(rig.log.size() + rig.hostLog.size(), logged);
        EXPECT_FLOAT_EQ(rig.unit->parameterTree()->parameterWithAddress(2)->value(), 0.4f);
        EXPECT_EQ(patchOf(rig), patch);
    }
    // The refusal of the cut patch says where it stops.
    bool saidWhere = false;
    for (const auto* lines : {&rig.log, &rig.hostLog})
        for (const std::string& line : *lines)
            saidWhere = saidWhere || line.find("holds no patch (it is cut short: it ends ") != std::string::npos;
    EXPECT_TRUE(saidWhere);

    // Mutated copies of a good state: whatever is taken, nothing breaks, and what is refused
    // leaves the patch alone.
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> bytes = good;
        const int kind = i % 3;
        if (kind == 0) {
            for (int k = 0; k < 1 + i % 8; ++k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        } else if (kind == 1) {
            bytes.resize(random() % bytes.size());
        } else {
            const std::vector<uint8_t> extra = randomBytes(1 + random() % 16);
            bytes.insert(bytes.begin() + static_cast<long>(random() % bytes.size()), extra.begin(), extra.end());
        }
        const std::vector<uint8_t> was = patchOf(rig);
        if (!rig.host->restoreState(bytes)) {
            EXPECT_EQ(patchOf(rig), was) << "mutation " << i;
        }
        rig.run();
    }
    // The unit still takes its good state.
    EXPECT_TRUE(rig.host->restoreState(good));
    EXPECT_EQ(patchOf(rig), patch);
}

TEST(ExtensionAudioUnit, NamesFromAStateNeverBecomePaths) {
    RunningRig rig;
    ASSERT_TRUE(rig.host->selectFactoryPreset(0));
    platform::PlistDictionary state = rig.unit->fullState();
    const platform::PlistData& data = *state[ZVCorvanAppExtensionAudioUnit::kStateKey].data();
    std::string text(data.begin(), data.end());
    auto replaceValue = [&](const std::string& key, const std::string& value) {
        const std::string opening = "\"" + key + "\": \"";
        const size_t at = text.find(opening);
        ASSERT_NE(at, std::string::npos);
        const size_t from = at + opening.size();
        text.replace(from, text.find('"', from) - from, value);
    };
    replaceValue("bank", "../../outside");
    replaceValue("name", "sub/../x..y");
    state[ZVCorvanAppExtensionAudioUnit::kStateKey] = platform::PlistData(text.begin(), text.end());
    ASSERT_TRUE(rig.unit->setFullState(state));
    Vizer* vizer = rig.controller()->vizer();
    for (const std::string& name : {vizer->getCurrentBankName(), vizer->getCurrentPresetName()}) {
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
    }
    EXPECT_EQ(vizer->getCurrentBankName(), "outside");
    EXPECT_EQ(vizer->getCurrentPresetName(), "subxy");
}
