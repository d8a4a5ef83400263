// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop window's input: SDL events, built by hand, against a small window whose views record
// what reaches them (touches, scrolls, key presses and commands, typed text). No display needed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SdlInput.h"
#include "ui/controllers/ViewController.h"
#include "ui/gestures/GestureRecognizer.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/PinchGestureRecognizer.h"
#include "ui/gestures/PointerHandler.h"
#include "ui/views/TextField.h"

using namespace platform::ui;

namespace {

// Both values go through the caller's format, whose %g keeps six significant digits and drops
// trailing zeros. That is why the expected logs can say "20,40" for whole points and "137.004" for
// a pinch position with a longer fraction. Text beyond the buffer would be cut off, not overrun.
std::string fmt(const char* format, double a, double b) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Logs every touch (named A, B ... in order of arrival) and every scroll it is given.
// What the pointer's hovers and secondary clicks bring a view.
class RecordingPointer : public PointerHandler {
public:
    // The log is kept by reference, so it must outlive the handler. In Rig it is the first member
    // and is therefore destroyed last.
    explicit RecordingPointer(std::vector<std::string>& log) : log_(log) {}
    void pointerHovered(View&, Point local) override { log_.push_back("hover " + at(local)); }
    void pointerHoverEnded(View&) override { log_.push_back("hover ended"); }
    // Returning true claims the click, so the right button's press counts as used and the log
    // shows "secondary 20,20" with no "unused" after it.
    bool secondaryClick(View&, Point local) override {
        log_.push_back("secondary " + at(local));
        return true;
    }

private:
    static std::string at(Point p) {
        char text[48];
        std::snprintf(text, sizeof text, "%g,%g", p.x, p.y);
        return text;
    }
    std::vector<std::string>& log_;
};

// Each override only writes to the log and never sets a gesture state, so the recognizer stays a
// passive witness and the log shows the raw stream of touches and scrolls.
class RecordingRecognizer : public GestureRecognizer {
public:
    explicit RecordingRecognizer(std::vector<std::string>& log) : log_(log) {}
    void touchesBegan(const TouchSet& t, const TouchEvent&) override { record(t, "began"); }
    void touchesMoved(const TouchSet& t, const TouchEvent&) override { record(t, "moved"); }
    void touchesEnded(const TouchSet& t, const TouchEvent&) override { record(t, "ended"); }
    void touchesCancelled(const TouchSet& t, const TouchEvent&) override { record(t, "cancelled"); }
    // A began line holds the pointer's position and a changed line holds the movement, so "scroll
    // began 50,60" and "scroll changed 0,40" are different quantities. Returning true takes the
    // scroll, so a wheel event that brings one is not logged as unused.
    bool scrollEvent(ScrollPhase phase, Point at, Point delta, double) override {
        switch (phase) {
            case ScrollPhase::began: log_.push_back(fmt("scroll began %g,%g", at.x, at.y)); break;
            case ScrollPhase::changed: log_.push_back(fmt("scroll changed %g,%g", delta.x, delta.y)); break;
            case ScrollPhase::ended: log_.push_back("scroll ended"); break;
        }
        return true;
    }

private:
    void record(const TouchSet& touches, const char* what) {
        for (const TouchPtr& t : touches) {
            // The size is read before the insertion, so the first touch gets 'A' and the second
            // 'B'. For a touch already in the map, emplace changes nothing and returns the old
            // entry, so a finger keeps its letter from began to ended.
            auto [it, added] = names_.emplace(t, static_cast<char>('A' + names_.size()));
            const Point p = t->locationInView(nullptr);
            log_.push_back(std::string(1, it->second) + " " + what + fmt(" %g,%g", p.x, p.y));
        }
    }
    std::vector<std::string>& log_;
    std::map<TouchPtr, char> names_;  // holds the touches, so no name is given twice
};

// --- Hand-made SDL events ---------------------------------------------------------------------

struct Step {
    // Every byte zero: `{}` zeroes only the union's first member (the type), and a field the event
    // helpers leave alone (a wheel's `which` or `direction`) would hold whatever the stack held.
    Step() { std::memset(&event, 0, sizeof event); }
    SDL_Event event;
    // Any value from zero up marks the step as a wait, so even wait(0) calls advance(). The
    // negative default is what makes a step an event.
    double wait = -1;   // instead of an event: advance() by this many seconds
    Uint16 mod = 0;     // SDL's modifier state while the event is handled
};

// The position is in SDL units, before the point scale is applied. The last argument is the id of
// the mouse: the touch-screen row passes SDL_TOUCH_MOUSEID there to pose as the mouse SDL derives
// from a finger, which the input must leave unused.
Step button(Uint32 type, int x, int y, Uint8 which = SDL_BUTTON_LEFT, Uint32 mouse = 0) {
    Step s;
    s.event.type = type;
    s.event.button.button = which;
    s.event.button.which = mouse;
    s.event.button.x = x;
    s.event.button.y = y;
    return s;
}
Step press(int x, int y, Uint8 which = SDL_BUTTON_LEFT, Uint32 mouse = 0) { return button(SDL_MOUSEBUTTONDOWN, x, y, which, mouse); }
Step release(int x, int y, Uint8 which = SDL_BUTTON_LEFT) { return button(SDL_MOUSEBUTTONUP, x, y, which); }
// The button state stays zero, as if nothing were held. After a left press this still moves the
// touch, so the rows also show that a drag is followed from the press itself and not from the
// state in the motion event.
Step motion(int x, int y) {
    Step s;
    s.event.type = SDL_MOUSEMOTION;
    s.event.motion.x = x;
    s.event.motion.y = y;
    return s;
}
// With the right button's mask and no finger down, such a motion is neither a drag nor a hover,
// and the row expects "unused".
Step heldMotion(int x, int y, Uint32 buttons) {
    Step s = motion(x, y);
    s.event.motion.state = buttons;
    return s;
}
Step finger(Uint32 type, SDL_TouchID device, SDL_FingerID id, float x, float y) {
    Step s;
    s.event.type = type;
    s.event.tfinger.touchId = device;
    s.event.tfinger.fingerId = id;
    s.event.tfinger.x = x;
    s.event.tfinger.y = y;
    return s;
}
// The whole-number fields are cut towards zero, so a smooth wheel's -0.5 becomes 0 there and
// survives only in the precise fields. SDL's wheel event has no modifier field, so the modifiers
// travel in the step and run() sets them globally.
Step wheel(float x, float y, int atX, int atY, Uint16 mod = 0) {
    Step s;
    s.event.type = SDL_MOUSEWHEEL;
    s.event.wheel.x = static_cast<Sint32>(x);
    s.event.wheel.y = static_cast<Sint32>(y);
    s.event.wheel.preciseX = x;
    s.event.wheel.preciseY = y;
    s.event.wheel.mouseX = atX;
    s.event.wheel.mouseY = atY;
    s.mod = mod;
    return s;
}
// No position is filled in, so the pinch has to happen where the pointer was last seen, which is
// why its row starts with a motion to 200,100. There a distance of 0.1 moves the fingers from 50
// to 65 points off the centre, a factor of 1.3.
Step multiGesture(SDL_TouchID device, float dDist) {
    Step s;
    s.event.type = SDL_MULTIGESTURE;
    s.event.mgesture.touchId = device;
    s.event.mgesture.dDist = dDist;
    s.event.mgesture.numFingers = 2;
    return s;
}
// Focus loss is a cancel, not a release: touches and presses that are down get their cancelled
// calls, and a release that arrives later finds nothing to end.
Step focusLost() {
    Step s;
    s.event.type = SDL_WINDOWEVENT;
    s.event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    return s;
}
Step pointerLeft() {
    Step s;
    s.event.type = SDL_WINDOWEVENT;
    s.event.window.event = SDL_WINDOWEVENT_LEAVE;
    return s;
}
Step wait(double seconds) {
    Step s;
    s.wait = seconds;
    return s;
}
// Modifiers go into the key event itself and not into the step's own field, so SDL's global state
// is empty while a key is handled. A row that expects "shift" or "cmd" thus proves that the
// event's modifiers are the ones read.
Step key(Uint32 type, SDL_Keycode sym, SDL_Scancode code, Uint16 mod = 0, bool repeat = false) {
    Step s;
    s.event.type = type;
    s.event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    s.event.key.repeat = repeat ? 1 : 0;
    s.event.key.keysym.sym = sym;
    s.event.key.keysym.scancode = code;
    s.event.key.keysym.mod = mod;
    return s;
}
Step down(SDL_Keycode sym, SDL_Scancode code, Uint16 mod = 0) { return key(SDL_KEYDOWN, sym, code, mod); }
Step up(SDL_Keycode sym, SDL_Scancode code, Uint16 mod = 0) { return key(SDL_KEYUP, sym, code, mod); }
// SDL reports a held key as further key-down events with the repeat flag set; there is no event
// type of its own for it.
Step repeat(SDL_Keycode sym, SDL_Scancode code, Uint16 mod = 0) { return key(SDL_KEYDOWN, sym, code, mod, true); }
Step text(const char* typed) {
    Step s;
    s.event.type = SDL_TEXTINPUT;
    // At most one byte less than the array is copied, and the step was zeroed beforehand, so the
    // text is terminated even when it is cut short.
    std::strncpy(s.event.text.text, typed, sizeof s.event.text.text - 1);
    return s;
}

// A 400 x 300 window wholly covered by one recording view; the input at a point scale of 2.
struct Rig {
    // The recorders and responders hold references to this log. As the first member it is built
    // before them and destroyed after the view, the window and the input.
    std::vector<std::string> log;
    std::shared_ptr<Window> window = std::make_shared<Window>(Size{400, 300});
    std::shared_ptr<ViewNode> view = std::make_shared<ViewNode>(Rect{{0, 0}, 400, 300});
    TouchDriver touches;
    KeyboardDriver keys;
    // The input is built from the window and both drivers, so it has to be declared after them;
    // reordering these members would hand it objects not yet constructed.
    SdlInput input{*window, touches, keys};

    Rig() {
        window->addSubview(view);
        view->setPointerHandler(std::make_shared<RecordingPointer>(log));
        touches.setWindow(window.get());
    }
    // SDL's modifier state belongs to the whole process, so it is cleared here for the next test.
    // The touch driver was given a bare pointer to the window and is made to let go of it before
    // the members are destroyed.
    ~Rig() {
        SDL_SetModState(KMOD_NONE);
        touches.setWindow(nullptr);
    }
    // Unused events are logged as "unused".
    void run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            // A wait only advances the clock. Whatever it logs, such as "scroll ended", comes from
            // the input's own timers.
            if (s.wait >= 0) {
                input.advance(s.wait);
                continue;
            }
            // The modifiers hold for just this one event and are cleared right after it, so a ctrl
            // + wheel step cannot turn the plain wheel step behind it into a pinch.
            SDL_SetModState(static_cast<SDL_Keymod>(s.mod));
            // The entry is added after the event has been handled, so it stands in the log at the
            // place of the step that had no effect.
            if (!input.handleEvent(s.event)) log.push_back("unused");
            SDL_SetModState(KMOD_NONE);
        }
    }
};

}  // namespace

// Wheel and pinch rows share fixed amounts. One notch scrolls 40 points whatever the point scale,
// with the sign turned round horizontally: wheel(1, 0) gives "-40,0". A ctrl pinch sets its
// fingers down 50 points left and right of the pointer, and one notch in takes them to 50 x
// 1.25992 = 62.996, so from 200 they reach 137.004 and 262.996. One notch out gives 50 / 1.25992 =
// 39.685, hence 160.315 and 239.685.
TEST(SdlInputTest, PointerTouchScreenWheelAndPinchBecomeTouchesAndScrolls) {
    const Uint16 ctrl = KMOD_LCTRL;
    struct Row {
        const char* name;
        // Points per SDL unit: at 2, a press at 10,20 is expected at 20,40. Finger positions are
        // fractions of the window, so their row uses 1 to keep the numbers plain.
        double scale;
        std::vector<Step> steps;
        // The whole log in order, with "unused" for each event the input turned down. One step may
        // give several entries, as a first wheel notch gives both "scroll began" and "scroll
        // changed".
        std::vector<std::string> expected;
    } rows[] = {
        {"the left button is one finger, in points",
         2,
         {press(10, 20), motion(15, 20), release(15, 25)},
         {"A began 20,40", "A moved 30,40", "A moved 30,50", "A ended 30,50"}},
        {"the right button is a secondary click; the middle button and a drag without a finger are not used",
         2,
         {press(10, 10, SDL_BUTTON_RIGHT), heldMotion(20, 20, SDL_BUTTON_RMASK), release(20, 20, SDL_BUTTON_RIGHT),
          press(5, 5, SDL_BUTTON_MIDDLE)},
         {"secondary 20,20", "unused", "unused", "unused"}},
        {"the pointer with no button held hovers, never a touch; a press or leaving the window ends it",
         2,
         {motion(10, 10), motion(12, 10), pointerLeft(), motion(20, 20), press(20, 20), motion(25, 20), release(25, 20),
          motion(30, 30), press(30, 30, SDL_BUTTON_RIGHT)},
         {"hover 20,20", "hover 24,20", "hover ended", "hover 40,40", "hover ended", "A began 40,40", "A moved 50,40",
          "A ended 50,40", "hover 60,60", "hover ended", "secondary 60,60"}},
        {"fingers are touches of their own; the mouse SDL makes of them is not",
         1,
         {finger(SDL_FINGERDOWN, 3, 7, 0.25f, 0.5f), press(100, 150, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
          finger(SDL_FINGERDOWN, 3, 8, 0.5f, 0.5f), finger(SDL_FINGERMOTION, 3, 7, 0.3f, 0.5f),
          finger(SDL_FINGERUP, 3, 8, 0.5f, 0.5f), finger(SDL_FINGERUP, 3, 7, 0.3f, 0.5f),
          finger(SDL_FINGERMOTION, 3, 7, 0.4f, 0.5f), finger(SDL_FINGERDOWN, SDL_MOUSE_TOUCHID, 1, 0.5f, 0.5f)},
         {"A began 100,150", "unused", "B began 200,150", "A moved 120,150", "B ended 200,150", "A ended 120,150",
          "unused", "unused"}},
        {"the wheel pans at the pointer until it rests",
         2,
         {wheel(0, 1, 25, 30), wait(0.1), wheel(0, 1, 25, 30), wait(SdlInput::kWheelIdleGap), wheel(1, 0, 35, 40),
          wheel(0, 0, 35, 40), wait(SdlInput::kWheelIdleGap)},
         {"scroll began 50,60", "scroll changed 0,40", "scroll changed 0,40", "scroll ended", "scroll began 70,80",
          "scroll changed -40,0", "unused", "scroll ended"}},
        {"ctrl + wheel pinches about the pointer and lifts when it rests",
         1,
         {wheel(0, 1, 200, 100, ctrl), wait(SdlInput::kWheelIdleGap), wheel(0, -1, 200, 100, ctrl),
          wheel(0, 1, 200, 100)},
         {"A began 150,100", "B began 250,100", "A moved 137.004,100", "B moved 262.996,100", "A ended 137.004,100",
          "B ended 262.996,100", "C began 150,100", "D began 250,100", "C moved 160.315,100", "D moved 239.685,100",
          // plain wheel: the pinch lifts and a scroll begins
          "C ended 160.315,100", "D ended 239.685,100", "scroll began 200,100", "scroll changed 0,40"}},
        {"a touchpad pinch pinches at the pointer; a touch screen's fingers pinch themselves",
         1,
         {motion(200, 100), multiGesture(9, 0.1f), finger(SDL_FINGERDOWN, 3, 1, 0.5f, 0.5f), multiGesture(3, 0.1f)},
         {"hover 200,100", "hover ended", "A began 150,100", "B began 250,100", "A moved 135,100", "B moved 265,100",
          // a finger going down lifts the made-up ones
          "A ended 135,100", "B ended 265,100", "C began 200,150", "unused"}},
        {"a button press lifts the pinch; losing the focus cancels the touches and the scroll",
         1,
         {wheel(0, 1, 200, 100, ctrl), press(20, 20), wheel(0, -1, 20, 20, ctrl),
          finger(SDL_FINGERDOWN, 3, 1, 0.5f, 0.5f), wheel(0, -1, 20, 20), focusLost(), motion(30, 30), release(30, 30)},
         {"A began 150,100", "B began 250,100", "A moved 137.004,100", "B moved 262.996,100", "A ended 137.004,100",
          "B ended 262.996,100", "C began 20,20", "unused", "D began 200,150", "scroll began 20,20",
          "scroll changed 0,-40", "C cancelled 20,20", "D cancelled 200,150", "scroll ended", "hover 30,30", "unused"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row, so the touch letters start again at A and no finger, hover or
        // scroll left open by one row reaches the next.
        Rig rig;
        auto recorder = std::make_shared<RecordingRecognizer>(rig.log);
        rig.view->addGestureRecognizer(recorder);
        rig.input.setPointScale(row.scale);
        rig.run(row.steps);
        // The complete log is compared, so an extra, missing or reordered entry fails the row just
        // as a wrong position does.
        EXPECT_EQ(rig.log, row.expected);
    }
}

TEST(SdlInputTest, WheelAndCtrlWheelDriveThePanAndThePinch) {
    Rig rig;
    auto pan = std::make_shared<PanGestureRecognizer>();
    pan->setAllowsScrollWheel(true);
    // With no touches allowed, this pan can be driven by scrolling alone. That lets the test tell
    // a scroll from the made-up fingers of a pinch, though both recognizers sit on the same view.
    pan->setMaximumNumberOfTouches(0);
    auto pinch = std::make_shared<PinchGestureRecognizer>();
    rig.view->addGestureRecognizer(pan);
    rig.view->addGestureRecognizer(pinch);

    // Two notches towards the user and half a notch of a smooth wheel to the left.
    rig.run({wheel(0, -1, 100, 100), wheel(0, -1, 100, 100), wheel(-0.5f, 0, 100, 100)});
    // No time has passed since the last notch, so the scroll is still open. A wheel has no
    // release, and only the idle gap below can end it.
    EXPECT_EQ(pan->state(), GestureState::changed);
    EXPECT_TRUE(pan->isScrollWheel());
    // Two notches of -1 add up to 2 x -40 = -80 vertically. Half a notch of -0.5 gives +20
    // horizontally, because that axis is turned round.
    EXPECT_EQ(pan->translationInView(nullptr), (Point{20, -80}));
    rig.input.advance(SdlInput::kWheelIdleGap);
    EXPECT_EQ(pan->state(), GestureState::ended);

    // Three notches away from the user zoom in about the pointer; the other way zooms out.
    rig.run({wheel(0, 1, 300, 120, KMOD_RCTRL), wheel(0, 2, 300, 120, KMOD_RCTRL)});
    EXPECT_EQ(pinch->state(), GestureState::changed);
    // One event of 1 and one of 2 count as three notches. A notch is a factor of about 1.26, the
    // cube root of 2, so three of them double the scale.
    EXPECT_NEAR(pinch->scale(), 2.0, 1e-9);
    // The two fingers move apart evenly, so their midpoint stays under the pointer, and a view
    // that zooms about the pinch's location keeps the content there in place.
    EXPECT_NEAR(pinch->locationInView(nullptr).x, 300, 1e-9);
    EXPECT_NEAR(pinch->locationInView(nullptr).y, 120, 1e-9);
    // A pinch is no scroll: the scroll-only pan refuses its fingers.
    EXPECT_TRUE(pan->state() != GestureState::began && pan->state() != GestureState::changed);
    // The idle gap lifts the fingers, so the next ctrl + wheel starts a new pinch that counts from
    // 1.
    rig.input.advance(SdlInput::kWheelIdleGap);
    EXPECT_EQ(pinch->state(), GestureState::ended);
    rig.run({wheel(0, -1, 300, 120, KMOD_LCTRL), wheel(0, -1, 300, 120, KMOD_LCTRL)});
    // Two notches out from 1 give 1 / 1.26², about 0.63. Had the earlier pinch carried on from 2,
    // the result would be about 1.26 instead.
    EXPECT_NEAR(pinch->scale(), 1 / (SdlInput::kPinchStep * SdlInput::kPinchStep), 1e-9);
    // However far it is turned, the fingers never meet: before they come too close they are put
    // down afresh, and the pinch goes on.
    for (int i = 0; i < 100; ++i) {
        rig.run({wheel(0, -1, 300, 120, KMOD_LCTRL)});
        // Both fingers must be down after each notch, including one at which they were put down
        // afresh. This is an ASSERT because the next line asks for touches 0 and 1.
        ASSERT_EQ(pinch->numberOfTouches(), 2u) << i;
        const Point gap = pinch->locationOfTouch(1, nullptr) - pinch->locationOfTouch(0, nullptr);
        // The fingers start two radii apart, and the reach is how many times closer they may come
        // before they are put down again. The absolute value makes the check independent of which
        // finger is on the left.
        EXPECT_GE(std::fabs(gap.x), 2 * SdlInput::kPinchRadius / SdlInput::kPinchReach) << i;
    }
    EXPECT_TRUE(pinch->state() == GestureState::began || pinch->state() == GestureState::changed);
    // The fingers are a pointing device's, not fingers on the glass.
    EXPECT_EQ(pinch->touches()[0]->type(), platform::ui::TouchType::indirect);
}

namespace {

// A focusable responder that logs its presses and offers three commands.
class KeyRecorder : public Responder {
public:
    explicit KeyRecorder(std::vector<std::string>& log) : log(log) {}
    std::vector<std::string>& log;
    // Without this, becomeFirstResponder() would be refused and the test would stop at its first
    // assertion.
    bool canBecomeFirstResponder() const override { return true; }
    std::vector<KeyCommand> keyCommands() override {
        // A small factory: it takes the text to log and returns a handler for it. The handler
        // keeps the bare character pointer, which is fine for string literals, and it captures
        // this, so the commands must not outlive the recorder.
        auto note = [this](const char* what) { return [this, what](const KeyCommand&) { log.push_back(what); }; };
        return {KeyCommand("z", KeyModifier::command, note("command undo")),
                KeyCommand("z", KeyModifier::command | KeyModifier::shift, note("command redo")),
                KeyCommand("1", KeyModifier::control, note("command section"))};
    }
    void pressesBegan(const PressSet& p) override { record("began", p); }
    void pressesEnded(const PressSet& p) override { record("ended", p); }
    void pressesCancelled(const PressSet& p) override { record("cancelled", p); }

private:
    // Makes control characters and the space visible, so that a Return reads as \r in the expected
    // text and does not break the line. Named keys such as <up> pass through unchanged.
    static std::string show(const std::string& s) {
        std::string out;
        for (char c : s) {
            if (c == '\r') out += "\\r";
            else if (c == '\b') out += "\\b";
            else if (c == '\t') out += "\\t";
            else if (c == ' ') out += "<space>";
            else out += c;
        }
        return out;
    }
    void record(const char* what, const PressSet& presses) {
        for (const Press& p : presses) {
            // A line reads as event, characters, characters without modifiers, key code and then
            // the modifiers: Shift with the A key gives "began A/a 4 shift".
            std::string line = std::string(what) + " " + show(p.key.characters) + "/" + show(p.key.charactersIgnoringModifiers) +
                               " " + std::to_string(p.key.keyCode);
            // The table fixes the order in which modifiers are printed, whatever their bit values,
            // so the expected strings can rely on it.
            const std::pair<KeyModifierFlags, const char*> names[] = {
                {KeyModifier::shift, "shift"}, {KeyModifier::control, "ctrl"}, {KeyModifier::alternate, "alt"},
                {KeyModifier::command, "cmd"}, {KeyModifier::alphaShift, "caps"}, {KeyModifier::numericPad, "pad"}};
            for (const auto& [bit, name] : names)
                if (p.key.modifierFlags & bit) line += std::string(" ") + name;
            log.push_back(line);
        }
    }
};

}  // namespace

// An up is matched to its down by the key, not by the modifiers held at that moment: after Ctrl +
// X the up comes without Ctrl and still logs "ended x/x 27 cmd". The up of a key that ran a
// command is swallowed, with neither an "ended" nor an "unused". The code follows the key's place,
// so the letter a typed on the Q key gives 20, Q's code, and not 4.
TEST(SdlInputTest, KeysReachCommandsAndPressesWithTheirInputModifiersAndUsageCode) {
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
    } rows[] = {
        {"letters, capitals and digits",
         {down(SDLK_a, SDL_SCANCODE_A), up(SDLK_a, SDL_SCANCODE_A), down(SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT),
          down(SDLK_0, SDL_SCANCODE_0, KMOD_CAPS), down(SDLK_b, SDL_SCANCODE_B, KMOD_CAPS)},
         {"began a/a 4", "ended a/a 4", "began A/a 4 shift", "began 0/0 39 caps", "began B/b 5 caps"}},
        {"arrows, editing keys and the space bar",
         {down(SDLK_UP, SDL_SCANCODE_UP), down(SDLK_DOWN, SDL_SCANCODE_DOWN), down(SDLK_LEFT, SDL_SCANCODE_LEFT),
          down(SDLK_RIGHT, SDL_SCANCODE_RIGHT), down(SDLK_RETURN, SDL_SCANCODE_RETURN), down(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE),
          down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), down(SDLK_TAB, SDL_SCANCODE_TAB), down(SDLK_SPACE, SDL_SCANCODE_SPACE),
          down(SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER)},
         {"began <up>/<up> 82", "began <down>/<down> 81", "began <left>/<left> 80", "began <right>/<right> 79",
          "began \\r/\\r 40", "began <escape>/<escape> 41", "began \\b/\\b 42", "began \\t/\\t 43",
          "began <space>/<space> 44", "began \\r/\\r 88 pad"}},
        {"function keys",
         {down(SDLK_F1, SDL_SCANCODE_F1), down(SDLK_F12, SDL_SCANCODE_F12, KMOD_LSHIFT)},
         {"began <f1>/<f1> 58", "began <f12>/<f12> 69 shift"}},
        {"Ctrl is the command key and the left Alt the control key; their keys go nowhere else",
         {down(SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL), up(SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL),
          down(SDLK_z, SDL_SCANCODE_Z, KMOD_RCTRL | KMOD_LSHIFT), up(SDLK_z, SDL_SCANCODE_Z),
          down(SDLK_1, SDL_SCANCODE_1, KMOD_LALT), up(SDLK_1, SDL_SCANCODE_1),
          down(SDLK_x, SDL_SCANCODE_X, KMOD_LCTRL), up(SDLK_x, SDL_SCANCODE_X)},
         {"command undo", "command redo", "command section", "began x/x 27 cmd", "ended x/x 27 cmd"}},
        {"the right Alt is AltGr; the place of a key decides its code, another script's letter its place",
         {down(SDLK_q, SDL_SCANCODE_Q, KMOD_RALT), up(SDLK_q, SDL_SCANCODE_Q), down(SDLK_a, SDL_SCANCODE_Q),
          down(0x444, SDL_SCANCODE_A)},
         {"began q/q 20", "ended q/q 20", "began a/a 20", "began a/a 4"}},
        {"keys of no use are not used, nor an up without its down",
         {down(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT), down(SDLK_HOME, SDL_SCANCODE_HOME), up(SDLK_c, SDL_SCANCODE_C)},
         {"unused", "unused", "unused"}},
        {"a held press stays one press; a held command repeats",
         {down(SDLK_a, SDL_SCANCODE_A), repeat(SDLK_a, SDL_SCANCODE_A), up(SDLK_a, SDL_SCANCODE_A),
          down(SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL), repeat(SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL), up(SDLK_z, SDL_SCANCODE_Z)},
         {"began a/a 4", "ended a/a 4", "command undo", "command undo"}},
        {"losing the focus cancels the presses that are down, once",
         {down(SDLK_a, SDL_SCANCODE_A), down(SDLK_z, SDL_SCANCODE_Z, KMOD_LCTRL), focusLost(), up(SDLK_a, SDL_SCANCODE_A)},
         {"began a/a 4", "command undo", "cancelled a/a 4", "unused"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        // The responder is in no view of the window; it gets keys purely by being first responder.
        // It is declared after the rig because it writes to the rig's log.
        KeyRecorder responder(rig.log);
        ASSERT_TRUE(responder.becomeFirstResponder());
        rig.run(row.steps);
        EXPECT_EQ(rig.log, row.expected);
        // The responder lives on the stack of this loop pass, so it has to give up the focus
        // before it is destroyed.
        responder.resignFirstResponder();
    }
}

namespace {

// Its command is a plain "z" with no modifier, which competes directly with typing the letter into
// a focused field.
class CommandScreen : public ViewController {
public:
    std::vector<std::string> log;
    bool canBecomeFirstResponder() const override { return true; }
    std::vector<KeyCommand> keyCommands() override {
        return {KeyCommand("z", 0, [this](const KeyCommand&) { log.push_back("octave down"); })};
    }
    // Only the first press of the set is noted, which is enough for events that bring one key
    // each; an empty set must not arrive here.
    void pressesBegan(const PressSet& p) override { log.push_back("pressed " + p.front().key.charactersIgnoringModifiers); }
    void pressesEnded(const PressSet& p) override { log.push_back("released " + p.front().key.charactersIgnoringModifiers); }
};

}  // namespace

TEST(SdlInputTest, AFocusedTextFieldTakesSdlTextOnceAndEditingKeysFromTheDriver) {
    Rig rig;
    auto screen = std::make_shared<CommandScreen>();
    screen->setView(std::make_shared<ViewNode>(Rect{{0, 0}, 400, 300}));
    auto field = std::make_shared<TextField>(Rect{{10, 10}, 200, 30});
    screen->view()->addSubview(field);
    // With the screen as root and the field inside its view, keys the field does not want can
    // travel on to the screen, where its command and its presses are logged.
    rig.window->setRootViewController(screen);
    // The screen takes the focus first, so that the checks below start with a first responder that
    // is no text input.
    ASSERT_TRUE(screen->becomeFirstResponder());

    // SDL starts with text input on; without a focused text input it is off.
    EXPECT_FALSE(SDL_IsTextInputActive());
    rig.run({text("x")});
    EXPECT_EQ(rig.log, std::vector<std::string>{"unused"});
    rig.log.clear();

    ASSERT_TRUE(field->becomeFirstResponder());
    // Advancing by zero seconds lets the input notice the new focus without an event and without
    // any time passing.
    rig.input.advance(0);
    EXPECT_TRUE(SDL_IsTextInputActive());
    // Each letter arrives twice, as a key-down and as SDL's text, and must be typed once: the
    // key-down counts as used but adds nothing, and the text event does the typing.
    rig.run({
        down(SDLK_h, SDL_SCANCODE_H), text("h"), up(SDLK_h, SDL_SCANCODE_H),
        // Shift + 1 types what the layout says, not the key's own digit.
        down(SDLK_1, SDL_SCANCODE_1, KMOD_LSHIFT), text("!"), up(SDLK_1, SDL_SCANCODE_1),
        // Composed and held: SDL's text, every time.
        text("\xc3\xa9"), down(SDLK_i, SDL_SCANCODE_I), text("i"), repeat(SDLK_i, SDL_SCANCODE_I), text("i"),
        up(SDLK_i, SDL_SCANCODE_I),
        // Editing keys come through the driver.
        down(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), up(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE),
        // A key a command takes: the command, and its text is not typed as well.
        down(SDLK_z, SDL_SCANCODE_Z), text("z"), up(SDLK_z, SDL_SCANCODE_Z),
        // An arrow key is no text: the presses go to the screen.
        down(SDLK_LEFT, SDL_SCANCODE_LEFT), up(SDLK_LEFT, SDL_SCANCODE_LEFT),
    });
    // An empty log means that each event was used, including the "z" text that was dropped because
    // a command had taken its key.
    EXPECT_EQ(rig.log, std::vector<std::string>{});
    // The field goes from h to h! to h!é, then gains an i from the press and another from the
    // repeat, and the backspace removes the last one. The two escaped bytes are é in UTF-8.
    EXPECT_EQ(field->text(), "h!\xc3\xa9i");
    // The z appears as the command alone, with no press or release beside it, while the arrow
    // gives both.
    EXPECT_EQ(screen->log, (std::vector<std::string>{"octave down", "pressed <left>", "released <left>"}));

    // Control characters never reach the field.
    rig.run({text("a\x01")});
    // The text is unchanged, so the whole event was dropped: not even the printable a in front of
    // the control character was typed.
    EXPECT_EQ(field->text(), "h!\xc3\xa9i");

    // The focus leaves: text input stops at the next event, and letters are presses again.
    ASSERT_TRUE(field->resignFirstResponder());
    // Both logs are emptied so that the checks below see only what happens after the field has
    // lost the focus.
    screen->log.clear();
    rig.log.clear();
    rig.run({down(SDLK_h, SDL_SCANCODE_H), text("h"), up(SDLK_h, SDL_SCANCODE_H)});
    EXPECT_FALSE(SDL_IsTextInputActive());
    EXPECT_EQ(field->text(), "h!\xc3\xa9i");
    EXPECT_EQ(screen->log, (std::vector<std::string>{"pressed h", "released h"}));
    // Just the text event goes unused; the key-down and key-up around it were taken as presses by
    // the screen.
    EXPECT_EQ(rig.log, std::vector<std::string>{"unused"});
    screen->resignFirstResponder();
    rig.window->setRootViewController(nullptr);
}
