// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One instance of the LV2 plug-in: a thin adapter between a host's ports and the extension's
// audio unit. The engine is made without views (CorvanExtension), as corvan-render makes it; the
// panel, in a shared object of its own, attaches its screen to this engine through instance
// access and lets go of it again, while the engine plays on.
//
// run() turns the host's atom events (MIDI, time:Position) and changed control ports into the
// unit's render events, musical context and transport state, renders into the host's buffers and
// writes the unit's MIDI output as atom events. It allocates nothing and takes no lock: the
// render events, segments, blocks and the effect's input copies are made at instantiation.

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostLog.h"
#include "Lv2QualityPorts.h"
#include "PanelEngine.h"
#include "ParameterTable.h"
#include "PluginMainThread.h"
#include "audiounit/AudioUnitTypes.h"
#include "foundation/PropertyList.h"
#include "foundation/RandomSource.h"

class CorvanExtension;
class ZVCorvanPluginAudioUnit;

namespace platform {
class AUAudioUnit;
class AUParameter;
}  // namespace platform

namespace corvan::lv2 {

class Lv2Instance : public PanelEngine {
public:
    // Null, with the reason logged, when the host lacks a required feature, the bundle's resources
    // cannot be found or the unit cannot be made. The user's folders are set up on first use, as
    // the desktop program does; an instance whose engine could not start all the same (a folder
    // that cannot be written) is made and renders silence; it says so in the log.
    static Lv2Instance* create(Variant variant, double sampleRate, const char* bundlePath,
                               const LV2_Feature* const* features);
    ~Lv2Instance() override;
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void connectPort(uint32_t port, void* data);
    void activate();
    // No run() comes until the next activate: a state load goes on without waiting for one.
    void deactivate();
    void run(uint32_t frames);

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                          const LV2_Feature* const* features);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags,
                             const LV2_Feature* const* features);

    // For the view and tests: whether the engine runs.
    bool engineRunning() const override { return engineRunning_; }
    Variant variant() const { return variant_; }

    // ---- for the panel (main thread) ----
    // Whether `handle` is a live instance of this plug-in (a host's instance access is checked
    // against it before the pointer is used).
    static bool isLive(const void* handle);
    // The engine without views, and the unit over it.
    CorvanExtension* extension() const override { return extension_.get(); }
    std::shared_ptr<platform::AUAudioUnit> unit() const;
    std::shared_ptr<ZVCorvanPluginAudioUnit> pluginUnit() const override { return unit_; }
    // The control port of a parameter address; none when no port has it.
    std::optional<uint32_t> portOfAddress(uint64_t address) const;
    // How many states and factory presets the host has restored: the values they brought are the
    // host's own, which it holds already (a panel writes none of them back to it).
    uint64_t hostRestores() const { return hostRestores_; }
    // Panels showing this instance hear of its end before it goes.
    void addPanel(Lv2PanelHook* panel) override;
    const std::vector<class Lv2PanelHook*>& panels() const { return panels_; }
    void removePanel(Lv2PanelHook* panel) override;

private:
    PluginMainThread::Hold mainThread_;  // first made, last gone
    Lv2Instance(Variant variant, double sampleRate, LV2_URID_Map* map, LV2_Log_Log* log);
    bool load(const std::string& bundlePath, const LV2_Feature* const* features);
    void mapUris();
    void readPosition(const LV2_Atom_Object* object, uint32_t frame);
    void renderSegment(uint32_t from, uint32_t to, size_t firstEvent, size_t endEvent);
    // Puts the control ports' values that no run has taken yet into a state's host values.
    void foldPendingControls(platform::PlistDictionary& state) const;
    void renderStretch(uint32_t from, uint32_t to, size_t firstEvent, size_t endEvent);
    // The effect's bypass over the stretch just rendered (its input still in the copies).
    void bypassStretch(uint32_t from, uint32_t to);
    void writeMidiOut(int64_t sampleTime, long length, const uint8_t* bytes);

    struct Uris {
        LV2_URID atomSequence, atomChunk, atomString, atomObject, atomBlank, atomFloat, atomDouble, atomInt,
            atomLong, midiEvent, timePosition, timeBeatsPerMinute, timeSpeed, timeBeat, timeBar, timeBarBeat,
            timeBeatsPerBar, fullState, factoryPreset, stateChanged;
    };
    // The host's transport as the latest time:Position left it.
    struct Transport {
        bool known = false;  // a position with a tempo has arrived
        double tempo = 120.0;
        double beat = 0.0;   // at the current frame
        double beatsPerBar = 4.0;
        bool rolling = false;
    };
    // A stretch of the host's buffer that one time:Position starts.
    struct Segment {
        uint32_t frame = 0;
        bool hasTempo = false, hasBeat = false, hasSpeed = false, hasBeatsPerBar = false;
        double tempo = 0.0, beat = 0.0, speed = 0.0, beatsPerBar = 0.0;
    };

    static constexpr size_t kMaxEvents = 4096;
    static constexpr double kMinTempo = 1.0, kMaxTempo = 1000.0;
    static constexpr size_t kMaxSegments = 64;
    // A larger state is no state of ours (the patch and parameters take some kilobytes).
    static constexpr size_t kMaxStateBytes = 64u << 20;
    // The effect's input copies hold at least this many frames (more when the host's longest
    // block is longer).
    static constexpr uint32_t kInputCopyFrames = 8192;

    const Variant variant_;
    const double sampleRate_;
    LV2_URID_Map* map_;
    LV2_Log_Logger logger_{};
    corvan::plugin::HostLog hostLog_;
    Uris uris_{};
    // The engine's random source (its graph keeps a pointer to it), so declared before the engine.
    platform::RandomSource random_;

    std::vector<class Lv2PanelHook*> panels_;  // main thread
    uint64_t hostRestores_ = 0;                // main thread
    std::unique_ptr<CorvanExtension> extension_;
    std::shared_ptr<ZVCorvanPluginAudioUnit> unit_;
    // The bytes of the last state restored: what save() hands back while no engine runs.
    std::vector<uint8_t> lastRestored_;
    platform::AUInternalRenderBlock renderBlock_;
    platform::AURenderPullInputBlock pullInput_;
    bool engineRunning_ = false;

    // Ports.
    const LV2_Atom_Sequence* eventsIn_ = nullptr;
    LV2_Atom_Sequence* eventsOut_ = nullptr;
    float* out_[2] = {nullptr, nullptr};
    const float* in_[2] = {nullptr, nullptr};
    // The effect's input, copied before each stretch renders: a host may hand one buffer as both
    // input and output (in-place processing), and the output is written before all input is read.
    std::vector<float> inputCopy_[2];
    uint32_t inputCopyStart_ = 0;  // the run's frame the copies start at
    std::vector<const float*> controls_;     // by parameter, in the tree's order
    std::vector<int32_t> parameterOfPort_;  // by port index: the parameter it controls, or -1
    uint32_t enabledPort_ = UINT32_MAX;     // the effect's bypass port
    Lv2QualityPorts qualityPorts_{variant_};
    const float* enabled_ = nullptr;
    bool processing_ = true;                // the bypass switch as it last held a number
    float wet_ = 1.0f;                      // 1 processes, 0 passes the input; glides between
    std::vector<platform::AUParameter*> parameters_;
    // The value each port held at the last run (written by the render thread; a save reads it to
    // find the changes no run has taken yet).
    std::unique_ptr<std::atomic<float>[]> lastControl_;
    // Set when the patch changed outside the ports (state restored): the next run takes the ports
    // as they stand, without applying them over the patch.
    std::atomic<bool> rebaseline_{true};
    // Restores under way (the host's thread): the patch they change is the host's own.
    std::atomic<int> hostRestoring_{0};

    // Render-thread state.
    std::vector<platform::AURenderEvent> events_;
    std::vector<Segment> segments_;
    size_t segmentCount_ = 0;
    Transport transport_;
    int64_t sampleTime_ = 0;        // host sample time of the current run's first frame
    int64_t segmentStart_ = 0;      // and of the segment being rendered
    LV2_Atom_Forge forge_{};
    bool forgeOpen_ = false;
    int64_t lastOutFrame_ = 0;
    uint64_t lastPatchEdits_ = 0;  // the engine's edit count the host last heard of
    uint32_t runFrames_ = 0;
};

}  // namespace corvan::lv2
