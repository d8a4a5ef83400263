// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A renderer with a device and a view over a small sprite atlas ("widgets": red, green, blue,
// a trimmed sprite and the highlight arrows but the bottom one) for the image and area widget
// tests; the layout is empty unless one is named.

#include <memory>
#include <string>

#include "ImageFixtures.h"
#include "RenderingRig.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTextureManager.h"
#include "foundation/MainQueue.h"
#include "gpu/Gpu.h"

class WidgetAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{{"widgets", "widgets-xml"}};
    }
};

struct WidgetRig {
    explicit WidgetRig(const std::string& layout = "", double width = 200, double height = 150) {
        platform::MainQueue::shared().setMainThread();
        resources.copyFixture("widgets-xml.xml");
        platform::gpu::ImageRGBA atlas = fixtures::solidImage(64, 32, 0, 0, 0, 0);
        fixtures::fill(atlas, 0, 0, 16, 16, 255, 0, 0);
        fixtures::fill(atlas, 16, 0, 16, 16, 0, 255, 0);
        fixtures::fill(atlas, 32, 0, 20, 20, 0, 0, 255);
        fixtures::fill(atlas, 0, 16, 16, 16, 255, 255, 0);
        fixtures::fill(atlas, 52, 0, 12, 12, 255, 128, 0);
        resources.write("widgets.png", fixtures::png(atlas));
        screen->textures = std::make_shared<WidgetAtlases>();
        std::string file = layout;
        if (file.empty()) {
            file = "Empty.xml";
            resources.write(file, "<UI/>");
        } else {
            resources.copyFixture(file);
        }
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, width, height), device);
        renderer = ZVMetalViewRenderer::createWithXMLFile(file, device, 0, screen);
        renderer->configure(view.get());
        screen->textures->ensureTextures(*device);
    }
    ZVMetalViewRenderer* r() const { return renderer.get(); }

    ResourceFolder resources;
    std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
};
