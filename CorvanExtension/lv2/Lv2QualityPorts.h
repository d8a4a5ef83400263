// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The LV2 instance's engine-quality ports (QualityChoice.h): the Quality control, the host's
// free-wheeling flag and the latency output. Each run hands the first two to the unit, which
// takes the quality over at its next quiet point, and reports the latency of the quality chosen.

#include <cmath>
#include <optional>

#include "ParameterTable.h"
#include "QualityChoice.h"
#include "ZVCorvanAudioUnit.h"

namespace corvan::lv2 {

class Lv2QualityPorts {
public:
    explicit Lv2QualityPorts(Variant v)
        : effect_(v == Variant::Effect),
          quality_(pinnedPort(v, plugin::kQualitySymbol)),
          freeWheeling_(pinnedPort(v, plugin::kFreeWheelingSymbol)),
          latency_(pinnedPort(v, plugin::kLatencySymbol)) {}

    // True when `port` is one of these (connected here).
    bool connect(uint32_t port, void* data) {
        if (quality_ && port == *quality_)
            qualityValue_ = static_cast<const float*>(data);
        else if (freeWheeling_ && port == *freeWheeling_)
            freeWheelingValue_ = static_cast<const float*>(data);
        else if (latency_ && port == *latency_)
            latencyValue_ = static_cast<float*>(data);
        else
            return false;
        return true;
    }

    // Render thread, at the start of a run. A port that holds no number changes nothing.
    void run(ZVCorvanAudioUnit& unit) const {
        if (qualityValue_)
            if (const std::optional<EngineQuality> q = plugin::qualityOfValue(*qualityValue_))
                unit.setPlayingQuality(*q);
        if (freeWheelingValue_ && std::isfinite(*freeWheelingValue_))
            unit.setOfflineRendering(*freeWheelingValue_ >= 0.5f);
        if (latencyValue_) *latencyValue_ = static_cast<float>(plugin::latencyFrames(unit.engineQuality(), effect_));
    }

private:
    bool effect_;
    std::optional<uint32_t> quality_, freeWheeling_, latency_;
    const float* qualityValue_ = nullptr;
    const float* freeWheelingValue_ = nullptr;
    float* latencyValue_ = nullptr;
};

}  // namespace corvan::lv2
