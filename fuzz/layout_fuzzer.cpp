// SPDX-License-Identifier: GPL-3.0-or-later
// Panel layout files (XML through expat) as the main screen loads them: includes, Scale and
// Offset contexts, roots by orientation and every widget element with its attributes. The input is
// the layout file; it may include itself (refused as a cycle) or name files that are not there.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "../tests/support/HostileTexts.h"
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

// Inputs that start with "SHAPE:" are no layout but the recipe of one, made here at sizes the
// fuzzer's largest input could not hold: the next byte picks the shape, three more its size, the
// rest of the input (up to 64 bytes) its text: 0, that many comments holding the text (each once
// erased in place); 1, that many elements opened with the text, never closed (each once searched
// the whole stack for its parent).
static std::string shaped(const uint8_t* data, size_t size) {
    static constexpr char kMagic[] = "SHAPE:";
    constexpr size_t kMagicSize = sizeof kMagic - 1;
    if (size < kMagicSize + 4 || std::memcmp(data, kMagic, kMagicSize) != 0) return {};
    const uint8_t* p = data + kMagicSize;
    const size_t count = (size_t{p[1]} | size_t{p[2]} << 8 | size_t{p[3]} << 16) % 600'000;
    const std::string text(reinterpret_cast<const char*>(p + 4), std::min<size_t>(size - kMagicSize - 4, 64));
    return p[0] % 2 ? layoutNestedIn(count, text.empty() ? "<a>" : text) : layoutOfComments(count, text);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bounds bounds;
    static LayoutRig rig;
    const std::string made = shaped(data, size);
    if (!made.empty()) {
        data = reinterpret_cast<const uint8_t*>(made.data());
        size = made.size();
    }
    fuzz::writeScratchFile("layouts/Layout.xml", data, size);
    fuzz::Quiet quiet;
    {
        auto renderer = ZVMetalViewRenderer::createWithXMLFile("Layout.xml", rig.device, 0, rig.screen);
    }
    platform::MainQueue::shared().runUntilIdle();
    return 0;
}
