// SPDX-License-Identifier: GPL-3.0-or-later
// Scripted input through the desktop window's SDL event path: the product's main screen, set up from
// the generated resources as the program sets it up, in a window; hand-made SDL events drag a knob
// (the engine parameter follows), zoom the panel with ctrl + wheel and pan it with the wheel, and
// count the ctrl + wheel notches from the largest zoom to the whole panel. All of
// it is the program's own path: SDL events, touches, window hit testing, the main screen's
// recognizers and routing, the knob and its delegate, the engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// Every byte zero: `{}` zeroes only the union's first member, the type.
SDL_Event blankEvent() {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    return e;
}

SDL_Event mouse(Uint32 type, double x, double y) {
    SDL_Event e = blankEvent();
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
    SDL_Event e = blankEvent();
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

// Ctrl + wheel zooms by one fixed factor per notch, whether the notches come in one spin or one at a
// time: from the largest zoom to the whole panel in about a dozen notches in a desktop window of
// any common size, and one notch in and one out come back to the zoom they left.
TEST(SdlInputPanelTest, CtrlWheelNotchesZoomByAFixedFactorFromTheLargestZoomToTheWholePanel) {
    struct Row {
        double width, height;
        bool spin;  // notches a frame apart, else each after the wheel has rested
    } rows[] = {{1920, 1080, true}, {1920, 1080, false}, {1280, 800, true}, {1280, 800, false},
                {1600, 1000, true}, {2560, 1440, false}, {1024, 700, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height
                                        << (row.spin ? ", one spin" : ", notch by notch"));
        LogCatcher log;
        MainScreenRig rig(CORVAN_BUILD_RESOURCES, row.height, row.width);
        ZVCorvanViewController& s = *rig.screen;
        ASSERT_TRUE(rig.setUp());
        ZVMetalView& metal = *s.metalView();
        auto window = std::make_shared<platform::ui::Window>(platform::ui::Size{row.width, row.height});
        window->addSubview(s.view());
        platform::ui::TouchDriver touches;
        touches.setWindow(window.get());
        platform::ui::KeyboardDriver keys;
        SdlInput input(*window, touches, keys);
        // A point of the window over the panel, a little below the toolbar.
        const platform::ui::View& host = *metal.hostView();
        platform::ui::Point at{row.width / 2, 0};
        for (double y = 100; y < row.height; y += 20) {
            bool onPanel = false;
            for (platform::ui::ViewNode* v = window->viewAt({row.width / 2, y}); v; v = v->superview())
                onPanel = onPanel || v == &host;
            if (onPanel) {
                at.y = y;
                break;
            }
        }
        ASSERT_GT(at.y, 0);
        const double largest = metal.maximumZoomScale(), whole = metal.minimumZoomScale();
        ASSERT_GT(largest / whole, 4) << "the panel fits the window nearly at its largest zoom";
        auto notch = [&](float y) {
            SDL_SetModState(KMOD_LCTRL);
            ASSERT_TRUE(input.handleEvent(wheel(y, at.x, at.y)));
            SDL_SetModState(KMOD_NONE);
            input.advance(row.spin ? 1.0 / 60 : SdlInput::kWheelIdleGap);
        };

        metal.setZoomScale(largest);
        int notches = 0;
        double zoom = metal.zoomScale();
        while (metal.zoomScale() > whole * (1 + 1e-9) && notches < 100) {
            notch(-1);
            ++notches;
            // Every notch but the one the limit cuts short is the same step.
            if (metal.zoomScale() > whole * (1 + 1e-9)) {
                EXPECT_NEAR(zoom / metal.zoomScale(), SdlInput::kPinchStep, 1e-6) << "notch " << notches;
            }
            zoom = metal.zoomScale();
        }
        input.advance(SdlInput::kWheelIdleGap);
        EXPECT_GE(notches, 9);
        EXPECT_LE(notches, 15);
        EXPECT_NEAR(std::log(largest / whole) / std::log(SdlInput::kPinchStep), notches, 1.0);
        // Further out the panel stays whole, and the first notch back in is a whole step again.
        notch(-1);
        EXPECT_DOUBLE_EQ(metal.zoomScale(), whole);
        notch(1);
        EXPECT_NEAR(metal.zoomScale() / whole, SdlInput::kPinchStep, 1e-6);

        // Halfway in the range, one notch in and one out (and the other way round) come back.
        const double middle = std::sqrt(largest * whole);
        for (float first : {1.0f, -1.0f}) {
            input.advance(SdlInput::kWheelIdleGap);
            metal.setZoomScale(middle);
            notch(first);
            EXPECT_NE(metal.zoomScale(), middle);
            notch(-first);
            EXPECT_NEAR(metal.zoomScale(), middle, middle * 1e-9);
        }
        touches.setWindow(nullptr);
    }
}
