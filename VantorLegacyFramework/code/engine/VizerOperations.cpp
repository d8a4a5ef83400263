// SPDX-License-Identifier: GPL-3.0-or-later
// The facade's performance operations: voices and wheels, tempo, hold, locks and voice modes,
// the arpeggiator's settings and files, MIDI configuration and controller assignments, audio
// devices and tempo sharing. Most test the activated flag and forward; voice and wheel
// operations only write records into the synth message queue for the render thread.

#include <algorithm>

#include "Graph.h"
#include "KeyBoard.h"
#include "Midi.h"
#include "SoundDevice.h"
#include "Vizer.h"

// ---------------------------------------------------------------------------------------------
// Voices and controllers

void Vizer::voiceOn(int voice, float note, float velocity) {
    // The graph is fetched once and kept, so both records below go to the same graph, or neither
    // is queued when the facade is inactive.
    Graph* g = activeGraph();
    if (!g) return;
    // The note offset first, so the voice starts from its new note.
    g->messageSynth(0, kMsgNoteOffset, voice, note, 0.0f);
    // The offset and the voice-on carry the same note. With note 60 on voice 2 the queue receives
    // offset (2, 60, 0), then on (2, 60, velocity).
    g->messageSynth(0, kMsgVoiceOn, voice, note, velocity);
}

// A release is identified by the voice index alone; the two -1 values fill the note and value
// slots, which have nothing to carry here.
void Vizer::voiceOff(int voice) {
    if (Graph* g = activeGraph()) g->messageSynth(0, kMsgVoiceOff, voice, -1.0f, -1.0f);
}

void Vizer::voiceHeld(int voice) {
    if (Graph* g = activeGraph()) g->messageSynth(0, kMsgVoiceHeld, voice, -1.0f, -1.0f);
}

// The new note travels in the last slot and -1 fills the one before it, the reverse of the note
// offset in voiceOn. Swapping the two would send -1 as the note.
void Vizer::noteForVoice(int voice, float note) {
    if (Graph* g = activeGraph()) g->messageSynth(0, kMsgNoteChange, voice, -1.0f, note);
}

// Pressure, timbre and angle share one layout: the voice number goes in twice, as the index and
// again as a float in the first value slot, and the amount goes last.
void Vizer::pressureForVoice(int voice, float value) {
    if (Graph* g = activeGraph()) g->messageSynth(0, kMsgVoicePressure, voice, static_cast<float>(voice), value);
}

void Vizer::timbreForVoice(int voice, float value) {
    if (Graph* g = activeGraph()) g->messageSynth(0, kMsgVoiceTimbre, voice, static_cast<float>(voice), value);
}

void Vizer::angleForVoice(int voice, float value) {
    if (Graph* g = activeGraph()) g->messageSynth(0, kMsgVoiceAngle, voice, static_cast<float>(voice), value);
}

// Voice -1 marks a record that addresses no single voice. The wheels, the held-voices release and
// the pitch control voltage use it too.
void Vizer::pitchBend(float value) {
    if (Graph* g = activeGraph()) g->messageSynth(0, kMsgPitchWheel, -1, -1.0f, value);
}

// Sent as a general controller record: the first value is the controller number, 1 being the MIDI
// modulation wheel, and the second is the wheel position.
void Vizer::modWheel(float value) {
    if (Graph* g = activeGraph()) g->messageSynth(0, kMsgController, -1, 1.0f, value);
}

void Vizer::heldVoicesOff() {
    if (Graph* g = activeGraph()) g->messageSynth(0, kMsgHeldVoicesOff, -1, 0.0f, 0.0f);
}

// The value goes in the first slot and the last stays 0, the opposite of pitchBend.
void Vizer::setPitchCV(float value) {
    if (Graph* g = activeGraph()) g->messageSynth(0, kMsgPitchControlVoltage, -1, value, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Tempo, hold, locks and voice modes

void Vizer::changeTempo(float bpm) {
    if (Graph* g = activeGraph()) g->changeTempo(bpm);
}

float Vizer::getTempo() {
    Graph* g = activeGraph();
    // A relaxed load is enough because the tempo is a single number and nothing else is read on
    // the strength of it. An inactive facade answers 120, so callers always get a usable, non-zero
    // tempo.
    return g ? g->tempo.load(std::memory_order_relaxed) : 120.0f;
}

// Asks the graph to work the tempo out instead of reading the stored field as getTempo does; the
// fallback is the same 120.
float Vizer::getEffectiveTempo() {
    Graph* g = activeGraph();
    return g ? g->getEffectiveTempo() : 120.0f;
}

bool Vizer::checkChangedTempoAndReset() {
    Graph* g = activeGraph();
    if (!g) return false;
    // Reading consumes the flag: after one true the next call gives false until the graph marks
    // another change. Two pollers would therefore take changes from each other, so keep one.
    const bool changed = g->tempoChanged;
    g->tempoChanged = false;
    return changed;
}

bool Vizer::isHold() {
    Graph* g = activeGraph();
    return g && g->isSynthHeld();
}

void Vizer::toggleHold() {
    if (Graph* g = activeGraph()) g->toggleHold();
}

// The lock is a field of the facade, so only the activated flag is tested and no graph is needed.
// After deactivation the last value stays readable but no longer changes.
void Vizer::lockArpeggiator(bool locked) {
    if (activated_) arpeggiatorLocked_ = locked;
}

void Vizer::setPolyphonic(bool poly) {
    Graph* g = activeGraph();
    if (!g) return;
    g->setPolyphonic(poly);
    // Written after the setter so that the state file holds the new mode. The result is ignored,
    // so a failed write leaves the mode set all the same; as a plug-in there is no state file to
    // write.
    writePatchState();
}

bool Vizer::getPolyphonic() {
    Graph* g = activeGraph();
    return g && g->getPolyphonic();
}

// Same order as setPolyphonic: change the graph first, then store the patch, because the file is
// written from the live patch.
void Vizer::setLegato(bool legato) {
    Graph* g = activeGraph();
    if (!g) return;
    g->setLegato(legato);
    writePatchState();
}

bool Vizer::getLegato() {
    Graph* g = activeGraph();
    return g && g->getLegato();
}

void Vizer::setVoiceLimit(float limit) {
    Graph* g = activeGraph();
    if (!g) return;
    // The limit is handed on as given, with no clamping at this level; the state file is then
    // written from the changed patch.
    g->setVoiceLimit(limit);
    writePatchState();
}

float Vizer::getVoiceLimit() {
    Graph* g = activeGraph();
    // 0 here means that no graph is active, not a limit someone chose.
    return g ? g->getVoiceLimit() : 0.0f;
}

void Vizer::setAcceleration(double x, double y, double z) {
    if (Graph* g = activeGraph()) g->setAcceleration(x, y, z);
}

// The node is reached through the graph and is null when inactive, so callers must test it and not
// keep it past deactivation.
Node* Vizer::getSynthNode() {
    Graph* g = activeGraph();
    return g ? g->synthNode() : nullptr;
}

SilenceWarning Vizer::getSilenceWarning() {
    Graph* g = activeGraph();
    // An inactive facade reports NoGate, so a caller showing the warning needs no separate case
    // for a missing graph.
    return g ? g->silenceWarning.load(std::memory_order_relaxed) : SilenceWarning::NoGate;
}

// ---------------------------------------------------------------------------------------------
// Arpeggiator

KeyBoard* Vizer::activeKeyBoard() const {
    // Null has two causes, an inactive facade or a graph without a keyboard. The arpeggiator
    // setters, getters and processArpUI all go through here, so each treats both cases alike:
    // setters do nothing and getters return 0.
    Graph* g = activeGraph();
    return g ? g->keyBoard() : nullptr;
}

void Vizer::initArpeggio() {
    if (Graph* g = activeGraph()) g->initArpeggio();
}

void Vizer::readArpeggio(const std::string& path) {
    if (Graph* g = activeGraph()) g->readArpeggio(path);
}

// False covers both an inactive facade and a write the graph reports as failed; the path is not
// touched in the first case.
bool Vizer::writeArpeggio(const std::string& path) {
    Graph* g = activeGraph();
    return g && g->writeArpeggio(path);
}

bool Vizer::isArpeggiatorOn() {
    Graph* g = activeGraph();
    return g && g->isArpOn();
}

// The setters write the keyboard's fields directly; the render thread reads them at its next
// block. Nothing is saved here: the arpeggiator menu writes the engine state after choosing.
void Vizer::setArpeggiatorSortOrder(int value) {
    if (KeyBoard* kb = activeKeyBoard()) kb->sortOrder = value;
}

void Vizer::setArpeggiatorVelocityMode(int value) {
    if (KeyBoard* kb = activeKeyBoard()) kb->velocityMode = value;
}

void Vizer::setArpeggiatorDirection(int value) {
    if (KeyBoard* kb = activeKeyBoard()) kb->direction = value;
}

void Vizer::setArpeggiatorStepSize(int value) {
    if (KeyBoard* kb = activeKeyBoard()) kb->stepSize = value;
}

void Vizer::setArpeggiatorOctaveRange(int value) {
    if (KeyBoard* kb = activeKeyBoard()) kb->octaveRange = value;
}

void Vizer::setArpeggiatorPatternLength(int value) {
    // The field holds the step count minus one, so eight steps are stored as 7. A value of 12
    // becomes 7 and -3 becomes 0; the other arpeggiator setters store their value as given.
    if (KeyBoard* kb = activeKeyBoard()) kb->patternLength = std::clamp(value, 0, 7);
}

int Vizer::getArpeggiatorSortOrder() {
    KeyBoard* kb = activeKeyBoard();
    // 0 is also a value the setter can store, so this getter and those below cannot tell an
    // inactive facade from a real setting.
    return kb ? kb->sortOrder : 0;
}

int Vizer::getArpeggiatorVelocityMode() {
    KeyBoard* kb = activeKeyBoard();
    return kb ? kb->velocityMode : 0;
}

int Vizer::getArpeggiatorDirection() {
    KeyBoard* kb = activeKeyBoard();
    return kb ? kb->direction : 0;
}

int Vizer::getArpeggiatorStepSize() {
    KeyBoard* kb = activeKeyBoard();
    return kb ? kb->stepSize : 0;
}

int Vizer::getArpeggiatorOctaveRange() {
    KeyBoard* kb = activeKeyBoard();
    return kb ? kb->octaveRange : 0;
}

int Vizer::getArpeggiatorPatternLength() {
    KeyBoard* kb = activeKeyBoard();
    // Steps minus one again: the fallback 0 reads as a pattern of one step.
    return kb ? kb->patternLength : 0;
}

void Vizer::processArpUI() {
    if (KeyBoard* kb = activeKeyBoard()) kb->processArpUI();
}

// ---------------------------------------------------------------------------------------------
// MIDI configuration
//
// These need no device. Those that only read or write the MIDI processor's own fields work
// whatever the activated flag; those through which the processor reaches the graph (saving the
// settings, the plug-in flag, the display name, the controller assignments) are skipped once
// deactivated, as the graph may be gone by then.

void Vizer::setMidiInputChannel(int channel) {
    // The graph pointer serves only as a test here; the call itself goes to the MIDI processor,
    // which may reach the graph in turn.
    if (activeGraph()) midi_->setInputChannel(channel);
}

// No flag test, as this reads the processor's own field. It does require midi_ to stay valid for
// as long as the facade can be called.
int Vizer::getMidiInputChannel() const { return midi_->getInputChannel(); }

void Vizer::setMidiOutputChannel(int channel) {
    if (activeGraph()) midi_->setOutputChannel(channel);
}

int Vizer::getMidiOutputChannel() const { return midi_->getOutputChannel(); }

bool Vizer::isMPEInputActive() const { return midi_->isMPEInputActive(); }

bool Vizer::isMPEOutputActive() const { return midi_->isMPEOutputActive(); }

std::vector<std::string> Vizer::getMidiInputDriverNames() {
    return activeGraph() ? midi_->getInputDriverNames() : std::vector<std::string>();
}

std::vector<std::string> Vizer::getMidiOutputDriverNames() {
    return activeGraph() ? midi_->getOutputDriverNames() : std::vector<std::string>();
}

// False when deactivated as well as when no MIDI system answered. Ask after fetching the driver
// names, since that is when the answer is meaningful.
bool Vizer::isMidiInputSystemPresent() const { return activeGraph() && midi_->hasInputSystem(); }

bool Vizer::isMidiOutputSystemPresent() const { return activeGraph() && midi_->hasOutputSystem(); }

// The enabled names stay available after deactivation, while the list of available drivers above
// comes back empty then.
std::vector<std::string> Vizer::getEnabledMidiInputDriverNames() { return midi_->getEnabledInputDriverNames(); }

std::vector<std::string> Vizer::getEnabledMidiOutputDriverNames() { return midi_->getEnabledOutputDriverNames(); }

void Vizer::enableMidiInputDriver(const std::string& name) {
    if (activeGraph()) midi_->enableInputDriver(name);
}

void Vizer::disableMidiInputDriver(const std::string& name) {
    if (activeGraph()) midi_->disableInputDriver(name);
}

void Vizer::enableMidiOutputDriver(const std::string& name) {
    if (activeGraph()) midi_->enableOutputDriver(name);
}

void Vizer::disableMidiOutputDriver(const std::string& name) {
    if (activeGraph()) midi_->disableOutputDriver(name);
}

void Vizer::enableCoreMidiInput(bool on) {
    if (activeGraph()) midi_->enableCoreMidiInput(on);
}

void Vizer::enableCoreMidiOutput(bool on) {
    if (activeGraph()) midi_->enableCoreMidiOutput(on);
}

bool Vizer::isCoreMidiInputEnabled() const { return activeGraph() && midi_->isCoreMidiInputEnabled(); }

bool Vizer::isCoreMidiOutputEnabled() const { return activeGraph() && midi_->isCoreMidiOutputEnabled(); }

// Works whatever the activated flag, unlike clearMapping below, which changes the assignments
// themselves.
void Vizer::midiMappingEnabled(bool on) { midi_->mappingEnabled(on); }

bool Vizer::isMidiMappingEnabled() const { return midi_->isMappingEnabled(); }

void Vizer::clearMapping() {
    if (activeGraph()) midi_->clearMapping();
}

void Vizer::setMidiBridge14Bit(bool on) { midi_->setMidiBridge14Bit(on); }

bool Vizer::getMidiBridge14Bit() const { return midi_->getMidiBridge14Bit(); }

// ---------------------------------------------------------------------------------------------
// Controller assignments

void Vizer::readMapping(const std::string& path) {
    if (Graph* g = activeGraph()) g->readMapping(path);
}

bool Vizer::writeMapping(const std::string& path) {
    Graph* g = activeGraph();
    return g && g->writeMapping(path);
}

void Vizer::readPgmMapping(const std::string& path) {
    if (Graph* g = activeGraph()) g->readPgmMapping(path);
}

bool Vizer::writePgmMapping(const std::string& path) {
    Graph* g = activeGraph();
    return g && g->writePgmMapping(path);
}

void Vizer::clearPgmMapping() {
    // Program assignments are cleared in the graph directly, whereas clearMapping goes through the
    // MIDI processor.
    if (Graph* g = activeGraph()) g->clearPgmMappings();
}

// The index is a position in the graph's parameter list, not a node index; passing a host address
// here would select a different parameter.
void Vizer::selectParamForMapping(int index) { midi_->selectParam(getParamByIndex(index)); }

int Vizer::ccForParam(int index) {
    Param* p = getParamByIndex(index);
    // -1 answers for an index without a parameter, the same number setMappingForParam hands on to
    // remove an assignment.
    return p ? p->midiCC : -1;
}

void Vizer::setMappingForParam(int index, int cc) {
    Param* p = getParamByIndex(index);
    if (!p) return;
    // Only 0 to 119 are assignable, since MIDI reserves 120 to 127 for channel mode messages. So
    // 74 is bound as 74, while 120 and -5 both become -1 and unbind. The parameter's present
    // 14-bit choice is passed along unchanged.
    midi_->bindCC(cc >= 0 && cc < 120 ? cc : -1, p->midiCC14Bit, p);
}

bool Vizer::isParamMapping14bit(int index) {
    Param* p = getParamByIndex(index);
    return p && p->midiCC14Bit;
}

void Vizer::setParamMapping14bit(int index, bool is14Bit) {
    // Changes the flag alone and does not bind again; the next setMappingForParam for this
    // parameter passes the new value on.
    if (Param* p = getParamByIndex(index)) p->midiCC14Bit = is14Bit;
}

// ---------------------------------------------------------------------------------------------
// Device operations

void Vizer::pasteTrigger() {
    // Does the same as audioPaste below. The device is used without a null test of its own, so
    // isActivated() is the whole precondition.
    if (isActivated()) device_->audioPaste();
}

void Vizer::audioPaste() {
    if (isActivated()) device_->audioPaste();
}

void Vizer::panic() {
    if (isActivated()) device_->panic();
}

void* Vizer::getLinkRef() { return isActivated() ? device_->getLinkRef() : nullptr; }

void Vizer::setLinkSessionTempoCallback(void* callback, void* context) {
    if (isActivated()) device_->setLinkSessionTempoCallback(callback, context);
}

// The tempo-sharing and audio-device operations need a device but no graph.
void* Vizer::setupLink(void* a, void* b) {
    // activeDevice() is called once and its result kept, so the test and the call use the same
    // pointer even if the flag is cleared in between. The operations below follow the same
    // pattern.
    SoundDevice* d = activeDevice();
    return d ? d->setupLink(a, b) : nullptr;
}

bool Vizer::isLinkEnabled() {
    SoundDevice* d = activeDevice();
    return d && d->isLinkEnabled();
}

std::map<std::string, AudioDeviceInfo> Vizer::getAudioDevices() {
    SoundDevice* d = activeDevice();
    return d ? d->getAudioDevices() : std::map<std::string, AudioDeviceInfo>();
}

std::string Vizer::getEnabledAudioDevice() {
    SoundDevice* d = activeDevice();
    return d ? d->getEnabledAudioDevice() : std::string();
}

unsigned Vizer::getSoundDeviceIndex() {
    SoundDevice* d = activeDevice();
    // 0 is returned without an active device and may also be a real index, so it cannot serve as a
    // test for one.
    return d ? d->getSoundDeviceIndex() : 0;
}

void Vizer::enableAudioDevice(const std::string& name, bool save) {
    SoundDevice* d = activeDevice();
    if (!d) return;
    d->enableAudioDevice(name);
    // Saved after the switch, so the settings are written with the device already chosen.
    // Switching needs no graph but saving does, hence the separate test; without a graph the
    // choice applies but is not stored.
    if (save && graph_) graph_->saveSettings();
}

SoundSystems Vizer::getSoundSystems() {
    SoundDevice* d = activeDevice();
    return d ? d->getSoundSystems() : SoundSystems{};
}

bool Vizer::chooseSoundSystem(const std::string& name) {
    SoundDevice* d = activeDevice();
    // False means either that no device is active or that the device did not accept the name.
    return d && d->chooseSoundSystem(name);
}
