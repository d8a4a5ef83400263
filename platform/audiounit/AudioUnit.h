// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base of a version 3 audio unit, as an in-process host drives it.
//
// How a host drives a unit:
//  1. Create the unit from a component description (the unit's own create function, which runs
//     initWithComponentDescription) and, for a product unit, attach its engine.
//  2. Set the formats of outputBusses()[0] (and, for an effect, inputBusses()[0]): sample rate
//     and channel count; optionally setMaximumFramesToRender.
//  3. Set the host blocks the unit may use: setTransportStateBlock, setMusicalContextBlock,
//     setMIDIOutputEventBlock.
//  4. allocateRenderResources(&error); on failure the error carries the status code.
//  5. Take internalRenderBlock() once and call it on the render thread for each buffer with a time
//     stamp (sample time of the buffer's first frame, host time), the frame count, the output
//     bus number 0, an output buffer list (data pointers may be null: the unit then points them
//     at its own buffers), the head of the buffer's render-event list (time order, or null) and
//     the pull-input block (null when there is no input). A non-zero result is an error status.
//  6. deallocateRenderResources() when done; the unit may be allocated again afterwards.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audiounit/AudioFormat.h"
#include "audiounit/AudioUnitBus.h"
#include "audiounit/AudioUnitTypes.h"
#include "audiounit/ParameterTree.h"
#include "foundation/PropertyList.h"

namespace platform {

// A preset as unit and host exchange it: the unit's factory presets are numbered from 0, the
// host's own (user) presets below 0.
struct AUAudioUnitPreset {
    int64_t number = 0;
    std::string name;
};

// A size the host offers to show the unit's view at (points), and whether the host shows its own
// controller (keyboard, transport) beside it.
struct AUAudioUnitViewConfiguration {
    double width = 0.0;
    double height = 0.0;
    bool hostHasController = false;
};

class AUAudioUnit {
public:
    AUAudioUnit() = default;
    virtual ~AUAudioUnit() = default;
    AUAudioUnit(const AUAudioUnit&) = delete;
    AUAudioUnit& operator=(const AUAudioUnit&) = delete;

    const AudioComponentDescription& componentDescription() const { return description_; }

    // Buses: the base has an empty input and an empty output array.
    virtual std::shared_ptr<AUAudioUnitBusArray> inputBusses();
    virtual std::shared_ptr<AUAudioUnitBusArray> outputBusses();
    // Pairs of input and output channel counts the unit supports; empty means any.
    virtual std::vector<int> channelCapabilities() { return {}; }

    // Base: marks render resources allocated and answers true.
    virtual bool allocateRenderResources(AUError* error);
    virtual void deallocateRenderResources();
    bool renderResourcesAllocated() const { return allocated_.load(std::memory_order_acquire); }
    virtual AUInternalRenderBlock internalRenderBlock() { return {}; }

    uint32_t maximumFramesToRender() const { return maximumFramesToRender_; }
    void setMaximumFramesToRender(uint32_t frames) { maximumFramesToRender_ = frames; }

    const AUHostTransportStateBlock& transportStateBlock() const { return transportStateBlock_; }
    void setTransportStateBlock(AUHostTransportStateBlock block) { transportStateBlock_ = std::move(block); }
    const AUHostMusicalContextBlock& musicalContextBlock() const { return musicalContextBlock_; }
    void setMusicalContextBlock(AUHostMusicalContextBlock block) { musicalContextBlock_ = std::move(block); }
    virtual void setMIDIOutputEventBlock(AUMIDIOutputEventBlock block) { midiOutputEventBlock_ = std::move(block); }
    virtual AUMIDIOutputEventBlock MIDIOutputEventBlock() { return midiOutputEventBlock_; }

    virtual int64_t virtualMIDICableCount() { return 0; }
    virtual std::vector<std::string> MIDIOutputNames() { return {}; }
    virtual bool supportsMPE() { return false; }
    virtual bool providesUserInterface() { return false; }
    virtual bool canProcessInPlace() { return false; }

    virtual std::shared_ptr<AUParameterTree> parameterTree() { return parameterTree_; }
    virtual void setParameterTree(std::shared_ptr<AUParameterTree> tree) { parameterTree_ = std::move(tree); }

    // ---- presets, full state and view configurations (host threads) ----
    // The unit's factory presets, in the order the host lists them; the base has none.
    virtual std::vector<std::shared_ptr<AUAudioUnitPreset>> factoryPresets() { return {}; }
    // The preset the host chose last; the base keeps whatever it is given.
    virtual std::shared_ptr<AUAudioUnitPreset> currentPreset();
    virtual void setCurrentPreset(std::shared_ptr<AUAudioUnitPreset> preset);
    // The state a host saves with its project. The base holds the component ("type", "subtype",
    // "manufacturer", "version") and under "data" the value of every parameter of the tree, keyed
    // by its address in decimal.
    virtual PlistDictionary fullState();
    // The full state for a save, or none when a part of it could not be made: a host's save then
    // fails rather than keeps less than the whole. The base's is always whole.
    virtual std::optional<PlistDictionary> wholeState() { return fullState(); }
    // The base sets the parameters of "data" whose address is in the tree to their value, limited
    // to the parameter's range; entries of another shape, unknown addresses and values that are not
    // finite are skipped. A state of another component changes nothing. False when nothing of the
    // state could be taken (it is of another unit or its "data" is no dictionary).
    virtual bool setFullState(const PlistDictionary& state);
    // The indexes of the configurations the unit can show its view in; the base takes them all.
    virtual std::vector<size_t> supportedViewConfigurations(const std::vector<AUAudioUnitViewConfiguration>& available);
    virtual void selectViewConfiguration(const AUAudioUnitViewConfiguration& /*configuration*/) {}

protected:
    // The base initialiser: false (error -10863 when given) for a description without a type.
    bool initWithComponentDescription(const AudioComponentDescription& description, uint32_t options,
                                      AUError* error);
    void setRenderResourcesAllocated(bool allocated) { allocated_.store(allocated, std::memory_order_release); }

private:
    AudioComponentDescription description_;
    std::atomic<bool> allocated_{false};
    uint32_t maximumFramesToRender_ = 512;
    AUHostTransportStateBlock transportStateBlock_;
    AUHostMusicalContextBlock musicalContextBlock_;
    AUMIDIOutputEventBlock midiOutputEventBlock_;
    std::shared_ptr<AUParameterTree> parameterTree_;
    std::shared_ptr<AUAudioUnitBusArray> emptyInputs_;
    std::shared_ptr<AUAudioUnitBusArray> emptyOutputs_;
    std::mutex presetMutex_;
    std::shared_ptr<AUAudioUnitPreset> currentPreset_;
};

}  // namespace platform
