// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVControlEngine.h"

#include "Vizer.h"

// Passes the controls' requests on to the Vizer behind the base facade, fetching that pointer anew
// on each call. Without a Vizer the setters do nothing and the queries answer false or 0, so a
// control can call them without first checking for an engine.
void ZVVizerControlFacade::selectParamForMapping(int index) {
    if (Vizer* v = vizer()) v->selectParamForMapping(index);
}
void ZVVizerControlFacade::setMappingForParam(int index, int cc) {
    if (Vizer* v = vizer()) v->setMappingForParam(index, cc);
}
void ZVVizerControlFacade::setParamMapping14bit(int index, bool on) {
    if (Vizer* v = vizer()) v->setParamMapping14bit(index, on);
}
bool ZVVizerControlFacade::hasParameter(const std::string& name) {
    Vizer* v = vizer();
    return v && v->hasParameter(name);
}
float ZVVizerControlFacade::getParamValue(const std::string& name) {
    Vizer* v = vizer();
    return v ? v->getParamValue(name) : 0.0f;
}
bool ZVVizerControlFacade::getKnobsCircular() const {
    Vizer* v = vizer();
    return v && v->getKnobsCircular();
}
bool ZVVizerControlFacade::getDefaultFromPreset() const {
    Vizer* v = vizer();
    return v && v->getDefaultFromPreset();
}
