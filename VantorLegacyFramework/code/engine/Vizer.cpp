// SPDX-License-Identifier: GPL-3.0-or-later
#include "Vizer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Bundle.h"
#include "Graph.h"
#include "Midi.h"
#include "RecorderNode.h"
#include "SoundDevice.h"
#include "foundation/HostClock.h"

// Joins the owner of the engine and its sound device to the graph and the MIDI object, mostly by
// forwarding calls. The device and graph are borrowed and may be gone after deactivate, so
// forwards test for activation first; the bundle and MIDI object are owned here. init builds the
// signal path, loads the settings, then a patch, and sets the power flag last. The current
// description, bank and preset name are kept here and go into what is saved, while patchEdits_
// counts changes. Looper commands go to the graph's recorder; recording files and looper feedback
// go to the device.
Vizer::Vizer(SoundDevice* device, Graph* graph, const std::string& settingsSuffix, const std::string& patchSuffix,
             const std::string& displayName, bool asPlugin, const std::string& resourcesRoot,
             const std::string& appDocumentsRoot, const std::string& sharedDocumentsRoot, const std::string& cachesRoot)
    : device_(device),
      settingsSuffix_(settingsSuffix),
      patchSuffix_(patchSuffix),
      displayName_(displayName),
      asPlugin_(asPlugin),
      bundle_(new Bundle(resourcesRoot, appDocumentsRoot, sharedDocumentsRoot, cachesRoot)),
      graph_(graph),
      midi_(new Midi(graph)) {
    if (graph_) graph_->init(this);
}

// Frees only what the constructor allocated. The owner may already have deleted the device and the
// graph, so they must not be touched here.
Vizer::~Vizer() {
    delete bundle_;
    delete midi_;
}

// Forwards that pass this test use device_ and graph_ without a null check of their own, so all
// three conditions have to stay in it.
bool Vizer::isActivated() const { return device_ && graph_ && activated_; }

void Vizer::deactivate() {
    // Sequential consistency matters on both sides: this thread clears the flag and then reads the
    // count, while a render call raises the count and then reads the flag. With weaker ordering
    // each could miss the other's write, and a render call could go on while the wait below sees
    // 0.
    activated_.store(false, std::memory_order_seq_cst);
    // The owner deletes the graph and the device right after this returns, so a render call still
    // inside the engine must leave first. Render calls count themselves in (RenderScope) before
    // they test the flag, so once the flag is clear and the count is 0 none can reach either
    // again. The wait is bounded: a render call stuck for a second is past saving, and teardown
    // must not hang on it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kRenderWaitSeconds);
    while (renderCalls_.load(std::memory_order_seq_cst) > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            fprintf(stderr, "Vizer::deactivate: a render call is still inside the engine\n");
            // The caller is not told that the wait ran out; the message on the error stream is the
            // only sign.
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

bool Vizer::isPowerOn() const {
    // A missing device does not count as power off, but a device that is present must have been
    // started.
    return powered_ && !backgrounded_ && activated_ && (!device_ || device_->isStarted());
}

// Gives null after deactivation, which is what makes the looper functions below stop reaching the
// recorder.
Graph* Vizer::graph() const { return isActivated() ? graph_ : nullptr; }

// Unlike graph(), this does not look at the activation flag, so the pointer is handed out whenever
// a graph was given. It is valid only as long as that graph lives.
DspGlobals* Vizer::globals() const { return graph_ ? &graph_->globals : nullptr; }

void Vizer::uiReceiveValueFromSynth(const std::string& name, float value) {
    if (isActivated()) device_->uiReceiveValueFromSynth(name, value);
}

// ---------------------------------------------------------------------------------------------
// Start-up

std::string Vizer::patchStatePath() const { return bundle_->cachePath("PATCH" + patchSuffix_); }

// False means that the engine was not active or its storage paths could not be set up. An
// unreadable preset does not count as failure: the engine then runs with the patch it was built
// with.
bool Vizer::init(const std::string& bank, const std::string& preset) {
    if (!active()) return false;
    if (!graph_->initStoragePaths()) return false;
    graph_->createSignalPath();
    currentBankName_.clear();
    currentPresetName_.clear();
    midi_->ensureVirtualInputDrivers();
    midi_->ensureVirtualOutputDrivers();
    // Has to come before the plug-in block below, or the values from the file would replace the
    // ones forced there.
    graph_->loadSettings();

    if (asPlugin_) {
        // Inside a host these settings make no sense whatever the shared settings file says;
        // set directly, so the file keeps the standalone program's choices.
        cableMotion_ = false;
        // A stored channel such as 5 becomes 0, while 0 and 17 are left as they are.
        if (midi_->inputChannel != 0 && midi_->inputChannel != 17) midi_->inputChannel = 0;
        graph_->ecoMode = true;
        graph_->sendNotes = true;
        graph_->sendArp = false;
        graph_->sendPolyPressure = true;
        graph_->sendChannelPressure = false;
        graph_->sendVelocity = true;
        graph_->sendKnobsSwitches = false;
    }

    std::string description;
    std::string bankName;
    std::string presetName;
    std::string path = patchStatePath();
    bool loaded;
    // A plug-in takes its start preset from the arguments and ignores the state file;
    // writePatchState does not write one for it either.
    bool fromState = !asPlugin_ && Bundle::exists(path);
    // Checked before the read, so an unusable file can be moved away first. Clearing fromState
    // then leads into the branch that picks a preset by name.
    if (fromState && !graph_->canReadPreset(path)) {
        // A state that cannot be used (damaged, too large, not a file) is kept aside for a look
        // and the program starts from the default preset; the next save writes a fresh one.
        const std::string aside = platform::moveAsideAsCorrupt(path);
        fprintf(stderr, "Vizer::init: the engine state \"%s\" cannot be used%s%s; starting with the default preset\n",
                path.c_str(), aside.empty() ? "" : ", moved aside to ", aside.c_str());
        fromState = false;
    }
    if (fromState) {
        // The names are still empty here, so readPreset fills them from the file. Controllers are
        // loaded whatever loadControllersFromPreset_ says, since this restores the last session; a
        // preset, in the other branch, follows that option.
        loaded = readPreset(path, description, bankName, presetName, true, false);
    } else {
        // Each name falls back separately: a given bank with an empty preset looks for
        // ARPEGGIATEDPLUCK in that bank. Being non-empty, these names also win over the ones
        // stored in the file.
        bankName = bank.empty() ? "ARPEGGIO" : bank;
        presetName = preset.empty() ? "ARPEGGIATEDPLUCK" : preset;
        path = graph_->bundlePresetPath(bankName, presetName, patchSuffix_);
        loaded = readPreset(path, description, bankName, presetName, loadControllersFromPreset_, false);
    }
    if (!loaded) {
        // The patch is still the one the signal path was built with. Keeping the names of the
        // preset that could not be read would show it as loaded and save the defaults under its
        // name in the engine state file, so the names go; start-up itself still succeeds.
        fprintf(stderr, "Vizer::init: could not read preset \"%s\"\n", path.c_str());
        currentDescription_.clear();
        currentBankName_.clear();
        currentPresetName_.clear();
        description.clear();
        bankName.clear();
        presetName.clear();
    }
    // The device is told after a failed load too, and then receives three empty strings.
    if (device_) {
        device_->notifySettingsChanged();
        device_->notifySavedStateRestored(description, bankName, presetName);
    }
    // Set last, so that this call does not report power on before the patch and settings are in
    // place.
    powered_ = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Presets, settings and names

bool Vizer::readPreset(const std::string& path, std::string& description, std::string& bank, std::string& name,
                       bool loadControllers, bool flag) {
    if (!active()) return false;
    std::string fileDescription;
    std::string fileBank;
    std::string fileName;
    const bool ok = graph_->readPreset(path, fileDescription, fileBank, fileName, loadControllers, flag);
    // A non-empty argument wins over the file and an empty one is filled from it: with bank "A"
    // and no name passed, and "B" and "C" in the file, the result is "A" and "C", written back to
    // the caller as well. This also happens when the read failed, which is why init clears the
    // names again.
    currentDescription_ = description.empty() ? fileDescription : description;
    currentBankName_ = bank.empty() ? fileBank : bank;
    currentPresetName_ = name.empty() ? fileName : name;
    description = currentDescription_;
    bank = currentBankName_;
    name = currentPresetName_;
    notifySettingsChanged();
    graph_->updateParamsResetValues();
    // Release order lets a thread that reads the new count with acquire also see the changes made
    // before it. The count rises even when the read reported failure.
    patchEdits_.fetch_add(1, std::memory_order_release);
    return ok;
}

bool Vizer::readPreset(const std::string& path, std::string& description, std::string& bank, std::string& name) {
    return readPreset(path, description, bank, name, loadControllersFromPreset_, false);
}

bool Vizer::canReadPreset(const std::string& path) { return active() && graph_->canReadPreset(path); }

bool Vizer::writePreset(const std::string& path, const std::string& bank, const std::string& name) {
    if (!active()) return false;
    // The names are taken over only after the write succeeded, so a failed save leaves the engine
    // under its previous bank and preset name.
    if (!graph_->writePreset(path, currentDescription_, bank, name)) return false;
    currentBankName_ = bank;
    currentPresetName_ = name;
    graph_->updateParamsResetValues();
    return true;
}

// Does for a memory block what writePreset does for a file. It is more than a query: on success
// the given names become the current ones and the parameters' reset values are updated.
std::optional<std::vector<uint8_t>> Vizer::presetBytes(const std::string& bank, const std::string& name) {
    if (!active()) return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes = graph_->presetBytes(currentDescription_, bank, name);
    if (!bytes) return std::nullopt;
    currentBankName_ = bank;
    currentPresetName_ = name;
    graph_->updateParamsResetValues();
    return bytes;
}

void Vizer::newPreset() {
    if (!active()) return;
    graph_->blankPreset();
    // A blank patch belongs to no preset, so the description and names go; otherwise the next
    // state save would store it under the old preset's name.
    currentDescription_.clear();
    currentBankName_.clear();
    currentPresetName_.clear();
    notifySettingsChanged();
}

void Vizer::randomPreset() {
    if (!active()) return;
    graph_->randomPreset();
    currentDescription_.clear();
    currentBankName_.clear();
    currentPresetName_.clear();
    notifySettingsChanged();
}

std::string Vizer::readDescription(const std::string& path) {
    if (!active()) return std::string();
    // Replaces the current description as well as returning it, so a later writePreset stores the
    // text read from this file.
    currentDescription_ = graph_->readDescription(path);
    return currentDescription_;
}

void Vizer::writeDescription(const std::string& path, const std::string& text) {
    if (!active()) return;
    // Kept in memory before the file is written, so later saves of the patch carry the new text
    // too.
    currentDescription_ = text;
    graph_->writeDescription(path, text);
}

bool Vizer::writePatchState() {
    // Called after every edit of the patch: a plug-in's host hears of it through this count.
    patchEdits_.fetch_add(1, std::memory_order_release);
    // Having nothing to write counts as success, so false means that writing the state file
    // failed. The count above is raised first because a plug-in returns here.
    if (asPlugin_ || !active()) return true;
    return graph_->writePreset(patchStatePath(), currentDescription_, currentBankName_, currentPresetName_);
}

// Renaming counts as an edit and, in the standalone program, rewrites the state file at once.
// Setting a bank and then a preset name therefore saves twice, the first time with the old preset
// name.
void Vizer::setCurrentBankName(const std::string& name) {
    currentBankName_ = name;
    writePatchState();
}

void Vizer::setCurrentPresetName(const std::string& name) {
    currentPresetName_ = name;
    writePatchState();
}

void Vizer::loadSettings(const std::string& path) {
    if (active()) graph_->loadSettings(path);
}

void Vizer::saveSettings(const std::string& path) {
    if (active()) graph_->saveSettings(path);
}

// ---------------------------------------------------------------------------------------------
// Notification forwards. They need no active graph, but once deactivated the device may already
// be deleted, so they stop reaching it then.

void Vizer::notifySettingsChanged() {
    if (device_ && activated_) device_->notifySettingsChanged();
}

void Vizer::notifyAllNotesOff() {
    if (device_ && activated_) device_->notifyAllNotesOff();
}

void Vizer::notifyKeyboardOffsetLoaded() {
    if (device_ && activated_) device_->notifyKeyboardOffsetLoaded();
}

void Vizer::notifyMIDIInputSettingsChanged() {
    if (device_ && activated_) device_->notifyMIDIInputSettingsChanged();
}

// ---------------------------------------------------------------------------------------------
// Performance and MIDI

void Vizer::sendMidiChannelMessage(int status, int data1, int data2) {
    if (!isActivated()) return;
    int channel = midi_->getOutputChannel();
    if (channel < 1 || channel > 16) {
        // MPE output (17). A channel field of 16 would be added to the status by the sender and
        // turn a note-off into a note-on (0xA0 into 0xB0, 0xE0 into 0xF0), so single-channel
        // messages go out on the zone's manager channel, or on channel 1 when a stored setting
        // selects MPE without a zone.
        channel = midi_->outputManagerChannel == 15 ? 16 : 1;
    }
    // Packs channel and data into one integer, seven bits for each data byte and the zero-based
    // channel above them. Channel 2 with data 60 and 100 gives 16384 + 7680 + 100 = 24164. The
    // masks keep an oversized data byte from spilling into the field above it.
    const int data = (channel - 1) * 16384 + (data1 & 127) * 128 + (data2 & 127);
    graph_->messageSynth(platform::absoluteTime(), status, data, 0.0f, 0.0f);
}

void Vizer::resetSound() {
    if (Graph* g = activeGraph()) g->requestReset();
}

void Vizer::renderStopped() {
    if (Graph* g = activeGraph()) g->renderStopped();
}

void Vizer::allVoicesOff() {
    // Time 0 stands for now, as in SynthMessage.
    if (isActivated()) graph_->messageSynth(0, kMsgAllVoicesOff, -1, 0.0f, 0.0f);
}

void Vizer::setActiveTempo(float bpm) {
    if (isActivated()) graph_->setActiveTempo(bpm);
}

void Vizer::sendMidiMessage(uint64_t time, int status, int channel, int data1, int data2) {
    if (!isActivated()) return;
    // Same packing as in sendMidiChannelMessage, but the channel goes in as it comes, without the
    // minus one: 1 here means what 2 means there. The caller also supplies the time, instead of
    // the current moment being used.
    const int data = (channel & 127) * 16384 + (data1 & 127) * 128 + (data2 & 127);
    graph_->messageSynth(time, status, data, 0.0f, 0.0f);
}

void Vizer::interAppMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, int frameOffset) {
    if (!isActivated()) return;
    // Turns a frame offset within the current buffer into an absolute host time. At a host rate of
    // 48000, offset 480 is 0.01 seconds, which is converted to host clock units and added to the
    // time at which the buffer began.
    const double t0 = static_cast<double>(graph_->machTimeAtBufferBegin());
    const double seconds = frameOffset * static_cast<double>(graph_->globals.hostRateReciprocal);
    const uint64_t time = static_cast<uint64_t>(t0 + graph_->secondsInHostTime(seconds));
    // Goes through the MIDI object, unlike sendMidiMessage, which hands its message straight to
    // the graph.
    midi_->midiEvent(time, status, data1, data2);
}

void Vizer::openEnabledMidiDrivers() {
    // Opening reads the plug-in flag and display name through the graph, which may be gone once
    // deactivated.
    if (!activeGraph()) return;
    midi_->openEnabledInputDrivers();
    midi_->openEnabledOutputDrivers();
}

void Vizer::sendAudiobusMIDI(uint64_t time, std::vector<uint8_t>& bytes) {
    if (isActivated()) device_->sendAudiobusMIDI(time, bytes);
}

void Vizer::sendPluginMIDI(uint64_t time, std::vector<uint8_t>& bytes) {
    if (isActivated()) device_->sendPluginMIDI(time, bytes);
}

// ---------------------------------------------------------------------------------------------
// Looper

namespace {
// The one place where the looper functions check for a recorder: null when the engine is
// deactivated or the graph has no recorder node. Commands then do nothing and the queries answer
// false.
RecorderNode* recorderOf(const Vizer& v) {
    Graph* g = v.graph();
    return g ? g->recorderNode() : nullptr;
}
}  // namespace

void Vizer::playTrigger() {
    if (RecorderNode* r = recorderOf(*this)) r->play();
}

void Vizer::recordTrigger() {
    if (RecorderNode* r = recorderOf(*this)) r->rec();
}

void Vizer::overdubTrigger(bool on) {
    if (RecorderNode* r = recorderOf(*this)) r->overdub(on);
}

void Vizer::copyTrigger() {
    if (RecorderNode* r = recorderOf(*this)) r->copy();
}

void Vizer::undoTrigger() {
    if (RecorderNode* r = recorderOf(*this)) r->undo();
}

void Vizer::clearTrigger() {
    if (RecorderNode* r = recorderOf(*this)) r->clear();
}

void Vizer::shareTrigger() {
    if (RecorderNode* r = recorderOf(*this)) r->share();
}

void Vizer::stopRecorder() {
    if (RecorderNode* r = recorderOf(*this)) r->stop();
}

bool Vizer::isRecordActive() {
    RecorderNode* r = recorderOf(*this);
    return r && r->isRecordActive();
}

bool Vizer::isPlayActive() {
    RecorderNode* r = recorderOf(*this);
    return r && r->isPlayActive();
}

bool Vizer::isOverdubActive() {
    RecorderNode* r = recorderOf(*this);
    return r && r->isOverdubActive();
}

bool Vizer::hasRecording() {
    RecorderNode* r = recorderOf(*this);
    return r && r->hasRecording();
}

std::string Vizer::recorderSaveCD(double* duration) {
    RecorderNode* r = recorderOf(*this);
    // Without a recorder the path is empty and *duration is not written, so the caller should set
    // it beforehand.
    return r ? r->save(true, duration) : std::string();
}

void Vizer::loadFileIntoRecordBuffer(const std::string& path, const std::string& name) {
    if (RecorderNode* r = recorderOf(*this)) r->loadIntoBuffer(path, name);
}

void Vizer::processRecorderUI() {
    if (RecorderNode* r = recorderOf(*this)) r->processRecorderUI();
}

// ---------------------------------------------------------------------------------------------
// Recorder files and looper feedback

bool Vizer::isRecorderSupported() { return isActivated() && device_->isRecorderSupported(); }

void Vizer::audioCopy(const std::string& path, const std::string& name, double duration) {
    if (isActivated()) device_->audioCopy(path, name, duration);
}

void Vizer::audioOpenWith(const std::string& path, const std::string& name, double duration) {
    if (isActivated()) device_->audioOpenWith(path, name, duration);
}

unsigned Vizer::readFromWavFile(const std::string& path, int index, unsigned maxFrames) {
    // While deactivated this gives 0, the same as reading no frames.
    return isActivated() ? device_->readFromWavFile(path, index, maxFrames) : 0;
}

bool Vizer::saveToWavFile(const std::string& path, int index, unsigned frames, bool convert) {
    return isActivated() && device_->saveToWavFile(path, index, frames, convert);
}

std::string Vizer::readRecordingMeta(int index) {
    return isActivated() ? device_->readRecorderFileMeta(index) : std::string();
}

void Vizer::writeRecordingMeta(int index, const std::string& text) {
    if (isActivated()) device_->writeRecorderFileMeta(index, text);
}

void Vizer::clearRecordingMeta(int index) {
    if (isActivated()) device_->writeRecorderFileMeta(index, std::string());
}

void Vizer::resetRecorderFiles(int index) {
    if (!isActivated()) return;
    // A recording takes two slots, its main part at index and its tail at index + 2, so index 1
    // resets slots 1 and 3. The text record exists once for the pair, under the main index.
    // Callers pass the main index, never that of a tail.
    device_->initRecorderFile(index);
    device_->initRecorderFile(index + 2);
    device_->writeRecorderFileMeta(index, std::string());
}

void Vizer::recorderSizes(int index, int& length, int& tailLength) {
    // Both outputs keep their old values when the engine is deactivated, so callers must
    // initialise them.
    if (!isActivated()) return;
    length = device_->durationOfRecording(index);
    tailLength = device_->durationOfRecording(index + 2);
}

void Vizer::chunkFromFile(int index, int frameOffset, float2* destination, int frames, bool wait, long startMs) {
    // Nothing is written to the destination when deactivated, and the caller is not told. A buffer
    // that will be played must therefore hold valid samples, such as silence, before the call.
    if (isActivated()) device_->chunkFromFile(index, frameOffset, destination, frames, wait, startMs);
}

void Vizer::chunkToFile(int index, int frameOffset, const float2* source, int frames, long startMs) {
    if (isActivated()) device_->chunkToFile(index, frameOffset, source, frames, startMs);
}

// The 0 given while deactivated looks the same as a real index 0.
int Vizer::currentRecorderIndex() { return isActivated() ? device_->currentRecorderIndex() : 0; }

void Vizer::currentRecorderIndex(int index) {
    if (isActivated()) device_->currentRecorderIndex(index);
}

void Vizer::playTriggerChanged(bool on) {
    // Runs opposite to playTrigger: that one commands the recorder, this one tells the device that
    // the play state has changed. The record and overdub versions below work the same way.
    if (isActivated()) device_->playTriggerChanged(on);
}

void Vizer::recordTriggerChanged(bool on) {
    if (isActivated()) device_->recordTriggerChanged(on);
}

void Vizer::overdubTriggerChanged(bool on) {
    if (isActivated()) device_->overdubTriggerChanged(on);
}

void Vizer::resetToBeatTime() {
    // One test covers both calls, since activation requires a graph as well as a device.
    if (!isActivated()) return;
    graph_->resetToBeatTime();
    device_->resetToBeatTime();
}

// Needs no activation test: the bundle belongs to this object and lives as long as it does.
std::string Vizer::docPath(const std::string& path) const { return bundle_->docPath(path); }

