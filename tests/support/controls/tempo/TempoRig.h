// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tempo display's test rig: an engine facade that keeps a tempo, an active tempo and a tempo
// link and logs every call the widget makes; a screen that hands it out; and a renderer over the
// toolbar layout Tempo.xml with the "tempo" atlas (dialog panel, input box, tap and close buttons
// drawn here by code), the drawing tests' text styles and their light text colour.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ImageFixtures.h"
#include "RenderingRig.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTextStyles.h"
#include "ZVTextWidget.h"
#include "ZVTextureManager.h"
#include "ZVToolbarTempoWidget.h"
#include "foundation/MainQueue.h"
#include "gpu/Gpu.h"
#include "ui/views/TextField.h"
#include "ui/views/Toolbar.h"

namespace tempo {

// Keeps a tempo the way the engine does: changeTempo sets the tempo and the active tempo,
// setActiveTempo only the active one; the effective tempo is the active one. Logs each call.
class TempoFacade : public RecordingFacade {
public:
    float tempo = 120.0f;
    float active = 120.0f;
    void* linkRef = nullptr;
    LinkTempoCallback callback = nullptr;
    void* context = nullptr;
    DspGlobals* dspGlobals = nullptr;
    std::vector<std::string> calls;

    std::vector<std::string> take() { return std::exchange(calls, {}); }
    size_t count(const std::string& call) const {
        size_t n = 0;
        for (auto& c : calls) n += c == call;
        return n;
    }
    static std::string bpm(const char* what, float v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s %.2f", what, double(v));
        return buf;
    }

    float getTempo() override { return activated ? tempo : 120.0f; }
    float getEffectiveTempo() override { return activated ? active : 120.0f; }
    void changeTempo(float v) override {
        if (!activated) return;
        tempo = active = v;
        calls.push_back(bpm("changeTempo", v));
    }
    void setActiveTempo(float v) override {
        if (!activated) return;
        active = v;
        calls.push_back(bpm("setActiveTempo", v));
    }
    void writePatchState() override {
        if (activated) calls.push_back("writePatchState");
    }
    void* getLinkRef() override { return activated ? linkRef : nullptr; }
    void setLinkSessionTempoCallback(LinkTempoCallback f, void* c) override {
        if (!activated) return;
        callback = f, context = c;
        calls.push_back(f ? "link callback set" : "link callback cleared");
    }
    DspGlobals* globals() override { return dspGlobals; }
};

// Hands out the tempo facade and remembers which text input has the keyboard.
class TempoScreen : public TestScreen {
public:
    TempoFacade tempoFacade;
    // A facade over a real engine, answered instead of the fake when set.
    ZVEngineFacade* engine = nullptr;
    platform::ui::TextField* focused = nullptr;
    ZVEngineFacade* vizer() override { return !hasFacade ? nullptr : engine ? engine : &tempoFacade; }
    void focusTextInput(platform::ui::TextField* field) override { focused = field; }
};

class TempoAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{{"tempo", "tempo-xml"}};
    }
};

// Colours of the sprites, for the snapshot's checks.
struct RGB {
    uint8_t r, g, b;
};
inline constexpr RGB kPanel{52, 56, 66};
inline constexpr RGB kPanelRim{120, 126, 140};
inline constexpr RGB kInput{12, 12, 14};
inline constexpr RGB kInputRim{90, 94, 104};
inline constexpr RGB kTapOff{70, 74, 84};
inline constexpr RGB kTapOn{255, 170, 40};
inline constexpr RGB kCross{230, 232, 236};

inline void paint(platform::gpu::ImageRGBA& im, uint32_t x, uint32_t y, uint32_t w, uint32_t h, RGB c) {
    fixtures::fill(im, x, y, w, h, c.r, c.g, c.b);
}
// A filled box with a rim of `rim` pixels.
inline void box(platform::gpu::ImageRGBA& im, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t rim, RGB edge, RGB fill) {
    paint(im, x, y, w, h, edge);
    paint(im, x + rim, y + rim, w - 2 * rim, h - 2 * rim, fill);
}

// Sprites at the size they are drawn (see tempo-xml.xml).
inline platform::gpu::ImageRGBA atlas() {
    platform::gpu::ImageRGBA im = fixtures::solidImage(256, 256, 0, 0, 0, 0);
    box(im, 0, 0, 200, 150, 2, kPanelRim, kPanel);
    // The display sits in the panel's top left corner and shows through it.
    fixtures::fill(im, 0, 0, 100, 32, 0, 0, 0, 0);
    box(im, 0, 160, 120, 36, 2, kInputRim, kInput);
    box(im, 130, 160, 80, 36, 2, kPanelRim, kTapOff);
    box(im, 130, 200, 80, 36, 2, kPanelRim, kTapOn);
    for (uint32_t on = 0; on < 2; ++on) {
        const uint32_t y0 = 30 * on;
        box(im, 210, y0, 24, 24, 1, kPanelRim, on ? kTapOn : kPanel);
        for (uint32_t i = 5; i < 19; ++i) {  // a cross, two pixels thick
            paint(im, 210 + i, y0 + i, 2, 1, kCross);
            paint(im, 210 + 23 - i, y0 + i, 2, 1, kCross);
        }
    }
    return im;
}

inline std::string fixturePath(const std::string& name) { return std::string(CORVAN_TEMPO_FIXTURES) + "/" + name; }

struct Rig {
    explicit Rig(const std::string& layout = "Tempo.xml", double width = 320, double height = 200) {
        platform::MainQueue::shared().setMainThread();
        copy("tempo-xml.xml");
        resources.write("tempo.png", fixtures::png(atlas()));
        resources.copyFixture("VectorProperties.plist");
        ZVDeviceFacts facts = ZVDevice::facts();
        facts.namedColors = {{"TextLight", ZVColor{0.92, 0.93, 0.95, 1}}, {"White", ZVColor{1, 1, 1, 1}}};
        ZVDevice::setFacts(facts);
        ZVTextStyles::purgeCache();
        copy(layout);
        screen->textures = std::make_shared<TempoAtlases>();
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, width, height), device);
        renderer = ZVMetalViewRenderer::createWithXMLFile(layout, device, 0, screen);
        renderer->loadTextRenderPipeline = true;
        renderer->configure(view.get());
        screen->textures->ensureTextures(*device);
        if (auto r = root()) tempo = std::dynamic_pointer_cast<ZVToolbarTempoWidget>(r->widgetWithPath("tempo", true));
        // A layout pass, as the first frame makes: the display makes its hidden field then.
        view->setDelegate(renderer);
        view->display();
    }
    ~Rig() {
        tempo.reset();
        renderer.reset();
        platform::MainQueue::shared().runUntilIdle();
        ZVTextStyles::purgeCache();
    }
    void copy(const std::string& name) const {
        std::filesystem::copy_file(fixturePath(name), resources.root + "/" + name, std::filesystem::copy_options::overwrite_existing);
    }
    std::shared_ptr<ZVWidget> root() const { return renderer->rootWidgets().empty() ? nullptr : renderer->rootWidgets().begin()->second; }
    TempoFacade& facade() const { return screen->tempoFacade; }
    platform::NotificationCenter& centre() const { return screen->centre; }
    // The tempo the display shows: its own label's text.
    std::string shown() const {
        auto label = tempo ? std::dynamic_pointer_cast<ZVTextWidget>(tempo->textWidget()) : nullptr;
        return label ? label->getText() : "<no label>";
    }

    ResourceFolder resources;
    std::shared_ptr<TempoScreen> screen = std::make_shared<TempoScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
    std::shared_ptr<ZVToolbarTempoWidget> tempo;
};

}  // namespace tempo
