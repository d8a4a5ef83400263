// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine facade: the one way into the engine for everything outside it. It borrows the
// audio device and the graph and owns the storage roots.
//
// Implemented in Vizer.cpp (construction, start-up, life cycle, presets and the forwards the
// graph needs), VizerPreferences.cpp, VizerParameters.cpp and VizerOperations.cpp.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Param.h"

class Bundle;
class Graph;
class KeyBoard;
class Midi;
class SoundDevice;
struct DspGlobals;
struct AudioDeviceInfo;
struct SoundSystems;
enum class SilenceWarning : int;

// One stereo frame of a recording: left, right (the same type SoundDevice.h declares).
typedef float float2 __attribute__((vector_size(8)));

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
    // Stops all sound at once (Graph::requestReset): voices, envelopes and every module's tail;
    // parameters and the patch stay. Any thread; the render thread applies it at the start of its
    // next slice. Nothing once deactivated.
    void resetSound();
    // The host stopped rendering (deactivated, or stopped processing): a preset or state load
    // waits on no render from now until the next buffer (Graph::renderStopped). Any thread.
    void renderStopped();
    void setActiveTempo(float bpm);
    // Queues one MIDI message (type = status, channel in the record's data) for the render thread.
    void sendMidiMessage(uint64_t time, int status, int channel, int data1, int data2);
    // A host MIDI event at a frame offset of the current buffer (render thread).
    void interAppMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, int frameOffset);
    void openEnabledMidiDrivers();
    void sendAudiobusMIDI(uint64_t time, std::vector<uint8_t>& bytes);
    void sendPluginMIDI(uint64_t time, std::vector<uint8_t>& bytes);

    // Looper: forwards to the graph's recorder node; nothing (false, empty) when inactive or
    // without one.
    void playTrigger();
    void recordTrigger();
    void overdubTrigger(bool on);
    void copyTrigger();
    void undoTrigger();
    void clearTrigger();
    void shareTrigger();
    void stopRecorder();
    bool isRecordActive();
    bool isPlayActive();
    bool isOverdubActive();
    bool hasRecording();
    std::string recorderSaveCD(double* duration);
    void loadFileIntoRecordBuffer(const std::string& path, const std::string& name);
    void processRecorderUI();

    // Recorder files and looper feedback: forwards to the device when active (the neutral value
    // otherwise).
    bool isRecorderSupported();
    void audioCopy(const std::string& path, const std::string& name, double duration);
    void audioOpenWith(const std::string& path, const std::string& name, double duration);
    unsigned readFromWavFile(const std::string& path, int index, unsigned maxFrames);
    bool saveToWavFile(const std::string& path, int index, unsigned frames, bool convert);
    std::string readRecordingMeta(int index);
    void writeRecordingMeta(int index, const std::string& text);
    void clearRecordingMeta(int index);
    // Empties the slot's recording and seam-tail files and deletes its meta text.
    void resetRecorderFiles(int index);
    // Frames of the slot's recording file and of its seam-tail file.
    void recorderSizes(int index, int& length, int& tailLength);
    void chunkFromFile(int index, int frameOffset, float2* destination, int frames, bool wait, long startMs);
    void chunkToFile(int index, int frameOffset, const float2* source, int frames, long startMs);
    int currentRecorderIndex();
    void currentRecorderIndex(int index);
    void playTriggerChanged(bool on);
    void recordTriggerChanged(bool on);
    void overdubTriggerChanged(bool on);
    // The graph's beat reference starts again at the next buffer; then the device's.
    void resetToBeatTime();
    // The shared documents root followed by the path; no activation test.
    std::string docPath(const std::string& path) const;
    // The looper's copy and share export in CD format (true when inactive).
    bool getShareWithCDQuality() const;

    // ---- parameters and host parameter blocks ----
    // Two index spaces: the parameter index (position in the graph's parameter list, the widget's
    // tag) and the node index (slot in the node table, the host's parameter address).

    // A host parameter block, called with the parameter's node index and the value as given.
    using HostParamBlock = std::function<void(uint64_t address, float value)>;
    // Borrowed, not copied: the audio unit owns the blocks and outlives the facade's use of them.
    void setHostParamTouch(const HostParamBlock* block) { hostParamTouch_ = block; }
    void setHostParamChange(const HostParamBlock* block) { hostParamChange_ = block; }
    void setHostParamRelease(const HostParamBlock* block) { hostParamRelease_ = block; }

    // User-interface gestures by parameter index or name: set the value, then tell the host.
    void modularValueTouched(int index, float value);
    void modularValueChanged(int index, float value);
    void modularValueReleased(int index, float value);
    void modularValueInstant(int index, float value);
    void modularValueTouched(const std::string& name, float value);
    void modularValueChanged(const std::string& name, float value);
    void modularValueReleased(const std::string& name, float value);
    void modularValueInstant(const std::string& name, float value);
    // Sets the parameter itself; the host is not told.
    void modularValueChanged(Param* param, float value);
    // A value from the host, by node index; message type 1 (outside a render slice) or 2 (at a
    // frame offset inside it). Never echoed back to the host.
    void modularValueChangedByHost(int index, float value, int type, int offset);

    int getParameterIndex(const std::string& name);
    bool hasParameter(const std::string& name);
    float getParamValue(const std::string& name);
    float getParamValue(int index);  // node index
    Param* getParameter(const std::string& name);
    Param* getParameter(int index);  // node index
    Param* getParamByIndex(int index);
    Param::Range getParamRange(const std::string& name);

    void uiHiddenFromSynth(const std::string& name, bool hidden);
    void applyUIChanges();
    // A locked parameter ignores MIDI controller input.
    void setLockForParam(int index, bool locked);

    // ---- performance, MIDI, recorder and device operations ----
    void voiceOn(int voice, float note, float velocity);
    void voiceOff(int voice);
    void voiceHeld(int voice);
    void noteForVoice(int voice, float note);
    void pressureForVoice(int voice, float value);
    void timbreForVoice(int voice, float value);
    void angleForVoice(int voice, float value);
    void pitchBend(float value);
    void modWheel(float value);
    void heldVoicesOff();
    void setPitchCV(float value);

    void changeTempo(float bpm);
    float getTempo();
    float getEffectiveTempo();
    bool checkChangedTempoAndReset();
    bool isHold();
    void toggleHold();
    void lockScale(bool locked) { scaleLocked_ = locked; }
    bool isScaleLocked() const { return scaleLocked_; }
    void lockArpeggiator(bool locked);
    bool isArpeggiatorLocked() const { return arpeggiatorLocked_; }
    void setPolyphonic(bool poly);
    bool getPolyphonic();
    void setLegato(bool legato);
    bool getLegato();
    void setVoiceLimit(float limit);
    float getVoiceLimit();
    void setLocalControlEnabled(bool enabled) { localControlEnabled_ = enabled; }
    bool isLocalControlEnabled() const { return localControlEnabled_; }
    void setAcceleration(double x, double y, double z);
    Node* getSynthNode();
    SilenceWarning getSilenceWarning();

    void initArpeggio();
    void readArpeggio(const std::string& path);
    bool writeArpeggio(const std::string& path);
    bool isArpeggiatorOn();
    void setArpeggiatorSortOrder(int value);
    void setArpeggiatorVelocityMode(int value);
    void setArpeggiatorDirection(int value);
    void setArpeggiatorStepSize(int value);
    void setArpeggiatorOctaveRange(int value);
    void setArpeggiatorPatternLength(int value);  // clamped to 0..7 (steps minus one)
    int getArpeggiatorSortOrder();
    int getArpeggiatorVelocityMode();
    int getArpeggiatorDirection();
    int getArpeggiatorStepSize();
    int getArpeggiatorOctaveRange();
    int getArpeggiatorPatternLength();
    void processArpUI();

    void setMidiInputChannel(int channel);
    int getMidiInputChannel() const;
    void setMidiOutputChannel(int channel);
    int getMidiOutputChannel() const;
    bool isMPEInputActive() const;
    bool isMPEOutputActive() const;
    std::vector<std::string> getMidiInputDriverNames();
    std::vector<std::string> getMidiOutputDriverNames();
    // After the lists above: whether a MIDI system answered (none: the lists are empty for want
    // of one, not of ports).
    bool isMidiInputSystemPresent() const;
    bool isMidiOutputSystemPresent() const;
    std::vector<std::string> getEnabledMidiInputDriverNames();
    std::vector<std::string> getEnabledMidiOutputDriverNames();
    void enableMidiInputDriver(const std::string& name);
    void disableMidiInputDriver(const std::string& name);
    void enableMidiOutputDriver(const std::string& name);
    void disableMidiOutputDriver(const std::string& name);
    void enableCoreMidiInput(bool on);
    void enableCoreMidiOutput(bool on);
    bool isCoreMidiInputEnabled() const;
    bool isCoreMidiOutputEnabled() const;
    void midiMappingEnabled(bool on);
    bool isMidiMappingEnabled() const;
    void clearMapping();
    void setMidiBridge14Bit(bool on);
    bool getMidiBridge14Bit() const;

    // Controller assignments, by parameter index.
    void readMapping(const std::string& path);
    bool writeMapping(const std::string& path);
    void readPgmMapping(const std::string& path);
    bool writePgmMapping(const std::string& path);
    void clearPgmMapping();
    void selectParamForMapping(int index);
    int ccForParam(int index);
    // cc outside 0..119 removes the assignment.
    void setMappingForParam(int index, int cc);
    bool isParamMapping14bit(int index);
    void setParamMapping14bit(int index, bool is14Bit);

    void pasteTrigger();
    void audioPaste();
    void panic();
    void* getLinkRef();
    void setLinkSessionTempoCallback(void* callback, void* context);
    void* setupLink(void* a, void* b);
    bool isLinkEnabled();
    std::map<std::string, AudioDeviceInfo> getAudioDevices();
    std::string getEnabledAudioDevice();
    unsigned getSoundDeviceIndex();
    void enableAudioDevice(const std::string& name, bool save);
    // The device's sound systems (none without a device) and the choice of one; see SoundDevice.
    SoundSystems getSoundSystems();
    bool chooseSoundSystem(const std::string& name);
    // Controller types 16 and 32 belong in the top controller strip.
    static bool isTopControllerType(int type) { return type == 16 || type == 32; }

    // ---- start-up, life cycle, presets and settings files, current names ----
    // Start-up: storage, signal path, MIDI ports, settings, then the engine state file (standalone)
    // or the given preset. False only when the storage set-up fails; the facade then stays
    // unpowered.
    bool init(const std::string& bank, const std::string& preset);
    void setInterfaceReady(bool ready) { interfaceReady_ = ready; }
    bool getInterfaceReady() const { return interfaceReady_; }

    // Marks a render call inside the engine for as long as it lives. The render entry points hold
    // one around all their use of the graph and the device, take graph() once inside it and
    // check it and isPowerOn() before use (deactivate may clear the flag between two calls, but
    // the graph stays alive until the scope closes); deactivate() waits until no scope is open.
    // Lock-free: one atomic step on entry and exit.
    class RenderScope {
    public:
        explicit RenderScope(Vizer* vizer) : vizer_(vizer) {
            if (vizer_) vizer_->renderCalls_.fetch_add(1, std::memory_order_seq_cst);
        }
        ~RenderScope() {
            if (vizer_) vizer_->renderCalls_.fetch_sub(1, std::memory_order_seq_cst);
        }
        RenderScope(const RenderScope&) = delete;
        RenderScope& operator=(const RenderScope&) = delete;

    private:
        Vizer* vizer_;
    };
    // How long deactivate() waits for the render calls inside the engine to leave.
    static constexpr double kRenderWaitSeconds = 1.0;
    // Render calls inside the engine right now.
    int renderCallsInside() const { return renderCalls_.load(std::memory_order_seq_cst); }

    // description, bank and name are in/out: a non-empty argument wins over the file's value.
    bool readPreset(const std::string& path, std::string& description, std::string& bank, std::string& name,
                    bool loadControllers, bool flag);
    bool readPreset(const std::string& path, std::string& description, std::string& bank, std::string& name);
    // Whether readPreset would take the file; false while inactive.
    bool canReadPreset(const std::string& path);
    bool writePreset(const std::string& path, const std::string& bank, const std::string& name);
    // What writePreset would write, in memory, with the same effect on the current names.
    std::optional<std::vector<uint8_t>> presetBytes(const std::string& bank, const std::string& name);
    void newPreset();
    void randomPreset();
    std::string readDescription(const std::string& path);
    void writeDescription(const std::string& path, const std::string& text);
    // Writes the live patch to the engine state file in the caches root (standalone only). False
    // when it could not be written (the earlier file is then kept); true when there was nothing
    // to write.
    bool writePatchState();
    // How many times the patch was edited or read since the start (any thread): a host that is
    // told when the patch changed outside its controls compares two readings.
    uint64_t patchEdits() const { return patchEdits_.load(std::memory_order_acquire); }
    // The engine state file (in the caches root).
    std::string patchStateFile() const { return patchStatePath(); }
    std::string getCurrentDescription() const { return currentDescription_; }
    std::string getCurrentBankName() const { return currentBankName_; }
    std::string getCurrentPresetName() const { return currentPresetName_; }
    void setCurrentBankName(const std::string& name);
    void setCurrentPresetName(const std::string& name);
    void loadSettings(const std::string& path);
    void saveSettings(const std::string& path);
    // Ask the device to post its notification; nothing without a device or once deactivated.
    void notifySettingsChanged();
    void notifyAllNotesOff();
    void notifyKeyboardOffsetLoaded();

    // ---- user preferences ----
    // Graph-held: stored in the graph and saved to the settings file; false when inactive unless
    // noted.
    void setBackgroundAudio(bool on);
    bool getBackgroundAudio() const;
    void setRecorderBeep(bool on);
    bool getRecorderBeep() const;
    void setMeasurementMode(bool on);
    bool getMeasurementMode() const;
    void setEcoMode(bool on);
    bool getEcoMode() const;
    void setTooltips(bool on);
    bool getTooltips() const;
    void setDefaultFromPreset(bool on);
    bool getDefaultFromPreset() const;
    void setKnobsCircular(bool on);
    bool getKnobsCircular() const;
    void setDisplayMod(bool on);
    bool getDisplayMod() const;
    void setDisplayScope(bool on);
    bool getDisplayScope() const;
    void setDisplayRotate(bool on);
    bool getDisplayRotate() const;
    void setDisplayWalls(bool on);
    bool getDisplayWalls() const;
    void setDisplayGrid(bool on);
    bool getDisplayGrid() const;
    void setDisplayPath(bool on);
    bool getDisplayPath() const;
    void setShareWithAudioCopy(bool on);
    bool getShareWithAudioCopy() const;
    void setShareWithCDQuality(bool on);
    void setSendNotes(bool on);
    bool getSendNotes() const;
    void setSendArp(bool on);
    bool getSendArp() const;
    void setSendPolyPressure(bool on);
    bool getSendPolyPressure() const;
    void setSendChannelPressure(bool on);
    bool getSendChannelPressure() const;
    void setSendVelocity(bool on);
    void setSendKnobsSwitches(bool on);
    bool getSendKnobsSwitches() const;
    void setPitchBendRange(int semitones);
    int getPitchBendRange() const;                 // 2 when inactive
    void setModWheelRange(float range, bool save);  // saves only when asked to
    float getModWheelRange() const;                // 1 when inactive
    // Controller strips belong to the preset: their setters write the engine state file instead.
    void setControllerTypeTop(int type);
    int getControllerTypeTop() const;     // 16 when inactive
    void setControllerTypeBottom(int type);
    int getControllerTypeBottom() const;  // 3 when inactive
    void setControllerHiddenTop(bool hidden);
    bool getControllerHiddenTop() const;  // true when inactive
    void setControllerHiddenBottom(bool hidden);
    bool getControllerHiddenBottom() const;
    void setCpuUsage(float usage);  // stored only, never saved
    float getCpuUsage() const;
    // Keyboard notes go out as MIDI: active, send notes, and not while the arpeggiator sends its
    // own notes.
    bool getSendKeyboardNotes() const;

    // Facade-held: returned whatever the activated flag.
    void setCableMotion(bool on);
    bool getCableMotion() const { return cableMotion_; }
    void setLeftHanded(bool on);
    bool getLeftHanded() const { return leftHanded_; }
    void setLoadControllersFromPreset(bool on);
    bool getLoadControllersFromPreset() const { return loadControllersFromPreset_; }
    void setLoadPitchBendFromPreset(bool on);
    bool getLoadPitchBendFromPreset() const { return loadPitchBendFromPreset_; }
    void setLoadFromPreset(bool on);
    bool getLoadFromPreset() const { return loadFromPreset_; }
    void setLoadMappingFromPreset(bool on);
    bool getLoadMappingFromPreset() const { return loadMappingFromPreset_; }
    void setRibbon1ReturnsToZero(bool on);
    bool getRibbon1ReturnsToZero() const { return ribbon1ReturnsToZero_; }
    void setRibbon2ReturnsToZero(bool on);
    bool getRibbon2ReturnsToZero() const { return ribbon2ReturnsToZero_; }
    void setVerticalModulation(bool on);
    bool getVerticalModulation() const { return verticalModulation_; }
    void setForceTouch(bool on);
    bool getForceTouch() const { return forceTouch_; }
    void setSilentPresetChanges(bool on);
    bool getSilentPresetChanges() const { return silentPresetChanges_; }
    void setProcessAudioInput(bool on, bool save);
    bool getProcessAudioInput() const { return processAudioInput_; }

private:
    SoundDevice* device_;
    std::string settingsSuffix_;
    std::string patchSuffix_;
    std::string displayName_;
    bool asPlugin_;
    Bundle* bundle_;
    Graph* graph_;
    Midi* midi_;
    // Atomic: deactivate() clears it and then waits for the render calls, which test it inside
    // their RenderScope (the two orders must be seen the same way by both threads).
    std::atomic<bool> activated_{true};
    std::atomic<uint64_t> patchEdits_{0};
    bool powered_ = false;
    bool backgrounded_ = false;

    // ---- start-up, life cycle, presets and preferences state ----
    bool cableMotion_ = true;
    bool leftHanded_ = false;
    bool loadControllersFromPreset_ = true;
    bool loadPitchBendFromPreset_ = false;
    bool loadFromPreset_ = false;
    bool loadMappingFromPreset_ = false;
    bool ribbon1ReturnsToZero_ = true;
    bool ribbon2ReturnsToZero_ = true;
    bool verticalModulation_ = false;
    bool forceTouch_ = false;
    bool silentPresetChanges_ = true;
    bool processAudioInput_ = false;
    bool interfaceReady_ = false;
    std::string currentDescription_;
    std::string currentBankName_;
    std::string currentPresetName_;
    // Render calls inside the engine (RenderScope); deactivate() waits for it to reach 0.
    std::atomic<int> renderCalls_{0};
    // The flag alone, as the guarded operations test it (a graph is needed to do anything).
    bool active() const { return activated_ && graph_; }
    std::string patchStatePath() const;
    // A preference setter: when active, store the value, then save the settings file.
    template <class T>
    void setGraphPreference(T Graph::*field, T value);
    void setFacadePreference(bool Vizer::*field, bool value);
    // A graph-held preference, or `inactive` when the facade is not active.
    template <class T>
    T graphPreference(T Graph::*field, T inactive) const;

    // ---- parameter, host-block and performance state ----
    const HostParamBlock* hostParamTouch_ = nullptr;
    const HostParamBlock* hostParamChange_ = nullptr;
    const HostParamBlock* hostParamRelease_ = nullptr;
    bool scaleLocked_ = false;
    bool arpeggiatorLocked_ = false;
    bool localControlEnabled_ = true;
    // The graph / the device while the activated flag is set, else null: once deactivated the
    // facade must reach neither, as both may be torn down.
    Graph* activeGraph() const { return activated_ ? graph_ : nullptr; }
    SoundDevice* activeDevice() const { return activated_ ? device_ : nullptr; }
    KeyBoard* activeKeyBoard() const;
    void gesture(Param* param, float value, bool touch, bool change, bool release);
};
