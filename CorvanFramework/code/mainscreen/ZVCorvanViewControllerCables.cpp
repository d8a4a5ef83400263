// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's cables: the patching rules, the drag and double-tap gestures that make, move,
// recolour and remove cables, the undoable edits of the graph's wires with their replays, and the
// cable widgets kept in step with the graph. The graph holds the truth; the widgets follow it.
// Main thread only.

#include <algorithm>
#include <cmath>

#include "Graph.h"
#include "Jack.h"
#include "Locks.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVFixedColorWidget.h"
#include "ZVImageWidget.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVWireWidget.h"
#include "foundation/MainQueue.h"
#include "foundation/RandomSource.h"
#include "foundation/UndoManager.h"

namespace {

// A prepared cable's ends stand this far above its jacks' centres.
constexpr double kPlugLift = 27;
// The wheel takes this opacity when it is shown, when it comes back from hidden and when it is put
// away, so the next use starts from the same value.
constexpr double kWheelAlpha = 0.65;
// One bit of the jack type. ANDed with a type it tells a trigger jack; ANDed with the XOR of two
// types it tells that just one of the two is a trigger jack.
constexpr int kTrigger = ZVJackWidget::kTriggerBit;
// Cables started on a trigger jack get this colour instead of a random one, and a drag from such a
// jack gets no colour wheel.
constexpr const char* kGray = "gray";

// y grows downwards, so a jack centred at (100, 200) has its plug at (100, 173). Cables are looked
// up by exact comparison with these points, so plug positions must come from this one calculation.
CGPoint lifted(CGPoint centre) { return CGPoint{centre.x, centre.y - kPlugLift}; }

// compare() clips the range to the length of s, so a string shorter than the prefix simply
// compares unequal and needs no check of its own.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool isMultiple(const std::string& name) { return startsWith(name, "multiple") && name.size() >= 2; }

// The jacks of one passive multiple share their name without the last two characters.
std::string multipleGroup(const std::string& name) { return name.substr(0, name.size() - 2); }

// Weak pointers, because the list goes to the cables themselves: strong ones kept there would let
// cables hold each other, and themselves, alive.
std::vector<std::weak_ptr<ZVWireWidget>> weakList(const std::vector<std::shared_ptr<ZVWireWidget>>& wires) {
    return {wires.begin(), wires.end()};
}

}  // namespace

// ---- rules and queries

bool ZVCorvanViewController::isCreatingLoop(const ZVJackWidget* target) const {
    // True when the cable in hand starts on a multiple and the target belongs to the same one.
    // From "multipleA1" the group is "multipleA", so "multipleA2" is a loop and "multipleB1" is
    // not. With no cable in hand nothing is a loop.
    if (!target || !jackFrom_ || !isMultiple(jackFrom_->name())) return false;
    return startsWith(target->name(), multipleGroup(jackFrom_->name()));
}

// The jack the cable hangs from has to be excluded here: cableRefusal gives it an empty reason
// too, and without this test a cable could be plugged into its own jack at both ends.
bool ZVCorvanViewController::isValidTargetForWire(const ZVJackWidget* target) const {
    if (!target || !jackFrom_ || target == jackFrom_.get()) return false;
    return cableRefusal(*target).empty();
}

// Gives the reason for the toolbar, or an empty string when there is nothing to refuse. Empty
// therefore covers both an accepted jack and no attempt at all; isValidTargetForWire tells the two
// apart.
std::string ZVCorvanViewController::cableRefusal(const ZVJackWidget& target) const {
    // Back on its own jack is no attempt to plug anywhere.
    if (!jackFrom_ || &target == jackFrom_.get()) return {};
    // This has to come before the type tests, because the inputOutput case below accepts a pair
    // without looking at the names.
    if (isCreatingLoop(&target)) return kCableOnItsOwnMultiple;
    const int s = jackFrom_->type(), t = target.type();
    // A trigger jack only takes a trigger jack.
    if ((s ^ t) & kTrigger) return kCableTriggerToPlain;
    // A jack that works both ways goes with either direction, so it is let through before the
    // direction bits are compared. The trigger test has already run, so this does not bridge
    // trigger and plain jacks.
    if (s == ZVJackWidget::inputOutput || t == ZVJackWidget::inputOutput) return {};
    // One side an input, the other an output.
    if ((s ^ t) & 1) return {};
    // Both jacks face the same way at this point, so the source's type alone picks the message.
    return (s & ZVJackWidget::input) ? kCableInputToInput : kCableOutputToOutput;
}

// Stays silent when there is no jack under the finger, and also when the reason is empty, which
// includes letting go on the cable's own jack.
void ZVCorvanViewController::sayCableRefused(const ZVJackWidget* target) {
    if (!target) return;
    const std::string why = cableRefusal(*target);
    if (!why.empty()) sayInToolbar(kCableRefused, why);
}

// No distance is measured: the first jack in jackArray_ whose frame contains the point wins, so
// array order decides where frames overlap. Outside all frames the result is null. The point must
// be in the coordinates of the jack frames.
std::shared_ptr<ZVJackWidget> ZVCorvanViewController::findClosestJackAtPoint(CGPoint point) const {
    for (const auto& jack : jackArray_)
        if (CGRectContainsPoint(jack->frame(), point)) return jack;
    return nullptr;
}

// Names are the link between the graph's jacks and the widgets. The result is null for a jack the
// panel does not show, and callers have to allow for that.
std::shared_ptr<ZVJackWidget> ZVCorvanViewController::jackWidgetNamed(const std::string& name) const {
    for (const auto& jack : jackArray_)
        if (jack->name() == name) return jack;
    return nullptr;
}

// Turns a point into a colour segment from 0 to 5, or -1 for none. It is more than a query: near
// the jack it also brings a hidden wheel back. It measures from jackInit_, the jack first touched,
// which need not be the one the cable hangs from.
int ZVCorvanViewController::getFocusedColorWheelSegment(CGPoint point) {
    if (!colorWheel_ || !jackInit_) return -1;
    const CGPoint c = jackInit_->center();
    const double dx = point.x - c.x, dy = c.y - point.y;  // upwards positive
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d < 20 && colorWheel_->isHidden()) {
        // Back at the jack: the wheel comes back.
        colorWheel_->setAlpha(kWheelAlpha);
        colorWheel_->setHidden(false);
        currentColorWheelAlpha_ = kWheelAlpha;
        targetColorWheelAlpha_ = 0;
        return -1;
    }
    // The segments lie on a ring from 100 to 330 around the jack. Nearer, farther or with the
    // wheel hidden, no segment is meant.
    if (d < 100 || d > 330 || colorWheel_->isHidden()) return -1;
    // The angle runs counterclockwise from the right. The added 45 degrees puts the start of the
    // first sector at the lower right, so the six sectors fit without a wrap between them.
    double a = std::atan2(dy, dx) * 57.29577951308232 + 45;
    if (a < 0) a += 360;
    const int k = static_cast<int>(a / 45);
    // Sectors count counterclockwise and segments clockwise, hence 5 - k. Straight right: 0 + 45 =
    // 45, k = 1, segment 4. Straight up: 135, k = 3, segment 2. Straight left: 225, k = 5, segment
    // 0. Straight down: -45 becomes 315, k = 7, so -1: the lower quarter has no segments.
    return k >= 0 && k < 6 ? 5 - k : -1;
}

// ---- display

std::shared_ptr<ZVWidget> ZVCorvanViewController::cableLayer(const std::shared_ptr<ZVWidget>& parent,
                                                             const char* name) const {
    // A missing parent gives null just as a missing layer would, so callers need a single test
    // before they use the layer.
    return parent ? parent->widgetWithPath(name, true) : nullptr;
}

// Shows the layers with jacks that could take the cable and hides the others. It reads jackFrom_,
// so call it after a pick-up has moved jackFrom_ to the far end; otherwise the wrong side lights
// up.
void ZVCorvanViewController::highlightPossibleTargetJacks() {
    if (!jackFrom_) return;
    const int s = jackFrom_->type();
    auto show = [](const std::shared_ptr<ZVWidget>& layer, bool shown) {
        if (layer) layer->setHidden(!shown);
    };
    show(inputsWidget_, s == ZVJackWidget::output || s == ZVJackWidget::inputOutput);
    show(outputsWidget_, s == ZVJackWidget::input || s == ZVJackWidget::inputOutput);
    show(triggerInputsWidget_, s == ZVJackWidget::triggerOutput);
    show(triggerOutputsWidget_, s == ZVJackWidget::triggerInput);
    // A layer is shown or hidden as a whole, so the jacks of the cable's own multiple must then be
    // taken out one by one.
    updateVisibleJacksWithJack(jackFrom_.get(), true);
}

// Hides the images of one multiple's jacks in the two plain layers. Each call sets every image
// there, so a call with null or with hide false also undoes an earlier filter.
void ZVCorvanViewController::updateVisibleJacksWithJack(const ZVJackWidget* jack, bool hide) {
    const bool filter = hide && jack && isMultiple(jack->name());
    // The name is read only when the filter is on, since jack may be null otherwise.
    const std::string group = filter ? multipleGroup(jack->name()) : std::string();
    for (const auto& layer : {inputsWidget_, outputsWidget_}) {
        if (!layer) continue;
        for (const auto& image : layer->subwidgets()) image->setHidden(filter && startsWith(image->name(), group));
    }
}

// There is one wheel per focused colour. A colour that is not in WIRE_COLORS falls back to index
// 0.
void ZVCorvanViewController::showColorWheel(CGPoint point, const std::string& color) {
    int index = 0;
    for (int i = 0; i < 6; ++i)
        if (color == WIRE_COLORS[i]) index = i;
    lastFocusedColorWheelSegment_ = index;
    colorWheel_ = colorWheels_[static_cast<size_t>(index)];
    if (!colorWheel_) return;
    // The wheels are kept in colorWheels_ and used again, so this one may still hang in the layer
    // from before.
    colorWheel_->removeFromSuperwidget();
    colorWheel_->setAlpha(kWheelAlpha);
    // The jack sits at (294, 285) within the 588 by 511 wheel: in the middle across, a little
    // below the middle down. For a jack at (400, 400) the frame starts at (106, 115).
    colorWheel_->setFrame(CGRectMake(point.x - 294, point.y - 285, 588, 511));
    if (auto layer = cableLayer(currentWireWidget_, "color_wheel")) layer->addSubWidget(colorWheel_);
    colorWheel_->configure(renderer().get());
    colorWheel_->setHidden(false);
}

// Takes the wheel out of the tree and resets its opacity for the next use. The wheel itself stays
// in colorWheels_; just the pointer to the current one is dropped.
void ZVCorvanViewController::hideColorWheel() {
    if (!colorWheel_) return;
    jackInit_.reset();
    colorWheel_->removeFromSuperwidget();
    currentColorWheelAlpha_ = static_cast<float>(kWheelAlpha);
    targetColorWheelAlpha_ = 0;
    colorWheel_->setAlpha(kWheelAlpha);
    colorWheel_.reset();
}

// While the tutorial has focus areas the shading is left entirely as it is. An open MIDI learn
// panel keeps the screen dark even when dim is false, so ending a cable edit does not brighten it.
void ZVCorvanViewController::dimViews(bool dim) {
    if (tutorialFocusWidget_ && tutorialFocusWidget_->hasFocusAreas()) return;
    const bool learning = midiLearnPanelWidget_ && !midiLearnPanelWidget_->isHidden();
    const float alpha = dim || learning ? 0.5f : 0.0f;
    if (wiringDimWidget_) {
        wiringDimWidget_->setAlpha(alpha);
        // The layer rests hidden in the layout: show it exactly while it darkens.
        wiringDimWidget_->setHidden(alpha == 0.0f);
    }
    // Without focus areas the tutorial's mask would shade the whole panel: it stays hidden.
    if (dim && tutorialFocusWidget_) tutorialFocusWidget_->setHidden(true);
}

// These gestures are paused during a cable drag so that they do not compete for the same touches.
// startWireAtJack pauses them and cleanCurrentWire resumes them, so every way out of a drag has to
// pass through there. A double-tap edit does not pause them.
void ZVCorvanViewController::setCableRecognizersEnabled(bool enabled) {
    const Recognizers& r = recognizers_;
    const std::shared_ptr<platform::ui::GestureRecognizer> paused[] = {r.stop, r.twoFingerStop, r.pinch, r.scrollWheel,
                                                                       r.pan2};
    for (const auto& recognizer : paused)
        if (recognizer) recognizer->setEnabled(enabled);
}

// Shared ending of both gestures: it clears away the edited cable, the wheel, the highlights and
// the dimming. It does not touch jackFrom_, jackTo_ or the jackInitial fields; those are for the
// caller to clear.
void ZVCorvanViewController::cleanCurrentWire() {
    if (auto shadows = cableLayer(currentWireWidget_, "wires_shadow")) shadows->purgeRefreshBeforeRenderLinks();
    if (wireEdited_) wireEdited_->removeFromSuperwidget();
    hideColorWheel();
    // Needed besides hideColorWheel, which returns early when there is no wheel, as after a drag
    // from a trigger jack.
    jackInit_.reset();
    wireEdited_.reset();
    updateVisibleJacksWithJack(nullptr, false);
    setCableRecognizersEnabled(true);
    dimViews(false);
    // The highlight layers go back to how they rest, which on the generated panel is shown: they
    // carry the jacks' nuts. Hiding them here left plain holes after every cable edit and every
    // preset load (a restored state ends the edit before the cables are rebuilt).
    const auto layers = jackLayers();
    // The index links the two lists, so jackLayersRestHidden_ must keep the order of jackLayers().
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i]) layers[i]->setHidden(jackLayersRestHidden_[i]);
}

// ---- cable widgets

std::shared_ptr<ZVWireWidget> ZVCorvanViewController::makeWire(CGPoint from, CGPoint to, int type,
                                                               const std::string& color) {
    // Without a renderer there is no cable widget. Callers must check for null, and the graph's
    // wire can then exist without a cable on the panel.
    std::shared_ptr<ZVMetalViewRenderer> r = renderer();
    if (!r) return nullptr;
    return ZVWireWidget::createUnprepared(from, to, type, color, r.get(),
                                          std::static_pointer_cast<ZVWidgetIntegrationProtocol>(self()));
}

// Both ends are compared, because a cable may have been made in either direction. Committed cables
// are found by their lifted ends, so one that has not been through prepareForUse is not matched.
std::shared_ptr<ZVWireWidget> ZVCorvanViewController::findPreviousWireAt(CGPoint centre) const {
    const CGPoint end = lifted(centre);
    for (const auto& wire : allWires_)
        if (wire != wireEdited_ && (wire->ptFrom() == end || wire->ptTo() == end)) return wire;
    return nullptr;
}

// A cable that touches either of the two jacks matches, not just one that joins them, and the
// first in allWires_ wins. When old and new cables share a jack, the order of dropping and adding
// therefore matters.
std::shared_ptr<ZVWireWidget> ZVCorvanViewController::findPreviousWireAt(CGPoint centre, CGPoint otherCentre) const {
    const CGPoint a = lifted(centre), b = lifted(otherCentre);
    for (const auto& wire : allWires_) {
        if (wire == wireEdited_) continue;
        const CGPoint from = wire->ptFrom(), to = wire->ptTo();
        if (from == a || to == a || from == b || to == b) return wire;
    }
    return nullptr;
}

void ZVCorvanViewController::dropCommittedWireAt(CGPoint centre) {
    if (auto wire = findPreviousWireAt(centre)) {
        // The wire was just taken from allWires_, so find cannot come back empty-handed. The local
        // pointer keeps the cable alive until it has left the tree.
        allWires_.erase(std::find(allWires_.begin(), allWires_.end(), wire));
        updateWireLayersWithout(wire);
    }
}

void ZVCorvanViewController::dropCommittedWireAt(CGPoint centre, CGPoint otherCentre) {
    if (auto wire = findPreviousWireAt(centre, otherCentre)) {
        allWires_.erase(std::find(allWires_.begin(), allWires_.end(), wire));
        updateWireLayersWithout(wire);
    }
}

// Makes the widget side of a cable only. The caller connects the jacks in the graph, here and in
// the replays.
std::shared_ptr<ZVWireWidget> ZVCorvanViewController::addCommittedWire(ZVJackWidget& from, ZVJackWidget& to,
                                                                       int type, const std::string& color) {
    auto wire = makeWire(from.center(), to.center(), type, color);
    if (!wire) return nullptr;
    // The cable joins the list first, because attaching it hands it the list of all cables, which
    // should include itself.
    allWires_.push_back(wire);
    updateWireLayersWith(wire);
    return wire;
}

void ZVCorvanViewController::attachCommittedWire(const std::shared_ptr<ZVWireWidget>& wire,
                                                 const std::vector<std::weak_ptr<ZVWireWidget>>& all) {
    // Preparing comes first: it lifts the ends to the plug position that findPreviousWireAt later
    // looks for.
    wire->prepareForUse();
    if (auto shadows = cableLayer(wiresWidget_, "wires_shadow")) {
        shadows->addRefreshBeforeRenderLink(wire);
        if (wire->wireShadows()) shadows->addSubWidget(wire->wireShadows());
    }
    if (auto heads = cableLayer(wiresWidget_, "wires_background"))
        if (wire->wireHeads()) heads->addSubWidget(wire->wireHeads());
    if (auto bodies = cableLayer(wiresWidget_, "wires_body")) bodies->addSubWidget(wire);
    wire->configure(renderer().get());
    // Takes over the current opacity, so a cable added during or after a fade matches the others.
    wire->setAlpha(wireAlpha_);
    wire->setAllWires(all);
}

// The block holds the screen weakly: if it runs after the screen has gone, it does nothing. The
// list of cables is read when the block runs, not when it is made.
void ZVCorvanViewController::updateWireLayersWith(const std::shared_ptr<ZVWireWidget>& wire) {
    if (!wire) return;
    std::weak_ptr<ZVCorvanViewController> weak = self();
    platform::dispatchOnMainThreadIfNecessary([weak, wire] {
        if (auto screen = weak.lock()) screen->attachCommittedWire(wire, weakList(screen->allWires_));
    });
}

// The block owns the cable, which matters because the callers have already taken it out of
// allWires_.
void ZVCorvanViewController::updateWireLayersWithout(const std::shared_ptr<ZVWireWidget>& wire) {
    if (!wire) return;
    // The cable leaves the tree with its shadows and heads.
    platform::dispatchOnMainThreadIfNecessary([wire] { wire->removeFromSuperwidget(); });
}

// Throws away all committed cable widgets and builds them again from the graph. Without an engine
// or graph the panel ends up with no cables.
void ZVCorvanViewController::updateWireLayers() {
    if (auto shadows = cableLayer(wiresWidget_, "wires_shadow")) shadows->purgeRefreshBeforeRenderLinks();
    if (auto bodies = cableLayer(wiresWidget_, "wires_body")) {
        // Works on a copy, since removing a child changes the parent's own list during the loop.
        const std::vector<std::shared_ptr<ZVWidget>> children = bodies->subwidgets();
        for (const auto& child : children) child->removeFromSuperwidget();
    }
    allWires_.clear();
    Vizer* vizer = engine();
    Graph* graph = vizer ? vizer->graph() : nullptr;
    if (graph) {
        // Held while the wires, their jack names and colours are read, and released before the
        // widgets are attached.
        Graph::WiresRead hold(*graph);
        for (const Wire* w : graph->wires) {
            auto second = jackWidgetNamed(w->second->name), first = jackWidgetNamed(w->first->name);
            // A wire to a jack the panel does not show gets no cable.
            if (!second || !first) continue;
            // The cable runs from the wire's second jack to its first, and the name below keeps
            // that order: second "a" and first "b" give "a/b".
            auto wire = makeWire(second->center(), first->center(), second->type(), w->colour);
            if (!wire) continue;
            wire->setName(w->second->name + "/" + w->first->name);
            allWires_.push_back(std::move(wire));
        }
    }
    // One list of all cables for every cable, made once rather than once per cable.
    std::weak_ptr<ZVCorvanViewController> weak = self();
    platform::dispatchOnMainThreadIfNecessary([weak, wires = allWires_] {
        auto screen = weak.lock();
        if (!screen) return;
        const std::vector<std::weak_ptr<ZVWireWidget>> all = weakList(screen->allWires_);
        for (const auto& wire : wires) screen->attachCommittedWire(wire, all);
    });
}

void ZVCorvanViewController::updateWireTransparency() {
    auto bodies = cableLayer(wiresWidget_, "wires_body");
    if (!bodies) return;
    const std::vector<std::shared_ptr<ZVWidget>> children = bodies->subwidgets();
    for (const auto& child : children) child->setAlpha(wireAlpha_);
}

// Moves the opacity by one step of 0.04 per call, so a full fade between 1.0 and 0.6 takes about
// ten calls. The clamp makes it land on the limit: 0.62 goes to 0.6, not 0.58, and the next call
// changes nothing. The edited cable is updated on every call, fade or not.
void ZVCorvanViewController::renderWireTransparencyChanges() {
    bool changed = false;
    if (transparentWires_ && wireAlpha_ > 0.6f) {
        wireAlpha_ = std::max(0.6f, wireAlpha_ - 0.04f);
        changed = true;
    } else if (!transparentWires_ && wireAlpha_ < 1.0f) {
        wireAlpha_ = std::min(1.0f, wireAlpha_ + 0.04f);
        changed = true;
    }
    if (changed) updateWireTransparency();
    if (wireEdited_) wireEdited_->update();
}

// ---- undoable edits

namespace {

// One removal as its own undo step "remove wire", by jack names.
void recordRemoval(ZVCorvanViewController& screen, const std::string& from, const std::string& to,
                   const std::string& color) {
    // Without an undo manager the wire is still removed; just the recording is left out. The same
    // holds for the other edits.
    platform::UndoManager* undo = screen.mainUndoManager();
    if (undo) undo->beginUndoGrouping();
    screen.internalRemoveWireFrom(from, to, color);
    if (!undo) return;
    ZVCorvanViewController* s = &screen;
    // Jack names are captured rather than graph objects, because names can still be looked up
    // after the wire has gone. The replay registers its own opposite, which is what makes redo
    // work.
    undo->registerUndo(s, [s, from, to, color] { s->undoRedoAddWireFrom(from, to, color); });
    undo->endUndoGrouping();
    undo->setActionName("remove wire");
}

}  // namespace

// Changes the graph and leaves the widgets alone. A jack name the graph does not know means no new
// wire.
void ZVCorvanViewController::internalAddWireFrom(const std::string& from, const std::string& to,
                                                 const std::string& color) {
    Vizer* vizer = engine();
    Graph* graph = vizer ? vizer->graph() : nullptr;
    if (!graph) return;
    Jack* a = graph->getJack(from);
    Jack* b = graph->getJack(to);
    // The target's cable makes way, recorded in the same undo group.
    if (b)
        if (Wire* w = graph->getWire(b)) {
            // Copied before the call, because recordRemoval unwires w and its fields must not be
            // read afterwards.
            const std::string second = w->second->name, first = w->first->name, colour = w->colour;
            recordRemoval(*this, second, first, colour);
        }
    if (a && b) graph->wire(a, b, color);
}

// The wire is found through the to jack alone; the other two arguments are not used. If that jack
// has no wire, nothing happens. A drag relies on this: it unplugged its cable at the start, so
// removeWireFrom at the end merely records the step.
void ZVCorvanViewController::internalRemoveWireFrom(const std::string&, const std::string& to, const std::string&) {
    Vizer* vizer = engine();
    Graph* graph = vizer ? vizer->graph() : nullptr;
    if (!graph) return;
    if (Jack* b = graph->getJack(to))
        if (Wire* w = graph->getWire(b)) graph->unwire(w);
}

void ZVCorvanViewController::internalReplaceWireFrom(const std::string& from, const std::string& to,
                                                     const std::string& color, const std::string& newFrom,
                                                     const std::string& newTo, const std::string& newColor) {
    // Removing first frees the old jacks. If the cable keeps its to jack, internalAddWireFrom then
    // finds it empty and records no extra removal.
    internalRemoveWireFrom(from, to, color);
    internalAddWireFrom(newFrom, newTo, newColor);
}

void ZVCorvanViewController::internalChangeWireFrom(const std::string& jack, const std::string& newColor) {
    Vizer* vizer = engine();
    Graph* graph = vizer ? vizer->graph() : nullptr;
    if (!graph) return;
    if (Jack* j = graph->getJack(jack))
        if (Wire* w = graph->getWire(j)) {
            // Colours are read under WiresRead when the cables are rebuilt, so changing one takes
            // the write side.
            Graph::WiresWrite hold(*graph);
            w->colour = newColor;
        }
}

// The group is opened before the edit so that a cable pushed off the target, recorded by
// internalAddWireFrom, is undone in the same step as the new one.
void ZVCorvanViewController::addWireFrom(const ZVJackWidget& from, const ZVJackWidget& to, const std::string& color) {
    platform::UndoManager* undo = mainUndoManager();
    if (undo) undo->beginUndoGrouping();
    const std::string f = from.name(), t = to.name();
    internalAddWireFrom(f, t, color);
    if (!undo) return;
    undo->registerUndo(this, [this, f, t, color] { undoRedoRemoveWireFrom(f, t, color); });
    undo->endUndoGrouping();
    undo->setActionName("add wire");
}

void ZVCorvanViewController::removeWireFrom(const ZVJackWidget& from, const ZVJackWidget& to, const std::string& color) {
    recordRemoval(*this, from.name(), to.name(), color);
}

void ZVCorvanViewController::replaceWireFrom(const ZVJackWidget& from, const ZVJackWidget& to, const std::string& color,
                                             const ZVJackWidget& newFrom, const ZVJackWidget& newTo,
                                             const std::string& newColor) {
    const std::string f1 = from.name(), t1 = to.name(), f2 = newFrom.name(), t2 = newTo.name();
    // A cable put back where it was is no step.
    if (f1 == f2 && t1 == t2 && color == newColor) {
        // The graph still has to be edited although nothing is recorded: a drag unplugged this
        // cable when it began, and without this call it would stay disconnected.
        internalReplaceWireFrom(f1, t1, color, f2, t2, newColor);
        return;
    }
    platform::UndoManager* undo = mainUndoManager();
    if (undo) undo->beginUndoGrouping();
    internalReplaceWireFrom(f1, t1, color, f2, t2, newColor);
    if (!undo) return;
    // Old and new change places, so the replay leads back to the first state and in turn registers
    // the way forward.
    undo->registerUndo(this, [this, f1, t1, color, f2, t2, newColor] {
        undoRedoReplaceWireFrom(f2, t2, newColor, f1, t1, color);
    });
    undo->endUndoGrouping();
    undo->setActionName("replace wire");
}

// Changes the graph and records the step. Recolouring the widget is left to the caller, unlike in
// undoRedoChangeWireFrom.
void ZVCorvanViewController::changeWireFrom(const ZVJackWidget& jack, const std::string& color,
                                            const std::string& newColor) {
    if (color == newColor) return;
    platform::UndoManager* undo = mainUndoManager();
    if (undo) undo->beginUndoGrouping();
    const std::string j = jack.name();
    internalChangeWireFrom(j, newColor);
    if (!undo) return;
    undo->registerUndo(this, [this, j, color, newColor] { undoRedoChangeWireFrom(j, newColor, color); });
    undo->endUndoGrouping();
    undo->setActionName("change wire");
}

// ---- replays: graph and widgets

void ZVCorvanViewController::endCableEditForReplay() {
    // Undo or redo can arrive in the middle of a gesture. The edit is cancelled first, with a
    // picked-up cable put back, so the replay meets the graph as the recorded steps left it.
    if (!jackFrom_) return;
    endCableEdit(true);
    // Cleared last, because endCableEdit reads it to choose between showing a hidden cable and
    // plugging one back in.
    doubleTapWiring_ = false;
}

void ZVCorvanViewController::undoRedoAddWireFrom(const std::string& from, const std::string& to,
                                                 const std::string& color) {
    endCableEditForReplay();
    internalAddWireFrom(from, to, color);
    // Registering the opposite step during a replay turns an undo into a redo and the other way
    // round. The other replays do the same.
    if (platform::UndoManager* undo = mainUndoManager())
        undo->registerUndo(this, [this, from, to, color] { undoRedoRemoveWireFrom(from, to, color); });
    auto f = jackWidgetNamed(from), t = jackWidgetNamed(to);
    // The graph is changed even if the panel lacks one of the jacks; there is just no cable to
    // draw then.
    if (f && t) addCommittedWire(*f, *t, t->type(), color);
}

void ZVCorvanViewController::undoRedoRemoveWireFrom(const std::string& from, const std::string& to,
                                                    const std::string& color) {
    endCableEditForReplay();
    internalRemoveWireFrom(from, to, color);
    if (platform::UndoManager* undo = mainUndoManager())
        undo->registerUndo(this, [this, from, to, color] { undoRedoAddWireFrom(from, to, color); });
    auto f = jackWidgetNamed(from), t = jackWidgetNamed(to);
    if (f && t) dropCommittedWireAt(f->center(), t->center());
}

void ZVCorvanViewController::undoRedoReplaceWireFrom(const std::string& from, const std::string& to,
                                                     const std::string& color, const std::string& newFrom,
                                                     const std::string& newTo, const std::string& newColor) {
    endCableEditForReplay();
    internalReplaceWireFrom(from, to, color, newFrom, newTo, newColor);
    if (platform::UndoManager* undo = mainUndoManager())
        undo->registerUndo(this, [this, from, to, color, newFrom, newTo, newColor] {
            undoRedoReplaceWireFrom(newFrom, newTo, newColor, from, to, color);
        });
    auto f1 = jackWidgetNamed(from), t1 = jackWidgetNamed(to);
    // The old cable must go before the new one is added. If both share a jack, the search by
    // either end could otherwise pick the new cable.
    if (f1 && t1) dropCommittedWireAt(f1->center(), t1->center());
    auto f2 = jackWidgetNamed(newFrom), t2 = jackWidgetNamed(newTo);
    if (f2 && t2) addCommittedWire(*f2, *t2, t2->type(), newColor);
}

void ZVCorvanViewController::undoRedoChangeWireFrom(const std::string& jack, const std::string& color,
                                                    const std::string& newColor) {
    endCableEditForReplay();
    internalChangeWireFrom(jack, newColor);
    if (platform::UndoManager* undo = mainUndoManager())
        undo->registerUndo(this, [this, jack, color, newColor] { undoRedoChangeWireFrom(jack, newColor, color); });
    if (auto j = jackWidgetNamed(jack))
        if (auto wire = findPreviousWireAt(j->center())) {
            wire->setColor(newColor);
            wire->update();
        }
}

// ---- gestures

std::string ZVCorvanViewController::randomWireColor() const { return WIRE_COLORS[platform::random32() % 6]; }

// Begins a drag. On a jack with a wire it picks up that cable by the touched end; on a free jack
// it starts a new one. jackInit_ stays on the touched jack as the centre of the wheel, even when
// jackFrom_ moves to the far end.
void ZVCorvanViewController::startWireAtJack(ZVJackWidget& jack) {
    auto touched = std::static_pointer_cast<ZVJackWidget>(jack.shared_from_this());
    doubleTapWiring_ = false;
    jackInit_ = jackFrom_ = touched;
    currentPoint_ = touched->center();
    Vizer* vizer = engine();
    Graph* graph = vizer ? vizer->graph() : nullptr;
    Jack* graphJack = graph ? graph->getJack(touched->name()) : nullptr;
    dimViews(true);
    Wire* w = graphJack ? graph->getWire(graphJack) : nullptr;
    std::string color = randomWireColor();
    std::shared_ptr<ZVJackWidget> farEnd;
    // The far end is whichever of the wire's two jacks is not the touched one. It is null if the
    // panel does not show that jack.
    if (w) farEnd = jackWidgetNamed((w->first == graphJack ? w->second : w->first)->name);
    if (w && farEnd) {
        // Picking up: the cable hangs from its far end, and its connection breaks at once.
        jackFrom_ = farEnd;
        jackTo_ = touched;
        highlightPossibleTargetJacks();
        color = w->colour;
        jackInitialFrom_ = farEnd;
        jackInitialTo_ = jackWidgetNamed(graphJack->name);
        jackInitialColor_ = w->colour;
        // This comes after the colour and jacks have been read from w. From here on w serves only
        // as a flag that a cable was picked up.
        graph->unwire(w);
    } else {
        // A wire may exist whose far jack is not shown. Clearing w makes the rest treat this as a
        // new cable and leaves that wire connected.
        w = nullptr;
        jackFrom_ = jackTo_ = touched;
        highlightPossibleTargetJacks();
        jackInitialFrom_ = jackInitialTo_ = nullptr;
        jackInitialColor_.clear();
    }
    // The trigger colour overrides the wire's own for the cable in hand; jackInitialColor_ keeps
    // the original for a cancelled drag.
    if (jackFrom_->type() & kTrigger) color = kGray;
    // The committed widget goes before the edited one is made, so the cable is not drawn twice.
    if (w) dropCommittedWireAt(jackFrom_->center(), jackTo_->center());

    wireEdited_ = makeWire(jackFrom_->center(), jackTo_->center(), jackFrom_->type(), color);
    if (wireEdited_) {
        wireEdited_->setBeingWired(true);
        wireEdited_->prepareForUse();
        if (auto shadows = cableLayer(currentWireWidget_, "wires_shadow")) {
            shadows->addRefreshBeforeRenderLink(wireEdited_);
            if (wireEdited_->wireShadows()) shadows->addSubWidget(wireEdited_->wireShadows());
        }
        if (auto heads = cableLayer(currentWireWidget_, "wires_background"))
            if (wireEdited_->wireHeads()) heads->addSubWidget(wireEdited_->wireHeads());
        if (auto bodies = cableLayer(currentWireWidget_, "wires_body")) bodies->addSubWidget(wireEdited_);
        wireEdited_->setAllWires(weakList(allWires_));
    }
    if (touched->type() & kTrigger)
        colorWheel_.reset();
    else
        showColorWheel(touched->center(), color);
    if (wireEdited_) wireEdited_->configure(renderer().get());
    // From here the drag must end through cleanCurrentWire, or these gestures stay off.
    setCableRecognizersEnabled(false);
}

void ZVCorvanViewController::drawWireToPoint(CGPoint point, ZVJackWidget&) {
    if (!jackFrom_) return;
    std::shared_ptr<ZVMetalView> metal = metalView();
    // Jack frames and cable ends are in content coordinates, so the touch point is converted
    // before it is compared with them.
    const CGPoint q = metal ? metal->locationInContent(point) : point;
    lastFocusedColorWheelSegment_ = getFocusedColorWheelSegment(q);
    auto target = findClosestJackAtPoint(q);
    // The finger's position is the default; over a jack that takes the cable the jack's centre
    // replaces it and the cable snaps there. createWire looks up its target from this point, so
    // the last drawn position decides where the cable lands.
    currentPoint_ = q;
    if (isValidTargetForWire(target.get())) {
        jackTo_ = target;
        currentPoint_ = target->center();
    }
    if (wireEdited_) wireEdited_->setPtTo(currentPoint_);
}

// Ends a drag. The graph and the undo steps change through addWireFrom, replaceWireFrom or
// removeWireFrom, and the widgets are brought into line here.
void ZVCorvanViewController::createWire() {
    if (!jackFrom_) return;
    resetAutomaticPanning();
    auto target = findClosestJackAtPoint(currentPoint_);
    // Both fields are set only when an existing cable was picked up; for a new one they are null.
    const bool pickedUp = jackInitialFrom_ && jackInitialTo_;
    if (isValidTargetForWire(target.get())) {
        const std::string color =
            wireEdited_ ? wireEdited_->color() : (jackFrom_->type() & kTrigger ? std::string(kGray) : jackInitialColor_);
        // Removes the widget of a cable already on the target; its wire goes in
        // internalAddWireFrom. It has to run before the new cable is added, which would otherwise
        // be found at the same jack.
        dropCommittedWireAt(target->center());
        if (pickedUp)
            replaceWireFrom(*jackInitialFrom_, *jackInitialTo_, jackInitialColor_, *jackFrom_, *target, color);
        else
            addWireFrom(*jackFrom_, *target, color);
        addCommittedWire(*jackFrom_, *target, target->type(), color);
    } else {
        // Let go over a jack that cannot take it: the toolbar says why.
        sayCableRefused(target.get());
        // Let go anywhere but a jack that takes it: the cable, already unplugged, is gone as a
        // step of its own.
        if (pickedUp) removeWireFrom(*jackInitialFrom_, *jackInitialTo_, jackInitialColor_);
    }
    jackTo_.reset();
    // An empty jackFrom_ is the mark that no edit is running: doubleTapOnJack and
    // endCableEditForReplay both test it.
    jackFrom_.reset();
    cleanCurrentWire();
    jackInitialTo_.reset();
    jackInitialFrom_.reset();
    jackInitialColor_.clear();
}

void ZVCorvanViewController::cancelCurrentWire() { endCableEdit(true); }

// Ends an edit without committing it. With replugPickedUpCable false a dragged cable stays
// unplugged; the flag makes no difference to a double-tap edit, whose wire was never taken out.
void ZVCorvanViewController::endCableEdit(bool replugPickedUpCable) {
    if (doubleTapWiring_) {
        // The double-tap flow never unplugged the cable: show it again.
        if (jackInitialFrom_ && jackInitialTo_)
            if (auto wire = findPreviousWireAt(jackInitialFrom_->center(), jackInitialTo_->center())) wire->setHidden(false);
    } else if (replugPickedUpCable && jackFrom_ && jackInitialFrom_ && jackInitialTo_) {
        // A drag unplugged its cable when it began; a cancelled drag puts it back as it was, so no
        // cable is lost and no step is recorded.
        Vizer* vizer = engine();
        Graph* graph = vizer ? vizer->graph() : nullptr;
        Jack* a = graph ? graph->getJack(jackInitialFrom_->name()) : nullptr;
        Jack* b = graph ? graph->getJack(jackInitialTo_->name()) : nullptr;
        // The cable goes back only if both jacks are still free, so a wire made there in the
        // meantime is not disturbed.
        if (a && b && !graph->getWire(a) && !graph->getWire(b)) {
            graph->wire(a, b, jackInitialColor_);
            addCommittedWire(*jackInitialFrom_, *jackInitialTo_, jackInitialTo_->type(), jackInitialColor_);
        }
    }
    jackTo_.reset();
    jackFrom_.reset();
    jackInitialTo_.reset();
    jackInitialFrom_.reset();
    jackInitialColor_.clear();
    cleanCurrentWire();
}

// The first double tap takes a cable in hand, the second decides where it goes; jackFrom_ tells
// which of the two this is. Unlike a drag, the first tap leaves the graph as it is, so a cancelled
// edit has nothing to reconnect.
void ZVCorvanViewController::doubleTapOnJack(ZVJackWidget& jack) {
    auto touched = std::static_pointer_cast<ZVJackWidget>(jack.shared_from_this());
    if (!jackFrom_) {
        jackTo_ = jackFrom_ = touched;
        Vizer* vizer = engine();
        Graph* graph = vizer ? vizer->graph() : nullptr;
        Jack* graphJack = graph ? graph->getJack(touched->name()) : nullptr;
        Wire* w = graphJack ? graph->getWire(graphJack) : nullptr;
        std::shared_ptr<ZVJackWidget> farEnd;
        if (w) farEnd = jackWidgetNamed((w->first == graphJack ? w->second : w->first)->name);
        auto shadows = cableLayer(currentWireWidget_, "wires_shadow");
        auto heads = cableLayer(currentWireWidget_, "wires_background");
        auto bodies = cableLayer(currentWireWidget_, "wires_body");
        if (w && farEnd) {
            // The cable stays connected until the second double tap; its widget hides meanwhile.
            jackFrom_ = farEnd;
            jackTo_ = touched;
            highlightPossibleTargetJacks();
            jackInitialFrom_ = farEnd;
            jackInitialTo_ = jackWidgetNamed(graphJack->name);
            jackInitialColor_ = w->colour;
            if (auto hidden = findPreviousWireAt(jackFrom_->center())) hidden->setHidden(true);
            // Made 27 below the touched jack: once prepared the loose end lies on its centre.
            const CGPoint c = touched->center();
            wireEdited_ = makeWire(jackFrom_->center(), CGPoint{c.x, c.y + kPlugLift}, touched->type(), jackInitialColor_);
            if (wireEdited_) {
                wireEdited_->prepareForUse();
                if (shadows) {
                    shadows->addRefreshBeforeRenderLink(wireEdited_);
                    if (wireEdited_->wireShadows()) shadows->addSubWidget(wireEdited_->wireShadows());
                }
                if (heads && wireEdited_->wireHeads()) heads->addSubWidget(wireEdited_->wireHeads());
                if (bodies) bodies->addSubWidget(wireEdited_);
                wireEdited_->configure(renderer().get());
            }
        } else {
            highlightPossibleTargetJacks();
            const std::string color = touched->type() & kTrigger ? std::string(kGray) : randomWireColor();
            const CGPoint c = touched->center();
            wireEdited_ = makeWire(c, c, touched->type(), color);
            if (wireEdited_) {
                wireEdited_->prepareForUse();
                if (shadows) {
                    shadows->addRefreshBeforeRenderLink(wireEdited_);
                    if (wireEdited_->wireShadows()) shadows->addSubWidget(wireEdited_->wireShadows());
                }
                if (heads && wireEdited_->wireHeads()) heads->addSubWidget(wireEdited_->wireHeads());
                wireEdited_->configure(renderer().get());
            }
            // Null here sends the second tap down the path for a new cable.
            jackInitialFrom_ = jackInitialTo_ = nullptr;
            jackInitialColor_.clear();
        }
        dimViews(true);
        // Tells endCableEdit that the cable is just hidden, not unplugged.
        doubleTapWiring_ = true;
        return;
    }

    const bool pickedUp = jackInitialFrom_ && jackInitialTo_;
    bool committed = false;
    // Tested before the target rules, because the picked-up cable's own to jack could pass them
    // and would then count as a replacement.
    if (touched == jackInitialFrom_ || touched == jackInitialTo_) {
        // Back on its own jacks: nothing changes.
    } else if (isValidTargetForWire(touched.get())) {
        committed = true;
    } else {
        // Another jack that cannot take it: the toolbar says why, and a picked-up cable comes out.
        sayCableRefused(touched.get());
        if (pickedUp) {
            removeWireFrom(*jackInitialFrom_, *jackInitialTo_, jackInitialColor_);
            // The widget must go as well, because the shared ending below would find it by its
            // jacks and show it again.
            dropCommittedWireAt(jackInitialFrom_->center());
            jackTo_.reset();
            jackFrom_.reset();
            cleanCurrentWire();
        }
    }
    dimViews(false);
    if (committed) {
        // Clears the target's previous cable from the panel; the graph side follows in the edit
        // below.
        dropCommittedWireAt(touched->center());
        if (pickedUp) {
            replaceWireFrom(*jackInitialFrom_, *jackInitialTo_, jackInitialColor_, *jackFrom_, *touched, jackInitialColor_);
            if (auto wire = findPreviousWireAt(jackInitialFrom_->center(), jackInitialTo_->center())) {
                // The hidden cable is reused rather than made anew. It is already prepared, so its
                // ends are set to the lifted positions directly.
                wire->setPtFrom(lifted(jackFrom_->center()));
                wire->setPtTo(lifted(touched->center()));
                wire->setHidden(false);
            }
        } else {
            const std::string color = wireEdited_ ? wireEdited_->color() : randomWireColor();
            addWireFrom(*jackFrom_, *touched, color);
            addCommittedWire(*jackFrom_, *touched, touched->type(), color);
        }
        jackTo_.reset();
        jackFrom_.reset();
        jackInitialTo_.reset();
        jackInitialFrom_.reset();
        jackInitialColor_.clear();
        cleanCurrentWire();
    } else {
        // Shows the hidden cable again if it was left where it was, and clears the edit.
        cancelCurrentWire();
    }
    // Stays set until after cancelCurrentWire, which depends on it.
    doubleTapWiring_ = false;
}
