// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A keyboard for the touch engine's tests: a row of equal keys, `keyWidth` points wide and
// `keyHeight` high, from `firstNote` upwards, inside a frame `frameHeight` high (the strip below
// the keys is on no key). The vertical value runs from 0 at the keys' lower edge to 1 at their
// top; the pitch fraction is `bendPerPoint` semitones per point from the key's centre (0: a
// standard keyboard). Every voice and display call is logged as text; voice calls can also go on
// to an engine facade.
//
// The rig puts it in a view with a recognizer over fresh key states, an integration object over
// a real engine facade, and a touch driver.

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Vizer.h"
#include "ZVEngineFacade.h"
#include "KeyboardScreen.h"
#include "ZVKeyboardGestureRecognizer.h"
#include "ZVKeyboardKeyStates.h"
#include "ZVKeyboardTouchTarget.h"
#include "ZVWidget.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/NotificationCenter.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

inline std::string fmt(const char* format, double a = 0, double b = 0, double c = 0) {
    char buf[96];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

class TestKeyboard : public ZVWidget, public ZVKeyboardTouchTarget {
public:
    int firstNote = 48;
    int keys = 24;
    double keyWidth = 40;
    double keyHeight = 100;
    double frameHeight = 120;
    float bendPerPoint = 0.0f;
    Vizer* forwardTo = nullptr;  // voice calls also go to this facade
    std::vector<std::string> voices;
    std::vector<std::string> displays;

    void layout() { prepareForUseWithFrame(CGRectMake(0, 0, keys * keyWidth, frameHeight)); }
    // The point at `height` (0..1) of note's key, `offset` points right of its centre.
    CGPoint pointOn(int note, double height = 0.5, double offset = 0) const {
        return CGPoint{(note - firstNote + 0.5) * keyWidth + offset, keyHeight * (1.0 - height)};
    }

    int noteIndexWithPoint(CGPoint p, float* velocity, float* fraction) override {
        *velocity = 0;
        *fraction = 0;
        if (!(p.y >= 0 && p.y < keyHeight && p.x >= 0 && p.x < keys * keyWidth)) return -1;
        const int n = firstNote + static_cast<int>(p.x / keyWidth);
        *fraction = bendPerPoint * static_cast<float>(p.x - (n - firstNote + 0.5) * keyWidth);
        *velocity = verticalValueWithPoint(p, n);
        return n;
    }
    float verticalValueWithPoint(CGPoint p, int note) override {
        if (note < firstNote || note >= firstNote + keys) return 0;
        const float v = static_cast<float>((keyHeight - p.y) / keyHeight);
        return std::isnan(v) ? 0.0f : std::fmin(1.0f, std::fmax(0.0f, v));
    }

    void voiceOn(int voice, float note, float velocity) override {
        voices.push_back(fmt("on %g %g %g", voice, note, velocity));
        if (forwardTo) forwardTo->voiceOn(voice, note, velocity);
    }
    void voiceOff(int voice) override {
        voices.push_back(fmt("off %g", voice));
        if (forwardTo) forwardTo->voiceOff(voice);
    }
    void noteForVoice(int voice, float note) override {
        voices.push_back(fmt("note %g %g", voice, note));
        if (forwardTo) forwardTo->noteForVoice(voice, note);
    }
    void pressureForVoice(int voice, float value) override {
        voices.push_back(fmt("pressure %g %g", voice, value));
        if (forwardTo) forwardTo->pressureForVoice(voice, value);
    }
    void timbreForVoice(int voice, float value) override {
        voices.push_back(fmt("timbre %g %g", voice, value));
        if (forwardTo) forwardTo->timbreForVoice(voice, value);
    }
    void angleForVoice(int voice, float value) override {
        voices.push_back(fmt("angle %g %g", voice, value));
        if (forwardTo) forwardTo->angleForVoice(voice, value);
    }
    void allVoicesOff() override {
        voices.push_back("allOff");
        if (forwardTo) forwardTo->allVoicesOff();
    }
    void displayPressure(float value, int touchIdx, int note, int originalNote) override {
        displays.push_back(fmt("show %g %g %g", value, touchIdx, note) + fmt(" %g", originalNote));
    }
    void resetPressureDisplay(int note) override { displays.push_back(fmt("reset %g", note)); }
};


// Keyboard, key states, recognizer, view and driver over a given facade.
struct TouchRig {
    platform::ui::TouchDriver driver;
    std::shared_ptr<KeyboardScreen> screen;
    std::shared_ptr<ZVKeyboardKeyStates> keyStates = std::make_shared<ZVKeyboardKeyStates>();
    std::shared_ptr<TestKeyboard> keyboard = std::make_shared<TestKeyboard>();
    std::shared_ptr<ZVKeyboardGestureRecognizer> engine = std::make_shared<ZVKeyboardGestureRecognizer>(keyStates);
    std::unique_ptr<platform::ui::SimpleView> view;

    explicit TouchRig(Vizer* vizer, int firstNote = 48, int keys = 24) : screen(std::make_shared<KeyboardScreen>(vizer)) {
        keyboard->firstNote = firstNote;
        keyboard->keys = keys;
        keyboard->layout();
        view = std::make_unique<platform::ui::SimpleView>(
            platform::ui::Rect{{0, 0}, keyboard->keys * keyboard->keyWidth, keyboard->frameHeight + 50});
        view->addGestureRecognizer(engine);
        driver.addView(view.get());
        engine->setUip(screen);
        engine->setWidget(keyboard);
        keyStates->setKeyboardWidget(keyboard);
    }
    ~TouchRig() { driver.removeView(view.get()); }

    platform::ui::Point at(int note, double height = 0.5, double offset = 0) const {
        const CGPoint p = keyboard->pointOn(note, height, offset);
        return {p.x, p.y};
    }
    platform::ui::TouchDriver::TouchId down(int note, double height = 0.5, double offset = 0,
                                            platform::ui::TouchOptions options = {}) {
        return driver.down(at(note, height, offset), options);
    }
    void move(platform::ui::TouchDriver::TouchId id, int note, double height = 0.5, double offset = 0) {
        driver.move(id, at(note, height, offset));
    }
    // Lifts after a pause long enough that the next touch is not counted as a second tap.
    void up(platform::ui::TouchDriver::TouchId id) {
        driver.up(id);
        driver.advance(1.0);
    }
    std::vector<std::string> takeVoices() { return std::exchange(keyboard->voices, {}); }
};
