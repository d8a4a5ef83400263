// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's touch routing and panel gestures over a small fixture panel and the real
// engine, driven by scripted touches on the virtual clock: which recognizer sees a touch where,
// the knob and switch delegates, pinch and scroll zoom, the anchored zoom, panning and its
// inertia, module zoom, the preview tap, holds, momentary switches, cable drags from jacks, the
// colour wheel on a patched jack, the edges and bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "CorvanGraph.h"
#include "Jack.h"
#include "RenderingRig.h"
#include "ScreenNotifications.h"
#include "ScopedDataDirs.h"
#include "SoundDeviceAudioUnit.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "foundation/DisplayLink.h"
#include "foundation/MainQueue.h"
#include "foundation/UserDefaults.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/keys/KeyCommand.h"
#include "ui/views/Window.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using platform::ui::GestureRecognizer;
using platform::ui::Point;

// The screen with its tooltip calls counted.
class TooltipCountingScreen : public ZVCorvanViewController {
public:
    int shown = 0, hidden = 0;
    ZVTooltipProtocol* focus = nullptr;
    void showTooltip() override { ++shown; }
    void hideTooltip() override { ++hidden; }
    void setTooltipFocus(ZVTooltipProtocol* f) override { focus = f; }
};

// Render scale 1: content units are panel pixels. Plain modules first, the controls above them.
const char* const kLayout = R"(<UI><View name="synth" x="0" y="0" width="4247" height="9319">
  <View name="modular" x="0" y="0" width="3000" height="9319">
    <View name="background" x="0" y="0" width="3000" height="9319">
      <View name="power_switch-off" x="0" y="0" width="10" height="10" hidden="YES"/>
    </View>
    <View name="jack_inputs" x="0" y="0" width="10" height="10"/>
    <View name="jack_outputs" x="0" y="0" width="10" height="10"/>
    <View name="jack_trigger_inputs" x="0" y="0" width="10" height="10"/>
    <View name="jack_trigger_outputs" x="0" y="0" width="10" height="10"/>
    <View name="wires" x="0" y="0" width="10" height="10"/>
    <View name="current_wire" x="0" y="0" width="10" height="10"/>
    <View name="midi_learn" x="0" y="0" width="10" height="10" hidden="YES"/>
    <View name="vco" x="0" y="0" width="1400" height="1200"/>
    <View name="vcf" x="1500" y="2000" width="1000" height="600"/>
    <Knob name="vcf0_freq_k" x="100" y="100" width="160" height="160"/>
    <Switch name="vco0_range_k" x="300" y="100" width="100" height="160" swipe="NO"/>
    <Switch name="power_switch" x="500" y="100" width="100" height="160"/>
    <Switch name="hold_button" x="700" y="100" width="100" height="160" temporary="YES" imageValues="off;on"/>
    <Jack name="vco0_saw" type="output" x="100" y="400" width="100" height="100"/>
    <Jack name="vco1_sync" type="input" x="300" y="400" width="100" height="100"/>
  </View></View></UI>)";

// The main screen over the real engine with the fixture panel at zoom 1 in a 1024 x 768 window;
// the view's zoom range is widened to [0.25, 1].
struct Panel {
    ResourceFolder resources;
    std::optional<ScopedDataDirs> dirs;
    std::unique_ptr<SoundDeviceAudioUnit> device = std::make_unique<SoundDeviceAudioUnit>();
    std::unique_ptr<CorvanGraph> graph = std::make_unique<CorvanGraph>();
    std::shared_ptr<TooltipCountingScreen> screen;
    std::shared_ptr<platform::ui::Window> window;
    std::optional<platform::ui::TouchDriver> driver;
    std::vector<std::string> posted;

    Panel() {
        std::filesystem::create_directory_symlink(std::filesystem::path(CORVAN_SOURCE_DIR) / "Resources" / "presets",
                                                  std::filesystem::path(resources.root) / "presets");
        resources.write("CorvanStandalone.xml", kLayout);
        resources.write("CorvanPlugin.xml", kLayout);
        dirs.emplace(std::filesystem::path(resources.root) / "data");
        // The quick start would cover the panel the gestures are made on.
        platform::UserDefaults::standardUserDefaults()->setBool(true, PREF_PREVENT_QUICKSTART);
        platform::MainQueue::shared().setMainThread();
        screen = std::make_shared<TooltipCountingScreen>();
        screen->view()->setFrame({{0, 0}, 1024, 768});
        EXPECT_TRUE(screen->setup(device.get(), graph.get(), std::nullopt, std::nullopt, [] { return 0; }));
        screen->activateViewController();
        run();
        screen->setupViewControllerMetal();
        screen->drainMetalQueue();
        run();
        ZVMetalView& m = metal();
        m.setMinimumZoomScale(0.25);
        m.setZoomScale(1.0);
        m.setContentOffset({0, 0});
        for (const char* name : {ZVModularContentMovedNotification, ZVModularContentZoomedNotification})
            screen->notificationCenter()->addObserver(name, [this, name](const platform::Notification&) { posted.push_back(name); });
        window = std::make_shared<platform::ui::Window>(platform::ui::Size{1024, 768});
        window->addSubview(screen->view());
        driver.emplace();
        driver->setWindow(window.get());
    }
    ~Panel() {
        driver->setWindow(nullptr);
        driver.reset();
        screen->deactivate();
        if (Vizer* v = screen->engine()) v->deactivate();
        run();
        graph.reset();
        screen.reset();
        run();
    }
    void run() { platform::MainQueue::shared().runUntilIdle(); }
    ZVMetalView& metal() { return *screen->metalView(); }
    const ZVCorvanViewController::Recognizers& r() { return screen->recognizers(); }
    std::shared_ptr<ZVWidget> widget(const std::string& path) { return screen->modularWidget()->widgetWithPath(path); }
    std::shared_ptr<ZVJackWidget> jack(const std::string& path) { return std::dynamic_pointer_cast<ZVJackWidget>(widget(path)); }
    // The window point over a content point, and over the centre of a panel widget.
    Point atContent(double x, double y) {
        const CGPoint v = metal().contentLocationInView({x, y});
        const CGPoint origin = metal().frame().origin;
        return {origin.x + v.x, origin.y + v.y};
    }
    Point at(const std::string& path) {
        const CGRect f = widget(path)->frame();
        return atContent(f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2);
    }
    void doubleTap(Point p) {
        driver->tap({p});
        driver->advance(0.1);
        driver->tap({p});
        driver->advance(0.5);
    }
    // Two fingers 100 points apart around the window's centre; returns their ids.
    std::vector<int> twoFingers(double distance = 100) {
        return driver->down(std::vector<Point>{{512 - distance / 2, 384}, {512 + distance / 2, 384}});
    }
    void spread(const std::vector<int>& ids, double distance) {
        driver->move({{ids[0], Point{512 - distance / 2, 384}}, {ids[1], Point{512 + distance / 2, 384}}});
    }
};

}  // namespace

TEST(PanelTouchRouting, EachRecognizerSeesTheTouchesTheTableGivesIt) {
    // Columns, in the panel's order: scroll, one-finger pan, two-finger pan, widget pan, pinch,
    // tap, careful press, stop, two-finger stop, double tap, two-finger double tap, long press.
    enum class Mode { idle, editing, doubleTapWiring, midiLearn, preview };
    struct Case {
        const char* name;
        Mode mode;
        const char* where;  // a widget path, or "" for a place with no widget
        const char* expected;
    } cases[] = {
        {"knob", Mode::idle, "vcf0_freq_k", "101111101110"},
        {"jack", Mode::idle, "vco0_saw", "101111101110"},
        {"switch (no swipe)", Mode::idle, "vco0_range_k", "101011101011"},
        {"plain module", Mode::idle, "vcf", "101011101110"},
        {"no widget", Mode::idle, "", "101011101010"},
        {"knob while a cable is dragged", Mode::editing, "vcf0_freq_k", "111010011010"},
        {"no widget, double-tap wiring", Mode::doubleTapWiring, "", "111010011110"},
        {"knob under its badge, MIDI learn open", Mode::midiLearn, "vcf0_freq_k", "101011001110"},
        {"module, MIDI learn open", Mode::midiLearn, "vcf", "101010001110"},
        {"knob in the preview", Mode::preview, "vcf0_freq_k", "000001000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        // Past the panel's right side (content x 3200) lies no widget at zoom 0.25.
        if (!*c.where) p.metal().setZoomScale(0.25);
        // A cable in the hand, or a double-tap edit waiting for its second double tap.
        if (c.mode == Mode::editing) p.screen->startWireAtJack(*p.jack("vco0_saw"));
        if (c.mode == Mode::doubleTapWiring) p.screen->doubleTapOnJack(*p.jack("vco0_saw"));
        if (c.mode == Mode::midiLearn) p.screen->midiLearnPanelWidget()->setHidden(false);
        if (c.mode == Mode::preview) p.screen->setRenderAsPreview(true);
        const Point where = *c.where ? p.at(c.where) : p.atContent(3200, 400);
        const int id = p.driver->down(where);
        const platform::ui::Touch& touch = *p.driver->touch(id);
        const auto& r = p.r();
        GestureRecognizer* panel[] = {r.scrollWheel.get(), r.pan1.get(), r.pan2.get(), r.panWidget.get(),
                                      r.pinch.get(), r.tap.get(), r.carefulWidget.get(), r.stop.get(),
                                      r.twoFingerStop.get(), r.doubleTap.get(), r.twoFingerDoubleTap.get(),
                                      r.longPress.get()};
        std::string got;
        for (GestureRecognizer* g : panel) got += p.screen->shouldReceiveTouch(*g, touch) ? '1' : '0';
        EXPECT_EQ(got, c.expected);
        const bool edges = c.mode != Mode::preview;
        EXPECT_EQ(p.screen->shouldReceiveTouch(*r.leftEdge, touch), edges);
        EXPECT_EQ(p.screen->shouldReceiveTouch(*r.rightEdge, touch), edges);
        EXPECT_EQ(p.screen->shouldRecognizeSimultaneously(*r.tap, *r.pinch), edges);
        p.driver->cancel({id});
    }
}

TEST(PanelTouchRouting, ASecondFingerOnATurningKnobTurnsFineControlOn) {
    Panel p;
    const Point knob = p.at("vcf0_freq_k");
    const int first = p.driver->down(knob);
    p.driver->move(first, {knob.x, knob.y - 20});
    ASSERT_EQ(p.screen->currentlyPannedWidget(), p.widget("vcf0_freq_k"));
    EXPECT_FALSE(p.screen->fineControlEnabled(*p.r().panWidget));
    const int second = p.driver->down(Point{knob.x + 200, knob.y + 200});
    EXPECT_EQ(p.r().panWidget->numberOfTouches(), 2u);
    EXPECT_TRUE(p.screen->fineControlEnabled(*p.r().panWidget));
    p.driver->up({first, second});
    EXPECT_EQ(p.screen->currentlyPannedWidget(), nullptr);
}

TEST(PanelControlDelegates, KnobAndSwitchReportsReachTheEngineAndMoveTheFocus) {
    Panel p;
    auto knob = std::static_pointer_cast<ZVKnobWidget>(p.widget("vcf0_freq_k"));
    Vizer& engine = *p.screen->engine();
    for (ZVValueChangeType type : {ZVValueChangeType::touched, ZVValueChangeType::changed, ZVValueChangeType::released,
                                   ZVValueChangeType::instant}) {
        SCOPED_TRACE(static_cast<int>(type));
        const double value = knob->minimumValue() + (knob->maximumValue() - knob->minimumValue()) * (0.2 + 0.15 * static_cast<int>(type));
        knob->setValue(value);
        p.screen->focus = nullptr;
        p.screen->knobWidgetValueChanged(*knob, type);
        EXPECT_FLOAT_EQ(engine.getParamValue("vcf0_freq_k"), static_cast<float>(knob->value()));
        EXPECT_EQ(p.screen->lastChangedWidget(), knob);
        EXPECT_EQ(p.screen->focus, knob.get());
    }
    EXPECT_TRUE(p.screen->knobWidgetAction(*knob));

    auto sw = std::static_pointer_cast<ZVSwitchWidget>(p.widget("vco0_range_k"));
    sw->setValue(sw->maximumValue());
    p.screen->switchWidgetValueChanged(*sw);
    EXPECT_FLOAT_EQ(engine.getParamValue("vco0_range_k"), static_cast<float>(sw->value()));
    EXPECT_EQ(p.screen->lastChangedWidget(), sw);
    EXPECT_EQ(p.screen->focus, sw.get());

    // The power switch flips the "off" picture; the engine is powered while it is hidden.
    p.device->start();
    auto power = std::static_pointer_cast<ZVSwitchWidget>(p.widget("power_switch"));
    auto off = p.widget("background")->widgetWithPath("power_switch-off");
    const bool poweredAtFirst = off->isHidden();
    for (bool expectHidden : {!poweredAtFirst, poweredAtFirst}) {
        EXPECT_TRUE(p.screen->switchWidgetAction(*power));
        EXPECT_EQ(off->isHidden(), expectHidden);
        EXPECT_EQ(engine.isPowerOn(), expectHidden);
    }
}

TEST(PanelControlDelegates, TheLastChangedControlsFrameTheSquareScreenshotAndOpenWith) {
    Panel p;
    EXPECT_EQ(p.screen->lastChangedWidgetViewFrame().size.width, 0);
    auto knob = std::static_pointer_cast<ZVKnobWidget>(p.widget("vcf0_freq_k"));
    p.screen->knobWidgetValueChanged(*knob, ZVValueChangeType::changed);
    // Zoom 1 at offset 0: the knob's panel frame is its frame in the view; at zoom 0.5 half of it.
    CGRect f = p.screen->lastChangedWidgetViewFrame();
    EXPECT_EQ(std::make_tuple(f.origin.x, f.origin.y, f.size.width, f.size.height), std::make_tuple(100.0, 100.0, 160.0, 160.0));
    p.metal().setZoomScale(0.5);
    p.metal().setContentOffset({0, 0});
    f = p.screen->lastChangedWidgetViewFrame();
    EXPECT_EQ(std::make_tuple(f.origin.x, f.origin.y, f.size.width, f.size.height), std::make_tuple(50.0, 50.0, 80.0, 80.0));

    // A square of 200 points: the 1024 x 768 view 200 high, cut at the right; opaque throughout.
    auto shot = p.screen->createRectangularModularScreenshot(200);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 200u);
    EXPECT_EQ(shot->height, 200u);
    bool opaque = true;
    for (size_t k = 3; k < shot->pixels.size(); k += 4) opaque = opaque && shot->pixels[k] == 255;
    EXPECT_TRUE(opaque);
    EXPECT_FALSE(p.screen->createRectangularModularScreenshot(0));

    // Open with: the recording's file URL, percent-encoded, to the embedding program.
    std::vector<std::string> urls;
    auto token = p.screen->notificationCenter()->addObserver(ZVOpenURLNotification, [&](const platform::Notification& n) {
        if (auto* url = std::get_if<std::string>(&n.object)) urls.push_back(*url);
    });
    p.screen->audioOpenWith("/tmp/take 1 (é).wav");
    p.screen->audioOpenWith("");
    EXPECT_EQ(urls, std::vector<std::string>{"file:///tmp/take%201%20%28%C3%A9%29.wav"});
    p.screen->notificationCenter()->removeObserver(token);
}

TEST(PanelZoom, PinchFactorsFollowTheScaleLaw) {
    struct Case {
        double scale, factor, tolerance;
    } cases[] = {{0.5, 0.7611, 5e-5}, {0.8, 0.9338, 5e-5}, {1.0, 1.0, 0}, {1.5, 1.2389, 5e-5},
                 {2.0, 1.6304, 5e-5}, {3.0, 2.6635, 5e-5}, {6.0, 7.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Panel p;
        p.metal().setMinimumZoomScale(0.1);
        p.metal().setMaximumZoomScale(10);
        p.metal().setZoomScale(0.5);
        auto ids = p.twoFingers(100);
        p.spread(ids, 112);  // begins the pinch
        ASSERT_EQ(p.r().pinch->state(), platform::ui::GestureState::began);
        p.spread(ids, 100 * c.scale);
        ASSERT_DOUBLE_EQ(p.r().pinch->scale(), c.scale);
        EXPECT_NEAR(p.metal().zoomScale(), 0.5 * c.factor, c.tolerance);
        EXPECT_DOUBLE_EQ(p.screen->pinchGestureStartZoom(), 0.5);
        p.driver->up(ids);
        // Posted once, at the end, only when the zoom changed.
        EXPECT_EQ(p.posted, c.scale == 1.0 ? std::vector<std::string>{}
                                           : std::vector<std::string>{ZVModularContentZoomedNotification});
    }
}

TEST(PanelZoom, APinchScaleOfZeroOrAZoomOfNaNChangesNothing) {
    Panel p;
    p.metal().setZoomScale(0.5);
    p.metal().setContentOffset({300, 400});
    auto ids = p.twoFingers(100);
    p.spread(ids, 112);
    p.spread(ids, 150);
    const double zoom = p.metal().zoomScale();
    EXPECT_GT(zoom, 0.5);
    p.r().pinch->setScale(0);
    p.spread(ids, 160);
    EXPECT_EQ(p.r().pinch->scale(), 0);
    EXPECT_EQ(p.metal().zoomScale(), zoom);
    p.driver->up(ids);

    const CGPoint offset = p.metal().contentOffset();
    p.screen->performModularZoom(std::nan(""));
    EXPECT_EQ(p.metal().zoomScale(), zoom);
    EXPECT_EQ(p.metal().contentOffset(), offset);
}

TEST(PanelZoom, AnchoredZoomMovesTheOffsetOnlyWithinTheRange) {
    // View 1024 x 768 at zoom 0.5 shows 2048 x 1536 content units from (1000, 2000).
    struct Case {
        double zoom;
        CGPoint offset;
        double resultZoom;
    } cases[] = {
        {0.75, {1000 + 2048 * 0.25, 2000 + 1536 * 0.25}, 0.75},
        {0.4, {1000 - 2048 * 0.1, 2000 - 1536 * 0.1}, 0.4},
        {2.0, {1000, 2000}, 1.0},   // above the range: clamped, the offset stays
        // Below it: the offset stays, then the view keeps it within the content at the clamped zoom.
        {0.1, {4247 - 1024 / 0.25, 2000}, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        Panel p;
        p.metal().setZoomScale(0.5);
        p.metal().setContentOffset({1000, 2000});
        p.screen->performModularZoom(c.zoom);
        EXPECT_DOUBLE_EQ(p.metal().zoomScale(), c.resultZoom);
        EXPECT_NEAR(p.metal().contentOffset().x, c.offset.x, 1e-9);
        EXPECT_NEAR(p.metal().contentOffset().y, c.offset.y, 1e-9);
    }
    Panel p;
    p.screen->setZoomScaleMidway();
    EXPECT_DOUBLE_EQ(p.metal().zoomScale(), 0.625);
    p.screen->setZoomScaleMinimum();
    EXPECT_DOUBLE_EQ(p.metal().zoomScale(), 0.25);
    p.metal().setContentOffset({500, 500});
    p.screen->resetContentOffset();
    EXPECT_EQ(p.metal().contentOffset(), (CGPoint{0, 0}));
}

TEST(PanelZoom, ModifierScrollZoomsAndPlainScrollPans) {
    Panel p;
    p.metal().setZoomScale(0.5);
    p.metal().setContentOffset({1000, 2000});
    // Control-scroll: 180 points of upward scroll add 0.1 to the zoom.
    p.driver->setScrollModifierFlags(platform::ui::KeyModifier::control);
    p.driver->beginScroll({512, 384});
    p.driver->scroll({0, -90});
    p.driver->scroll({0, -90});
    EXPECT_NEAR(p.metal().zoomScale(), 0.6, 1e-12);
    p.driver->endScroll();
    EXPECT_EQ(p.posted, (std::vector<std::string>{ZVModularContentZoomedNotification}));

    // Plain scroll pans: the content follows the scroll by its length over the zoom.
    p.posted.clear();
    p.driver->setScrollModifierFlags(0);
    const double zoom = p.metal().zoomScale();
    const CGPoint before = p.metal().contentOffset();
    p.driver->beginScroll({512, 384});
    p.driver->scroll({0, -30});
    p.driver->scroll({0, -30});
    p.driver->endScroll();
    EXPECT_DOUBLE_EQ(p.metal().zoomScale(), zoom);
    EXPECT_NEAR(p.metal().contentOffset().y - before.y, 60 / zoom, 1e-9);
    EXPECT_NEAR(p.metal().contentOffset().x, before.x, 1e-9);
    // 60 points from where the scroll began: the panel moved.
    EXPECT_EQ(p.posted, (std::vector<std::string>{ZVModularContentMovedNotification}));
}

TEST(PanelPan, ATwoFingerPanMovesThePanelAndReportsAMoveOfMoreThan50Points) {
    for (double distance : {50.0, 50.1}) {
        SCOPED_TRACE(distance);
        Panel p;
        p.metal().setZoomScale(0.5);
        p.metal().setContentOffset({1000, 2000});
        auto ids = p.driver->down(std::vector<Point>{{400, 384}, {600, 384}});
        auto both = [&](double dx) {
            p.driver->move({{ids[0], Point{400 + dx, 384}}, {ids[1], Point{600 + dx, 384}}});
        };
        both(-20);  // begins the two-finger pan here
        ASSERT_EQ(p.r().pan2->state(), platform::ui::GestureState::began);
        both(-20 - distance);
        EXPECT_NEAR(p.metal().contentOffset().x, 1000 + distance / 0.5, 1e-9);
        p.driver->up(ids);
        EXPECT_EQ(p.posted.size(), distance > 50 ? 1u : 0u);
    }
}

TEST(PanelPan, AFlingGlidesOnTheDisplayFramesAndDecays) {
    Panel p;
    p.metal().setZoomScale(0.5);
    p.metal().setContentOffset({1000, 3000});
    // A pan's end speed becomes the glide per frame.
    auto ids = p.driver->down(std::vector<Point>{{400, 384}, {600, 384}});
    for (int i = 1; i <= 6; ++i) {
        p.driver->advance(1.0 / 60);
        p.driver->move({{ids[0], Point{400 - 10.0 * i, 384 - 10.0 * i}}, {ids[1], Point{600 - 10.0 * i, 384 - 10.0 * i}}});
    }
    const CGPoint pending = p.screen->metalViewPanGesturePendingVelocity();
    EXPECT_NEAR(pending.x, -600, 1);
    EXPECT_NEAR(pending.y, -600, 1);
    p.driver->up(ids);
    EXPECT_EQ(p.screen->panVelocity(), (CGPoint{pending.x / 60, pending.y / 60}));

    // 10 points a frame on both axes: each display frame moves the panel, 4 % less each time,
    // until both fall below 1 (frame 57).
    p.screen->setPanVelocity({10, 10});
    int frames = 0;
    CGPoint offset = p.metal().contentOffset();
    double expected = 10;
    while (p.screen->panVelocity().x != 0 && frames < 100) {
        ASSERT_TRUE(p.screen->displayLink()->tick());
        ++frames;
        const CGPoint now = p.metal().contentOffset();
        ASSERT_NEAR(offset.x - now.x, expected / 0.5, 1e-9) << "frame " << frames;
        offset = now;
        expected *= 0.96;
    }
    EXPECT_EQ(frames, 57);
    EXPECT_EQ(p.screen->panVelocity(), (CGPoint{0, 0}));

    // A fling along one axis only does not glide; a finger on the panel stops a glide.
    p.screen->setPanVelocity({10, 0});
    ASSERT_TRUE(p.screen->displayLink()->tick());
    EXPECT_EQ(p.metal().contentOffset(), offset);
    p.screen->setPanVelocity({10, 10});
    auto stop = p.driver->down(std::vector<Point>{{300, 300}, {360, 300}});
    EXPECT_EQ(p.screen->panVelocity(), (CGPoint{0, 0}));
    p.driver->up(stop);
}

TEST(PanelZoom, DoubleTapZoomsOntoAModuleAndBack) {
    Panel p;
    const double fullHeight = p.screen->maxPanelHeight();
    // "vcf" (1500, 2000, 1000 x 600) fits at zoom 1 (the maximum) in a 1024 x 768 view.
    ASSERT_GE(fullHeight / 600, 1.0);
    p.metal().setZoomScale(0.25);
    p.doubleTap(p.at("vcf"));
    EXPECT_EQ(p.screen->lastZoomedModule(), "vcf");
    EXPECT_DOUBLE_EQ(p.metal().zoomScale(), 1.0);
    EXPECT_EQ(p.metal().contentOffset(), (CGPoint{1500 + (1000 - 1024) / 2.0, 2000 + (600 - 768) / 2.0}));
    // Again: back to the smallest zoom, still centred on the module (limited to the content).
    p.doubleTap(p.at("vcf"));
    EXPECT_DOUBLE_EQ(p.metal().zoomScale(), 0.25);
    EXPECT_EQ(p.metal().contentOffset(), (CGPoint{0, 2000 + (600 - 768 * 4) / 2.0}));
    EXPECT_EQ(p.screen->lastZoomedModule(), "vcf");
    // Another module: zooms to its own fit, the smaller of width and height.
    p.metal().setContentOffset({0, 0});
    p.doubleTap(p.at("vco"));
    const float fit = std::min(1024.0f / 1400.0f, static_cast<float>(fullHeight) / 1200.0f);
    EXPECT_DOUBLE_EQ(p.metal().zoomScale(), std::max(0.25f, std::min(1.0f, fit)));
    EXPECT_EQ(p.screen->lastZoomedModule(), "vco");
    // By name, as the section keys do; an unknown name changes nothing.
    p.screen->zoomModuleWithName("vcf");
    EXPECT_EQ(p.screen->lastZoomedModule(), "vcf");
    p.screen->zoomModuleWithName("no_such_module");
    EXPECT_EQ(p.screen->lastZoomedModule(), "vcf");
}

TEST(PanelTaps, APreviewTapOpensTheFullPanelAndNothingElse) {
    Panel p;
    auto back = std::make_shared<platform::ui::ViewNode>();
    back->setHidden(true);
    p.screen->parts().backToSimplified = back;
    auto presets = std::make_shared<platform::ui::ViewNode>();
    p.screen->parts().presetPanel = presets;
    p.screen->setSimplifiedOperation(true);
    p.screen->setRenderAsPreview(true);
    // A double tap on the preview does not zoom: only the tap sees touches.
    const CGRect preview = p.metal().frame();
    p.doubleTap(Point{preview.origin.x + preview.size.width / 2, preview.origin.y + preview.size.height / 2});
    EXPECT_TRUE(p.screen->lastZoomedModule().empty());
    EXPECT_FALSE(p.screen->renderAsPreview());
    EXPECT_FALSE(p.screen->simplifiedOperation());
    EXPECT_FALSE(back->isHidden());
    p.driver->advance(0.2);
    EXPECT_TRUE(presets->isHidden());
}

TEST(PanelTaps, AHeldKnobShowsItsTooltipAndTurnsWhileThePanelStaysPut) {
    Panel p;
    auto knob = std::static_pointer_cast<ZVKnobWidget>(p.widget("vcf0_freq_k"));
    const double value = knob->value();
    const CGPoint offset = p.metal().contentOffset();
    const Point at = p.at("vcf0_freq_k");
    const int id = p.driver->down(at);
    p.driver->advance(0.6);
    EXPECT_EQ(p.screen->shown, 1);
    EXPECT_EQ(p.screen->focus, knob.get());
    EXPECT_EQ(p.screen->currentlyPannedWidget(), knob);
    for (int i = 1; i <= 5; ++i) {
        p.driver->advance(0.02);
        p.driver->move(id, {at.x, at.y - 15.0 * i});
    }
    EXPECT_TRUE(knob->isTracking());
    EXPECT_NE(knob->value(), value);
    EXPECT_EQ(p.metal().contentOffset(), offset);
    EXPECT_EQ(p.metal().zoomScale(), 1.0);
    p.driver->up(id);
    EXPECT_FALSE(knob->isTracking());
    EXPECT_GE(p.screen->hidden, 1);
    EXPECT_EQ(p.screen->currentlyPannedWidget(), nullptr);
}

TEST(PanelTaps, AMomentarySwitchGoesUpOnItAndIsCancelledWhenTheFingerSlidOff) {
    for (bool slideOff : {false, true}) {
        SCOPED_TRACE(slideOff ? "slid off" : "released on it");
        Panel p;
        auto button = std::static_pointer_cast<ZVSwitchWidget>(p.widget("hold_button"));
        platform::UndoManager& undo = *p.screen->mainUndoManager();
        const Point at = p.at("hold_button");
        const int id = p.driver->down(at);
        EXPECT_EQ(p.screen->longPressCurrentWidget(), button);
        EXPECT_EQ(button->ratioValue(), 1);
        if (slideOff) p.driver->move(id, {at.x + 300, at.y + 300});
        p.driver->up(id);
        EXPECT_EQ(p.screen->longPressCurrentWidget(), nullptr);
        EXPECT_EQ(button->ratioValue(), 0);
        // The release on the switch is a press with its undo step; a cancelled press leaves none.
        EXPECT_EQ(undo.canUndo(), !slideOff);
    }
}

TEST(PanelCables, AJackDragPatchesACableAndAHoldOnAPatchedJackOpensTheWheel) {
    Panel p;
    Graph& graph = *p.graph;
    graph.clearAllWires();
    p.screen->updateWireLayers();
    const Point from = p.at("vco0_saw"), to = p.at("vco1_sync");

    // A hold on a jack with no cable opens nothing.
    int id = p.driver->down(from);
    p.driver->advance(0.6);
    p.driver->up(id);
    p.driver->advance(0.5);
    EXPECT_EQ(p.screen->colorWheel(), nullptr);

    p.driver->drag(from, to, 10, 0.3);
    p.driver->advance(0.1);
    Wire* w = graph.getWire(graph.getJack("vco1_sync"));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->first->name == "vco0_saw" || w->second->name == "vco0_saw");
    EXPECT_EQ(p.screen->wireEdited(), nullptr);
    EXPECT_EQ(p.screen->currentlyPannedWidget(), nullptr);

    // A hold on the patched jack: the wheel opens on it, fully shown.
    id = p.driver->down(to);
    p.driver->advance(0.6);
    ASSERT_NE(p.screen->colorWheel(), nullptr);
    ASSERT_NE(p.screen->jackInit(), nullptr);
    EXPECT_EQ(p.screen->jackInit()->name(), "vco1_sync");
    EXPECT_EQ(p.screen->currentColorWheelAlpha(), 1);
    EXPECT_EQ(p.screen->targetColorWheelAlpha(), 1);
    p.driver->up(id);
    p.driver->advance(0.5);
    // A tap away from the wheel closes it; the cable stays.
    p.driver->tap({p.atContent(900, 700)});
    p.driver->advance(0.5);
    EXPECT_EQ(p.screen->colorWheel(), nullptr);
    EXPECT_NE(graph.getWire(graph.getJack("vco1_sync")), nullptr);
}

TEST(PanelCables, DoubleTapsDuringDoubleTapWiringEndTheEdit) {
    Panel p;
    Graph& graph = *p.graph;
    graph.clearAllWires();
    p.screen->updateWireLayers();
    // A new cable from the saw waits for its second double tap, which lands on the sync input.
    p.screen->doubleTapOnJack(*p.jack("vco0_saw"));
    ASSERT_TRUE(p.screen->doubleTapWiring());
    p.doubleTap(p.at("vco1_sync"));
    EXPECT_FALSE(p.screen->doubleTapWiring());
    EXPECT_EQ(p.screen->wireEdited(), nullptr);
    EXPECT_NE(graph.getWire(graph.getJack("vco1_sync")), nullptr);

    // The cable picked up again and double-tapped away from every jack comes out, as an undo step;
    // the double tap zooms nothing.
    p.screen->doubleTapOnJack(*p.jack("vco1_sync"));
    ASSERT_TRUE(p.screen->doubleTapWiring());
    p.doubleTap(p.at("vco"));
    EXPECT_FALSE(p.screen->doubleTapWiring());
    EXPECT_EQ(p.screen->wireEdited(), nullptr);
    EXPECT_EQ(graph.getWire(graph.getJack("vco1_sync")), nullptr);
    EXPECT_TRUE(p.screen->lastZoomedModule().empty());
    ASSERT_TRUE(p.screen->mainUndoManager()->undo());
    EXPECT_NE(graph.getWire(graph.getJack("vco1_sync")), nullptr);
}

TEST(PanelEdges, EdgeSwipesShowAndHideTheStripsByHandedness) {
    for (bool leftHanded : {false, true}) {
        SCOPED_TRACE(leftHanded ? "left-handed" : "right-handed");
        Panel p;
        auto top = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 0}, 1024, 120});
        auto bottom = std::make_shared<platform::ui::ViewNode>(platform::ui::Rect{{0, 0}, 1024, 80});
        // Plain containers of fixed heights in place of the embedded strips.
        p.screen->parts().controllersTop.reset();
        p.screen->parts().controllersBottom.reset();
        p.screen->parts().controllerContainerTop = top;
        p.screen->parts().controllerContainerBottom = bottom;
        p.screen->view()->addSubview(top);
        p.screen->view()->addSubview(bottom);
        p.screen->engine()->setLeftHanded(leftHanded);
        p.screen->setTopControllerVisible(false);
        p.screen->setBottomControllerVisible(true);
        p.screen->redoSubviewsLayout();
        const double showX = leftHanded ? 1023 : 1, hideX = leftHanded ? 1 : 1023, inward = leftHanded ? -1 : 1;
        // The showing edge brings the top strip over the bottom one; the hiding edge, at the top
        // strip's height, slides it out again.
        p.driver->drag({showX, 400}, {showX + inward * 120, 400}, 6, 0.2);
        p.driver->advance(0.2);
        EXPECT_TRUE(p.screen->topControllerVisible());
        EXPECT_EQ(top->frame().origin.x, 0);
        const double y = top->frame().origin.y + 60;
        p.driver->drag({hideX, y}, {hideX - inward * 120, y}, 6, 0.2);
        p.driver->advance(0.2);
        EXPECT_FALSE(p.screen->topControllerVisible());
        EXPECT_TRUE(p.screen->bottomControllerVisible());
        EXPECT_EQ(top->frame().origin.x, leftHanded ? 2000 : -2000);
    }
}

TEST(PanelTouchRouting, TouchesOnNoWidgetDoNothing) {
    Panel p;
    p.metal().setZoomScale(0.25);
    const CGPoint offset = p.metal().contentOffset();
    const Point nowhere = p.atContent(3200, 400);
    p.doubleTap(nowhere);
    p.driver->drag(nowhere, {nowhere.x, nowhere.y + 100}, 5, 0.2);
    const int id = p.driver->down(nowhere);
    p.driver->advance(0.6);
    p.driver->up(id);
    EXPECT_TRUE(p.screen->lastZoomedModule().empty());
    EXPECT_EQ(p.screen->currentlyPannedWidget(), nullptr);
    EXPECT_EQ(p.metal().contentOffset(), offset);
    EXPECT_EQ(p.screen->wireEdited(), nullptr);
    EXPECT_EQ(p.screen->shown, 0);

    // A widget pan that went down on a knob turns it by the whole drag, though the drag left the
    // knob before the pan began (a quick drag: a few large steps of the pointer).
    p.metal().setZoomScale(1.0);
    auto knob = std::static_pointer_cast<ZVKnobWidget>(p.widget("vcf0_freq_k"));
    knob->setValue(0.25);
    const double value = knob->value();
    const CGRect f = knob->frame();
    const Point edge = p.atContent(f.origin.x + f.size.width - 2, f.origin.y + f.size.height / 2);
    const int off = p.driver->down(edge);
    p.driver->move(off, {edge.x + 40, edge.y});
    EXPECT_EQ(p.r().panWidget->state(), platform::ui::GestureState::began);
    EXPECT_EQ(p.screen->currentlyPannedWidget(), knob);
    EXPECT_TRUE(knob->isTracking());
    const double afterFirstStep = knob->value();
    EXPECT_GT(afterFirstStep, value) << "the step that began the pan did not count";
    p.driver->move(off, {edge.x + 60, edge.y});
    EXPECT_GT(knob->value(), afterFirstStep);
    p.driver->up(off);
    EXPECT_FALSE(knob->isTracking());
    EXPECT_EQ(p.screen->currentlyPannedWidget(), nullptr);
}

TEST(PanelTouchRouting, OnTheProductPanelTouchesReachItsControlsAndModules) {
    ZVDeviceFacts facts;
    facts.frameworkResourceRoot = CORVAN_BUILD_RESOURCES;
    facts.mainScreenScale = 1.0;
    facts.deviceType = ZVDeviceTypes::Mac;
    ZVDevice::setFacts(facts);
    char pattern[] = "/tmp/corvan-navpanel-XXXXXX";
    const std::filesystem::path data = ::mkdtemp(pattern);
    {
        std::optional<ScopedDataDirs> dirs(data);
        platform::UserDefaults::standardUserDefaults()->setBool(true, PREF_PREVENT_QUICKSTART);
        auto device = std::make_unique<SoundDeviceAudioUnit>();
        auto graph = std::make_unique<CorvanGraph>();
        platform::MainQueue::shared().setMainThread();
        auto screen = std::make_shared<ZVCorvanViewController>();
        screen->view()->setFrame({{0, 0}, 1920, 1080});
        screen->metalView()->setFrame(CGRectMake(0, 0, 1920, 1080));
        ASSERT_TRUE(screen->setup(device.get(), graph.get(), std::nullopt, std::nullopt, [] { return 0; }));
        screen->activateViewController();
        platform::MainQueue::shared().runUntilIdle();
        screen->setupViewControllerMetal();
        screen->drainMetalQueue();
        platform::MainQueue::shared().runUntilIdle();
        screen->redoSubviewsLayout();
        ASSERT_NE(screen->modularWidget(), nullptr);
        ZVWidget& modular = *screen->modularWidget();
        auto centre = [](ZVWidget& w) {
            const CGRect f = w.frame();
            return CGPoint{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
        };
        // Every control is what lies under its own centre (the cable layers above the modules
        // must not take the touches).
        for (const auto& knob : screen->knobArray()) {
            auto hit = modular.hitTest(centre(*knob));
            EXPECT_EQ(hit, knob) << knob->name() << " hit " << (hit ? hit->absolutePath() : "none");
        }
        for (const auto& jack : screen->jackArray()) EXPECT_EQ(modular.hitTest(centre(*jack)), jack) << jack->name();
        for (const auto& sw : screen->switchArray()) {
            if (!sw->userInteractionEnabled()) continue;  // lights that only show
            auto hit = modular.hitTest(centre(*sw));
            EXPECT_EQ(hit, sw) << sw->name() << " hit " << (hit ? hit->absolutePath() : "none");
        }

        // A double tap on a module's empty corner zooms onto that module.
        platform::ui::TouchDriver driver;
        auto window = std::make_shared<platform::ui::Window>(platform::ui::Size{1920, 1080});
        window->addSubview(screen->view());
        driver.setWindow(window.get());
        ZVMetalView& metal = *screen->metalView();
        std::shared_ptr<ZVWidget> module = screen->knobArray().front()->superwidget();
        ASSERT_TRUE(module);
        const CGRect m = module->frame();
        // In window coordinates: the Metal view stands below the toolbar.
        const CGPoint inMetal = metal.contentLocationInView({m.origin.x + 4, m.origin.y + 4});
        const CGPoint corner{inMetal.x + metal.frame().origin.x, inMetal.y + metal.frame().origin.y};
        ASSERT_EQ(modular.hitTest({m.origin.x + 4, m.origin.y + 4}), module);
        const double smallest = metal.zoomScale();
        for (int i = 0; i < 2; ++i) {
            driver.tap({Point{corner.x, corner.y}});
            driver.advance(0.1);
        }
        driver.advance(0.5);
        EXPECT_EQ(screen->lastZoomedModule(), module->name());
        EXPECT_GT(metal.zoomScale(), smallest);
        driver.setWindow(nullptr);

        screen->deactivate();
        if (Vizer* v = screen->engine()) v->deactivate();
        platform::MainQueue::shared().runUntilIdle();
        graph.reset();
        screen.reset();
        platform::MainQueue::shared().runUntilIdle();
    }
    ZVDevice::setFacts(ZVDeviceFacts{});
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
}
