// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIDI port layer: small port objects over the system's MIDI service for the standalone
// application. `RtMidiIn` is one input (a connection from a system source, and/or a virtual
// destination that other programs send to); `RtMidiOut` is one output (a connection to a system
// destination, and/or a virtual source). Failures are reported as `RtMidiError` or as warnings
// written to the error stream.
//
// The system service itself is a `MidiBackend`: the ALSA sequencer (MidiAlsaBackend.h) on Linux and
// an in-memory fake (MidiMemoryBackend.h) in tests. The back end in force is chosen process-wide with
// `RtMidi::setDefaultBackend`; a port object keeps the back end it was created with. The sequencer is
// a library of its own that a program installs (`MidiAlsaBackend::installAsSystemService`): a plug-in,
// which never opens a system port, links no ALSA.
//
// Threads: port operations run on the main thread. Input callbacks run on the back end's input
// thread (the ALSA reader thread; the injecting thread for the memory back end). Setup-change hooks
// run on the main queue (platform::MainQueue::shared()). `RtMidiOut::sendMessage` may run on the
// render thread: it never blocks.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Errors

class RtMidiError : public std::exception {
public:
    // The error types this layer raises (the `type` field).
    enum Type {
        WARNING = 0,            // written to the error stream, never thrown
        DEBUG_WARNING = 1,      // not raised by this layer; ignored
        NO_DEVICES_FOUND = 3,   // no source or destination exists
        INVALID_PARAMETER = 6,  // port number out of range when opening
        DRIVER_ERROR = 8,       // a system call failed, or a message did not fit in the packet list
    };

    RtMidiError(const std::string& message, int type = DRIVER_ERROR) : message(message), type(type) {}
    ~RtMidiError() override = default;

    const char* what() const noexcept override { return message.c_str(); }
    // A line feed, the message and two line feeds on the error stream.
    virtual void printMessage() const;
    virtual int getType() const { return type; }
    virtual const std::string& getMessage() const { return message; }

    std::string message;
    int type;
};

// ---------------------------------------------------------------------------------------------
// The system service a back end stands in for

// A reference to a client, port or endpoint of the back end; 0 is none.
using MidiRef = uint32_t;

// One packet of bytes with its host time stamp (host clock ticks; 0 means "now").
struct MidiPacket {
    uint64_t timeStamp = 0;
    uint16_t length = 0;
    const uint8_t* data = nullptr;
};

// Reads a packet list that arrived at an input port or virtual destination.
using MidiReadProc = void (*)(const MidiPacket* packets, size_t count, void* context);

// The setup-change hook: called with the codes below on the main queue.
using MidiNotifyHook = std::function<void(int code)>;

// Setup-change codes handed to the hooks.
enum MidiNotificationCode {
    kMidiMsgSetupChanged = 1,
    kMidiMsgObjectAdded = 2,     // a source or destination appeared
    kMidiMsgObjectRemoved = 3,   // a source or destination went away
    kMidiMsgPropertyChanged = 4,
};

// The operations the port layer needs of a system MIDI service. Calls that can fail return 0 on
// success and a non-zero status otherwise. All but `received` and `send` run on the main thread;
// those two may run on the render thread and must neither block nor allocate.
class MidiBackend {
public:
    virtual ~MidiBackend() = default;

    // `hook` is read each time a setup change is reported, so it may be set after creation; it must
    // stay valid until `clientDispose`. Disposing a client also disposes its ports and endpoints.
    virtual int clientCreate(const std::string& name, MidiNotifyHook* hook, MidiRef* client) = 0;
    virtual void clientDispose(MidiRef client) = 0;

    // The system's sources and destinations (including virtual endpoints of this process), in a
    // stable order.
    virtual unsigned sourceCount() = 0;
    virtual unsigned destinationCount() = 0;
    virtual MidiRef source(unsigned index) = 0;
    virtual MidiRef destination(unsigned index) = 0;
    // The name a user sees for an endpoint (UTF-8); empty when unknown.
    virtual std::string endpointName(MidiRef endpoint) = 0;

    virtual int inputPortCreate(MidiRef client, const std::string& name, MidiReadProc readProc, void* context,
                                MidiRef* port) = 0;
    virtual int outputPortCreate(MidiRef client, const std::string& name, MidiRef* port) = 0;
    virtual int portConnectSource(MidiRef port, MidiRef source) = 0;
    // Connects an output port to the destination it will send to.
    virtual int portConnectDestination(MidiRef port, MidiRef destination) = 0;
    // After it returns, the port's read procedure is not running and will not run again.
    virtual void portDispose(MidiRef port) = 0;

    // Virtual endpoints other programs see: a destination that reads with `readProc`, a source.
    virtual int destinationCreate(MidiRef client, const std::string& name, MidiReadProc readProc, void* context,
                                  MidiRef* endpoint) = 0;
    virtual int sourceCreate(MidiRef client, const std::string& name, MidiRef* endpoint) = 0;
    virtual void endpointDispose(MidiRef endpoint) = 0;

    // Emits a packet from a virtual source to whoever listens to it.
    virtual int received(MidiRef source, const MidiPacket& packet) = 0;
    // Sends a packet through an output port to one destination.
    virtual int send(MidiRef port, MidiRef destination, const MidiPacket& packet) = 0;
};

// ---------------------------------------------------------------------------------------------
// The byte parser of an input

// Called for every complete message; bytes a short message does not fill are 0.
using RtMidiCallback = void (*)(uint64_t hostTime, uint8_t status, uint8_t data1, uint8_t data2, void* userData);

// Bits of `filterFlags`.
enum : uint8_t {
    kMidiFilterTiming = 2,   // drops clock, start, continue, stop and MTC quarter frames
    kMidiFilterSensing = 4,  // drops active sensing
};

// Turns a byte stream, cut into packets anywhere, into messages. Understands running status,
// real-time bytes in the middle of a message and system exclusive data (which is dropped).
class MidiByteParser {
public:
    using Sink = void (*)(uint64_t time, uint8_t status, uint8_t data1, uint8_t data2, void* context);

    void parse(uint64_t timeStamp, const uint8_t* bytes, size_t length, uint8_t filterFlags, Sink sink,
               void* context);
    void reset();

private:
    uint16_t expected = 0;        // length of the message being collected; 0 when none
    uint16_t count = 0;           // bytes collected
    uint8_t bytes[3] = {0, 0, 0};
    uint8_t runningStatus = 0;    // channel status that a bare data byte continues; 0 when none
    bool dropCurrent = false;     // the message being collected is filtered out
    bool inSysEx = false;
};

// ---------------------------------------------------------------------------------------------
// Back-end API classes

// The references the back end holds for one port object.
struct MidiSystemRecord {
    MidiRef client = 0;
    MidiRef port = 0;         // port of the open connection
    MidiRef endpoint = 0;     // own virtual destination or source; 0 when none
    MidiRef destination = 0;  // connected destination (outputs only)
};

using RtMidiErrorCallback = std::function<void(int type, const std::string& errorText)>;

class MidiApi {
public:
    explicit MidiApi(std::shared_ptr<MidiBackend> backend);
    virtual ~MidiApi();
    MidiApi(const MidiApi&) = delete;
    MidiApi& operator=(const MidiApi&) = delete;

    virtual void openPort(unsigned portNumber, const std::string& portName) = 0;
    virtual void openVirtualPort(const std::string& portName) = 0;
    virtual void closePort() = 0;
    // Disposes the own virtual endpoint, whichever direction it is.
    virtual void closeVirtualPort();
    virtual unsigned getPortCount() = 0;
    virtual std::string getPortName(unsigned portNumber) = 0;
    virtual void initialize(const std::string& clientName) = 0;

    bool isPortOpen() const { return connected; }
    void setErrorCallback(RtMidiErrorCallback callback) { errorHandler = std::move(callback); }
    // Reports an error or warning of the given type (see RtMidiError::Type); stores the text in
    // `lastErrorText` first.
    void error(int type, const std::string& errorText);

    MidiSystemRecord* coreMidiRecord = nullptr;
    bool connected = false;
    std::string lastErrorText;
    RtMidiErrorCallback errorHandler;

protected:
    std::shared_ptr<MidiBackend> backend;
};

class MidiInApi : public MidiApi {
public:
    explicit MidiInApi(std::shared_ptr<MidiBackend> backend);
    ~MidiInApi() override;

    virtual void ignoreTypes(bool timing, bool sensing);
    void setCallback(RtMidiCallback callback, void* callbackData);
    void cancelCallback();
    void setNotification(MidiNotifyHook hook) { inputRecord.setupHook = std::move(hook); }

    struct InputRecord {
        std::atomic<uint8_t> filterFlags{7};
        MidiSystemRecord* coreMidiRecord = nullptr;
        std::atomic<bool> hasCallback{false};
        std::atomic<RtMidiCallback> callback{nullptr};
        std::atomic<void*> callbackData{nullptr};
        MidiNotifyHook setupHook;
    };
    InputRecord inputRecord;

protected:
    // One parser per byte stream (the connection and the virtual destination), so bytes of two
    // streams are never joined into one message.
    struct StreamContext {
        MidiInApi* owner = nullptr;
        MidiByteParser parser;
    };
    StreamContext connectionStream;
    StreamContext virtualStream;
    static void readProc(const MidiPacket* packets, size_t count, void* context);
};

class MidiOutApi : public MidiApi {
public:
    explicit MidiOutApi(std::shared_ptr<MidiBackend> backend);
    ~MidiOutApi() override;

    virtual void sendMessage(uint64_t hostTime, std::vector<unsigned char>* message) = 0;
    void setNotification(MidiNotifyHook hook) { setupHook = std::move(hook); }

    MidiNotifyHook setupHook;
};

class MidiInCore final : public MidiInApi {
public:
    MidiInCore(std::shared_ptr<MidiBackend> backend, const std::string& clientName);
    ~MidiInCore() override;

    void openPort(unsigned portNumber, const std::string& portName) override;
    void openVirtualPort(const std::string& portName) override;
    void closePort() override;
    unsigned getPortCount() override;
    std::string getPortName(unsigned portNumber) override;
    void initialize(const std::string& clientName) override;
};

class MidiOutCore final : public MidiOutApi {
public:
    MidiOutCore(std::shared_ptr<MidiBackend> backend, const std::string& clientName);
    ~MidiOutCore() override;

    void openPort(unsigned portNumber, const std::string& portName) override;
    void openVirtualPort(const std::string& portName) override;
    void closePort() override;
    unsigned getPortCount() override;
    std::string getPortName(unsigned portNumber) override;
    void initialize(const std::string& clientName) override;
    void sendMessage(uint64_t hostTime, std::vector<unsigned char>* message) override;
};

// ---------------------------------------------------------------------------------------------
// Front classes

class RtMidi {
public:
    RtMidi() = default;
    virtual ~RtMidi();
    RtMidi(const RtMidi&) = delete;
    RtMidi& operator=(const RtMidi&) = delete;

    static std::string getVersion();

    // The back end new port objects use. Unless one was set, the system's service, made on first
    // use by what `setSystemBackendMaker` installed; without any, creating a port object fails with
    // a DRIVER_ERROR.
    static void setDefaultBackend(std::shared_ptr<MidiBackend> backend);
    static std::shared_ptr<MidiBackend> defaultBackend();
    // How the system's MIDI service is made (nullptr: there is none). Made lazily, so a program
    // without MIDI ports never opens the service.
    using BackendMaker = std::shared_ptr<MidiBackend> (*)();
    static void setSystemBackendMaker(BackendMaker make);

    // These forward to the back-end object made by the direction's constructor.
    virtual void openPort(unsigned portNumber, const std::string& portName);
    virtual void openVirtualPort(const std::string& portName);
    virtual unsigned getPortCount();
    virtual std::string getPortName(unsigned portNumber);
    virtual void closePort();
    virtual void closeVirtualPort();
    virtual bool isPortOpen() const;
    virtual void setErrorCallback(RtMidiErrorCallback callback);

protected:
    MidiApi* backEnd = nullptr;
};

class RtMidiIn final : public RtMidi {
public:
    // Throws RtMidiError when the client cannot be created.
    explicit RtMidiIn(const std::string& clientName);

    void setCallback(RtMidiCallback callback, void* userData);
    void cancelCallback();
    // Drops timing/transport messages and/or active sensing (both dropped at start).
    void ignoreTypes(bool timing, bool sensing);
    // The setup-change hook of this object's client (codes kMidiMsg...).
    void setNotification(MidiNotifyHook hook);

private:
    MidiInCore* in() const { return static_cast<MidiInCore*>(backEnd); }
};

class RtMidiOut final : public RtMidi {
public:
    // Throws RtMidiError when the client cannot be created.
    explicit RtMidiOut(const std::string& clientName);

    void openVirtualPort(const std::string& portName) override;
    void closeVirtualPort() override;

    // Sends to the virtual source and the connected destination; a host time of 0 means now.
    // Safe on the render thread.
    void sendMessage(uint64_t hostTime, std::vector<unsigned char>* message);
    void setNotification(MidiNotifyHook hook);

private:
    MidiOutCore* out() const { return static_cast<MidiOutCore*>(backEnd); }
};
