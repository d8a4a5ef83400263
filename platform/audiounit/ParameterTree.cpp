// SPDX-License-Identifier: GPL-3.0-or-later
#include "audiounit/ParameterTree.h"

#include <algorithm>
#include <cstdio>

namespace platform {

// Passes parameter values between a host and the unit that implements them, and tells each side of
// changes. A parameter stores its own value but reaches callbacks and observers through the raw
// tree_ pointer, which createTree sets and the tree's destructor clears; without a tree it is
// plain storage. Both setValue forms store first and then go through notifyHost, which picks the
// observers to call under observersMutex_. The implementor callbacks are read without that lock,
// so they must be in place before the tree is shared.
AUParameter::AUParameter(std::string identifier, std::string displayName, AUParameterAddress address, AUValue min,
                         AUValue max, AudioUnitParameterUnit unit, std::string unitName, uint32_t flags,
                         std::vector<std::string> valueStrings, std::vector<AUParameterAddress> dependentParameters)
    : identifier_(std::move(identifier)),
      displayName_(std::move(displayName)),
      address_(address),
      min_(min),
      max_(max),
      unit_(unit),
      unitName_(std::move(unitName)),
      flags_(flags),
      valueStrings_(std::move(valueStrings)),
      dependentParameters_(std::move(dependentParameters)) {}

AUValue AUParameter::value() const {
    // An installed provider wins over value_, so the result can differ from what setValue last
    // stored.
    if (tree_ && tree_->valueProvider_) return tree_->valueProvider_(const_cast<AUParameter*>(this));
    return value_.load(std::memory_order_acquire);
}

void AUParameter::setValue(AUValue value, const void* originator) {
    value_.store(value, std::memory_order_release);
    if (!tree_) return;
    // Called after the store, so an observer that reads value() with no provider installed gets
    // the new value.
    if (tree_->valueObserver_) tree_->valueObserver_(this, value);
    tree_->notifyHost(*this, value, originator, false, 0, AUParameterAutomationEventType::Value);
}

void AUParameter::setValue(AUValue value, const void* originator, uint64_t hostTime,
                           AUParameterAutomationEventType type) {
    value_.store(value, std::memory_order_release);
    if (tree_) tree_->notifyHost(*this, value, originator, true, hostTime, type);
}

std::string AUParameter::stringFromValue(const AUValue* value) const {
    if (tree_ && tree_->stringFromValue_) return tree_->stringFromValue_(const_cast<AUParameter*>(this), value);
    char text[64];
    // Six decimals, so 0.5 gives "0.500000"; the longest finite float needs 47 characters and fits
    // in text.
    snprintf(text, sizeof text, "%f", static_cast<double>(value ? *value : this->value()));
    return text;
}

std::shared_ptr<AUParameter> AUParameterTree::createParameter(
    const std::string& identifier, const std::string& name, AUParameterAddress address, AUValue min, AUValue max,
    AudioUnitParameterUnit unit, const std::string& unitName, uint32_t flags,
    const std::vector<std::string>& valueStrings, const std::vector<AUParameterAddress>& dependentParameters) {
    auto p = std::make_shared<AUParameter>(identifier, name, address, min, max, unit, unitName, flags, valueStrings,
                                           dependentParameters);
    // Starts at min because the member's default of 0 can lie outside the range, as with 20 to
    // 20000. Relaxed is enough: no other thread has the object yet.
    p->value_.store(min, std::memory_order_relaxed);
    return p;
}

std::shared_ptr<AUParameterTree> AUParameterTree::createTree(std::vector<std::shared_ptr<AUParameter>> children) {
    std::shared_ptr<AUParameterTree> tree(new AUParameterTree());
    tree->children_ = std::move(children);
    for (auto& p : tree->children_) p->tree_ = tree.get();
    return tree;
}

AUParameterTree::~AUParameterTree() {
    // A parameter the host still holds must not reach a destroyed tree.
    for (auto& p : children_) p->tree_ = nullptr;
}

AUParameter* AUParameterTree::parameterWithAddress(AUParameterAddress address) const {
    for (const auto& p : children_)
        if (p->address() == address) return p.get();
    return nullptr;
}

AUParameterTree::ObserverToken AUParameterTree::tokenByAddingParameterObserver(ParameterObserver observer) {
    std::lock_guard<std::mutex> hold(observersMutex_);
    // The token is the address of a heap int, so it stays the same when observers_ grows and moves
    // its elements.
    observers_.push_back(Observer{std::make_unique<int>(0), std::move(observer), {}});
    return observers_.back().token.get();
}

AUParameterTree::ObserverToken AUParameterTree::tokenByAddingParameterRecordingObserver(RecordingObserver observer) {
    std::lock_guard<std::mutex> hold(observersMutex_);
    observers_.push_back(Observer{std::make_unique<int>(0), {}, std::move(observer)});
    return observers_.back().token.get();
}

void AUParameterTree::removeParameterObserver(ObserverToken token) {
    // Notifications run under this lock, so once removal returns the observer is not being called.
    // An unknown token removes nothing.
    std::lock_guard<std::mutex> hold(observersMutex_);
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [token](const Observer& o) { return o.token.get() == token; }),
                     observers_.end());
}

void AUParameterTree::notifyHost(AUParameter& p, AUValue value, const void* originator, bool automation,
                                 uint64_t hostTime, AUParameterAutomationEventType type) {
    // Observers are called under the lock: they must not add or remove observers.
    std::lock_guard<std::mutex> hold(observersMutex_);
    for (const Observer& o : observers_) {
        // A null originator skips nobody, because a registered token is never null.
        if (o.token.get() == originator) continue;
        // A host's set reaches value observers only. An automation Value reaches both kinds, Touch
        // and Release only recording observers, so a gesture of touch, value, release makes one
        // value call and three recording calls.
        if (o.values && (!automation || type == AUParameterAutomationEventType::Value)) o.values(p.address(), value);
        if (o.recording && automation) o.recording(p.address(), value, type, hostTime);
    }
}

}  // namespace platform
