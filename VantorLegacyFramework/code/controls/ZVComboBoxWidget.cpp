// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVComboBoxWidget.h"

#include <cmath>
#include <cstdio>

#include "ZVDevice.h"
#include "ZVFixedColorWidget.h"
#include "ZVLayoutValues.h"
#include "ZVLog.h"
#include "ZVMainUndoManagerSource.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVScrollbarWidget.h"
#include "ZVTextWidget.h"
#include "ZVVertexPathWidget.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/PropertyList.h"
#include "foundation/UndoManager.h"
#include "ui/gestures/PanGestureRecognizer.h"

using platform::ui::GestureState;

namespace {

// Factor applied to the fling speed once per rendered frame in refreshBeforeRender. A speed of 10
// per frame drops below 1 after 57 frames, and the fling is then stopped.
constexpr double kMomentumDecay = 0.96;
// Turns a gesture velocity per second into a distance per frame: 600 per second becomes 10 per
// frame. Rendering at another rate changes how long a fling lasts.
constexpr double kFramesPerSecond = 60.0;

// Puts a widget and everything it holds at a new depth relative to its parent; their drawn quads
// carry the depth, so they are marked for a refresh.
void setDepth(ZVWidget& w, float z) {
    w.setZPosition(z);
    // An explicit stack walks the whole subtree. The descendants keep their own relative z, but
    // each is refreshed because its drawn depth depends on this widget's.
    std::vector<ZVWidget*> stack{&w};
    while (!stack.empty()) {
        ZVWidget* v = stack.back();
        stack.pop_back();
        v->refreshBuffers();
        for (auto& c : v->subwidgets()) stack.push_back(c.get());
    }
}

// An entry at depth z with its text at depth 0 (the text draws just above the entry's face).
void setEntryDepth(ZVButtonGroupItemWidget& item, float z) {
    setDepth(item, z);
    if (auto text = item.textWidget()) setDepth(*text, 0);
}

void moveTo(ZVWidget& w, double x, double y) { w.setLocation(CGPoint{x, y}, true); }

// Both ends are inclusive, so an entry lying exactly one row above the list, or starting exactly
// at its lower edge, still counts as visible.
bool within(double v, double low, double high) { return v >= low && v <= high; }

}  // namespace

std::shared_ptr<ZVComboBoxWidget> ZVComboBoxWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return makeFromAttributes<ZVComboBoxWidget>(attributes, renderer, std::move(wip));
}

// registerUndo registers its steps with this object as the target, which is what lets them be
// found and removed here.
ZVComboBoxWidget::~ZVComboBoxWidget() {
    // Steps left on the screen's history would otherwise choose entries of a box that is gone.
    if (auto screen = wip())
        if (auto* source = dynamic_cast<ZVMainUndoManagerSource*>(screen.get()))
            if (auto* undo = source->mainUndoManager()) undo->removeAllActions(this);
}

// Returns nullopt, after logging the reason, when the file is not found, cannot be read as a
// dictionary or has no array under the key. An array that is present but empty gives an empty
// vector instead.
std::optional<std::vector<std::string>> ZVComboBoxWidget::valuesForKey(const std::string& key) {
    auto path = ZVDevice::frameworkResourceURL("ComboBoxValues", "plist");
    if (!path) {
        zvLog("!!! ComboBoxValues.plist not found; list '%s' is empty", key.c_str());
        return std::nullopt;
    }
    platform::PlistReadResult read = platform::readPropertyListFile(*path);
    if (!read || !read.value->dictionary()) {
        zvLog("!!! ComboBoxValues.plist unreadable (%s); list '%s' is empty", read ? "not a dictionary" : read.error.c_str(),
              key.c_str());
        return std::nullopt;
    }
    const platform::PlistValue* list = read.value->find(key);
    if (!list || !list->array()) {
        zvLog("!!! ComboBoxValues.plist has no list '%s'", key.c_str());
        return std::nullopt;
    }
    std::vector<std::string> values;
    // Elements that are not strings are skipped, so entry indexes count the strings alone: string,
    // number, string yields entries 0 and 1.
    for (const platform::PlistValue& v : *list->array())
        if (const std::string* s = v.string()) values.push_back(*s);
    return values;
}

void ZVComboBoxWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVImageWidget::initWithXMLAttributes(a, renderer);
    if (initFailed()) return;
    yOffset_ = 0, tmpOffset_ = 0;
    setCanHighlight(true);
    setUserInteractionEnabled(true);
    opened_ = false;
    const std::string* gridAttribute = zvAttribute(a, "grid");
    // The comparison is exact and case-sensitive; a missing attribute or another spelling gives a
    // single-column list.
    grid_ = gridAttribute && *gridAttribute == "YES";
    const std::string* ownStyle = zvAttribute(a, "vectorStyle");
    const std::string* itemTextStyle = zvAttribute(a, "itemTextStyle");
    // Needs the box to be owned by a shared_ptr already, so this setup cannot run from a
    // constructor or on a box on the stack.
    auto self = std::static_pointer_cast<ZVComboBoxWidget>(shared_from_this());

    if (const std::string* key = zvAttribute(a, "comboValues")) {
        comboValStr_ = *key;
        // A list that could not be read leaves the box without entries but does not fail the
        // initialisation; the background, clips and scroll bar are still made.
        values_ = valuesForKey(*key).value_or(std::vector<std::string>{});

        // The clips are one row high and sit directly above and below an open scrolling list, at a
        // greater depth than the entries, where rows slide partly past its edges.
        for (const char* name : {"clipTop", "clipBottom"}) {
            auto clip = ZVImageWidget::create({{"name", name}, {"z", "4"}, {"vectorStyle", "rect_clear"}}, renderer, wip_);
            if (!clip) continue;
            clip->setHidden(true);
            addSubWidget(clip);
            (std::string(name) == "clipTop" ? clipTop_ : clipBottom_) = clip;
        }
        ZVAttributes bg{{"name", "itemBG"}, {"z", "1"}};
        // The background's style is derived from the box's own: "combo" gives "combo_bg". Without
        // a vectorStyle the attribute is left out.
        if (ownStyle) bg["vectorStyle"] = *ownStyle + "_bg";
        if (auto background = ZVImageWidget::create(bg, renderer, wip_)) {
            background->setHidden(true);
            addSubWidget(background);
            itemBg_ = background;
        }
        if (const std::string* iconName = zvAttribute(a, "icon")) {
            if (auto icon = ZVVertexPathWidget::create({{"name", "icon"}, {"icon", *iconName}, {"z", "0"}}, renderer, wip_)) {
                icon->setUserInteractionEnabled(false);
                addSubWidget(icon);
                icon_ = icon;
            }
            // The mere presence of the markIcon attribute picks the colour; its value is not read.
            // The mark itself is made just for boxes that have an icon attribute.
            const char* colour = zvAttribute(a, "markIcon") ? "Active" : "Select";
            if (auto mark = ZVFixedColorWidget::create({{"name", "markIcon"}, {"color", colour}, {"alpha", "0.5"}, {"z", "1"}}, renderer,
                                                       wip_)) {
                mark->setUserInteractionEnabled(false);
                mark->setHidden(true);
                addSubWidget(mark);
                markIcon_ = mark;
            }
        }
        for (size_t k = 0; k < values_.size(); ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "item%zu", k);
            ZVAttributes entry{{"name", name}, {"text", values_[k]}, {"vectorStyle", ""}, {"z", "1"}};
            if (itemTextStyle) entry["textStyle"] = *itemTextStyle;
            auto item = ZVButtonGroupItemWidget::create(entry, renderer, wip_);
            // The slot is added before the null check, so that boxItems_[k] keeps matching
            // values_[k] even if an entry could not be created. Slots are weak and must be locked
            // at each use.
            boxItems_.emplace_back(item);
            if (!item) continue;
            // The box is the entry's delegate, so a tap on an entry arrives in the box's own
            // tapGesture.
            item->setDelegate(self);
            // The first entry alone starts visible, in step with selectedItem_ = 0 below: a closed
            // box shows its selection by showing that entry's widget.
            item->setHidden(k != 0);
            addSubWidget(item);
        }
        selectedItem_ = 0;
    }

    // The special entry is kept out of boxItems_ and values_, so it has no index and selectItem
    // cannot choose it. It stays hidden until setSpecialValueHidden(false).
    if (const std::string* special = zvAttribute(a, "specialValue")) {
        ZVAttributes entry{{"name", "itemSpecial"}, {"text", *special}, {"vectorStyle", ownStyle ? *ownStyle : "rect_clear"}, {"z", "1"}};
        if (itemTextStyle) entry["textStyle"] = *itemTextStyle;
        if (auto item = ZVButtonGroupItemWidget::create(entry, renderer, wip_)) {
            item->setHidden(true);
            item->setDelegate(self);
            addSubWidget(item);
            specialValue_ = item;
        }
    }
    if (textWidget() && !zvAttribute(a, "textStyle")) setTextStyle("ControlBelow");

    const bool comboStyle = ownStyle && (*ownStyle == "combo" || *ownStyle == "rect_combo_shadow");
    if (auto bar = ZVScrollbarWidget::createBar({{"name", "vertical_scrollbar"},
                                                 {"x", "-7Rr"},
                                                 {"y", "0"},
                                                 {"width", "3"},
                                                 {"z", "4"},
                                                 {"vectorStyle", comboStyle ? "rect_combo" : "rect_active_combo"}},
                                                renderer, wip_)) {
        bar->setHidden(true);
        addSubWidget(bar);
        verticalScrollbar_ = bar;
    }
    value_ = defaultValue_ = minimumValue_ = 0;
    maximumValue_ = values_.empty() ? 1.0 : double(values_.size());
}

// Null for an index past the end and for an entry that was not created or is gone, so callers must
// check the result. A negative index cast to size_t also lands past the end.
std::shared_ptr<ZVButtonGroupItemWidget> ZVComboBoxWidget::item(size_t k) const {
    return k < boxItems_.size() ? boxItems_[k].lock() : nullptr;
}

// --- geometry ---------------------------------------------------------------------------------

CGSize ZVComboBoxWidget::rootWidgetSize() {
    if (auto screen = wip())
        if (auto size = screen->getRootWidgetSize()) return *size;
    // The root of the box's own tree, which is one of its renderer's roots once the layout is in;
    // a box not placed under a root falls back to the renderer's first root.
    std::shared_ptr<ZVWidget> root = shared_from_this();
    while (auto parent = root->superwidget()) root = parent;
    // Still being at this box means that it has no parent, so its own frame would say nothing
    // about the room available on the screen.
    if (root.get() == this)
        if (auto r = renderer())
            if (!r->rootWidgets().empty()) root = r->rootWidgets().begin()->second;
    return root->frame().size;
}

// framesUpdated gives the background the height yHeight_, so both branches normally agree; the
// fallback serves a box without a background.
double ZVComboBoxWidget::listHeight() {
    auto bg = itemBg();
    return bg ? bg->frame().size.height : yHeight_;
}

// Works out the list's height and whether it must scroll, sizes the parts, then lets
// layoutComboBox place and show them. It must run again whenever the box's frame changes, since
// every row has the size of the box.
void ZVComboBoxWidget::framesUpdated() {
    const CGRect f = frame();
    const double x = f.origin.x, y = f.origin.y, w = f.size.width, h = f.size.height;
    const double n = double(values_.size());
    for (auto& slot : boxItems_)
        if (auto it = slot.lock()) {
            // Just the size is set here; the current location is kept because layoutComboBox moves
            // the entries afterwards.
            const CGPoint at = it->location();
            it->setFrame(CGRectMake(at.x, at.y, w, h));
        }
    // layoutComboBox puts the rows back at their unscrolled places, so an old offset would no
    // longer match them.
    yOffset_ = 0;
    auto top = clipTop(), bottom = clipBottom();
    auto bg = itemBg();
    auto bar = verticalScrollbar();
    auto hideEdges = [&] {
        if (top) top->setHidden(true);
        if (bottom) bottom->setHidden(true);
        if (bar) bar->setHidden(true);
    };
    if (grid_) {
        scroll_ = false;
        // Three entries per row, rounded up to whole rows: 7 entries give floor(9 / 3) = 3 rows, 6
        // give floor(8 / 3) = 2.
        yHeight_ = double(float(h * std::floor((n + 2) / 3)));
        hideEdges();
        double bgY = y;
        if (bg) {
            const CGPoint at = bg->location();
            bg->setFrame(CGRectMake(at.x, at.y, 3 * w, yHeight_));
            bgY = at.y;
        }
        if (top) top->setFrame(CGRectMake(x, y - h, 0, 0));
        if (bottom) bottom->setFrame(CGRectMake(x, bgY + yHeight_, 0, 0));
    } else {
        // The list may reach from the box's top edge down to the bottom of the root. With a root
        // 600 high, the box at y 400 and rows of 30, there is room for 200: 5 entries need 150 and
        // do not scroll, while 10 need 300 and do.
        yHeight_ = rootWidgetSize().height - y;
        scroll_ = true;
        if (yHeight_ > double(float(h * n))) {
            scroll_ = false;
            yHeight_ = h * n;
            hideEdges();
        }
        double bgY = y;
        if (bg) {
            const CGPoint at = bg->location();
            bg->setFrame(CGRectMake(at.x, at.y, w, yHeight_));
            bgY = at.y;
        }
        if (top) top->setFrame(CGRectMake(x, y - h, w, h));
        if (bottom) bottom->setFrame(CGRectMake(x, bgY + yHeight_, w, h));
    }
    if (auto special = specialValue()) special->setFrame(f);
    layoutComboBox();
    ZVImageWidget::framesUpdated();
}

// Brings all parts in line with opened_, selectedItem_ and scroll_, so those must be set before
// the call. Open, the entries are spread out from the box's origin at depth 1; closed, they are
// stacked on the box at depth 0 with the selected one showing.
void ZVComboBoxWidget::layoutComboBox() {
    const CGRect f = frame();
    const double x0 = f.origin.x, y0 = f.origin.y, w = f.size.width, h = f.size.height, topY = f.origin.y;
    auto top = clipTop(), bottom = clipBottom();
    auto bg = itemBg();
    auto mark = markIcon();
    auto bar = verticalScrollbar();
    if (opened_) {
        if (bg) {
            setDepth(*bg, 1);
            moveTo(*bg, x0, y0);
            bg->setHidden(false);
        }
        const double listH = listHeight();
        if (top) {
            setDepth(*top, 2);
            moveTo(*top, x0, y0 - h);
            top->setHidden(!scroll_);
        }
        if (bottom) {
            setDepth(*bottom, 2);
            moveTo(*bottom, x0, y0 + listH);
            bottom->setHidden(!scroll_);
        }
        if (mark) {
            setDepth(*mark, 1);
            updateMarkIconFrame();
            // The mark is placed at the selected row first, then tested: it is shown while its top
            // lies between half a row above the list and the list's lower edge.
            mark->setHidden(!within(mark->frame().origin.y, topY - 0.5 * h, topY + listH));
        }
        double px = x0, py = y0;
        int column = 0;
        for (auto& slot : boxItems_) {
            if (auto it = slot.lock()) {
                setEntryDepth(*it, 1);
                moveTo(*it, px, py);
                // Rows beyond the list's height are hidden; moveList applies the same test again
                // as they scroll into range.
                it->setHidden(!within(py, topY - h, topY + listH));
            }
            if (grid_) {
                // Fills the grid row by row: entry 4 lands in the second column of the second row.
                if (++column == 3) {
                    column = 0, px = x0, py += h;
                } else {
                    px += w;
                }
            } else {
                py += h;
            }
        }
        if (!grid_) {
            updateScrollBar();
            if (bar) bar->setHidden(!scroll_);
        }
        yOffset_ = 0;
    } else {
        for (size_t k = 0; k < boxItems_.size(); ++k)
            if (auto it = boxItems_[k].lock()) {
                setEntryDepth(*it, 0);
                moveTo(*it, x0, y0);
                it->setHidden(int(k) != selectedItem_);
            }
        yOffset_ = 0;
        for (auto* w : {static_cast<ZVWidget*>(bg.get()), static_cast<ZVWidget*>(top.get()), static_cast<ZVWidget*>(mark.get()),
                        static_cast<ZVWidget*>(bottom.get()), static_cast<ZVWidget*>(bar.get())})
            if (w) w->setHidden(true);
    }
    updateIconFrame();
}

// Puts the box into its closed look without changing the value, registering an undo step or
// telling the delegate.
void ZVComboBoxWidget::close() {
    const CGRect f = frame();
    for (size_t k = 0; k < boxItems_.size(); ++k)
        if (auto it = boxItems_[k].lock()) {
            setEntryDepth(*it, 0);
            moveTo(*it, f.origin.x, f.origin.y);
            it->setHidden(int(k) != selectedItem_);
        }
    for (auto* w : {static_cast<ZVWidget*>(itemBg().get()), static_cast<ZVWidget*>(clipTop().get()),
                    static_cast<ZVWidget*>(clipBottom().get()), static_cast<ZVWidget*>(markIcon().get()),
                    static_cast<ZVWidget*>(verticalScrollbar().get())})
        if (w) w->setHidden(true);
    opened_ = false;
}

void ZVComboBoxWidget::updateIconFrame() {
    auto icon = this->icon();
    if (!icon) return;
    const CGRect f = frame();
    const double h = f.size.height;
    // A square as high as the box, near its right end and slightly raised. For a box at (100, 50)
    // sized 120 x 20 the icon is at (202, 45), 20 x 20, so it passes the right edge by 2.
    icon->setFrame(CGRectMake(f.origin.x + f.size.width - 0.9 * h, f.origin.y - 0.25 * h, h, h));
}

void ZVComboBoxWidget::updateMarkIconFrame() {
    auto mark = markIcon();
    if (!mark) return;
    const CGRect f = frame();
    const double w = f.size.width, h = f.size.height;
    const int s = selectedItem_;
    // In the grid the index splits into column and row: entry 7 is at column 7 % 3 = 1, row 7 / 3
    // = 2. The place is the unscrolled one.
    const CGPoint at = grid_ ? CGPoint{f.origin.x + w * (s % 3), f.origin.y + h * (s / 3)} : CGPoint{f.origin.x, f.origin.y + h * s};
    mark->setFrame(CGRectMake(at.x, at.y, w, h));
}

void ZVComboBoxWidget::updateScrollBar() {
    auto bar = verticalScrollbar();
    if (!bar) return;
    const CGRect f = frame();
    // The lower bound of 1 avoids a division by zero when there are no entries or the box has no
    // height yet.
    const double content = std::fmax(f.size.height * double(values_.size()), 1.0);
    const CGRect b = bar->frame();
    // The bar covers the same share of the list's height as the list does of its content. With a
    // list of 200 and content of 300 it is 133.3 high; at the end of the scroll, yOffset_ = -100,
    // it is 66.7 lower and ends exactly at the list's bottom.
    bar->setFrame(CGRectMake(b.origin.x, f.origin.y - yOffset_ * yHeight_ / content, b.size.width, yHeight_ * yHeight_ / content));
    bar->refreshBuffers();
}

void ZVComboBoxWidget::setSpecialValueHidden(bool hidden) {
    auto special = specialValue();
    if (!special) return;
    special->setSelected(true);
    special->setHidden(hidden);
}

void ZVComboBoxWidget::setHidden(bool hidden) {
    // Without this check, a repeated call to show an open box would go through the steps below
    // again, and a repeated hide would close it again.
    if (hidden == isHidden()) return;
    if (hidden) {
        // Closing first means that the box comes back closed, with just its selected entry, when
        // it is shown again.
        close();
    } else {
        if (auto it = item(size_t(selectedItem_)); it && selectedItem_ >= 0) it->setHidden(false);
        updateIconFrame();
    }
    ZVImageWidget::setHidden(hidden);
}

// --- entries and values -----------------------------------------------------------------------

bool ZVComboBoxWidget::selectItem(int index) {
    // A rejected index changes nothing, not even an open list. On success neither the delegate nor
    // the undo history is told; that is left to the callers.
    if (index < 0 || size_t(index) >= values_.size()) return false;
    // The previous entry is hidden before the chosen one is shown, so that choosing the same entry
    // again leaves it visible.
    if (selectedItem_ >= 0)
        if (auto previous = item(size_t(selectedItem_))) previous->setHidden(true);
    selectedItem_ = index;
    value_ = index;
    if (auto chosen = item(size_t(index))) chosen->setHidden(false);
    opened_ = false;
    return true;
}

bool ZVComboBoxWidget::selectItemWithText(const std::string& text) {
    // With duplicate texts the first match is selected.
    for (size_t k = 0; k < values_.size(); ++k)
        if (values_[k] == text) return selectItem(int(k));
    return false;
}

std::string ZVComboBoxWidget::getSelectedItemText() const {
    // Covers an empty list too, where selectedItem_ may be 0 with no value behind it.
    if (selectedItem_ < 0 || size_t(selectedItem_) >= values_.size()) return "";
    return values_[size_t(selectedItem_)];
}

void ZVComboBoxWidget::setValue(double v) {
    value_ = v;
    // A value pushed by the engine (a preset load) shows its entry; the value itself is kept.
    if (!std::isfinite(v)) return;
    const double whole = std::trunc(v);
    // A value outside the list is still stored above, but the entry on show does not change. A
    // value of -0.5 truncates to zero and shows entry 0.
    if (whole < 0 || whole >= double(values_.size())) return;
    // selectItem swaps the visibility of two entries and clears opened_, but leaves the rest of
    // the list on screen, so the list is closed first.
    if (opened_) close();
    selectItem(int(whole));
    // selectItem stored the whole index; this restores the exact value. A pushed 2.7 shows entry 2
    // while value_ stays 2.7.
    value_ = v;
}

// The target of the undo steps. It tells the delegate and registers a step back to the value it
// replaced, which makes undo and redo alternate.
void ZVComboBoxWidget::internalSetValue(float v) {
    // Read before selectItem overwrites value_; otherwise the step back would lead to the new
    // value.
    const double current = value_;
    // Converting a float outside the range of int is undefined, so NaN, infinities and huge values
    // are stopped before the cast. The constant rounds to 2^31 as a float, hence the strict
    // comparison.
    if (std::isfinite(v) && std::fabs(v) < 2147483647.0f) selectItem(int(std::trunc(v)));
    report();
    registerUndo(float(current), nullptr);
}

void ZVComboBoxWidget::registerUndo(float v, const std::string* name) {
    auto screen = wip();
    auto* source = dynamic_cast<ZVMainUndoManagerSource*>(screen.get());
    // Without a screen that supplies an undo manager, the change stands but cannot be undone.
    platform::UndoManager* undo = source ? source->mainUndoManager() : nullptr;
    if (!undo) return;
    // The history holds the box weakly, so a pending step does not keep it alive.
    std::weak_ptr<ZVWidget> weak = weak_from_this();
    undo->registerUndo(this, [weak, v] {
        if (auto self = std::static_pointer_cast<ZVComboBoxWidget>(weak.lock())) self->internalSetValue(v);
    });
    // A null name leaves the action name alone, as when internalSetValue registers the way back.
    if (name) undo->setActionName(*name);
}

void ZVComboBoxWidget::report() {
    if (auto d = delegate_.lock()) d->comboBoxHasChanged(*this);
}

// --- gestures ---------------------------------------------------------------------------------

CGPoint ZVComboBoxWidget::contentPoint(CGPoint p) const {
    auto r = renderer();
    auto metal = r ? r->metalView() : nullptr;
    // Without a Metal view the point is passed through unconverted.
    return metal ? metal->locationInContent(p) : p;
}

void ZVComboBoxWidget::tapGesture(platform::ui::GestureRecognizer& recognizer) {
    const platform::ui::Point p = recognizer.locationInView(recognizer.view());
    tapAt(CGPoint{p.x, p.y});
}

// The first tap opens the list and the next one closes it, choosing the entry under the point. A
// tap that hits no entry closes the list with the selection as it was.
void ZVComboBoxWidget::tapAt(CGPoint viewLocation) {
    if (opened_) {
        // Kept for the undo step, since the loop below overwrites value_.
        const double old = value_;
        const CGPoint p = contentPoint(viewLocation);
        for (size_t k = 0; k < boxItems_.size(); ++k) {
            auto it = boxItems_[k].lock();
            if (it && CGRectContainsPoint(it->frame(), p)) {
                selectedItem_ = int(k);
                value_ = double(k);
                break;
            }
        }
        std::string name = "dropdown value";
        if (auto label = std::dynamic_pointer_cast<ZVTextWidget>(textWidget()))
            name = getSuperwidgetUndoManagerPanel() + zvLowercase(label->getText()) + " dropdown";
        registerUndo(float(old), &name);
        opened_ = false;
    } else {
        opened_ = true;
    }
    // Runs after the flag and the selection are settled, because it decides from them what to show
    // and where.
    layoutComboBox();
    // Opening the list is reported as well as choosing, so a delegate cannot take this call as
    // proof of a new value.
    report();
}

bool ZVComboBoxWidget::panGesture(platform::ui::PanGestureRecognizer& recognizer, bool isScrollWheel) {
    const platform::ui::Point p = recognizer.locationInView(recognizer.view());
    const platform::ui::Point v = recognizer.velocityInView(recognizer.view());
    return panAt(recognizer.state(), CGPoint{p.x, p.y}, CGPoint{v.x, v.y}, isScrollWheel);
}

bool ZVComboBoxWidget::panAt(GestureState state, CGPoint location, CGPoint velocity, bool isScrollWheel) {
    // A closed box answers true as well but does not track the pan.
    if (!opened_) return true;
    if (state == GestureState::began) {
        // A new touch stops a fling still running from the previous one.
        momentum_ = CGPoint{0, 0};
        panGestureLastPoint_ = location;
    } else if (state == GestureState::changed) {
        const double dy = location.y - panGestureLastPoint_.y;
        if (isScrollWheel) {
            // Pan events just add up here; refreshBeforeRender applies the sum once per frame.
            // Wheel movement is added unscaled and starts no fling.
            tmpOffset_ += dy;
        } else {
            // Finger movement is scaled to render units: at a scale of 2, a drag of -15 adds -30.
            tmpOffset_ += ZVDevice::renderScale() * dy;
            momentum_ = CGPoint{velocity.x / kFramesPerSecond, velocity.y / kFramesPerSecond};
        }
        panGestureLastPoint_ = location;
    }
    return true;
}

// --- scrolling --------------------------------------------------------------------------------

double ZVComboBoxWidget::boundedStep(double step) {
    // Limits a step so that yOffset_ stays between yHeight_ - content and 0. With a list of 200,
    // content of 300 and yOffset_ at -90, a step of -30 is cut to -10, which puts the last row at
    // the list's bottom.
    const double h = frame().size.height;
    const double content = h * double(values_.size());
    if (yOffset_ + step > 0) step = -yOffset_;
    if (content + yOffset_ + step < yHeight_) step = yHeight_ - (content + yOffset_);
    return step;
}

// Shifts the rows by dy from where they are now, so dy must be the step already limited by
// boundedStep. The caller adds it to yOffset_ first, because the scroll bar is placed from that
// total.
void ZVComboBoxWidget::moveList(double dy) {
    const CGRect f = frame();
    const double topY = f.origin.y, h = f.size.height, listH = listHeight();
    for (auto& slot : boxItems_)
        if (auto it = slot.lock()) {
            const CGPoint at = it->location();
            moveTo(*it, at.x, at.y + dy);
            it->setHidden(!within(at.y + dy, topY - h, topY + listH));
        }
    if (auto mark = markIcon()) {
        const CGPoint at = mark->location();
        moveTo(*mark, at.x, at.y + dy);
        mark->setHidden(!within(at.y + dy, topY - 0.5 * h, topY + listH));
    }
    updateScrollBar();
}

void ZVComboBoxWidget::refreshBeforeRender(uint64_t frameIndex) {
    // Applies the drag gathered since the last frame, then the fling. Both need scroll_, so a grid
    // or a list that fits does not move.
    if (tmpOffset_ != 0 && scroll_) {
        if (opened_) {
            const double step = boundedStep(tmpOffset_);
            yOffset_ += step;
            moveList(step);
        }
        // Cleared even when the box is closed, so that leftover movement does not shift the list
        // when it next opens.
        tmpOffset_ = 0;
    }
    if (momentum_.y != 0 && scroll_) {
        if (opened_) {
            // momentum_ is kept in view units per frame, so the render scale is applied here at
            // each step.
            const double step = boundedStep(double(float(ZVDevice::renderScale() * momentum_.y)));
            yOffset_ += step;
            moveList(step);
            momentum_ = CGPoint{momentum_.x * kMomentumDecay, momentum_.y * kMomentumDecay};
            // Repeated decay alone would not reach zero for a long time, so a speed below 1 ends
            // the fling.
            if (std::fabs(momentum_.y) < 1) momentum_ = CGPoint{0, 0};
        } else {
            momentum_ = CGPoint{0, 0};
        }
    }
    ZVImageWidget::refreshBeforeRender(frameIndex);
}
