// SPDX-License-Identifier: GPL-3.0-or-later
// What an instance keeps and what it lets go: the state it saves holds the patch, an instance
// whose engine cannot start hands back the state it was given byte for byte (and an error when it
// was given none), and deactivate/activate silences everything that sounded.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Lv2Rig.h"
#include "Signal.h"
#include "foundation/PropertyList.h"

CORVAN_LV2_LEAK_SUPPRESSIONS

namespace {

constexpr double kRate = 48000.0;
constexpr const char* kFullStateKey = "urn:corvan:lv2:state#fullState";
constexpr const char* kFactoryPresetKey = "urn:corvan:lv2:state#factoryPreset";

// One value as the plug-in stored it, or as a test hands it back.
struct Value {
    LV2_URID key = 0;
    std::vector<uint8_t> bytes;
    LV2_URID type = 0;
    uint32_t flags = 0;
};

LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                       uint32_t flags) {
    const auto* begin = static_cast<const uint8_t*>(value);
    static_cast<std::vector<Value>*>(handle)->push_back({key, std::vector<uint8_t>(begin, begin + size), type, flags});
    return LV2_STATE_SUCCESS;
}
const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) {
    for (const Value& v : *static_cast<const std::vector<Value>*>(handle))
        if (v.key == key) {
            *size = v.bytes.size();
            *type = v.type;
            *flags = v.flags;
            return v.bytes.data();
        }
    return nullptr;
}

// save() through the plug-in's own state interface, every value it stores.
struct Saved {
    LV2_State_Status status;
    std::vector<Value> values;
};
Saved save(Lv2Plugin& p) {
    Saved saved{LV2_STATE_ERR_UNKNOWN, {}};
    const LV2_State_Interface* state = p.stateInterface();
    EXPECT_NE(state, nullptr);
    if (!state) return saved;
    saved.status = state->save(lilv_instance_get_handle(p.instance()), store, &saved.values,
                               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, p.features());
    return saved;
}
LV2_State_Status restore(Lv2Plugin& p, const std::vector<Value>& values) {
    return p.stateInterface()->restore(lilv_instance_get_handle(p.instance()), retrieve,
                                       const_cast<std::vector<Value>*>(&values), 0, p.features());
}

// The full state's bytes of a successful save (empty, with a failure, otherwise).
std::vector<uint8_t> fullState(Lv2Plugin& p) {
    const Saved saved = save(p);
    EXPECT_EQ(saved.status, LV2_STATE_SUCCESS);
    EXPECT_EQ(saved.values.size(), 1u);
    if (saved.status != LV2_STATE_SUCCESS || saved.values.size() != 1) return {};
    const Value& v = saved.values[0];
    EXPECT_EQ(v.key, Lv2Plugin::urid(kFullStateKey));
    EXPECT_EQ(v.type, Lv2Plugin::urid(LV2_ATOM__Chunk));
    EXPECT_EQ(v.flags, static_cast<uint32_t>(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    return v.bytes;
}
std::vector<Value> asState(const std::vector<uint8_t>& bytes) {
    return {{Lv2Plugin::urid(kFullStateKey), bytes, Lv2Plugin::urid(LV2_ATOM__Chunk), LV2_STATE_IS_POD}};
}

// The patch a saved state carries (the unit's "State" entry), empty when there is none.
std::vector<uint8_t> patchOf(const std::vector<uint8_t>& state) {
    const platform::PlistReadResult read = platform::readPropertyList(state);
    const platform::PlistValue* patch = read ? read.value->find("State") : nullptr;
    if (!patch || !patch->data()) return {};
    return std::vector<uint8_t>(patch->data()->begin(), patch->data()->end());
}

std::string presetUri(const char* plugin, const std::string& label) {
    for (const auto& [uri, name] : Lv2World::get().presets(plugin))
        if (name == label) return uri;
    return "urn:corvan:test:no-such-preset";
}

// An instance whose shared folder lies under a plain file: the user folders cannot be made there,
// so its engine does not start (the plug-in still instantiates, silent).
std::unique_ptr<Lv2Plugin> withoutEngine(const char* uri) {
    Lv2World& w = Lv2World::get();
    const std::string blocker = w.dataDir + "/a-file-not-a-folder";
    const int fd = ::open(blocker.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) ::close(fd);
    const std::string shared = std::getenv("CORVAN_SHARED_DIR");
    ::setenv("CORVAN_SHARED_DIR", (blocker + "/shared").c_str(), 1);
    w.takeLog();
    auto p = std::make_unique<Lv2Plugin>(uri, kRate);
    ::setenv("CORVAN_SHARED_DIR", shared.c_str(), 1);
    bool said = false;
    for (const std::string& line : w.takeLog()) said = said || line.find("engine did not start") != std::string::npos;
    EXPECT_TRUE(said) << "the engine started with its shared folder under a file";
    return p;
}

const char* const kPlugins[] = {kInstrumentUri, kEffectUri};

// ---------------------------------------------------------------------------------------------
// Saving

// The saved state holds the patch that plays: another preset, another patch; the same preset
// loaded again, the same one.
TEST(Lv2State, ARunningEngineSavesThePatchItPlays) {
    struct Case {
        const char* plugin;
        const char* preset;
    };
    for (const Case& c : {Case{kInstrumentUri, "LEADS: SQUARE LEAD"}, Case{kEffectUri, nullptr}}) {
        SCOPED_TRACE(c.plugin);
        Lv2Plugin p(c.plugin, kRate);
        ASSERT_TRUE(p.ok());
        const std::vector<uint8_t> initial = fullState(p);
        const platform::PlistReadResult read = platform::readPropertyList(initial);
        ASSERT_TRUE(read && read.value->dictionary());
        for (const char* key : {"type", "subtype", "manufacturer"}) EXPECT_NE(read.value->find(key), nullptr) << key;
        const std::vector<uint8_t> patch = patchOf(initial);
        EXPECT_GT(patch.size(), 100u) << "the state holds no patch";
        if (!c.preset) continue;
        // Loaded and saved twice: a second save of the same patch is the same patch.
        ASSERT_TRUE(p.loadPreset(presetUri(c.plugin, c.preset)));
        p.render(4096, 512);
        const std::vector<uint8_t> lead = patchOf(fullState(p));
        EXPECT_GT(lead.size(), 100u);
        EXPECT_NE(lead, patch);
        EXPECT_EQ(patchOf(fullState(p)), lead);
    }
}

// A host may save a project while the plug-in's engine cannot run (user folders missing or not
// writable). The project must come back as it was: the state the host restored is the state the
// plug-in saves, byte for byte; a state it refuses changes nothing; with none, save() is an error.
TEST(Lv2State, WithoutAnEngineTheStateGivenIsTheStateSaved) {
    for (const char* uri : kPlugins) {
        SCOPED_TRACE(uri);
        Lv2Plugin running(uri, kRate);
        ASSERT_TRUE(running.ok());
        const std::vector<uint8_t> first = fullState(running);
        // Another state of this plug-in (what a later version might add): kept as it is too.
        std::vector<uint8_t> second;
        if (platform::PlistReadResult read = platform::readPropertyList(first); read && read.value->dictionary()) {
            platform::PlistDictionary more = *read.value->dictionary();
            more["SavedBy"] = "a later session";
            second = platform::writePropertyList(platform::PlistValue(more), platform::PlistFormat::binary).value_or(
                std::vector<uint8_t>());
        }
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(second.empty());
        ASSERT_NE(second, first);

        std::unique_ptr<Lv2Plugin> idle = withoutEngine(uri);
        ASSERT_TRUE(idle->ok());
        {
            SCOPED_TRACE("nothing restored yet");
            const Saved saved = save(*idle);
            EXPECT_NE(saved.status, LV2_STATE_SUCCESS);
            EXPECT_TRUE(saved.values.empty());
        }
        EXPECT_EQ(restore(*idle, asState(first)), LV2_STATE_SUCCESS);
        EXPECT_EQ(fullState(*idle), first);
        EXPECT_EQ(fullState(*idle), first) << "a second save";

        // Refused, each leaving the state kept before it.
        const std::vector<uint8_t> garbage = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3};
        Value wrongType = asState(first)[0];
        wrongType.type = Lv2Plugin::urid(LV2_ATOM__String);
        const std::string preset = "SQUARE LEAD";
        const std::vector<std::pair<const char*, std::vector<Value>>> refused = {
            {"not a property list", asState(garbage)},
            {"not a chunk", {wrongType}},
            {"a factory preset", {{Lv2Plugin::urid(kFactoryPresetKey),
                                   std::vector<uint8_t>(preset.c_str(), preset.c_str() + preset.size() + 1),
                                   Lv2Plugin::urid(LV2_ATOM__String), LV2_STATE_IS_POD}}},
        };
        for (const auto& [what, state] : refused) {
            SCOPED_TRACE(what);
            EXPECT_NE(restore(*idle, state), LV2_STATE_SUCCESS);
            EXPECT_EQ(fullState(*idle), first);
        }
        // The latest state given wins.
        EXPECT_EQ(restore(*idle, asState(second)), LV2_STATE_SUCCESS);
        EXPECT_EQ(fullState(*idle), second);
        // It stays silent, and running changes nothing of what it keeps.
        const std::vector<float> zero(512, 0.0f);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(measure::peak(idle->run(512, zero.data(), zero.data())), 0.0);
        EXPECT_EQ(fullState(*idle), second);
    }
}

// The whole way through a host, in Turtle: a project saved with a playing instance, opened where
// the engine cannot start and saved again, then opened where it can, plays as it was made.
TEST(Lv2State, AProjectSavedWhileTheEngineCouldNotRunPlaysAsBefore) {
    Lv2World& w = Lv2World::get();
    auto throughTurtle = [&](const LilvState* state) {
        char* text = lilv_state_to_string(w.world, &w.urids.mapFeature, &w.urids.unmapFeature, state,
                                          "urn:corvan:test:project", nullptr);
        LilvState* back = text ? lilv_state_new_from_string(w.world, &w.urids.mapFeature, text) : nullptr;
        lilv_free(text);
        return back;
    };
    auto playNotes = [](Lv2Plugin& p) {
        std::vector<float> all;
        p.midi(100, {0x90, 57, 100});
        p.midi(300, {0x90, 64, 90});
        for (int k = 0; k < 60; ++k) {
            if (k == 40) p.midi(0, {0x80, 57, 0});
            const std::vector<float> part = p.run(512);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };

    Lv2Plugin made(kInstrumentUri, kRate);
    ASSERT_TRUE(made.loadPreset(presetUri(kInstrumentUri, "LEADS: SQUARE LEAD")));
    LilvState* project = made.saveState();
    ASSERT_NE(project, nullptr);
    LilvState* opened = throughTurtle(project);
    ASSERT_NE(opened, nullptr);

    std::unique_ptr<Lv2Plugin> idle = withoutEngine(kInstrumentUri);
    idle->restoreState(opened);
    LilvState* resaved = idle->saveState();
    ASSERT_NE(resaved, nullptr);
    LilvState* reopened = throughTurtle(resaved);
    ASSERT_NE(reopened, nullptr);

    Lv2Plugin later(kInstrumentUri, kRate), unrestored(kInstrumentUri, kRate);
    const size_t errors = w.errorCount();
    later.restoreState(reopened);
    EXPECT_EQ(w.errorCount(), errors);
    made.restoreState(project);  // from the same point as `later`: just restored
    const std::vector<float> expected = playNotes(made);
    const std::vector<float> heard = playNotes(later);
    EXPECT_GT(measure::rms(expected), 0.01);
    double apart = 0.0, apartFromDefault = 0.0;
    const std::vector<float> fallback = playNotes(unrestored);
    for (size_t i = 0; i < expected.size(); ++i) {
        apart = std::max(apart, std::fabs(static_cast<double>(expected[i]) - heard[i]));
        apartFromDefault = std::max(apartFromDefault, std::fabs(static_cast<double>(expected[i]) - fallback[i]));
    }
    EXPECT_LE(apart, 1e-6);
    EXPECT_GT(apartFromDefault, 0.01) << "the preset sounds as the default patch: the test shows nothing";
    for (LilvState* s : {project, opened, resaved, reopened}) lilv_state_free(s);
}

// A control the host moves and saves at once, before any run took it (a host with its engine
// stopped, a script), is in the project: the saved state restores as one saved after a run.
TEST(Lv2State, AControlMovedJustBeforeASaveIsInTheState) {
    // The key goes down with the first frame after the restore: the two restores settle at
    // different frames, and a patch that came to rest in between would hold its unheard
    // oscillators still and meet the key with them at other phases.
    auto playNotes = [](Lv2Plugin& p) {
        std::vector<float> all;
        p.midi(0, {0x90, 57, 100});
        for (int k = 0; k < 40; ++k) {
            const std::vector<float> part = p.run(512);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    const auto restoredFrom = [&](LilvState* state) {
        Lv2Plugin fresh(kInstrumentUri, kRate);
        fresh.run(512);
        fresh.restoreState(state);
        lilv_state_free(state);
        return playNotes(fresh);
    };
    Lv2Plugin unmoved(kInstrumentUri, kRate), atOnce(kInstrumentUri, kRate), afterARun(kInstrumentUri, kRate);
    for (Lv2Plugin* p : {&unmoved, &atOnce, &afterARun}) p->run(512);
    atOnce.control("vco0_semi_k") = 0.5f;
    afterARun.control("vco0_semi_k") = 0.5f;
    afterARun.run(512);
    const std::vector<float> heard = restoredFrom(atOnce.saveState());
    const std::vector<float> expected = restoredFrom(afterARun.saveState());
    const std::vector<float> before = restoredFrom(unmoved.saveState());
    double apart = 0.0, apartFromUnmoved = 0.0;
    for (size_t i = 0; i < expected.size(); ++i) {
        apart = std::max(apart, std::fabs(static_cast<double>(expected[i]) - heard[i]));
        apartFromUnmoved = std::max(apartFromUnmoved, std::fabs(static_cast<double>(before[i]) - heard[i]));
    }
    EXPECT_GT(measure::rms(heard), 0.01);
    EXPECT_LE(apart, 1e-6);
    EXPECT_GT(apartFromUnmoved, 0.01) << "the moved control did not reach the saved state";
}

// ---------------------------------------------------------------------------------------------
// Deactivate and activate

// After deactivate and activate nothing sounds on from before: a held note, the effect's tails.
// The instance plays on afterwards.
TEST(Lv2Reset, ActivateSilencesWhatSoundedBefore) {
    const std::vector<float> tone = [] {
        std::vector<float> x(512);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * i / 64.0));
        return x;
    }();
    const std::vector<float> zero(512, 0.0f);
    for (const char* uri : kPlugins) {
        SCOPED_TRACE(uri);
        const bool effect = uri == kEffectUri;
        Lv2Plugin p(uri, kRate);
        ASSERT_TRUE(p.ok());
        // Half a second: a note held (never released), or a tone into the effect.
        auto half = [&](bool sound, uint8_t note = 60) {
            std::vector<float> all;
            if (!effect && sound) p.midi(0, {0x90, note, 110});
            for (int k = 0; k < 47; ++k) {
                const std::vector<float> part = effect && sound ? p.run(512, tone.data(), tone.data())
                                                                : p.run(512, zero.data(), zero.data());
                all.insert(all.end(), part.begin(), part.end());
            }
            return all;
        };
        EXPECT_GT(measure::rms(half(true)), 0.01);
        lilv_instance_deactivate(p.instance());
        lilv_instance_activate(p.instance());
        std::vector<float> after = half(false);
        const std::vector<float> more = half(false);
        after.insert(after.end(), more.begin(), more.end());
        const double rms = measure::rms(after);
        EXPECT_LT(rms, 1e-4) << "at " << 20.0 * std::log10(std::max(rms, 1e-12)) << " dBFS after the reset";
        EXPECT_GT(measure::rms(half(true, 60)), 0.01) << "silent after the reset: the note held before";
        EXPECT_GT(measure::rms(half(true, 64)), 0.01) << "silent after the reset: another note";
    }
}

}  // namespace
