// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVToolbarWidget.h"

#include "ZVToolbarPresetWidget.h"
#include "ZVWidgetIntegrationProtocol.h"

namespace {

// Turns a list of weak references into strong ones, in the same order, leaving out objects that
// are gone. Callers loop over this copy, so nothing in it can die halfway through and a callback
// that adds to the member list can't invalidate the loop. The expired entries stay in the member
// list.
template <class T>
std::vector<std::shared_ptr<T>> alive(const std::vector<std::weak_ptr<T>>& list) {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(list.size());
    for (auto& w : list)
        if (auto s = w.lock()) out.push_back(std::move(s));
    return out;
}

}  // namespace

std::shared_ptr<ZVToolbarWidget> ZVToolbarWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return makeFromAttributes<ZVToolbarWidget>(attributes, renderer, std::move(wip));
}

// Clears the tab and switch lists, so children and switches have to be added after this call. The
// initial selection is only remembered by name here; addSubWidget marks the item once a child of
// that name arrives.
void ZVToolbarWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    currentSelection_.reset();
    if (const std::string* v = zvAttribute(a, "initialSelection")) currentSelection_ = *v;
    toolbarItems_.clear();
    switchItems_.clear();
    cancelSwitches_.clear();
    previousSelectedItem_.reset();
    counterTooltip_ = 0;
    showTooltip_ = false;
}

// Children that aren't toolbar items get only the base class treatment. The toolbar must already
// be owned by a shared_ptr, since the item receives one as its delegate.
void ZVToolbarWidget::addSubWidget(const std::shared_ptr<ZVWidget>& child) {
    ZVWidget::addSubWidget(child);
    auto item = std::dynamic_pointer_cast<ZVToolbarItemWidget>(child);
    if (!item) return;
    item->setDelegate(std::static_pointer_cast<ZVToolbarWidget>(shared_from_this()));
    item->selected(false);
    item->setHidden(false);
    toolbarItems_.push_back(item);
    const bool initial = currentSelection_ && item->name() == *currentSelection_;
    // Selected and previous start out as the same item, so a first repeat tap on an item with
    // toggleSelection finds itself as the previous one and stays selected. The item's panel isn't
    // touched here.
    if (initial) selectedItem_ = previousSelectedItem_ = item;
    item->selected(initial);
    if (auto preset = std::dynamic_pointer_cast<ZVToolbarPresetWidget>(child)) presetItem_ = preset;
}

// Replaces the whole map. Only weak references are stored, so a panel may die while its entry
// remains, and choose() still treats that name as a tab.
void ZVToolbarWidget::setWidgetDict(const std::map<std::string, std::shared_ptr<ZVWidget>>& panels) {
    widgetDict_.clear();
    for (auto& [name, panel] : panels) widgetDict_[name] = panel;
}

// Takes effect only once the preset item has been added; before that the delegate isn't kept for
// later.
void ZVToolbarWidget::setPresetDelegate(const std::weak_ptr<ZVToolbarPresetWidgetDelegate>& delegate) {
    if (auto preset = presetItem_.lock()) preset->setPresetDelegate(delegate);
}

std::shared_ptr<ZVWidget> ZVToolbarWidget::panelOf(const std::string& name) const {
    auto it = widgetDict_.find(name);
    return it == widgetDict_.end() ? nullptr : it->second.lock();
}

void ZVToolbarWidget::setPanelHidden(const std::string& name, bool hidden) const {
    if (auto panel = panelOf(name)) panel->setHidden(hidden);
}

std::vector<std::shared_ptr<ZVToolbarItemWidget>> ZVToolbarWidget::toolbarItems() const { return alive(toolbarItems_); }

// --- selection --------------------------------------------------------------------------------

const std::string& ZVToolbarWidget::currentSelectionKey() const {
    // The method returns a reference, so the "nothing selected" answer needs a string that
    // outlives the call.
    static const std::string none;
    return currentSelection_ ? *currentSelection_ : none;
}

// Goes from key to panel and from panel to item. If two names map to one panel, the item added
// first is chosen, even when the key was the other's name. A key without a living panel changes
// nothing.
void ZVToolbarWidget::selectedItemWithKey(const std::string& key) {
    if (auto panel = panelOf(key)) selectPanelWithWidget(panel);
}

std::shared_ptr<ZVWidget> ZVToolbarWidget::selectedWidget() const { return currentSelection_ ? panelOf(*currentSelection_) : nullptr; }

void ZVToolbarWidget::selectPanelWithWidget(const std::shared_ptr<ZVWidget>& panel) {
    if (!panel) return;
    for (auto& item : alive(toolbarItems_))
        if (panelOf(item->name()) == panel) {
            selectPanel(item);
            return;
        }
}

void ZVToolbarWidget::selectPanel(const std::shared_ptr<ZVToolbarItemWidget>& item) { choose(item, true); }

// Because choose() records the item being left as the new previous one, calling this repeatedly
// switches back and forth between two items. With no previous item left, nothing happens.
void ZVToolbarWidget::selectPreviousPanel() { selectPanel(previousSelectedItem_.lock()); }

// All item selection ends here. It picks the target, updates the remembered names and items, shows
// one panel while hiding those of the other items, turns the panel switches off and tells the
// owner last, when the new state is complete.
void ZVToolbarWidget::choose(const std::shared_ptr<ZVToolbarItemWidget>& item, bool toggle) {
    if (!item) return;
    auto d = delegate_.lock();
    // An item without a panel is a button: the owner hears of it, the tabs stay as they are.
    if (widgetDict_.find(item->name()) == widgetDict_.end()) {
        if (d) d->toolbarPanelSelected(item->name());
        return;
    }
    auto current = selectedItem_.lock();
    auto target = item;
    // A repeat choice of the selected item steps back if the item asks for it. With A previous and
    // B selected, tapping B makes A the target and B the previous item; without a living previous
    // item, B stays.
    if (toggle && item->toggleSelection() && item == current)
        if (auto previous = previousSelectedItem_.lock()) target = previous;
    // Must follow the toggle test, which still needs the old previous item.
    previousSelectedItem_ = current;
    currentSelection_ = target->name();
    for (auto& each : alive(toolbarItems_)) {
        if (each == target) {
            each->selected(true);
            setPanelHidden(each->name(), false);
            selectedItem_ = each;
        } else {
            each->selected(false);
            setPanelHidden(each->name(), true);
        }
    }
    // A panel switch and an item are never both left active: choosing a tab resets each registered
    // switch and hides its panel.
    for (auto& sw : alive(switchItems_)) {
        sw->setValue(0);
        setPanelHidden(sw->name(), true);
    }
    if (d) d->toolbarPanelSelected(*currentSelection_);
}

void ZVToolbarWidget::tapGesture(platform::ui::GestureRecognizer& recognizer) {
    const CGPoint p = zvGestureLocationInContent(*this, recognizer);
    for (auto& item : alive(toolbarItems_))
        if (CGRectContainsPoint(item->touchFrame(), p)) {
            selectPanel(item);
            return;
        }
}

// --- switches ---------------------------------------------------------------------------------

void ZVToolbarWidget::addPanelSwitch(const std::shared_ptr<ZVSwitchWidget>& sw) {
    if (!sw) return;
    sw->setDelegate(std::static_pointer_cast<ZVToolbarWidget>(shared_from_this()));
    switchItems_.push_back(sw);
}

void ZVToolbarWidget::addCancelSwitch(const std::shared_ptr<ZVSwitchWidget>& sw) {
    if (!sw) return;
    sw->setDelegate(std::static_pointer_cast<ZVToolbarWidget>(shared_from_this()));
    cancelSwitches_.push_back(sw);
}

// Handles panel and cancel switches alike. Turning one on clears the items' look but leaves
// selectedItem_ and currentSelection_ alone, which is what lets a cancel switch, or turning the
// switch off, find the way back.
void ZVToolbarWidget::switchWidgetValueChanged(ZVSwitchWidget& s) {
    previousSelectedItem_ = selectedItem_;
    if (s.value() >= 1) {
        for (auto& item : alive(toolbarItems_)) {
            item->selected(false);
            setPanelHidden(item->name(), true);
        }
        for (auto& sw : alive(switchItems_)) {
            if (sw->name() == s.name()) {
                previousSelectedItem_ = selectedItem_;
                setPanelHidden(sw->name(), false);
                if (auto d = delegate_.lock()) d->toolbarSwitchSelected(s.name());
            } else {
                setPanelHidden(sw->name(), true);
            }
        }
        // previousSelectedItem_ was set to the selected item above, so even if that item has
        // toggleSelection, the step back in choose() lands on the same item and its panel returns.
        for (auto& sw : alive(cancelSwitches_))
            if (sw.get() == &s) selectPanel(previousSelectedItem_.lock());
        return;
    }
    // Off: back to the item that was selected. Its own toggle rule does not apply here (it would
    // turn this into a step back to the item before), and its layout setting stays as it is.
    setPanelHidden(s.name(), true);
    choose(selectedItem_.lock(), false);
}

bool ZVToolbarWidget::switchWidgetAction(ZVSwitchWidget&) { return true; }

// --- tooltips ---------------------------------------------------------------------------------

void ZVToolbarWidget::showTooltip() {
    auto preset = presetItem_.lock();
    if (!preset) return;
    showTooltip_ = true;
    preset->showTooltip();
}

// Only starts the countdown; the preset item is told to hide later, from refreshBeforeRender.
void ZVToolbarWidget::hideTooltip() {
    if (!presetItem_.lock()) return;
    showTooltip_ = false;
    auto screen = wip();
    ZVEngineFacade* vizer = screen ? screen->vizer() : nullptr;
    if (vizer && vizer->getTooltips()) counterTooltip_ = kTooltipHideFrames;
}

void ZVToolbarWidget::updateTooltip() {
    if (auto preset = presetItem_.lock()) preset->updateTooltip();
}

void ZVToolbarWidget::refreshBeforeRender(uint64_t frameIndex) {
    // Counts down only while the tooltip is let go: from 60, the 60th frame brings the counter to
    // 0 and hides it. Showing the tooltip again in between pauses the count, so it isn't hidden
    // under the user's finger.
    if (!showTooltip_ && counterTooltip_ > 0 && --counterTooltip_ == 0)
        if (auto preset = presetItem_.lock()) preset->hideTooltip();
    ZVWidget::refreshBeforeRender(frameIndex);
}
