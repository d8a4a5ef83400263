// SPDX-License-Identifier: GPL-3.0-or-later
// Construction and teardown of Midi, the virtual ports, the lists of available and enabled ports,
// opening and closing the enabled ports, and port input into Midi::midiEvent.

#include <algorithm>
#include <memory>

#include "Graph.h"
#include "Midi.h"
#include "MidiOutbox.h"
#include "RtMidi.h"
#include "Vizer.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"

// Manages the application's MIDI ports: a virtual input and output, which also serve to list the
// system's ports, and one further port for each system port whose name is enabled. Reopening
// closes the current ports and matches the listed names against the enabled ones, so enabling or
// disabling a name only takes effect at the next opening. Input from these ports meets in
// midiCallback, which passes it to midiEvent one message at a time. portsLock guards the output
// ports against the threads that send, and driverNamesLock guards the enabled names.
void notifyMIDIPortsChanged() { platform::NotificationCenter::defaultCenter().post(ZVRefreshMIDIPortsNotification); }

void notifyAudioDevicesChanged() {
    platform::NotificationCenter::defaultCenter().post(ZVRefreshAudioDevicesNotification);
}

// Listeners get the same notification for all three codes, so they have to read the lists again to
// find out what changed. Other codes are ignored.
void _midiNotification(int code) {
    if (code == kMidiMsgSetupChanged || code == kMidiMsgObjectAdded || code == kMidiMsgObjectRemoved)
        notifyMIDIPortsChanged();
}

namespace {

// Closes and deletes every port. One that fails to close is still deleted and the rest are still
// closed: stopping at the first error would leave the later ports connected and unowned.
template <class Port>
void closeAndDelete(std::vector<Port*>& ports) {
    for (Port* port : ports) {
        try {
            port->closePort();
        } catch (const RtMidiError& e) {
            e.printMessage();
        }
        // Outside the try block, so it is reached whether or not closing threw.
        delete port;
    }
    ports.clear();
}

}  // namespace

// ---- construction and teardown ----

Midi::Midi(Graph* g)
    : graph(g),
      noteMap(new NoteMap),
      message2(2, 0),
      message3(3, 0) {
    boundScratch_.reserve(256);
    if (graph) graph->clearMidiMappings();
    for (ParamList& list : ccParams) list.clear();
}

Midi::~Midi() {
    // Calls still queued for this object are cancelled before anything they might use is taken
    // apart.
    platform::MainQueue::shared().cancelRealTimeCalls(this);
    // Sends what waits, then stops: before the ports it sends to go.
    delete outbox.exchange(nullptr, std::memory_order_acq_rel);
    // No plug-in test here: the graph (and through it the facade's flag) may already be gone, and
    // a plug-in has no port to close anyway.
    std::vector<RtMidiIn*> ins;
    std::vector<RtMidiOut*> outs;
    RtMidiIn* vin;
    RtMidiOut* vout;
    {
        // Only the pointers are taken under the lock; the closing, which can be slow, happens
        // after it is released.
        WriteLock guard(portsLock);
        ins.swap(inputs);
        outs.swap(outputs);
        vin = virtualInput;
        vout = virtualOutput;
        virtualInput = nullptr;
        virtualOutput = nullptr;
    }
    closeAndDelete(ins);
    closeAndDelete(outs);
    delete vin;
    delete vout;
    // Goes after the input ports, which can call midiEvent on this object until they are closed.
    delete noteMap;
}

// ---- virtual ports ----

void Midi::ensureVirtualInputDrivers() {
    // Returns at once when the port exists, so callers can use it freely before each listing or
    // opening. With the switch off, virtualInput stays null and the callers take that as having no
    // ports.
    if (operatesAsPlugin() || virtualInput || !coreMidiInputEnabled) return;
    const std::string name = displayName();
    try {
        // Assigned before the port is opened: if opening throws, the object remains and later
        // calls do not make another, but it can still be asked for port names.
        virtualInput = new RtMidiIn(name);
        virtualInput->setNotification(_midiNotification);
        virtualInput->openVirtualPort(name);
        virtualInput->ignoreTypes(false, true);
        virtualInput->setCallback(&Midi::midiCallback, this);
    } catch (const RtMidiError& e) {
        e.printMessage();
    }
}

void Midi::ensureVirtualOutputDrivers() {
    if (operatesAsPlugin() || virtualOutput || !coreMidiOutputEnabled) return;
    const std::string name = displayName();
    try {
        RtMidiOut* out = new RtMidiOut(name);
        {
            WriteLock guard(portsLock);  // the outbox's thread reads virtualOutput while sending
            virtualOutput = out;
        }
        virtualOutput->openVirtualPort(name);
        // Made once and kept when the virtual output is later switched off. Its function captures
        // this object, which is why the destructor deletes the outbox before anything it sends to.
        if (!outbox.load(std::memory_order_acquire))
            outbox.store(
                new MidiOutbox([this](uint64_t time, std::vector<uint8_t>& bytes) { sendToPorts(time, bytes); }),
                std::memory_order_release);
    } catch (const RtMidiError& e) {
        e.printMessage();
    }
}

// ---- lists ----

namespace {

// Leaves out the application's own name, so its virtual port is not offered for connecting to
// itself. If the system fails midway, the names read so far are still returned, sorted; equal
// names are all kept.
template <class Port>
std::vector<std::string> listPorts(Port* port, const std::string& ownName) {
    std::vector<std::string> names;
    if (!port) return names;
    try {
        const unsigned n = port->getPortCount();
        for (unsigned i = 0; i < n; ++i) {
            std::string name = port->getPortName(i);
            if (!name.empty() && name != ownName) names.push_back(std::move(name));
        }
    } catch (const RtMidiError& e) {
        e.printMessage();
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The copy is made before the guard is released, so the caller can go through it without a lock.
std::vector<std::string> copyNames(RWMutex& lock, const std::vector<std::string>& names) {
    ReadLock guard(lock);
    return names;
}

// Locks for one lookup only, so the names may change between two ports of the same opening loop.
bool containsName(RWMutex& lock, const std::vector<std::string>& names, const std::string& name) {
    ReadLock guard(lock);
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Not a plain getter: it may create the virtual port, because listing needs an object to ask. If
// there is none, the list is empty.
std::vector<std::string> Midi::getInputDriverNames() {
    ensureVirtualInputDrivers();
    return listPorts(virtualInput, displayName());
}

std::vector<std::string> Midi::getOutputDriverNames() {
    ensureVirtualOutputDrivers();
    return listPorts(virtualOutput, displayName());
}

// Reports only whether the object exists and, unlike the listing, does not try to create it.
bool Midi::hasInputSystem() {
    ReadLock guard(portsLock);
    return virtualInput != nullptr;
}

bool Midi::hasOutputSystem() {
    ReadLock guard(portsLock);
    return virtualOutput != nullptr;
}

// These are the stored choices, which may include devices that are not plugged in at present.
std::vector<std::string> Midi::getEnabledInputDriverNames() { return copyNames(driverNamesLock, enabledInputDriverNames); }

std::vector<std::string> Midi::getEnabledOutputDriverNames() {
    return copyNames(driverNamesLock, enabledOutputDriverNames);
}

void Midi::enableInputDriver(const std::string& name) {
    {
        WriteLock guard(driverNamesLock);
        // Duplicates are not checked for, but they do no harm: opening only tests whether a name
        // is present, and disabling removes every copy.
        enabledInputDriverNames.push_back(name);
    }
    // The write lock is released first, so that saving can read the names through the same lock.
    graph->saveSettings();
}

void Midi::enableOutputDriver(const std::string& name) {
    {
        WriteLock guard(driverNamesLock);
        enabledOutputDriverNames.push_back(name);
    }
    graph->saveSettings();
}

void Midi::disableInputDriver(const std::string& name) {
    {
        WriteLock guard(driverNamesLock);
        // Takes the name out of the choices only; a port already open under it stays open until
        // the next reopening.
        std::erase(enabledInputDriverNames, name);
    }
    graph->saveSettings();
}

void Midi::disableOutputDriver(const std::string& name) {
    {
        WriteLock guard(driverNamesLock);
        std::erase(enabledOutputDriverNames, name);
    }
    graph->saveSettings();
}

// ---- opening and closing ----

void Midi::openEnabledInputDrivers() {
    if (operatesAsPlugin()) return;
    ensureVirtualInputDrivers();
    // Everything is closed before reopening, so repeated calls do not connect a device twice. It
    // comes before the null check so that switching input off also closes the ports.
    closeInputDrivers();
    if (!virtualInput) return;
    const std::string clientName = displayName();
    try {
        const unsigned n = virtualInput->getPortCount();
        for (unsigned i = 0; i < n; ++i) {
            const std::string name = virtualInput->getPortName(i);
            // Matching is by name alone, so two devices with the same name are both opened when
            // that name is enabled.
            if (name.empty() || !containsName(driverNamesLock, enabledInputDriverNames, name)) continue;
            // A port that fails to open is deleted, not added.
            auto port = std::make_unique<RtMidiIn>(clientName);
            port->ignoreTypes(false, true);
            port->setCallback(&Midi::midiCallback, this);
            // The index comes from virtualInput's listing but is used on another object, so it
            // relies on both seeing the ports in the same order.
            port->openPort(i, clientName);
            WriteLock guard(portsLock);
            // Ownership passes to the list only after the port has opened; until then the
            // unique_ptr would delete it. An exception ends the loop, but ports added earlier stay
            // open.
            inputs.push_back(port.release());
        }
    } catch (const RtMidiError& e) {
        e.printMessage();
    }
}

void Midi::openEnabledOutputDrivers() {
    if (operatesAsPlugin()) return;
    ensureVirtualOutputDrivers();
    closeOutputDrivers();
    if (!virtualOutput) return;
    const std::string clientName = displayName();
    try {
        const unsigned n = virtualOutput->getPortCount();
        for (unsigned i = 0; i < n; ++i) {
            const std::string name = virtualOutput->getPortName(i);
            if (name.empty() || !containsName(driverNamesLock, enabledOutputDriverNames, name)) continue;
            auto port = std::make_unique<RtMidiOut>(clientName);
            port->openPort(i, clientName);
            // Locked only to add the port, so sending through the ports already listed is not held
            // up while the next one opens.
            WriteLock guard(portsLock);
            outputs.push_back(port.release());
        }
    } catch (const RtMidiError& e) {
        e.printMessage();
    }
    // Runs even if opening stopped at an error, for the ports that did open.
    sendOutputMCM();
}

void Midi::closeInputDrivers() {
    if (operatesAsPlugin()) return;
    std::vector<RtMidiIn*> closing;
    {
        WriteLock guard(portsLock);
        // After the swap, nobody can reach these ports through the list, and they are closed
        // without holding the lock.
        closing.swap(inputs);
    }
    closeAndDelete(closing);
}

void Midi::closeOutputDrivers() {
    if (operatesAsPlugin()) return;
    std::vector<RtMidiOut*> closing;
    {
        // Waits for a send that holds the lock to finish; later sends find the list empty, so no
        // port is deleted while in use.
        WriteLock guard(portsLock);
        closing.swap(outputs);
    }
    closeAndDelete(closing);
}

// ---- the CoreMIDI switches ----

void Midi::enableCoreMidiInput(bool on) {
    if (operatesAsPlugin()) return;
    coreMidiInputEnabled = on ? 1 : 0;
    if (!on) {
        delete virtualInput;
        virtualInput = nullptr;
    }
    // With the switch off, no virtual port is made again, so this call just closes the remaining
    // inputs and returns. With it on, it creates the virtual port and opens the enabled ones.
    openEnabledInputDrivers();
    notifyMIDIPortsChanged();
}

void Midi::enableCoreMidiOutput(bool on) {
    if (operatesAsPlugin()) return;
    coreMidiOutputEnabled = on ? 1 : 0;
    if (!on) {
        RtMidiOut* gone;
        {
            // Taken for writing, so no send on the render thread is using it when it goes.
            WriteLock guard(portsLock);
            gone = virtualOutput;
            virtualOutput = nullptr;
        }
        delete gone;
    }
    // Serves both directions of the switch, as for input: off closes the remaining outputs, on
    // creates the virtual port and opens the enabled ones.
    openEnabledOutputDrivers();
    notifyMIDIPortsChanged();
}

// A plug-in always gets false, whatever the stored switch says.
bool Midi::isCoreMidiInputEnabled() const { return !operatesAsPlugin() && coreMidiInputEnabled; }

bool Midi::isCoreMidiOutputEnabled() const { return !operatesAsPlugin() && coreMidiOutputEnabled; }

// ---- port input ----

void Midi::registerCallback(RtMidiIn* port) {
    if (port) port->setCallback(&Midi::midiCallback, this);
}

// Static because the ports take a plain function; userData carries the Midi object given to
// setCallback, which must outlive the ports.
void Midi::midiCallback(uint64_t time, uint8_t status, uint8_t data1, uint8_t data2, void* userData) {
    auto* midi = static_cast<Midi*>(userData);
    if (!midi) return;
    // A time of 0 means the port gave none, so the message counts as arriving now.
    if (time == 0) time = platform::absoluteTime();
    // Several ports may deliver from their own threads; midiEvent's tables expect one caller at a
    // time. This path never runs on the render thread.
    std::lock_guard<std::mutex> guard(midi->portInputSerial_);
    midi->midiEvent(time, status, data1, data2);
}
