// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Midi.h"
#include "MidiMemoryBackend.h"
#include "TestGraph.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"

namespace {

using Record = RecordingSynthNode::Record;
using Strings = std::vector<std::string>;

// An engine (standalone or plug-in) over an in-memory MIDI system, counting the port-refresh
// notifications of the process-wide centre.
struct DriverRig {
    // Shared, so a test can keep the system beyond the rig's life and read its counters after
    // teardown.
    std::shared_ptr<MidiMemoryBackend> system = std::make_shared<MidiMemoryBackend>();
    // Declared before the engine members, so the in-memory system is installed before Vizer is
    // constructed and is removed after the engine is gone.
    ScopedMidiBackend use{system};
    TestSoundDevice device;
    // Held by pointer, like the Vizer, so the destructor can release the two in a chosen order.
    std::unique_ptr<TestGraph> graph = std::make_unique<TestGraph>();
    std::unique_ptr<Vizer> vizer;
    int refreshes = 0;
    platform::NotificationCenter::Token token;

    // Builds a running engine in the order a host would: graph, Vizer, device link, signal path,
    // power. No MIDI port is opened here, so each test decides when that happens.
    explicit DriverRig(bool plugin = false) {
        platform::MainQueue::shared().runUntilIdle();  // nothing left over from earlier tests
        graph->build = [](TestGraph& g) { g.synth = g.add<RecordingSynthNode>("synth"); };
        vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", plugin, "/res/", "/app/",
                                        "/shared/", "/caches/");
        device.setVizer(vizer.get());
        graph->createSignalPath();
        vizer->setPowered(true);
        // Registered last, so notifications posted during construction are not counted. The
        // callback holds this, which means the rig must stay at one address and has to unregister
        // before it dies.
        token = platform::NotificationCenter::defaultCenter().addObserver(
            ZVRefreshMIDIPortsNotification, [this](const platform::Notification&) { ++refreshes; });
    }
    // The observer goes first, since teardown may post notifications and the callback uses this
    // rig. The final run of the main queue clears tasks that would otherwise reach the next test
    // through the shared queue.
    ~DriverRig() {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        vizer->deactivate();
        graph.reset();
        vizer.reset();
        platform::MainQueue::shared().runUntilIdle();
    }

    Midi& midi() { return *vizer->midi(); }
    void settle() { platform::MainQueue::shared().runUntilIdle(); }
    // Returns a copy of what this drain delivered. Clearing first keeps earlier records out of the
    // result, so consecutive calls report separate stretches of input.
    std::vector<Record> drain() {
        graph->synth->received.clear();
        graph->checkSynthMessages();
        return graph->synth->received;
    }
    // Counts by draining, so it also uses up records of other types, and a second call without new
    // input returns 0.
    int voiceOns() {
        int n = 0;
        for (const Record& r : drain()) n += r.type == kMsgVoiceOn;
        return n;
    }
};

}  // namespace

// ---- plug-in ----

TEST(MidiDriversPlugin, OpensNothingAndListsNothing) {
    // Calls each opening, closing and switching entry point in plug-in mode, with a source and a
    // destination present, and expects no contact with the MIDI system.
    DriverRig rig(true);
    rig.system->addSource("Keys");
    rig.system->addDestination("Synth");
    Midi& m = rig.midi();
    m.enableInputDriver("Keys");
    m.enableOutputDriver("Synth");
    m.ensureVirtualInputDrivers();
    m.ensureVirtualOutputDrivers();
    rig.vizer->openEnabledMidiDrivers();
    m.enableCoreMidiInput(false);
    m.enableCoreMidiOutput(true);
    m.closeInputDrivers();
    EXPECT_TRUE(m.getInputDriverNames().empty());
    EXPECT_TRUE(m.getOutputDriverNames().empty());
    // The query answers false in a plug-in although the stored switch, checked below, still holds
    // 1. The answer depends on the mode as well as on the field.
    EXPECT_FALSE(m.isCoreMidiInputEnabled());
    EXPECT_FALSE(m.isCoreMidiOutputEnabled());
    EXPECT_EQ(m.coreMidiInputEnabled, 1);  // the switch was not touched
    EXPECT_EQ(rig.system->counters().clientsCreated, 0);
    EXPECT_TRUE(rig.drain().empty());  // no zone announcement either
    // The enabled lists are still kept (they belong to the settings file).
    EXPECT_EQ(m.getEnabledInputDriverNames(), Strings{"Keys"});
}

// ---- virtual ports and lists ----

TEST(MidiDriversVirtualPorts, MadeOnceUnderTheDisplayName) {
    // Directions are seen from the MIDI system: the engine's virtual input appears there as a
    // destination and its virtual output as a source. A lookup result of 0 means no such endpoint.
    DriverRig rig;
    Midi& m = rig.midi();
    m.ensureVirtualInputDrivers();
    m.ensureVirtualOutputDrivers();
    m.ensureVirtualInputDrivers();
    m.ensureVirtualOutputDrivers();
    EXPECT_NE(rig.system->findDestination("Corvan"), 0u);
    EXPECT_NE(rig.system->findSource("Corvan"), 0u);
    // One client for each direction. The repeated calls must add neither a client nor an endpoint.
    EXPECT_EQ(rig.system->counters().clientsCreated, 2);
    EXPECT_EQ(rig.system->liveEndpoints(), 2);
}

TEST(MidiDriversLists, SortedByByteValueWithoutEmptyOrOwnNames) {
    DriverRig rig;
    for (const char* name : {"Zeta", "alpha", "Corvan", "", "Alpha", "Beta 2", "Beta 10"}) {
        rig.system->addSource(name);
        rig.system->addDestination(name);
    }
    // Capitals sort before small letters, so Zeta comes before alpha. Digits compare one by one,
    // so Beta 10 comes before Beta 2 because '1' is less than '2'. The empty name and the engine's
    // own display name are left out.
    const Strings expected = {"Alpha", "Beta 10", "Beta 2", "Zeta", "alpha"};
    EXPECT_EQ(rig.midi().getInputDriverNames(), expected);
    EXPECT_EQ(rig.midi().getOutputDriverNames(), expected);
}

TEST(MidiDriversLists, EnableAppendsDisableRemovesEveryCopyAndBothSave) {
    // The enabled lists are plain ordered lists: a name may appear twice, and disabling it takes
    // out both copies. Input and output lists do not affect each other.
    DriverRig rig;
    Midi& m = rig.midi();
    m.enableInputDriver("A");
    m.enableInputDriver("B");
    m.enableInputDriver("A");
    m.enableOutputDriver("C");
    EXPECT_EQ(m.getEnabledInputDriverNames(), (Strings{"A", "B", "A"}));
    EXPECT_EQ(m.getEnabledOutputDriverNames(), Strings{"C"});
    m.disableInputDriver("A");
    m.disableOutputDriver("nothing");
    EXPECT_EQ(m.getEnabledInputDriverNames(), Strings{"B"});
    EXPECT_EQ(m.getEnabledOutputDriverNames(), Strings{"C"});
    // Four enables and two disables. Disabling a name that is not in the list still saves.
    EXPECT_EQ(rig.graph->settingsSaves, 6);
    EXPECT_EQ(rig.system->counters().portsCreated, 0);  // enabling opens nothing by itself
}

// ---- opening, input and closing ----

TEST(MidiDriversOpen, OpensEnabledSourcesByNameAndTheirInputPlays) {
    // Follows a note from an injected packet to a voice-on record at the synth, for an enabled
    // source, for one that was not enabled and for the engine's virtual destination.
    DriverRig rig;
    const MidiRef keys = rig.system->addSource("Keys");
    const MidiRef pads = rig.system->addSource("Pads");
    rig.midi().enableInputDriver("Keys");
    rig.midi().enableInputDriver("Keys");  // twice: still opened once
    rig.vizer->openEnabledMidiDrivers();
    EXPECT_EQ(rig.midi().inputs.size(), 1u);
    EXPECT_EQ(rig.system->connectionCount(keys), 1);
    EXPECT_EQ(rig.system->connectionCount(pads), 0);

    rig.system->inject(keys, 5000, {0x90, 60, 100});
    EXPECT_EQ(rig.voiceOns(), 1);
    // This source exists but was not enabled, so it has no connection and its note goes nowhere.
    rig.system->inject(pads, 5000, {0x90, 62, 100});
    EXPECT_EQ(rig.voiceOns(), 0);
    // Other programs reach the engine's own destination.
    rig.system->inject(rig.system->findDestination("Corvan"), 5000, {0x91, 64, 100});
    EXPECT_EQ(rig.voiceOns(), 1);
}

TEST(MidiDriversOpen, PacketsSplitAnywhereRunningStatusAndRealTimeBytes) {
    DriverRig rig;
    const MidiRef keys = rig.system->addSource("Keys");
    rig.midi().enableInputDriver("Keys");
    rig.midi().openEnabledInputDrivers();
    rig.graph->activeTempo = 90.0f;
    // A note may begin in one packet and end in the next, so the parser has to carry its state
    // across packets. Each message takes the time of the packet that completes it.
    std::vector<MidiMemoryBackend::Packet> packets = {
        {100, {0x90, 60}},
        {200, {100, 62, 100}},                       // completes the first note; running status
        {300, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},  // system exclusive: dropped
        {400, {0x90, 0xF8, 64, 100}},                 // clock inside a note
    };
    rig.system->inject(keys, packets);
    auto rs = rig.drain();
    std::vector<std::pair<uint64_t, float>> ons;
    for (const Record& r : rs)
        if (r.type == kMsgVoiceOn) ons.emplace_back(r.time, r.a);
    // Note 60 is stamped 200, not 100, because its velocity byte came with the second packet. The
    // clock byte 0xF8 inside the last note neither breaks it nor becomes a note.
    EXPECT_EQ(ons, (std::vector<std::pair<uint64_t, float>>{{200, 60.0f}, {200, 62.0f}, {400, 64.0f}}));

    // Note offs in running status free every slot: no touch slot leaks.
    rig.system->inject(keys, 500, {0x80, 60, 0, 62, 0, 64, 0});
    // One status byte 0x80 followed by three pairs of note and velocity must give three separate
    // voice-offs.
    int offs = 0;
    for (const Record& r : rig.drain()) offs += r.type == kMsgVoiceOff;
    EXPECT_EQ(offs, 3);
    // Eighteen different notes, 30 to 47, are held together and each must start a voice, which
    // needs the three earlier notes to have given theirs back.
    for (int n = 0; n < 18; ++n) rig.system->inject(keys, 600, {0x90, static_cast<uint8_t>(30 + n), 100});
    EXPECT_EQ(rig.voiceOns(), 18);
}

TEST(MidiDriversOpen, ATimeStampOfZeroBecomesTheHostTimeNow) {
    // The clock is fixed and installed before the rig exists and is destroyed after it, so the
    // engine sees this one value throughout.
    platform::ManualClock clock(987'654'321);
    platform::ScopedHostClock scoped(clock);
    DriverRig rig;
    rig.midi().ensureVirtualInputDrivers();
    rig.system->inject(rig.system->findDestination("Corvan"), 0, {0x90, 60, 100});
    const auto rs = rig.drain();
    // Without this check an empty result would let the loop below pass with nothing compared.
    ASSERT_FALSE(rs.empty());
    for (const Record& r : rs) EXPECT_EQ(r.time, 987'654'321u);
}

// The enabled list stores names, not devices. A name without a matching source is skipped when
// opening but stays in the list, so a later reopen finds the device once it appears.
TEST(MidiDriversOpen, ANameEnabledBeforeItsDeviceOpensOnTheNextReopen) {
    DriverRig rig;
    rig.midi().enableInputDriver("Late");
    rig.vizer->openEnabledMidiDrivers();
    EXPECT_TRUE(rig.midi().inputs.empty());
    const MidiRef late = rig.system->addSource("Late");
    rig.vizer->openEnabledMidiDrivers();
    EXPECT_EQ(rig.system->connectionCount(late), 1);
    EXPECT_EQ(rig.midi().getEnabledInputDriverNames(), Strings{"Late"});
}

TEST(MidiDriversOpen, ReopeningClosesThePortsItOpenedBefore) {
    DriverRig rig;
    const MidiRef keys = rig.system->addSource("Keys");
    rig.midi().enableInputDriver("Keys");
    rig.midi().openEnabledInputDrivers();
    // Baseline after the first open. Reopening must close the old ports before making new ones,
    // otherwise the count would grow and the source would be connected more than once.
    const int live = rig.system->livePorts();
    rig.midi().openEnabledInputDrivers();
    rig.midi().openEnabledInputDrivers();
    EXPECT_EQ(rig.system->livePorts(), live);
    EXPECT_EQ(rig.system->connectionCount(keys), 1);
    rig.midi().disableInputDriver("Keys");
    // Reopening with an empty list still has to close the port left from the previous open.
    rig.midi().openEnabledInputDrivers();
    EXPECT_EQ(rig.system->connectionCount(keys), 0);
    EXPECT_TRUE(rig.midi().inputs.empty());
}

// A message sent from the main thread reaches the opened port and the virtual source before
// sendMessage returns, so the captures can be read at once.
TEST(MidiDriversOutput, OpensEnabledDestinationsAndSendsToThemAndTheVirtualSource) {
    DriverRig rig;
    const MidiRef synth = rig.system->addDestination("Synth");
    const MidiRef other = rig.system->addDestination("Other");
    rig.midi().enableOutputDriver("Synth");
    rig.midi().openEnabledOutputDrivers();
    ASSERT_EQ(rig.midi().outputs.size(), 1u);

    rig.midi().sendMessage(1234, 0x90, 60, 100);
    const auto atSynth = rig.system->captured(synth);
    ASSERT_EQ(atSynth.size(), 1u);
    EXPECT_EQ(atSynth[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
    EXPECT_EQ(rig.system->captured(rig.system->findSource("Corvan")).size(), 1u);
    EXPECT_TRUE(rig.system->captured(other).empty());
    // The inter-app port stays unused while CoreMIDI output is available, so a message is not sent
    // out twice.
    EXPECT_TRUE(rig.device.audiobusMidi.empty());
}

TEST(MidiDriversOutput, WhatTheRenderThreadSendsReachesThePortsInOrderThroughTheOutbox) {
    DriverRig rig;
    const MidiRef synth = rig.system->addDestination("Synth");
    rig.midi().enableOutputDriver("Synth");
    rig.midi().openEnabledOutputDrivers();
    // Baseline count, so anything captured while opening is not mistaken for one of the 40
    // messages.
    const size_t before = rig.system->captured(synth).size();
    // Any thread but the main one leaves its messages to the outbox's thread.
    std::thread render([&] {
        for (int k = 0; k < 40; ++k)
            rig.midi().sendMessage(static_cast<uint64_t>(k), 0x90, static_cast<uint8_t>(k), 100);
    });
    render.join();
    std::vector<MidiMemoryBackend::Packet> got;
    // Delivery happens on another thread, so the test polls: up to 400 rounds of 5 ms, about two
    // seconds, ending as soon as all 40 have arrived.
    for (int i = 0; i < 400 && got.size() < before + 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        got = rig.system->captured(synth);
    }
    ASSERT_EQ(got.size(), before + 40);
    // The note number equals the sending order, so a lost, repeated or swapped message fails at
    // its own position.
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ(got[before + static_cast<size_t>(k)].bytes, (std::vector<uint8_t>{0x90, static_cast<uint8_t>(k), 100}));
    EXPECT_TRUE(rig.device.audiobusMidi.empty());
}

TEST(MidiDriversOutput, OpeningAnnouncesTheOutputZoneEvenWithNothingEnabled) {
    // The announcement is queued to the synth as ordinary messages, so its size can be read by
    // draining. Opening announces even with an empty enabled list.
    DriverRig rig;
    rig.midi().openEnabledOutputDrivers();
    EXPECT_EQ(rig.drain().size(), 12u);  // no zone, on channels 0 and 15
    rig.midi().outputChannel = 17;
    rig.midi().outputManagerChannel = 0;
    rig.midi().outputMemberChannels = 15;
    rig.midi().openEnabledOutputDrivers();
    // Six records for each of 17 announced channel settings, 102 in all, now that a zone with 15
    // member channels is configured.
    EXPECT_EQ(rig.drain().size(), 17u * 6u);
    // Without a virtual output nothing is announced.
    rig.midi().enableCoreMidiOutput(false);
    EXPECT_TRUE(rig.drain().empty());
}

// ---- the CoreMIDI switches ----

TEST(MidiDriversSwitches, InputOffRemovesTheDestinationAndClosesInputsOnReopensThem) {
    // Switching input off takes away both the virtual destination and the opened ports, but keeps
    // the enabled names, which is how switching it on can restore the connection without another
    // open call.
    DriverRig rig;
    const MidiRef keys = rig.system->addSource("Keys");
    rig.midi().enableInputDriver("Keys");
    rig.vizer->openEnabledMidiDrivers();
    // Adding a source and creating ports may leave refreshes waiting on the main queue. They are
    // run and the counter is zeroed, so that the counts below come from the switch alone.
    rig.settle();
    rig.refreshes = 0;

    rig.midi().enableCoreMidiInput(false);
    EXPECT_FALSE(rig.midi().isCoreMidiInputEnabled());
    EXPECT_EQ(rig.system->findDestination("Corvan"), 0u);
    EXPECT_EQ(rig.system->connectionCount(keys), 0);
    EXPECT_TRUE(rig.midi().getInputDriverNames().empty());
    // Counted without running the main queue, so the switch posts its refresh directly, unlike a
    // change reported by the MIDI system.
    EXPECT_EQ(rig.refreshes, 1);
    // While input is off an explicit open request must do nothing, even though the name is still
    // enabled.
    rig.midi().openEnabledInputDrivers();
    EXPECT_EQ(rig.system->connectionCount(keys), 0);

    rig.midi().enableCoreMidiInput(true);
    EXPECT_TRUE(rig.midi().isCoreMidiInputEnabled());
    EXPECT_NE(rig.system->findDestination("Corvan"), 0u);
    EXPECT_EQ(rig.system->connectionCount(keys), 1);
    EXPECT_EQ(rig.midi().getInputDriverNames(), Strings{"Keys"});
    EXPECT_EQ(rig.refreshes, 2);
}

TEST(MidiDriversSwitches, OutputOffSendsToTheInterAppPortInstead) {
    // Shows the two output routes excluding each other: the inter-app port takes over while
    // CoreMIDI output is off and receives nothing more once it is on again.
    DriverRig rig;
    const MidiRef synth = rig.system->addDestination("Synth");
    rig.midi().enableOutputDriver("Synth");
    rig.midi().openEnabledOutputDrivers();
    rig.midi().enableCoreMidiOutput(false);
    EXPECT_EQ(rig.system->findSource("Corvan"), 0u);
    EXPECT_TRUE(rig.midi().outputs.empty());
    rig.midi().sendMessage(7, 0x80, 60, 0);
    EXPECT_TRUE(rig.system->captured(synth).empty());
    EXPECT_EQ(rig.device.audiobusMidi.size(), 1u);

    rig.midi().enableCoreMidiOutput(true);
    rig.midi().sendMessage(8, 0x80, 60, 0);
    // The enabled destination was reopened by the switch itself; the test makes no further open
    // call.
    EXPECT_EQ(rig.system->captured(synth).size(), 1u);
    EXPECT_EQ(rig.device.audiobusMidi.size(), 1u);
}

// ---- setup changes ----

TEST(MidiDriversNotifications, SetupChangesRefreshThePortListsOnTheMainQueue) {
    DriverRig rig;
    // The virtual input carries the hook for setup changes, so it has to exist before the system's
    // notifications can have an effect.
    rig.midi().ensureVirtualInputDrivers();
    rig.settle();
    rig.refreshes = 0;
    const MidiRef keys = rig.system->addSource("Keys");
    EXPECT_EQ(rig.refreshes, 0);  // delivered on the main queue
    rig.settle();
    EXPECT_EQ(rig.refreshes, 1);
    rig.system->removeEndpoint(keys);
    rig.system->notify(kMidiMsgSetupChanged);
    rig.system->notify(kMidiMsgPropertyChanged);  // ignored
    rig.system->notify(99);                      // ignored
    rig.settle();
    // One refresh from adding the source, one from removing it and one from the explicit setup
    // message. The two other message kinds add nothing.
    EXPECT_EQ(rig.refreshes, 3);

    // With input off there is no virtual input and no setup-change hook.
    rig.midi().enableCoreMidiInput(false);
    // Zeroed after the switch, because turning input off posts a refresh of its own.
    rig.refreshes = 0;
    rig.system->addSource("Pads");
    rig.settle();
    EXPECT_EQ(rig.refreshes, 0);
}

// Needs no engine. The observer listens for the literal name, which pins the string that other
// code must match, and the count is read without running the main queue.
TEST(MidiDriversNotifications, AudioDeviceRefreshIsPostedOnTheDefaultCentre) {
    int posted = 0;
    auto& centre = platform::NotificationCenter::defaultCenter();
    const auto token = centre.addObserver("ZV:RefreshAudioDevices", [&](const platform::Notification&) { ++posted; });
    notifyAudioDevicesChanged();
    // Removed before the end of the test, because the callback refers to a local counter and the
    // centre outlives it.
    centre.removeObserver(token);
    EXPECT_EQ(posted, 1);
}

// ---- errors ----

TEST(MidiDriversErrors, NoClientMeansNoPortsButTheEngineGoesOn) {
    // Client creation fails first, then recovers. A failure must leave no half-made virtual input
    // behind, so that the same open call can succeed later.
    DriverRig rig;
    rig.system->addSource("Keys");
    rig.system->failures.client = true;
    rig.midi().enableInputDriver("Keys");
    testing::internal::CaptureStderr();
    rig.vizer->openEnabledMidiDrivers();
    // Listing is done inside the capture because it also depends on the missing client. The result
    // is empty although a source exists.
    const Strings names = rig.midi().getInputDriverNames();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(rig.midi().virtualInput, nullptr);
    EXPECT_NE(printed.find("error creating OS-X MIDI client object"), std::string::npos) << printed;
    EXPECT_TRUE(rig.drain().empty());  // no virtual output, so no announcement

    // MIDI still plays through the facade, and output falls back to the inter-app port.
    rig.midi().midiEvent(1, 0x90, 60, 100);
    EXPECT_EQ(rig.voiceOns(), 1);
    rig.midi().sendMessage(1, 0x90, 60, 100);
    EXPECT_EQ(rig.device.audiobusMidi.size(), 1u);

    // Once the system works again the next attempt succeeds.
    rig.system->failures.client = false;
    rig.vizer->openEnabledMidiDrivers();
    EXPECT_EQ(rig.midi().inputs.size(), 1u);
}

TEST(MidiDriversErrors, AFailedVirtualEndpointKeepsTheObjectForListing) {
    // Here the client works and just the endpoint fails. The object is kept because listing the
    // sources needs it even without a virtual destination.
    DriverRig rig;
    rig.system->addSource("Keys");
    rig.system->failures.endpoint = true;
    testing::internal::CaptureStderr();
    rig.midi().ensureVirtualInputDrivers();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(rig.midi().virtualInput, nullptr);
    EXPECT_NE(printed.find("error creating virtual OS-X MIDI destination"), std::string::npos) << printed;
    EXPECT_EQ(rig.midi().getInputDriverNames(), Strings{"Keys"});
}

TEST(MidiDriversErrors, AFailingPortIsNotAddedAndLeaksNothing) {
    // Covers two points of failure: creating the port, and connecting it to the source afterwards.
    // In the second case a port already exists and has to be undone.
    for (bool failConnect : {false, true}) {
        SCOPED_TRACE(failConnect ? "connect fails" : "port creation fails");
        DriverRig rig;
        const MidiRef a = rig.system->addSource("A");
        const MidiRef b = rig.system->addSource("B");
        const MidiRef c = rig.system->addSource("C");
        for (const char* n : {"A", "B", "C"}) rig.midi().enableInputDriver(n);
        rig.midi().ensureVirtualInputDrivers();
        // Number of clients with the virtual input alone. Counts after closing and after a failed
        // open are compared with it, which exposes any client left over from a port object.
        const int clientsWithVirtual = rig.system->liveClients();
        rig.midi().openEnabledInputDrivers();
        ASSERT_EQ(rig.midi().inputs.size(), 3u);

        // Reopen with the system failing.
        testing::internal::CaptureStderr();
        rig.midi().closeInputDrivers();
        EXPECT_EQ(rig.system->liveClients(), clientsWithVirtual);
        // The virtual destination is still alive here, yet no port is counted: it is an endpoint,
        // not a port.
        EXPECT_EQ(rig.system->livePorts(), 0);
        if (failConnect)
            rig.system->failures.connect = true;
        else
            rig.system->failures.port = true;
        rig.midi().openEnabledInputDrivers();
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(rig.midi().inputs.empty());
        // The three sources are checked as one sum, which is 0 only if none of them is still
        // connected.
        EXPECT_EQ(rig.system->connectionCount(a) + rig.system->connectionCount(b) + rig.system->connectionCount(c), 0);
        EXPECT_EQ(rig.system->liveClients(), clientsWithVirtual);  // the failed port object is gone
        EXPECT_EQ(rig.system->livePorts(), 0);

        // The engine goes on: the virtual destination still delivers.
        rig.system->inject(rig.system->findDestination("Corvan"), 1, {0x90, 60, 100});
        EXPECT_EQ(rig.voiceOns(), 1);
    }
}

TEST(MidiDriversErrors, FailedSendsAreReportedByThePortLayerAndNothingThrows) {
    // The error text is captured to keep it out of the test output and is not examined. What
    // counts is that sending returns normally and works again later.
    DriverRig rig;
    rig.system->addDestination("Synth");
    rig.midi().enableOutputDriver("Synth");
    rig.midi().openEnabledOutputDrivers();
    rig.system->failures.send = true;
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(rig.midi().sendMessage(1, 0x90, 60, 100));
    testing::internal::GetCapturedStderr();
    rig.system->failures.send = false;
    rig.midi().sendMessage(2, 0x90, 60, 100);
    // Just the second message arrives: the failed one is neither stored nor sent again.
    EXPECT_EQ(rig.system->captured(rig.system->findDestination("Synth")).size(), 1u);
}

// ---- teardown ----

TEST(MidiDriversTeardown, DestroyingTheEngineClosesEveryPort) {
    // Declared outside the block, so the counters can still be read once the rig and its engine
    // are destroyed.
    std::shared_ptr<MidiMemoryBackend> system;
    {
        DriverRig rig;
        system = rig.system;
        rig.system->addSource("Keys");
        rig.system->addDestination("Synth");
        rig.midi().enableInputDriver("Keys");
        rig.midi().enableOutputDriver("Synth");
        rig.vizer->openEnabledMidiDrivers();
        // Four clients: the virtual input, the virtual output, the opened source and the opened
        // destination. The last two own one port each.
        ASSERT_EQ(system->liveClients(), 4);
        ASSERT_EQ(system->livePorts(), 2);
        // Counts the engine's two virtual endpoints; the source and destination added by the test
        // are not included. These checks also show that the zeros below come from closing, not
        // from ports that were never opened.
        ASSERT_EQ(system->liveEndpoints(), 2);
    }
    EXPECT_EQ(system->liveClients(), 0);
    EXPECT_EQ(system->livePorts(), 0);
    EXPECT_EQ(system->liveEndpoints(), 0);
}
