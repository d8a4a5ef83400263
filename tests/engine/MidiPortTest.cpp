// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MidiMemoryBackend.h"
#include "RtMidi.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#ifdef CORVAN_WITH_ALSA
#include "MidiAlsaBackend.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using Packet = MidiMemoryBackend::Packet;

// Compares field by field through the defaulted operator, so two messages are equal only when the
// time matches too. Tests that don't care about time store 0 in it.
struct Message {
    uint64_t time;
    uint8_t status, data1, data2;
    bool operator==(const Message&) const = default;
};

// Used by GoogleTest to print failed comparisons. The bytes are cast to int because uint8_t would
// print as a character, and the stream goes back to decimal because std::hex would otherwise stay
// in force for whatever follows.
std::ostream& operator<<(std::ostream& os, const Message& m) {
    return os << "{" << m.time << ", " << std::hex << int(m.status) << " " << int(m.data1) << " " << int(m.data2)
              << std::dec << "}";
}

// The port takes a plain function pointer, so the object comes back through userData and has to
// stay alive while messages can arrive. There is no lock: with the in-memory system, messages are
// delivered inside the inject or send call. The ALSA loopback test uses its own locked store.
struct Recorder {
    std::vector<Message> messages;
    static void callback(uint64_t time, uint8_t status, uint8_t data1, uint8_t data2, void* userData) {
        static_cast<Recorder*>(userData)->messages.push_back(Message{time, status, data1, data2});
    }
};

// The warning format of the port layer on the error stream.
std::string written(const std::string& text) {
    return "\n" + text + "\n\n";
}

void drainMainQueue() {
    platform::MainQueue::shared().runUntilIdle();
}

// Every test talks to a fresh in-memory system.
class MidiFixture : public ::testing::Test {
protected:
    // Declared before the scope that installs it, because that scope is initialised from it.
    // Members of derived fixtures are destroyed before these two, so a fixture's ports go away
    // while their system is still installed.
    std::shared_ptr<MidiMemoryBackend> midi = std::make_shared<MidiMemoryBackend>();
    ScopedMidiBackend use{midi};

    // Setup changes are posted to the shared main queue. Emptying it before and after a test keeps
    // leftover notifications from running inside another one.
    void SetUp() override { drainMainQueue(); }
    void TearDown() override { drainMainQueue(); }
};

// ---------------------------------------------------------------------------------------------
// MidiParser: bytes injected into a virtual destination, as another program would send them.

class MidiParser : public MidiFixture {
protected:
    // Declared before the input that points to it, so the input is destroyed first.
    Recorder recorder;
    std::unique_ptr<RtMidiIn> input;
    MidiRef destination = 0;

    void SetUp() override {
        MidiFixture::SetUp();
        input = std::make_unique<RtMidiIn>("Corvan");
        input->openVirtualPort("Corvan");
        input->setCallback(&Recorder::callback, &recorder);
        // A virtual input shows up as a destination to other programs, so the lookup goes through
        // the destinations. A failed assertion here in SetUp also keeps the test body from running
        // with reference 0.
        destination = midi->findDestination("Corvan");
        ASSERT_NE(destination, 0u);
    }

    // Delivery is finished when inject returns, so the messages can be read at once. The recorder
    // is cleared first, so each call returns only what its own packets caused; parser state, in
    // contrast, carries over from call to call.
    std::vector<Message> feed(const std::vector<Packet>& packets) {
        recorder.messages.clear();
        EXPECT_TRUE(midi->inject(destination, packets));
        return recorder.messages;
    }
};

// One stream and the messages it has to give, in order. Data bytes that a message does not have
// are expected as 0, and the time is that of the packet with its last byte.
struct ParserCase {
    const char* name;
    int filter;  // -1: the initial filter; else bit 0 timing ignored, bit 1 sensing ignored
    std::vector<Packet> packets;
    std::vector<Message> expected;
};

TEST_F(MidiParser, TableOfStreams) {
    // The rules behind the table: a channel status stays in force for further data bytes, also
    // across packets, so 90 3C 64 3E 64 is two notes. A real-time byte may sit inside another
    // message; it is delivered first and does not disturb that message. System exclusive is
    // dropped and ends running status. A new status discards an unfinished message, and data
    // without a status is skipped.
    const std::vector<ParserCase> cases = {
        {"note in one packet", -1, {{5, {0x90, 0x3C, 0x64}}}, {{5, 0x90, 0x3C, 0x64}}},
        {"running status continues a note", -1, {{5, {0x90, 0x3C, 0x64, 0x3E, 0x64}}},
         {{5, 0x90, 0x3C, 0x64}, {5, 0x90, 0x3E, 0x64}}},
        {"running status of a two-byte message", -1, {{5, {0xC0, 0x05, 0x06}}}, {{5, 0xC0, 5, 0}, {5, 0xC0, 6, 0}}},
        {"running status across packets", -1, {{1, {0x80, 0x3C, 0x00}}, {2, {0x3E, 0x00}}},
         {{1, 0x80, 0x3C, 0}, {2, 0x80, 0x3E, 0}}},
        {"message split over packets takes the last time", -1, {{10, {0x90, 0x3C}}, {20, {0x64}}},
         {{20, 0x90, 0x3C, 0x64}}},
        {"clock inside a note, timing allowed", 0, {{7, {0x90, 0xF8, 0x3C, 0x64}}},
         {{7, 0xF8, 0, 0}, {7, 0x90, 0x3C, 0x64}}},
        {"clock inside a note, timing ignored", -1, {{7, {0x90, 0xF8, 0x3C, 0x64}}}, {{7, 0x90, 0x3C, 0x64}}},
        {"start and stop between packets of a note", 0, {{1, {0xB0, 0x07}}, {2, {0xFA}}, {3, {0xFC, 0x7F}}},
         {{2, 0xFA, 0, 0}, {3, 0xFC, 0, 0}, {3, 0xB0, 0x07, 0x7F}}},
        {"system exclusive is dropped", -1, {{1, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}}, {}},
        {"system exclusive does not leave running status", -1,
         {{1, {0x90, 0x3C, 0x64, 0xF0, 0x01, 0x02, 0xF7, 0x3E, 0x64}}}, {{1, 0x90, 0x3C, 0x64}}},
        {"unterminated system exclusive ends at a status", -1, {{1, {0xF0, 0x10, 0x20, 0x90, 0x3C, 0x64}}},
         {{1, 0x90, 0x3C, 0x64}}},
        {"clock inside system exclusive", 0, {{1, {0xF0, 0x10, 0xF8, 0x20, 0xF7}}}, {{1, 0xF8, 0, 0}}},
        {"status inside a message discards it", -1, {{1, {0x90, 0x3C, 0x80, 0x3C, 0x00}}}, {{1, 0x80, 0x3C, 0}}},
        {"stray data bytes before any status", -1, {{1, {0x3C, 0x64, 0x7F, 0x90, 0x3C, 0x64}}},
         {{1, 0x90, 0x3C, 0x64}}},
        {"default filter drops timing, transport and sensing", -1,
         {{1, {0xF8, 0xFA, 0xFB, 0xFC, 0xF1, 0x20, 0xFE}}}, {}},
        {"sensing ignored, timing allowed", 2, {{1, {0xF8, 0xFA, 0xFB, 0xFC, 0xF1, 0x20, 0xFE}}},
         {{1, 0xF8, 0, 0}, {1, 0xFA, 0, 0}, {1, 0xFB, 0, 0}, {1, 0xFC, 0, 0}, {1, 0xF1, 0x20, 0}}},
        {"everything allowed passes sensing", 0, {{1, {0xFE}}}, {{1, 0xFE, 0, 0}}},
        {"dropped quarter frame leaves no running status", -1, {{1, {0xF1, 0x20, 0x30, 0x40}}}, {}},
        {"system common and real-time that are never filtered", -1,
         {{1, {0xF2, 0x01, 0x02, 0xF3, 0x05, 0xF6, 0xF9, 0xFD, 0xFF}}},
         {{1, 0xF2, 1, 2}, {1, 0xF3, 5, 0}, {1, 0xF6, 0, 0}, {1, 0xF9, 0, 0}, {1, 0xFD, 0, 0}, {1, 0xFF, 0, 0}}},
        {"pitch bend and aftertouch", -1, {{1, {0xE3, 0x00, 0x40, 0xD3, 0x22, 0xA3, 0x3C, 0x10}}},
         {{1, 0xE3, 0, 0x40}, {1, 0xD3, 0x22, 0}, {1, 0xA3, 0x3C, 0x10}}},
    };
    for (const ParserCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Filter 2 has bit 0 clear and bit 1 set, so timing passes and sensing is ignored. For -1
        // the initial filter has to be set again by hand, because the input is shared by all cases
        // and keeps the filter of the one before.
        if (c.filter >= 0) input->ignoreTypes((c.filter & 1) != 0, (c.filter & 2) != 0);
        else input->ignoreTypes(true, true);
        // A status byte first, so that no case inherits running status from the one before.
        feed({{0, {0xF7}}});
        EXPECT_EQ(feed(c.packets), c.expected);
    }
}

TEST_F(MidiParser, AStreamSplitAnywhereGivesTheSameMessages) {
    // Timing has to pass, since the stream holds two clock bytes whose places between the other
    // messages are part of the comparison.
    input->ignoreTypes(false, true);
    // Gives eight messages: two notes by running status, a clock, a second clock from inside the
    // controller message, that controller message, two program changes by running status and a
    // note off. The system exclusive part gives none.
    const Bytes stream = {0x90, 0x3C, 0x64, 0x3E, 0x64, 0xF8, 0xB1, 0x07, 0xF8, 0x7F, 0xF0, 0x01, 0x02,
                          0x03, 0xF7, 0xC2, 0x05, 0x06, 0x80, 0x3C, 0x00};
    std::vector<Message> whole;
    for (const Message& m : feed({{1, stream}})) whole.push_back(Message{0, m.status, m.data1, m.data2});
    ASSERT_EQ(whole.size(), 8u);
    // Tries all pairs of cuts with a <= b, 253 for these 21 bytes. When a equals b, or a cut lies
    // at an end, some packets are empty, which must not matter either.
    for (size_t a = 0; a <= stream.size(); ++a) {
        for (size_t b = a; b <= stream.size(); ++b) {
            // Puts the parser into the same state before each split, with no running status left
            // from the round before.
            feed({{0, {0xF7}}});
            std::vector<Packet> packets = {{1, Bytes(stream.begin(), stream.begin() + a)},
                                           {1, Bytes(stream.begin() + a, stream.begin() + b)},
                                           {1, Bytes(stream.begin() + b, stream.end())}};
            std::vector<Message> got;
            for (const Message& m : feed(packets)) got.push_back(Message{0, m.status, m.data1, m.data2});
            // Stops at the first bad split instead of reporting hundreds of follow-on failures.
            ASSERT_EQ(got, whole) << "split at " << a << " and " << b;
        }
    }
}

TEST_F(MidiParser, SystemExclusiveOfAnyLengthIsDroppedAcrossPackets) {
    Bytes sysex = {0xF0};
    // The mask keeps the filler in the range of data bytes. A value from 0x80 up would be a status
    // and would end the system exclusive early.
    for (int i = 0; i < 70000; ++i) sysex.push_back(static_cast<uint8_t>(i & 0x7F));
    // Packets of the largest size the system carries, and the end with a note after it.
    std::vector<Packet> packets;
    // 70001 bytes make two packets, one of 65535 and one of 4466 bytes, and the second starts in
    // the middle of the system exclusive without any status byte.
    for (size_t at = 0; at < sysex.size(); at += 0xFFFF)
        packets.push_back({1, Bytes(sysex.begin() + at, sysex.begin() + std::min(sysex.size(), at + 0xFFFF))});
    // The 0x3C right after the end byte is stray data. It must neither be delivered nor become
    // part of the note that follows.
    packets.push_back({2, {0xF7, 0x3C, 0x90, 0x3C, 0x64}});
    EXPECT_EQ(feed(packets), (std::vector<Message>{{2, 0x90, 0x3C, 0x64}}));
}

TEST_F(MidiParser, GarbageNeverYieldsAMalformedMessage) {
    input->ignoreTypes(false, false);
    // A fixed seed makes a failing round come back on the next run of the same build.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255), size(0, 40);
    size_t delivered = 0;
    for (int round = 0; round < 2000; ++round) {
        // The size may be 0, so empty packets are covered. The parser is not reset between rounds,
        // so a message broken off in one packet meets the random bytes of the next.
        Bytes bytes(static_cast<size_t>(size(rng)));
        for (auto& b : bytes) b = static_cast<uint8_t>(byte(rng));
        for (const Message& m : feed({{1, bytes}})) {
            ++delivered;
            ASSERT_GE(m.status, 0x80);
            ASSERT_NE(m.status, 0xF0);
            ASSERT_NE(m.status, 0xF7);
            ASSERT_LT(m.data1, 0x80);
            ASSERT_LT(m.data2, 0x80);
            // From 0xF4 up a status stands alone. Program change, channel pressure, 0xF1 and 0xF3
            // carry one data byte, and the rest carry two. Bytes that a message lacks have to be 0
            // and not left over from an earlier message.
            const bool oneByte = m.status >= 0xF4;
            const bool twoBytes = (m.status >= 0xC0 && m.status < 0xE0) || m.status == 0xF1 || m.status == 0xF3;
            if (oneByte) {
                EXPECT_EQ(m.data1, 0);
            }
            if (oneByte || twoBytes) {
                EXPECT_EQ(m.data2, 0);
            }
        }
    }
    // Without this the test would also pass if the parser delivered nothing at all, because the
    // checks above run once for each message.
    EXPECT_GT(delivered, 0u);
}

TEST_F(MidiParser, WithoutACallbackMessagesAreDroppedNotQueued) {
    // The message arrives while no callback is set. Setting one again must not replay it, and the
    // next message has to come through as usual.
    input->cancelCallback();
    midi->inject(destination, 1, {0x90, 0x3C, 0x64});
    input->setCallback(&Recorder::callback, &recorder);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(feed({{2, {0x90, 0x3D, 0x64}}}), (std::vector<Message>{{2, 0x90, 0x3D, 0x64}}));
}

TEST_F(MidiParser, TwoStreamsAreNeverJoined) {
    // The same input also connected to a source, and a second input on another source: half a
    // message on each stream must not combine into one.
    const MidiRef keys = midi->addSource("Keys");
    const MidiRef pads = midi->addSource("Pads");
    // Ports are numbered in the order the sources were added: 0 is Keys, 1 is Pads. This input now
    // receives two streams, its virtual destination and Keys, and both report to the same
    // recorder.
    input->openPort(0, "Corvan");
    Recorder other;
    RtMidiIn second("Corvan");
    second.setCallback(&Recorder::callback, &other);
    second.openPort(1, "Corvan");

    midi->inject(keys, 1, {0x90, 0x3C});
    // This byte would complete the note begun on Keys if the input kept one parser state for all
    // its streams. Here it is only stray data, as is the one on Pads.
    midi->inject(destination, 2, {0x64});
    midi->inject(pads, 3, {0x64});
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_TRUE(other.messages.empty());

    // The half note on Keys was kept all along and is completed by its own stream, with the time
    // of the last byte, 4.
    midi->inject(keys, 4, {0x64});
    midi->inject(pads, 5, {0x90, 0x40, 0x50});
    EXPECT_EQ(recorder.messages, (std::vector<Message>{{4, 0x90, 0x3C, 0x64}}));
    EXPECT_EQ(other.messages, (std::vector<Message>{{5, 0x90, 0x40, 0x50}}));
}

// ---------------------------------------------------------------------------------------------
// MidiPort: the front classes, their errors and warnings.

class MidiPort : public MidiFixture {};

TEST_F(MidiPort, VersionAndErrorObject) {
    EXPECT_EQ(RtMidi::getVersion(), "2.1.0");
    RtMidiError e("something failed", RtMidiError::INVALID_PARAMETER);
    EXPECT_STREQ(e.what(), "something failed");
    EXPECT_EQ(e.getMessage(), "something failed");
    // Compared as a plain number because the checks below use the numbers too: 3 for no devices, 6
    // for an invalid parameter, 8 for a driver error.
    EXPECT_EQ(e.getType(), 6);
    testing::internal::CaptureStderr();
    e.printMessage();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), written("something failed"));
}

TEST_F(MidiPort, ClientThatCannotBeMadeThrowsFromTheConstructor) {
    midi->failures.client = true;
    struct Case {
        // The constructors are wrapped in functions so that they run inside the try block, one
        // case at a time.
        std::function<void()> make;
        const char* text;
    };
    const Case cases[] = {
        {[] { RtMidiIn in("Corvan"); }, "MidiInCore::initialize: error creating OS-X MIDI client object."},
        {[] { RtMidiOut out("Corvan"); }, "MidiOutCore::initialize: error creating OS-X MIDI client object."},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        try {
            c.make();
            // Reached only if the constructor did not throw. Without it a missing error would go
            // unnoticed in the catch block.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const RtMidiError& e) {
            EXPECT_EQ(e.getType(), RtMidiError::DRIVER_ERROR);
            EXPECT_EQ(e.getMessage(), c.text);
        }
        // An error is written to the error stream as well as thrown, with the same text. The
        // capture ends outside the try block, so it ends on both paths.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), written(c.text));
    }
    EXPECT_EQ(midi->liveClients(), 0);
}

// Opens a port of an object and reports the error it threw (type -1 when none).
template <class Port>
std::pair<int, std::string> openError(Port& port, unsigned index) {
    // Runs openPort under a capture of the error stream. When an error was thrown, its text must
    // also have been written there; when the result is -1, the captured text is not checked. The
    // capture is ended after the catch block, because GoogleTest allows only one at a time and the
    // next one would fail.
    testing::internal::CaptureStderr();
    std::pair<int, std::string> result{-1, ""};
    try {
        port.openPort(index, "Corvan");
    } catch (const RtMidiError& e) {
        result = {e.getType(), e.getMessage()};
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (result.first >= 0) {
        EXPECT_EQ(err, written(result.second));
    }
    return result;
}

TEST_F(MidiPort, OpeningWithoutPortsOrOutOfRangeThrows) {
    RtMidiIn in("Corvan");
    RtMidiOut out("Corvan");
    // An empty system gives error 3 whatever the index. Once ports exist, an index equal to their
    // count is the first invalid one and gives error 6 instead: 2 with two sources, 1 with one
    // destination.
    EXPECT_EQ(openError(in, 0), std::make_pair(3, std::string("MidiInCore::openPort: no MIDI input sources found!")));
    EXPECT_EQ(openError(out, 0),
              std::make_pair(3, std::string("MidiOutCore::openPort: no MIDI output destinations found!")));
    midi->addSource("A");
    midi->addSource("B");
    midi->addDestination("C");
    EXPECT_EQ(openError(in, 2),
              std::make_pair(6, std::string("MidiInCore::openPort: the 'portNumber' argument (2) is invalid.")));
    EXPECT_EQ(openError(out, 1),
              std::make_pair(6, std::string("MidiOutCore::openPort: the 'portNumber' argument (1) is invalid.")));
    EXPECT_FALSE(in.isPortOpen());
    EXPECT_EQ(midi->livePorts(), 0);
}

TEST_F(MidiPort, SystemFailuresWhileOpeningThrowAndLeaveNothingAlive) {
    struct Case {
        const char* name;
        bool input;
        // A pointer to member picks the failure flag, so one loop body can switch on a different
        // fault for each case.
        bool MidiMemoryBackend::Failures::*failure;
        const char* text;
    };
    const Case cases[] = {
        {"input port", true, &MidiMemoryBackend::Failures::port,
         "MidiInCore::openPort: error creating OS-X MIDI input port."},
        {"input connect", true, &MidiMemoryBackend::Failures::connect,
         "MidiInCore::openPort: error connecting OS-X MIDI input port."},
        {"output port", false, &MidiMemoryBackend::Failures::port,
         "MidiOutCore::openPort: error creating OS-X MIDI output port."},
        {"output connect", false, &MidiMemoryBackend::Failures::connect,
         "MidiOutCore::openPort: error connecting OS-X MIDI output port."},
    };
    midi->addSource("Keys");
    midi->addDestination("Synth");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        midi->failures = {};
        // Held through the base class so that input and output go through the same steps,
        // including deletion.
        std::unique_ptr<RtMidi> port;
        if (c.input) port = std::make_unique<RtMidiIn>("Corvan");
        else port = std::make_unique<RtMidiOut>("Corvan");
        // The object's own virtual endpoint must not outlive the failure either.
        port->openVirtualPort("Corvan");
        // Switched on only now, because the virtual port above has to open successfully first.
        midi->failures.*c.failure = true;
        const auto error = openError(*port, 0);
        EXPECT_EQ(error.first, RtMidiError::DRIVER_ERROR);
        EXPECT_EQ(error.second, c.text);
        EXPECT_FALSE(port->isPortOpen());
        // The object still exists here, so these zeros show that the failed open itself disposed
        // of the client, the port and the virtual endpoint, not the destructor.
        EXPECT_EQ(midi->liveClients(), 0);
        EXPECT_EQ(midi->livePorts(), 0);
        EXPECT_EQ(midi->liveEndpoints(), 0);
        midi->failures = {};
        // Nothing works on a dead client, and deleting the object disposes of nothing twice.
        EXPECT_EQ(openError(*port, 0).first, RtMidiError::DRIVER_ERROR);
        port.reset();
        // The live counts alone could hide an object disposed of twice. Comparing created with
        // disposed after deletion shows that each was released exactly once.
        const auto n = midi->counters();
        EXPECT_EQ(n.clientsCreated, n.clientsDisposed);
        EXPECT_EQ(n.portsCreated, n.portsDisposed);
        EXPECT_EQ(n.endpointsCreated, n.endpointsDisposed);
    }
}

TEST_F(MidiPort, VirtualEndpointFailuresThrow) {
    midi->failures.endpoint = true;
    RtMidiIn in("Corvan");
    RtMidiOut out("Corvan");
    // One capture covers both calls. The text is thrown away because this test only looks at the
    // type and message of the exceptions.
    testing::internal::CaptureStderr();
    // Turns an exception into a pair that can be compared; type -1 means that nothing was thrown.
    // Both returns have to give the same pair type for the lambda's return type to be deduced.
    auto typeOf = [](auto&& f) {
        try {
            f();
        } catch (const RtMidiError& e) {
            return std::make_pair(e.getType(), e.getMessage());
        }
        return std::make_pair(-1, std::string());
    };
    EXPECT_EQ(typeOf([&] { in.openVirtualPort("Corvan"); }),
              std::make_pair(8, std::string("MidiInCore::openVirtualPort: error creating virtual OS-X MIDI destination.")));
    EXPECT_EQ(typeOf([&] { out.openVirtualPort("Corvan"); }),
              std::make_pair(8, std::string("MidiOutCore::initialize: error creating OS-X virtual MIDI source.")));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(midi->liveEndpoints(), 0);
}

TEST_F(MidiPort, WarningsAreWrittenAndNotThrown) {
    midi->addSource("Keys");
    midi->addDestination("Synth");
    RtMidiIn in("Corvan");
    RtMidiOut out("Corvan");
    in.openPort(0, "Corvan");
    out.openPort(0, "Corvan");
    Recorder recorder;
    std::vector<unsigned char> empty;
    // Opening a virtual output writes a log line of its own, which is taken out here so that it
    // doesn't mix with the warnings below.
    testing::internal::CaptureStderr();
    out.openVirtualPort("Corvan");
    testing::internal::GetCapturedStderr();

    struct Case {
        std::function<void()> act;
        std::string text;
    };
    // The order matters: the cases share both ports, and cancelCallback warns only while no
    // callback is set, so it has to come before the case that sets one.
    const Case cases[] = {
        {[&] { in.openPort(0, "Corvan"); }, "MidiInCore::openPort: a valid connection already exists!"},
        {[&] { out.openPort(0, "Corvan"); }, "MidiOutCore::openPort: a valid connection already exists!"},
        {[&] { in.cancelCallback(); }, "RtMidiIn::cancelCallback: no callback function was set!"},
        {[&] { in.setCallback(nullptr, nullptr); }, "RtMidiIn::setCallback: callback function value is invalid!"},
        {[&] {
             // The first call succeeds and leaves a callback set. The capture is then restarted so
             // that only the warning of the second call remains for the comparison in the loop.
             in.setCallback(&Recorder::callback, &recorder);
             testing::internal::GetCapturedStderr();
             testing::internal::CaptureStderr();
             in.setCallback(&Recorder::callback, &recorder);
         },
         "MidiInApi::setCallback: a callback function is already set!"},
        {[&] { EXPECT_EQ(in.getPortName(2), ""); }, "MidiInCore::getPortName: the 'portNumber' argument (2) is invalid."},
        {[&] { EXPECT_EQ(out.getPortName(7), ""); },
         "MidiOutCore::getPortName: the 'portNumber' argument (7) is invalid."},
        {[&] { out.sendMessage(1, &empty); }, "MidiOutCore::sendMessage: no data in message argument!"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // A warning must never leave the call as an exception, so what is checked is the written
        // text.
        EXPECT_NO_THROW(c.act());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), written(c.text));
    }
    // The port's own log line comes first, then the warning.
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(out.openVirtualPort("Again"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "RtMidiOut::openVirtualPort> name=Again\n" +
                  written("MidiOutCore::openVirtualPort: a virtual output port already exists!"));
    // Both connections survive the refused second open and the other warnings.
    EXPECT_TRUE(in.isPortOpen());
    EXPECT_TRUE(out.isPortOpen());
    // The first virtual source stays; no second one was made.
    EXPECT_NE(midi->findSource("Corvan"), 0u);
    EXPECT_EQ(midi->findSource("Again"), 0u);
    EXPECT_EQ(midi->liveEndpoints(), 1);
}

TEST_F(MidiPort, SendFailuresAreWarnings) {
    midi->addDestination("Synth");
    RtMidiOut out("Corvan");
    testing::internal::CaptureStderr();
    // A virtual source and a connection are both needed, because sendMessage serves them one after
    // the other.
    out.openVirtualPort("Corvan");
    testing::internal::GetCapturedStderr();
    out.openPort(0, "Corvan");
    midi->failures.send = true;
    std::vector<unsigned char> note = {0x90, 0x3C, 0x64};
    testing::internal::CaptureStderr();
    // The failure on the virtual source must not end the call: the port is still tried, so both
    // warnings are expected, the virtual one first.
    EXPECT_NO_THROW(out.sendMessage(1, &note));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              written("MidiOutCore::sendMessage: error sending MIDI to virtual destinations.") +
                  written("MidiOutCore::sendMessage: error sending MIDI message to port."));
}

TEST_F(MidiPort, AnErrorHandlerTakesOverAndIsNotReentered) {
    RtMidiIn in("Corvan");
    std::vector<std::pair<int, std::string>> seen;
    // With a handler installed, openPort neither throws nor writes anything. The cancelCallback
    // inside would itself raise a warning, as no callback is set, but it must not call the handler
    // again.
    in.setErrorCallback([&](int type, const std::string& text) {
        seen.emplace_back(type, text);
        in.cancelCallback();  // a nested error while handling: dropped
    });
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(in.openPort(0, "Corvan"));
    // The second attempt shows that the guard against nested errors is released once the handler
    // returns; otherwise this error would be missing from seen.
    EXPECT_NO_THROW(in.openPort(0, "Corvan"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::pair<int, std::string> noSources{3, "MidiInCore::openPort: no MIDI input sources found!"};
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{noSources, noSources}));
}

TEST_F(MidiPort, SendingReachesTheVirtualSourceAndTheConnectedDestination) {
    // A clock that stands still at 5000 makes the time of an immediate message predictable. It is
    // declared before the scope that installs it, so it outlives that scope.
    platform::ManualClock clock(5000);
    platform::ScopedHostClock useClock(clock);
    const MidiRef synth = midi->addDestination("Synth");
    RtMidiOut out("Corvan");
    std::vector<unsigned char> note = {0x90, 0x3C, 0x64};

    // Neither a connection nor a virtual source: nothing happens and nothing is reported.
    testing::internal::CaptureStderr();
    out.sendMessage(0, &note);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(midi->counters().packetsSent, 0);

    testing::internal::CaptureStderr();
    out.openVirtualPort("Corvan");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RtMidiOut::openVirtualPort> name=Corvan\n");
    out.openPort(0, "Corvan");
    out.sendMessage(0, &note);  // 0 means now
    out.sendMessage(9000, &note);
    const MidiRef own = midi->findSource("Corvan");
    // The message sent with time 0 carries the clock's 5000, and the explicit 9000 is passed on
    // unchanged.
    const std::vector<uint64_t> times = {5000, 9000};
    // The own virtual source and the connected destination must both have received the same two
    // packets.
    for (MidiRef endpoint : {own, synth}) {
        const auto packets = midi->captured(endpoint);
        ASSERT_EQ(packets.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(packets[i].time, times[i]);
            EXPECT_EQ(packets[i].bytes, Bytes(note.begin(), note.end()));
        }
    }

    testing::internal::CaptureStderr();
    out.closeVirtualPort();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "RtMidiOut::closeVirtualPort> Closing port\n");
    EXPECT_EQ(midi->findSource("Corvan"), 0u);
}

TEST_F(MidiPort, AMessageLargerThanOnePacketThrows) {
    const MidiRef synth = midi->addDestination("Synth");
    RtMidiOut out("Corvan");
    out.openPort(0, "Corvan");
    // 258 bytes is the longest message that fits one packet, and one byte more fails. Both are
    // framed as system exclusive, so they differ in length only.
    std::vector<unsigned char> fits(258, 0x01), tooLong(259, 0x01);
    fits.front() = tooLong.front() = 0xF0;
    fits.back() = tooLong.back() = 0xF7;
    out.sendMessage(1, &fits);
    EXPECT_EQ(midi->captured(synth).size(), 1u);
    testing::internal::CaptureStderr();
    // Unlike a failed send, which only warns, this is thrown as a driver error.
    try {
        out.sendMessage(1, &tooLong);
        ADD_FAILURE() << "no error";
    } catch (const RtMidiError& e) {
        EXPECT_EQ(e.getType(), RtMidiError::DRIVER_ERROR);
        EXPECT_EQ(e.getMessage(), "MidiOutCore::sendMessage: could not allocate packet list");
    }
    testing::internal::GetCapturedStderr();
    // Still one packet, so nothing of the long message was sent, not even its beginning.
    EXPECT_EQ(midi->captured(synth).size(), 1u);
}

TEST_F(MidiPort, PortNamesLongerThan127BytesComeBackEmpty) {
    // 127 bytes is the last length that comes back whole. A longer name is not cut short but
    // replaced by an empty one, while the port still counts, so the indices of the others do not
    // shift.
    midi->addSource(std::string(127, 'k'));
    midi->addSource(std::string(128, 'k'));
    midi->addSource(std::string(5000, 'k'));
    RtMidiIn in("Corvan");
    ASSERT_EQ(in.getPortCount(), 3u);
    EXPECT_EQ(in.getPortName(0), std::string(127, 'k'));
    EXPECT_EQ(in.getPortName(1), "");
    EXPECT_EQ(in.getPortName(2), "");
}

TEST_F(MidiPort, OpenStateCountsConnectionsOnly) {
    midi->addSource("Keys");
    RtMidiIn in("Corvan");
    // A virtual port alone does not make the input open; only openPort and closePort change the
    // answer.
    in.openVirtualPort("Corvan");
    EXPECT_FALSE(in.isPortOpen());
    in.openPort(0, "Corvan");
    EXPECT_TRUE(in.isPortOpen());
    in.closePort();
    EXPECT_FALSE(in.isPortOpen());
    // A closed input can open again.
    in.openPort(0, "Corvan");
    EXPECT_TRUE(in.isPortOpen());
}

TEST_F(MidiPort, SecondVirtualInputIsRefusedAndTheFirstKept) {
    RtMidiIn in("Corvan");
    in.openVirtualPort("First");
    testing::internal::CaptureStderr();
    in.openVirtualPort("Second");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              written("MidiInCore::openVirtualPort: a virtual input port already exists!"));
    // The refused call must not have replaced or renamed the first endpoint, and it must not have
    // left a second one behind.
    EXPECT_NE(midi->findDestination("First"), 0u);
    EXPECT_EQ(midi->findDestination("Second"), 0u);
    EXPECT_EQ(midi->liveEndpoints(), 1);
}

TEST_F(MidiPort, TheInstalledBackendIsTheDefault) {
    EXPECT_EQ(RtMidi::defaultBackend(), midi);
}

// ---------------------------------------------------------------------------------------------
// MidiMemory: the fake system as the ports see it.

class MidiMemory : public MidiFixture {};

TEST_F(MidiMemory, EnumerationKeepsOrderAndNames) {
    midi->addSource("Keys");
    const MidiRef pads = midi->addSource("Pads");
    midi->addDestination("Synth");
    RtMidiIn in("Corvan");
    RtMidiOut out("Corvan");
    in.openVirtualPort("Corvan In");
    testing::internal::CaptureStderr();
    out.openVirtualPort("Corvan Out");
    testing::internal::GetCapturedStderr();
    midi->addSource("Drums");

    // Takes the base class, so the same lines list sources for an input and destinations for an
    // output.
    auto names = [](RtMidi& port) {
        std::vector<std::string> list;
        for (unsigned i = 0; i < port.getPortCount(); ++i) list.push_back(port.getPortName(i));
        return list;
    };
    // An input lists the sources (our virtual source among them), an output the destinations.
    EXPECT_EQ(names(in), (std::vector<std::string>{"Keys", "Pads", "Corvan Out", "Drums"}));
    EXPECT_EQ(names(out), (std::vector<std::string>{"Synth", "Corvan In"}));
    // The ports after a removed one move down: Drums goes from index 3 to 2. An index is therefore
    // valid only until the setup changes.
    midi->removeEndpoint(pads);
    EXPECT_EQ(names(in), (std::vector<std::string>{"Keys", "Corvan Out", "Drums"}));
}

TEST_F(MidiMemory, SetupChangesReachTheHooksOnTheMainQueue) {
    // Held by pointer so that the test can delete it while notifications are still waiting in the
    // queue.
    auto in = std::make_unique<RtMidiIn>("Corvan");
    RtMidiOut out("Corvan");
    std::vector<int> inCodes, outCodes;
    in->setNotification([&](int code) { inCodes.push_back(code); });
    out.setNotification([&](int code) { outCodes.push_back(code); });

    const MidiRef keys = midi->addSource("Keys");
    midi->addDestination("Synth");
    EXPECT_TRUE(inCodes.empty());  // not synchronously
    drainMainQueue();
    // Each of the two additions is reported separately, whether a source or a destination was
    // added, and both kinds of port hear of both.
    EXPECT_EQ(inCodes, (std::vector<int>{kMidiMsgObjectAdded, kMidiMsgObjectAdded}));
    EXPECT_EQ(outCodes, inCodes);

    // Two more changes are queued and the input is deleted before the queue runs. Its hook must
    // not be called any more, while the output still gets both codes.
    midi->removeEndpoint(keys);
    midi->notify(kMidiMsgPropertyChanged);
    in.reset();  // a deleted object's pending notifications are dropped
    drainMainQueue();
    EXPECT_EQ(inCodes, (std::vector<int>{kMidiMsgObjectAdded, kMidiMsgObjectAdded}));
    // The two leading 2s are the kMidiMsgObjectAdded codes from before, since the list goes on
    // growing.
    EXPECT_EQ(outCodes, (std::vector<int>{2, 2, kMidiMsgObjectRemoved, kMidiMsgPropertyChanged}));
}

TEST_F(MidiMemory, OpenAndCloseCounters) {
    const MidiRef keys = midi->addSource("Keys");
    midi->addDestination("Synth");
    {
        // The inner scope lets the destructors run before the final counters are read.
        RtMidiIn in("Corvan");
        RtMidiOut out("Corvan");
        in.openPort(0, "Corvan");
        out.openPort(0, "Corvan");
        EXPECT_EQ(midi->connectionCount(keys), 1);
        auto n = midi->counters();
        EXPECT_EQ(n.clientsCreated, 2);
        EXPECT_EQ(n.portsCreated, 2);
        EXPECT_EQ(n.connects, 2);
        EXPECT_EQ(n.portsDisposed, 0);
        in.closePort();
        in.closePort();  // closing twice disposes once
        EXPECT_EQ(midi->counters().portsDisposed, 1);
        EXPECT_EQ(midi->connectionCount(keys), 0);
        in.openVirtualPort("Corvan");
        EXPECT_EQ(midi->liveEndpoints(), 1);
    }
    // Of the two ports disposed of, one went by closePort and the other by the output's
    // destructor. The clients and the virtual endpoint were left to the destructors too.
    const auto n = midi->counters();
    EXPECT_EQ(n.clientsDisposed, 2);
    EXPECT_EQ(n.portsDisposed, 2);
    EXPECT_EQ(n.endpointsDisposed, 1);
    EXPECT_EQ(midi->liveClients() + midi->livePorts() + midi->liveEndpoints(), 0);
}

TEST_F(MidiMemory, ClosingAfterErrorsLeaksNoLivePorts) {
    // The way the engine opens enabled ports: one object per port, an error ends the loop, then
    // everything is closed and deleted.
    for (int i = 0; i < 4; ++i) midi->addSource("Source " + std::to_string(i));
    std::vector<std::unique_ptr<RtMidiIn>> opened;
    testing::internal::CaptureStderr();
    try {
        for (unsigned i = 0; i < 4; ++i) {
            // Ports 0 and 1 open normally and the connection of the third fails.
            if (i == 2) midi->failures.connect = true;
            // Still owned by this local when openPort throws, so unwinding deletes it and it never
            // reaches the list. That leaves exactly two opened ports.
            auto port = std::make_unique<RtMidiIn>("Corvan");
            port->openPort(i, "Corvan");
            opened.push_back(std::move(port));
        }
        ADD_FAILURE() << "no error";
    } catch (const RtMidiError& e) {
        EXPECT_EQ(e.getType(), RtMidiError::DRIVER_ERROR);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(midi->livePorts(), 2);
    // Closing and then deleting must release each port only once, just as after a run without
    // errors.
    for (auto& port : opened) port->closePort();
    opened.clear();
    EXPECT_EQ(midi->liveClients() + midi->livePorts() + midi->liveEndpoints(), 0);
}

TEST_F(MidiMemory, LoopbackBetweenOwnPorts) {
    // An output's virtual source read by an input, and an output connected to an input's virtual
    // destination.
    RtMidiOut out("Corvan");
    testing::internal::CaptureStderr();
    out.openVirtualPort("Loop Out");
    testing::internal::GetCapturedStderr();
    RtMidiIn in("Corvan");
    in.openVirtualPort("Loop In");
    Recorder recorder;
    in.setCallback(&Recorder::callback, &recorder);
    in.openPort(0, "Corvan");  // the only source: "Loop Out"
    RtMidiOut toIn("Corvan");
    toIn.openPort(0, "Corvan");  // the only destination: "Loop In"

    std::vector<unsigned char> a = {0x90, 0x3C, 0x64}, b = {0xB0, 0x07, 0x7F};
    // Both ways end in the same recorder: the first message through the connection to Loop Out,
    // the second through the input's own virtual destination. The times 10 and 20 have to come
    // through unchanged.
    out.sendMessage(10, &a);
    toIn.sendMessage(20, &b);
    EXPECT_EQ(recorder.messages, (std::vector<Message>{{10, 0x90, 0x3C, 0x64}, {20, 0xB0, 0x07, 0x7F}}));
}

TEST_F(MidiMemory, ARemovedSourceEndsItsConnections) {
    const MidiRef keys = midi->addSource("Keys");
    RtMidiIn in("Corvan");
    Recorder recorder;
    in.setCallback(&Recorder::callback, &recorder);
    in.openPort(0, "Corvan");
    midi->removeEndpoint(keys);
    // Injecting into a removed source is refused and reports false, so nothing can reach the
    // input.
    EXPECT_FALSE(midi->inject(keys, 1, {0x90, 0x3C, 0x64}));
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_TRUE(in.isPortOpen());  // the object still holds its port until closed
    in.closePort();
    EXPECT_EQ(midi->livePorts(), 0);
}

// ---------------------------------------------------------------------------------------------
// MidiAlsa: the sequencer back end, on machines that have one.

#ifdef CORVAN_WITH_ALSA

class MidiAlsa : public ::testing::Test {
protected:
    void SetUp() override {
        drainMainQueue();
        // Skipping here in SetUp also skips the test body. TearDown still runs.
        if (!MidiAlsaBackend::sequencerPresent()) GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is absent)";
    }
    void TearDown() override { drainMainQueue(); }

    // Built together with the fixture, before SetUp checks for a sequencer, so constructing a back
    // end has to work without one.
    std::shared_ptr<MidiAlsaBackend> alsa = std::make_shared<MidiAlsaBackend>();
};

// A plain TEST, since the fixture above skips on exactly the machines this one needs. Constructing
// the back end succeeds, and the failure comes only when a port object asks for a client.
TEST(MidiAlsaWithoutSequencer, ClientCreationFailsWithTheDriverError) {
    if (MidiAlsaBackend::sequencerPresent()) GTEST_SKIP() << "this machine has an ALSA sequencer";
    ScopedMidiBackend use(std::make_shared<MidiAlsaBackend>());
    testing::internal::CaptureStderr();
    try {
        RtMidiIn in("Corvan");
        ADD_FAILURE() << "no error";
    } catch (const RtMidiError& e) {
        EXPECT_EQ(e.getType(), RtMidiError::DRIVER_ERROR);
        EXPECT_EQ(e.getMessage(), "MidiInCore::initialize: error creating OS-X MIDI client object.");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              written("MidiInCore::initialize: error creating OS-X MIDI client object."));
}

TEST(MidiAlsaDefault, TheSequencerServesOnlyAProgramThatInstalledIt) {
    // Removes a back end installed directly, so that the default can only come from the system
    // maker.
    RtMidi::setDefaultBackend(nullptr);
    // A plug-in installs no system service: no port object can reach one.
    RtMidi::setSystemBackendMaker(nullptr);
    EXPECT_EQ(RtMidi::defaultBackend(), nullptr);
    MidiAlsaBackend::installAsSystemService();
    EXPECT_NE(std::dynamic_pointer_cast<MidiAlsaBackend>(RtMidi::defaultBackend()), nullptr);
    // Asking twice has to give the same object, not a new sequencer client each time.
    EXPECT_EQ(RtMidi::defaultBackend(), RtMidi::defaultBackend()) << "one service for the process";
    // Takes the maker out again so that later tests do not reach the real sequencer by accident.
    RtMidi::setSystemBackendMaker(nullptr);
}

// The list also holds ports of other programs on the machine, so the tests below look names up
// instead of counting on an index.
std::vector<std::string> portNames(RtMidi& port) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < port.getPortCount(); ++i) names.push_back(port.getPortName(i));
    return names;
}

// Gives the first match, or -1 when the name is not listed.
int indexOf(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

TEST_F(MidiAlsa, VirtualPortsAreVisibleUnderTheClientName) {
    ScopedMidiBackend use(alsa);
    RtMidiIn in("CorvanPortTest");
    RtMidiOut out("CorvanPortTest");
    in.openVirtualPort("CorvanPortTest");
    testing::internal::CaptureStderr();
    out.openVirtualPort("CorvanPortTest");
    testing::internal::GetCapturedStderr();
    EXPECT_GE(alsa->clientNumber(), 0);
    // Client and port share the name, so the listed name is that name alone, without numbers.
    EXPECT_GE(indexOf(portNames(in), "CorvanPortTest"), 0);
    EXPECT_GE(indexOf(portNames(out), "CorvanPortTest"), 0);
    in.closeVirtualPort();
    // An output lists destinations, so the name is gone once the virtual input closes, even though
    // the virtual source of the same name is still open.
    EXPECT_EQ(indexOf(portNames(out), "CorvanPortTest"), -1);
}

TEST_F(MidiAlsa, LoopbackBetweenTwoPorts) {
    ScopedMidiBackend use(alsa);
    RtMidiOut out("CorvanLoopTest");
    testing::internal::CaptureStderr();
    out.openVirtualPort("CorvanLoopTest");
    testing::internal::GetCapturedStderr();
    RtMidiIn in("CorvanLoopTest");
    // Messages from the sequencer may arrive on another thread while the test is waiting, so the
    // list is read and written only under the mutex.
    struct Shared {
        std::mutex mutex;
        std::vector<Message> messages;
    } shared;
    in.setCallback(
        [](uint64_t, uint8_t s, uint8_t d1, uint8_t d2, void* user) {
            auto* sh = static_cast<Shared*>(user);
            // The time is dropped and stored as 0, because the real arrival time can't be
            // predicted.
            std::lock_guard<std::mutex> lock(sh->mutex);
            sh->messages.push_back(Message{0, s, d1, d2});
        },
        &shared);
    // Looked up by name, as other sources on the machine may come before it.
    const int index = indexOf(portNames(in), "CorvanLoopTest");
    ASSERT_GE(index, 0);
    in.openPort(static_cast<unsigned>(index), "CorvanLoopTest");
    ASSERT_TRUE(in.isPortOpen());

    std::vector<unsigned char> note = {0x90, 0x3C, 0x64}, off = {0x80, 0x3C, 0x00};
    out.sendMessage(0, &note);
    out.sendMessage(0, &off);
    const std::vector<Message> expected = {{0, 0x90, 0x3C, 0x64}, {0, 0x80, 0x3C, 0x00}};
    // Waits up to 200 * 10 ms, about two seconds, and stops as soon as both messages are there.
    // The lock is released before each sleep; held across it, it would keep the callback from
    // storing anything.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            if (shared.messages.size() >= expected.size()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    EXPECT_EQ(shared.messages, expected);
}

TEST_F(MidiAlsa, AnnouncementsBecomeSetupChangeCodesOnTheMainQueue) {
    ScopedMidiBackend use(alsa);
    RtMidiIn in("CorvanWatchTest");
    std::vector<int> codes;
    in.setNotification([&](int code) { codes.push_back(code); });

    // Another program (a second sequencer client) adds and removes a port.
    auto other = std::make_shared<MidiAlsaBackend>();
    {
        // Leaving this scope deletes the port object and its virtual port, and that removal is the
        // second change the test waits for.
        ScopedMidiBackend useOther(other);
        RtMidiIn appearing("CorvanOtherTest");
        appearing.openVirtualPort("CorvanOtherTest");
        // Sleeping alone is not enough: the hook runs only when this thread empties the main
        // queue, so each round does both, for about two seconds at most.
        for (int i = 0; i < 200 && codes.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            drainMainQueue();
        }
    }
    for (int i = 0; i < 200 && codes.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        drainMainQueue();
    }
    ASSERT_GE(codes.size(), 2u);
    // Only the first and the last code are fixed, so further announcements in between do no harm.
    EXPECT_EQ(codes.front(), kMidiMsgObjectAdded);
    EXPECT_EQ(codes.back(), kMidiMsgObjectRemoved);
}

#endif  // CORVAN_WITH_ALSA

}  // namespace
