// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parameter tree of the audio-unit stand-in.
//
// Two sides use it. The implementor (the unit) installs, once, a value observer (told of every
// value the host sets), a value provider (asked for every value the host reads) and a
// string-from-value callback; it reports its own changes (user gestures) with the automation
// form of setValue, which reaches the host's observers but not the implementor's observer. The
// host reads and sets values and adds observers to follow parameter changes and gestures.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

using AUParameterAddress = uint64_t;
using AUValue = float;

enum class AudioUnitParameterUnit : uint32_t { Generic = 0, Indexed = 1, Boolean = 2, Percent = 3 };

// Parameter flags.
inline constexpr uint32_t kParameterFlagIsReadable = 1u << 0;
inline constexpr uint32_t kParameterFlagIsWritable = 1u << 1;
inline constexpr uint32_t kParameterFlagIsHighResolution = 1u << 2;

enum class AUParameterAutomationEventType { Value = 0, Touch = 1, Release = 2 };

class AUParameterTree;

class AUParameter {
public:
    AUParameter(std::string identifier, std::string displayName, AUParameterAddress address, AUValue min,
                AUValue max, AudioUnitParameterUnit unit, std::string unitName, uint32_t flags,
                std::vector<std::string> valueStrings, std::vector<AUParameterAddress> dependentParameters);
    AUParameter(const AUParameter&) = delete;
    AUParameter& operator=(const AUParameter&) = delete;

    const std::string& identifier() const { return identifier_; }
    const std::string& displayName() const { return displayName_; }
    AUParameterAddress address() const { return address_; }
    AUValue minValue() const { return min_; }
    AUValue maxValue() const { return max_; }
    AudioUnitParameterUnit unit() const { return unit_; }
    const std::string& unitName() const { return unitName_; }
    uint32_t flags() const { return flags_; }
    const std::vector<std::string>& valueStrings() const { return valueStrings_; }
    const std::vector<AUParameterAddress>& dependentParameters() const { return dependentParameters_; }

    // The current value: the implementor's provider when one is installed, else the stored value.
    AUValue value() const;
    // Host side: stores the value and tells the implementor's observer, then the host's
    // observers except the one whose token is `originator` (null: all of them).
    void setValue(AUValue value, const void* originator = nullptr);
    // Implementor side (automation): stores the value and tells the host's observers, with the
    // gesture type and host time; the implementor's observer is not called (the value came
    // from it).
    void setValue(AUValue value, const void* originator, uint64_t hostTime, AUParameterAutomationEventType type);
    // The display text of *value, or of the current value when value is null: the implementor's
    // callback when installed, else the value with "%f".
    std::string stringFromValue(const AUValue* value) const;

private:
    friend class AUParameterTree;
    std::string identifier_;
    std::string displayName_;
    AUParameterAddress address_;
    AUValue min_;
    AUValue max_;
    AudioUnitParameterUnit unit_;
    std::string unitName_;
    uint32_t flags_;
    std::vector<std::string> valueStrings_;
    std::vector<AUParameterAddress> dependentParameters_;
    std::atomic<AUValue> value_{0.0f};
    // Set by the tree that holds the parameter; it outlives its children's use of it.
    AUParameterTree* tree_ = nullptr;
};

class AUParameterTree {
public:
    using ValueObserver = std::function<void(AUParameter* parameter, AUValue value)>;
    using ValueProvider = std::function<AUValue(AUParameter* parameter)>;
    using StringFromValue = std::function<std::string(AUParameter* parameter, const AUValue* value)>;
    // A host observer of values the host or another observer set.
    using ParameterObserver = std::function<void(AUParameterAddress address, AUValue value)>;
    // A host observer of the implementor's automation (touch, value, release).
    using RecordingObserver = std::function<void(AUParameterAddress address, AUValue value,
                                                 AUParameterAutomationEventType type, uint64_t hostTime)>;
    using ObserverToken = const void*;

    static std::shared_ptr<AUParameter> createParameter(const std::string& identifier, const std::string& name,
                                                        AUParameterAddress address, AUValue min, AUValue max,
                                                        AudioUnitParameterUnit unit, const std::string& unitName,
                                                        uint32_t flags, const std::vector<std::string>& valueStrings,
                                                        const std::vector<AUParameterAddress>& dependentParameters);
    static std::shared_ptr<AUParameterTree> createTree(std::vector<std::shared_ptr<AUParameter>> children);
    ~AUParameterTree();
    AUParameterTree(const AUParameterTree&) = delete;
    AUParameterTree& operator=(const AUParameterTree&) = delete;

    const std::vector<std::shared_ptr<AUParameter>>& children() const { return children_; }
    // Null when no parameter has that address.
    AUParameter* parameterWithAddress(AUParameterAddress address) const;

    // Implementor callbacks; installed once, before the host uses the tree.
    void setImplementorValueObserver(ValueObserver observer) { valueObserver_ = std::move(observer); }
    void setImplementorValueProvider(ValueProvider provider) { valueProvider_ = std::move(provider); }
    void setImplementorStringFromValueCallback(StringFromValue callback) { stringFromValue_ = std::move(callback); }

    // Host observers; the token removes the observer and names it as an originator.
    ObserverToken tokenByAddingParameterObserver(ParameterObserver observer);
    ObserverToken tokenByAddingParameterRecordingObserver(RecordingObserver observer);
    void removeParameterObserver(ObserverToken token);

private:
    friend class AUParameter;
    AUParameterTree() = default;
    void notifyHost(AUParameter& p, AUValue value, const void* originator, bool automation, uint64_t hostTime,
                    AUParameterAutomationEventType type);

    std::vector<std::shared_ptr<AUParameter>> children_;
    ValueObserver valueObserver_;
    ValueProvider valueProvider_;
    StringFromValue stringFromValue_;
    struct Observer {
        std::unique_ptr<int> token;  // its address is the token
        ParameterObserver values;
        RecordingObserver recording;
    };
    mutable std::mutex observersMutex_;
    std::vector<Observer> observers_;
};

}  // namespace platform
