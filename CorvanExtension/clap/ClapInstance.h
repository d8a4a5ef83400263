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

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClapAbi.h"
#include "Lv2Plugin.h"
#include "audiounit/AudioUnitTypes.h"
#include "foundation/RandomSource.h"

class CorvanExtension;
class ZVCorvanPluginAudioUnit;

namespace platform {
class AUParameter;
}

namespace corvan::clap {

using Variant = corvan::lv2::Variant;

class ClapInstance {
public:
    // corvan.clap's file, as the host's entry init gave it: where resources are looked for.
    static void setPluginPath(const char* path);
    // The resources folder another format's glue found for its own bundle (the VST3 bundle's);
    // taken before any looked for beside the plug-in's file. Empty: none.
    static void setResourcesRoot(const std::string& root);

    explicit ClapInstance(Variant variant);
    ~ClapInstance();
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    Variant variant() const { return variant_; }

    // Main thread.
    bool init();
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
    // Parameter events without audio (the host's flush, active or not).
    void flush(const clap_input_events_t* in);

    // ---- state ----
    bool save(const clap_ostream_t* stream);
    bool load(const clap_istream_t* stream);

    // Frames the effect's echoes may ring on after its input stops.
    uint32_t tailFrames() const;

    // ---- factory presets ("BANK: NAME"), for formats whose hosts list programs ----
    std::vector<std::string> factoryPresetNames() const;
    // Main thread; false when the engine does not run or there is no such preset.
    bool loadFactoryPreset(size_t index);
    // The factory preset last loaded, or -1 (the patch is the user's own).
    int64_t currentFactoryPreset() const;
    // The parameter's address in the unit (its meaning's key); none for the bypass or an unknown id.
    std::optional<uint64_t> parameterAddress(clap_id id) const;

private:
    struct Param {
        clap_id id;
        platform::AUParameter* parameter;  // null for the effect's bypass
        std::string name, module;
        double defaultValue;
        bool enumerated;
    };
    bool loadEngine();
    const Param* paramOf(clap_id id) const;
    // Turns one host event into a render event (or the bypass switch); dropped when the events
    // are full.
    void takeEvent(const clap_event_header_t* event, int64_t blockStart, uint32_t frames);
    void applyTransport(const clap_event_transport_t* transport);
    void renderBlock(uint32_t frames, const clap_process_t* process);
    void bypass(uint32_t frames, float* const* out);

    static constexpr size_t kMaxEvents = 4096;
    static constexpr size_t kMaxStateBytes = 64u << 20;

    const Variant variant_;
    platform::RandomSource random_;  // before the engine, whose graph keeps a pointer to it
    std::unique_ptr<CorvanExtension> extension_;
    std::shared_ptr<ZVCorvanPluginAudioUnit> unit_;
    bool engineRunning_ = false;
    std::vector<uint8_t> lastLoaded_;  // what save() hands back while no engine runs
    std::vector<Param> params_;
    std::vector<int32_t> paramOfId_;  // by id: the index in params_, or -1
    clap_id bypassId_ = kClapInvalidId;

    // Set by activate(), read by process().
    double sampleRate_ = 48000.0;
    uint32_t maxFrames_ = 0;
    platform::AUInternalRenderBlock renderBlock_;
    platform::AURenderPullInputBlock pullInput_;
    std::vector<float> inputCopy_[2];  // the effect's input: a host may process in place
    std::vector<platform::AURenderEvent> events_;

    // Render-thread state.
    size_t eventCount_ = 0;
    int64_t sampleTime_ = 0;
    bool transportKnown_ = false, rolling_ = false;
    double tempo_ = 120.0, beat_ = 0.0, beatsPerBar_ = 4.0;
    std::atomic<float> bypassValue_{0.0f};  // the effect's bypass parameter: 1 passes the input
    float wet_ = 1.0f;
};

}  // namespace corvan::clap
