// SPDX-License-Identifier: GPL-3.0-or-later
// What a host or a project file may hand the plug-in that is wrong: it is refused or ignored,
// and the instance plays on.
//
// Most tests drive two instances in step, made alike (the rig seeds them the same): the probe gets
// the bad input, the reference does not, and everything else is the same for both. A trace the bad
// input left in the probe (a changed patch, a note that was not there, a shifted event) shows as a
// difference between their renders, sample for sample. (Once they differ they stay apart: in a
// table of cases, the first one that fails names the fault.)

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "HostilePlists.h"
#include "Lv2Rig.h"
#include "SharedReferencePlist.h"
#include "Signal.h"
#include "foundation/PlistExpansion.h"
#include "foundation/PropertyList.h"

CORVAN_LV2_LEAK_SUPPRESSIONS

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr uint32_t kPhraseBlocks = 48;  // a quarter second
constexpr uint32_t kReleaseBlock = 36;
constexpr const char* kFullStateKey = "urn:corvan:lv2:state#fullState";
constexpr const char* kFactoryPresetKey = "urn:corvan:lv2:state#factoryPreset";

LV2_URID urid(const char* uri) { return Lv2Plugin::urid(uri); }
LV2_Handle handleOf(Lv2Plugin& p) { return lilv_instance_get_handle(p.instance()); }

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += "  " + line;
    return all;
}

// Where two renders first differ; -1 when they are the same.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
    return -1;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

int64_t fourCharCode(const char* code) {
    return (int64_t{code[0]} << 24) | (int64_t{code[1]} << 16) | (int64_t{code[2]} << 8) | int64_t{code[3]};
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> binaryPlist(const platform::PlistValue& value) {
    return platform::writePropertyList(value, platform::PlistFormat::binary).value_or(std::vector<uint8_t>{});
}

std::string base64(const std::vector<uint8_t>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// One property a host hands the state interface's restore (or none, key 0), and what the plug-in
// stores on save.
struct Property {
    LV2_URID key = 0;
    LV2_URID type = 0;
    std::vector<uint8_t> value;

    static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                uint32_t* flags) {
        static const uint8_t kNothing = 0;
        const auto* self = static_cast<const Property*>(handle);
        if (key != self->key) return nullptr;
        *size = self->value.size();
        *type = self->type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return self->value.empty() ? &kNothing : self->value.data();  // an empty value is still a value
    }
    static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                  uint32_t type, uint32_t) {
        auto* self = static_cast<Property*>(handle);
        self->key = key;
        self->type = type;
        self->value.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
        return LV2_STATE_SUCCESS;
    }
};

LV2_State_Status restoreDirectly(Lv2Plugin& p, const Property& property) {
    return p.stateInterface()->restore(handleOf(p), Property::retrieve, const_cast<Property*>(&property),
                                       LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, p.features());
}

std::vector<uint8_t> savedFullState(Lv2Plugin& p) {
    Property saved;
    EXPECT_EQ(p.stateInterface()->save(handleOf(p), Property::store, &saved, LV2_STATE_IS_POD, p.features()),
              LV2_STATE_SUCCESS);
    EXPECT_EQ(saved.key, urid(kFullStateKey));
    return saved.value;
}

// A state as a preset file holds it, read by lilv: `value` is the Turtle of the one property.
LilvState* lilvState(const char* pluginUri, const char* key, const std::string& value) {
    const std::string turtle = std::string() +
                               "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                               "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                               "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
                               "<urn:corvan:test:bad-state> a pset:Preset ;\n"
                               "    lv2:appliesTo <" + pluginUri + "> ;\n"
                               "    state:state [ <" + key + "> " + value + " ] .\n";
    Lv2World& w = Lv2World::get();
    return lilv_state_new_from_string(w.world, &w.urids.mapFeature, turtle.c_str());
}

// Hooks that write events into a block at a frame (the bad ones, or their harmless stand-ins).
using Hook = std::function<void(Lv2Plugin&, int64_t frame)>;

// The phrase every comparison plays, a quarter second: a note held from the first frame, a second
// one from the third block, both released near the end; the effect hears a sine. `around` writes
// its events before and after these, in frame order, at the frames named.
std::vector<float> phrase(Lv2Plugin& p, const Hook& around = {}) {
    std::vector<float> out, in(kBlock);
    const auto at = [&](int64_t frame) {
        if (around) around(p, frame);
    };
    for (uint32_t b = 0; b < kPhraseBlocks; ++b) {
        if (b == 0) {
            at(0);
            p.midi(0, {0x90, 57, 100});
            at(0);
        } else if (b == 1) {
            at(77);
        } else if (b == 2) {
            at(100);
            p.midi(128, {0x90, 64, 90});
            at(128);
            at(200);
        } else if (b == kReleaseBlock) {
            p.midi(0, {0x80, 57, 0});
            p.midi(0, {0x80, 64, 0});
            at(10);
        }
        for (uint32_t i = 0; i < kBlock; ++i)
            in[i] = 0.5f * std::sin(2.0f * static_cast<float>(M_PI) * 440.0f * static_cast<float>(b * kBlock + i) /
                                    static_cast<float>(kRate));
        const std::vector<float> part = p.run(kBlock, in.data(), in.data());
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A probe and its reference, made alike and so far driven alike.
struct Pair {
    explicit Pair(const char* uri) : probe(uri, kRate), reference(uri, kRate) {}
    Lv2Plugin probe, reference;
};

// Both play the phrase (the probe with `probeHook`, the reference with `referenceHook`); the
// renders must be equal and finite, and unless told otherwise not silent.
void expectSamePhrase(Pair& pair, const std::string& what, const Hook& probeHook = {}, const Hook& referenceHook = {},
                      bool sounds = true) {
    const std::vector<float> probe = phrase(pair.probe, probeHook);
    const std::vector<float> reference = phrase(pair.reference, referenceHook);
    EXPECT_TRUE(measure::allFinite(probe)) << what;
    if (sounds) {
        EXPECT_GT(measure::peak(reference), 0.01) << what;
    }
    EXPECT_EQ(firstDifference(probe, reference), -1) << what << ": the probe plays otherwise from that sample";
}

// The probe runs a block with `sequence` (made by hand: see RawSequence) on its event input, the
// reference the same block with only `note` at its first frame; then both release the note and
// play on. The renders must be equal, the note heard.
void expectSameAfterRawSequence(Pair& pair, const std::string& what, const std::vector<uint8_t>& sequence,
                                const std::vector<uint8_t>& note, uint32_t holdBlocks = 0) {
    std::vector<float> probe = pair.probe.runWith(sequence.data(), kBlock);
    pair.reference.midi(0, note);
    std::vector<float> reference = pair.reference.run(kBlock);
    const auto finish = [&](Lv2Plugin& p, std::vector<float>& out) {
        // Held long enough for an arpeggio's step to sound it.
        const std::vector<float> held = p.render(holdBlocks * kBlock, kBlock);
        out.insert(out.end(), held.begin(), held.end());
        p.midi(0, {0x80, note[1], 0});
        const std::vector<float> rest = p.render(8 * kBlock, kBlock);
        out.insert(out.end(), rest.begin(), rest.end());
    };
    finish(pair.probe, probe);
    finish(pair.reference, reference);
    EXPECT_TRUE(measure::allFinite(probe)) << what;
    EXPECT_GT(measure::peak(reference), 0.01) << what;
    EXPECT_EQ(firstDifference(probe, reference), -1) << what;
}

// An atom:Sequence the test lays out byte by byte, in a buffer of its exact size, so a read past
// its end is one past the allocation (the address sanitizer's to see).
class RawSequence {
public:
    RawSequence() { bytes_.resize(sizeof(LV2_Atom_Sequence)); }
    RawSequence& midi(int64_t frame, std::vector<uint8_t> body) { return event(frame, urid(LV2_MIDI__MidiEvent), body); }
    RawSequence& event(int64_t frame, LV2_URID type, const std::vector<uint8_t>& body) {
        header(frame, type, static_cast<uint32_t>(body.size()));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        bytes_.resize((bytes_.size() + 7) & ~size_t{7});
        return *this;
    }
    // An event header claiming `size` bytes of body, and only `present` of them there.
    RawSequence& cut(int64_t frame, LV2_URID type, uint32_t size, uint32_t present) {
        header(frame, type, size);
        bytes_.insert(bytes_.end(), present, 0x40);
        return *this;
    }
    // The raw bytes of part of an event (a header cut short).
    RawSequence& rawBytes(const std::vector<uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    std::vector<uint8_t> build() const {
        std::vector<uint8_t> out = bytes_;
        LV2_Atom_Sequence head{};
        head.atom.size = static_cast<uint32_t>(out.size() - sizeof(LV2_Atom));
        head.atom.type = urid(LV2_ATOM__Sequence);
        std::memcpy(out.data(), &head, sizeof head);
        return out;
    }

private:
    void header(int64_t frame, LV2_URID type, uint32_t size) {
        const LV2_Atom atom{size, type};
        const auto* t = reinterpret_cast<const uint8_t*>(&frame);
        bytes_.insert(bytes_.end(), t, t + sizeof frame);
        const auto* a = reinterpret_cast<const uint8_t*>(&atom);
        bytes_.insert(bytes_.end(), a, a + sizeof atom);
    }
    std::vector<uint8_t> bytes_;
};

// The body of an object of type `otype` with the properties given (key, value type, value),
// laid out by hand so the values may be of any type or size.
std::vector<uint8_t> objectBody(LV2_URID otype,
                                const std::vector<std::tuple<LV2_URID, LV2_URID, std::vector<uint8_t>>>& properties) {
    std::vector<uint8_t> body(sizeof(LV2_Atom_Object_Body));
    const LV2_Atom_Object_Body head{0, otype};
    std::memcpy(body.data(), &head, sizeof head);
    for (const auto& [key, type, value] : properties) {
        LV2_Atom_Property_Body property{key, 0, {static_cast<uint32_t>(value.size()), type}};
        const auto* p = reinterpret_cast<const uint8_t*>(&property);
        body.insert(body.end(), p, p + sizeof property);
        body.insert(body.end(), value.begin(), value.end());
        body.resize((body.size() + 7) & ~size_t{7});
    }
    return body;
}
template <class T>
std::vector<uint8_t> bytesOfValue(T v) {
    std::vector<uint8_t> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

}  // namespace

// ---- States ----

// Every wrong state a host or a project file may hold, through the state interface (whose status
// is checked) and through lilv as hosts restore presets: each is refused, says why in the log, and
// the instance plays on exactly as an instance that never saw it.
TEST(Lv2BadInput, BadStatesAreRefusedWithAReasonAndThePatchPlaysOn) {
    Pair instrument(kInstrumentUri), effect(kEffectUri);
    ASSERT_TRUE(instrument.probe.ok() && instrument.reference.ok() && effect.probe.ok() && effect.reference.ok());
    for (Pair* pair : {&instrument, &effect}) {
        pair->probe.render(4096, kBlock);
        pair->reference.render(4096, kBlock);
    }
    // Saved by both of a pair, so they stay alike.
    const std::vector<uint8_t> instrumentState = savedFullState(instrument.probe);
    const std::vector<uint8_t> effectState = savedFullState(effect.probe);
    EXPECT_EQ(savedFullState(instrument.reference), instrumentState);
    EXPECT_EQ(savedFullState(effect.reference), effectState);
    ASSERT_GT(instrumentState.size(), 64u);
    ASSERT_GT(effectState.size(), 64u);

    for (Pair* pair : {&instrument, &effect}) {
        const bool isEffect = pair == &effect;
        const char* uri = isEffect ? kEffectUri : kInstrumentUri;
        const std::vector<uint8_t>& own = isEffect ? effectState : instrumentState;
        const std::vector<uint8_t>& others = isEffect ? instrumentState : effectState;
        const platform::PlistDictionary ownDictionary = *platform::readPropertyList(own).value->dictionary();
        auto withEntry = [&](const std::string& key, platform::PlistValue value) {
            platform::PlistDictionary d = ownDictionary;
            d[key] = std::move(value);
            return binaryPlist(d);
        };
        std::vector<uint8_t> bigPlist = randomBytes(10u << 20, 2);
        std::memcpy(bigPlist.data(), "bplist00", 8);

        const LV2_URID full = urid(kFullStateKey), preset = urid(kFactoryPresetKey), chunk = urid(LV2_ATOM__Chunk);
        // What the log says for each (a fragment of it).
        const char* kept = "the patch is kept";
        const char* noPreset = "no factory preset";
        const std::string expandsText = "no property list (property list would expand to more than " +
                                        std::to_string(platform::kPlistByteLimit) + " bytes); the patch is kept";
        const char* expands = expandsText.c_str();
        const struct {
            const char* what;
            Property property;
            const char* reason;
        } cases[] = {
            {"an empty chunk", {full, chunk, {}}, kept},
            {"a saved state cut to its header", {full, chunk, {own.begin(), own.begin() + 8}}, kept},
            {"a saved state cut in half", {full, chunk, {own.begin(), own.begin() + own.size() / 2}}, kept},
            {"a saved state one byte short", {full, chunk, {own.begin(), own.end() - 1}}, kept},
            {"4 KB of random bytes", {full, chunk, randomBytes(4096, 1)}, kept},
            {"10 MB of random bytes", {full, chunk, randomBytes(10u << 20, 3)}, kept},
            {"10 MB of random bytes after a binary property list's magic", {full, chunk, bigPlist}, kept},
            {"the other plug-in's saved state", {full, chunk, others}, kept},
            {"a dictionary of another component",
             {full, chunk,
              binaryPlist(platform::PlistDictionary{{"type", fourCharCode("aufx")},
                                                    {"subtype", fourCharCode("othr")},
                                                    {"manufacturer", fourCharCode("Othr")},
                                                    {"data", platform::PlistDictionary{{"0", 0.5}}}})},
             kept},
            {"its own state with random bytes for the patch",
             {full, chunk, withEntry("State", randomBytes(3000, 4))},
             kept},
            {"its own state with the patch as a string", {full, chunk, withEntry("State", "not a patch")}, kept},
            {"its own state with parameters that are no dictionary", {full, chunk, withEntry("data", "1 2 3")}, kept},
            {"a property list whose top is an array",
             {full, chunk, binaryPlist(platform::PlistArray{platform::PlistValue("State")})},
             kept},
            {"an XML property list cut short",
             {full, chunk, bytesOf("<?xml version=\"1.0\"?><plist><dict><key>St")},
             kept},
            // A reader copying every use of a shared object would never finish these.
            {"2^21 values through shared references", {full, chunk, sharedReferencePlist(20)}, kept},
            {"2^41 values through shared references", {full, chunk, sharedReferencePlist(40)}, kept},
            // Some kilobytes that copied into every place would take gigabytes, or far more.
            {"1 GB through 14 levels of a shared 64 KB data object",
             {full, chunk, sharedDataPlist(14, 64 << 10)},
             expands},
            {"2^52 bytes through 40 levels of a shared 4 KB string",
             {full, chunk, sharedStringPlist(40, 4 << 10)},
             expands},
            // Shapes made to overflow the stack of a recursive reader or to stall a check.
            {"a chain of 95,000 arrays behind a bad key", {full, chunk, chainBehindBadReference(95'000)}, kept},
            {"400,000 names for one 400,000-byte string",
             {full, chunk, manyNamesForOneString(400'000, 400'000)},
             expands},
            {"260,000 XML arrays with a newline in the tag", {full, chunk, bytesOf(deepXmlArrays(260'000))}, kept},
            {"the full state typed as a string", {full, urid(LV2_ATOM__String), own}, kept},
            {"the full state typed as an integer", {full, urid(LV2_ATOM__Int), {1, 0, 0, 0}}, kept},
            {"a factory preset that does not exist",
             {preset, urid(LV2_ATOM__String), bytesOf("NO BANK: NO PRESET")},
             noPreset},
            {"a factory preset's name typed as a chunk",
             {preset, chunk, bytesOf("TEMPLATES: DEVUDARUVID LPF EFFECT")},
             kept},
        };
        for (const auto& c : cases) {
            const std::string what = std::string(uri) + ", " + c.what;
            Lv2World::get().takeLog();
            const size_t errors = Lv2World::get().errorCount();
            const LV2_State_Status status = restoreDirectly(pair->probe, c.property);
            const std::vector<std::string> log = Lv2World::get().takeLog();
            EXPECT_GT(Lv2World::get().errorCount(), errors) << what << ": no error logged";
            EXPECT_NE(status, LV2_STATE_SUCCESS) << what;
            EXPECT_NE(status, LV2_STATE_ERR_NO_PROPERTY) << what << ": the plug-in did not see the property";
            EXPECT_NE(joined(log).find(c.reason), std::string::npos) << what << ", the log:\n" << joined(log);
            expectSamePhrase(*pair, what);
        }

        // The same through lilv, as a host restores a preset file's state (no status to see: the
        // log and the sound tell).
        LilvState* othersLilv = nullptr;
        {
            Lv2Plugin& other = isEffect ? instrument.probe : effect.probe;
            othersLilv = lilv_state_new_from_instance(other.plugin(), other.instance(), &Lv2World::get().urids.mapFeature,
                                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, other.features());
            // The other of that pair saves as well, so the pair stays alike.
            Lv2Plugin& otherReference = isEffect ? instrument.reference : effect.reference;
            lilv_state_free(lilv_state_new_from_instance(
                otherReference.plugin(), otherReference.instance(), &Lv2World::get().urids.mapFeature, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                otherReference.features()));
        }
        const struct {
            const char* what;
            LilvState* state;
            const char* reason;
        } lilvCases[] = {
            {"lilv: the other plug-in's state", othersLilv, kept},
            {"lilv: random bytes",
             lilvState(uri, kFullStateKey, "\"" + base64(randomBytes(999, 5)) + "\"^^xsd:base64Binary"), kept},
            {"lilv: a saved state cut in half",
             lilvState(uri, kFullStateKey,
                       "\"" + base64({own.begin(), own.begin() + own.size() / 2}) + "\"^^xsd:base64Binary"),
             kept},
            {"lilv: the full state as text", lilvState(uri, kFullStateKey, "\"bplist00\""), kept},
            {"lilv: 1 GB through 14 levels of a shared 64 KB data object",
             lilvState(uri, kFullStateKey, "\"" + base64(sharedDataPlist(14, 64 << 10)) + "\"^^xsd:base64Binary"),
             expands},
            {"lilv: the full state as a number", lilvState(uri, kFullStateKey, "42"), kept},
            {"lilv: a factory preset that does not exist",
             lilvState(uri, kFactoryPresetKey, "\"BASSES: NO SUCH BASS\""), noPreset},
        };
        for (const auto& c : lilvCases) {
            const std::string what = std::string(uri) + ", " + c.what;
            if (!c.state) {
                ADD_FAILURE() << what << ": lilv made no state";
                continue;
            }
            Lv2World::get().takeLog();
            const size_t errors = Lv2World::get().errorCount();
            lilv_state_restore(c.state, pair->probe.instance(), nullptr, nullptr, 0, pair->probe.features());
            const std::vector<std::string> log = Lv2World::get().takeLog();
            EXPECT_GT(Lv2World::get().errorCount(), errors) << what << ": no error logged";
            EXPECT_NE(joined(log).find(c.reason), std::string::npos) << what << ", the log:\n" << joined(log);
            expectSamePhrase(*pair, what);
            lilv_state_free(c.state);
        }

        // The comparison hears a patch change: a good state restored into both changes the phrase.
        const std::vector<float> before = phrase(pair->probe);
        phrase(pair->reference);
        const Property good{preset, urid(LV2_ATOM__String), bytesOf("BASSES: SUB BASS")};
        ASSERT_EQ(restoreDirectly(pair->probe, good), LV2_STATE_SUCCESS) << uri;
        ASSERT_EQ(restoreDirectly(pair->reference, good), LV2_STATE_SUCCESS) << uri;
        const std::vector<float> after = phrase(pair->probe);
        EXPECT_NE(firstDifference(before, after), -1) << uri;
        EXPECT_EQ(firstDifference(after, phrase(pair->reference)), -1) << uri;
    }
}

// A property list that is a dictionary but holds nothing of ours (no component, no parameters, no
// patch) is a state from nowhere, and should be refused like the others.
TEST(Lv2BadInput, DictionariesHoldingNothingOfOursAreRefused) {
    Pair pair(kInstrumentUri);
    pair.probe.render(4096, kBlock);
    pair.reference.render(4096, kBlock);
    for (const platform::PlistDictionary& d :
         {platform::PlistDictionary{}, platform::PlistDictionary{{"hello", platform::PlistValue("world")}}}) {
        Lv2World::get().takeLog();
        EXPECT_NE(restoreDirectly(pair.probe, {urid(kFullStateKey), urid(LV2_ATOM__Chunk), binaryPlist(d)}),
                  LV2_STATE_SUCCESS);
        EXPECT_FALSE(Lv2World::get().takeLog().empty());
        expectSamePhrase(pair, "a dictionary of nothing of ours");
    }
}

// ---- Events ----

TEST(Lv2BadInput, MalformedMidiIsIgnoredAndTheNotesAroundItPlay) {
    Pair pair(kInstrumentUri);
    ASSERT_TRUE(pair.probe.ok() && pair.reference.ok());
    pair.probe.render(4096, kBlock);
    pair.reference.render(4096, kBlock);
    std::vector<uint8_t> longSysex(1000, 0x11);
    longSysex.front() = 0xF0;
    longSysex.back() = 0xF7;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a data byte without status", {0x3C}},
        {"data bytes without status (after a note on, as running status)", {0x45, 0x64}},
        {"a note on without its data", {0x90}},
        {"a note on without its velocity", {0x90, 0x45}},
        {"a controller without its value", {0xB0, 0x07}},
        {"a pitch bend without its high byte", {0xE0, 0x00}},
        {"a program change without its program", {0xC0}},
        {"a note on whose key is no data byte", {0x90, 0xC5, 0x64}},
        {"a note on whose velocity is no data byte", {0x90, 0x45, 0xE4}},
        {"a controller whose value is no data byte", {0xB0, 0x07, 0x80}},
        {"a pitch bend whose data are status bytes", {0xE0, 0xF0, 0xF0}},
        {"an empty event", {}},
        {"a system exclusive message", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {"a system exclusive message never ended", {0xF0, 0x43, 0x10}},
        {"an end of exclusive alone", {0xF7}},
        {"the undefined status F4", {0xF4, 0x45, 0x64}},
        {"the undefined status F5", {0xF5}},
        {"the undefined status F9", {0xF9}},
        {"the undefined status FD", {0xFD}},
        {"a 1000-byte system exclusive message", longSysex},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t>& bytes = c.bytes;
        expectSamePhrase(pair, c.what, [&](Lv2Plugin& p, int64_t frame) {
            // Written as a raw atom: the body of an empty one must still be an address.
            p.atom(frame, urid(LV2_MIDI__MidiEvent), bytes.empty() ? static_cast<const void*>(c.what) : bytes.data(),
                   static_cast<uint32_t>(bytes.size()));
        });
    }
}

// An event of 1000 bytes that starts as a note on is no MIDI message a host sends; the plug-in
// should not play its first three bytes as one.
TEST(Lv2BadInput, AThousandByteEventStartingAsANoteIsIgnored) {
    Pair pair(kInstrumentUri);
    pair.probe.render(4096, kBlock);
    pair.reference.render(4096, kBlock);
    std::vector<uint8_t> longNote(1000, 0x40);
    longNote[0] = 0x90;
    longNote[1] = 69;
    expectSamePhrase(pair, "a 1000-byte event starting as a note on",
                     [&](Lv2Plugin& p, int64_t frame) { p.midi(frame, longNote); });
}

TEST(Lv2BadInput, UnknownAndMalformedAtomsAreIgnored) {
    Pair pair(kInstrumentUri);
    ASSERT_TRUE(pair.probe.ok() && pair.reference.ok());
    pair.probe.render(4096, kBlock);
    pair.reference.render(4096, kBlock);
    // The transport runs, so a tempo taken from a bad position would move the patch's clock.
    for (Lv2Plugin* p : {&pair.probe, &pair.reference}) {
        p->position(0, 120.0, 0.0, 1.0f);
        p->render(kBlock, kBlock);
    }

    const LV2_URID position = urid(LV2_TIME__Position), object = urid(LV2_ATOM__Object);
    const LV2_URID bpm = urid(LV2_TIME__beatsPerMinute), speed = urid(LV2_TIME__speed), beat = urid(LV2_TIME__beat);
    const LV2_URID floatType = urid(LV2_ATOM__Float), doubleType = urid(LV2_ATOM__Double);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<uint8_t> emptyPosition = objectBody(position, {});
    const auto positionWith = [&](LV2_URID key, LV2_URID type, std::vector<uint8_t> value) {
        return objectBody(position, {{key, type, std::move(value)}});
    };
    // Events a host never means: where the plug-in keeps a bad position's frame (it starts a
    // stretch of the block there), the reference gets an empty position at the same frame.
    const struct {
        const char* what;
        LV2_URID type;
        std::vector<uint8_t> body;
        bool positionFrame;
    } cases[] = {
        {"an atom of a URID mapped to something unknown", urid("urn:corvan:test:unknown"), {1, 2, 3, 4, 5, 6, 7, 8}, false},
        {"an atom of a URID never mapped", 0x7FFFFFF0u, {1, 2, 3}, false},
        {"an atom of type 0", 0, {0x90, 0x45, 0x64}, false},
        {"an object that is no time:Position",
         object, objectBody(urid("urn:corvan:test:thing"), {{bpm, floatType, bytesOfValue(30.0f)}}), false},
        {"an object too short for its head", object, {1, 2, 3, 4}, false},
        {"a time:Position with a NaN tempo", object, positionWith(bpm, floatType, bytesOfValue(nan)), true},
        {"a time:Position with an infinite tempo", object, positionWith(bpm, floatType, bytesOfValue(inf)), true},
        {"a time:Position with a negative tempo", object, positionWith(bpm, floatType, bytesOfValue(-120.0f)), true},
        {"a time:Position with a tempo of 0", object, positionWith(bpm, doubleType, bytesOfValue(0.0)), true},
        {"a time:Position with a tempo as text", object, positionWith(bpm, urid(LV2_ATOM__String), bytesOf("90")), true},
        {"a time:Position with a tempo too short for a float", object, positionWith(bpm, floatType, {0, 0}), true},
        {"a time:Position with a NaN speed", object, positionWith(speed, floatType, bytesOfValue(nan)), true},
        {"a time:Position with an infinite beat", object, positionWith(beat, doubleType, bytesOfValue(double(inf))), true},
    };
    for (const auto& c : cases) {
        const Hook bad = [&](Lv2Plugin& p, int64_t frame) {
            p.atom(frame, c.type, c.body.data(), static_cast<uint32_t>(c.body.size()));
        };
        const Hook stand = [&](Lv2Plugin& p, int64_t frame) {
            if (c.positionFrame) p.atom(frame, object, emptyPosition.data(), static_cast<uint32_t>(emptyPosition.size()));
        };
        expectSamePhrase(pair, c.what, bad, stand);
    }

    // Sequences cut short, each in a buffer of its exact size: the events before the cut play,
    // nothing past the end is read.
    const std::vector<uint8_t> noteOn{0x90, 57, 100};
    const struct {
        const char* what;
        RawSequence sequence;
    } cut[] = {
        {"an event whose size runs past the sequence",
         RawSequence().midi(0, noteOn).cut(10, urid(LV2_MIDI__MidiEvent), 1000, 8)},
        {"an object whose size runs past the sequence", RawSequence().midi(0, noteOn).cut(10, object, 64, 12)},
        {"an event header cut short", RawSequence().midi(0, noteOn).rawBytes({10, 0, 0, 0, 0, 0, 0, 0, 3, 0})},
    };
    for (const auto& c : cut) expectSameAfterRawSequence(pair, c.what, c.sequence.build(), noteOn);
}

// A time:Position whose own size ends before its last property does (the sequence and the event
// around it are sound): the property's value, or its header, lies past the object.
TEST(Lv2BadInput, APositionWhosePropertiesRunPastItIsIgnored) {
    Pair pair(kInstrumentUri);
    ASSERT_TRUE(pair.probe.ok() && pair.reference.ok());
    // A rolling transport, so the default patch's arpeggio plays the note.
    pair.probe.position(0, 120.0, 0.0, 1.0f);
    pair.reference.position(0, 120.0, 0.0, 1.0f);
    pair.probe.render(4096, kBlock);
    pair.reference.render(4096, kBlock);
    const LV2_URID object = urid(LV2_ATOM__Object), position = urid(LV2_TIME__Position);
    const LV2_URID bpm = urid(LV2_TIME__beatsPerMinute), doubleType = urid(LV2_ATOM__Double);
    const std::vector<uint8_t> noteOn{0x90, 57, 100};
    const auto positionCutBy = [&](size_t bytes) {
        std::vector<uint8_t> body = objectBody(position, {{bpm, doubleType, bytesOfValue(120.0)}});
        body.resize(body.size() - bytes);
        return RawSequence().midi(0, noteOn).event(10, object, body);
    };
    expectSameAfterRawSequence(pair, "the tempo's value past the object", positionCutBy(sizeof(double)).build(),
                               noteOn, 40);
    expectSameAfterRawSequence(pair, "the tempo's atom header past the object",
                               positionCutBy(sizeof(double) + sizeof(LV2_Atom)).build(), noteOn, 40);
}

TEST(Lv2BadInput, EventsBeyondTheBlockOrOutOfOrderAreKeptAtTheNearestFrame) {
    Pair pair(kInstrumentUri);
    ASSERT_TRUE(pair.probe.ok() && pair.reference.ok());
    pair.probe.render(4096, kBlock);
    pair.reference.render(4096, kBlock);
    // (frame the probe's event has, frame the plug-in keeps it at), in the order written.
    using Events = std::vector<std::pair<int64_t, int64_t>>;
    const struct {
        const char* what;
        Events notes;
    } cases[] = {
        {"beyond the block", {{5000, kBlock - 1}}},
        {"far beyond the block", {{std::numeric_limits<int64_t>::max(), kBlock - 1}}},
        {"before the block", {{-7, 0}}},
        {"far before the block", {{std::numeric_limits<int64_t>::min(), 0}}},
        {"one before an earlier one", {{200, 200}, {100, 200}}},
        {"after one beyond the block", {{9999, kBlock - 1}, {20, kBlock - 1}}},
    };
    for (const auto& c : cases) {
        std::vector<float> renders[2];
        for (int side = 0; side < 2; ++side) {
            Lv2Plugin& p = side == 0 ? pair.probe : pair.reference;
            uint8_t key = 60;
            for (const auto& [given, kept] : c.notes) p.midi(side == 0 ? given : kept, {0x90, key++, 100});
            // A time:Position with them: the block is rendered in stretches from its frame.
            p.position(side == 0 ? c.notes.back().first : c.notes.back().second, 100.0, 4.0, 1.0f);
            renders[side] = p.run(kBlock);
            const std::vector<float> held = p.render(16 * kBlock, kBlock);
            renders[side].insert(renders[side].end(), held.begin(), held.end());
            for (uint8_t k = 60; k < key; ++k) p.midi(0, {0x80, k, 0});
            const std::vector<float> tail = p.render(4 * kBlock, kBlock);
            renders[side].insert(renders[side].end(), tail.begin(), tail.end());
        }
        EXPECT_GT(measure::peak(renders[1]), 0.01) << c.what;
        EXPECT_EQ(firstDifference(renders[0], renders[1]), -1) << c.what;
    }
    // A block of no frames with a note in it: nothing to play it in, and nothing breaks.
    for (Lv2Plugin* p : {&pair.probe, &pair.reference}) {
        p->midi(0, {0x90, 60, 100});
        p->position(0, 90.0, 0.0, 1.0f);
        p->run(0);
    }
    expectSamePhrase(pair, "after a block of no frames");
}

// ---- Controls ----

// Every control port at once, of both plug-ins: values beyond the range are clamped (the probe
// then plays as the reference set to the bounds), NaN and infinities are ignored (the probe plays
// as the reference left alone), and the output stays finite throughout.
TEST(Lv2BadInput, ControlValuesOutOfRangeAreClampedAndNonFiniteOnesIgnored) {
    for (const char* uri : {kInstrumentUri, kEffectUri}) {
        Pair pair(uri);
        ASSERT_TRUE(pair.probe.ok() && pair.reference.ok());
        pair.probe.render(4096, kBlock);
        pair.reference.render(4096, kBlock);
        const LilvPlugin* plugin = pair.probe.plugin();
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        std::vector<float> mins(ports), maxes(ports), defaults(ports);
        lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxes.data(), defaults.data());
        LilvNode* controlClass = lilv_new_uri(Lv2World::get().world, LV2_CORE__ControlPort);
        std::vector<std::string> symbols;
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            if (lilv_port_is_a(plugin, port, controlClass))
                symbols.emplace_back(lilv_node_as_string(lilv_port_get_symbol(plugin, port)));
        }
        lilv_node_free(controlClass);
        ASSERT_GT(symbols.size(), 100u);

        const float inf = std::numeric_limits<float>::infinity();
        // What the probe's ports get and what the reference's get, from each port's range (none:
        // left as it is). Non-finite values first, while the patch still sounds as it was; the
        // bounds may silence it.
        const struct {
            const char* what;
            std::function<float(float lo, float hi)> probe, reference;
            bool sounds;
        } steps[] = {
            {"NaN", [](float, float) { return std::numeric_limits<float>::quiet_NaN(); }, {}, true},
            {"infinity", [inf](float, float) { return inf; }, {}, true},
            {"minus infinity", [inf](float, float) { return -inf; }, {}, true},
            {"far above the range", [](float, float) { return 1e30f; }, [](float, float hi) { return hi; }, false},
            {"just below the range", [](float lo, float hi) { return lo - (hi - lo) * 0.5f - 1.0f; },
             [](float lo, float) { return lo; }, false},
            {"far below the range", [](float, float) { return -1e30f; }, [](float lo, float) { return lo; }, false},
            {"back to the defaults", {}, {}, true},
        };
        for (const auto& s : steps) {
            const std::string what = std::string(uri) + ", every control " + s.what;
            for (const std::string& symbol : symbols) {
                const uint32_t i = pair.probe.port(symbol.c_str());
                if (!s.probe && !s.reference) {
                    pair.probe.control(symbol.c_str()) = pair.reference.control(symbol.c_str()) = defaults[i];
                    continue;
                }
                if (s.probe) pair.probe.control(symbol.c_str()) = s.probe(mins[i], maxes[i]);
                if (s.reference) pair.reference.control(symbol.c_str()) = s.reference(mins[i], maxes[i]);
            }
            expectSamePhrase(pair, what, {}, {}, s.sounds);
        }
    }
}

// ---- Hosts without urid:map ----

TEST(Lv2BadInput, WithoutUridMapTheInstrumentRefusesAndTheEffectPlays) {
    Lv2World::get().takeLog();
    {
        Lv2Plugin synth(kInstrumentUri, kRate, /*withMap=*/false);
        EXPECT_FALSE(synth.ok());
        const std::vector<std::string> log = Lv2World::get().takeLog();
        EXPECT_NE(joined(log).find("urid:map"), std::string::npos) << joined(log);
    }
    // The effect's word on what it lacks is a note: the host shows it when asked to be verbose.
    setenv("CORVAN_VERBOSE", "1", 1);
    Lv2Plugin effect(kEffectUri, kRate, /*withMap=*/false);
    unsetenv("CORVAN_VERBOSE");
    ASSERT_TRUE(effect.ok());
    EXPECT_NE(joined(Lv2World::get().takeLog()).find("urid:map"), std::string::npos);
    // It processes its input; the events it cannot read (it has no URIDs to read them by) and the
    // state it cannot hold are passed over.
    effect.render(4096, kBlock);
    const std::vector<float> out = phrase(effect, [](Lv2Plugin& p, int64_t frame) { p.position(frame, 120.0, 0.0, 1.0f); });
    EXPECT_TRUE(measure::allFinite(out));
    EXPECT_GT(measure::peak(out, out.size() / 2), 0.05);
    Property state;
    EXPECT_EQ(effect.stateInterface()->save(handleOf(effect), Property::store, &state, 0, effect.features()),
              LV2_STATE_ERR_NO_FEATURE);
    EXPECT_EQ(restoreDirectly(effect, {urid(kFullStateKey), urid(LV2_ATOM__Chunk), randomBytes(100, 6)}),
              LV2_STATE_ERR_NO_FEATURE);
    EXPECT_GT(measure::peak(phrase(effect)), 0.05);
}

// ---- Whatever comes ----

// Streams of events of random types, frames, sizes and bytes (MIDI and objects among them), each
// block in a buffer of its exact size: nothing crashes or reads past the sequence, and the output
// stays finite.
TEST(Lv2BadInput, RandomEventStreamsAreSurvived) {
    Lv2Plugin synth(kInstrumentUri, kRate);
    ASSERT_TRUE(synth.ok());
    synth.render(4096, kBlock);
    std::mt19937 random(7);
    const LV2_URID types[] = {urid(LV2_MIDI__MidiEvent), urid(LV2_ATOM__Object), urid(LV2_ATOM__Blank),
                              urid(LV2_ATOM__Float), 0, 0x12345678u};
    const LV2_URID keys[] = {urid(LV2_TIME__beatsPerMinute), urid(LV2_TIME__speed), urid(LV2_TIME__beat),
                             urid(LV2_TIME__bar), urid(LV2_TIME__barBeat), urid(LV2_TIME__beatsPerBar)};
    const LV2_URID values[] = {urid(LV2_ATOM__Float), urid(LV2_ATOM__Double), urid(LV2_ATOM__Int),
                               urid(LV2_ATOM__Long), urid(LV2_ATOM__String)};
    std::vector<float> all;
    for (int block = 0; block < 300; ++block) {
        RawSequence sequence;
        const int events = static_cast<int>(random() % 40);
        for (int e = 0; e < events; ++e) {
            const int64_t frame = static_cast<int64_t>(random() % (2 * kBlock)) - 20;
            const LV2_URID type = types[random() % std::size(types)];
            std::vector<uint8_t> body;
            if (type == urid(LV2_ATOM__Object) && random() % 2) {
                std::vector<std::tuple<LV2_URID, LV2_URID, std::vector<uint8_t>>> properties;
                for (int k = static_cast<int>(random() % 4); k > 0; --k)
                    properties.emplace_back(keys[random() % std::size(keys)], values[random() % std::size(values)],
                                            randomBytes(random() % 10, static_cast<unsigned>(random())));
                body = objectBody(random() % 4 ? urid(LV2_TIME__Position) : 0, properties);
            } else {
                body = randomBytes(random() % 6, static_cast<unsigned>(random()));
            }
            if (random() % 50 == 0)
                sequence.cut(frame, type, static_cast<uint32_t>(body.size() + 1 + random() % 100),
                             static_cast<uint32_t>(body.size()));
            else
                sequence.event(frame, type, body);
        }
        const std::vector<uint8_t> bytes = sequence.build();
        const std::vector<float> out = synth.runWith(bytes.data(), kBlock);
        all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_TRUE(measure::allFinite(all));
    // Still an instrument: with its controllers reset, all notes off and the transport set right
    // again (the streams held positions of any finite tempo, which the patch's clock follows), a
    // note sounds.
    for (uint8_t channel = 0; channel < 16; ++channel) {
        synth.midi(0, {static_cast<uint8_t>(0xB0 | channel), 121, 0});
        synth.midi(0, {static_cast<uint8_t>(0xB0 | channel), 123, 0});
    }
    synth.render(48000, kBlock);
    synth.position(0, 120.0, 0.0, 1.0f);
    synth.midi(0, {0x90, 57, 100});
    const std::vector<float> note = synth.render(12000, kBlock);
    EXPECT_TRUE(measure::allFinite(note));
    EXPECT_GT(measure::peak(note), 0.01);
}
