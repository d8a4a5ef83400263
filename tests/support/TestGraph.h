// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small graph for engine tests: a fixed number of ports and nodes, a synth node that records
// what the message queue delivers, simple gain nodes, and a sound device that records calls.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graph.h"
#include "SoundDevice.h"
#include "Vizer.h"
#include "foundation/NotificationCenter.h"

// Records every queued record handed to it.
class RecordingSynthNode : public Node {
public:
    struct Record {
        uint64_t time;
        int type;
        int data;
        float a;
        float b;
    };
    std::vector<Record> received;
    std::function<void(const Record&)> onReceive;  // optional hook, called on the render thread

    RecordingSynthNode(Graph* g) : Node(g, "synth", -1) { received.reserve(4096); }
    void onMessage(uint64_t time, int type, int data, float a, float b) override {
        Record r{time, type, data, a, b};
        received.push_back(r);
        if (onReceive) onReceive(r);
    }
    using Node::onMessage;
    void process() override {}
};

// out = in x gain, where gain is read from a second input (a parameter wired in) or fixed.
class GainNode : public Node {
public:
    int firstPort;
    float fixedGain;
    GainNode(Graph* g, int firstPort, float gain = 1.0f);
    Port& in() const;
    Port& gainIn() const;
    Port& out() const;
    void process() override;
};

// Writes a ramp 0, 1, 2, ... (one step per internal sample, all lanes) to its output, and a
// phase advancing by `phaseStep` per sample; counts its process calls.
class RampSourceNode : public Node {
public:
    int outPort;
    float next = 0.0f;
    float phaseStep;
    float phaseValue = 0.0f;
    int processCount = 0;
    RampSourceNode(Graph* g, int outPort, float phaseStep = 0.0f);
    void process() override;
};

// Copies its input block (collected) into a capture buffer each pass.
class CaptureNode : public Node {
public:
    int inPort;
    int outPort;
    std::vector<float> captured;  // lane 0 of every collected sample, in order
    CaptureNode(Graph* g, int inPort, int outPort);
    void process() override;
};

class TestSoundDevice : public SoundDevice {
public:
    bool started = true;
    int midiSettingsNotifications = 0;
    bool isStarted() override { return started; }
    void notifyMIDIInputSettingsChanged() override { ++midiSettingsNotifications; }

    // MIDI calls, recorded in order. `kind` is "on"/"off" (displayMidiKeyState), "pressure",
    // "change" (note change: value = old note) or "held".
    struct MidiKeyCall {
        std::string kind;
        float value;
        int touch;
        int note;
    };
    std::vector<MidiKeyCall> midiKeyCalls;
    std::vector<int> programChanges;
    std::vector<int> bankChanges;
    int tempoNotifications = 0;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pluginMidi;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> audiobusMidi;
    std::function<void(int)> onProgramChange;  // optional: stands in for the preset library

    void notifyHandleProgramChange(int program) override {
        programChanges.push_back(program);
        if (onProgramChange) onProgramChange(program);
    }
    void notifyHandleBankChange(int bank) override { bankChanges.push_back(bank); }
    void notifyTempoChanged() override { ++tempoNotifications; }
    void displayMidiKeyState(float velocity, int touch, int note, bool active) override {
        midiKeyCalls.push_back({active ? "on" : "off", velocity, touch, note});
    }
    void displayMidiKeyPressure(float pressure, int touch, int note) override {
        midiKeyCalls.push_back({"pressure", pressure, touch, note});
    }
    void displayMidiKeyNoteChange(int note, int oldNote) override {
        midiKeyCalls.push_back({"change", static_cast<float>(oldNote), -1, note});
    }
    void setMidiKeyHeld(int note) override { midiKeyCalls.push_back({"held", 0.0f, -1, note}); }
    void sendPluginMIDI(uint64_t time, std::vector<uint8_t>& bytes) override { pluginMidi.emplace_back(time, bytes); }
    void sendAudiobusMIDI(uint64_t time, std::vector<uint8_t>& bytes) override {
        audiobusMidi.emplace_back(time, bytes);
    }
};

// A UI object that records what the device sends it, with its own notification centre.
class RecordingUI : public ZVSynthUIProtocol {
public:
    platform::NotificationCenter centre;
    std::vector<std::pair<std::string, float>> values;
    std::vector<std::pair<std::string, bool>> hidden;
    // Key-display calls in order: kind ("state", "pressure", "change", "held"), then the
    // arguments in the order of the call.
    struct KeyCall {
        std::string kind;
        float value;
        int a;
        int b;
        bool active;
    };
    std::vector<KeyCall> keyCalls;

    platform::NotificationCenter* notificationCenter() override { return &centre; }
    void uiReceiveValueFromSynth(const std::string& name, float value) override { values.emplace_back(name, value); }
    void uiHiddenFromSynth(const std::string& name, bool h) override { hidden.emplace_back(name, h); }
    void displayMidiKeyStateWithVelocity(float velocity, int touch, int note, bool active) override {
        keyCalls.push_back({"state", velocity, touch, note, active});
    }
    void displayMidiKeyPressure(float pressure, int touch, int note) override {
        keyCalls.push_back({"pressure", pressure, touch, note, false});
    }
    void displayMidiKeyNoteChange(int note, int oldNote) override { keyCalls.push_back({"change", 0.0f, note, oldNote, false}); }
    void setMidiKeyHeldWithNoteIndex(int note) override { keyCalls.push_back({"held", 0.0f, note, -1, false}); }
};

// A graph whose patch is built by a function the test supplies.
class TestGraph : public Graph {
public:
    // What a resting patch tells its nodes, for rigs that pass a node's rest by hand.
    void setResting(bool resting) { resting_ = resting; }
    int portMax;
    int nodeMax;
    std::function<void(TestGraph&)> build;
    RecordingSynthNode* synth = nullptr;
    int stateSwitchBegins = 0;
    int stateSwitchEnds = 0;
    bool poly = true;
    bool legato = false;
    bool held = false;              // the hold switch
    bool arpOn = false;             // the arpeggiator switch
    bool modernMonoLegato = false;
    uint32_t openGates = 0;         // bit v set: voice v's gate is open (isVoiceGateClosed false)
    std::function<float(int, float)> noteScale;  // scaleVoiceNote; identity when empty
    int settingsSaves = 0;          // calls of saveSettings()
    // Stand-ins for the product's storage, settings and preset files.
    bool storagePathsOk = true;     // initStoragePaths' answer
    int settingsLoads = 0;          // calls of loadSettings()
    std::function<void(TestGraph&)> onLoadSettings;  // plays the settings file's part at start-up
    std::vector<std::string> settingsFilesLoaded;    // paths given to loadSettings(path)
    std::vector<std::string> settingsFilesSaved;     // paths given to saveSettings(path)
    struct PresetRead {
        std::string path;
        bool loadControllers;
    };
    std::vector<PresetRead> presetReads;    // every readPreset call, readable or not
    std::vector<std::string> presetWrites;  // every writePreset path, written or not
    // Tests look at ports' phases directly, as no node of the graph does: the graph works them
    // out as if something read them, unless a test clears this to see the graph's own demand.
    bool inspectsPhases = true;
    bool phasesReadLocked() override { return inspectsPhases || Graph::phasesReadLocked(); }

    TestGraph(int portMax = 64, int nodeMax = 64, int oversampling = 4, int voices = 4)
        : Graph(oversampling, voices), portMax(portMax), nodeMax(nodeMax) {}

    bool initStoragePaths() override { return storagePathsOk; }
    void createSignalPath() override {
        if (build) build(*this);
        setSignalPathReady();
    }
    int getNodeIndexMax() override { return nodeMax; }
    int getPortIndexMax() override { return portMax; }
    Node* synthNode() override { return synth; }
    RecorderNode* recorderNode() override { return nullptr; }
    KeyBoard* keyBoard() override { return nullptr; }
    void setPolyphonic(bool p) override { poly = p; }
    bool getPolyphonic() override { return poly; }
    bool isOperatingAsPoly() override { return poly; }
    void setLegato(bool l) override { legato = l; }
    bool getLegato() override { return legato; }
    bool useModernMonoLegato() override { return modernMonoLegato; }
    bool isSynthHeld() override { return held; }
    bool toggleHold() override { return false; }
    void triggerRibbonGate(float) override {}
    bool isArpOn() override { return arpOn; }
    void beginStateSwitch() override { ++stateSwitchBegins; }
    void endStateSwitch() override { ++stateSwitchEnds; }
    // A minimal preset file: the globals the facade reads (ver, description, bank, name) and the
    // saved parameters' values. False when the file cannot be opened.
    bool readPreset(const std::string& path, std::string& description, std::string& bank, std::string& name,
                    bool loadControllers, bool flag) override;
    bool writePreset(const std::string& path, const std::string& description, const std::string& bank,
                     const std::string& name) override;
    void saveSettings() override { ++settingsSaves; }
    void loadSettings() override {
        ++settingsLoads;
        if (onLoadSettings) onLoadSettings(*this);
    }
    void saveSettings(const std::string& path) override { settingsFilesSaved.push_back(path); }
    void loadSettings(const std::string& path) override { settingsFilesLoaded.push_back(path); }
    bool isVoiceGateClosed(int v) override { return v < 0 || v >= 32 || !(openGates >> v & 1u); }
    float scaleVoiceNote(int v, float note) override { return noteScale ? noteScale(v, note) : note; }
    bool isParamNameLocked(const std::string&) override { return false; }

    // Adds a node at the next free node index.
    template <class T, class... Args>
    T* add(const std::string& name, Args&&... args) {
        auto* n = new T(this, std::forward<Args>(args)...);
        addNode(name, n, nextNodeIndex++);
        return n;
    }
    int nextNodeIndex = 0;
};

// A patch of the recording synthesizer node alone.
inline void buildSynthOnly(TestGraph& g) { g.synth = g.add<RecordingSynthNode>("synth"); }

// A graph with its facade and device, set up and powered, ready to render.
struct TestEngine {
    TestSoundDevice device;
    std::unique_ptr<TestGraph> graph;
    std::unique_ptr<Vizer> vizer;

    explicit TestEngine(std::function<void(TestGraph&)> build, int portMax = 64, int nodeMax = 64,
                        int oversampling = 4);
    ~TestEngine();
    // Sets the slice length (host frames) and re-syncs the block constants.
    void setSlice(int hostFrames);
};
