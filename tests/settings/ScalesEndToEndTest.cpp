// SPDX-License-Identifier: GPL-3.0-or-later
// The scales page over the whole main screen and the real engine, with the bottom strip showing
// the Plexa keyboard: a scale and root chosen on the page change which keys the keyboard shows and
// which notes a finger on it plays.

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "CablePanel.h"
#include "PatchRig.h"
#include "Signal.h"
#include "Vizer.h"
#include "ZVControllersViewController.h"
#include "ZVKeyboardWidget.h"
#include "ZVScalesViewController.h"
#include "ui/gestures/TouchDriver.h"

using platform::ui::Point;

namespace {

// The main screen with one saw patched to the output, a bottom strip on the Plexa keyboard in a
// window of its own, and the scales page working with the screen in another.
struct PlexaWithScalesPage {
    static constexpr double kWidth = 1920, kHeight = 300;

    CablePanel p{CORVAN_BUILD_RESOURCES};
    CorvanGraph& graph = *p.graph;
    std::shared_ptr<ZVMetalView> metal = std::make_shared<ZVMetalView>(CGRectMake(0, 0, kWidth, kHeight),
                                                                       platform::gpu::Device::createSystemDefaultDevice());
    std::shared_ptr<ZVControllersViewController> strip = std::make_shared<ZVControllersViewController>();
    std::shared_ptr<platform::ui::Window> window = std::make_shared<platform::ui::Window>(platform::ui::Size{kWidth, kHeight});
    platform::ui::TouchDriver driver;
    std::shared_ptr<ZVScalesViewController> page = std::make_shared<ZVScalesViewController>();
    platform::ui::Window pageWindow{platform::ui::Size{1024, 560}};
    double sampleTime = 0;

    PlexaWithScalesPage() {
        if (!p.ready) return;
        graph.clearAllWires();
        p.s().updateWireLayers();
        EXPECT_NE(graph.wire(graph.getJack("vco0_saw"), graph.getJack("trunk_left"), "red"), nullptr);
        std::shared_ptr<ZVCorvanViewController> screen = p.rig.screen;
        strip->setUip(screen);
        strip->setWip(screen);
        strip->setLocation("Bottom");
        strip->setMetalView(metal);
        strip->view()->setFrame({{0, 0}, kWidth, kHeight});
        window->addSubview(strip->view());
        driver.setWindow(window.get());
        strip->setupViewControllerMetal();
        page->setUip(screen);
        pageWindow.setRootViewController(page);
        page->layoutViewIfNeeded();
        p.run();
        strip->setType(ZVControllersViewController::kTypePlexaKeyboard);
        strip->viewWillLayoutSubviews();
        p.run();
        metal->display();
        p.device->start();
        engine().setPowered(true);
    }
    ~PlexaWithScalesPage() {
        pageWindow.setRootViewController(nullptr);
        driver.setWindow(nullptr);
        strip->view()->removeFromSuperview();
        strip->cleanupViewControllerMetal();
        p.run();
    }

    Vizer& engine() { return *p.s().engine(); }
    std::shared_ptr<ZVKeyboardWidget> keyboard() const {
        std::shared_ptr<ZVWidget> shown = strip->currentController();
        return shown ? std::dynamic_pointer_cast<ZVKeyboardWidget>(shown->widgetWithPath("plexa_keyboard", true)) : nullptr;
    }
    Point at(CGPoint content) const {
        const CGPoint o = metal->locationInContent({0, 0}), u = metal->locationInContent({1, 1});
        return Point{(content.x - o.x) / (u.x - o.x), (content.y - o.y) / (u.y - o.y)};
    }
    // A row of the page's table, picked as a finger would: the button opens it, the row is tapped.
    void choose(platform::ui::Button& button, platform::ui::TableView& table, size_t row) {
        button.sendActions(platform::ui::ControlEvent::touchUpInside);
        driver.advance(0.2);
        table.tapRowAtIndexPath(platform::ui::IndexPath::forRow(row));
        settle();
    }
    // The render thread takes the new mask in and reports it back to the screen's widgets; a frame
    // of the strip lays the keys out again.
    void settle() {
        renderHostBuffers(graph, sampleTime, 512, 256);
        driver.advance(0.2);
        metal->display();
    }

    // The pitch classes of the keys across the keyboard, low on the keys.
    std::set<int> shownPitchClasses() {
        std::set<int> classes;
        auto k = keyboard();
        if (!k) return classes;
        const CGRect f = k->frame();
        const double y = f.origin.y + f.size.height * 0.85;
        for (double x = f.origin.x + 1; x < f.origin.x + f.size.width - 1; x += 2) {
            float velocity = 0, fraction = 0;
            const int note = k->noteIndexWithPoint(CGPoint{x, y}, &velocity, &fraction);
            if (note >= 0) classes.insert(note % 12);
        }
        return classes;
    }
    // The content point in the middle of the key under the keyboard's middle, and its note.
    CGPoint middleKey(int* note) {
        auto k = keyboard();
        const CGRect f = k->frame();
        const double y = f.origin.y + f.size.height * 0.85;
        auto noteAt = [&](double x) {
            float velocity = 0, fraction = 0;
            return k->noteIndexWithPoint(CGPoint{x, y}, &velocity, &fraction);
        };
        const double mid = f.origin.x + f.size.width / 2;
        *note = noteAt(mid);
        double left = mid, right = mid;
        while (left > f.origin.x && noteAt(left - 1) == *note) left -= 1;
        while (right < f.origin.x + f.size.width && noteAt(right + 1) == *note) right += 1;
        return CGPoint{(left + right) / 2, y};
    }
    double pitch() {
        const double rate = graph.globals.hostRate;
        const std::vector<float> out = renderHostBuffers(graph, sampleTime, static_cast<int>(rate / 2), 256);
        std::vector<float> left(out.size() / 2);
        for (size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
        EXPECT_GT(measure::rms(left, left.size() / 2), 0.05);
        return measure::dominantFrequency(left, rate, 100, 4000, left.size() / 2);
    }
};

// The saw sounds an octave above the key (the first oscillator's range setting).
double scalesSawFrequency(int note) { return 2 * 440.0 * std::pow(2.0, (note - 69) / 12.0); }

}  // namespace

TEST(ScalesEndToEnd, AScaleChosenOnThePageChangesTheKeysThePlexaKeyboardShowsAndPlays) {
    PlexaWithScalesPage s;
    ASSERT_TRUE(s.p.ready);
    ASSERT_TRUE(s.keyboard());
    ASSERT_EQ(s.keyboard()->scaleMask(), 4095);
    EXPECT_EQ(s.shownPitchClasses().size(), 12u);

    ZVScalesPanel& panel = *s.page->scalesPanel();
    s.choose(*panel.scaleButton(), *panel.scalesTable(), 11);  // MAJ PENTA
    s.choose(*panel.rootButton(), *panel.rootsTable(), 2);     // on D
    const int dMajorPentatonic = (1 << 2) | (1 << 4) | (1 << 6) | (1 << 9) | (1 << 11);
    EXPECT_FLOAT_EQ(s.engine().getParamValue("plexa_keyboard_scale_s"), float(dMajorPentatonic));
    EXPECT_EQ(s.keyboard()->scaleMask(), dMajorPentatonic);
    EXPECT_EQ(s.shownPitchClasses(), (std::set<int>{2, 4, 6, 9, 11}));

    // A finger on a key plays that note of the scale.
    int note = -1;
    const CGPoint key = s.middleKey(&note);
    ASSERT_GE(note, 0);
    EXPECT_TRUE((dMajorPentatonic >> (note % 12)) & 1) << note;
    auto finger = s.driver.down(s.at(key));
    EXPECT_NEAR(s.pitch(), scalesSawFrequency(note), scalesSawFrequency(note) * 0.02) << note;
    s.driver.up(finger);
    s.driver.advance(0.5);

    // A note toggled off on the page leaves the keyboard too.
    s.page->scalesPanel()->findNoteButton(6)->sendActions(platform::ui::ControlEvent::touchUpInside);
    s.settle();
    EXPECT_EQ(s.shownPitchClasses(), (std::set<int>{2, 4, 9, 11}));
}
