// SPDX-License-Identifier: GPL-3.0-or-later
// The facade's parameter operations: values set by the user interface and the host, lookups by
// name, parameter index and node index, and the host's gesture blocks.
//
// Values are set at once on the caller's thread (no message queue): the render thread smooths
// towards the newest target when it pulls the parameter's port.

#include "Graph.h"
#include "SoundDevice.h"
#include "Vizer.h"

namespace {

// A node is addressed as a parameter only when it is one.
Param* asParam(Node* node) { return node && node->isParam ? static_cast<Param*>(node) : nullptr; }

void callBlock(const Vizer::HostParamBlock* block, Param* param, float value) {
    if (block && *block) (*block)(static_cast<uint64_t>(static_cast<int64_t>(param->index)), value);
}

}  // namespace

// Sets the value as a user-interface change (snapped and clamped by the parameter), then tells
// the host the value as the control gave it, addressed by node index.
void Vizer::gesture(Param* param, float value, bool touch, bool change, bool release) {
    Graph* g = activeGraph();
    if (!g || !param) return;
    g->messageNode(param, -1, 0, value);
    if (touch) callBlock(hostParamTouch_, param, value);
    if (change) callBlock(hostParamChange_, param, value);
    if (release) callBlock(hostParamRelease_, param, value);
}

void Vizer::modularValueTouched(int index, float value) {
    gesture(getParamByIndex(index), value, true, false, false);
}

void Vizer::modularValueChanged(int index, float value) {
    gesture(getParamByIndex(index), value, false, true, false);
}

void Vizer::modularValueReleased(int index, float value) {
    gesture(getParamByIndex(index), value, false, false, true);
}

void Vizer::modularValueInstant(int index, float value) {
    gesture(getParamByIndex(index), value, true, true, true);
}

// The by-name forms resolve the parameter itself rather than going through its index, so a
// name always reaches the parameter it names.
void Vizer::modularValueTouched(const std::string& name, float value) {
    gesture(getParameter(name), value, true, false, false);
}

void Vizer::modularValueChanged(const std::string& name, float value) {
    gesture(getParameter(name), value, false, true, false);
}

void Vizer::modularValueReleased(const std::string& name, float value) {
    gesture(getParameter(name), value, false, false, true);
}

void Vizer::modularValueInstant(const std::string& name, float value) {
    gesture(getParameter(name), value, true, true, true);
}

void Vizer::modularValueChanged(Param* param, float value) {
    Graph* g = activeGraph();
    if (g && param) g->messageNode(param, -1, 0, value);
}

void Vizer::modularValueChangedByHost(int index, float value, int type, int offset) {
    Graph* g = activeGraph();
    if (!g) return;
    if (Node* node = g->getNode(index)) g->messageNode(node, offset, type, value);
}

int Vizer::getParameterIndex(const std::string& name) {
    Param* p = getParameter(name);
    return p ? p->paramIndex : -1;
}

bool Vizer::hasParameter(const std::string& name) {
    Graph* g = activeGraph();
    return g && g->getNode(name) != nullptr;
}

float Vizer::getParamValue(const std::string& name) {
    Param* p = getParameter(name);
    return p ? p->value : 0.0f;
}

float Vizer::getParamValue(int index) {
    Param* p = getParameter(index);
    return p ? p->value : 0.0f;
}

Param* Vizer::getParameter(const std::string& name) {
    Graph* g = activeGraph();
    return g ? asParam(g->getNode(name)) : nullptr;
}

Param* Vizer::getParameter(int index) {
    Graph* g = activeGraph();
    return g ? asParam(g->getNode(index)) : nullptr;
}

Param* Vizer::getParamByIndex(int index) {
    Graph* g = activeGraph();
    return g ? g->getParamByIndex(index) : nullptr;
}

Param::Range Vizer::getParamRange(const std::string& name) {
    Param* p = getParameter(name);
    return p ? p->range : Param::Range{0.0f, 0.0f, 0.0f, 0};
}

void Vizer::uiHiddenFromSynth(const std::string& name, bool hidden) {
    if (isActivated()) device_->uiHiddenFromSynth(name, hidden);
}

void Vizer::applyUIChanges() {
    if (isActivated()) device_->applyUIChanges();
}

void Vizer::setLockForParam(int index, bool locked) {
    if (Param* p = getParamByIndex(index)) p->midiLocked = locked;
}
