#include "Vizer.h"

#include "Bundle.h"
#include "Graph.h"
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
      graph_(graph) {
    if (graph_) graph_->init(this);
}

Vizer::~Vizer() { delete bundle_; }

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
    // Output channel 1 (channel field 0) until the MIDI port layer supplies the configured one.
    const int channel = 1;
    const int data = (channel - 1) * 16384 + (data1 & 127) * 128 + (data2 & 127);
    graph_->messageSynth(platform::absoluteTime(), status, data, 0.0f, 0.0f);
}
