// SPDX-License-Identifier: GPL-3.0-or-later
// The controller strips over the generated strip layouts and the real engine behind the product's
// main screen, touched through the touch driver: a key of the bottom strip's keyboard sounds at its
// pitch, the pitch wheel bends it, a quick drag turns a knob and a step switch of the arpeggiator
// strip sets the engine's step.

#include <gtest/gtest.h>

#include <cmath>

#include "PatchRig.h"
#include "CablePanel.h"
#include "Graph.h"
#include "Signal.h"
#include "Vizer.h"
#include "ZVControllersViewController.h"
#include "ZVKeyboardGestureRecognizer.h"
#include "ZVKeyboardWidget.h"
#include "ZVMetalViewRenderer.h"
#include "ZVWheelWidget.h"
#include "ui/gestures/TouchDriver.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::Point;

namespace {

// The main screen over the real engine with one saw patched to the output through an amplifier
// that the first envelope opens, and one strip of its own (sharing the screen's engine, key states
// and widget map) in a window of its own. The envelope follows the keyboard's gate per voice, so
// only voices a key holds are heard: the voices no key holds keep running their oscillators at
// whatever pitch they last had, and patched straight to the output they would sound with the held
// one and pull its pitch reading elsewhere.
struct StripOnEngine {
    static constexpr double kWidth = 1920, kHeight = 300;

    CablePanel p{CORVAN_BUILD_RESOURCES};
    CorvanGraph& graph = *p.graph;
    std::shared_ptr<ZVMetalView> metal = std::make_shared<ZVMetalView>(CGRectMake(0, 0, kWidth, kHeight),
                                                                       platform::gpu::Device::createSystemDefaultDevice());
    std::shared_ptr<ZVControllersViewController> strip = std::make_shared<ZVControllersViewController>();
    std::shared_ptr<platform::ui::Window> window = std::make_shared<platform::ui::Window>(platform::ui::Size{kWidth, kHeight});
    platform::ui::TouchDriver driver;
    double sampleTime = 0;

    StripOnEngine(const std::string& location, uint32_t type) {
        if (!p.ready) return;
        graph.clearAllWires();
        p.s().updateWireLayers();
        const char* cables[][2] = {
            {"vco0_saw", "vca0_in0"}, {"adsr0_p_out", "vca0_gain0"}, {"vca0_out_pos", "trunk_left"}};
        for (auto& c : cables) EXPECT_NE(graph.wire(graph.getJack(c[0]), graph.getJack(c[1]), "red"), nullptr) << c[0];
        // The amplifier opens only as far as the envelope, which the keyboard's gate opens at once,
        // holds open while the key is down and closes quickly.
        graph.vca0_fixedcv_k->updateValue(0.0f);
        graph.controlsto0_envelopes_t->updateValue(0.0f);
        graph.adsr0_att_k->updateValue(0.0f);
        graph.adsr0_dec_k->updateValue(0.0f);
        graph.adsr0_sus_k->updateValue(1.0f);
        graph.adsr0_rel_k->updateValue(0.0f);
        std::shared_ptr<ZVCorvanViewController> screen = p.rig.screen;
        strip->setUip(screen);
        strip->setWip(screen);
        strip->setLocation(location);
        strip->setMetalView(metal);
        strip->view()->setFrame({{0, 0}, kWidth, kHeight});
        window->addSubview(strip->view());
        driver.setWindow(window.get());
        strip->setupViewControllerMetal();
        p.run();
        strip->setType(type);
        strip->viewWillLayoutSubviews();
        p.run();
        // A drawn frame lays the keys out.
        metal->display();
        p.device->start();
        engine().setPowered(true);
    }
    ~StripOnEngine() {
        driver.setWindow(nullptr);
        strip->view()->removeFromSuperview();
        strip->cleanupViewControllerMetal();
        p.run();
    }

    Vizer& engine() { return *p.s().engine(); }
    template <class T = ZVWidget>
    std::shared_ptr<T> widget(const std::string& name) const {
        std::shared_ptr<ZVWidget> shown = strip->currentController();
        return shown ? std::dynamic_pointer_cast<T>(shown->widgetWithPath(name, true)) : nullptr;
    }
    Point at(CGPoint content) const {
        const ZVMetalView& metal = *strip->metalView();
        const CGPoint o = metal.locationInContent({0, 0}), u = metal.locationInContent({1, 1});
        return Point{(content.x - o.x) / (u.x - o.x), (content.y - o.y) / (u.y - o.y)};
    }

    // The engine's left output, host buffers of 256 cut into the engine's blocks as the audio unit
    // renders them.
    std::vector<float> renderLeft(int frames) {
        const std::vector<float> out = renderHostBuffers(graph, sampleTime, frames, 256);
        std::vector<float> left(static_cast<size_t>(frames));
        for (size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
        return left;
    }
    // The pitch of half a second of output, measured over its second half.
    double pitch() {
        const double rate = graph.globals.hostRate;
        std::vector<float> sound = renderLeft(static_cast<int>(rate / 2));
        EXPECT_GT(measure::rms(sound, sound.size() / 2), 0.05);
        return measure::dominantFrequency(sound, rate, 100, 4000, sound.size() / 2);
    }
};

// A content point low on a white key of `keyboard`, at the middle of the key (its note in `note`);
// none found: note -1.
CGPoint whiteKeyPoint(ZVKeyboardWidget& keyboard, int* note) {
    static constexpr bool kWhite[12] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
    const CGRect f = keyboard.frame();
    const double y = f.origin.y + f.size.height * 0.85;
    auto noteAt = [&](double x) {
        float velocity = 0, fraction = 0;
        return keyboard.noteIndexWithPoint(CGPoint{x, y}, &velocity, &fraction);
    };
    *note = -1;
    // From the middle of the keyboard: the first white key that begins there, from edge to edge.
    double x = f.origin.x + f.size.width / 2;
    const double end = f.origin.x + f.size.width;
    for (int previous = noteAt(x); x < end; x += 1) {
        const int n = noteAt(x);
        if (n != previous && n >= 0 && kWhite[n % 12]) break;
        previous = n;
    }
    double right = x;
    while (right < end && noteAt(right) == noteAt(x)) right += 1;
    if (x >= end) return CGPoint{0, 0};
    *note = noteAt(x);
    return CGPoint{(x + right) / 2, y};
}

// The saw sounds an octave above the key (the first oscillator's range setting).
double sawFrequency(int note) { return 2 * 440.0 * std::pow(2.0, (note - 69) / 12.0); }

}  // namespace

TEST(StripEndToEnd, AKeyOfTheBottomStripPlaysTheEngineAndThePitchWheelBendsIt) {
    StripOnEngine s("Bottom", ZVControllersViewController::kTypeStandardKeyboard);
    ASSERT_TRUE(s.p.ready);
    auto keyboard = s.widget<ZVKeyboardWidget>("keyboard");
    auto wheel = s.widget<ZVWheelWidget>("syn_pitchWheel_k");
    ASSERT_TRUE(keyboard && wheel);
    int note = -1;
    const CGPoint key = whiteKeyPoint(*keyboard, &note);
    ASSERT_GE(note, 0);

    // No key held, nothing is heard: what is measured below is the held key's voice alone.
    const std::vector<float> idle = s.renderLeft(4096);
    EXPECT_LT(measure::rms(idle, idle.size() / 2), 1e-3);

    auto finger = s.driver.down(s.at(key));
    EXPECT_TRUE(s.strip->hasActiveTouches());
    const double played = s.pitch();
    EXPECT_NEAR(played, sawFrequency(note), sawFrequency(note) * 0.02) << note;

    // The display loop's first powered frame sends the lowest visible key's pitch CV to the voices
    // no key holds; the held one keeps its note, and the bend is measured from there.
    s.driver.advance(1.0);
    const double settled = s.pitch();
    EXPECT_NEAR(settled, sawFrequency(note), sawFrequency(note) * 0.02) << note;

    // A second finger pushes the pitch wheel up: the held note rises.
    const CGRect w = wheel->frame();
    const Point from = s.at(CGPoint{w.origin.x + w.size.width / 2, w.origin.y + w.size.height / 2});
    auto bend = s.driver.down(from);
    for (int i = 1; i <= 10; ++i) s.driver.move(bend, Point{from.x, from.y - 6 * i});
    ASSERT_GT(wheel->value(), 0.2);
    EXPECT_GT(s.pitch(), settled * 1.02);
    // Let go, the wheel springs back and the note returns to its pitch.
    s.driver.up(bend);
    s.driver.advance(1.0);
    EXPECT_NEAR(wheel->value(), 0.0, 1e-6);
    EXPECT_NEAR(s.pitch(), settled, settled * 0.02);

    s.driver.up(finger);
    EXPECT_FALSE(s.strip->hasActiveTouches());
}

TEST(StripEndToEnd, AStepSwitchOfTheArpeggiatorStripSetsTheEnginesStep) {
    StripOnEngine s("Top", ZVControllersViewController::kTypeArpeggiator);
    ASSERT_TRUE(s.p.ready);
    for (const char* name : {"arp_step3_t", "arp_step6_t"}) {
        SCOPED_TRACE(name);
        auto step = s.widget<ZVSwitchWidget>(name);
        ASSERT_TRUE(step);
        const float before = s.engine().getParamValue(name);
        const CGRect f = step->frame();
        s.driver.tap({s.at(CGPoint{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2})});
        s.driver.advance(0.5);
        s.renderLeft(512);  // the render thread takes the change in
        EXPECT_NE(s.engine().getParamValue(name), before);
        EXPECT_FLOAT_EQ(s.engine().getParamValue(name), static_cast<float>(step->value()));
    }
}

// A quick drag on the bottom strip's VOLUME knob: the finger goes down on it and jumps 90 points up
// in one move, far off the knob before the pan begins, then lifts. The knob turns by the whole
// drag and the engine takes its value.
TEST(StripEndToEnd, AQuickDragInOneJumpTurnsAKnobOfTheBottomStrip) {
    StripOnEngine s("Bottom", ZVControllersViewController::kTypeStandardKeyboard);
    ASSERT_TRUE(s.p.ready);
    auto knob = s.widget<ZVKnobWidget>("syn_volume_k");
    ASSERT_TRUE(knob);
    knob->setNewRatioValue(0.2);
    const double before = knob->ratioValue();
    const CGRect f = knob->frame();
    const Point from = s.at(CGPoint{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    const auto finger = s.driver.down(from);
    s.driver.move(finger, Point{from.x, from.y - 90});
    s.driver.up(finger);
    EXPECT_GT(knob->ratioValue(), before + 0.3);
    EXPECT_FALSE(knob->isTracking());
    EXPECT_FLOAT_EQ(s.engine().getParamValue("syn_volume_k"), static_cast<float>(knob->value()));
}
