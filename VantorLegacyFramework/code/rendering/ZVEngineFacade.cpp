#include "ZVEngineFacade.h"

#include "Vizer.h"

bool ZVVizerFacade::isActivated() const { return vizer_ && vizer_->isActivated(); }
bool ZVVizerFacade::getSendKnobsSwitches() const { return vizer_ && vizer_->getSendKnobsSwitches(); }
bool ZVVizerFacade::getTooltips() const { return vizer_ && vizer_->getTooltips(); }
int ZVVizerFacade::ccForParam(int index) { return vizer_ ? vizer_->ccForParam(index) : -1; }
bool ZVVizerFacade::isParamMapping14bit(int index) { return vizer_ && vizer_->isParamMapping14bit(index); }
void ZVVizerFacade::sendMidiChannelMessage(int status, int data1, int data2) {
    if (vizer_) vizer_->sendMidiChannelMessage(status, data1, data2);
}
