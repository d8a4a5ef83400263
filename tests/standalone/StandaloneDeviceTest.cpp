// SPDX-License-Identifier: GPL-3.0-or-later
// The standalone device's sink and render callback: the default patch sounds through it, the
// callback allocates nothing, and its output is the offline render's for the same MIDI.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "AuRig.h"
#include "RepeatedNote.h"
#include "Signal.h"
#include "SoundDeviceStandalone.h"
#include "StandaloneEngine.h"
#include "foundation/StorageRoots.h"
#include "Vizer.h"
#include "foundation/UserDefaults.h"

#include "CountingAllocator.h"

namespace {

constexpr double kRate = 48000.0;

// As AuRig does after the start, so renders repeat exactly.
void resetRandom(CorvanGraph* g) {
    if (g) {
        g->requestAllowDynamicProcessing();
        g->oscillatorRandom.reset();
        g->filterRandom.reset();
        g->benderRandom.reset();
        g->random->seed(12345);
    }
}

// The engine started by the standalone engine at kRate, with a started sink device, over a fresh
// storage tree and an in-memory MIDI system. Random states reset, as AuRig does, so renders repeat.
struct SinkRig {
    std::shared_ptr<MidiMemoryBackend> midiSystem = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi{midiSystem};
    StorageTree tree;
    std::unique_ptr<StandaloneEngine> engine;
    SoundDeviceStandalone* device = nullptr;
    std::shared_ptr<platform::UserDefaults> settings;
    bool started = false;

    explicit SinkRig(uint32_t bufferSize = 256) {
        settings = std::make_shared<platform::UserDefaults>(tree.caches() + "settings.plist");
        settings->setInteger(static_cast<int64_t>(kRate), "preferredSampleRate");
        settings->setInteger(bufferSize, "preferredBufferSize");
        // A fresh data folder, as on a first run: the engine's set-up installs the factory presets.
        std::filesystem::remove(tree.shared() + "presets");
        engine = std::make_unique<StandaloneEngine>(
            StandaloneEngine::Roots{platform::defaultStorageRoots().resources, tree.app(), tree.shared(), tree.caches()},
            std::make_unique<SoundDeviceStandalone>(SoundDeviceStandalone::Api::None, settings));
        device = engine->device();
        started = engine->start();
        resetRandom(engine->graph());
    }
    Vizer* vizer() const { return engine->vizer(); }
    std::vector<float> pull(uint32_t frames) {
        std::vector<float> out(2 * static_cast<size_t>(frames));
        EXPECT_TRUE(device->pullSink(out.data(), frames));
        return out;
    }
    bool note(uint8_t status, uint8_t key, uint8_t velocity, int64_t at = -1) {
        const uint8_t bytes[3] = {status, key, velocity};
        return device->queueMidi(bytes, 3, at);
    }
};

TEST(StandaloneDevice, SettingsChooseRateAndBufferSize) {
    struct Case {
        int64_t rate, size;  // 0: unset
        uint32_t expectRate, expectSize;
    } cases[] = {
        {0, 0, 48000, 256},          // nothing stored: the defaults
        {44100, 128, 44100, 128},
        {96000, 4096, 96000, 4096},
        {-1, 100000, 48000, 256},    // out of range: the defaults
        {1000, 8, 48000, 256},
    };
    const std::string folder = std::filesystem::temp_directory_path() / ("corvan-settings-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        auto settings = std::make_shared<platform::UserDefaults>(folder + "/s.plist");
        settings->removeObjectForKey("preferredSampleRate");
        settings->removeObjectForKey("preferredBufferSize");
        if (c.rate) settings->setInteger(c.rate, "preferredSampleRate");
        if (c.size) settings->setInteger(c.size, "preferredBufferSize");
        SoundDeviceStandalone device(SoundDeviceStandalone::Api::None, settings);
        device.init();
        EXPECT_EQ(device.sampleRate(), c.expectRate) << c.rate;
        EXPECT_EQ(device.bufferSize(), c.expectSize) << c.size;
    }
    std::filesystem::remove_all(folder);
}

// The audio page stores a new size or rate while the program plays: the stream takes it at once,
// the unit follows a new rate (a held A stays an A), and settings that did not change reopen nothing.
TEST(StandaloneDevice, AudioSettingsChosenWhilePlayingTakeEffectAtOnce) {
    SinkRig s;
    ASSERT_TRUE(s.started);
    platform::UserDefaults& settings = *s.settings;
    EXPECT_FALSE(s.engine->applyAudioSettings()) << "nothing changed";
    ASSERT_TRUE(s.note(0x90, 69, 100));
    s.pull(4800);
    const int64_t rendered = s.device->framesRendered();
    EXPECT_FALSE(s.engine->applyAudioSettings());
    EXPECT_EQ(s.device->framesRendered(), rendered) << "an unchanged setting must not reopen the stream";

    struct Case {
        int64_t rate, size;
    } cases[] = {{48000, 1024}, {44100, 1024}, {96000, 64}};  // no two rates an octave apart
    for (const Case& c : cases) {
        settings.setInteger(c.rate, "preferredSampleRate");
        settings.setInteger(c.size, "preferredBufferSize");
        ASSERT_TRUE(s.engine->applyAudioSettings()) << c.rate << " " << c.size;
        EXPECT_EQ(s.device->sampleRate(), static_cast<uint32_t>(c.rate));
        EXPECT_EQ(s.device->bufferSize(), static_cast<uint32_t>(c.size));
        ASSERT_TRUE(s.device->isStarted());
        EXPECT_TRUE(s.vizer()->isPowerOn());
        // A fresh A each time, as the arpeggiator starts a held note again from its root.
        ASSERT_TRUE(s.note(0x80, 69, 0));
        s.pull(static_cast<uint32_t>(c.rate) / 2);
        ASSERT_TRUE(s.note(0x90, 69, 100));
        const auto left = channel(s.pull(static_cast<uint32_t>(c.rate)), 0);
        EXPECT_TRUE(measure::allFinite(left));
        EXPECT_GT(measure::rms(left, static_cast<size_t>(c.rate) / 10), 0.01) << c.rate;
        // The arpeggio plays the A in octaves; at a rate the unit does not know it would be off
        // by the ratio of the two rates, never a whole number of octaves here.
        const double hz =
            measure::dominantFrequency(left, static_cast<double>(c.rate), 50, 5000, static_cast<size_t>(c.rate) / 2);
        const double octaves = std::log2(hz / 440.0);
        EXPECT_NEAR(octaves, std::round(octaves), 0.03) << c.rate << " Hz: " << hz;
    }
}

TEST(StandaloneDevice, ApiNamesParse) {
    SoundDeviceStandalone::Api api;
    for (const char* name : {"jack", "pulse", "alsa", "none"}) {
        ASSERT_TRUE(SoundDeviceStandalone::parseApi(name, &api)) << name;
        EXPECT_STREQ(SoundDeviceStandalone::apiName(api), name);
    }
    for (const char* bad : {"", "JACK", "oss", "none "}) EXPECT_FALSE(SoundDeviceStandalone::parseApi(bad, &api)) << bad;
}

// The settings page's sound system: chosen while the engine plays, the device reopens on it through
// the engine (the unit kept at the same rate) and the choice is stored for the next start. A sound
// system that cannot open leaves the device silent with the reason; the sink chosen again plays on.
TEST(StandaloneDevice, ASoundSystemChosenWhilePlayingSwitchesTheDeviceAndIsStored) {
    SinkRig s;
    ASSERT_TRUE(s.started);
    const SoundSystems before = s.device->getSoundSystems();
    EXPECT_EQ(before.names, (std::vector<std::string>{"JACK", "PulseAudio/PipeWire", "ALSA", "None"}));
    EXPECT_EQ(before.current, "None");
    EXPECT_EQ(before.next, "");
    EXPECT_EQ(before.problem, "");
    ASSERT_TRUE(s.note(0x90, 69, 100));
    s.pull(4800);
    ZVCorvanAudioUnit* unit = s.engine->unit();
    Vizer* vizer = s.vizer();

    // Through the engine facade, as the page calls it.
    EXPECT_TRUE(vizer->chooseSoundSystem("ALSA"));
    EXPECT_EQ(s.device->api(), SoundDeviceStandalone::Api::Alsa);
    EXPECT_EQ(s.settings->stringForKey(SoundDeviceStandalone::kApiKey), "alsa");
    const SoundSystems alsa = s.device->getSoundSystems();
    EXPECT_EQ(alsa.current, "ALSA");
    EXPECT_EQ(alsa.next, "");
    // No sound card here, as a rule: then it says why (and plays otherwise).
    EXPECT_TRUE(s.device->isStarted() || !alsa.problem.empty());
    EXPECT_EQ(s.engine->unit(), unit) << "the same rate keeps the unit";

    EXPECT_TRUE(vizer->chooseSoundSystem("None"));
    EXPECT_EQ(s.device->api(), SoundDeviceStandalone::Api::None);
    EXPECT_EQ(s.settings->stringForKey(SoundDeviceStandalone::kApiKey), "none");
    ASSERT_TRUE(s.device->isStarted());
    EXPECT_EQ(s.device->getSoundSystems().problem, "");
    EXPECT_EQ(s.vizer(), vizer);
    EXPECT_TRUE(vizer->isPowerOn());
    const auto left = channel(s.pull(48000), 0);
    EXPECT_GT(measure::rms(left, 4800), 0.01) << "the held note plays on";
    // The one in use chosen again reopens nothing.
    const int64_t rendered = s.device->framesRendered();
    EXPECT_TRUE(vizer->chooseSoundSystem("None"));
    EXPECT_EQ(s.device->framesRendered(), rendered);
}

// A device no engine can switch keeps a choice for the next start; names it does not know change
// nothing.
TEST(StandaloneDevice, WithoutAnEngineAChosenSoundSystemWaitsForTheNextStart) {
    StorageTree tree;
    auto settings = std::make_shared<platform::UserDefaults>(tree.caches() + "settings.plist");
    SoundDeviceStandalone device(SoundDeviceStandalone::Api::None, settings);
    device.init();
    device.start();
    EXPECT_FALSE(device.chooseSoundSystem("JACK"));
    EXPECT_EQ(device.api(), SoundDeviceStandalone::Api::None);
    EXPECT_EQ(device.getSoundSystems().current, "None");
    EXPECT_EQ(device.getSoundSystems().next, "JACK");
    EXPECT_EQ(settings->stringForKey(SoundDeviceStandalone::kApiKey), "jack");
    for (const char* unknown : {"jack", "", "PulseAudio", "none"}) {
        EXPECT_FALSE(device.chooseSoundSystem(unknown)) << unknown;
        EXPECT_EQ(settings->stringForKey(SoundDeviceStandalone::kApiKey), "jack") << unknown;
    }
    // Back to the one in use: nothing waits any more.
    EXPECT_TRUE(device.chooseSoundSystem("None"));
    EXPECT_EQ(device.getSoundSystems().next, "");
    EXPECT_TRUE(device.isStarted());
}

TEST(StandaloneDevice, SinkPlaysTheDefaultPatchWhileANoteIsHeld) {
    SinkRig s;
    ASSERT_TRUE(s.started);
    ASSERT_TRUE(s.device->isStarted());
    EXPECT_TRUE(s.vizer()->isPowerOn());
    const auto before = channel(s.pull(4800), 0);
    EXPECT_LT(measure::peak(before), 1e-4) << "silent before the note";
    ASSERT_TRUE(s.note(0x90, 69, 100));
    const auto held = s.pull(48000);
    const auto left = channel(held, 0), right = channel(held, 1);
    EXPECT_TRUE(measure::allFinite(left) && measure::allFinite(right));
    EXPECT_GT(measure::rms(left, 4800), 0.01);
    EXPECT_GT(measure::rms(right, 4800), 0.01);
    EXPECT_LT(measure::peak(left), 1.5);
    EXPECT_NEAR(measure::dominantFrequency(left, kRate, 50, 5000, 24000), 440.0, 10.0);
    EXPECT_EQ(s.device->framesRendered(), 4800 + 48000);
}

// The desktop program's first note after it starts sounds as the same key struck again later
// (the default patch: an arpeggio with an echo).
TEST(StandaloneDevice, FirstNoteSoundsAsTheSameKeyStruckLater) {
    SinkRig s;
    ASSERT_TRUE(s.started);
    std::vector<float> out;
    auto pullTo = [&](int64_t frame) {
        const auto part = s.pull(static_cast<uint32_t>(frame - s.device->framesRendered()));
        out.insert(out.end(), part.begin(), part.end());
    };
    for (int n = 0; n < repeated_note::kNotes; ++n) {
        ASSERT_TRUE(s.note(0x90, 57, 100));
        pullTo(repeated_note::offFrame(n, kRate));
        ASSERT_TRUE(s.note(0x80, 57, 0));
        pullTo(repeated_note::onFrame(n + 1, kRate));
    }
    const std::vector<repeated_note::Level> levels = repeated_note::levels(out, kRate);
    EXPECT_GT(levels[0].rmsDb, -40.0) << "the first note is silent";
    EXPECT_EQ(repeated_note::firstNoteOutOfLine(levels), "");
}

TEST(StandaloneDevice, StoppedDeviceRendersNothingAndPowersTheEngineOff) {
    SinkRig s;
    s.device->stop();
    EXPECT_FALSE(s.device->isStarted());
    EXPECT_FALSE(s.vizer()->isPowerOn());
    std::vector<float> out(512, 1.0f);
    EXPECT_FALSE(s.device->pullSink(out.data(), 256));
    // The callback, if the stream still called it, writes silence.
    EXPECT_EQ(s.device->onAudio(out.data(), nullptr, 256, 0.0, 0), 0);
    EXPECT_EQ(measure::peak(out), 0.0);
}

TEST(StandaloneDevice, CallbackCountsXrunsAndRefusesOversizedBuffers) {
    SinkRig s;
    std::vector<float> out(2 * (SoundDeviceStandalone::kMaxBufferSize + 8), 1.0f);
    s.device->onAudio(out.data(), nullptr, 64, 0.0, 0x2 /* output underflow */);
    s.device->onAudio(out.data(), nullptr, 64, 0.0, 0x1 /* input overflow */);
    s.device->onAudio(out.data(), nullptr, 64, 0.0, 0);
    EXPECT_EQ(s.device->xrunCount(), 2u);
    std::fill(out.begin(), out.end(), 1.0f);
    s.device->onAudio(out.data(), nullptr, SoundDeviceStandalone::kMaxBufferSize + 8, 0.0, 0);
    EXPECT_EQ(measure::peak(out), 0.0) << "a buffer beyond the work buffers is silence, not an overrun";
}

TEST(StandaloneDevice, MidiQueueRefusesBadMessagesAndOverflow) {
    SoundDeviceStandalone device(SoundDeviceStandalone::Api::None);
    const uint8_t bytes[4] = {0x90, 60, 100, 0};
    EXPECT_FALSE(device.queueMidi(bytes, 0));
    EXPECT_FALSE(device.queueMidi(bytes, 4));
    EXPECT_FALSE(device.queueMidi(nullptr, 3));
    size_t accepted = 0;
    while (device.queueMidi(bytes, 3) && accepted < 10 * SoundDeviceStandalone::kMidiQueueSize) ++accepted;
    EXPECT_EQ(accepted, SoundDeviceStandalone::kMidiQueueSize);
}

TEST(StandaloneDevice, CallbackAllocatesNothing) {
    CORVAN_SKIP_UNLESS_COUNTING_ALLOCATIONS();
    SinkRig s(128);
    std::vector<float> out(2 * 4096), in(2 * 4096, 0.25f);
    float loudest = 0.0f;
    s.device->onAudio(out.data(), in.data(), 128, 0.0, 0);  // warm up
    gAllocations = 0;
    gCounting = true;
    for (int i = 0; i < 50; ++i) {
        // Notes held for a while and released at a time inside a later buffer.
        if (i % 10 == 0) {
            s.note(0x90, static_cast<uint8_t>(60 + i / 10), 100);
            s.note(0x80, static_cast<uint8_t>(60 + i / 10), 0, s.device->framesRendered() + 4000);
        }
        s.device->onAudio(out.data(), in.data(), i == 25 ? 4096 : 128, 0.0, i == 7 ? 0x2 : 0);
        for (float x : out) loudest = std::max(loudest, std::fabs(x));
    }
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_GT(loudest, 0.01f) << "the notes sounded";
}

// The same notes through the offline host and through the device: the engine's output must not
// depend on who drives it. Compared: both channels, sample by sample, exactly, over a second with
// notes starting and ending inside buffers, the host rendering in buffers of the device's size.
// The default patch's arpeggio starts its first note on its first step (frame 6000) and steps
// every 6000 frames, so steps fall inside buffers and, at 1000 frames, on a buffer's first frame.
// (Across different buffer sizes the render does not yet repeat to the sample, in either host,
// so each size has its own reference.)
TEST(StandaloneDevice, OutputIsTheOfflineRenderForTheSameEvents) {
    struct Note {
        int64_t at;
        uint8_t status, key, velocity;
    };
    const Note notes[] = {{100, 0x90, 69, 100}, {9000, 0x90, 76, 90}, {20000, 0x80, 69, 0},
                          {20001, 0x80, 76, 0}, {30000, 0x90, 57, 120}, {40000, 0x80, 57, 0}};
    const int64_t frames = 48000;

    for (uint32_t bufferSize : {64u, 256u, 1000u}) {
        // The offline render: the extension's engine on the same storage (the default patch) in
        // the scripted host, which gives the unit no transport or tempo, as the device gives none.
        std::vector<float> reference;
        {
            std::shared_ptr<MidiMemoryBackend> midiSystem = std::make_shared<MidiMemoryBackend>();
            ScopedMidiBackend useMidi{midiSystem};
            StorageTree tree;
            std::filesystem::remove(tree.shared() + "presets");
            const StandaloneEngine::Roots roots{platform::defaultStorageRoots().resources, tree.app(), tree.shared(),
                                                tree.caches()};
            ASSERT_TRUE(StandaloneEngine::setUpStorage(roots));
            platform::AudioSession::shared().setSampleRate(kRate);
            CorvanExtension extension({roots.resources, roots.appDocuments, roots.sharedDocuments, roots.caches});
            auto unit = ZVCorvanAudioUnit::create(corvanInstrumentDescription());
            platform::ScriptedHost host(*unit);
            // The program's engine draws from a source of its own, seeded alike in every run (the
            // live side is seeded by nobody here); this one from the process's, seeded the same.
            platform::seedRandom(platform::kDefaultEngineSeed);
            ASSERT_TRUE(extension.start());
            extension.setAudioUnit(unit);
            resetRandom(extension.graph());
            host.provideTransport = false;
            host.provideMusicalContext = false;
            ASSERT_TRUE(host.setFormat(kRate));
            ASSERT_TRUE(host.allocate());
            for (const Note& n : notes) host.midi(n.at, {n.status, n.key, n.velocity});
            reference = host.render(frames, bufferSize);
        }
        ASSERT_GT(measure::rms(channel(reference, 0)), 0.01);

        SinkRig s(bufferSize);
        ASSERT_TRUE(s.started);
        for (const Note& n : notes) ASSERT_TRUE(s.note(n.status, n.key, n.velocity, n.at));
        const std::vector<float> live = s.pull(static_cast<uint32_t>(frames));
        ASSERT_EQ(live.size(), reference.size());
        const auto diff = std::mismatch(live.begin(), live.end(), reference.begin());
        EXPECT_TRUE(diff.first == live.end())
            << bufferSize << "-frame buffers: first differing frame " << (diff.first - live.begin()) / 2;
    }
}

}  // namespace
