// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ALSA sequencer as the system MIDI service on Linux.
//
// The process is one sequencer client, named after the first client created (the application's
// display name), opened when the first port object is made and closed with the last. Virtual
// destinations and sources are sequencer ports other programs can connect to; a connection to a
// system port is a private port of the client subscribed to it. Sources and destinations are listed
// by name without client or port numbers ("client port", or just the port's name when it already
// begins with the client's), sorted by that name. A reader thread turns incoming events back into
// bytes (without running status) for the ports' read procedures, and turns the system's port start
// and exit announcements into kMidiMsgObjectAdded / kMidiMsgObjectRemoved on the main queue.
// Sending never blocks: events go out directly on a non-blocking handle.
//
// Without a sequencer device (/dev/snd/seq, absent on many build machines) no client can be made.

#include <memory>

#include "RtMidi.h"

class MidiAlsaBackend final : public MidiBackend {
public:
    MidiAlsaBackend();
    ~MidiAlsaBackend() override;
    MidiAlsaBackend(const MidiAlsaBackend&) = delete;
    MidiAlsaBackend& operator=(const MidiAlsaBackend&) = delete;

    // Makes the sequencer the system's MIDI service for port objects (RtMidi::defaultBackend).
    static void installAsSystemService();
    // Whether this machine has a sequencer device at all.
    static bool sequencerPresent();
    // The sequencer client number while a client is open, else -1.
    int clientNumber() const;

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
    struct Impl;
    std::shared_ptr<Impl> impl;
};
