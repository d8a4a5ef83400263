// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The abstract base of a patch: every port, node, parameter, jack and wire of the synthesizer,
// the render pass over them, the message queue into the render thread, block timing, tempo and
// the user settings kept with the patch. The product subclass decides the patch through the
// pure virtual operations.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Dsp.h"
#include "DspGlobals.h"
#include "EngineQuality.h"
#include "Float4.h"
#include "Jack.h"
#include "Locks.h"
#include "Node.h"
#include "OnePoleSmoother.h"
#include "Param.h"
#include "ParamEchoes.h"
#include "Port.h"
#include "RenderGate.h"
#include "RenderProgress.h"
#include "SynthMessage.h"
#include "ZeroPages.h"
#include "foundation/CircularBuffer.h"
#include "foundation/RandomSource.h"

class Vizer;
class KeyBoard;
class RecorderNode;

// What the output stage makes of the output's silence: no key held (nothing to say), a held key
// that is not heard (Silent), a held key heard (Sounding), or the host's input sounding into a
// patch that reads it while nothing comes out (SilentInput: an effect that passes nothing on).
enum class SilenceWarning : int { NoGate = 0, Silent = 1, Sounding = 2, SilentInput = 3 };

// Per-phase history and Catmull-Rom weights of the product's output decimator.
struct InterpolationEntry {
    float4 history[4];
    float w0, w1, w2, w3;
    float t;
    int i;
};

class Graph {
public:
    // Bytes of the message queue into the render thread.
    static constexpr size_t kMessageQueueBytes = 16384;

    // ---- Holds ----
    // Three guards keep the patch's structure whole among its threads. They are private and taken
    // only through these holders, each for one scope:
    // - the cable list (`wires`, a wire's colour) among the threads that are not rendering (the
    //   panel, a preset load, a state save): WiresRead, WiresWrite;
    // - the node tables (`nodesByName`, `processingList`, `params`) among the same threads:
    //   NodesRead, NodesWrite;
    // - the render gate between a render slice and an edit of the cables or the graph's teardown:
    //   SliceHold on the render thread, which never waits (a slice that finds an edit in the way
    //   renders silence), and PatchEdit on any other, which also takes WiresWrite.
    // The render thread takes neither lock. A function that expects its caller to hold one of them
    // ends its name in `Locked` and says in its comment which hold; every other function takes
    // what it needs itself.
    class WiresRead {
    public:
        explicit WiresRead(const Graph& g) : hold_(g.wiresLock_) {}

    private:
        ReadLock hold_;
    };
    class WiresWrite {
    public:
        explicit WiresWrite(const Graph& g) : hold_(g.wiresLock_) {}

    private:
        WriteLock hold_;
    };
    class NodesRead {
    public:
        explicit NodesRead(const Graph& g) : hold_(g.nodesLock_) {}

    private:
        ReadLock hold_;
    };
    class NodesWrite {
    public:
        explicit NodesWrite(const Graph& g) : hold_(g.nodesLock_) {}

    private:
        WriteLock hold_;
    };
    // The render thread's hold on the gate for one slice; render only when entered().
    class SliceHold {
    public:
        explicit SliceHold(Graph& g) noexcept : slice_(g.renderGate_) {}
        bool entered() const noexcept { return slice_.entered(); }

    private:
        RenderSlice slice_;
    };
    // Slices that found an edit in the way (any thread, for tests and diagnostics).
    uint64_t skippedSlices() const noexcept { return renderGate_.skippedSlices(); }

    alignas(64) float4 zeroBlock[kMaxBlockSize];
    alignas(64) float4 scratchBlockA[kMaxBlockSize];
    alignas(64) float4 scratchBlockB[kMaxBlockSize];
    Vizer* vizer = nullptr;
    DspGlobals globals;
    bool ecoMode = true;
    // Written by the render pass and read by the panel's thread, hence atomic (relaxed: each is a
    // value of its own, read for display or for the next block).
    std::atomic<bool> linkEnabled{false};
    std::atomic<bool> linkConnected{false};
    std::atomic<float> tempo{120.0f};
    std::atomic<float> activeTempo{120.0f};
    std::atomic<float> linkTempo{0.0f};
    std::atomic<float> currentLevelAtTrunk{0.0f};
    std::atomic<SilenceWarning> silenceWarning{SilenceWarning::NoGate};
    // Set by the audio bridge every block: a cable reads the host's input and the input carried
    // sound within the last half second.
    std::atomic<bool> inputSounding{false};
    std::atomic<bool> bridgeOutputSounding{false};
    bool tempoChanged = false;
    int octave = 48;
    bool backgroundAudio = false;
    bool recorderBeep = true;
    bool measurementMode = false;
    bool tooltips = true;
    bool defaultFromPreset = false;
    bool knobsCircular = false;
    int pitchBendRange = 2;
    float managerPitchBendSensitivity = 0.0f;
    float memberPitchBendSensitivity = 0.0f;
    float modWheelRange = 1.0f;
    int controllerTypeTop = 0;
    int controllerTypeBottom = 0;
    bool controllerHiddenTop = true;
    bool controllerHiddenBottom = false;
    bool sendNotes = true;
    bool sendArp = false;
    bool sendPolyPressure = false;
    bool sendChannelPressure = false;
    bool sendVelocity = false;
    bool sendKnobsSwitches = false;
    bool displayMod = true;
    bool displayScope = true;
    bool displayRotate = false;
    bool displayWalls = true;
    bool displayGrid = true;
    bool displayPath = true;
    bool shareWithAudioCopy = false;
    bool shareWithCDQuality = true;
    bool phaseTracking = true;
    // Whether the nodes work out phases in this pass: tracking is on and something reads them
    // (phasesRead). Set at the start of every pass; nodes test this rather than phaseTracking.
    bool phasesInUse = true;
    std::atomic<uint32_t> noteOffFlipMask{0};
    float cpuUsage = 0.0f;
    std::vector<Wire*> wires;
    std::map<std::string, Node*> nodesByName;
    std::map<int, std::string> programChangeMap;
    std::vector<Node*> processingList;
    std::vector<Param*> params;
    std::vector<Jack*> jacks;
    int nextParamIndex = 0;
    Port sparePort;
    Port* ports = nullptr;
    Node** nodes = nullptr;
    int interpolationPhases;
    float4 decimatorCarry{};
    InterpolationEntry* interpolationTable = nullptr;
    // The decimator's carry and history all +0: from a block of +0 it gives +0 and stays so.
    bool decimatorSilent() const;
    platform::CircularBuffer messageQueue;
    dsp::OnePoleSmoother outputGain;
    dsp::OnePoleSmoother bridgeGain;
    std::atomic<bool> signalPathReady{false};
    std::atomic<bool> dynamicProcessingAllowed{false};
    std::atomic<bool> dynamicProcessingRequested{false};
    std::atomic<bool> switchingState{false};
    std::atomic<bool> processingSynthMessages{true};
    std::atomic<int64_t> programChangeHoldFrames_{0};
    double secondsPerHostTick = 1e-9;
    double hostTicksPerSecond = 1e9;
    bool firstRenderInBuffer_ = true;
    // Timing of the current host buffer.
    unsigned inNumberFrames_ = 0;
    unsigned framesIntoBuffer_ = 0;
    double sampleTimeAtBufferEnd_ = 0.0;
    uint64_t machTimeAtBufferBegin_ = 0;
    uint64_t hostTimeAtBufferEnd_ = 0;
    double secondsAtBufferEnd_ = 0.0;
    double beatTimeAtBufferBegin_ = 0.0;
    double beatTimeAtBufferEnd_ = 0.0;
    double beatReferenceSampleTime = 0.0;
    // Whether beatReferenceSampleTime holds a buffer's start: a host may well start at sample 0.
    bool beatReferenceSet = false;
    std::atomic<bool> midiInputSeen{false};
    std::atomic<bool> midiOutputSeen{false};
    // Random sources of the node library. They belong to the graph rather than the process, so
    // two engines in one process never share or race on them; tests reset them for exact renders.
    dsp::DrandState oscillatorRandom;  // drift of every oscillator
    dsp::DrandState filterRandom;      // drift of the ladder filters
    dsp::DrandState benderRandom;      // the benders' wow and flutter
    // Where the nodes' seeds and the arpeggiator's random choices come from: the source in force
    // on the thread that built the graph (a plug-in instance's or the desktop program's own,
    // seeded alike in every run, or the process's). Held here, so the render thread draws with no
    // thread-local look-up; the source outlives the graph.
    platform::RandomSource* random;

    Graph(int oversampling, int voices);
    virtual ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // Product operations, in slot order.
    virtual bool initStoragePaths() = 0;
    virtual void createSignalPath() = 0;
    virtual int getNodeIndexMax() = 0;
    virtual int getPortIndexMax() = 0;
    // Ports record their history only once someone read it; the graph keeps those ports apart,
    // so the end of a pass visits them alone.
    void noteHistoryReader(Port* port);
    void forgetHistoryReader(Port* port);
    void postProcessPorts();
    // Render thread: a parameter left the state a pass leaves it in (it produced its block, or a
    // host event prefilled part of it), so the end of the pass must post-process it. Without
    // room in the list (never with the parameters the graph was built with) every parameter is.
    void noteParamTouched(Param& param) {
        if (param.touchListed) return;
        if (touchedParams_.size() == touchedParams_.capacity()) {
            touchedOverflow_ = true;
            return;
        }
        param.touchListed = true;
        touchedParams_.push_back(&param);
    }
    // Whether any node reads phases for itself (an oscillator's sync input, say); the nodes
    // that pass phases on need them only then. Render thread, under the slice's hold (no cable
    // changes meanwhile).
    virtual bool phasesReadLocked();
    // Render thread, at a pass's start: sets phasesInUse, and each node's own flag, which only
    // the nodes whose phases reach a reader keep (GraphPhaseDemand.cpp). Worked out again when
    // the cables change.
    void updatePhaseDemand();
    virtual Node* synthNode() = 0;
    virtual RecorderNode* recorderNode() = 0;
    virtual KeyBoard* keyBoard() = 0;
    virtual void setPolyphonic(bool poly) = 0;
    virtual bool getPolyphonic() = 0;
    virtual bool isOperatingAsPoly() = 0;
    virtual void setLegato(bool legato) = 0;
    virtual bool getLegato() = 0;
    virtual bool useModernMonoLegato() = 0;
    virtual bool isSynthHeld() = 0;
    virtual bool toggleHold() = 0;
    virtual void triggerRibbonGate(float value) = 0;
    virtual bool isArpOn() = 0;
    virtual void beginStateSwitch() = 0;
    virtual void endStateSwitch() = 0;
    virtual bool readPreset(const std::string& path, std::string& description, std::string& bank, std::string& name,
                            bool loadControllers, bool flag) = 0;
    // Whether readPreset would take the file (checked before an undo step is spent on it).
    virtual bool canReadPreset(const std::string& /*path*/) { return true; }
    virtual bool writePreset(const std::string& path, const std::string& description, const std::string& bank,
                             const std::string& name) = 0;
    // The bytes writePreset would write, made in memory; none where a graph cannot make them.
    virtual std::optional<std::vector<uint8_t>> presetBytes(const std::string& /*description*/,
                                                            const std::string& /*bank*/, const std::string& /*name*/) {
        return std::nullopt;
    }
    virtual void saveSettings() = 0;
    virtual void loadSettings() = 0;
    virtual void saveSettings(const std::string& path) = 0;
    virtual void loadSettings(const std::string& path) = 0;
    virtual bool isVoiceGateClosed(int voice) = 0;
    virtual float scaleVoiceNote(int voice, float note) = 0;
    virtual void recallPresetFromProgramChange(int program);
    virtual void updateParamsResetValues();
    virtual void randomPreset();
    virtual int getSongCount();
    virtual std::string bundlePresetPath(const std::string& bank, const std::string& name, const std::string& suffix);
    virtual void setVoiceLimit(float limit);
    virtual float getVoiceLimit();
    virtual void setAcceleration(double x, double y, double z);
    virtual bool stopsWhenPressingRecordWhileRecording();
    virtual bool isParamNameLocked(const std::string& name) = 0;

    // Construction.
    void init(Vizer* vizer);
    Param* addKParam(const std::string& name, int nodeIndex, int portIndex, float min, float max, float def,
                     unsigned steps, Param::ValueMap valueMap);
    Param* addTParam(const std::string& name, int nodeIndex, int portIndex, float min, float max, float def,
                     unsigned steps, Param::ValueMap valueMap);
    Param* addSParam(const std::string& name, int nodeIndex, int portIndex, float min, float max, float def,
                     Param::ValueMap valueMap);
    Param* addParam(const std::string& name, Param* param);
    Node* addNode(const std::string& name, Node* node, int index);
    Jack* addJack(const std::string& name, int portIndex, Port::PortType type);
    // Once every node and parameter exists (main thread): sizes what the render thread fills.
    void setSignalPathReady();
    bool isSignalPathReady() const { return signalPathReady.load(std::memory_order_acquire); }

    // Lookups.
    Node* getNode(int index);
    Node* getNode(const std::string& name);
    Param* getParam(const std::string& name);
    Param* getParamByIndex(int index);
    // Inline: the nodes look their ports up every block.
    Port* getPort(int index) { return ports && index >= 0 && index < portCount_ ? &ports[index] : &sparePort; }
    Port* getInput(int index);
    Port* getOutput(int index);
    Jack* getJack(int portIndex);
    Jack* getJack(const std::string& name);
    Jack* getJack(const std::string& nodeName, const std::string& portName);
    Jack* getJack(const std::string& nodeName, const std::string& portName, const std::string& jackName);

    // Wires.
    Wire* wire(Jack* a, Jack* b, const std::string& colour);
    bool unwire(Wire* w);
    void clearAllWires();
    Wire* getWire(Jack* jack);

    // Flags and guards.
    void preventDynamicProcessing();
    void requestAllowDynamicProcessing();
    bool isDynamicProcessingAllowed();
    void beginSwitchingState();
    void endSwitchingState();
    bool isSwitchingState() const { return switchingState.load(std::memory_order_acquire); }
    bool isProcessingSynthMessages() const { return processingSynthMessages.load(std::memory_order_acquire); }
    void flagStopProcessingSynthMessages() { processingSynthMessages.store(false, std::memory_order_release); }
    void flagStartProcessingSynthMessages() { processingSynthMessages.store(true, std::memory_order_release); }
    // A program change switches draining off until its preset is recalled; the recall answers on
    // the main queue. A host whose main thread is slow or never runs that queue must not hold MIDI
    // back for good, so the render thread lets the held records through after this much audio.
    static constexpr double kProgramChangeHoldSeconds = 0.05;
    void holdSynthMessagesForProgramChange();
    // The recall is done (main thread): the hold ends, draining goes on.
    void endProgramChangeHold();
    // Render thread, once per pass of `frames` host frames.
    void advanceProgramChangeHold(int frames);
    bool isProgramChangeHoldPending() const { return programChangeHoldFrames_.load(std::memory_order_acquire) > 0; }
    // Whether a render runs, and the wait for its acknowledgements (see RenderProgress).
    RenderProgress& renderProgress() { return renderProgress_; }
    // Any thread: the host stopped processing or deactivated. A switch then happens at once; the
    // next buffer counts as a running render again.
    void renderStopped() { renderProgress_.renderStopped(); }
    void midiInputEvent() { midiInputSeen.store(true, std::memory_order_release); }
    void midiOutputEvent() { midiOutputSeen.store(true, std::memory_order_release); }
    bool checkAndResetMidiInputEvent() { return midiInputSeen.exchange(false, std::memory_order_acq_rel); }
    bool checkAndResetMidiOutputEvent() { return midiOutputSeen.exchange(false, std::memory_order_acq_rel); }

    // Small operations.
    bool isOperatingAsMono();
    bool isOperatingAsLegato();
    float getWheelPitchBendRange() const;
    float getNotePitchBendRange() const;
    float getOutputMPEPitchBendRange() const { return 48.0f; }
    bool hasRPNPitchBendSensitivity() const { return managerPitchBendSensitivity != 0.0f; }
    void setManagerPitchBendSensitivity(float semitones);
    void setMemberPitchBendSensitivity(float semitones);
    void setSilenceWarning(SilenceWarning w) { silenceWarning.store(w, std::memory_order_relaxed); }
    void setInputSounding(bool sounding) { inputSounding.store(sounding, std::memory_order_relaxed); }
    bool isInputSounding() const { return inputSounding.load(std::memory_order_relaxed); }
    // Whether sound left through the audio bridge to the host lately (an effect's output goes there,
    // not through the output amplifier).
    void setBridgeOutputSounding(bool sounding) { bridgeOutputSounding.store(sounding, std::memory_order_relaxed); }
    bool isBridgeOutputSounding() const { return bridgeOutputSounding.load(std::memory_order_relaxed); }
    float getCurrentLevelAtTrunk() const { return currentLevelAtTrunk.load(std::memory_order_relaxed); }
    void setCurrentLevelAtTrunk(float level) { currentLevelAtTrunk.store(level, std::memory_order_relaxed); }
    bool getRecorderBeep() const { return recorderBeep; }
    static void uiCallback(Vizer* vizer, const std::string& name, float value);
    // A parameter's value moved on a thread other than the main one (the render thread, MIDI):
    // the panel is told on the main thread, which looks at the board when the mailbox says so.
    // Never allocates, locks or calls the kernel.
    void echoParamValue(const Param& param) noexcept;
    // Main thread: every value echoParamValue kept since the last look, through each parameter's
    // UI callback.
    void deliverParamEchoes();

    // Render pass, block timing and tempo.
    void bufferStart(unsigned frames, uint64_t machTimeAtBegin, double sampleTimeAtEnd, uint64_t hostTimeAtEnd,
                     double beatAtBegin, double beatAtEnd, bool linkEnabled, bool linkConnected, double linkTempo);
    void render();
    void resultTrunk(bool first, int portIndex, const float* input, float* output);
    // Sound reset, as a host expects after deactivating and activating a plug-in: every voice
    // let go and silent, envelopes idle, every node's tail dropped (Node::reset), the feedback
    // history and the output stage emptied. Parameters, wiring and the patch stay. Any thread
    // may ask; the render thread applies it at the start of its next slice (takeResetRequest in
    // result and resultTrunk), before that slice's messages, so a note sent with the request
    // still plays. Lock-free for the caller.
    // With ResetKeys::Kept the keys' note map is left as it is (MIDI's All Sound Off frees it
    // itself, before the notes that follow it in the same buffer take their slots).
    enum class ResetKeys { Released, Kept };
    void requestReset(ResetKeys keys = ResetKeys::Released) {
        resetRequested_.fetch_or(keys == ResetKeys::Released ? kResetAsked | kResetReleasesKeys : kResetAsked,
                                 std::memory_order_acq_rel);
    }
    // Off the render thread, while no slice runs (a host activating at the rate in `globals`):
    // every node sizes what it keeps by the internal rate (Node::prepareForRate).
    void prepareForRate();
    // The engine quality (EngineQuality.h). Any thread may ask; the render thread applies it at a
    // quiet point, where no sound is cut: before the first block, at a reset request or while the
    // graph rests (applyQualityRequest). Lock-free for the caller.
    void requestQuality(EngineQuality q) { requestedQuality_.store(static_cast<int>(q), std::memory_order_release); }
    EngineQuality requestedQuality() const {
        return static_cast<EngineQuality>(requestedQuality_.load(std::memory_order_acquire));
    }
    // The quality in force on the render thread.
    EngineQuality quality() const { return globals.halfBandDecimator ? EngineQuality::Live : EngineQuality::Studio; }
    // Render thread, at the start of a slice: applies a requested quality when `quietPoint`
    // (the caller's reset, or nothing rendered yet) or the graph rests. True when it changed.
    bool applyQualityRequest(bool quietPoint);
    // Sets the quality at once: the render thread between blocks, or before rendering.
    void setQuality(EngineQuality q);
    // Whether a port's block may hold anything but zeros: not until a slice begins, or code
    // outside one that writes a block says so (noteBlocksWritten). Until then clearing a port
    // (wiring does) leaves its blocks' pages untouched (Port::clear).
    bool blocksMayHoldSignal() const { return slicesBegun_.load(std::memory_order_acquire); }
    void noteBlocksWritten() {
        if (!slicesBegun_.load(std::memory_order_relaxed)) slicesBegun_.store(true, std::memory_order_release);
    }
    bool isResetPending() const { return resetRequested_.load(std::memory_order_acquire) != 0; }
    // Render thread, before a slice drains its messages: applies a pending reset; true if it did.
    // Passes the render gate itself: call it outside a slice's hold (applyResetRequest within).
    bool takeResetRequest();
    unsigned inNumberFrames() const { return inNumberFrames_; }
    double sampleTimeAtBufferEnd() const { return sampleTimeAtBufferEnd_; }
    uint64_t machTimeAtBufferBegin() const { return machTimeAtBufferBegin_; }
    uint64_t hostTimeAtBufferEnd() const { return hostTimeAtBufferEnd_; }
    double secondsAtBufferEnd() const { return secondsAtBufferEnd_; }
    double beatTimeAtBufferBegin() const { return beatTimeAtBufferBegin_; }
    double beatTimeAtBufferEnd() const { return beatTimeAtBufferEnd_; }
    bool firstRenderInBuffer() const { return firstRenderInBuffer_; }
    void setFirstRenderInBuffer(bool first) {
        noteBlocksWritten();
        firstRenderInBuffer_ = first;
    }
    // Frames of the current host buffer rendered before the block being rendered now: where in the
    // buffer what the block sends happens, whatever the wall clock did meanwhile.
    unsigned framesIntoBuffer() const { return framesIntoBuffer_; }
    void addFramesIntoBuffer(unsigned frames) { framesIntoBuffer_ += frames; }
    void resetToBeatTime() {
        beatReferenceSampleTime = 0.0;
        beatReferenceSet = false;
    }
    double hostTimeInSeconds(double ticks) const { return ticks * secondsPerHostTick; }
    double secondsInHostTime(double seconds) const { return seconds * hostTicksPerSecond; }
    double currentHostTimeInSeconds() const;
    void changeTempo(float bpm);
    void setActiveTempo(float bpm) { activeTempo.store(bpm, std::memory_order_relaxed); }
    float getEffectiveTempo() const;
    bool isLinkEnabledAndConnected() const {
        return linkEnabled.load(std::memory_order_relaxed) && linkConnected.load(std::memory_order_relaxed);
    }
    void adaptLeadInsForSync(int& beat, int& offset);

    // Message queue into the render thread.
    void messageSynth(uint64_t time, int type, int data, float a, float b);
    void checkSynthMessages();
    void messageNode(Node* node, int data, int type, float value);
    void messageNode(Node* node, int data, int type, float a, float b, float c, float d);

    // Arpeggio files: the keyboard's arpeggiator options and the "arp_" parameters
    // (GraphArpeggio.cpp). Main thread.
    void writeArpeggiatorPreample(FILE* file, bool last);
    void readArpeggiatorPreample(FILE* file);
    bool writeArpeggio(const std::string& path);
    void readArpeggio(const std::string& path);
    void initArpeggio();
    // Whether the file at `path` opens as an arpeggio file does (the version line, then the
    // arpeggiator block); false with the reason in *why. Reads nothing into any patch.
    static bool isArpeggioFile(const std::string& path, std::string* why);

    // Controller-map and program-change-map files (GraphMaps.cpp). Main thread. Writers return
    // false when the file could not be written; readers return silently when it cannot be opened.
    bool writeMapping(const std::string& path);
    void writeMappingSnippet(FILE* file, bool isLast);
    void readMapping(const std::string& path);
    // Whether the file at `path` opens as a controller-map file does (the version line, then the
    // mapping block); false with the reason in *why.
    static bool isMappingFile(const std::string& path, std::string* why);
    void readMappingSnippet(FILE* file);
    void readMappingParams(FILE* file, bool apply);
    void clearMidiMappings();
    bool writePgmMapping(const std::string& path);
    void writePgmMappingSnippet(FILE* file, bool isLast);
    void readPgmMapping(const std::string& path);
    void readPgmMappingSnippet(FILE* file);
    void clearPgmMappings();

    // Resting (GraphRest.cpp). When nothing can be heard (every path to the output ports given
    // to prepareResting() ends at a closed input or at nodes at rest, no parameter moving, no
    // message waiting), the patch rests from the next block on a 256-sample grid until something
    // wakes it: a message, a reset, a parameter, cable or tempo change, or a heard node no
    // longer at rest (an arpeggio step). Nodes nothing hears stand still meanwhile. With
    // `restingEnabled` (the default) a resting block skips the heard nodes, which only pass
    // time, and its output is silence; without it they run, so tests can compare the two.
    std::atomic<bool> restingEnabled{true};
    // Bumped by every change the rest snapshot cannot see: cables and direct node messages.
    std::atomic<uint32_t> editGeneration{0};
    // Main thread, once the nodes exist: the ports whose blocks leave the graph, the nodes
    // always counted as heard (one whose ports other nodes read directly rather than through
    // cables, one that speaks to the outside), and the port lists the checks walk. Allocates.
    void prepareResting(std::initializer_list<int> outputPorts, std::initializer_list<Node*> alwaysHeard);
    // Render thread, at a block's start after its timing, messages and host input are in place;
    // `quiet` when no message or reset arrived for it. True when the block rests: then, with
    // resting enabled, nothing ran and the block's output is silence; without, the heard nodes
    // ran instead of a pass.
    bool restBlock(bool quiet);
    // Render thread, after a pass: on the grid, enters the rest when the patch can rest.
    void considerResting();
    bool isResting() const { return resting_; }
    // What prepareResting() was given: the checks walk back from these (tests report with them).
    const std::vector<Port*>& restRootPorts() const { return restRoots_; }
    const std::vector<Node*>& restAlwaysHeardNodes() const { return restAlwaysHeard_; }
    // Render thread: whether a partial rest is in force, and the nodes that only pass time in it.
    bool isPartlyResting() const { return partial_; }
    const std::vector<Node*>& partlyRestingNodes() const { return restSkipped_; }
    // Host frames rendered in a partial rest (any thread).
    int64_t partlyRestedFrames() const { return partlyRestedFrames_.load(std::memory_order_relaxed); }
    // Render thread: a host's parameter event was applied for the coming slice. Parameters are
    // otherwise compared with the rest's snapshot once a host buffer (what another thread
    // changes is heard from the next buffer on).
    void noteParameterEvent() { parameterEventSeen_ = true; }
    // Host frames rendered at rest since the graph was made (any thread).
    int64_t restedFrames() const { return restedFrames_.load(std::memory_order_relaxed); }
    void countRestedFrames(int frames) { restedFrames_.fetch_add(frames, std::memory_order_relaxed); }

    // Presets without the product's reader and writer (GraphDescription.cpp). Main thread.
    // The description of a preset file when it is the second globals entry, else "".
    std::string readDescription(const std::string& path);
    // Replaces the file's first description value, or inserts a description line before the
    // bank (or name) line; leaves the file as it was when it cannot do either.
    void writeDescription(const std::string& path, const std::string& description);
    // Resets the patch to its defaults ("new preset") inside the guards of a preset load.
    void blankPreset();

protected:
    // takeResetRequest's work, for a slice under its SliceHold already.
    bool applyResetRequestLocked();

private:
    Param* makeParam(const std::string& name, int kind, int nodeIndex, int portIndex, float min, float max, float def,
                     unsigned steps, Param::ValueMap valueMap);
    // Under PatchEdit.
    void wirePortsLocked(Jack* a, Jack* b, bool connect);
    friend class PatchEdit;
    mutable RWMutex wiresLock_;
    mutable RWMutex nodesLock_;
    RenderGate renderGate_;

    // Serialises the producers of the message queue (main, render and MIDI threads); held only
    // for the 24-byte copy.
    SpinLock producerBusy_;
    static constexpr uint32_t kResetAsked = 1, kResetReleasesKeys = 2;
    std::atomic<uint32_t> resetRequested_{0};
    std::atomic<int> requestedQuality_{static_cast<int>(EngineQuality::Studio)};
    RenderProgress renderProgress_;
    ParamEchoes paramEchoes_;
    std::vector<Param*> echoParams_;  // by parameter index
    std::vector<Node*> replacedNodes_;  // nodes whose name entry a later node took over
    std::vector<Port*> historyReaders_;  // ports whose history is read, each once
    // The pass's view of processingList: walking the list itself visits every parameter's object
    // three times a pass, and at small blocks that cost more than most nodes' work. Rebuilt when
    // the list's contents change (tests edit it in place); without the room reserved when the
    // signal path got ready the pass walks the list as it is.
    bool refreshPassView();
    void clearProcessedFlags();
    void postProcessParams();
    std::vector<Node*> passListed_;       // processingList as the view was built from it
    std::vector<Node*> passNodes_;        // the nodes that run, in order
    std::vector<Node*> passOtherParams_;  // flagged parameters of other classes, in order
    uint32_t passViewGeneration_ = 0;     // a Param listed in the view carries it
    bool passViewValid_ = false;
    bool passViewChecked_ = false;  // refreshed at this pass's start: phasesRead may use it
    // The Params a pass must post-process (noteParamTouched); the others hold what
    // Param::postProcess would write.
    std::vector<Param*> touchedParams_;
    bool touchedOverflow_ = false;
    int portCount_ = 0;
    int nodeCount_ = 0;
    // The blocks of `ports`, on zero pages: those no signal runs through (most histories and
    // phases, unwired inputs) take no memory.
    dsp::ZeroPages portPages_;
    std::atomic<bool> slicesBegun_{false};
    void destroyPorts();

    // Resting's state (GraphRest.cpp).
    bool canRest();
    void findHeardNodes();
    bool snapshotStillHolds(bool withParameters);
    void restingPass();
    bool partialPass();
    void holdLastFrames(Node& node);
    bool quietEnoughToRest();
    bool canRestInPart(bool continuing);
    void takeRestSnapshot();
    uint32_t restCheck_ = 0;
    bool parameterEventSeen_ = false;
    std::atomic<int64_t> restedFrames_{0};
    std::vector<Port*> restRoots_;
    std::vector<Node*> restAlwaysHeard_;
    std::vector<Port*> restPorts_;       // every node's inputs and outputs, by RestBook ranges
    std::vector<Node*> restHeard_;       // the heard nodes of the rest in force
    std::vector<Node*> restSkipped_;     // of a partial rest: the nodes that only pass time
    std::vector<uint32_t> restPortHeard_;      // by port index: the check that last found it heard
    std::vector<const Port*> restHeardPorts_;  // the heard outputs still to follow back
    std::vector<Node*> phaseWalk_;             // the nodes found working out phases, still to follow back
    uint32_t phaseDemandEdits_ = 0;
    bool phaseDemandStale_ = true;
    std::atomic<int64_t> partlyRestedFrames_{0};
    std::vector<float> restParams_;      // each parameter's value and target at the rest's start
    struct RestSnapshot {
        uint32_t edits = 0;
        float tempo = 0.0f, rate = 0.0f, power = 0.0f;
        int oversampling = 0;
        bool dynamic = false, tracking = false;
    } restSnapshot_;

protected:
    bool resting_ = false;
    // A partial rest: the patch still sounds (an echo rings on, an oscillator runs on into a
    // closed amplifier), but some nodes sit at their fixed points, fed only by nodes at theirs
    // (the keys, the envelopes, the amplifier): those only pass time, what nobody hears stands
    // still, everything else runs as in a pass.
    bool partial_ = false;
};

// An edit of the patch's cables: the cable list's write lock among the other threads, and the
// render gate, so no pass runs while the ports are rewired. Never on the render thread.
class PatchEdit {
public:
    explicit PatchEdit(Graph& g) : g_(g) {
        g_.wiresLock_.wlock();
        g_.renderGate_.beginEdit();
    }
    ~PatchEdit() {
        g_.renderGate_.endEdit();
        g_.wiresLock_.wunlock();
    }
    PatchEdit(const PatchEdit&) = delete;
    PatchEdit& operator=(const PatchEdit&) = delete;

private:
    Graph& g_;
};

// Scope guards around preset loading.
class AutoPreventDynamicProcessing {
public:
    explicit AutoPreventDynamicProcessing(Graph* g) : g_(g) { g_->preventDynamicProcessing(); }
    ~AutoPreventDynamicProcessing() { g_->requestAllowDynamicProcessing(); }
    AutoPreventDynamicProcessing(const AutoPreventDynamicProcessing&) = delete;
    AutoPreventDynamicProcessing& operator=(const AutoPreventDynamicProcessing&) = delete;

private:
    Graph* g_;
};

class AutoSwitchingState {
public:
    explicit AutoSwitchingState(Graph* g) : g_(g) { g_->beginSwitchingState(); }
    ~AutoSwitchingState() { g_->endSwitchingState(); }
    AutoSwitchingState(const AutoSwitchingState&) = delete;
    AutoSwitchingState& operator=(const AutoSwitchingState&) = delete;

private:
    Graph* g_;
};
