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
#include <string>
#include <vector>

#include "audiounit/AudioFormat.h"
#include "audiounit/AudioUnitBus.h"
#include "audiounit/AudioUnitTypes.h"
#include "audiounit/ParameterTree.h"

namespace platform {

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
};

}  // namespace platform
