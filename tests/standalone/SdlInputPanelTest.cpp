// SPDX-License-Identifier: GPL-3.0-or-later
// Scripted input through the desktop window's SDL event path: the product's main screen, set up from
// the generated resources as the program sets it up, in a window; hand-made SDL events drag a knob
// (the engine parameter follows), zoom the panel with ctrl + wheel and pan it with the wheel. All of
// it is the program's own path: SDL events, touches, window hit testing, the main screen's
// recognizers and routing, the knob and its delegate, the engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "CorvanGraph.h"
#include "RenderingRig.h"
#include "MainScreenRig.h"
#include "SdlInput.h"
#include "SoundDeviceAudioUnit.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "foundation/MainQueue.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/PinchGestureRecognizer.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using platform::ui::GestureState;

// The shared main-screen rig, with the log kept from before the screen starts.
struct ProductScreen {
    LogCatcher log;
    MainScreenRig rig{CORVAN_BUILD_RESOURCES};
};

SDL_Event mouse(Uint32 type, double x, double y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = static_cast<Sint32>(x);
        e.motion.y = static_cast<Sint32>(y);
        e.motion.state = SDL_BUTTON_LMASK;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = static_cast<Sint32>(x);
        e.button.y = static_cast<Sint32>(y);
    }
    return e;
}

SDL_Event wheel(float y, double x0, double y0) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = static_cast<Sint32>(y);
    e.wheel.preciseY = y;
    e.wheel.mouseX = static_cast<Sint32>(x0);
    e.wheel.mouseY = static_cast<Sint32>(y0);
    return e;
}

}  // namespace

TEST(SdlInputPanelTest, AMouseDragTurnsAKnobAndTheWheelZoomsAndPansThePanel) {
    ProductScreen p;
    ZVCorvanViewController& s = *p.rig.screen;
    ASSERT_TRUE(p.rig.setUp());
    ZVMetalView& metal = *s.metalView();

    // The window the program shows, its events in SDL units of half a point (a HiDPI screen
    // reporting pixels).
    auto window = std::make_shared<platform::ui::Window>(platform::ui::Size{1920, 1080});
    window->addSubview(s.view());
    platform::ui::TouchDriver touches;
    touches.setWindow(window.get());
    platform::ui::KeyboardDriver keys;
    SdlInput input(*window, touches, keys);
    input.setPointScale(0.5);
    auto& host = *metal.hostView();
    // Panel point -> window point -> SDL units.
    auto toEvent = [&](CGPoint panel) {
        const double zoom = metal.zoomScale();
        const CGPoint offset = metal.contentOffset();
        const platform::ui::Point w = host.convertToWindow({(panel.x - offset.x) * zoom, (panel.y - offset.y) * zoom});
        return platform::ui::Point{w.x * 2, w.y * 2};
    };

    // A knob in view, below its top, that the window's hit test gives to the panel.
    std::shared_ptr<ZVKnobWidget> knob;
    platform::ui::Point at;
    for (const auto& k : s.knobArray()) {
        const CGRect f = k->frame();
        at = toEvent(CGPoint{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
        const platform::ui::Point w{at.x / 2, at.y / 2};
        if (w.x < 0 || w.y < 150 || w.x >= 1920 || w.y >= 1080 || k->value() > 0.8) continue;
        platform::ui::ViewNode* hit = window->viewAt(w);
        bool onPanel = false;
        for (platform::ui::ViewNode* v = hit; v; v = v->superview()) onPanel = onPanel || v == &host;
        if (!onPanel) continue;
        knob = k;
        break;
    }
    ASSERT_TRUE(knob);
    const double before = knob->value();

    // Press, drag 120 points up in 12 frames, release.
    ASSERT_TRUE(input.handleEvent(mouse(SDL_MOUSEBUTTONDOWN, at.x, at.y)));
    for (int i = 1; i <= 12; ++i) {
        input.advance(1.0 / 60);
        ASSERT_TRUE(input.handleEvent(mouse(SDL_MOUSEMOTION, at.x, at.y - 20 * i)));
    }
    ASSERT_TRUE(input.handleEvent(mouse(SDL_MOUSEBUTTONUP, at.x, at.y - 240)));
    input.advance(1.0 / 60);
    EXPECT_GT(knob->value(), before + 0.05) << knob->name();
    EXPECT_NEAR(s.engine()->getParamValue(knob->name()), knob->value(), 1e-6) << knob->name();

    // Ctrl + three wheel notches away from the user zoom in.
    const double zoomBefore = metal.zoomScale();
    // Where the knob was: the panel, whatever lies over other parts of the window.
    const platform::ui::Point middle = at;
    SDL_SetModState(KMOD_LCTRL);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(input.handleEvent(wheel(1, middle.x, middle.y)));
        input.advance(1.0 / 60);
    }
    SDL_SetModState(KMOD_NONE);
    input.advance(SdlInput::kWheelIdleGap);
    EXPECT_GT(metal.zoomScale(), zoomBefore);

    // Two notches towards the user move the content up by 80 points (at this zoom).
    const CGPoint offsetBefore = metal.contentOffset();
    ASSERT_TRUE(input.handleEvent(wheel(-1, middle.x, middle.y)));
    input.advance(1.0 / 60);
    ASSERT_TRUE(input.handleEvent(wheel(-1, middle.x, middle.y)));
    input.advance(SdlInput::kWheelIdleGap);
    EXPECT_NEAR(metal.contentOffset().y, offsetBefore.y + 80 / metal.zoomScale(), 1e-6);
    EXPECT_EQ(s.recognizers().scrollWheel->state(), GestureState::ended);

    touches.setWindow(nullptr);
}
