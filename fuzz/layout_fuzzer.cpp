// SPDX-License-Identifier: GPL-3.0-or-later
// Panel layout files (XML through expat) as the main screen loads them: includes, Scale and
// Offset contexts, roots by orientation and every widget element with its attributes. The input is
// the layout file; it may include itself (refused as a cycle) or name files that are not there.

#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "ZVDevice.h"
#include "ZVEngineFacade.h"
#include "ZVMetalViewRenderer.h"
#include "ZVShaderManager.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "gpu/Gpu.h"

namespace {

class QuietFacade : public ZVEngineFacade {
public:
    bool isActivated() const override { return true; }
    bool getSendKnobsSwitches() const override { return false; }
    bool getTooltips() const override { return false; }
    int ccForParam(int) override { return -1; }
    bool isParamMapping14bit(int) override { return false; }
    void sendMidiChannelMessage(int, int, int) override {}
};

class Screen : public ZVWidgetIntegrationProtocol {
public:
    QuietFacade facade;
    platform::NotificationCenter centre;
    ZVShaderManager shaders;
    ZVEngineFacade* vizer() override { return &facade; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVShaderManager* shaderManager() override { return &shaders; }
    std::shared_ptr<ZVTextureManager> textureManager() override { return nullptr; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
};

struct LayoutRig {
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::string folder = fuzz::scratch() + "/layouts";
    LayoutRig() {
        platform::MainQueue::shared().setMainThread();
        std::filesystem::create_directories(folder);
        ZVDeviceFacts facts;
        facts.frameworkResourceRoot = folder;
        ZVDevice::setFacts(facts);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bounds bounds;
    static LayoutRig rig;
    fuzz::writeScratchFile("layouts/Layout.xml", data, size);
    fuzz::Quiet quiet;
    {
        auto renderer = ZVMetalViewRenderer::createWithXMLFile("Layout.xml", rig.device, 0, rig.screen);
    }
    platform::MainQueue::shared().runUntilIdle();
    return 0;
}
