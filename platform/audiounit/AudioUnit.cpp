#include "audiounit/AudioUnit.h"

namespace platform {

bool AUAudioUnit::initWithComponentDescription(const AudioComponentDescription& description, uint32_t,
                                               AUError* error) {
    if (description.componentType == 0) {
        if (error) *error = AUError{kOSStatusErrorDomain, kErrInvalidDescription};
        return false;
    }
    description_ = description;
    return true;
}

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnit::inputBusses() {
    if (!emptyInputs_)
        emptyInputs_ = std::make_shared<AUAudioUnitBusArray>(AUAudioUnitBusType::Input,
                                                             std::vector<std::shared_ptr<AUAudioUnitBus>>{});
    return emptyInputs_;
}

std::shared_ptr<AUAudioUnitBusArray> AUAudioUnit::outputBusses() {
    if (!emptyOutputs_)
        emptyOutputs_ = std::make_shared<AUAudioUnitBusArray>(AUAudioUnitBusType::Output,
                                                              std::vector<std::shared_ptr<AUAudioUnitBus>>{});
    return emptyOutputs_;
}

bool AUAudioUnit::allocateRenderResources(AUError*) {
    setRenderResourcesAllocated(true);
    return true;
}

void AUAudioUnit::deallocateRenderResources() { setRenderResourcesAllocated(false); }

}  // namespace platform
