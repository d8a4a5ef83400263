// SPDX-License-Identifier: GPL-3.0-or-later
#include "RtMidi.h"

#include <cstdio>
#include <iostream>
#include <mutex>

#include "foundation/HostClock.h"
#include "foundation/StaticTls.h"
#include "foundation/Verbosity.h"

// ---------------------------------------------------------------------------------------------
// Errors

// The MIDI layer's messages are traces: the programs say themselves whether MIDI runs.
void RtMidiError::printMessage() const {
    // Without verbose logging nothing is printed, but the exception still carries its text for
    // whoever catches it.
    if (!platform::verboseLogging()) return;
    std::cerr << '\n' << message << "\n\n";
}

namespace {

// Set while an error handler runs on this thread: an error raised inside the handler is dropped
// instead of recursing. Errors on other threads are not nested ones and still reach the handler.
// Static TLS: the plug-in's sound object, which a host dlopens, holds this too.
thread_local bool errorHandlerRunning CORVAN_STATIC_TLS = false;

// Guards the three variables below; setDefaultBackend, defaultBackend and setSystemBackendMaker
// each hold it for their whole body.
std::mutex defaultBackendMutex;
// Set by setDefaultBackend and preferred over the platform backend as long as it is not null.
std::shared_ptr<MidiBackend> installedBackend;
// Built on first demand in defaultBackend, then shared by later callers until a different maker is
// set.
std::shared_ptr<MidiBackend> platformBackend;
RtMidi::BackendMaker platformBackendMaker = nullptr;

// What a packet list of 272 bytes holding one packet can carry (a 14-byte header before the data).
constexpr size_t kPacketListBytes = 272;
constexpr size_t kPacketDataOffset = 14;
// 272 - 14 = 258, so sendMessage accepts a message of 258 bytes and refuses one of 259.
constexpr size_t kMaxMessageBytes = kPacketListBytes - kPacketDataOffset;

// The prefix must end with an open parenthesis, which the text added here closes: with portNumber
// 7 the result ends in "(7) is invalid."
std::string portNumberText(const char* prefix, unsigned portNumber) {
    return std::string(prefix) + std::to_string(portNumber) + ") is invalid.";
}

// Disposes the object's virtual endpoint and client (which takes its ports along).
void disposeClient(MidiBackend& backend, MidiSystemRecord& record) {
    // The endpoint goes before the client it was created with. Both references are zeroed
    // afterwards, so a second call, such as the destructor's after a failed open, disposes nothing
    // twice.
    if (record.endpoint) backend.endpointDispose(record.endpoint);
    if (record.client) backend.clientDispose(record.client);
    record.endpoint = 0;
    record.client = 0;
}

// When opening a connection fails, the half-made port goes, and so do the client and the virtual
// endpoint, so that nothing the object made stays alive in the system (the object can only be
// deleted afterwards).
void abandonOpen(MidiBackend& backend, MidiSystemRecord& record, MidiRef port) {
    // The port is passed in separately because openPort stores it in the record only after every
    // step has succeeded. Zero means that creating the port itself failed.
    if (port) backend.portDispose(port);
    // This leaves record.client at zero, so a later openPort or openVirtualPort on the same object
    // ends in an error instead of using a disposed client. A virtual endpoint that was already
    // open is lost too.
    disposeClient(backend, record);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Byte parser

namespace {

// Length of a message that starts with a (non-real-time) status byte; 0 for system exclusive.
uint16_t messageLength(uint8_t status) {
    // Channel messages are told apart by range, whatever their channel: 0x93 is below 0xC0 and
    // gives 3, while 0xC5 is below 0xE0 and gives 2. The length includes the status byte.
    if (status < 0xC0) return 3;  // note off/on, poly pressure, control change
    if (status < 0xE0) return 2;  // program change, channel pressure
    if (status < 0xF0) return 3;  // pitch bend
    switch (status) {
        case 0xF1: return 2;  // MTC quarter frame
        case 0xF2: return 3;  // song position
        case 0xF3: return 2;  // song select
        case 0xF4:
        case 0xF5:
        case 0xF6: return 1;
        // The parser handles 0xF0 and 0xF7 before it asks for a length, so it never gets 0 from
        // here; to the parser, an expected length of 0 means that no message is in progress.
        default: return 0;    // 0xF0, 0xF7
    }
}

// The timing flag covers start, continue and stop (0xFA to 0xFC) as well as the clock (0xF8).
// Real-time bytes not listed here, such as 0xFF, pass whatever the flags are.
bool realTimeFiltered(uint8_t status, uint8_t filterFlags) {
    switch (status) {
        case 0xF8: case 0xFA: case 0xFB: case 0xFC: return (filterFlags & kMidiFilterTiming) != 0;
        case 0xFE: return (filterFlags & kMidiFilterSensing) != 0;
        default: return false;
    }
}

}  // namespace

// Forgets a half-received message and the running status. The open methods call this before a
// stream is attached, so that bytes from an earlier connection cannot complete a message of the
// new one.
void MidiByteParser::reset() {
    expected = 0;
    count = 0;
    bytes[0] = bytes[1] = bytes[2] = 0;
    runningStatus = 0;
    dropCurrent = false;
    inSysEx = false;
}

// Besides the plain cases, this parser mends two losses: a data byte that continues the previous
// channel status (running status) starts a new message of that status instead of being skipped,
// and a real-time byte (clock, start, stop...) between the bytes of a message is delivered on its
// own without discarding the message around it. Either loss used to drop notes, note-offs included.
void MidiByteParser::parse(uint64_t timeStamp, const uint8_t* data, size_t length, uint8_t filterFlags, Sink sink,
                           void* context) {
    // The state lives in the members, not in this call, so a message may span packets. If one call
    // brings 90 3C and the next brings 40, the second call delivers 90 3C 40 with its own time
    // stamp.
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        // Tested before anything else so that the message being assembled, the running status and
        // the system exclusive state all stay as they are.
        if (b >= 0xF8) {
            if (!realTimeFiltered(b, filterFlags)) sink(timeStamp, b, 0, 0, context);
            continue;
        }
        // The top bit separates status bytes from data bytes. Only 0x80 to 0xF7 get here, as
        // real-time bytes were handled above.
        if (b & 0x80) {
            // A status byte ends system exclusive data and discards an incomplete message.
            inSysEx = false;
            count = 0;
            expected = 0;
            bytes[0] = bytes[1] = bytes[2] = 0;
            dropCurrent = false;
            if (b == 0xF0) {
                // System exclusive data is not delivered; its bytes are skipped up to the next status.
                inSysEx = true;
                // System exclusive ends running status, so data bytes that follow its end without
                // a new status are skipped rather than read as notes.
                runningStatus = 0;
                continue;
            }
            // The end mark is not delivered either. The lines above have already left the system
            // exclusive state, so what remains is to wait for the next status byte.
            if (b == 0xF7) {
                runningStatus = 0;
                continue;
            }
            expected = messageLength(b);
            // Channel statuses (0x80 to 0xEF) can be repeated by running status; system common
            // ones (0xF1 to 0xF6) cancel it.
            runningStatus = b < 0xF0 ? b : 0;
            // A filtered quarter frame is still collected to its full two bytes and is dropped on
            // completion, so its data byte is consumed together with it.
            dropCurrent = (b == 0xF1) && (filterFlags & kMidiFilterTiming);
            bytes[0] = b;
            count = 1;
        } else {
            if (inSysEx) continue;
            // No message is in progress, so this data byte begins one under the running status.
            // For 90 3C 40 3E 40, the first three bytes are delivered as one message; at 3E the
            // status 90 is put back with a count of 1, and 40 then completes 90 3E 40.
            if (expected == 0) {
                if (runningStatus == 0) continue;  // a stray data byte
                expected = messageLength(runningStatus);
                bytes[0] = runningStatus;
                count = 1;
            }
            // The count is at least 1 and below the expected length, which is at most 3, so this
            // writes to index 1 or 2.
            bytes[count++] = b;
        }
        // This also runs right after a status byte, which completes one-byte messages such as 0xF6
        // at once. Data bytes a message lacks are passed as 0: C0 05 arrives as C0, 05, 00. The
        // running status is kept for the next message.
        if (count == expected) {
            if (!dropCurrent) sink(timeStamp, bytes[0], bytes[1], bytes[2], context);
            expected = 0;
            count = 0;
            bytes[0] = bytes[1] = bytes[2] = 0;
            dropCurrent = false;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// MidiApi

MidiApi::MidiApi(std::shared_ptr<MidiBackend> backend)
    : coreMidiRecord(new MidiSystemRecord), backend(std::move(backend)) {}

// MidiInApi copies this pointer into its inputRecord, but the record is deleted here. The
// destructors of the core classes run first and still need it to dispose their ports and client.
MidiApi::~MidiApi() {
    delete coreMidiRecord;
}

// With a handler installed, every type goes to it and this function itself throws nothing, so
// callers must return after calling it and must have put their state in order beforehand. Without
// a handler, debug warnings are ignored, warnings are at most printed, and all other types are
// thrown as RtMidiError.
void MidiApi::error(int type, const std::string& errorText) {
    // Stored before the nesting check, so the text of an error that is dropped inside a handler is
    // still recorded.
    lastErrorText = errorText;
    if (errorHandler) {
        if (errorHandlerRunning) return;
        errorHandlerRunning = true;
        // A destructor clears the flag so that it is also cleared when the handler throws;
        // otherwise later errors on this thread would be dropped.
        struct Reset {
            ~Reset() { errorHandlerRunning = false; }
        } reset;
        errorHandler(type, errorText);
        return;
    }
    if (type == RtMidiError::DEBUG_WARNING) return;
    if (platform::verboseLogging()) std::cerr << '\n' << errorText << "\n\n";
    if (type == RtMidiError::WARNING) return;
    throw RtMidiError(errorText, type);
}

// Leaves the client and a connected port alone. Zeroing the endpoint makes a repeated call
// harmless and lets openVirtualPort create a new one.
void MidiApi::closeVirtualPort() {
    if (coreMidiRecord->endpoint && backend) backend->endpointDispose(coreMidiRecord->endpoint);
    coreMidiRecord->endpoint = 0;
}

// ---------------------------------------------------------------------------------------------
// MidiInApi

MidiInApi::MidiInApi(std::shared_ptr<MidiBackend> backend) : MidiApi(std::move(backend)) {
    inputRecord.coreMidiRecord = coreMidiRecord;
    // The connected source and the virtual destination each have their own stream with its own
    // parser, so partial messages and running status from one never mix with the other. Both point
    // back to this object, which therefore has to stay at its address while they are in use.
    connectionStream.owner = this;
    virtualStream.owner = this;
}

MidiInApi::~MidiInApi() = default;

// Both settings are replaced together: a call with (true, false) turns sensing messages back on
// even if they were ignored before. The value is atomic because readProc loads it for each packet,
// so a change applies from the next packet on.
void MidiInApi::ignoreTypes(bool timing, bool sensing) {
    uint8_t flags = 0;
    if (timing) flags |= kMidiFilterTiming;
    if (sensing) flags |= kMidiFilterSensing;
    inputRecord.filterFlags.store(flags, std::memory_order_relaxed);
}

// An installed callback is not replaced; cancelCallback has to come first. Both refusals are
// warnings and leave the current state unchanged.
void MidiInApi::setCallback(RtMidiCallback callback, void* callbackData) {
    if (inputRecord.hasCallback.load(std::memory_order_acquire)) {
        error(RtMidiError::WARNING, "MidiInApi::setCallback: a callback function is already set!");
        return;
    }
    if (!callback) {
        error(RtMidiError::WARNING, "RtMidiIn::setCallback: callback function value is invalid!");
        return;
    }
    // The data and the function are stored before the flag. The release store of the flag pairs
    // with the acquire load in deliverMessage, so a reader that sees the flag set also sees both
    // values.
    inputRecord.callbackData.store(callbackData, std::memory_order_relaxed);
    inputRecord.callback.store(callback, std::memory_order_relaxed);
    inputRecord.hasCallback.store(true, std::memory_order_release);
}

void MidiInApi::cancelCallback() {
    if (!inputRecord.hasCallback.load(std::memory_order_acquire)) {
        error(RtMidiError::WARNING, "RtMidiIn::cancelCallback: no callback function was set!");
        return;
    }
    // The flag goes down before the pointers are cleared, the reverse of the order in setCallback,
    // so messages that arrive from then on stop at the flag.
    inputRecord.hasCallback.store(false, std::memory_order_release);
    inputRecord.callback.store(nullptr, std::memory_order_relaxed);
    inputRecord.callbackData.store(nullptr, std::memory_order_relaxed);
}

namespace {

// The parser's sink for both input streams. The context is the owning MidiInApi, not the stream,
// because readProc passes the owner along.
void deliverMessage(uint64_t time, uint8_t status, uint8_t data1, uint8_t data2, void* context) {
    auto& record = static_cast<MidiInApi*>(context)->inputRecord;
    // Without a callback the message is dropped; there is no queue.
    if (!record.hasCallback.load(std::memory_order_acquire)) return;
    RtMidiCallback callback = record.callback.load(std::memory_order_relaxed);
    // The pointer is tested as well as the flag, since cancelCallback can clear it after the flag
    // was read.
    if (callback) callback(time, status, data1, data2, record.callbackData.load(std::memory_order_relaxed));
}

}  // namespace

// Registered with the backend for both the connected port and the virtual destination; the context
// tells which stream the packets belong to.
void MidiInApi::readProc(const MidiPacket* packets, size_t count, void* context) {
    auto* stream = static_cast<StreamContext*>(context);
    MidiInApi* owner = stream->owner;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t flags = owner->inputRecord.filterFlags.load(std::memory_order_relaxed);
        // The stream's parser is kept from packet to packet, so a message cut at a packet boundary
        // is completed by the next one.
        stream->parser.parse(packets[i].timeStamp, packets[i].data, packets[i].length, flags, deliverMessage, owner);
    }
}

// ---------------------------------------------------------------------------------------------
// MidiOutApi

MidiOutApi::MidiOutApi(std::shared_ptr<MidiBackend> backend) : MidiApi(std::move(backend)) {}

MidiOutApi::~MidiOutApi() = default;

// ---------------------------------------------------------------------------------------------
// MidiInCore

MidiInCore::MidiInCore(std::shared_ptr<MidiBackend> backend, const std::string& clientName)
    : MidiInApi(std::move(backend)) {
    initialize(clientName);
}

// The backend was given pointers to the streams and to the setup hook inside this object. The
// port, endpoint and client are therefore disposed here, while those members still exist.
MidiInCore::~MidiInCore() {
    closePort();
    if (backend) disposeClient(*backend, *coreMidiRecord);
}

void MidiInCore::initialize(const std::string& clientName) {
    MidiRef client = 0;
    // The client is recorded only on success. A nonzero client thus implies that there is a
    // backend, which openVirtualPort relies on when it tests the client before using the backend.
    if (!backend || backend->clientCreate(clientName, &inputRecord.setupHook, &client) != 0) {
        error(RtMidiError::DRIVER_ERROR, "MidiInCore::initialize: error creating OS-X MIDI client object.");
        return;
    }
    coreMidiRecord->client = client;
}

// An input reads from the system's sources. Without a backend the count is 0, so the range checks
// in getPortName and openPort turn away every number before the backend is used.
unsigned MidiInCore::getPortCount() {
    return backend ? backend->sourceCount() : 0;
}

std::string MidiInCore::getPortName(unsigned portNumber) {
    const unsigned count = getPortCount();
    if (portNumber >= count) {
        error(RtMidiError::WARNING, portNumberText("MidiInCore::getPortName: the 'portNumber' argument (", portNumber));
        return std::string();
    }
    std::string name = backend->endpointName(backend->source(portNumber));
    // A name of 127 bytes is returned whole, one of 128 comes back empty and without a warning. An
    // empty result therefore does not prove that the port number was out of range.
    if (name.size() > 127) return std::string();
    return name;
}

// Everything that can be checked without the system comes first, and a failure there changes
// nothing. From the creation of the port on, a failure goes through abandonOpen, which also gives
// up the client.
void MidiInCore::openPort(unsigned portNumber, const std::string& portName) {
    if (connected) {
        error(RtMidiError::WARNING, "MidiInCore::openPort: a valid connection already exists!");
        return;
    }
    const unsigned count = getPortCount();
    if (count == 0) {
        error(RtMidiError::NO_DEVICES_FOUND, "MidiInCore::openPort: no MIDI input sources found!");
        return;
    }
    if (portNumber >= count) {
        error(RtMidiError::INVALID_PARAMETER, portNumberText("MidiInCore::openPort: the 'portNumber' argument (", portNumber));
        return;
    }
    MidiSystemRecord& record = *coreMidiRecord;
    // Has to happen before the port is connected, because readProc may be called with this stream
    // from then on.
    connectionStream.parser.reset();
    MidiRef port = 0;
    if (record.client == 0 ||
        backend->inputPortCreate(record.client, portName, &MidiInApi::readProc, &connectionStream, &port) != 0) {
        // Cleaning up comes before error, which may throw. The port argument is 0 because none was
        // created.
        abandonOpen(*backend, record, 0);
        error(RtMidiError::DRIVER_ERROR, "MidiInCore::openPort: error creating OS-X MIDI input port.");
        return;
    }
    const MidiRef source = backend->source(portNumber);
    if (source == 0) {
        abandonOpen(*backend, record, port);
        error(RtMidiError::DRIVER_ERROR, "MidiInCore::openPort: error getting MIDI input source reference.");
        return;
    }
    if (backend->portConnectSource(port, source) != 0) {
        abandonOpen(*backend, record, port);
        error(RtMidiError::DRIVER_ERROR, "MidiInCore::openPort: error connecting OS-X MIDI input port.");
        return;
    }
    // Recorded only after the port was created, the source found and the two connected, so
    // closePort never meets a half-open connection.
    record.port = port;
    connected = true;
}

// Independent of openPort: an object may have a connected port and a virtual destination at once,
// each feeding the same callback.
void MidiInCore::openVirtualPort(const std::string& portName) {
    MidiSystemRecord& record = *coreMidiRecord;
    // A second virtual destination would replace the first in the record and stay alive, unreachable;
    // the first one is kept instead.
    if (record.endpoint) {
        error(RtMidiError::WARNING, "MidiInCore::openVirtualPort: a virtual input port already exists!");
        return;
    }
    virtualStream.parser.reset();
    MidiRef endpoint = 0;
    // Unlike in openPort, a failure here keeps the client, so a connected port goes on working.
    if (record.client == 0 ||
        backend->destinationCreate(record.client, portName, &MidiInApi::readProc, &virtualStream, &endpoint) != 0) {
        error(RtMidiError::DRIVER_ERROR, "MidiInCore::openVirtualPort: error creating virtual OS-X MIDI destination.");
        return;
    }
    record.endpoint = endpoint;
}

// Keeps the client and the virtual endpoint, so openPort can be called again afterwards. Calling
// this with nothing open has no effect beyond clearing the fields.
void MidiInCore::closePort() {
    if (connected && backend && coreMidiRecord->port) backend->portDispose(coreMidiRecord->port);
    coreMidiRecord->port = 0;
    connected = false;
}

// ---------------------------------------------------------------------------------------------
// MidiOutCore

MidiOutCore::MidiOutCore(std::shared_ptr<MidiBackend> backend, const std::string& clientName)
    : MidiOutApi(std::move(backend)) {
    initialize(clientName);
}

// Same order as for the input: first the connected port, then the virtual endpoint and the client.
// The setup hook given to the backend is a member of this object and still exists at this point.
MidiOutCore::~MidiOutCore() {
    closePort();
    if (backend) disposeClient(*backend, *coreMidiRecord);
}

void MidiOutCore::initialize(const std::string& clientName) {
    MidiRef client = 0;
    if (!backend || backend->clientCreate(clientName, &setupHook, &client) != 0) {
        error(RtMidiError::DRIVER_ERROR, "MidiOutCore::initialize: error creating OS-X MIDI client object.");
        return;
    }
    coreMidiRecord->client = client;
}

// An output writes to the system's destinations, so its port numbers index a different list from
// the input's.
unsigned MidiOutCore::getPortCount() {
    return backend ? backend->destinationCount() : 0;
}

std::string MidiOutCore::getPortName(unsigned portNumber) {
    const unsigned count = getPortCount();
    if (portNumber >= count) {
        error(RtMidiError::WARNING, portNumberText("MidiOutCore::getPortName: the 'portNumber' argument (", portNumber));
        return std::string();
    }
    std::string name = backend->endpointName(backend->destination(portNumber));
    // The same limit as for input names: more than 127 bytes gives an empty string.
    if (name.size() > 127) return std::string();
    return name;
}

// Follows the same steps as MidiInCore::openPort, without a stream or read callback, since nothing
// is received here.
void MidiOutCore::openPort(unsigned portNumber, const std::string& portName) {
    if (connected) {
        error(RtMidiError::WARNING, "MidiOutCore::openPort: a valid connection already exists!");
        return;
    }
    const unsigned count = getPortCount();
    if (count == 0) {
        error(RtMidiError::NO_DEVICES_FOUND, "MidiOutCore::openPort: no MIDI output destinations found!");
        return;
    }
    if (portNumber >= count) {
        error(RtMidiError::INVALID_PARAMETER,
              portNumberText("MidiOutCore::openPort: the 'portNumber' argument (", portNumber));
        return;
    }
    MidiSystemRecord& record = *coreMidiRecord;
    MidiRef port = 0;
    if (record.client == 0 || backend->outputPortCreate(record.client, portName, &port) != 0) {
        // As for the input, the client is given up before the error is raised, so the cleanup is
        // done even if error throws.
        abandonOpen(*backend, record, 0);
        error(RtMidiError::DRIVER_ERROR, "MidiOutCore::openPort: error creating OS-X MIDI output port.");
        return;
    }
    const MidiRef destination = backend->destination(portNumber);
    if (destination == 0) {
        abandonOpen(*backend, record, port);
        error(RtMidiError::DRIVER_ERROR, "MidiOutCore::openPort: error getting MIDI output destination reference.");
        return;
    }
    // The private port is connected to the destination, so the connection shows in the system.
    if (backend->portConnectDestination(port, destination) != 0) {
        abandonOpen(*backend, record, port);
        error(RtMidiError::DRIVER_ERROR, "MidiOutCore::openPort: error connecting OS-X MIDI output port.");
        return;
    }
    // The destination is kept beside the port because sendMessage has to name both for each
    // packet.
    record.destination = destination;
    record.port = port;
    connected = true;
}

// For the rest of the system this endpoint is a source that others can listen to, hence
// sourceCreate here and received in sendMessage.
void MidiOutCore::openVirtualPort(const std::string& portName) {
    MidiSystemRecord& record = *coreMidiRecord;
    if (record.endpoint) {
        error(RtMidiError::WARNING, "MidiOutCore::openVirtualPort: a virtual output port already exists!");
        return;
    }
    MidiRef endpoint = 0;
    if (record.client == 0 || backend->sourceCreate(record.client, portName, &endpoint) != 0) {
        error(RtMidiError::DRIVER_ERROR, "MidiOutCore::initialize: error creating OS-X virtual MIDI source.");
        return;
    }
    record.endpoint = endpoint;
}

void MidiOutCore::closePort() {
    if (connected && backend && coreMidiRecord->port) backend->portDispose(coreMidiRecord->port);
    coreMidiRecord->port = 0;
    // Cleared together with the port, as the pair is only meaningful while connected.
    coreMidiRecord->destination = 0;
    connected = false;
}

// One message goes to the virtual endpoint, to the connected port, or to both, with the same time
// stamp. If neither is open, nothing is sent and no error is raised.
void MidiOutCore::sendMessage(uint64_t hostTime, std::vector<unsigned char>* message) {
    if (!message || message->empty()) {
        error(RtMidiError::WARNING, "MidiOutCore::sendMessage: no data in message argument!");
        return;
    }
    // A host time of 0 stands for now. It is replaced once, before the packet is built, so both
    // receivers get the same time.
    if (hostTime == 0) hostTime = platform::absoluteTime();
    // A longer message is refused as a whole; it is not split over several packets.
    if (message->size() > kMaxMessageBytes) {
        error(RtMidiError::DRIVER_ERROR, "MidiOutCore::sendMessage: could not allocate packet list");
        return;
    }
    MidiPacket packet;
    packet.timeStamp = hostTime;
    // The size check above limits this to 258, so the narrowing to 16 bits loses nothing.
    packet.length = static_cast<uint16_t>(message->size());
    // The packet points into the caller's vector rather than holding a copy, so the vector must
    // not change during the call.
    packet.data = message->data();
    const MidiSystemRecord& record = *coreMidiRecord;
    // A failure here is a warning, which error does not throw by itself, so the connected port is
    // still tried.
    if (record.endpoint && backend->received(record.endpoint, packet) != 0)
        error(RtMidiError::WARNING, "MidiOutCore::sendMessage: error sending MIDI to virtual destinations.");
    if (connected && backend->send(record.port, record.destination, packet) != 0)
        error(RtMidiError::WARNING, "MidiOutCore::sendMessage: error sending MIDI message to port.");
}

// ---------------------------------------------------------------------------------------------
// Front classes

RtMidi::~RtMidi() {
    delete backEnd;
}

std::string RtMidi::getVersion() {
    return "2.1.0";
}

// Affects objects created from now on; existing ones keep the backend they were given. Passing
// null returns to the platform backend.
void RtMidi::setDefaultBackend(std::shared_ptr<MidiBackend> backend) {
    std::lock_guard<std::mutex> lock(defaultBackendMutex);
    installedBackend = std::move(backend);
}

// The order is the installed backend, then the platform one, built if needed. The maker runs with
// the mutex held and so must not call back into these three functions. The result is null when
// neither exists, and the object being created then reports a driver error.
std::shared_ptr<MidiBackend> RtMidi::defaultBackend() {
    std::lock_guard<std::mutex> lock(defaultBackendMutex);
    if (installedBackend) return installedBackend;
    if (!platformBackend && platformBackendMaker) platformBackend = platformBackendMaker();
    return platformBackend;
}

void RtMidi::setSystemBackendMaker(BackendMaker make) {
    std::lock_guard<std::mutex> lock(defaultBackendMutex);
    // Setting the same maker again keeps the backend already built; a different one, null
    // included, drops it so that the next defaultBackend call starts afresh.
    if (make != platformBackendMaker) platformBackend.reset();
    platformBackendMaker = make;
}

// These calls are passed on to the core object, which is the input or output one depending on
// which front class created it.
void RtMidi::openPort(unsigned portNumber, const std::string& portName) { backEnd->openPort(portNumber, portName); }
void RtMidi::openVirtualPort(const std::string& portName) { backEnd->openVirtualPort(portName); }
unsigned RtMidi::getPortCount() { return backEnd->getPortCount(); }
std::string RtMidi::getPortName(unsigned portNumber) { return backEnd->getPortName(portNumber); }
void RtMidi::closePort() { backEnd->closePort(); }
void RtMidi::closeVirtualPort() { backEnd->closeVirtualPort(); }
bool RtMidi::isPortOpen() const { return backEnd->isPortOpen(); }
void RtMidi::setErrorCallback(RtMidiErrorCallback callback) { backEnd->setErrorCallback(std::move(callback)); }

// The backend is chosen once, at construction. If no client can be created and no handler is set
// yet, the driver error is thrown out of this constructor.
RtMidiIn::RtMidiIn(const std::string& clientName) {
    backEnd = new MidiInCore(defaultBackend(), clientName);
}

void RtMidiIn::setCallback(RtMidiCallback callback, void* userData) { in()->setCallback(callback, userData); }
void RtMidiIn::cancelCallback() { in()->cancelCallback(); }
void RtMidiIn::ignoreTypes(bool timing, bool sensing) { in()->ignoreTypes(timing, sensing); }
void RtMidiIn::setNotification(MidiNotifyHook hook) { in()->setNotification(std::move(hook)); }

RtMidiOut::RtMidiOut(const std::string& clientName) {
    backEnd = new MidiOutCore(defaultBackend(), clientName);
}

// Wraps the base class version to add a trace when logging is verbose; the work and the error
// handling stay in the core object.
void RtMidiOut::openVirtualPort(const std::string& portName) {
    if (platform::verboseLogging()) std::fprintf(stderr, "RtMidiOut::openVirtualPort> name=%s\n", portName.c_str());
    std::fflush(stdout);
    RtMidi::openVirtualPort(portName);
}

void RtMidiOut::closeVirtualPort() {
    if (platform::verboseLogging()) std::fprintf(stderr, "RtMidiOut::closeVirtualPort> Closing port\n");
    std::fflush(stdout);
    RtMidi::closeVirtualPort();
}

void RtMidiOut::sendMessage(uint64_t hostTime, std::vector<unsigned char>* message) { out()->sendMessage(hostTime, message); }
void RtMidiOut::setNotification(MidiNotifyHook hook) { out()->setNotification(std::move(hook)); }
