// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The effect (or the instrument) as a host drives it, whatever the format: one adapter per format
// over the test hosts of tests/lv2, tests/clap and tests/vst3, so the conformance table writes
// each case once.
// Calls are the host's main thread's unless named for the audio thread.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include "ParameterTable.h"
#include "Vst3Rig.h"

namespace conformance {

// Marks the calling thread as the host's audio thread, for the plug-ins' thread checks.
struct AudioThread {
    AudioThread() { tTestAudioThread = true; }
    ~AudioThread() { tTestAudioThread = false; }
};

using Presets = std::vector<std::pair<std::string, std::string>>;

// A plug-in's factory presets as (LV2 preset URI, label "BANK: NAME"), in label order: program i
// is the same sound in every format.
inline const Presets& presetsOf(bool instrument) {
    auto sorted = [](const char* uri) {
        Presets p = Lv2World::get().presets(uri);
        std::sort(p.begin(), p.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return p;
    };
    static const Presets instrumentPresets = sorted(kInstrumentUri), effectPresets = sorted(kEffectUri);
    return instrument ? instrumentPresets : effectPresets;
}

class Host {
public:
    explicit Host(bool instrument) : instrument_(instrument) {}
    virtual ~Host() = default;
    virtual bool ok() const = 0;
    // Sets the bypass as the host's automation does (1 passes the input through), between blocks.
    virtual void setBypass(double value) = 0;
    // The bypass as the host reads it back (0 to 1), between blocks.
    virtual double bypass() = 0;
    // Whether the plug-in's own state holds the bypass (an LV2 host keeps its ports' values).
    virtual bool stateCarriesBypass() const { return true; }

    // The audio thread: one block of `frames` with `input` on both channels (silence when null),
    // its stereo output interleaved into `out`. The main thread's last change goes with it, then
    // `point` (when 0 or more) as the block's automation of the bypass; `key` (when 0 or more) is
    // struck at the block's start.
    virtual void process(const float* input, uint32_t frames, std::vector<float>& out, double point = -1.0,
                         int key = -1) = 0;
    // The main thread while the audio thread plays: the user's change of the bypass, handed over
    // as the format's hosts do, and the value the host reads back meanwhile.
    virtual void changeWhilePlaying(double value) {
        pending_ = value;
        handed_ = value;
    }
    virtual double bypassWhilePlaying() { return handed_; }
    // The host stops processing (the transport stopped; the instance stays active).
    virtual void stopProcessing() = 0;

    // The host's whole saved state, and loading it.
    virtual std::vector<uint8_t> save() = 0;
    virtual bool load(const std::vector<uint8_t>& bytes) = 0;
    // The plug-in's own state, which every format of it reads.
    virtual std::vector<uint8_t> portable() { return save(); }
    virtual bool loadPortable(const std::vector<uint8_t>& bytes) { return load(bytes); }

    const Presets& presets() const { return presetsOf(instrument_); }
    size_t programs() const { return presets().size(); }
    // Chooses factory program `index` of presets() as the format's hosts do; may be called while
    // the audio thread processes.
    virtual bool loadProgram(size_t index) = 0;

    // The format's set-up at `rate` before activation: false where refused there.
    virtual bool setUp(double rate) = 0;
    // The tail in frames at the rate set up, before activation; none where the format has none.
    virtual std::optional<uint32_t> tailBeforeActivation() = 0;
    // Opens the editor (the panel) in the X11 window `parent`, as the format's hosts embed it, and
    // closes it again: false where it did not open.
    virtual bool openAndCloseEditor(uint32_t parent) = 0;
    // Whether the last block was reported silent; none where the format has no such report.
    virtual std::optional<bool> reportedSilent() { return std::nullopt; }

    void block(uint32_t frames, double point) { process(nullptr, frames, scratch_, point); }
    void play(uint32_t frames) {
        for (uint32_t done = 0; done < frames; done += 256) block(std::min(256u, frames - done), -1.0);
    }
    // `input` in blocks of `block` frames; the stereo output interleaved.
    std::vector<float> render(const std::vector<float>& input, uint32_t block) {
        std::vector<float> all;
        all.reserve(2 * input.size());
        for (size_t done = 0; done < input.size(); done += block) {
            const uint32_t n = uint32_t(std::min<size_t>(block, input.size() - done));
            process(input.data() + done, n, scratch_);
            all.insert(all.end(), scratch_.begin(), scratch_.end());
        }
        return all;
    }

protected:
    // The main thread's change not yet handed to a block (below 0: none).
    double takePending() { return pending_.exchange(-1.0); }
    const bool instrument_;

private:
    std::atomic<double> pending_{-1.0};
    std::atomic<double> handed_{0.0};
    std::vector<float> scratch_;
};

// lilv's world is the host's and not made for several threads: instances are made and freed one
// at a time, as a host serialises its world; they play on any thread.
inline std::mutex& lilvWorldMutex() {
    static std::mutex m;
    return m;
}

class Lv2Host final : public Host {
public:
    explicit Lv2Host(bool instrument) : Host(instrument) { make(48000.0); }
    ~Lv2Host() override {
        std::lock_guard<std::mutex> hold(lilvWorldMutex());
        plugin_.reset();
    }
    bool ok() const override { return plugin_->ok() && (instrument_ || enabled_ != ~0u); }
    void setBypass(double value) override { enabled() = value >= 0.5 ? 0.0f : 1.0f; }
    double bypass() override { return enabled() >= 0.5f ? 0.0 : 1.0; }
    bool stateCarriesBypass() const override { return false; }
    void process(const float* input, uint32_t frames, std::vector<float>& out, double point, int key) override {
        // A host without the plug-in's promise of thread-safe restores keeps its runs and its
        // restores apart.
        std::lock_guard<std::mutex> hold(runMutex_);
        if (const double pending = takePending(); pending >= 0.0) setBypass(pending);
        if (point >= 0.0) setBypass(point);
        if (key >= 0) plugin_->midi(0, {0x90, uint8_t(key), 100});
        out = plugin_->run(frames, input, input);
    }
    void stopProcessing() override {}
    std::vector<uint8_t> save() override {
        Lv2World& w = Lv2World::get();
        LilvState* state = plugin_->saveState();
        if (!state) return {};
        char* text = lilv_state_to_string(w.world, &w.urids.mapFeature, &w.urids.unmapFeature, state,
                                          "urn:corvan:tests:state", nullptr);
        lilv_state_free(state);
        if (!text) return {};
        std::vector<uint8_t> bytes(text, text + std::strlen(text) + 1);
        lilv_free(text);
        return bytes;
    }
    bool load(const std::vector<uint8_t>& bytes) override {
        if (bytes.empty() || bytes.back() != 0) return false;
        Lv2World& w = Lv2World::get();
        LilvState* state =
            lilv_state_new_from_string(w.world, &w.urids.mapFeature, reinterpret_cast<const char*>(bytes.data()));
        if (!state) return false;
        const size_t errors = w.errorCount();
        {
            std::lock_guard<std::mutex> hold(runMutex_);
            plugin_->restoreState(state);
        }
        lilv_state_free(state);
        return w.errorCount() == errors;
    }
    std::vector<uint8_t> portable() override {
        std::vector<uint8_t> bytes;
        auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t,
                        uint32_t) -> LV2_State_Status {
            if (key == Lv2Plugin::urid("urn:corvan:lv2:state#fullState"))
                static_cast<std::vector<uint8_t>*>(handle)->assign(static_cast<const uint8_t*>(value),
                                                                   static_cast<const uint8_t*>(value) + size);
            return LV2_STATE_SUCCESS;
        };
        plugin_->stateInterface()->save(lilv_instance_get_handle(plugin_->instance()), store, &bytes, 0,
                                        plugin_->features());
        return bytes;
    }
    bool loadPortable(const std::vector<uint8_t>& bytes) override {
        std::lock_guard<std::mutex> hold(runMutex_);
        return plugin_->restoreFullState(bytes) == LV2_STATE_SUCCESS;
    }
    bool loadProgram(size_t index) override {
        if (index >= programs()) return false;
        std::lock_guard<std::mutex> hold(runMutex_);
        return plugin_->loadPreset(presets()[index].first);
    }
    // LV2 has no set-up apart from instantiation, which takes the rate.
    bool setUp(double rate) override {
        make(rate);
        return plugin_->ok();
    }
    std::optional<uint32_t> tailBeforeActivation() override { return std::nullopt; }
    // The bundle's UI object, given the instance (instance-access) and the window (ui:parent).
    bool openAndCloseEditor(uint32_t parent) override {
        static void* object = ::dlopen(CORVAN_LV2_DIR "/corvan.lv2/corvan_ui.so", RTLD_NOW | RTLD_LOCAL);
        const auto descriptorOf =
            object ? reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(::dlsym(object, "lv2ui_descriptor"))
                   : nullptr;
        const LV2UI_Descriptor* ui = descriptorOf ? descriptorOf(0) : nullptr;
        if (!ui) return false;
        Lv2World& w = Lv2World::get();
        const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(uintptr_t(parent))};
        const LV2_Feature access{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(plugin_->instance())};
        const LV2_Feature map{LV2_URID__map, &w.urids.mapFeature};
        const LV2_Feature* features[] = {&parentFeature, &access, &map, nullptr};
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle handle = ui->instantiate(
            ui, instrument_ ? kInstrumentUri : kEffectUri, CORVAN_LV2_DIR "/corvan.lv2/",
            [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget, features);
        if (!handle) return false;
        ui->cleanup(handle);
        return widget != nullptr;
    }

private:
    void make(double rate) {
        std::lock_guard<std::mutex> hold(lilvWorldMutex());
        plugin_.reset();
        plugin_ = std::make_unique<Lv2Plugin>(instrument_ ? kInstrumentUri : kEffectUri, rate);
        enabled_ = plugin_->ok() ? plugin_->port(corvan::lv2::kEnabledSymbol) : ~0u;
    }
    float& enabled() { return plugin_->controlAt(enabled_); }

    std::unique_ptr<Lv2Plugin> plugin_;
    uint32_t enabled_ = ~0u;
    std::mutex runMutex_;
};

class ClapHost final : public Host {
public:
    explicit ClapHost(bool instrument)
        : Host(instrument), plugin_(instrument ? "net.corvan.instrument" : "net.corvan.effect") {
        if (!plugin_.plugin()) return;
        for (uint32_t i = 0; i < plugin_.params()->count(plugin_.plugin()); ++i) {
            clap_param_info_t info{};
            if (plugin_.params()->get_info(plugin_.plugin(), i, &info) && (info.flags & kClapParamIsBypass))
                bypass_ = info.id;
        }
    }
    bool ok() const override { return plugin_.ok() && (instrument_ || bypass_ != kClapInvalidId); }
    void setBypass(double value) override {
        ClapEvents events;
        events.param(0, bypass_, value);
        plugin_.params()->flush(plugin_.plugin(), events.list(), nullptr);
    }
    double bypass() override { return plugin_.value(bypass_); }
    void process(const float* input, uint32_t frames, std::vector<float>& out, double point, int key) override {
        ClapEvents events;
        if (key >= 0) events.note(kClapEventNoteOn, 0, int16_t(key), 0.8);
        if (const double pending = takePending(); pending >= 0.0) events.param(0, bypass_, pending);
        if (point >= 0.0) events.param(0, bypass_, point);
        out = plugin_.process(frames, events, input, input);
        first_ = out.empty() ? 0.0f : std::max(std::fabs(out[0]), std::fabs(out[1]));
    }
    double bypassWhilePlaying() override { return plugin_.value(bypass_); }
    void stopProcessing() override { plugin_.stopProcessing(); }
    std::vector<uint8_t> save() override { return plugin_.save(); }
    bool load(const std::vector<uint8_t>& bytes) override { return plugin_.load(bytes); }
    bool loadProgram(size_t index) override {
        if (index >= programs()) return false;
        std::string key = presets()[index].second;
        const size_t colon = key.find(": ");
        if (colon == std::string::npos) return false;
        key.replace(colon, 2, "/");
        const auto* load = plugin_.extension<clap_plugin_preset_load_t>(kClapExtPresetLoad);
        return load && load->from_location(plugin_.plugin(), kClapPresetDiscoveryLocationPlugin, nullptr, key.c_str());
    }
    bool setUp(double rate) override {
        plugin_.deactivate();
        return plugin_.activate(rate, 512);
    }
    std::optional<uint32_t> tailBeforeActivation() override {
        plugin_.deactivate();
        const auto* tail = plugin_.extension<clap_plugin_tail_t>(kClapExtTail);
        return tail ? tail->get(plugin_.plugin()) : 0;
    }
    bool openAndCloseEditor(uint32_t parent) override {
        const auto* gui = plugin_.extension<clap_plugin_gui_t>(kClapExtGui);
        const clap_plugin_t* p = plugin_.plugin();
        if (!gui || !gui->create(p, kClapWindowApiX11, false)) return false;
        clap_window_t window{};
        window.api = kClapWindowApiX11;
        window.x11 = parent;
        const bool shown = gui->set_scale(p, 1.0) && gui->set_parent(p, &window) && gui->show(p);
        gui->hide(p);
        gui->destroy(p);
        return shown;
    }
    // Constant channels of zeros are silent ones.
    std::optional<bool> reportedSilent() override { return plugin_.outputConstantMask() == 3 && first_ == 0.0f; }

private:
    ClapPlugin plugin_;
    clap_id bypass_ = kClapInvalidId;
    float first_ = 0.0f;
};

class Vst3Host final : public Host {
public:
    explicit Vst3Host(bool instrument)
        : Host(instrument), instance_(instrument ? corvan::vst3::kInstrumentClassId : corvan::vst3::kEffectClassId) {
        if (!instance_.controller) return;
        vst3abi::ParameterInfo info;
        for (int32_t i = 0; i < instance_.controller->getParameterCount(); ++i)
            if (instance_.controller->getParameterInfo(i, info) == vst3abi::kResultOk &&
                (info.flags & vst3abi::ParameterInfo::kIsBypass))
                bypass_ = info.id;
    }
    bool ok() const override { return instance_.ok() && (instrument_ || bypass_ != kNone); }
    // As a host does: the controller hears it, and the processor gets it as a point of the next block.
    void setBypass(double value) override {
        instance_.controller->setParamNormalized(bypass_, value);
        instance_.play(64, 64, rig::Timeline().point(0, bypass_, value));
    }
    double bypass() override { return instance_.controller->getParamNormalized(bypass_); }
    void process(const float* input, uint32_t frames, std::vector<float>& out, double point, int key) override {
        rig::EventList events;
        rig::ParamChanges changes;
        if (key >= 0) rig::Timeline().on(0, int16_t(key)).fill(0, frames, events, changes);
        int32_t index = 0;
        if (const double pending = takePending(); pending >= 0.0)
            changes.addParameterData(bypass_, index)->addPoint(0, pending, index);
        if (point >= 0.0) changes.addParameterData(bypass_, index)->addPoint(0, point, index);
        out = instance_.process(frames, events, changes, input);
    }
    void changeWhilePlaying(double value) override {
        instance_.controller->setParamNormalized(bypass_, value);
        Host::changeWhilePlaying(value);
    }
    double bypassWhilePlaying() override { return instance_.controller->getParamNormalized(bypass_); }
    void stopProcessing() override { instance_.processor->setProcessing(false); }
    std::vector<uint8_t> save() override { return instance_.save(); }
    bool load(const std::vector<uint8_t>& bytes) override { return instance_.load(bytes); }
    // The program list's parameter, at the program of that name.
    bool loadProgram(size_t index) override {
        if (index >= programs() || !instance_.units) return false;
        vst3abi::ProgramListInfo list{};
        if (instance_.units->getProgramListInfo(0, list) != vst3abi::kResultOk || list.programCount < 1) return false;
        for (int32_t i = 0; i < list.programCount; ++i) {
            vst3abi::String128 name;
            if (instance_.units->getProgramName(list.id, i, name) == vst3abi::kResultOk &&
                corvan::vst3::utf8Of(name, 128) == presets()[index].second)
                return instance_.controller->setParamNormalized(
                           corvan::vst3::kProgramParamId,
                           list.programCount > 1 ? double(i) / double(list.programCount - 1) : 0.0) ==
                       vst3abi::kResultOk;
        }
        return false;
    }
    bool setUp(double rate) override {
        instance_.deactivate();
        vst3abi::ProcessSetup setup{vst3abi::kRealtime, vst3abi::kSample32, 512, rate};
        return instance_.processor->setupProcessing(setup) == vst3abi::kResultOk;
    }
    std::optional<uint32_t> tailBeforeActivation() override {
        instance_.deactivate();
        return instance_.processor->getTailSamples();
    }
    std::optional<bool> reportedSilent() override { return instance_.silenceFlags == 3; }
    bool openAndCloseEditor(uint32_t parent) override {
        vst3abi::IPlugView* view = instance_.controller->createView("editor");
        if (!view) return false;
        const bool attached = view->attached(reinterpret_cast<void*>(uintptr_t(parent)),
                                             vst3abi::kPlatformTypeX11EmbedWindowID) == vst3abi::kResultOk;
        if (attached) view->removed();
        view->release();
        return attached;
    }

private:
    static constexpr vst3abi::ParamID kNone = 0xFFFFFFFFu;
    Vst3Instance instance_;
    vst3abi::ParamID bypass_ = kNone;
};

inline std::unique_ptr<Host> makeLv2(bool instrument) { return std::make_unique<Lv2Host>(instrument); }
inline std::unique_ptr<Host> makeClap(bool instrument) { return std::make_unique<ClapHost>(instrument); }
inline std::unique_ptr<Host> makeVst3(bool instrument) { return std::make_unique<Vst3Host>(instrument); }

}  // namespace conformance
