// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop window's input: SDL events turned into what the screens listen to.
//
// - The left mouse button is one finger: down, moved while held, lifted. The mouse events SDL makes
//   up from touches are ignored (the fingers come on their own).
// - The mouse moved with no button held is a hover (TouchDriver::hover), never a touch; the pointer
//   leaving the window ends it. The right button is a secondary click (TouchDriver::secondaryClick).
//   The middle and extra buttons are ignored.
// - Fingers of a touch screen are touches, each its own; SDL's normalised positions are scaled to
//   the window's size in points. Fingers of an indirect device (a touchpad) are not window points
//   and are left out; their pinch arrives as SDL_MULTIGESTURE.
// - The wheel is the scroll-wheel pan at the pointer; the scroll ends after kWheelIdleGap without
//   wheel movement. Ctrl + wheel and a trackpad pinch (SDL_MULTIGESTURE) pinch about the pointer:
//   two made-up fingers of a pointing device (indirect touches) move apart (zoom in) or together,
//   and lift after the same idle gap. A wheel notch changes their distance by kPinchStep, and the
//   panel's zoom follows a pointer's pinch in proportion; fingers pinched far in or out are put
//   down afresh, so a long spin of the wheel zooms on.
// - Keys go to the keyboard driver with their input, modifiers and HID usage code (SDL scancodes
//   are HID usage codes). Linux keyboards have no Command key, so Ctrl takes its part (Ctrl+Z
//   undoes, as everywhere on the desktop) and the left Alt takes Control's (the desktop keeps
//   Super for itself; the right Alt stays AltGr and types). Keys that type no character have the
//   inputs of KeyCommand.h; function keys have "<f1>" ... "<f12>".
// - While a text input of the window has the focus, SDL text input is on and what it types is
//   inserted there: the layout, Shift and compose keys are SDL's business. A character key that no
//   key command takes therefore does not go to the driver as well (it would type twice); one that
//   a command takes does, and its text is dropped.
// - Losing the window focus cancels the keys that are down, the touches, the pinch and the scroll,
//   and ends the hover.
//
// Time: the touch driver's clock is the program's host clock. Call advance() once per frame with
// the real seconds gone by: it moves that clock (TouchDriver::advance), ends idle scrolls and
// pinches and switches SDL text input on or off with the focus. Main thread only.

#include <SDL.h>

#include <map>
#include <optional>
#include <utility>

#include "ui/gestures/TouchDriver.h"
#include "ui/keys/KeyboardDriver.h"
#include "ui/views/Window.h"

class SdlInput {
public:
    // Wheel or pinch quiet for this long ends the scroll or lifts the pinch's fingers.
    static constexpr double kWheelIdleGap = 0.25;
    // Points of pan per wheel notch.
    static constexpr double kWheelStep = 40.0;
    // Made-up pinch fingers start this far from the pointer, on either side.
    static constexpr double kPinchRadius = 50.0;
    // Finger distance factor per wheel notch: three notches double or halve the zoom, a dozen or
    // so go from the largest zoom to the whole panel in a desktop window.
    static constexpr double kPinchStep = 1.2599210498948732;  // the cube root of 2
    // The made-up fingers are put down afresh when a notch would take them this far from their
    // start distance, in or out.
    static constexpr double kPinchReach = 8.0;

    SdlInput(platform::ui::Window& window, platform::ui::TouchDriver& touches, platform::ui::KeyboardDriver& keys);
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;

    // SDL event coordinates to window points (the window's size in points over its size in SDL
    // units); a scale that is not a positive number is ignored.
    void setPointScale(double pointsPerEventUnit);
    // True when the event was used.
    bool handleEvent(const SDL_Event& event);
    // Moves the touch driver's clock by `seconds` (0 leaves it) and runs what became due.
    void advance(double seconds);

private:
    struct HeldKey {
        platform::ui::Key key;
        // Whether the driver heard the down (a key left to text input did not), and its route.
        bool delivered = false;
        platform::ui::KeyRoute route = platform::ui::KeyRoute::unhandled;
    };

    bool mouseButton(const SDL_MouseButtonEvent& e);
    bool mouseMotion(const SDL_MouseMotionEvent& e);
    bool wheel(const SDL_MouseWheelEvent& e);
    bool finger(const SDL_TouchFingerEvent& e);
    bool multiGesture(const SDL_MultiGestureEvent& e);
    bool keyDown(const SDL_KeyboardEvent& e);
    bool keyUp(const SDL_KeyboardEvent& e);
    bool textInput(const SDL_TextInputEvent& e);
    void focusLost();

    platform::ui::Point mousePoint(double x, double y) const;
    // The made-up pinch: put down about the pointer when none is going on (an idle one is lifted
    // first), then its fingers moved to `radius` from the centre.
    struct Pinch;
    Pinch& pinchAtPointer();
    void movePinch(double radius);
    void endPinch();
    void endScroll();
    void endIdleWheel();
    // SDL text input on exactly while a text input of the window has the focus.
    void syncTextInput();
    bool textInputFocused() const;
    bool commandWouldTake(const platform::ui::Key& key) const;

    platform::ui::Window& window_;
    platform::ui::TouchDriver& touches_;
    platform::ui::KeyboardDriver& keys_;
    double scale_ = 1.0;
    platform::ui::Point mouse_;
    std::optional<platform::ui::TouchDriver::TouchId> mouseFinger_;
    std::map<std::pair<SDL_TouchID, SDL_FingerID>, platform::ui::TouchDriver::TouchId> fingers_;

    bool scrolling_ = false;
    double lastScroll_ = 0.0;
    struct Pinch {
        platform::ui::TouchDriver::TouchId a = 0, b = 0;
        platform::ui::Point centre;
        double radius = kPinchRadius;
        double last = 0.0;
    };
    std::optional<Pinch> pinch_;

    std::map<SDL_Scancode, HeldKey> heldKeys_;
    // A command took the last character key: SDL's text for it must not be typed too.
    bool dropText_ = false;
};
