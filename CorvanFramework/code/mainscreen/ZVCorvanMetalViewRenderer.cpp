// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVCorvanMetalViewRenderer.h"

namespace ZVCorvanMetalViewRenderer {

// Leaves construction to the base factory and only sets the optional load flags on the object it
// gets back. The caller receives them already set, before metalSetUpBody runs configure() on the
// renderer.
std::shared_ptr<ZVMetalViewRenderer> createWithXMLFile(const std::string& fileName,
                                                       std::shared_ptr<platform::gpu::Device> device,
                                                       ZVDeviceType deviceType,
                                                       std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
    // device and wip are moved into this call and must not be used below it. The flags are written
    // through the result at once, so the base factory has to return a renderer.
    std::shared_ptr<ZVMetalViewRenderer> renderer =
        ZVMetalViewRenderer::createWithXMLFile(fileName, std::move(device), deviceType, std::move(wip));
    renderer->loadWirePipeline = true;
    renderer->loadBusyPipeline = true;
    renderer->loadWidgetPipeline = false;
    renderer->loadKnobPipeline = false;
    renderer->loadGlowPipeline = false;
    renderer->loadSolidPipeline = false;
    renderer->loadAudioGraphPipeline = false;
    renderer->loadSplineRenderPipeline = false;
    renderer->loadTextRenderPipeline = false;
    return renderer;
}

}  // namespace ZVCorvanMetalViewRenderer
