// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One instance of the CLAP plug-in: a thin adapter between a host's process calls and the
// extension's audio unit, as the LV2 instance is. The engine is made without views when the host
// inits the plug-in (a state may be loaded before any activation); activate() sets the rate and
// allocates everything process() needs, so process() allocates nothing, takes no lock and makes no
// system call.
//
// Parameters are the unit's host parameters, each under the id the LV2 plug-in's committed port
// table (ports.txt) pins for its symbol, so an id keeps its parameter whatever the tree's order;
// the effect's bypass is the table's "enabled". A saved state is the unit's full state as a
// binary property list: the same bytes the LV2 plug-in stores, so a state moves between formats.
//
// Notes and their expressions reach the engine as MPE (ClapNoteChannels); a transport event
// inside a block splits the block at its frame; what the plug-in changes by itself (the panel, a
// preset) goes back to the host as parameter events after each block or in a flush; the tail
// follows the echo's time and feedback. The instance is the panel's engine too (PanelEngine).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClapAbi.h"
#include "ClapHost.h"
#include "ClapNoteChannels.h"
#include "PanelEngine.h"
#include "PanelHook.h"
#include "ParameterTable.h"
#include "PluginMainThread.h"
#include "audiounit/AudioUnitTypes.h"
#include "audiounit/ParameterTree.h"
#include "foundation/RandomSource.h"

class CorvanExtension;
class Midi;
class ZVCorvanPluginAudioUnit;

namespace platform {
class AUParameter;
}

namespace corvan::clap {

using Variant = corvan::lv2::Variant;

class ClapInstance : public corvan::lv2::PanelEngine {
public:
    // corvan.clap's file, as the host's entry init gave it: where resources are looked for.
    static void setPluginPath(const char* path);
    // The resources folder instances play from (with a final slash); empty when there is none.
    static std::string resources();
    // The resources folder another format's glue found for its own bundle (the VST3 bundle's);
    // taken before any looked for beside the plug-in's file. Empty: none.
    static void setResourcesRoot(const std::string& root);

    // `host` outlives the instance (the host's own record of it).
    ClapInstance(Variant variant, const clap_host_t* host);
    ~ClapInstance() override;
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    Variant variant() const { return variant_; }

    // Main thread.
    // `host`: its extensions, looked up by the entry (null where the host is no CLAP host).
    bool init(const ClapHost* host = nullptr);
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    // Audio thread.
    void reset();
    clap_process_status process(const clap_process_t* process);

    // ---- params ----
    uint32_t parameterCount() const { return static_cast<uint32_t>(params_.size()); }
    bool parameterInfo(uint32_t index, clap_param_info_t* info) const;
    bool parameterValue(clap_id id, double* value) const;
    bool valueToText(clap_id id, double value, char* text, uint32_t capacity) const;
    bool textToValue(clap_id id, const char* text, double* value) const;
    // Parameter events without audio (the host's flush, active or not); what changed in the
    // plug-in goes to `out`, as after a block.
    void flush(const clap_input_events_t* in, const clap_output_events_t* out);
    // The host's start_processing and stop_processing: while it does not process, changes are
    // announced by asking it for a flush.
    void setProcessing(bool on);

    // ---- for the panel (main thread) ----
    CorvanExtension* extension() const override { return extension_.get(); }
    bool engineRunning() const override { return engineRunning_; }
    std::shared_ptr<ZVCorvanPluginAudioUnit> pluginUnit() const override { return unit_; }
    void addPanel(corvan::lv2::Lv2PanelHook* panel) override;
    void removePanel(corvan::lv2::Lv2PanelHook* panel) override;

    // ---- presets ----
    // Main thread: loads the factory preset the presets menus call `name` ("BANK: NAME"); false
    // when there is no such preset or no engine runs.
    bool loadFactoryPreset(const std::string& name);

    // ---- state ----
    bool save(const clap_ostream_t* stream);
    bool load(const clap_istream_t* stream);

    // Frames the sound may ring on after the input stops: the voices' releases and the echo at
    // its current time and feedback. Any thread.
    uint32_t tailFrames() const { return tail_.load(std::memory_order_relaxed); }
    // Main thread, before activation: the rate the host will activate at (VST3's set-up), so the
    // tail it asks for meanwhile is in its frames.
    void expectSampleRate(double sampleRate);

    // The host's on_main_thread call: tells the host what changed since (the tail), and asks for
    // a flush when parameters changed while it does not process.
    void onMainThread();
    // Main thread, often (the panel's timer): the same check for changed parameters.
    void idle();
    // For formats whose hosts hear of the plug-in's changes on the main thread (VST3's component
    // handler) rather than in the block's output: set before activation, after which only
    // reportFromMainThread() reports (begins, values, ends, as after a block).
    void setReportsOnMainThread() { mainThreadReports_.store(true, std::memory_order_release); }
    void reportFromMainThread(const clap_output_events_t* out);

    // ---- factory presets ("BANK: NAME"), for formats whose hosts list programs ----
    std::vector<std::string> factoryPresetNames() const;
    // Main thread; false when the engine does not run or there is no such preset. The host that
    // chose it reads the values itself: they are not reported as changes.
    bool loadFactoryPreset(size_t index);
    // The factory preset last loaded, or -1 (the patch is the user's own).
    int64_t currentFactoryPreset() const;
    // ---- the engine quality (ClapQuality.cpp) ----
    // The frames the output lags in the quality the instance plays (told to the host at activation).
    uint32_t latency() const;
    // Any thread: the quality chosen or the render mode changed; while active, a changed latency
    // asks the host for a restart, whose activation tells it the new one.
    void latencyMayHaveChanged();
    clap_id qualityId() const { return qualityId_; }

    // The parameter's address in the unit (its meaning's key); none for the bypass or an unknown id.
    std::optional<uint64_t> parameterAddress(clap_id id) const;

private:
    corvan::lv2::PluginMainThread::Hold mainThread_;  // first made, last gone
    struct Param {
        clap_id id;
        platform::AUParameter* parameter;  // null for the effect's bypass
        std::string name, module;
        double defaultValue;
        bool enumerated;
    };
    bool loadEngine();
    const Param* paramOf(clap_id id) const;
    // The Quality parameter (ClapQuality.cpp): its entry, a host's value, its texts, the latency
    // told at activation.
    void addQualityParam();
    void setQuality(double value);
    void qualityInfo(clap_param_info_t* info) const;
    bool qualityText(double value, char* text, uint32_t capacity) const;
    void tellLatency();
    // Turns one host event into a render event (or the bypass switch), at a frame of the stretch
    // that starts at `from`; dropped when the events are full.
    void takeEvent(const clap_event_header_t* event, int64_t blockStart, uint32_t from, uint32_t frames);
    static bool isTransport(const clap_event_header_t* event);
    // A MIDI message of the note table's, at eventTime_.
    static void emitMidi(void* context, uint8_t status, uint8_t data1, uint8_t data2, uint16_t length);
    void applyTransport(const clap_event_transport_t* transport);
    void copyInput(uint32_t frames, const clap_process_t* process);
    // Renders frames [from, to) of the block with the events taken since `firstEvent`, and moves
    // the beat on by as much.
    void renderStretch(uint32_t from, uint32_t to, size_t firstEvent, const clap_process_t* process);
    void bypass(uint32_t from, uint32_t to, float* const* out);
    // Render thread (process or flush), or the main thread where reports go there: the parameters
    // the plug-in changed since the last report (the panel, a preset) as parameter events, with the
    // panel's gestures around them; the host's own changes are not echoed back.
    void reportChanges(const clap_output_events_t* out);
    void heardFromHost(const Param& param, float value);
    // Main thread: the observer of the panel's gestures.
    void panelGesture(uint64_t address, platform::AUParameterAutomationEventType type);
    void requestFlushIfIdle();
    // The tail for the echo's settings as they stand.
    uint32_t currentTail() const;
    // Audio thread: a changed tail is kept, and the host asked for a main-thread call to hear of it.
    void followTail();

    static constexpr size_t kMaxEvents = 4096;
    static constexpr size_t kMaxStateBytes = 64u << 20;

    const Variant variant_;
    const clap_host_t* const host_;
    const clap_host_tail_t* hostTail_ = nullptr;
    const clap_host_thread_check_t* hostThreads_ = nullptr;
    // A call the plug-in's contract puts on the host's main thread: where the host can tell, one
    // made on another thread is logged as the host's fault (still carried out, as before).
    void expectMainThread(const char* call) const;
    platform::RandomSource random_;  // before the engine, whose graph keeps a pointer to it
    // The panels showing the instance (main thread).
    std::vector<corvan::lv2::Lv2PanelHook*> panels_;
    std::unique_ptr<CorvanExtension> extension_;
    std::shared_ptr<ZVCorvanPluginAudioUnit> unit_;
    bool engineRunning_ = false;
    std::vector<uint8_t> lastLoaded_;  // what save() hands back while no engine runs
    std::vector<Param> params_;
    std::vector<int32_t> paramOfId_;  // by id: the index in params_, or -1
    clap_id bypassId_ = kClapInvalidId;
    clap_id qualityId_ = kClapInvalidId;
    const clap_host_latency_t* hostLatency_ = nullptr;
    std::atomic<uint32_t> toldLatency_{0};   // the latency the host last heard of
    std::atomic<bool> restartAsked_{false};  // until the next activation
    // The echo's knobs the tail depends on (null when the unit has no such parameter).
    platform::AUParameter *echoTime_ = nullptr, *echoFeedback_ = nullptr, *echoMix_ = nullptr, *echoSync_ = nullptr;
    std::atomic<uint32_t> tail_{0};

    // Parameter output. The value each parameter was last reported at or set to by the host (a
    // state the host loads sets them all; the main thread reads them to see whether a flush is
    // needed).
    std::unique_ptr<std::atomic<float>[]> reported_;
    std::atomic<bool> processing_{false};
    std::atomic<bool> flushRequested_{false};
    std::atomic<bool> mainThreadReports_{false};
    const clap_host_params_t* hostParams_ = nullptr;
    const void* gestureObserver_ = nullptr;
    // The panel's gesture begins and ends, from the main thread to the render thread.
    struct Gesture {
        uint32_t param;  // index in params_
        bool begin;
    };
    static constexpr uint32_t kGestures = 256;
    Gesture gestures_[kGestures] = {};
    std::atomic<uint32_t> gestureWrite_{0}, gestureRead_{0};
    std::atomic<bool> tailChanged_{false};

    // Set by activate(), read by process().
    double sampleRate_ = 48000.0;
    uint32_t maxFrames_ = 0;
    platform::AUInternalRenderBlock renderBlock_;
    platform::AURenderPullInputBlock pullInput_;
    std::vector<float> inputCopy_[2];  // the effect's input: a host may process in place
    std::vector<platform::AURenderEvent> events_;

    // Render-thread state.
    Midi* midi_ = nullptr;  // the engine's MIDI input: whether it takes MPE
    ClapNoteChannels noteChannels_;
    int64_t eventTime_ = 0;
    size_t eventCount_ = 0;
    int64_t sampleTime_ = 0;
    bool transportKnown_ = false, rolling_ = false;
    double tempo_ = 120.0, beat_ = 0.0, beatsPerBar_ = 4.0;
    std::atomic<float> bypassValue_{0.0f};  // the effect's bypass parameter: 1 passes the input
    float wet_ = 1.0f;
};

}  // namespace corvan::clap
