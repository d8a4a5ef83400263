#pragma once
// The engine facade: the one way into the engine for everything outside it. It borrows the
// audio device and the graph and owns the storage roots.
//
// This holds the construction, the life-cycle flags and the forwards that the graph itself
// needs; the rest of the facade's operations build on them.

#include <string>

class Bundle;
class Graph;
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

private:
    SoundDevice* device_;
    std::string settingsSuffix_;
    std::string patchSuffix_;
    std::string displayName_;
    bool asPlugin_;
    Bundle* bundle_;
    Graph* graph_;
    bool activated_ = true;
    bool powered_ = false;
    bool backgrounded_ = false;
};
