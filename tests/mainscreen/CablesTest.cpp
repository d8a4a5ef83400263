// SPDX-License-Identifier: GPL-3.0-or-later
// Patching cables on the product's panel: which jacks may be joined, the colour wheel, the drag
// and double-tap gestures ending in undoable edits of the graph's wires, graph and cable widgets
// kept in step through edits, undo and redo, and a cable dragged with a finger that makes sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "PatchRig.h"
#include "CablePanel.h"
#include "Graph.h"
#include "Jack.h"
#include "Locks.h"
#include "Signal.h"
#include "Vizer.h"
#include "ZVImageWidget.h"
#include "ZVWireWidget.h"
#include "foundation/DisplayLink.h"
#include "foundation/RandomSource.h"
#include "foundation/UndoManager.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// A cable as an unordered pair of jack names with its colour.
using Cable = std::tuple<std::string, std::string, std::string>;
Cable cable(std::string a, std::string b, std::string colour) {
    if (b < a) std::swap(a, b);
    return {a, b, colour};
}

std::set<Cable> graphCables(Graph& graph) {
    std::set<Cable> out;
    Graph::WiresRead hold(graph);
    for (const Wire* w : graph.wires) out.insert(cable(w->first->name, w->second->name, w->colour));
    return out;
}

struct Fixture {
    CablePanel p;
    ZVCorvanViewController& s = p.s();
    Graph& graph = *p.graph;
    platform::UndoManager& undo = *p.s().mainUndoManager();

    explicit Fixture(double height = 1080) : p(CORVAN_BUILD_RESOURCES, height) {
        // A bare patch: only the cables a test makes.
        graph.clearAllWires();
        s.updateWireLayers();
        undo.removeAllActions();
    }
    std::shared_ptr<ZVJackWidget> jack(const std::string& name) {
        auto j = p.jack(name);
        EXPECT_TRUE(j) << name;
        return j;
    }
    void plug(const std::string& a, const std::string& b, const std::string& colour) {
        ASSERT_NE(graph.wire(graph.getJack(a), graph.getJack(b), colour), nullptr);
        s.updateWireLayers();
    }
    // A drag through the jack's delegate calls, let go at a panel point.
    void drag(ZVJackWidget& from, CGPoint to) {
        s.startWireAtJack(from);
        s.drawWireToPoint(p.viewPoint(to), from);
        s.createWire();
    }
    void drag(ZVJackWidget& from, ZVJackWidget& to) { drag(from, to.center()); }
    // The engine's left output for `frames` frames: host buffers of 256 cut into the engine's
    // blocks, as the audio unit renders.
    std::vector<float> renderLeft(int frames) {
        const std::vector<float> out = renderHostBuffers(*p.graph, sampleTime, frames, 256);
        std::vector<float> left(static_cast<size_t>(frames));
        for (size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
        return left;
    }
    double sampleTime = 0;

    // A panel point on no jack.
    CGPoint emptyPoint() {
        const CGPoint point{20, 20};
        EXPECT_EQ(s.findClosestJackAtPoint(point), nullptr);
        return point;
    }

    // The cables the widgets show: each end matched to the jack it is plugged into.
    std::set<Cable> widgetCables() {
        std::set<Cable> out;
        auto jackAt = [&](CGPoint end) {
            for (const auto& j : s.jackArray()) {
                const CGPoint c = j->center();
                if (end.x == c.x && end.y == c.y - 27) return j->name();
            }
            return std::string("?");
        };
        for (const auto& w : s.allWires()) out.insert(cable(jackAt(w->ptFrom()), jackAt(w->ptTo()), w->color()));
        return out;
    }
    // Graph and widgets agree; the cable layer holds exactly the committed cables, all visible;
    // no jack holds two cables; no edit is left open.
    void expectInStep(const std::string& where) {
        SCOPED_TRACE(where);
        std::set<Cable> shown;
        std::map<std::string, int> perJack;
        for (const Cable& c : graphCables(graph)) {
            ++perJack[std::get<0>(c)];
            ++perJack[std::get<1>(c)];
            if (p.jack(std::get<0>(c)) && p.jack(std::get<1>(c))) shown.insert(c);
        }
        for (const auto& [name, count] : perJack) EXPECT_EQ(count, 1) << name;
        EXPECT_EQ(widgetCables(), shown);
        auto bodies = s.wiresWidget()->widgetWithPath("wires_body");
        std::set<ZVWidget*> inLayer, committed;
        for (const auto& child : bodies->subwidgets()) inLayer.insert(child.get());
        for (const auto& w : s.allWires()) {
            committed.insert(w.get());
            EXPECT_FALSE(w->isHidden());
        }
        EXPECT_EQ(inLayer, committed);
        EXPECT_EQ(s.jackFrom(), nullptr);
        EXPECT_EQ(s.wireEdited(), nullptr);
    }
};

}  // namespace

TEST(CablesTest, WhichJacksACableMayJoinAndWhatTheToolbarSaysWhenOneDoesNot) {
    Fixture f;
    ASSERT_TRUE(f.p.ready);
    using S = ZVCorvanViewController;
    struct Case {
        const char* from;
        const char* to;
        const char* refused;  // what the toolbar says when the cable is let go there; null: taken
    } cases[] = {
        {"vco0_saw", "trunk_left", nullptr},                 // output -> input
        {"trunk_left", "vco0_saw", nullptr},                 // input -> output
        {"multiple0_port0", "vco0_saw", nullptr},            // bidirectional -> output
        {"multiple0_port0", "trunk_left", nullptr},          // bidirectional -> input
        {"vco0_saw", "multiple1_port2", nullptr},            // output -> bidirectional
        {"multiple0_port0", "multiple1_port2", nullptr},     // the two multiples
        {"ctrlout_gate_trig0", "vco2_clamp_trig", nullptr},  // trigger output -> trigger input
        {"vco2_clamp_trig", "ctrlout_gate_trig0", nullptr},  // trigger input -> trigger output
        {"trunk_left", "vcf0_in", S::kCableInputToInput},
        {"vco0_saw", "vco1_saw", S::kCableOutputToOutput},
        {"ctrlout_gate_trig0", "trunk_left", S::kCableTriggerToPlain},
        {"vco0_saw", "vco2_clamp_trig", S::kCableTriggerToPlain},
        {"multiple0_port0", "vco2_clamp_trig", S::kCableTriggerToPlain},
        {"multiple0_port0", "multiple0_port3", S::kCableOnItsOwnMultiple},  // a loop
        {"multiple1_port1", "multiple1_port0", S::kCableOnItsOwnMultiple},
        {"vco0_saw", "vco0_saw", ""},  // itself: refused, with nothing to say
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        auto from = f.jack(c.from), to = f.jack(c.to);
        ASSERT_TRUE(from && to);
        const bool valid = c.refused == nullptr;
        f.s.startWireAtJack(*from);
        EXPECT_EQ(f.s.isValidTargetForWire(to.get()), valid);
        EXPECT_FALSE(f.s.isValidTargetForWire(nullptr));
        // The loose end snaps to a valid jack only.
        f.s.drawWireToPoint(f.p.viewPoint(to->center()), *from);
        EXPECT_EQ(f.s.jackTo(), valid ? to : from);
        f.s.cancelCurrentWire();
        if (valid) continue;
        // Let go there, by a drag and by a double tap on each end: nothing is plugged, and the
        // toolbar says why.
        for (bool doubleTap : {false, true}) {
            f.s.sayInToolbar("BEFORE", "");
            if (doubleTap) {
                f.s.doubleTapOnJack(*from);
                f.s.doubleTapOnJack(*to);
            } else {
                f.drag(*from, *to);
            }
            EXPECT_EQ(f.s.currentTooltipLegend(), *c.refused ? S::kCableRefused : "BEFORE") << doubleTap;
            EXPECT_EQ(f.s.currentTooltipValue(), c.refused) << doubleTap;
            EXPECT_TRUE(graphCables(f.graph).empty());
        }
    }
    f.expectInStep("nothing was committed");
}

TEST(CablesTest, TargetHighlightsFollowTheFixedEndAndHideTheOwnMultiple) {
    Fixture f;
    ASSERT_TRUE(f.p.ready);
    ZVCorvanViewController& s = f.s;
    struct Case {
        const char* from;
        bool inputs, outputs, triggerInputs, triggerOutputs;
    } cases[] = {
        {"vco0_saw", true, false, false, false},
        {"trunk_left", false, true, false, false},
        {"multiple0_port1", true, true, false, false},
        {"ctrlout_gate_trig0", false, false, true, false},
        {"vco2_clamp_trig", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        s.startWireAtJack(*f.jack(c.from));
        EXPECT_EQ(!s.inputsWidget()->isHidden(), c.inputs);
        EXPECT_EQ(!s.outputsWidget()->isHidden(), c.outputs);
        EXPECT_EQ(!s.triggerInputsWidget()->isHidden(), c.triggerInputs);
        EXPECT_EQ(!s.triggerOutputsWidget()->isHidden(), c.triggerOutputs);
        EXPECT_FALSE(s.wiringDimWidget()->isHidden());
        EXPECT_FLOAT_EQ(s.wiringDimWidget()->alpha(), 0.5f);
        // Only the jacks of the multiple the cable starts from lose their highlight.
        int hidden = 0;
        for (const auto& layer : {s.inputsWidget(), s.outputsWidget()})
            for (const auto& image : layer->subwidgets()) {
                const bool own = std::string(c.from).starts_with("multiple0") && image->name().starts_with("multiple0_");
                EXPECT_EQ(image->isHidden(), own) << image->name();
                hidden += image->isHidden();
            }
        EXPECT_EQ(hidden, std::string(c.from).starts_with("multiple0") ? 8 : 0);
        // A trigger cable is gray and has no wheel; any other shows the wheel in its colour.
        const bool trigger = f.jack(c.from)->type() & 4;
        ASSERT_TRUE(s.wireEdited());
        if (trigger) {
            EXPECT_EQ(s.wireEdited()->color(), "gray");
            EXPECT_EQ(s.colorWheel(), nullptr);
        } else {
            ASSERT_TRUE(s.colorWheel());
            const std::string colour = s.wireEdited()->color();
            EXPECT_EQ(s.colorWheel(), s.colorWheels()[size_t(s.lastFocusedColorWheelSegment())]);
            EXPECT_EQ(colour, WIRE_COLORS[s.lastFocusedColorWheelSegment()]);
            const CGPoint j = f.jack(c.from)->center();
            EXPECT_EQ(s.colorWheel()->frame(), CGRectMake(j.x - 294, j.y - 285, 588, 511));
        }
        EXPECT_FALSE(s.recognizers().pinch->isEnabled());
        s.cancelCurrentWire();
        // The layers rest as the generated layout lays them out, shown: they draw the jacks' nuts.
        for (const auto& layer : {s.inputsWidget(), s.outputsWidget(), s.triggerInputsWidget(), s.triggerOutputsWidget()})
            EXPECT_FALSE(layer->isHidden()) << layer->name();
        EXPECT_TRUE(s.wiringDimWidget()->isHidden());
        EXPECT_EQ(s.colorWheel(), nullptr);
        EXPECT_TRUE(s.recognizers().pinch->isEnabled());
        for (const auto& image : s.inputsWidget()->subwidgets()) EXPECT_FALSE(image->isHidden());
    }
}

TEST(CablesTest, ColourWheelSegments) {
    Fixture f;
    ASSERT_TRUE(f.p.ready);
    ZVCorvanViewController& s = f.s;
    auto saw = f.jack("vco0_saw");
    s.startWireAtJack(*saw);
    ASSERT_TRUE(s.colorWheel());
    const CGPoint c = saw->center();
    // Angle anticlockwise from the right, distance from the jack; y grows downwards.
    auto at = [&](double degrees, double distance) {
        const double r = degrees / 57.29577951308232;
        return CGPoint{c.x + distance * std::cos(r), c.y - distance * std::sin(r)};
    };
    const struct {
        double degrees, distance;
        int segment;
    } cases[] = {
        {-30, 200, 5},   // purple: from 45 below the right-hand horizontal
        {10, 200, 4},    // red
        {60, 200, 3},    // orange
        {100, 200, 2},   // green
        {150, 200, 1},   // blue
        {200, 200, 0},   // yellow
        {270, 200, -1},  // the quarter below the jack has none
        {230, 200, -1},
        {10, 99, -1},    // too close
        {10, 100.5, 4},
        {10, 329.5, 4},
        {10, 331, -1},   // too far
    };
    for (const auto& k : cases)
        EXPECT_EQ(s.getFocusedColorWheelSegment(at(k.degrees, k.distance)), k.segment) << k.degrees << " " << k.distance;
    // A hidden wheel recognises nothing, and comes back once the finger returns to the jack.
    s.colorWheel()->setHidden(true);
    EXPECT_EQ(s.getFocusedColorWheelSegment(at(10, 200)), -1);
    EXPECT_EQ(s.getFocusedColorWheelSegment(at(10, 30)), -1);
    EXPECT_TRUE(s.colorWheel()->isHidden());
    EXPECT_EQ(s.getFocusedColorWheelSegment(at(10, 10)), -1);
    EXPECT_FALSE(s.colorWheel()->isHidden());
    EXPECT_FLOAT_EQ(s.colorWheel()->alpha(), 0.65f);
    EXPECT_EQ(s.getFocusedColorWheelSegment(at(10, 200)), 4);
    // Dragging writes the segment under the finger.
    s.drawWireToPoint(f.p.viewPoint(at(100, 200)), *saw);
    EXPECT_EQ(s.lastFocusedColorWheelSegment(), 2);
    s.cancelCurrentWire();
    EXPECT_EQ(s.getFocusedColorWheelSegment(at(10, 200)), -1);
}

TEST(CablesTest, DraggingMakesMovesAndRemovesCablesAsUndoSteps) {
    Fixture f;
    ASSERT_TRUE(f.p.ready);
    auto saw = f.jack("vco0_saw"), left = f.jack("trunk_left"), right = f.jack("trunk_right");

    // A new cable.
    f.drag(*saw, *left);
    ASSERT_EQ(graphCables(f.graph).size(), 1u);
    const std::string colour = std::get<2>(*graphCables(f.graph).begin());
    EXPECT_NE(std::find(std::begin(WIRE_COLORS), std::end(WIRE_COLORS), colour), std::end(WIRE_COLORS));
    EXPECT_EQ(f.undo.undoActionName(), "add wire");
    f.expectInStep("added");

    // Picked up at its loose end and dropped where it was: nothing changes, no step.
    f.undo.removeAllActions();
    f.drag(*left, *left);
    EXPECT_EQ(graphCables(f.graph), (std::set<Cable>{cable("vco0_saw", "trunk_left", colour)}));
    EXPECT_FALSE(f.undo.canUndo());
    f.expectInStep("dropped on its own jack");

    // Moved to another jack: one step "replace wire".
    f.drag(*left, *right);
    EXPECT_EQ(graphCables(f.graph), (std::set<Cable>{cable("vco0_saw", "trunk_right", colour)}));
    EXPECT_EQ(f.undo.undoActionName(), "replace wire");
    f.expectInStep("moved");
    ASSERT_TRUE(f.undo.undo());
    EXPECT_EQ(graphCables(f.graph), (std::set<Cable>{cable("vco0_saw", "trunk_left", colour)}));
    f.expectInStep("move undone");

    // Dropped on empty panel: removed; undo brings it back with its colour, redo removes it.
    f.undo.removeAllActions();
    f.drag(*left, f.emptyPoint());
    EXPECT_TRUE(graphCables(f.graph).empty());
    EXPECT_EQ(f.undo.undoActionName(), "remove wire");
    f.expectInStep("removed");
    ASSERT_TRUE(f.undo.undo());
    EXPECT_EQ(graphCables(f.graph), (std::set<Cable>{cable("vco0_saw", "trunk_left", colour)}));
    f.expectInStep("removal undone");
    ASSERT_TRUE(f.undo.redo());
    EXPECT_TRUE(graphCables(f.graph).empty());
    f.expectInStep("removal redone");
    ASSERT_TRUE(f.undo.undo());

    // A new cable onto an occupied jack displaces its cable; one undo restores it.
    f.undo.removeAllActions();
    f.drag(*f.jack("vco1_saw"), *left);
    const auto afterDisplace = graphCables(f.graph);
    ASSERT_EQ(afterDisplace.size(), 1u);
    EXPECT_EQ(std::get<0>(*afterDisplace.begin()), "trunk_left");
    EXPECT_EQ(std::get<1>(*afterDisplace.begin()), "vco1_saw");
    EXPECT_EQ(f.undo.undoActionName(), "add wire");
    f.expectInStep("displaced");
    ASSERT_TRUE(f.undo.undo());
    EXPECT_EQ(graphCables(f.graph), (std::set<Cable>{cable("vco0_saw", "trunk_left", colour)}));
    f.expectInStep("displacement undone");
    EXPECT_FALSE(f.undo.canUndo());
    ASSERT_TRUE(f.undo.redo());
    EXPECT_EQ(graphCables(f.graph), afterDisplace);
    f.expectInStep("displacement redone");

    // A picked-up trigger cable turns gray.
    f.plug("ctrlout_gate_trig0", "vco2_clamp_trig", "orange");
    f.drag(*f.jack("vco2_clamp_trig"), *f.jack("vco2_clamp_trig"));
    EXPECT_TRUE(graphCables(f.graph).count(cable("ctrlout_gate_trig0", "vco2_clamp_trig", "gray")));
    f.expectInStep("trigger cable");
}

TEST(CablesTest, ColourChangeIsOneStepAndUndoesOnScreen) {
    Fixture f;
    ASSERT_TRUE(f.p.ready);
    f.plug("vco0_saw", "trunk_left", "red");
    auto saw = f.jack("vco0_saw");
    f.s.changeWireFrom(*saw, "red", "red");
    EXPECT_FALSE(f.undo.canUndo());
    // The long press recolours the widget itself and records the change.
    f.s.findPreviousWireAt(saw->center())->setColor("blue");
    f.s.changeWireFrom(*saw, "red", "blue");
    EXPECT_EQ(f.undo.undoActionName(), "change wire");
    EXPECT_EQ(graphCables(f.graph), (std::set<Cable>{cable("vco0_saw", "trunk_left", "blue")}));
    f.expectInStep("changed");
    ASSERT_TRUE(f.undo.undo());
    EXPECT_EQ(graphCables(f.graph), (std::set<Cable>{cable("vco0_saw", "trunk_left", "red")}));
    f.expectInStep("change undone");
    ASSERT_TRUE(f.undo.redo());
    f.expectInStep("change redone");
}

TEST(CablesTest, DoubleTapFlows) {
    Fixture f;
    ASSERT_TRUE(f.p.ready);
    ZVCorvanViewController& s = f.s;
    auto saw = f.jack("vco0_saw"), left = f.jack("trunk_left"), right = f.jack("trunk_right");

    // A new cable: tap, tap.
    s.doubleTapOnJack(*saw);
    EXPECT_TRUE(s.doubleTapWiring());
    EXPECT_EQ(s.colorWheel(), nullptr);
    s.doubleTapOnJack(*left);
    EXPECT_FALSE(s.doubleTapWiring());
    ASSERT_EQ(graphCables(f.graph).size(), 1u);
    const std::string colour = std::get<2>(*graphCables(f.graph).begin());
    EXPECT_EQ(f.undo.undoActionName(), "add wire");
    f.expectInStep("double-tap cable");

    // On a patched jack: its cable hides but stays connected; tapping its own jacks changes nothing.
    for (auto& second : {left, saw}) {
        f.undo.removeAllActions();
        s.doubleTapOnJack(*left);
        ASSERT_EQ(s.allWires().size(), 1u);
        EXPECT_TRUE(s.allWires()[0]->isHidden());
        EXPECT_EQ(graphCables(f.graph).size(), 1u);
        ASSERT_TRUE(s.wireEdited());
        EXPECT_EQ(s.wireEdited()->ptTo(), left->center());
        EXPECT_EQ(s.wireEdited()->ptFrom(), (CGPoint{saw->center().x, saw->center().y - 27}));
        s.doubleTapOnJack(*second);
        EXPECT_FALSE(f.undo.canUndo());
        EXPECT_EQ(graphCables(f.graph), (std::set<Cable>{cable("vco0_saw", "trunk_left", colour)}));
        f.expectInStep("tapped back on its own jack");
    }

    // Moved with the second tap: one step, same colour, the same widget moved.
    s.doubleTapOnJack(*left);
    auto widget = s.allWires()[0];
    s.doubleTapOnJack(*right);
    EXPECT_EQ(graphCables(f.graph), (std::set<Cable>{cable("vco0_saw", "trunk_right", colour)}));
    EXPECT_EQ(f.undo.undoActionName(), "replace wire");
    EXPECT_EQ(s.allWires()[0], widget);
    f.expectInStep("moved by double tap");

    // Pending, then undo: the edit is cancelled first (the cable shows again), then the step goes.
    s.doubleTapOnJack(*right);
    EXPECT_TRUE(s.allWires()[0]->isHidden());
    s.cancelCurrentWire();  // what the undo button does first
    s.setDoubleTapWiring(false);
    f.expectInStep("cancelled");
    ASSERT_TRUE(f.undo.undo());
    EXPECT_EQ(graphCables(f.graph), (std::set<Cable>{cable("vco0_saw", "trunk_left", colour)}));
    f.expectInStep("undone after cancel");

    // Second tap on a jack that cannot take it: the cable is removed as a step.
    s.doubleTapOnJack(*left);
    s.doubleTapOnJack(*f.jack("vco1_saw"));
    EXPECT_TRUE(graphCables(f.graph).empty());
    EXPECT_EQ(f.undo.undoActionName(), "remove wire");
    f.expectInStep("removed by double tap");
    ASSERT_TRUE(f.undo.undo());
    EXPECT_EQ(graphCables(f.graph), (std::set<Cable>{cable("vco0_saw", "trunk_left", colour)}));
    f.expectInStep("removal undone");

    // A new cable's second tap on an invalid jack makes nothing.
    s.doubleTapOnJack(*f.jack("vco1_saw"));
    s.doubleTapOnJack(*f.jack("vco2_saw"));
    EXPECT_EQ(graphCables(f.graph).size(), 1u);
    f.expectInStep("nothing made");
}

TEST(CablesTest, EndingADragOfAPickedUpCableOtherwisePutsItBack) {
    // Escape, undo or redo while a picked-up cable is held must not lose it: it goes back into
    // its jacks without a step of its own, and undo and redo then act on the patch as it was.
    Fixture f;
    ASSERT_TRUE(f.p.ready);
    ZVCorvanViewController& s = f.s;
    f.plug("vco0_saw", "trunk_left", "green");
    auto left = f.jack("trunk_left");
    for (const std::string how : {"escape", "undo", "redo"}) {
        SCOPED_TRACE(how);
        f.undo.removeAllActions();
        const auto without = graphCables(f.graph);
        f.drag(*f.jack("vco1_saw"), *f.jack("trunk_right"));  // a step to undo
        const auto with = graphCables(f.graph);
        if (how == "redo") {
            ASSERT_TRUE(f.undo.undo());
        }
        s.startWireAtJack(*left);
        s.drawWireToPoint(f.p.viewPoint(f.emptyPoint()), *left);
        EXPECT_FALSE(graphCables(f.graph).count(cable("vco0_saw", "trunk_left", "green")));  // unplugged while held
        bool replayed = true;
        if (how == "escape") s.cancelCurrentWire();
        if (how == "undo") replayed = f.undo.undo();
        if (how == "redo") replayed = f.undo.redo();
        EXPECT_TRUE(replayed);
        s.createWire();  // the finger lifts afterwards: nothing more happens
        EXPECT_EQ(graphCables(f.graph), how == "undo" ? without : with);
        EXPECT_EQ(f.undo.undoActionName(), how == "undo" ? "" : "add wire");  // no step was recorded
        f.expectInStep("ended");
        f.graph.clearAllWires();
        f.plug("vco0_saw", "trunk_left", "green");
    }
    // A double-tap edit pending during undo shows its cable again and ends too.
    f.undo.removeAllActions();
    f.drag(*f.jack("vco1_saw"), *f.jack("trunk_right"));
    s.doubleTapOnJack(*left);
    ASSERT_TRUE(f.undo.undo());
    EXPECT_FALSE(s.doubleTapWiring());
    EXPECT_EQ(graphCables(f.graph), (std::set<Cable>{cable("vco0_saw", "trunk_left", "green")}));
    f.expectInStep("double tap ended by undo");
}

TEST(CablesTest, RestoredStateEndsAnEditAndShowsExactlyTheRestoredCables) {
    Fixture f;
    ASSERT_TRUE(f.p.ready);
    ZVCorvanViewController& s = f.s;
    f.plug("vco0_saw", "trunk_left", "green");
    for (bool doubleTap : {false, true}) {
        SCOPED_TRACE(doubleTap ? "double tap pending" : "dragging");
        if (doubleTap)
            s.doubleTapOnJack(*f.jack("trunk_left"));
        else
            s.startWireAtJack(*f.jack("trunk_left"));
        // Another patch arrives: one cable, one of whose jacks the panel does not show.
        f.graph.clearAllWires();
        Jack* ghost = f.graph.addJack("ghost_in", f.graph.getJack("trunk_right")->port - f.graph.ports, Port::Input);
        ASSERT_NE(ghost, nullptr);
        f.graph.wire(f.graph.getJack("vco1_saw"), ghost, "red");
        f.graph.wire(f.graph.getJack("vco2_saw"), f.graph.getJack("vcf0_in"), "blue");
        s.customSavedStateRestored();
        EXPECT_FALSE(s.doubleTapWiring());
        EXPECT_EQ(graphCables(f.graph).size(), 2u);
        ASSERT_EQ(s.allWires().size(), 1u);
        EXPECT_EQ(s.allWires()[0]->name(), "vcf0_in/vco2_saw");
        f.expectInStep("restored");
        // A cable dropped on the jack whose partner vanished displaces it by name.
        f.drag(*f.jack("trunk_right"), *f.jack("vco1_saw"));
        f.expectInStep("displaced a cable to a vanished jack");
        ASSERT_TRUE(f.undo.undo());
        f.expectInStep("undone");
        EXPECT_TRUE(graphCables(f.graph).count(cable("ghost_in", "vco1_saw", "red")));
        f.graph.clearAllWires();
        f.plug("vco0_saw", "trunk_left", "green");
    }
}

TEST(CablesTest, RandomEditsUndosAndRedosKeepGraphAndWidgetsInStep) {
    Fixture f;
    ASSERT_TRUE(f.p.ready);
    ZVCorvanViewController& s = f.s;
    const std::vector<std::string> names = {"vco0_saw",        "vco1_saw",          "vco2_saw",          "trunk_left",
                                            "trunk_right",     "vcf0_in",           "vco1_sync",         "multiple0_port0",
                                            "multiple0_port1", "multiple1_port2",   "ctrlout_gate_trig0", "ctrlout_gate_trig1",
                                            "vco2_clamp_trig"};
    std::vector<std::shared_ptr<ZVJackWidget>> jacks;
    for (const auto& n : names) jacks.push_back(f.jack(n));
    std::mt19937 random(2026);
    platform::seedRandom(7);
    auto pick = [&] { return jacks[random() % jacks.size()]; };
    auto patched = [&]() -> std::shared_ptr<ZVJackWidget> {
        std::vector<std::shared_ptr<ZVJackWidget>> out;
        for (const auto& j : jacks)
            if (f.graph.getWire(f.graph.getJack(j->name()))) out.push_back(j);
        return out.empty() ? nullptr : out[random() % out.size()];
    };
    auto target = [&](ZVJackWidget& from) {
        // Mostly a jack, sometimes empty panel, after passing over another point.
        s.drawWireToPoint(f.p.viewPoint(pick()->center()), from);
        return random() % 5 == 0 ? f.emptyPoint() : pick()->center();
    };
    int steps[9] = {};
    for (int step = 0; step < 600; ++step) {
        const int op = int(random() % 9);
        ++steps[op];
        switch (op) {
            case 0:
            case 1: {  // a drag from any jack (picking up its cable if it has one)
                auto from = op == 1 && patched() ? patched() : pick();
                s.startWireAtJack(*from);
                const CGPoint to = target(*from);
                s.drawWireToPoint(f.p.viewPoint(to), *from);
                s.createWire();
                break;
            }
            case 2: {  // two double taps
                s.doubleTapOnJack(*pick());
                s.doubleTapOnJack(*pick());
                break;
            }
            case 3: {  // a recolour with the wheel
                if (auto j = patched()) {
                    const std::string old = f.graph.getWire(f.graph.getJack(j->name()))->colour;
                    const std::string colour = WIRE_COLORS[random() % 6];
                    if (auto w = s.findPreviousWireAt(j->center())) w->setColor(colour);
                    s.changeWireFrom(*j, old, colour);
                }
                break;
            }
            case 4:
            case 5:
            case 6: {  // undo or redo, at times with a cable in the hand or a double tap pending
                auto from = random() % 3 == 0 ? patched() : nullptr;
                const bool tapped = from && random() % 2;
                if (from && tapped) {
                    // The undo and redo buttons end a pending double tap first.
                    s.doubleTapOnJack(*from);
                    s.cancelCurrentWire();
                    s.setDoubleTapWiring(false);
                }
                // A cable in the hand is put back by the replay itself.
                if (from && !tapped) s.startWireAtJack(*from);
                if (op == 6)
                    f.undo.redo();
                else
                    f.undo.undo();
                if (from && !tapped) s.createWire();
                break;
            }
            case 7: {  // a drag or double tap given up: Escape
                auto from = pick();
                if (random() % 2) {
                    s.startWireAtJack(*from);
                    s.drawWireToPoint(f.p.viewPoint(target(*from)), *from);
                } else {
                    s.doubleTapOnJack(*from);
                }
                s.cancelCurrentWire();
                s.setDoubleTapWiring(false);
                s.createWire();
                break;
            }
            case 8: s.renderWireTransparencyChanges(); break;  // the per-frame cable work
        }
        f.expectInStep("step " + std::to_string(step) + " op " + std::to_string(op));
        if (::testing::Test::HasFailure()) break;
    }
    for (int n : steps) EXPECT_GT(n, 20);
    // Rebuilding from the graph gives the same cables.
    const auto shown = f.widgetCables();
    s.updateWireLayers();
    EXPECT_EQ(f.widgetCables(), shown);
}

TEST(CablesTest, AFingerPatchesTheSawToTheOutputAndUndoTakesTheCableOut) {
    Fixture f(4300);  // a tall window: the whole panel in view
    ASSERT_TRUE(f.p.ready);
    ZVCorvanViewController& s = f.s;
    CorvanGraph& graph = *f.p.graph;

    platform::ui::TouchDriver driver;
    driver.setWindow(f.p.window.get());
    auto saw = f.jack("vco0_saw"), left = f.jack("trunk_left");
    s.metalView()->setZoomScale(s.metalView()->minimumZoomScale());
    s.metalView()->setContentOffset({0, 0});
    // In window coordinates: the Metal view stands below the toolbar.
    const CGPoint origin = s.metalView()->frame().origin;
    auto inWindow = [origin](CGPoint p) { return CGPoint{p.x + origin.x, p.y + origin.y}; };
    const CGPoint from = inWindow(f.p.viewPoint(saw->center())), to = inWindow(f.p.viewPoint(left->center()));
    ASSERT_TRUE(from.x > 0 && from.x < 1920 && from.y > 0 && from.y < 4300) << from.x << "," << from.y;
    ASSERT_TRUE(to.x > 0 && to.x < 1920 && to.y > 0 && to.y < 4300) << to.x << "," << to.y;

    // A finger's first few points away from the jack, then the long way to the target, as a mouse
    // or a finger reports them.
    const int finger = driver.down({from.x, from.y});
    for (int i = 1; i <= 4; ++i) {
        driver.advance(0.01);
        driver.move(finger, {from.x + i, from.y + 2 * i});
    }
    const CGPoint start{from.x + 4, from.y + 8};
    for (int i = 1; i <= 120; ++i) {
        driver.advance(0.01);
        driver.move(finger, {start.x + (to.x - start.x) * i / 120, start.y + (to.y - start.y) * i / 120});
    }
    driver.up(finger);
    driver.advance(0.1);
    ASSERT_EQ(graphCables(f.graph).size(), 1u);
    Wire* w = graph.getWire(graph.getJack("trunk_left"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->first->name, "vco0_saw");
    EXPECT_EQ(f.undo.undoActionName(), "add wire");
    f.expectInStep("patched by a finger");
    // A held A4 plays the saw through the output, an octave above the key at the first oscillator's
    // range setting (880 Hz).
    f.p.device->start();
    Vizer& vizer = *s.engine();
    vizer.setPowered(true);
    ASSERT_TRUE(vizer.isPowerOn());
    vizer.voiceOn(0, 69, 1.0f);
    const double rate = graph.globals.hostRate;
    std::vector<float> sound = f.renderLeft(static_cast<int>(rate / 2));
    EXPECT_GT(measure::rms(sound, sound.size() / 2), 0.05);
    EXPECT_NEAR(measure::dominantFrequency(sound, rate, 200, 2000, sound.size() / 2), 880.0, 880.0 * 0.02);

    // The saw's port now feeds the trunk's.
    EXPECT_NE(std::find(graph.getJack("trunk_left")->port->sources.begin(), graph.getJack("trunk_left")->port->sources.end(),
                        graph.getJack("vco0_saw")->port),
              graph.getJack("trunk_left")->port->sources.end());

    ASSERT_TRUE(f.undo.undo());
    EXPECT_TRUE(graphCables(f.graph).empty());
    EXPECT_TRUE(graph.getJack("trunk_left")->port->sources.empty());
    f.expectInStep("undone");
    // Without the cable the output falls silent once the delay's echoes have died away, the key
    // still held.
    sound = f.renderLeft(static_cast<int>(rate * 6));
    EXPECT_LT(measure::rms(sound, sound.size() * 5 / 6), 1e-4);
    vizer.voiceOff(0);
    driver.setWindow(nullptr);
}

TEST(CablesTest, TheFrameWorkKeepsTheEditedCableAndTheTransparencyCurrent) {
    Fixture f;
    ASSERT_TRUE(f.p.ready);
    ZVCorvanViewController& s = f.s;
    f.plug("vco0_saw", "trunk_left", "red");
    s.startWireAtJack(*f.jack("vco1_saw"));
    ASSERT_TRUE(s.wireEdited());
    // The display loop's frame (on this, the main, thread) marks the cable in the hand stale and
    // keeps the committed cables at the cable alpha.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(s.displayLink()->tick());
        EXPECT_TRUE(s.wireEdited()->ribbonStale(0) || s.wireEdited()->ribbonStale(1));
        for (const auto& w : s.allWires()) EXPECT_FLOAT_EQ(w->alpha(), s.wireAlpha());
    }
    s.cancelCurrentWire();
    f.expectInStep("cancelled");
}
