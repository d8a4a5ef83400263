#include "Vizer.h"

#include "Bundle.h"
#include "Graph.h"
#include "SoundDevice.h"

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
