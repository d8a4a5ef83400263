// SPDX-License-Identifier: GPL-3.0-or-later
// The arpeggiator menu on the whole main screen over the real engine: a held chord arpeggiates a
// saw patched straight to the output; choosing "1/16" and "UP/DOWN" with a finger shortens the
// rendered steps and turns the pattern round at its top, and undo brings both back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CablePanel.h"
#include "PatchRig.h"
#include "Signal.h"
#include "Vizer.h"
#include "ZVArpeggiatorMenuPanelView.h"
#include "foundation/UndoManager.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/tables/TableView.h"
#include "ui/views/Button.h"

namespace {

using platform::ui::IndexPath;
using platform::ui::Point;

// The notes the arpeggio played, in order, and how long each lasted in 10 ms windows.
struct Arpeggio {
    std::vector<int> notes;
    std::vector<int> lengths;

    // The typical step length: the median of the whole steps (the first and last are cut).
    double stepWindows() const {
        if (lengths.size() < 3) return 0;
        std::vector<int> inner(lengths.begin() + 1, lengths.end() - 1);
        std::sort(inner.begin(), inner.end());
        return inner[inner.size() / 2];
    }
    // Whether the pattern turns round: a step falls to a note other than the lowest (going up,
    // the only fall is the wrap from the top back to the bottom).
    bool turns() const {
        if (notes.empty()) return false;
        const int bottom = *std::min_element(notes.begin(), notes.end());
        for (size_t i = 1; i < notes.size(); ++i)
            if (notes[i] < notes[i - 1] && notes[i] != bottom) return true;
        return false;
    }
};

// The chord's note (in any octave from C3 to C7) that sounds loudest in a stretch of output. The
// saw sounds an octave above the key (the first oscillator's range setting).
int loudestChordNote(const std::vector<float>& part, double rate) {
    int best = -1;
    double loudest = 0;
    for (int note = 48; note <= 96; ++note) {
        if (note % 12 != 0 && note % 12 != 4 && note % 12 != 7) continue;
        const double level = measure::toneAmplitude(part, rate, 880.0 * std::pow(2.0, (note - 69) / 12.0));
        if (level > loudest) {
            loudest = level;
            best = note;
        }
    }
    return best;
}

Arpeggio analyse(const std::vector<float>& left, double rate) {
    const size_t window = static_cast<size_t>(rate / 100);
    Arpeggio a;
    for (size_t at = 0; at + 2 * window <= left.size(); at += window) {
        // Each 10 ms step of the output is read over 20 ms.
        const std::vector<float> part(left.begin() + static_cast<long>(at), left.begin() + static_cast<long>(at + 2 * window));
        const int note = loudestChordNote(part, rate);
        if (!a.notes.empty() && a.notes.back() == note) {
            ++a.lengths.back();
        } else {
            a.notes.push_back(note);
            a.lengths.push_back(1);
        }
    }
    // Windows that straddle a step read as passing notes: drop runs of one window.
    Arpeggio steps;
    for (size_t i = 0; i < a.notes.size(); ++i) {
        if (a.lengths[i] < 2) continue;
        if (!steps.notes.empty() && steps.notes.back() == a.notes[i]) {
            steps.lengths.back() += a.lengths[i];
        } else {
            steps.notes.push_back(a.notes[i]);
            steps.lengths.push_back(a.lengths[i]);
        }
    }
    return steps;
}

struct MenuOnEngine {
    CablePanel p{CORVAN_BUILD_RESOURCES};
    platform::ui::TouchDriver driver;
    std::shared_ptr<ZVArpeggiatorMenuPanelView> menu;
    double sampleTime = 0;

    MenuOnEngine() {
        if (!p.ready) return;
        CorvanGraph& graph = *p.graph;
        graph.clearAllWires();
        p.s().updateWireLayers();
        EXPECT_NE(graph.wire(graph.getJack("vco0_saw"), graph.getJack("trunk_left"), "red"), nullptr);
        driver.setWindow(p.window.get());
        menu = std::dynamic_pointer_cast<ZVArpeggiatorMenuPanelView>(p.s().parts().arpeggiatorMenuPanel);
        p.device->start();
        engine().setPowered(true);
        engine().setPolyphonic(false);
        engine().modularValueChanged("arp_on_off_t", 1.0f);
        // A C major chord held.
        const float chord[3] = {60, 64, 67};
        for (int voice = 0; voice < 3; ++voice) engine().voiceOn(voice, chord[voice], 1.0f);
    }
    ~MenuOnEngine() { driver.setWindow(nullptr); }

    Vizer& engine() { return *p.s().engine(); }
    void settle() {
        driver.advance(0.2);
        p.s().view()->layoutIfNeeded();
    }
    Point centreOf(const platform::ui::ViewNode& view) {
        const auto b = view.bounds();
        return view.convertToWindow(Point{b.width / 2, b.height / 2});
    }
    // Opens the option's list with a finger and taps the row with that label.
    void choose(ZVArpeggiatorOption option, const std::string& label) {
        driver.tap({centreOf(*menu->button(option))});
        settle();
        platform::ui::TableView& list = *menu->table(option);
        ASSERT_FALSE(list.isHidden());
        const auto& labels = menu->arpeggiatorTableViewManager()->options(option);
        const auto row = static_cast<size_t>(std::find(labels.begin(), labels.end(), label) - labels.begin());
        const auto r = list.rectForRowAtIndexPath(IndexPath::forRow(row));
        driver.tap({list.convertToWindow(Point{r.origin.x + r.width / 2, r.origin.y + r.height / 2})});
        settle();
        EXPECT_EQ(menu->button(option)->title(), label);
    }
    // Three seconds of the arpeggio, after a half second for the change to take hold.
    Arpeggio play() {
        const double rate = p.graph->globals.hostRate;
        renderHostBuffers(*p.graph, sampleTime, static_cast<int>(rate / 2), 256);
        const std::vector<float> out = renderHostBuffers(*p.graph, sampleTime, static_cast<int>(3 * rate), 256);
        std::vector<float> left(out.size() / 2);
        for (size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
        EXPECT_GT(measure::rms(left), 0.05);
        return analyse(left, rate);
    }
};

TEST(ArpMenuEndToEnd, StepSizeAndDirectionFromTheMenuChangeTheRenderedArpeggioAndUndoRestoresThem) {
    MenuOnEngine s;
    ASSERT_TRUE(s.p.ready);
    ASSERT_TRUE(s.menu);
    // Eighths going up, as a loaded arpeggio would set them.
    s.engine().setArpeggiatorStepSize(4);
    s.engine().setArpeggiatorDirection(0);
    s.p.s().notificationCenter()->post(ZVArpeggiatorMenuPanelView::kSyncArpeggioNotification);
    s.p.s().notificationCenter()->post("ZV:ShowArpeggiatorMenuPanel");
    s.settle();
    ASSERT_FALSE(s.menu->isHidden());
    const Arpeggio before = s.play();
    ASSERT_GE(before.notes.size(), 6u);
    EXPECT_FALSE(before.turns());

    s.choose(ZVArpeggiatorOption::stepSize, "1/16");
    s.choose(ZVArpeggiatorOption::direction, "UP/DOWN");
    const Arpeggio after = s.play();
    EXPECT_NEAR(after.stepWindows(), before.stepWindows() / 2, 2) << before.stepWindows();
    EXPECT_TRUE(after.turns());
    EXPECT_GT(after.notes.size(), before.notes.size() * 3 / 2);

    platform::UndoManager& undo = *s.p.s().mainUndoManager();
    EXPECT_EQ(undo.undoActionName(), "arpeggio option");
    ASSERT_TRUE(undo.undo());
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(s.menu->button(ZVArpeggiatorOption::stepSize)->title(), "1/8");
    EXPECT_EQ(s.menu->button(ZVArpeggiatorOption::direction)->title(), "UP");
    const Arpeggio restored = s.play();
    EXPECT_NEAR(restored.stepWindows(), before.stepWindows(), 2);
    EXPECT_FALSE(restored.turns());
}

}  // namespace
