// SPDX-License-Identifier: GPL-3.0-or-later
// The extension's hand-over and teardown, and its device's MIDI output.

#include <gtest/gtest.h>

#include "AuRig.h"
#include "Signal.h"

namespace {
// The braces fill Roots by position, not by name, so the order resources, app, shared, caches has
// to match what Roots expects.
CorvanExtension::Roots rootsOf(const StorageTree& tree) {
    return {tree.resources(), tree.app(), tree.shared(), tree.caches()};
}
}  // namespace

TEST(CorvanExtension, HandOverCompletesInEitherOrder) {
    for (bool unitFirst : {true, false}) {
        // Each pass gets its own MIDI system, folders and extension, so nothing from the first
        // order carries over to the second. The extension is declared after them and so is
        // destroyed before them.
        std::shared_ptr<MidiMemoryBackend> midi = std::make_shared<MidiMemoryBackend>();
        ScopedMidiBackend useMidi(midi);
        StorageTree tree;
        // start() depends on this folder: the storage test below leaves it out and start() returns
        // false.
        std::filesystem::create_directories(tree.shared() + "app");
        CorvanExtension extension(rootsOf(tree));
        std::shared_ptr<ZVCorvanAudioUnit> unit;
        if (unitFirst) {
            unit = extension.createAudioUnit(corvanInstrumentDescription());
            // A unit made first holds a null vizer until start() fills in the pointers of that
            // existing unit; in the other branch they are set by the time createAudioUnit returns.
            EXPECT_EQ(unit->state()->vizer.load(), nullptr);
            ASSERT_TRUE(extension.start());
        } else {
            ASSERT_TRUE(extension.start());
            unit = extension.createAudioUnit(corvanInstrumentDescription());
        }
        EXPECT_EQ(unit->state()->vizer.load(), extension.vizer());
        EXPECT_EQ(unit->state()->sd.load(), extension.device());
        EXPECT_TRUE(extension.device()->isInitialised());
        EXPECT_TRUE(extension.vizer()->isPowerOn());
        EXPECT_TRUE(extension.vizer()->operatesAsPlugin());

        // The facade now reports gestures through the unit's blocks.
        std::vector<float> seen;
        // The observer collects every value it is given, so comparing with a one-element vector
        // also catches a gesture reported twice.
        unit->parameterTree()->tokenByAddingParameterObserver([&](uint64_t, float v) { seen.push_back(v); });
        extension.vizer()->modularValueChanged("vcf0_freq_k", 0.3f);
        EXPECT_EQ(seen, std::vector<float>{0.3f});

        platform::ScriptedHost host(*unit);
        host.setFormat(44100.0);
        ASSERT_TRUE(host.allocate());
        // The oscillator's saw is wired straight to the left trunk, so the render has a signal
        // without any MIDI note being sent.
        extension.graph()->requestAllowDynamicProcessing();
        extension.graph()->wire(extension.graph()->getJack("vco0_saw"), extension.graph()->getJack("trunk_left"), "red");
        EXPECT_GT(measure::rms(channel(host.render(4096, 256), 0), 2048), 0.01);

        // The test's shared_ptr keeps the unit alive past the teardown, so deactivate() has to
        // clear the unit's own pointers as well as the extension's.
        extension.deactivate();
        EXPECT_EQ(unit->state()->vizer.load(), nullptr);
        EXPECT_EQ(unit->state()->sd.load(), nullptr);
        EXPECT_EQ(extension.graph(), nullptr);
        EXPECT_EQ(extension.device(), nullptr);
        // The host may keep rendering the unit: silence, no crash.
        EXPECT_EQ(measure::peak(host.render(1024, 256)), 0.0);
        extension.deactivate();  // again: nothing
    }
}

TEST(CorvanExtension, StartFailsWhenTheStandaloneNeverSetUpStorage) {
    std::shared_ptr<MidiMemoryBackend> midi = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend useMidi(midi);
    StorageTree tree;  // no shared "app" folder
    CorvanExtension extension(rootsOf(tree));
    auto unit = extension.createAudioUnit(corvanInstrumentDescription());
    EXPECT_FALSE(extension.start());
    EXPECT_FALSE(extension.isStarted());
    EXPECT_EQ(unit->state()->vizer.load(), nullptr);
    // After a failed start the device still exists but is not started, whereas deactivate() leaves
    // device() null.
    EXPECT_FALSE(extension.device()->isStarted());
    platform::ScriptedHost host(*unit);
    host.setFormat(44100.0);
    ASSERT_TRUE(host.allocate());
    // A note is queued so that the silence comes from the missing engine and not from a lack of
    // input.
    host.midi(0, {0x90, 60, 100});
    EXPECT_EQ(measure::peak(host.render(1024, 256)), 0.0);
}

TEST(SoundDeviceAudioUnit, SendsTwoOrThreeBytesThroughTheHostBlock) {
    SoundDeviceAudioUnit device;
    EXPECT_FALSE(device.isStarted());
    device.init();
    device.start();
    EXPECT_TRUE(device.isStarted());

    struct Sent {
        int64_t time;
        uint8_t cable;
        std::vector<uint8_t> bytes;
    };
    std::vector<Sent> sent;
    std::vector<uint8_t> three{0x90, 60, 100}, two{0xC0, 5}, one{0xF8}, four{1, 2, 3, 4};
    // Dropped means not queued for later: the first entry recorded below has time 1000, not 1.
    device.sendPluginMIDI(1, three);  // no block yet: dropped
    device.setMidiOutputBlock([&](int64_t t, uint8_t cable, long length, const uint8_t* bytes) {
        // The bytes are copied out because the block receives only a pointer and a length.
        sent.push_back({t, cable, std::vector<uint8_t>(bytes, bytes + length)});
        return 0;
    });
    device.sendPluginMIDI(1000, three);
    device.sendPluginMIDI(1001, two);
    device.sendPluginMIDI(1002, one);
    device.sendPluginMIDI(1003, four);
    // Of the four sends, with lengths 3, 2, 1 and 4, only the first two reach the block.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].time, 1000);
    EXPECT_EQ(sent[0].cable, 0);
    EXPECT_EQ(sent[0].bytes, three);
    EXPECT_EQ(sent[1].bytes, two);
    // A null block turns the output off again, so the count stays at 2 after another valid
    // message.
    device.setMidiOutputBlock(nullptr);
    device.sendPluginMIDI(1004, three);
    EXPECT_EQ(sent.size(), 2u);
}
