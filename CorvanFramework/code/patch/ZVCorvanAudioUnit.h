// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product's audio unit: publishes the patch's 106 automatable parameters to the host, owns
// the buses and the state record shared with the extension and the render block, and renders
// the patch in three variants chosen by the component description: instrument, insert effect
// (host audio into the audio bridge) and insert effect whose output is the audio bridge.
//
// A host creates it with create(), the extension attaches the engine (state()->vizer, ->sd and
// the host parameter blocks, see CorvanExtension), then the host sets the bus formats, allocates
// render resources and calls internalRenderBlock() (see platform/audiounit/AudioUnit.h).
// Until the engine is attached the unit renders silence and drops events.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EngineQuality.h"
#include "Vizer.h"
#include "audiounit/AudioUnit.h"

class CorvanGraph;
class SoundDevice;
struct DspGlobals;

// The component descriptions of the product's units (any manufacturer code would do).
inline constexpr platform::FourCharCode kCorvanManufacturer = platform::fourCC("Crvn");
inline constexpr platform::FourCharCode kCorvanInstrumentSubType = platform::fourCC("crvi");
inline constexpr platform::FourCharCode kCorvanEffectSubType = platform::fourCC("crve");
inline constexpr platform::FourCharCode kCorvanAudioBridgeSubType = platform::fourCC("crvf");
platform::AudioComponentDescription corvanInstrumentDescription();
platform::AudioComponentDescription corvanEffectDescription();
// The insert effect whose output is the audio bridge.
platform::AudioComponentDescription corvanAudioBridgeInsertDescription();

// A bus with its PCM buffer, allocated with the render resources.
struct BufferedAudioBus {
    std::shared_ptr<platform::AUAudioUnitBus> bus;
    uint32_t maxFrames = 0;
    std::shared_ptr<platform::AVAudioPCMBuffer> pcmBuffer;
    const platform::AudioBufferList* originalAudioBufferList = nullptr;
    platform::AudioBufferList* mutableAudioBufferList = nullptr;

    void init(const platform::AVAudioFormat& format, uint32_t maxChannels);
    void allocateRenderResources(uint32_t frames);
    void deallocateRenderResources();
};

// The state shared by the unit, the extension and the render block.
struct AudioUnitIOData {
    // Stereo frames the work buffers hold: the most one slice pass may cover.
    static constexpr uint32_t kFrames = 2048;
    static constexpr uint32_t kFloats = 2 * kFrames;

    bool effect = false;             // component type 'aufx' or 'aumf'
    bool audioBridgeOutput = false;  // component subtype 'crvf'
    // Set and cleared by the extension on the main thread, read by the render and parameter
    // threads.
    std::atomic<Vizer*> vizer{nullptr};
    std::atomic<SoundDevice*> sd{nullptr};
    // Made at initialisation; the facade borrows them (Vizer::setHostParamTouch...).
    Vizer::HostParamBlock hostParamTouch;
    Vizer::HostParamBlock hostParamChange;
    Vizer::HostParamBlock hostParamRelease;
    double hostTimeToSeconds = 0.0;
    double secondsToHostTime = 0.0;
    // Taken when render resources are allocated; may be empty.
    platform::AUHostTransportStateBlock transportState;
    platform::AUHostMusicalContextBlock musicalContext;
    // Interleaved stereo: host input for the bridge's two inputs, the main output of a slice and
    // the bridge's two outputs of a slice.
    alignas(64) float bufferBridgeFromA[kFloats];
    alignas(64) float bufferBridgeFromB[kFloats];
    alignas(64) float bufferTrunkOutput[kFloats];
    alignas(64) float bufferBridgeToA[kFloats];
    alignas(64) float bufferBridgeToB[kFloats];
};

class ZVCorvanAudioUnit : public platform::AUAudioUnit, public std::enable_shared_from_this<ZVCorvanAudioUnit> {
public:
    static constexpr uint32_t kMaximumFramesToRender = 2048;
    static constexpr int kParameterCount = 106;

    // Null (with the error when given) when the description has no component type.
    static std::shared_ptr<ZVCorvanAudioUnit> create(const platform::AudioComponentDescription& description,
                                                     uint32_t options = 0, platform::AUError* error = nullptr);
    ~ZVCorvanAudioUnit() override;

    std::vector<int> channelCapabilities() override;
    std::shared_ptr<platform::AUAudioUnitBusArray> inputBusses() override;
    std::shared_ptr<platform::AUAudioUnitBusArray> outputBusses() override;
    // Made at initialisation and never replaced.
    std::shared_ptr<platform::AUAudioUnitBus> outputBus() const { return outputBus_; }
    platform::AUInternalRenderBlock internalRenderBlock() override;
    bool supportsMPE() override;
    std::vector<std::string> MIDIOutputNames() override;
    bool allocateRenderResources(platform::AUError* error) override;
    void deallocateRenderResources() override;
    int64_t virtualMIDICableCount() override;
    void setMIDIOutputEventBlock(platform::AUMIDIOutputEventBlock block) override;
    platform::AUMIDIOutputEventBlock MIDIOutputEventBlock() override;
    bool providesUserInterface() override { return false; }
    bool canProcessInPlace() override { return false; }

    AudioUnitIOData* state() { return state_.get(); }

    // The value a host parameter starts at in a new unit (before an engine sets it); 0 for an
    // address that names none.
    static float parameterDefault(uint64_t address);

    // Engine hand-over (the extension, main thread). attachEngine stores the device and facade
    // and passes a MIDI output block the host set earlier on to the device; detachEngine clears
    // the facade pointer and waits (bounded) until no render call still holds it, so the engine
    // may be torn down right after it returns.
    void attachEngine(SoundDevice* device, Vizer* vizer);
    void detachEngine();
    // Waits (bounded) until no render call is inside the unit: whatever a render call read before
    // this was called is no longer in use when it returns (a panel that stops listening to the
    // engine waits so before it goes).
    void waitForRenderCalls();

    // What a host's deactivate and activate expect: the next render starts from silence (every
    // voice, envelope, echo and filter tail gone); parameter values and the patch do not change.
    // Any thread, lock-free and without allocating: it only posts a request that the render
    // thread takes at the start of its next slice, before that slice's MIDI, so a note sent in
    // the first buffer after it plays. Nothing without an attached engine.
    void reset();
    // The host stopped processing: the engine hears no render is coming, so a state or preset
    // load goes on at once instead of waiting for one (deactivating says so by itself). Any
    // thread, lock-free. Nothing without an attached engine.
    void renderStopped();

    // The engine quality (EngineQuality.h): the one chosen for playing in real time (Studio until
    // a caller chooses Live) while the host plays, Studio while it renders offline (a free-wheeling or
    // offline process mode), so what a user exports is the reference sound. Any thread,
    // lock-free; the render thread takes it over at its next quiet point (Graph::requestQuality).
    void setPlayingQuality(EngineQuality q) { playingQuality_.store(static_cast<int>(q), std::memory_order_relaxed); }
    EngineQuality playingQuality() const {
        return static_cast<EngineQuality>(playingQuality_.load(std::memory_order_relaxed));
    }
    void setOfflineRendering(bool offline) { offline_.store(offline, std::memory_order_relaxed); }
    bool isOfflineRendering() const { return offline_.load(std::memory_order_relaxed); }
    EngineQuality engineQuality() const { return isOfflineRendering() ? EngineQuality::Studio : playingQuality(); }

    // Render calls inside the render block right now.
    int renderCallsInside() const { return renderCalls_.load(std::memory_order_seq_cst); }

protected:
    ZVCorvanAudioUnit();
    // The extension's subclass calls this from its own creation.
    bool initWithComponentDescription(const platform::AudioComponentDescription& description, uint32_t options,
                                      platform::AUError* error);

private:
    // Counts a call that may reach the engine (render block, parameter callbacks) for as long as
    // it runs, so detachEngine can wait for it.
    struct EngineUse {
        std::atomic<int>& count;
        explicit EngineUse(std::atomic<int>& c) : count(c) { count.fetch_add(1, std::memory_order_seq_cst); }
        ~EngineUse() { count.fetch_sub(1, std::memory_order_seq_cst); }
        EngineUse(const EngineUse&) = delete;
        EngineUse& operator=(const EngineUse&) = delete;
    };

    int32_t render(const platform::AudioTimeStamp* timestamp, uint32_t frameCount,
                   platform::AudioBufferList* outputData, const platform::AURenderEvent* events,
                   const platform::AURenderPullInputBlock* pullInputBlock);
    // One stretch of at most AudioUnitIOData::kFrames frames of a host buffer.
    struct Piece {
        const platform::AudioTimeStamp* timestamp = nullptr;  // the host buffer's
        uint32_t offset = 0;  // first frame within the host buffer
        uint32_t frames = 0;
        uint64_t now = 0;     // host clock when the piece begins
        double sampleTime = 0.0;
        uint64_t hostTime = 0;
        uint64_t hostTimeAtEnd = 0;
        double beatStart = 0.0;
        double beatEnd = 0.0;
    };
    void renderPiece(Vizer* vizer, CorvanGraph* graph, DspGlobals* globals, const Piece& piece, int64_t bufferStart,
                     platform::AudioBufferList* out, const platform::AURenderEvent* events,
                     const platform::AURenderPullInputBlock* pull);

    std::unique_ptr<AudioUnitIOData> state_;
    BufferedAudioBus inputBusBuffer_;
    BufferedAudioBus outputBusBuffer_;
    std::shared_ptr<platform::AUAudioUnitBus> outputBus_;
    std::shared_ptr<platform::AUAudioUnitBusArray> inputBusArray_;
    std::shared_ptr<platform::AUAudioUnitBusArray> outputBusArray_;
    std::mutex midiOutputMutex_;
    platform::AUMIDIOutputEventBlock midiOutputEventBlock_;
    std::atomic<int> renderCalls_{0};
    std::atomic<int> playingQuality_{static_cast<int>(EngineQuality::Studio)};
    std::atomic<bool> offline_{false};
};
