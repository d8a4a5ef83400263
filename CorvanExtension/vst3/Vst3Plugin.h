// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One instance of a Corvan.vst3 class, the instrument or the effect: component, audio processor and
// edit controller in one object (hosts take the controller from the component when the component
// names no controller class), with its factory presets as a program list and the instrument's MIDI
// controllers mapped to hidden parameters.
//
// It runs on the same plug-in instance as the CLAP plug-in (ClapInstance, over the extension's
// audio unit): the host's notes, parameter points and transport become that instance's events at
// their frames, so parameter ids (ports.txt's indices), values, texts and the saved state are the
// CLAP and LV2 plug-ins' own; a state saved by one format loads in the others.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ClapInstance.h"
#include "Vst3Abi.h"
#include "Vst3Echoes.h"
#include "Vst3Events.h"
#include "Vst3Ids.h"
#include "Vst3View.h"

namespace corvan::vst3 {

using Variant = corvan::lv2::Variant;

// IComponent and IEditController both have setState and getState, with one signature and two
// meanings (the component's full state; the controller's own, which is nothing here): each side
// forwards its pair under a name of its own, so one object can be both.
class ComponentSide : public vst3abi::IComponent {
public:
    vst3abi::tresult setState(vst3abi::IBStream* state) final { return loadComponentState(state); }
    vst3abi::tresult getState(vst3abi::IBStream* state) final { return saveComponentState(state); }
    virtual vst3abi::tresult loadComponentState(vst3abi::IBStream* state) = 0;
    virtual vst3abi::tresult saveComponentState(vst3abi::IBStream* state) = 0;

protected:
    ~ComponentSide() = default;
};

class ControllerSide : public vst3abi::IEditController {
public:
    vst3abi::tresult setState(vst3abi::IBStream*) final { return vst3abi::kResultOk; }
    vst3abi::tresult getState(vst3abi::IBStream*) final { return vst3abi::kResultOk; }

protected:
    ~ControllerSide() = default;
};

class Vst3Plugin final : public ComponentSide,
                         public vst3abi::IAudioProcessor,
                         public ControllerSide,
                         public vst3abi::IUnitInfo,
                         public vst3abi::IMidiMapping,
                         public vst3abi::IProcessContextRequirements {
public:
    explicit Vst3Plugin(Variant variant);
    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    // ---- FUnknown ----
    vst3abi::tresult queryInterface(const vst3abi::TUID iid, void** obj) override;
    uint32_t addRef() override;
    uint32_t release() override;

    // ---- IPluginBase (both IComponent and IEditController reach these) ----
    vst3abi::tresult initialize(vst3abi::FUnknown* context) override;
    vst3abi::tresult terminate() override;

    // ---- IComponent ----
    vst3abi::tresult getControllerClassId(vst3abi::TUID classId) override;
    vst3abi::tresult setIoMode(int32_t mode) override;
    int32_t getBusCount(vst3abi::MediaType type, vst3abi::BusDirection dir) override;
    vst3abi::tresult getBusInfo(vst3abi::MediaType type, vst3abi::BusDirection dir, int32_t index,
                                vst3abi::BusInfo& bus) override;
    vst3abi::tresult getRoutingInfo(vst3abi::RoutingInfo& inInfo, vst3abi::RoutingInfo& outInfo) override;
    vst3abi::tresult activateBus(vst3abi::MediaType type, vst3abi::BusDirection dir, int32_t index,
                                 vst3abi::TBool state) override;
    vst3abi::tresult setActive(vst3abi::TBool state) override;
    // The unit's full state: the bytes the CLAP and LV2 plug-ins save.
    vst3abi::tresult loadComponentState(vst3abi::IBStream* state) override;
    vst3abi::tresult saveComponentState(vst3abi::IBStream* state) override;

    // ---- IAudioProcessor ----
    vst3abi::tresult setBusArrangements(vst3abi::SpeakerArrangement* inputs, int32_t numIns,
                                        vst3abi::SpeakerArrangement* outputs, int32_t numOuts) override;
    vst3abi::tresult getBusArrangement(vst3abi::BusDirection dir, int32_t index,
                                       vst3abi::SpeakerArrangement& arr) override;
    vst3abi::tresult canProcessSampleSize(int32_t symbolicSampleSize) override;
    // The delay of the engine quality played (Vst3Quality.cpp).
    uint32_t getLatencySamples() override;
    vst3abi::tresult setupProcessing(vst3abi::ProcessSetup& setup) override;
    vst3abi::tresult setProcessing(vst3abi::TBool state) override;
    vst3abi::tresult process(vst3abi::ProcessData& data) override;
    uint32_t getTailSamples() override;

    // ---- IProcessContextRequirements ----
    uint32_t getProcessContextRequirements() override;

    // ---- IEditController ----
    vst3abi::tresult setComponentState(vst3abi::IBStream* state) override;
    int32_t getParameterCount() override;
    vst3abi::tresult getParameterInfo(int32_t paramIndex, vst3abi::ParameterInfo& info) override;
    vst3abi::tresult getParamStringByValue(vst3abi::ParamID id, vst3abi::ParamValue valueNormalized,
                                           vst3abi::String128 string) override;
    vst3abi::tresult getParamValueByString(vst3abi::ParamID id, char16_t* string,
                                           vst3abi::ParamValue& valueNormalized) override;
    vst3abi::ParamValue normalizedParamToPlain(vst3abi::ParamID id, vst3abi::ParamValue valueNormalized) override;
    vst3abi::ParamValue plainParamToNormalized(vst3abi::ParamID id, vst3abi::ParamValue plainValue) override;
    vst3abi::ParamValue getParamNormalized(vst3abi::ParamID id) override;
    vst3abi::tresult setParamNormalized(vst3abi::ParamID id, vst3abi::ParamValue value) override;
    vst3abi::tresult setComponentHandler(vst3abi::IComponentHandler* handler) override;
    vst3abi::IPlugView* createView(vst3abi::FIDString name) override;

    // ---- IUnitInfo ----
    int32_t getUnitCount() override { return 1; }
    vst3abi::tresult getUnitInfo(int32_t unitIndex, vst3abi::UnitInfo& info) override;
    int32_t getProgramListCount() override;
    vst3abi::tresult getProgramListInfo(int32_t listIndex, vst3abi::ProgramListInfo& info) override;
    vst3abi::tresult getProgramName(vst3abi::ProgramListID listId, int32_t programIndex,
                                    vst3abi::String128 name) override;
    vst3abi::tresult getProgramInfo(vst3abi::ProgramListID, int32_t, const char*, vst3abi::String128) override {
        return vst3abi::kResultFalse;
    }
    vst3abi::tresult hasProgramPitchNames(vst3abi::ProgramListID, int32_t) override { return vst3abi::kResultFalse; }
    vst3abi::tresult getProgramPitchName(vst3abi::ProgramListID, int32_t, int16_t, vst3abi::String128) override {
        return vst3abi::kResultFalse;
    }
    vst3abi::UnitID getSelectedUnit() override { return vst3abi::kRootUnitId; }
    vst3abi::tresult selectUnit(vst3abi::UnitID) override { return vst3abi::kResultOk; }
    vst3abi::tresult getUnitByBus(vst3abi::MediaType, vst3abi::BusDirection, int32_t, int32_t,
                                  vst3abi::UnitID& unitId) override;
    vst3abi::tresult setUnitProgramData(int32_t, int32_t, vst3abi::IBStream*) override {
        return vst3abi::kNotImplemented;
    }

    // ---- IMidiMapping ----
    vst3abi::tresult getMidiControllerAssignment(int32_t busIndex, int16_t channel, int16_t midiControllerNumber,
                                                 vst3abi::ParamID& id) override;

private:
    ~Vst3Plugin();

    // A host parameter as VST3 shows it: normalized 0 to 1 over [min, max], in stepCount steps
    // when stepped.
    struct Param {
        vst3abi::ParamID id;
        double min, max, defaultPlain;
        int32_t stepCount;
        int32_t flags;
        std::string title, units;
    };
    enum class Kind { None, Instance, Program, Midi };
    Kind kindOf(vst3abi::ParamID id) const;
    const Param* paramOf(vst3abi::ParamID id) const;
    double toPlain(const Param& p, double normalized) const;
    double toNormalized(const Param& p, double plain) const;
    void buildParameters();
    void takeParameterChanges(vst3abi::IParameterChanges* changes, uint32_t frames);
    void takeEvents(vst3abi::IEventList* events, uint32_t frames);
    void midiFromController(uint32_t frame, int controller, double normalized);
    bool loadProgram(size_t index);
    size_t slotOf(const Param* p) const { return static_cast<size_t>(p - params_.data()); }
    // Main thread, once nothing processes: the values the host set on the controller's side while
    // processing and never sent to the processor are set now.
    void takeHostSetValues();
    // Main thread (the view's pass): the panel's gestures and the values changed in the plug-in
    // since the last report, to the host's component handler.
    void reportEdits();
    // Main thread, after the host set a parameter: a new Quality whose latency differs is told to
    // the host's component handler (Vst3Quality.cpp).
    void followLatency(vst3abi::ParamID id, double plain);
    std::atomic<uint32_t> toldLatency_{0};

    const Variant variant_;
    std::atomic<uint32_t> refs_{1};
    std::unique_ptr<corvan::clap::ClapInstance> instance_;
    bool initialized_ = false, active_ = false;
    std::atomic<bool> processing_{false};
    // Set and read on the main thread; a view without the host's run loop reports from its own
    // thread, so the handler is taken under the lock.
    std::mutex handlerMutex_;
    vst3abi::IComponentHandler* handler_ = nullptr;
    Vst3View* view_ = nullptr;  // the open view, not counted: it tells when it ends

    std::vector<Param> params_;           // by id
    std::unique_ptr<Vst3Echoes> echoes_;  // a slot a parameter, as params_
    // A slot a parameter: the normalized value the host set while processing, until its parameter
    // point reaches the processor (kNothingSet: none).
    static constexpr double kNothingSet = std::numeric_limits<double>::quiet_NaN();
    std::unique_ptr<std::atomic<double>[]> hostSet_;
    std::vector<std::string> programs_;
    std::atomic<int32_t> program_{0};

    // Each mapped controller's last value: the controller's reading, and the processor's last
    // sent (a host's repeat of an unchanged value sends nothing).
    static constexpr int kControllers = vst3abi::kCountCtrlNumber;
    std::atomic<double> controllerValue_[kControllers];
    double controllerSent_[kControllers];

    // Set by setupProcessing, read when activated.
    double sampleRate_ = 48000.0;
    int32_t maxFrames_ = 4096;
    Vst3Events events_;               // the render thread's
    Vst3Events controllerEvents_{1};  // values the controller's side sets while nothing processes
};

// The name the plug-in's messages begin with in the host's log.
inline constexpr const char* kLogName = "Corvan.vst3";

// Where the plug-in's shared object is; the factory tells each instance (resources are found from it).
void setModulePath(const std::string& path);

}  // namespace corvan::vst3
