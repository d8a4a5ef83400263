// SPDX-License-Identifier: GPL-3.0-or-later
// The user's preferences as the facade offers them. Most live in the graph, some in the facade;
// every setter makes its value last at once: the settings file for most, the engine state file
// for the controller strips, which belong to the preset.

#include "Graph.h"
#include "Vizer.h"

// Funnels the one-line accessors through three helpers that take a pointer to member, so each pair
// differs just in the field it names and the fallback it returns. Every use of graph_ sits behind
// active(): helper setters drop the value while inactive, and getters answer with the fallback.
// The controller strip setters bypass the helpers because they end in writePatchState instead of
// saveSettings. T is deduced from both arguments, so the value's type must match the field's
// exactly: an int passed for a bool field won't compile.
template <class T>
void Vizer::setGraphPreference(T Graph::*field, T value) {
    if (!active()) return;
    // Assigned before the save so that saveSettings runs with the new value in place.
    graph_->*field = value;
    graph_->saveSettings();
}

// The field lives in this object, yet the call is ignored while inactive because saving goes
// through graph_. A value set then is dropped, not kept for later, unlike in
// setSilentPresetChanges.
void Vizer::setFacadePreference(bool Vizer::*field, bool value) {
    if (!active()) return;
    this->*field = value;
    graph_->saveSettings();
}

// The fallback is an ordinary argument, so it is evaluated on each call, even when the graph's
// value is returned. A caller can't tell a fallback from a stored value that happens to be equal.
template <class T>
T Vizer::graphPreference(T Graph::*field, T inactive) const {
    return active() ? graph_->*field : inactive;
}

// ---- held in the graph ----

void Vizer::setBackgroundAudio(bool on) { setGraphPreference(&Graph::backgroundAudio, on); }
bool Vizer::getBackgroundAudio() const { return graphPreference(&Graph::backgroundAudio, false); }
void Vizer::setRecorderBeep(bool on) { setGraphPreference(&Graph::recorderBeep, on); }
bool Vizer::getRecorderBeep() const { return graphPreference(&Graph::recorderBeep, false); }
void Vizer::setMeasurementMode(bool on) { setGraphPreference(&Graph::measurementMode, on); }
bool Vizer::getMeasurementMode() const { return graphPreference(&Graph::measurementMode, false); }
void Vizer::setEcoMode(bool on) { setGraphPreference(&Graph::ecoMode, on); }
bool Vizer::getEcoMode() const { return graphPreference(&Graph::ecoMode, false); }
void Vizer::setTooltips(bool on) { setGraphPreference(&Graph::tooltips, on); }
bool Vizer::getTooltips() const { return graphPreference(&Graph::tooltips, false); }
void Vizer::setDefaultFromPreset(bool on) { setGraphPreference(&Graph::defaultFromPreset, on); }
bool Vizer::getDefaultFromPreset() const { return graphPreference(&Graph::defaultFromPreset, false); }
void Vizer::setKnobsCircular(bool on) { setGraphPreference(&Graph::knobsCircular, on); }
bool Vizer::getKnobsCircular() const { return graphPreference(&Graph::knobsCircular, false); }
void Vizer::setDisplayMod(bool on) { setGraphPreference(&Graph::displayMod, on); }
bool Vizer::getDisplayMod() const { return graphPreference(&Graph::displayMod, false); }
void Vizer::setDisplayScope(bool on) { setGraphPreference(&Graph::displayScope, on); }
bool Vizer::getDisplayScope() const { return graphPreference(&Graph::displayScope, false); }
void Vizer::setDisplayRotate(bool on) { setGraphPreference(&Graph::displayRotate, on); }
bool Vizer::getDisplayRotate() const { return graphPreference(&Graph::displayRotate, false); }
void Vizer::setDisplayWalls(bool on) { setGraphPreference(&Graph::displayWalls, on); }
bool Vizer::getDisplayWalls() const { return graphPreference(&Graph::displayWalls, false); }
void Vizer::setDisplayGrid(bool on) { setGraphPreference(&Graph::displayGrid, on); }
bool Vizer::getDisplayGrid() const { return graphPreference(&Graph::displayGrid, false); }
void Vizer::setDisplayPath(bool on) { setGraphPreference(&Graph::displayPath, on); }
bool Vizer::getDisplayPath() const { return graphPreference(&Graph::displayPath, false); }
void Vizer::setShareWithAudioCopy(bool on) { setGraphPreference(&Graph::shareWithAudioCopy, on); }
bool Vizer::getShareWithAudioCopy() const { return graphPreference(&Graph::shareWithAudioCopy, false); }
void Vizer::setShareWithCDQuality(bool on) { setGraphPreference(&Graph::shareWithCDQuality, on); }
// The fallback is true here, so an inactive facade reports this as on, unlike the neighbouring
// flags.
bool Vizer::getShareWithCDQuality() const { return graphPreference(&Graph::shareWithCDQuality, true); }
void Vizer::setSendNotes(bool on) { setGraphPreference(&Graph::sendNotes, on); }
bool Vizer::getSendNotes() const { return graphPreference(&Graph::sendNotes, false); }
void Vizer::setSendArp(bool on) { setGraphPreference(&Graph::sendArp, on); }
bool Vizer::getSendArp() const { return graphPreference(&Graph::sendArp, false); }
void Vizer::setSendPolyPressure(bool on) { setGraphPreference(&Graph::sendPolyPressure, on); }
bool Vizer::getSendPolyPressure() const { return graphPreference(&Graph::sendPolyPressure, false); }
void Vizer::setSendChannelPressure(bool on) { setGraphPreference(&Graph::sendChannelPressure, on); }
bool Vizer::getSendChannelPressure() const { return graphPreference(&Graph::sendChannelPressure, false); }
void Vizer::setSendVelocity(bool on) { setGraphPreference(&Graph::sendVelocity, on); }
// Also falls back to true, while the other send flags report false.
bool Vizer::getSendVelocity() const { return graphPreference(&Graph::sendVelocity, true); }
void Vizer::setSendKnobsSwitches(bool on) { setGraphPreference(&Graph::sendKnobsSwitches, on); }
bool Vizer::getSendKnobsSwitches() const { return graphPreference(&Graph::sendKnobsSwitches, false); }
void Vizer::setPitchBendRange(int semitones) { setGraphPreference(&Graph::pitchBendRange, semitones); }
int Vizer::getPitchBendRange() const { return graphPreference(&Graph::pitchBendRange, 2); }

// With save false the new range is in the graph at once but no settings write follows, so a caller
// can pass a run of values and save just the last one.
void Vizer::setModWheelRange(float range, bool save) {
    if (!active()) return;
    graph_->modWheelRange = range;
    if (save) graph_->saveSettings();
}

float Vizer::getModWheelRange() const { return graphPreference(&Graph::modWheelRange, 1.0f); }

// The early return reads graph_, so active() has to be tested first; the || stops there when it is
// false. With type 2 stored, setting 2 again returns early in a plug-in but writes the patch state
// in the program, while setting 3 writes in both.
void Vizer::setControllerTypeTop(int type) {
    // In a plug-in, the strip the patch already has is no edit of it (a panel showing a loaded patch
    // sets it again, and the host would mark its preset changed). The program still writes its
    // patch file.
    if (!active() || (asPlugin_ && graph_->controllerTypeTop == type)) return;
    graph_->controllerTypeTop = type;
    writePatchState();
}

// The default is looked up on every read, active or not, because it is passed as an argument.
int Vizer::getControllerTypeTop() const {
    return graphPreference(&Graph::controllerTypeTop, getDefaultControllerTypeTop());
}

void Vizer::setControllerTypeBottom(int type) {
    if (!active() || (asPlugin_ && graph_->controllerTypeBottom == type)) return;
    graph_->controllerTypeBottom = type;
    writePatchState();
}

int Vizer::getControllerTypeBottom() const {
    return graphPreference(&Graph::controllerTypeBottom, getDefaultControllerTypeBottom());
}

// Follows the strip type setters: an unchanged flag is skipped just in a plug-in, and an accepted
// one goes to the patch state, not the settings file.
void Vizer::setControllerHiddenTop(bool hidden) {
    if (!active() || (asPlugin_ && graph_->controllerHiddenTop == hidden)) return;
    graph_->controllerHiddenTop = hidden;
    writePatchState();
}

bool Vizer::getControllerHiddenTop() const { return graphPreference(&Graph::controllerHiddenTop, true); }

void Vizer::setControllerHiddenBottom(bool hidden) {
    if (!active() || (asPlugin_ && graph_->controllerHiddenBottom == hidden)) return;
    graph_->controllerHiddenBottom = hidden;
    writePatchState();
}

// The two strips fall back differently: while inactive the top one reports hidden and this one
// shown.
bool Vizer::getControllerHiddenBottom() const { return graphPreference(&Graph::controllerHiddenBottom, false); }

// Kept in memory without a save, so frequent calls cause no file writes.
void Vizer::setCpuUsage(float usage) {
    if (active()) graph_->cpuUsage = usage;
}

float Vizer::getCpuUsage() const { return graphPreference(&Graph::cpuUsage, 0.0f); }

// With sendNotes on, exactly one of this and getSendArpNotes holds for a given arp state: sendArp
// on with the arp running selects the arp's notes, and the other three combinations select the
// keyboard's. Keyboard notes therefore still go out with sendArp on while the arp is stopped. With
// sendNotes off both are false.
bool Vizer::getSendKeyboardNotes() const {
    return active() && graph_->sendNotes && (!graph_->sendArp || !graph_->isArpOn());
}

bool Vizer::getSendArpNotes() const {
    return active() && graph_->sendNotes && graph_->sendArp && graph_->isArpOn();
}

// ---- held in the facade ----

void Vizer::setCableMotion(bool on) { setFacadePreference(&Vizer::cableMotion_, on); }
void Vizer::setLeftHanded(bool on) { setFacadePreference(&Vizer::leftHanded_, on); }
void Vizer::setLoadControllersFromPreset(bool on) { setFacadePreference(&Vizer::loadControllersFromPreset_, on); }
void Vizer::setLoadPitchBendFromPreset(bool on) { setFacadePreference(&Vizer::loadPitchBendFromPreset_, on); }
void Vizer::setLoadFromPreset(bool on) { setFacadePreference(&Vizer::loadFromPreset_, on); }
void Vizer::setLoadMappingFromPreset(bool on) { setFacadePreference(&Vizer::loadMappingFromPreset_, on); }
void Vizer::setRibbon1ReturnsToZero(bool on) { setFacadePreference(&Vizer::ribbon1ReturnsToZero_, on); }
void Vizer::setRibbon2ReturnsToZero(bool on) { setFacadePreference(&Vizer::ribbon2ReturnsToZero_, on); }
void Vizer::setVerticalModulation(bool on) { setFacadePreference(&Vizer::verticalModulation_, on); }
void Vizer::setForceTouch(bool on) { setFacadePreference(&Vizer::forceTouch_, on); }

// Stored whatever the activated flag. Saving needs the graph, which may already be deleted once
// the facade is deactivated, so the file is written only while active.
void Vizer::setSilentPresetChanges(bool on) {
    silentPresetChanges_ = on;
    if (active()) graph_->saveSettings();
}

// Stored and saved only when asked to (the same guard on saving as above).
void Vizer::setProcessAudioInput(bool on, bool save) {
    // Unlike in setModWheelRange, save false drops the value entirely instead of keeping it
    // unsaved.
    if (!save) return;
    processAudioInput_ = on;
    if (active()) graph_->saveSettings();
}
