// SPDX-License-Identifier: GPL-3.0-or-later
// The CLAP instance's engine quality (QualityChoice.h): the Quality parameter, kept by the unit,
// and the latency its output stage adds. CLAP lets the latency change only while the plug-in
// activates, so a choice made while active asks the host for a restart; the engine takes the new
// quality over at that activation's reset, a quiet point, or earlier when the patch rests.
#include <cmath>
#include <cstring>

#include "ClapInstance.h"
#include "QualityChoice.h"
#include "ZVCorvanPluginAudioUnit.h"

namespace corvan::clap {

void ClapInstance::addQualityParam() {
    const std::optional<uint32_t> id = corvan::lv2::pinnedPort(variant_, corvan::plugin::kQualitySymbol);
    if (!id) return;
    qualityId_ = *id;
    params_.push_back(
        {*id, nullptr, "Quality", "Engine", corvan::plugin::valueOfQuality(corvan::plugin::kDefaultQuality), true});
}

void ClapInstance::setQuality(double value) {
    const std::optional<EngineQuality> q = corvan::plugin::qualityOfValue(value);
    if (!q || !unit_) return;
    unit_->setPlayingQuality(*q);
    latencyMayHaveChanged();
}

void ClapInstance::qualityInfo(clap_param_info_t* info) const {
    info->flags = kClapParamIsAutomatable | kClapParamIsStepped | kClapParamIsEnum;
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = corvan::plugin::valueOfQuality(corvan::plugin::kDefaultQuality);
}

bool ClapInstance::qualityText(double value, char* text, uint32_t capacity) const {
    const std::optional<EngineQuality> q = corvan::plugin::qualityOfValue(value);
    if (!q) return false;
    std::strncpy(text, corvan::plugin::qualityLabel(*q), capacity - 1);
    text[capacity - 1] = '\0';
    return true;
}

uint32_t ClapInstance::latency() const {
    return unit_ ? corvan::plugin::latencyFrames(unit_->engineQuality(), variant_ == Variant::Effect) : 0;
}

void ClapInstance::latencyMayHaveChanged() {
    if (!renderBlock_ || latency() == toldLatency_.load(std::memory_order_relaxed)) return;
    if (host_ && host_->request_restart && !restartAsked_.exchange(true, std::memory_order_acq_rel))
        host_->request_restart(host_);
}

void ClapInstance::tellLatency() {
    restartAsked_.store(false, std::memory_order_release);
    const uint32_t now = latency();
    if (toldLatency_.exchange(now, std::memory_order_acq_rel) != now && hostLatency_ && hostLatency_->changed)
        hostLatency_->changed(host_);
}

}  // namespace corvan::clap
