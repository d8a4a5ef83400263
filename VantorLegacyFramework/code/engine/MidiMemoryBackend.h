// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An in-memory MIDI system for tests: deterministic, no threads. Tests add and remove the system's
// sources and destinations (as devices or other programs would), inject packets into inputs, read
// what the port objects sent, switch failures on and count what was created and disposed.
//
// Setup changes (adding or removing an endpoint, `notify`) reach the clients' hooks through the
// main queue, as with the real system: drain it with platform::MainQueue::shared().runUntilIdle().
//
//     auto midi = std::make_shared<MidiMemoryBackend>();
//     ScopedMidiBackend use(midi);          // new RtMidiIn/RtMidiOut objects talk to it
//     MidiRef keys = midi->addSource("Keys");

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RtMidi.h"

class MidiMemoryBackend final : public MidiBackend {
public:
    struct Packet {
        uint64_t time = 0;
        std::vector<uint8_t> bytes;
    };

    // Failure switches: while set, the matching calls fail.
    struct Failures {
        bool client = false;    // clientCreate
        bool port = false;      // inputPortCreate, outputPortCreate
        bool endpoint = false;  // destinationCreate, sourceCreate (virtual endpoints)
        bool connect = false;   // portConnectSource, portConnectDestination
        bool send = false;      // send, received
    };

    struct Counters {
        int clientsCreated = 0;
        int clientsDisposed = 0;
        int portsCreated = 0;
        int portsDisposed = 0;
        int connects = 0;
        int endpointsCreated = 0;   // virtual endpoints made by clients
        int endpointsDisposed = 0;
        int packetsSent = 0;        // successful send and received calls
    };

    MidiMemoryBackend();
    ~MidiMemoryBackend() override;

    // --- The test's side ---

    // A source or destination of the system (a device or another program), listed after those
    // already present. Fires kMidiMsgObjectAdded.
    MidiRef addSource(const std::string& name);
    MidiRef addDestination(const std::string& name);
    // Removes an endpoint added by the test; connections to it end. Fires kMidiMsgObjectRemoved.
    bool removeEndpoint(MidiRef endpoint);
    // Reports a setup change with any code to every client's hook.
    void notify(int code);

    // Delivers a packet list: from a system source to every input port connected to it, or to a
    // virtual destination as another program sending to it. False when nothing could receive it.
    bool inject(MidiRef endpoint, const std::vector<Packet>& packets);
    bool inject(MidiRef endpoint, uint64_t time, const std::vector<uint8_t>& bytes);

    // The first endpoint of that name (0 when none), virtual endpoints of clients included.
    MidiRef findSource(const std::string& name) const;
    MidiRef findDestination(const std::string& name) const;

    // What reached a destination through an output port, or what a virtual source emitted.
    std::vector<Packet> captured(MidiRef endpoint) const;
    void clearCaptured();

    // Input ports connected to a source.
    int connectionCount(MidiRef source) const;

    int liveClients() const;
    int livePorts() const;
    int liveEndpoints() const;  // virtual endpoints of clients

    Failures failures;
    Counters counters() const;

    // --- MidiBackend ---
    int clientCreate(const std::string& name, MidiNotifyHook* hook, MidiRef* client) override;
    void clientDispose(MidiRef client) override;
    unsigned sourceCount() override;
    unsigned destinationCount() override;
    MidiRef source(unsigned index) override;
    MidiRef destination(unsigned index) override;
    std::string endpointName(MidiRef endpoint) override;
    int inputPortCreate(MidiRef client, const std::string& name, MidiReadProc readProc, void* context,
                        MidiRef* port) override;
    int outputPortCreate(MidiRef client, const std::string& name, MidiRef* port) override;
    int portConnectSource(MidiRef port, MidiRef source) override;
    int portConnectDestination(MidiRef port, MidiRef destination) override;
    void portDispose(MidiRef port) override;
    int destinationCreate(MidiRef client, const std::string& name, MidiReadProc readProc, void* context,
                          MidiRef* endpoint) override;
    int sourceCreate(MidiRef client, const std::string& name, MidiRef* endpoint) override;
    void endpointDispose(MidiRef endpoint) override;
    int received(MidiRef source, const MidiPacket& packet) override;
    int send(MidiRef port, MidiRef destination, const MidiPacket& packet) override;

private:
    struct State;
    std::shared_ptr<State> state;

    MidiRef addEndpoint(const std::string& name, bool isSource);
    void postNotification(int code);
    void deliver(MidiRef endpoint, const std::vector<Packet>& packets);
};

// Makes a back end the default of new port objects for the lifetime of a scope.
class ScopedMidiBackend {
public:
    explicit ScopedMidiBackend(std::shared_ptr<MidiBackend> backend) { RtMidi::setDefaultBackend(std::move(backend)); }
    ~ScopedMidiBackend() { RtMidi::setDefaultBackend(nullptr); }
    ScopedMidiBackend(const ScopedMidiBackend&) = delete;
    ScopedMidiBackend& operator=(const ScopedMidiBackend&) = delete;
};
