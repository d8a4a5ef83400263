// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVEngineFacade.h"
#include "ZVUIIntegrationProtocol.h"

#include "Vizer.h"

// Passes widget requests on to the Vizer the facade borrows, and answers for it when the pointer
// is null: false for the flags, -1 for a controller, 120 BPM for both tempos, null for the
// pointers, and nothing done for the commands. The facade does not own the Vizer, so the Vizer
// must outlive it. The integration protocol reaches the same object through its own facade.
bool ZVVizerFacade::isActivated() const { return vizer_ && vizer_->isActivated(); }
bool ZVVizerFacade::getSendKnobsSwitches() const { return vizer_ && vizer_->getSendKnobsSwitches(); }
bool ZVVizerFacade::getTooltips() const { return vizer_ && vizer_->getTooltips(); }
int ZVVizerFacade::ccForParam(int index) { return vizer_ ? vizer_->ccForParam(index) : -1; }
bool ZVVizerFacade::isParamMapping14bit(int index) { return vizer_ && vizer_->isParamMapping14bit(index); }
void ZVVizerFacade::sendMidiChannelMessage(int status, int data1, int data2) {
    if (vizer_) vizer_->sendMidiChannelMessage(status, data1, data2);
}
float ZVVizerFacade::getTempo() { return vizer_ ? vizer_->getTempo() : 120.0f; }
float ZVVizerFacade::getEffectiveTempo() { return vizer_ ? vizer_->getEffectiveTempo() : 120.0f; }
void ZVVizerFacade::changeTempo(float bpm) {
    if (vizer_) vizer_->changeTempo(bpm);
}
void ZVVizerFacade::setActiveTempo(float bpm) {
    if (vizer_) vizer_->setActiveTempo(bpm);
}
void ZVVizerFacade::writePatchState() {
    if (vizer_) vizer_->writePatchState();
}
void* ZVVizerFacade::getLinkRef() { return vizer_ ? vizer_->getLinkRef() : nullptr; }
void ZVVizerFacade::setLinkSessionTempoCallback(LinkTempoCallback callback, void* context) {
    // The device keeps the callback as an untyped pointer.
    if (vizer_) vizer_->setLinkSessionTempoCallback(reinterpret_cast<void*>(callback), context);
}
DspGlobals* ZVVizerFacade::globals() { return vizer_ ? vizer_->globals() : nullptr; }

Vizer* ZVUIIntegrationProtocol::engine() {
    // Null has two sources here: no facade, or a facade whose engine() is null, so callers must
    // test the result.
    ZVEngineFacade* facade = vizer();
    return facade ? facade->engine() : nullptr;
}
