// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine's MIDI processor: turns incoming MIDI into synth messages, control-voltage values,
// MPE zone and pitch-bend settings, clock tempo and program/bank announcements; binds parameters
// to controllers (learning and bindings); sends MIDI out to the host or to the MIDI ports; and
// owns the port objects of the standalone application.
//
// Midi.cpp holds the record and the input side, MidiOutput.cpp the controller bindings and the
// output side, MidiDrivers.cpp construction, teardown and the ports.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Locks.h"
#include "Notifications.h"

class Graph;
class Param;
class MidiOutbox;
class RtMidiIn;
class RtMidiOut;

class Midi {
public:
    // Places incoming notes on the 18 touch slots of the keyboard voice allocator.
    class NoteMap {
    public:
        static constexpr int kSlots = 18;
        struct Slot {
            int16_t channel = -1;
            int16_t note = -1;
        };

        Slot slots[kSlots];
        // Every slot index once, least recently assigned first.
        int order[kSlots];
        // MIDI arrives on the render thread (a plug-in's events, JACK MIDI) and, in the desktop
        // program, on the sequencer's thread too; a reset clears the map on the render thread.
        // Each operation is a few dozen instructions: a spin flag, never a sleeping lock.
        SpinLock lock;

        NoteMap();
        NoteMap(const NoteMap&) = delete;
        NoteMap& operator=(const NoteMap&) = delete;

        // Calls fn(slot) for every slot of the channel, in `order`, as they were when it was
        // called; fn runs outside the map's flag, so it may use the map.
        template <class F>
        void forChannel(int channel, F&& fn) {
            int found[kSlots];
            int count = 0;
            {
                SpinHold hold(lock);
                for (int slot : order)
                    if (slots[slot].channel == channel) found[count++] = slot;
            }
            for (int i = 0; i < count; ++i) fn(found[i]);
        }
        // Every slot free: after a reset no note is held, so the next note-on of any key is new.
        void clear();
        // Every taken slot of `channel` (any channel for -1) with its channel and note, in
        // `order`, as they were when it was called; returns how many were written to `out`.
        struct Held {
            int slot, channel, note;
        };
        int held(int channel, Held (&out)[kSlots]);
        int changeNote(int channel, int oldNote, int newNote);
        int reuseChannel(int channel, int note);
        int get(int channel, int note, bool& isNew);

        // The slot holding (channel, note), or -1.
        int find(int channel, int note);
        // The note a slot holds (-1 when free).
        int noteOf(int slot);
        // Finds the first slot holding (channel, note) and frees it, in one hold of the flag;
        // returns it, or -1. The slot keeps its place in `order`.
        int release(int channel, int note);

    private:
        int findLocked(int channel, int note) const;  // position in `order`, or -1
        int moveToEnd(int position);                  // returns the slot moved
    };

    // The parameters bound to one controller, in binding order. The MIDI thread copies a list
    // while the main thread (and learning) may change it; a short spin flag keeps a copy from
    // overlapping a change without putting a blocking lock on the render thread.
    class ParamList {
    public:
        ParamList() { params_.reserve(8); }
        ParamList(const ParamList&) = delete;
        ParamList& operator=(const ParamList&) = delete;

        void append(Param* p);
        void remove(Param* p);  // the first entry equal to p
        void clear();
        // Replaces `out` by the list; allocates only when `out` lacks the capacity.
        void copyTo(std::vector<Param*>& out) const;
        std::vector<Param*> snapshot() const;
        size_t size() const;
        bool hasParamWithCC(int cc) const;

    private:
        mutable SpinLock busy_;
        std::vector<Param*> params_;
    };

    static constexpr int kClockHistory = 48;

    // Fields, in declared order.
    RWMutex driverNamesLock;
    std::vector<std::string> enabledInputDriverNames;
    std::vector<std::string> enabledOutputDriverNames;
    int inputManagerChannel = -1;
    int inputMemberChannels = 0;
    int inputChannel = 0;  // 0 omni, 1-16, 17 MPE
    // The user's own input channel while a host's plug-in plays its notes as MPE for itself (the
    // CLAP plug-in's per-note expressions): the settings file keeps this one. -1 when the channel
    // in force is the user's; choosing a channel, or reading the settings, ends the hold.
    int userInputChannel = -1;
    int outputManagerChannel = -1;
    int outputMemberChannels = 15;
    int outputChannel = 1;  // 1-16, 17 MPE
    int omni = 0;
    int poly = 1;
    int midiMode = 3;
    Graph* graph;  // borrowed; outlives this object
    NoteMap* noteMap;
    RWMutex portsLock;
    std::array<ParamList, 128> ccParams;
    uint8_t previousCC[128] = {};
    uint8_t currentCC[128] = {};
    int lastCC = -1;
    float channelBend[16] = {};
    float channelPressure[16] = {};
    float polyPressure[16][128] = {};
    float channelTimbre[16] = {};
    RtMidiIn* virtualInput = nullptr;
    RtMidiOut* virtualOutput = nullptr;
    // What the engine sends to the ports above goes through this, off the render thread; made
    // with the virtual output (main thread), read by the sending threads.
    std::atomic<MidiOutbox*> outbox{nullptr};
    std::vector<RtMidiIn*> inputs;
    std::vector<RtMidiOut*> outputs;
    int coreMidiInputEnabled = 1;
    int coreMidiOutputEnabled = 1;
    bool mappingEnabled_ = false;  // MIDI learn on (the accessor pair keeps the plain name)
    Param* selectedParam = nullptr;
    bool midiBridge14Bit = false;
    int16_t rpnMSB = 127;
    int16_t rpnLSB = 127;
    int16_t dataEntryMSB = 0;
    int16_t dataEntryLSB = 0;
    int16_t bankMSB = 0;
    int16_t bankLSB = 0;
    int portamentoNote = -1;
    // Times in seconds of the latest clock messages, newest first: a fixed ring, so the clock
    // never allocates on the render thread.
    double clockTimes[kClockHistory] = {};
    int clockCount = 0;
    int clockNewest = 0;  // ring index of the newest time
    std::vector<uint8_t> message2;
    std::vector<uint8_t> message3;

    // Construction and teardown (MidiDrivers.cpp).
    explicit Midi(Graph* graph);
    ~Midi();
    Midi(const Midi&) = delete;
    Midi& operator=(const Midi&) = delete;

    // Input (Midi.cpp).
    void midiEvent(uint64_t time, uint8_t status, uint8_t data1, uint8_t data2);
    bool isMPEInputActive() const;
    void setInputChannel(int channel);
    int getInputChannel() const { return inputChannel; }
    void setInputMPEActive(int managerChannel, int memberChannels);
    void syncInputManagerAndMemberChannels();
    // MPE input (channel 17) for a host's plug-in, the user's channel held for the settings file.
    void takeInputAsMpeForHost();
    void determineMidiMode();
    int getMidiMode() const { return midiMode; }
    void handleMidiRPNValue(int channel);

    // Controller bindings and output (MidiOutput.cpp).
    void mappingEnabled(bool on);
    bool isMappingEnabled() const { return mappingEnabled_; }
    void selectParam(Param* param);
    void bindCC(int cc, bool is14Bit, Param* param);
    void clearMapping();
    float ccValueNorm(int cc) const;
    float ccValueNorm(int msb, int lsb) const;
    void setMidiBridge14Bit(bool on) { midiBridge14Bit = on; }
    bool getMidiBridge14Bit() const { return midiBridge14Bit; }
    void setOutputChannel(int channel);
    int getOutputChannel() const;
    bool isMPEOutputActive() const;
    void sendOutputMCM();
    void sendRpnMessage(uint8_t channel, uint16_t rpn, uint16_t value);
    void sendMessage(uint64_t time, uint8_t status, uint8_t data1);
    void sendMessage(uint64_t time, uint8_t status, uint8_t data1, uint8_t data2);
    void sendMessage(uint64_t time, std::vector<uint8_t>& message);
    // The outbox's thread: one message to the virtual output and every port opened for output.
    void sendToPorts(uint64_t time, std::vector<uint8_t>& message);

    // Ports (MidiDrivers.cpp).
    void ensureVirtualInputDrivers();
    void ensureVirtualOutputDrivers();
    std::vector<std::string> getInputDriverNames();
    std::vector<std::string> getOutputDriverNames();
    // Whether the system's MIDI layer took this program's client for that direction (the lists
    // above made its own port): false when there is no MIDI system to list ports of.
    bool hasInputSystem();
    bool hasOutputSystem();
    std::vector<std::string> getEnabledInputDriverNames();
    std::vector<std::string> getEnabledOutputDriverNames();
    void enableInputDriver(const std::string& name);
    void enableOutputDriver(const std::string& name);
    void disableInputDriver(const std::string& name);
    void disableOutputDriver(const std::string& name);
    void openEnabledInputDrivers();
    void openEnabledOutputDrivers();
    void closeInputDrivers();
    void closeOutputDrivers();
    void enableCoreMidiInput(bool on);
    void enableCoreMidiOutput(bool on);
    bool isCoreMidiInputEnabled() const;
    bool isCoreMidiOutputEnabled() const;
    void registerCallback(RtMidiIn* port);
    static void midiCallback(uint64_t time, uint8_t status, uint8_t data1, uint8_t data2, void* userData);

private:
    void noteOn(uint64_t time, int ch, int note, int velocity, bool mpe);
    void noteOff(uint64_t time, int ch, int note, int velocity);
    void controlChange(uint64_t time, int ch, int c, int v, bool mpe);
    // The channel mode messages a host's panic sends. All Notes Off (123) ends each note it
    // covers as that note's note-off would, so a held sustain keeps it sounding until released:
    // on an MPE zone's manager channel every note of the zone, else the notes of its channel.
    // All Sound Off (120) silences everything at once (a sound reset) and frees every key, so the
    // next note-on of a key that was down sounds.
    void allNotesOff(uint64_t time, int ch, bool mpe);
    void allSoundOff();
    void clockTick(uint64_t time);
    void clearClock() { clockCount = 0; }
    void programChange(int program);
    // Enters the zone, or leaves MPE when it is no valid zone: voices stop, sensitivities are set,
    // the settings saved and the change announced.
    void setInputZone(int managerChannel, int memberChannels);
    void learn(int c);
    // The learning itself, on the main thread: `c` arrived after `before`.
    void learnAfter(int c, int before);
    void setBoundParams(int c, int v);
    bool isControllerBound(int cc) const;
    bool operatesAsPlugin() const;
    std::string displayName() const;

    // Scratch copy of a controller's list for the bound-controller step (MIDI thread only).
    std::vector<Param*> boundScratch_;
    // Serialises port input delivered from more than one input thread.
    std::mutex portInputSerial_;
};

// Posts "ZV:RefreshMIDIPorts" / "ZV:RefreshAudioDevices" on the process-wide centre (names in
// Notifications.h).
void notifyMIDIPortsChanged();
void notifyAudioDevicesChanged();
// The setup-change hook given to the virtual input: codes 1-3 refresh the port lists.
void _midiNotification(int code);
