#include "Vizer.h"

#include "Bundle.h"
#include "Graph.h"
#include "Midi.h"
#include "SoundDevice.h"
#include "foundation/HostClock.h"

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

Vizer::~Vizer() {
    delete bundle_;
    delete midi_;
}

bool Vizer::isActivated() const { return device_ && graph_ && activated_; }

void Vizer::deactivate() { activated_ = false; }

bool Vizer::isPowerOn() const {
    return powered_ && !backgrounded_ && activated_ && (!device_ || device_->isStarted());
}

Graph* Vizer::graph() const { return isActivated() ? graph_ : nullptr; }

DspGlobals* Vizer::globals() const { return graph_ ? &graph_->globals : nullptr; }

void Vizer::uiReceiveValueFromSynth(const std::string& name, float value) {
    if (isActivated()) device_->uiReceiveValueFromSynth(name, value);
}

void Vizer::notifyMIDIInputSettingsChanged() {
    if (device_) device_->notifyMIDIInputSettingsChanged();
}

bool Vizer::getSendArpNotes() const {
    return isActivated() && graph_->sendNotes && graph_->sendArp && graph_->isArpOn();
}

bool Vizer::getSendVelocity() const { return isActivated() ? graph_->sendVelocity : true; }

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
    const int data = (channel - 1) * 16384 + (data1 & 127) * 128 + (data2 & 127);
    graph_->messageSynth(platform::absoluteTime(), status, data, 0.0f, 0.0f);
}

void Vizer::allVoicesOff() {
    if (isActivated()) graph_->messageSynth(0, kMsgAllVoicesOff, -1, 0.0f, 0.0f);
}

void Vizer::setActiveTempo(float bpm) {
    if (isActivated()) graph_->setActiveTempo(bpm);
}

void Vizer::sendMidiMessage(uint64_t time, int status, int channel, int data1, int data2) {
    if (!isActivated()) return;
    const int data = (channel & 127) * 16384 + (data1 & 127) * 128 + (data2 & 127);
    graph_->messageSynth(time, status, data, 0.0f, 0.0f);
}

void Vizer::interAppMidiEvent(uint8_t status, uint8_t data1, uint8_t data2, int frameOffset) {
    if (!isActivated()) return;
    const double t0 = static_cast<double>(graph_->machTimeAtBufferBegin());
    const double seconds = frameOffset * static_cast<double>(graph_->globals.hostRateReciprocal);
    const uint64_t time = static_cast<uint64_t>(t0 + graph_->secondsInHostTime(seconds));
    midi_->midiEvent(time, status, data1, data2);
}

void Vizer::openEnabledMidiDrivers() {
    midi_->openEnabledInputDrivers();
    midi_->openEnabledOutputDrivers();
}

void Vizer::sendAudiobusMIDI(uint64_t time, std::vector<uint8_t>& bytes) {
    if (isActivated()) device_->sendAudiobusMIDI(time, bytes);
}

void Vizer::sendPluginMIDI(uint64_t time, std::vector<uint8_t>& bytes) {
    if (isActivated()) device_->sendPluginMIDI(time, bytes);
}
