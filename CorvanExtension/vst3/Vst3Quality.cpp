// SPDX-License-Identifier: GPL-3.0-or-later
// The VST3 plug-in's latency: the delay of the engine quality it plays (QualityChoice.h). A host
// hears of a change through its component handler and asks again, restarting the processor; the
// engine takes the new quality over at that restart's reset, a quiet point.
#include <optional>

#include "QualityChoice.h"
#include "Vst3Plugin.h"
#include "ZVCorvanPluginAudioUnit.h"

namespace corvan::vst3 {

using namespace vst3abi;

uint32_t Vst3Plugin::getLatencySamples() {
    const uint32_t frames = instance_ ? instance_->latency() : 0;
    toldLatency_.store(frames, std::memory_order_relaxed);
    return frames;
}

void Vst3Plugin::followLatency(ParamID id, double plain) {
    if (!instance_ || id != instance_->qualityId()) return;
    const std::shared_ptr<ZVCorvanPluginAudioUnit> unit = instance_->pluginUnit();
    const std::optional<EngineQuality> chosen = corvan::plugin::qualityOfValue(plain);
    if (!unit || !chosen) return;
    // The value may still be on its way to the processor: the latency it will bring.
    const uint32_t frames = corvan::plugin::latencyFrames(unit->isOfflineRendering() ? EngineQuality::Studio : *chosen,
                                                          variant_ == Variant::Effect);
    if (toldLatency_.exchange(frames, std::memory_order_relaxed) == frames) return;
    IComponentHandler* handler = nullptr;
    {
        std::lock_guard lock(handlerMutex_);
        handler = handler_;
        if (handler) handler->addRef();
    }
    if (!handler) return;
    handler->restartComponent(kLatencyChanged);
    handler->release();
}

}  // namespace corvan::vst3
