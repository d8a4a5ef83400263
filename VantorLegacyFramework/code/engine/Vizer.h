#pragma once
// The engine facade: the one way into the engine for everything outside it. It borrows the
// audio device and the graph and owns the storage roots.
//
// This holds the construction, the life-cycle flags and the forwards that the graph itself
// needs; the rest of the facade's operations build on them.

#include <cstdint>
#include <string>
#include <vector>

class Bundle;
class Graph;
class Midi;
class SoundDevice;
struct DspGlobals;

class Vizer {
public:
    Vizer(SoundDevice* device, Graph* graph, const std::string& settingsSuffix, const std::string& patchSuffix,
          const std::string& displayName, bool asPlugin, const std::string& resourcesRoot,
          const std::string& appDocumentsRoot, const std::string& sharedDocumentsRoot, const std::string& cachesRoot);
    ~Vizer();
    Vizer(const Vizer&) = delete;
    Vizer& operator=(const Vizer&) = delete;

    static int getDefaultControllerTypeTop() { return 16; }
    static int getDefaultControllerTypeBottom() { return 3; }

    bool isActivated() const;
    void deactivate();
    void setPowered(bool on) { powered_ = on; }
    bool isPowerOn() const;
    void setBackgrounded(bool backgrounded) { backgrounded_ = backgrounded; }

    SoundDevice* device() const { return device_; }
    Graph* graph() const;
    DspGlobals* globals() const;
    Bundle* bundle() const { return bundle_; }
    Midi* midi() const { return midi_; }
    const std::string& settingsSuffix() const { return settingsSuffix_; }
    const std::string& patchSuffix() const { return patchSuffix_; }
    const std::string& displayName() const { return displayName_; }
    bool operatesAsPlugin() const { return asPlugin_; }

    // Moves the widget mapped to a parameter name (the parameters' UI callback lands here).
    void uiReceiveValueFromSynth(const std::string& name, float value);
    void notifyMIDIInputSettingsChanged();

    // Arpeggio notes go out as MIDI: active, send notes, send arpeggiator notes and the
    // arpeggiator on.
    bool getSendArpNotes() const;
    // Note velocities go out as played (true when inactive).
    bool getSendVelocity() const;
    // Queues a MIDI channel message for the render thread to send, stamped with the host time now.
    void sendMidiChannelMessage(int status, int data1, int data2);

    // Performance and MIDI operations.
    void allVoicesOff();
    void setActiveTempo(float bpm);
    // Queues one MIDI message (type = status, channel in the record's data) for the render thread.
    void sendMidiMessage(uint64_t time, int status, int channel, int data1, int data2);
    // A host MIDI event at a frame offset of the current buffer (render thread).
    void interAppMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, int frameOffset);
    void openEnabledMidiDrivers();
    void sendAudiobusMIDI(uint64_t time, std::vector<uint8_t>& bytes);
    void sendPluginMIDI(uint64_t time, std::vector<uint8_t>& bytes);

private:
    SoundDevice* device_;
    std::string settingsSuffix_;
    std::string patchSuffix_;
    std::string displayName_;
    bool asPlugin_;
    Bundle* bundle_;
    Graph* graph_;
    Midi* midi_;
    bool activated_ = true;
    bool powered_ = false;
    bool backgrounded_ = false;
};
