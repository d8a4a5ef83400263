// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Layout elements for the drawing tests, plugged into the element registry the way later widget
// classes are: "Sprite" draws one atlas sprite (sprite, rotated) and "Quad" one solid colour
// (color); "Probe" records the frame calls it receives.

#include <memory>
#include <string>
#include <vector>

#include "ZVLayoutElements.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTextureManager.h"
#include "ZVTexturedRect.h"
#include "ZVWidget.h"
#include "ZVWidgetIntegrationProtocol.h"

// A widget drawn as one rectangle that follows its frame.
template <class Rect>
class TestRectWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    void refreshBeforeRender(uint64_t i) override {
        ZVWidget::refreshBeforeRender(i);
        // The frame is copied on every refresh, so the rectangle follows a widget that moves after
        // configure. The rectangle is null until configure has made one.
        if (quad) quad->setFrame(frame()), quad->refreshBeforeRender(i);
    }
    void render(uint64_t i, platform::gpu::RenderCommandEncoder* e, const CGRect& v) override {
        // The rectangle is encoded before the base class runs, so whatever the base draws comes
        // after it.
        if (quad) quad->render(i, e, v);
        ZVWidget::render(i, e, v);
    }
    std::shared_ptr<Rect> quad;
};

// Works in two steps: the attributes are only stored at first, and the rectangle is made in
// configure, when the renderer can supply a device and the screen its textures.
class TestSpriteWidget : public TestRectWidget<ZVTexturedRect> {
public:
    using TestRectWidget::TestRectWidget;
    void initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* r) override {
        ZVWidget::initWithXMLAttributes(a, r);
        auto it = a.find("sprite");
        // Without the attribute the name is empty, and configure still asks the texture manager
        // for it.
        sprite = it == a.end() ? "" : it->second;
        it = a.find("rotated");
        rotated = it != a.end() && zvBoolValue(it->second);
    }
    void configure(ZVMetalViewRenderer* r) override {
        ZVWidget::configure(r);
        auto screen = wip();
        auto textures = screen ? screen->textureManager() : nullptr;
        // The check on quad makes a repeated configure keep the first rectangle. Without a screen,
        // texture manager or renderer the widget stays without one, and a later configure can try
        // again.
        if (!textures || !r || quad) return;
        // The atlases are ensured first because the next call looks the sprite up by name.
        textures->ensureTextures(*r->device());
        quad = textures->texturedRectWithImageName(sprite, frame(), r);
        if (!quad) return;
        quad->setRotated(rotated);
        // Alpha and depth are copied only here, unlike the frame, so a later change to the
        // widget's own values doesn't reach an existing rectangle.
        quad->setAlpha(realAlpha());
        quad->setZPosition(realZPosition());
    }
    std::string sprite;
    bool rotated = false;
};

class TestQuadWidget : public TestRectWidget<ZVFixedColorRect> {
public:
    using TestRectWidget::TestRectWidget;
    void initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* r) override {
        ZVWidget::initWithXMLAttributes(a, r);
        auto it = a.find("color");
        // A missing attribute is passed as a null pointer, which leaves the choice of default
        // colour to colorWithString.
        color = ZVWidget::colorWithString(it == a.end() ? nullptr : &it->second);
    }
    void configure(ZVMetalViewRenderer* r) override {
        ZVWidget::configure(r);
        // As with the sprite, a second configure keeps the existing rectangle, with the colour it
        // was created with.
        if (quad || !r) return;
        quad = ZVFixedColorRect::create(r, frame(), color);
        if (!quad) return;
        quad->setAlpha(realAlpha());
        quad->setZPosition(realZPosition());
    }
    ZVColor color;
};

// Each override calls the base class first and records afterwards, so an entry means that the base
// work for that call has finished.
class TestProbeWidget : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    void refreshBeforeRender(uint64_t i) override {
        ZVWidget::refreshBeforeRender(i);
        calls->push_back("refresh " + std::to_string(i));
    }
    void render(uint64_t i, platform::gpu::RenderCommandEncoder* e, const CGRect& v) override {
        ZVWidget::render(i, e, v);
        calls->push_back("render " + std::to_string(i));
        // Keeps only the rectangle of the latest render call.
        viewFrame = v;
    }
    void reshape(ZVMetalView* view, ZVMetalViewRenderer* r) override {
        ZVWidget::reshape(view, r);
        calls->push_back("reshape");
    }
    // Each probe starts with its own list. Being shared, one list can be given to several probes
    // to see their calls in a single order, or be read after the widget is gone.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    CGRect viewFrame{};
};

// W must be constructible from the weak screen pointer. Attributes are applied after construction,
// when the virtual call reaches W's own override.
template <class W>
ZVWidgetFactory testFactory() {
    return [](const ZVAttributes& a, ZVMetalViewRenderer* r, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        auto w = std::make_shared<W>(std::move(wip));
        w->initWithXMLAttributes(a, r);
        return std::shared_ptr<ZVWidget>(w);
    };
}

// Registers the three elements for the life of a test.
struct ScopedTestElements {
    // Must run before a layout using these names is loaded, so create this object ahead of the
    // renderer.
    ScopedTestElements() {
        ZVLayoutElements::registerElement("Sprite", "TestSpriteWidget", testFactory<TestSpriteWidget>());
        ZVLayoutElements::registerElement("Quad", "TestQuadWidget", testFactory<TestQuadWidget>());
        ZVLayoutElements::registerElement("Probe", "TestProbeWidget", testFactory<TestProbeWidget>());
    }
    ~ScopedTestElements() {
        // Removes the same three names that the constructor registered; an element added there
        // must be added here too, or it stays registered for later tests.
        for (const char* e : {"Sprite", "Quad", "Probe"}) ZVLayoutElements::unregisterElement(e);
    }
};
