// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVListViewWidget.h"

#include <algorithm>
#include <cmath>

#include "Utils.h"
#include "ZVButtonGlowWidget.h"
#include "ZVFixedColorWidget.h"
#include "ZVImageWidget.h"
#include "ZVLog.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVTextWidget.h"

namespace {

// Shows a long list through a small pool of row widgets that is reused as the content scrolls. A
// scroll step changes totalOffsetY_ and derives lineOffset_ from it; refreshRows then rotates the
// pool until prevLineOffset_ has caught up and places the rows by pixel offset. Selection is kept
// as line numbers and drawn by overlays paired with the rows by position. A changed frame rebuilds
// the pool, after which loadRows must run, since it derives the line height that placing,
// scrolling and hit testing use. Taps are converted to a line and end in setSelectedLine, which
// can inform the delegate.
const char* const kDefaultSelectColor = "#26ec17";

// Integer part towards zero of a finite quotient, 0 when there is none (no line height yet).
int linesIn(double offset, double lineHeight) {
    // The negated test also turns away a NaN line height.
    if (!(lineHeight > 0) || !std::isfinite(offset)) return 0;
    const double q = std::trunc(offset / lineHeight);
    // The clamp keeps the cast to int defined when a tiny line height makes the quotient huge.
    return int(std::clamp(q, -1e9, 1e9));
}

}  // namespace

ZVListViewWidget::ZVListViewWidget(WipRef wip) : ZVScrollWidget(std::move(wip)) {}

ZVListViewWidget::~ZVListViewWidget() = default;

std::shared_ptr<ZVWidget> ZVListViewWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVListViewWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

void ZVListViewWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVScrollWidget::initWithXMLAttributes(a, renderer);
    // Integers from layout text; out-of-range values are clamped rather than cast undefined.
    auto integer = [&](const char* key, int otherwise) {
        return int(std::clamp(std::trunc(zvNumberAttribute(a, key, otherwise)), -1e6, 1e6));
    };

    lineOffset_ = integer("lineOffset", 0);
    // A negative row count has no rows to build: it reads as 0 (one row, as tall as the frame).
    numRows_ = std::max(0, integer("numRows", 8));
    singleTapSelect_ = zvBoolAttribute(a, "singleTapSelect", true);
    allowSelectionToggle_ = zvBoolAttribute(a, "allowSelectionToggle", false);
    maxSelections_ = integer("maxSelections", 1);
    sideSpacing_ = integer("sideSpacing", 10);
    supportsLongerPress_ = zvBoolAttribute(a, "supportsLongerPress", false);
    if (const std::string* v = zvAttribute(a, "color")) selectColor_ = *v;
    labelOffsetX_ = float(zvNumberAttribute(a, "labelOffsetX", 0));
    listLines_ = zvBoolAttribute(a, "listLines", true);
    textStyleToggle_ = zvBoolAttribute(a, "textStyleToggle", false);
    selectAlpha_ = float(zvNumberAttribute(a, "selectAlpha", 0.5));
    autoMask_ = zvBoolAttribute(a, "autoMask", false);
    if (autoMask_) setupMask(a);

    // Without toggling, a new selection replaces the old one, so a larger maxSelections from the
    // layout is overridden.
    if (!allowSelectionToggle_) maxSelections_ = 1;
    // Row height as a share of the list height: 8 rows give 12.5 percent. With 0 or 1 row it is
    // 100, which also avoids a division by zero.
    lineHeightPercent_ = numRows_ < 2 ? 100.0 : 100.0 / numRows_;
    lineHeightPercentString_ = format("%f%%", lineHeightPercent_);

    auto background = ZVImageWidget::create({{"name", "listview_background"},
                                             {"x", "0Ll"},
                                             {"y", "0Tt"},
                                             {"width", "100%"},
                                             {"height", "100%"},
                                             {"userInteractionEnabled", "NO"},
                                             {"vectorStyle", "rect_default"}},
                                            renderer, wip_);
    if (background) addSubWidget(background);
    backgroundFrame_ = background;

    auto placeholder = ZVTextWidget::create({{"name", "labelWidget"},
                                             {"text", "Empty"},
                                             {"textStyle", "ListViewItemInactiveCenter"},
                                             {"userInteractionEnabled", "NO"},
                                             {"x", "0Ll"},
                                             {"y", "0Tt"},
                                             {"width", "100%"},
                                             {"height", lineHeightPercentString_},
                                             {"hidden", "YES"}},
                                            renderer, wip_);
    if (placeholder) {
        addSubWidget(placeholder);
        placeholder->configure(renderer);
    }
    noItemsLabel_ = placeholder;

    const std::string* style = zvAttribute(a, "vectorStyle");
    // Only these two styles get a glow. It goes in front of the other children in the list with z
    // -1, and framesUpdated gives it the list's own frame.
    if (style && (*style == "rect_switch" || *style == "rect_switch_no_shadow")) {
        auto shadow = ZVButtonGlowWidget::create({{"vectorStyle", "rect_shadow"}, {"z", "-1"}}, renderer, wip_);
        if (shadow) {
            shadow->setShadow(true);
            addSubWidgetFirst(shadow);
        }
        glow_ = shadow;
    }
    bounceOffset_ = 0;
}

void ZVListViewWidget::setupMask(const ZVAttributes& attributes) {
    // Plain concatenation with the list's own name; the two masks get names of their own, distinct
    // from each other and from a scrollable text's mask.
    const std::string base = name();
    // A mask takes over the list's attributes except those overridden here. Its geometry starts at
    // zero because framesUpdated sets the real frame once a row height is known.
    auto mask = [&](const char* suffix) {
        ZVAttributes copy = attributes;
        copy["name"] = base + suffix;
        copy["x"] = copy["y"] = copy["width"] = copy["height"] = "0";
        copy["vectorStyle"] = "rect_clear";
        copy["userInteractionEnabled"] = "NO";
        auto m = ZVImageWidget::create(copy, renderer().get(), wip_);
        if (m) addSubWidget(m);
        return m;
    };
    maskTop_ = mask("_mask_top");
    maskBottom_ = mask("_mask_bottom");
}

// An entry is null when its overlay could not be created or no longer exists. It stays in the
// result so that index i still belongs to row i.
std::vector<std::shared_ptr<ZVFixedColorWidget>> ZVListViewWidget::selectionOverlays() const {
    std::vector<std::shared_ptr<ZVFixedColorWidget>> out;
    for (auto& o : selectionOverlays_) out.push_back(o.lock());
    return out;
}

// Looks through the row's direct children only, and both name and type must match. Callers have to
// handle nullptr, since a row can be without a label.
std::shared_ptr<ZVTextWidget> ZVListViewWidget::rowLabel(ZVWidget& row) const {
    for (auto& c : row.subwidgets())
        if (c->name() == "labelWidget")
            if (auto t = std::dynamic_pointer_cast<ZVTextWidget>(c)) return t;
    return nullptr;
}

// --- frames and rows --------------------------------------------------------------------------

void ZVListViewWidget::framesUpdated() {
    const CGRect f = frame();
    // Rows are rebuilt only for the first or a changed frame. The new frame is stored before
    // buildRows, so a nested call with the same frame does not start a second build.
    if (!haveCurrentFrame_ || !(f == currentFrame_)) {
        currentFrame_ = f;
        haveCurrentFrame_ = true;
        buildRows();
        // The loop walks a copy, so a change to rowWidgets_ during updateFrame cannot invalidate
        // it, and the copied shared pointers keep the rows alive meanwhile.
        for (auto& row : std::vector<std::shared_ptr<ZVWidget>>(rowWidgets_)) row->updateFrame();
    }
    if (autoMask_ && !rowWidgets_.empty()) {
        // The masks are one row high and lie directly outside the frame, where a partly scrolled
        // row sticks out. For a frame at y 100 with height 240 and rows of 30, the top mask starts
        // at 70 and the bottom one at 340.
        const double h = rowWidgets_.front()->frame().size.height;
        if (auto m = maskTop()) {
            m->setFrame(CGRectMake(f.origin.x, f.origin.y - h, f.size.width, h));
            m->setZPosition(1);
            m->framesUpdated();
        }
        if (auto m = maskBottom()) {
            m->setFrame(CGRectMake(f.origin.x, f.origin.y + f.size.height, f.size.width, h));
            m->setZPosition(1);
            m->framesUpdated();
        }
    }
    if (auto g = glow()) g->setFrame(f);
    loadRows();
    refreshSelectionOverlay();
    refreshScrollBars();
}

void ZVListViewWidget::buildRows() {
    ZVMetalViewRenderer* r = renderer().get();
    // The old widgets must be detached before the containers are cleared further down, because
    // those containers are how this method finds them.
    for (auto& row : rowWidgets_) {
        row->setHidden(true);
        removeSubWidget(row);
    }
    for (auto& weak : selectionOverlays_)
        if (auto o = weak.lock()) {
            o->setHidden(true);
            removeSubWidget(o);
        }
    // The border is added again after the rows. Left in place, it would come before the new rows
    // among the children.
    if (auto border = borderFrame()) {
        border->setHidden(true);
        removeSubWidget(border);
    }
    rowWidgets_.clear();
    selectionOverlays_.clear();

    if (selectColor_.empty()) selectColor_ = kDefaultSelectColor;
    // The pool has one row more than numRows_, because a partly scrolled list shows pieces of a
    // row at both edges: 8 rows shifted by half a line touch 9 lines. The overlays need the same
    // count as the rows.
    for (int j = 0; j <= numRows_; ++j) {
        auto overlay = ZVFixedColorWidget::create({{"name", "selection_overlay"},
                                                   {"x", "3Ll"},
                                                   {"y", "0Tt"},
                                                   {"width", "-6"},
                                                   {"height", lineHeightPercentString_},
                                                   {"userInteractionEnabled", "NO"},
                                                   {"color", selectColor_},
                                                   {"alpha", format("%f", selectAlpha_)}},
                                                  r, wip_);
        if (overlay) {
            addSubWidget(overlay);
            overlay->configure(r);
        }
        // A failed overlay is stored as well, so the later ones keep the index of their row.
        selectionOverlays_.push_back(overlay);
    }
    // With a spacing of 10 a row gets x "10Ll" and width "-20". Its separator gets the opposite
    // values, "-10Ll" and "+20", which cancel the row's inset.
    const std::string side = std::to_string(sideSpacing_), twoSides = std::to_string(2 * sideSpacing_);
    for (int j = 0; j <= numRows_; ++j) {
        const std::string index = std::to_string(j);
        auto row = ZVWidget::create({{"name", "item" + index},
                                     {"text", "item" + index},
                                     {"userInteractionEnabled", "YES"},
                                     {"userInteractionPass", "YES"},
                                     {"x", side + "Ll"},
                                     {"y", "0Tt"},
                                     {"width", "-" + twoSides},
                                     {"height", lineHeightPercentString_}},
                                    r, wip_);
        addSubWidget(row);
        if (listLines_) {
            auto separator = ZVImageWidget::create({{"name", "separator" + index},
                                                    {"x", "-" + side + "Ll"},
                                                    {"y", "0Bb"},
                                                    {"width", "+" + twoSides},
                                                    {"height", "2"},
                                                    {"userInteractionEnabled", "NO"},
                                                    {"vectorStyle", "rect_default"}},
                                                   r, wip_);
            if (separator) row->addSubWidget(separator);
        }
        buildRowContent(row, j);
        row->configure(r);
        rowWidgets_.push_back(row);
    }
    auto border = ZVImageWidget::create({{"name", "listview_border"},
                                         {"x", "0Ll"},
                                         {"y", "0Tt"},
                                         {"width", "100%"},
                                         {"height", "100%"},
                                         {"userInteractionEnabled", "NO"},
                                         {"vectorStyle", "rect_border"}},
                                        r, wip_);
    if (border) {
        addSubWidget(border);
        border->configure(r);
    }
    borderFrame_ = border;
}

// The name "labelWidget" is what rowLabel searches for, so the two must stay the same. The text
// set here is a filler until refreshRowContent writes the item's text; if no label can be created,
// the row simply has none.
void ZVListViewWidget::buildRowContent(const std::shared_ptr<ZVWidget>& row, int j) {
    ZVMetalViewRenderer* r = renderer().get();
    auto label = ZVTextWidget::create({{"name", "labelWidget"},
                                       {"text", "name" + std::to_string(j)},
                                       {"textStyle", "ListViewItem"},
                                       {"userInteractionEnabled", "NO"},
                                       {"x", format("%fLl", labelOffsetX_)},
                                       {"y", "0Mm"},
                                       {"width", "100%"},
                                       {"height", "100%"}},
                                      r, wip_);
    if (!label) return;
    row->addSubWidget(label);
    label->configure(r);
}

// A line without an item leaves the label as it is, so callers hide such a row. An item without a
// "text" entry clears the label, otherwise the reused row would still show its previous line.
void ZVListViewWidget::refreshRowContent(ZVWidget& row, int line) {
    if (!lineExists(line)) return;
    auto label = rowLabel(row);
    if (!label) return;
    auto it = items_[size_t(line)].find("text");
    label->setText(it == items_[size_t(line)].end() ? std::string() : it->second);
    label->updateFrame();
}

void ZVListViewWidget::placeRow(ZVWidget& row, int i) {
    // Position i in the pool stands for line i + lineOffset_. With a line height of 30,
    // totalOffsetY_ 75 and lineOffset_ 2, row 0 lies 15 above the frame's top and row 1 lies 15
    // below it.
    const double y = frame().origin.y + lineHeight_ * (i + lineOffset_) - totalOffsetY_;
    const CGPoint at = row.location();
    if (at.y != y) row.setLocation(CGPoint{at.x, y}, true);
}

// Refills the whole pool without rotating it, and first updates the line height: 12.5 percent of a
// height of 240 is 30. prevLineOffset_ is not touched here, so it should already equal
// lineOffset_; the overlays read their line numbers from it.
void ZVListViewWidget::loadRows() {
    lineHeight_ = lineHeightPercent_ * 0.01 * frame().size.height;
    for (size_t i = 0; i < rowWidgets_.size(); ++i) {
        ZVWidget& row = *rowWidgets_[i];
        const int line = int(i) + lineOffset_;
        if (!items_.empty() && lineExists(line)) {
            refreshRowContent(row, line);
            row.setHidden(false);
        } else {
            row.setHidden(true);
        }
        placeRow(row, int(i));
    }
    refreshSelectionOverlay();
    refreshScrollBars();
}

// Brings the pool from prevLineOffset_ to lineOffset_. Small moves reuse the rows that stay in
// view, so only rows entering at an edge get new text. The difference is taken in double to keep
// clear of int overflow.
void ZVListViewWidget::refreshRows() {
    const int count = int(rowWidgets_.size());
    if (count > 0 && std::abs(double(lineOffset_) - prevLineOffset_) >= count) {
        // A jump of a screenful or more leaves no row in place: refill them all at once instead
        // of rotating one row per line passed.
        prevLineOffset_ = lineOffset_;
        for (int i = 0; i < count; ++i) {
            ZVWidget& row = *rowWidgets_[size_t(i)];
            const int line = lineOffset_ + i;
            if (lineExists(line)) refreshRowContent(row, line);
            row.setHidden(!lineExists(line));
        }
    } else if (count > 0) {
        while (prevLineOffset_ < lineOffset_) {
            auto row = rowWidgets_.front();
            rowWidgets_.erase(rowWidgets_.begin());
            rowWidgets_.push_back(row);
            prevLineOffset_ += 1;
            const int line = prevLineOffset_ + count - 1;
            // A row with no line to show is hidden rather than left with another line's text.
            if (lineExists(line)) {
                refreshRowContent(*row, line);
                row->setHidden(false);
            } else {
                row->setHidden(true);
            }
        }
        // Scrolling up does the reverse: the bottom row moves to the top and takes the line just
        // before the old first one. It is shown first and hidden again if that line does not
        // exist, as can happen when the list is pulled above its start.
        while (prevLineOffset_ > lineOffset_) {
            auto row = rowWidgets_.back();
            rowWidgets_.pop_back();
            row->setHidden(false);
            rowWidgets_.insert(rowWidgets_.begin(), row);
            const int previous = prevLineOffset_;
            prevLineOffset_ -= 1;
            if (previous > 0 && lineExists(prevLineOffset_)) refreshRowContent(*row, prevLineOffset_);
            if (!lineExists(prevLineOffset_)) row->setHidden(true);
        }
    } else {
        prevLineOffset_ = lineOffset_;
    }
    // Placing runs even when no line was passed, since a scroll of a few pixels moves the rows
    // without changing lineOffset_.
    for (int i = 0; i < count; ++i) placeRow(*rowWidgets_[size_t(i)], i);
    refreshSelectionOverlay();
    refreshScrollBars();
}

// Rows rotate within the pool but overlays do not, so overlay i copies its y from whichever row is
// now at position i. This has to run after the rows are placed.
void ZVListViewWidget::refreshSelectionOverlay() {
    const size_t n = std::min(selectionOverlays_.size(), rowWidgets_.size());
    for (size_t i = 0; i < n; ++i) {
        auto overlay = selectionOverlays_[i].lock();
        ZVWidget& row = *rowWidgets_[i];
        if (overlay) {
            const CGPoint at = overlay->location();
            const double y = row.location().y;
            if (at.y != y) {
                overlay->setLocation(CGPoint{at.x, y}, true);
                overlay->refreshBuffers();
            }
        }
        const bool selected = isSelected(prevLineOffset_ + int(i));
        // Hidden and selected being equal means the overlay is in the wrong state, so setHidden is
        // called only for a real change.
        if (overlay && overlay->isHidden() == selected) overlay->setHidden(!selected);
        if (!textStyleToggle_) continue;
        auto label = rowLabel(row);
        if (!label) continue;
        if (selected) {
            if (label->getStyle() != textStyleSelected_) label->setStyle(textStyleSelected_);
        } else {
            if (label->getStyle() != textStyleDeselected_) label->setStyle(textStyleDeselected_);
            label->framesUpdated();
        }
    }
}

// --- items and selection ----------------------------------------------------------------------

void ZVListViewWidget::setItems(const std::vector<Item>& items, bool clear) {
    items_ = items;
    const int count = int(items_.size());
    const double height = frame().size.height;  // first, so the rows exist and lineHeight is current
    // The content is at least as high as the frame, so a short list has nothing to scroll: 3 lines
    // of 30 in a frame of 240 count as 240.
    contentHeight_ = std::max(height, lineHeight_ * count);
    const int rows = int(rowWidgets_.size());
    // Goes back to the top when the items no longer fill the pool or the list now ends far above
    // the old offset. With 9 rows and offset 40, 25 items reset it because 25 + 9 is less than 40;
    // 35 items do not.
    if (count + rows < lineOffset_ || count < rows) {
        lineOffset_ = prevLineOffset_ = 0;
        totalOffsetY_ = 0;
        bounceOffset_ = 0;
    }
    if (clear) {
        selectedItems_.clear();
    } else {
        // Selection survives by line number, not by item: a kept line marks whatever item now
        // stands there. Lines past the new end are dropped.
        std::set<int> kept;
        for (int line : selectedItems_)
            if (line < count) kept.insert(line);
        selectedItems_ = std::move(kept);
    }
    if (auto label = noItemsLabel()) label->setHidden(count > 0);
    loadRows();
}

bool ZVListViewWidget::isLastestSelectionVisible() const {
    const int at = latestSelectedLine_ - lineOffset_;
    return at >= 0 && at < int(rowWidgets_.size()) - 1;
}

// Setting both offsets together lets loadRows refill the pool with no rotation left to do. The
// index is not limited here, so callers must pass a sensible one.
void ZVListViewWidget::scrollToIndex(int index) {
    lineOffset_ = prevLineOffset_ = index;
    totalOffsetY_ = lineHeight_ * index;
    loadRows();
}

void ZVListViewWidget::setSelectedLine(int line, bool notify) {
    const int count = int(items_.size());
    // A line outside the items, such as from a tap below the last one, scrolls to the top and
    // leaves the selection and the delegate alone.
    if (line < 0 || items_.empty() || line >= count) {
        scrollToIndex(0);
        return;
    }
    // Choosing a selected line removes it, and choosing another adds it while there is room. With
    // a limit of 1 the new line replaces the old; with a higher limit already reached, the choice
    // is ignored, though the refresh and notification below still happen.
    if (allowSelectionToggle_) {
        if (isSelected(line)) {
            selectedItems_.erase(line);
            if (selectedItems_.empty()) latestSelectedLine_ = -1;
        } else if (int(selectedItems_.size()) < maxSelections_) {
            selectedItems_.insert(line);
            latestSelectedLine_ = line;
            if (!isLastestSelectionVisible()) scrollToIndex(line);
        } else if (maxSelections_ == 1 && selectedItems_.size() == 1) {
            selectedItems_.erase(latestSelectedLine_);
            selectedItems_.clear();  // the one selection, whatever latestSelectedLine says
            selectedItems_.insert(line);
            latestSelectedLine_ = line;
            if (!isLastestSelectionVisible()) scrollToIndex(line);
        }
    } else if (line != latestSelectedLine_ || !notify) {
        selectedItems_ = {line};
        latestSelectedLine_ = line;
        // Never above the first line when there are fewer items than rows.
        if (!isLastestSelectionVisible()) scrollToIndex(std::max(0, std::min(count - numRows_, line)));
    }
    refreshRows();
    // Comes last, so the delegate sees the finished selection and scroll position.
    if (notify) selectedLineHasChanged();
}

// Meant for lists with a single selection; with a higher limit it gives just the latest line and
// logs a warning. The result is -1 after the last selected line was toggled off.
int ZVListViewWidget::getSelectedLine() const {
    if (maxSelections_ > 1) zvLog("%s", ("WARNING! ListView " + name() + " can contain multiple selected items").c_str());
    return latestSelectedLine_;
}

void ZVListViewWidget::selectedLineHasChanged() {
    if (auto d = delegate()) d->listViewWidgetHasChanged(*this);
}

// --- gestures ---------------------------------------------------------------------------------

int ZVListViewWidget::selectionFromLocation(CGPoint p) {
    double y = p.y;
    if (auto r = renderer())
        if (auto view = r->metalView()) y = view->locationInContent(p).y;
    if (!(lineHeight_ > 0) || !std::isfinite(y)) return -1;
    return linesIn(y - frame().origin.y + totalOffsetY_, lineHeight_);
}

int ZVListViewWidget::selectionFromTapGesture(const platform::ui::GestureRecognizer& gesture) {
    return selectionFromLocation(locationInMetalView(gesture));
}

void ZVListViewWidget::handleTap(const platform::ui::GestureRecognizer& gesture) {
    setSelectedLine(selectionFromTapGesture(gesture), true);
}

void ZVListViewWidget::tapGesture(const platform::ui::GestureRecognizer& gesture) {
    // With singleTapSelect off, a single tap does nothing and selecting is left to the double tap.
    if (singleTapSelect_) handleTap(gesture);
}

void ZVListViewWidget::doubleTapGesture(const platform::ui::GestureRecognizer& gesture) {
    // The line is selected first, so a delegate that takes double taps can already read the new
    // selection.
    handleTap(gesture);
    if (auto d = delegate())
        if (d->takesDoubleTap()) d->doubleTapGestureReceived(*this);
}

void ZVListViewWidget::longerPressGestureDown(const platform::ui::GestureRecognizer& gesture) {
    // longPressSelection_ is -1 while no press is being tracked. Any other value blocks a second
    // press from starting before the first has ended.
    if (!supportsLongerPress_ || longPressSelection_ != -1) return;
    const int line = selectionFromTapGesture(gesture);
    if (auto d = delegate()) d->longerPressGestureDown(*this, line);
    longPressSelection_ = line;
}

void ZVListViewWidget::longerPressGestureUp(const platform::ui::GestureRecognizer&) {
    if (!supportsLongerPress_ || longPressSelection_ == -1) return;
    const int line = longPressSelection_;
    // Cleared before the delegate is called, so a nested call finds the press already finished.
    // The delegate gets the line stored at the start of the press, even if the list has scrolled
    // since.
    longPressSelection_ = -1;
    if (auto d = delegate()) d->longerPressGestureUp(*this, line);
}

void ZVListViewWidget::longerPressGestureCancelled(const platform::ui::GestureRecognizer&) {
    if (!supportsLongerPress_ || longPressSelection_ == -1) return;
    const int line = longPressSelection_;
    longPressSelection_ = -1;
    if (auto d = delegate()) d->longerPressGestureCancelled(*this, line);
}

void ZVListViewWidget::setHidden(bool hidden) {
    if (hidden == isHidden()) return;
    ZVScrollWidget::setHidden(hidden);
    // Requested only on a change from hidden to shown; the early return above filters out repeated
    // calls.
    if (!hidden) needsFrameUpdate(true);
}

// --- scroll step with bounce ------------------------------------------------------------------

void ZVListViewWidget::handleScrollingX(double a, double b) {
    // A single NaN or infinite delta would otherwise stay in the running offsets for good, so it
    // counts as no movement.
    if (!std::isfinite(a)) a = 0;
    if (!std::isfinite(b)) b = 0;
    if (naturalDirection_) a = -a, b = -b;
    const CGRect f = frame();
    if (horizontalScrolling_ && a != 0) {
        // Horizontal movement has no bounce and stops at the edges. With content 500 wide, a frame
        // of 240 and offset 200, a delta of 100 is cut to the remaining 60.
        const double step =
            a < 0 ? std::max(a, -totalOffsetX_) : std::min(a, std::max(contentWidth_ - (totalOffsetX_ + f.size.width), 0.0));
        totalOffsetX_ += step;
    }
    if (verticalScrolling_) {
        const double O = totalOffsetY_, B = bounce_, C = contentHeight_, H = f.size.height;
        const double v = momentum_.y, p = pendingMomentumVelocity_.y;
        double k = bounceOffset_;
        const double d = b;
        double step = 0;
        if (d < 0) {
            // Above the first line the pull is negative (the settling step below relies on it):
            // the content may go up to -k above the start, and never more than `bounce`.
            double L = -O;
            // Only a delta that would pass the start touches the bounce. With B 100, O 0, no
            // momentum and a pending velocity, d -50 gives k = 0.1 * (-50 + 20) = -3, so the
            // content moves by 3 instead of 50. Under momentum the old k is cut to a fifth first,
            // and the momentum itself shrinks by a fifth.
            if (B != 0 && d < L) {
                if (v != 0) {
                    momentum_.y *= 0.8;
                    k = 0.2 * k + 0.1 * std::min(d + 0.2 * B, 0.0);
                } else if (p != 0) {
                    k = k + 0.1 * std::min(d + 0.2 * B, 0.0);
                }
                k = std::max(k, -B);
                L = k - O;
            }
            step = std::max(d, L);
        } else if (d > 0) {
            double L = std::max(C - (O + H), 0.0);
            // The mirror case at the end, with a positive k of at most B. For C 600, H 240 and O
            // 360, a delta that makes k 3 moves the offset to 363.
            if (B != 0 && d > L) {
                if (v != 0) {
                    momentum_.y *= 0.8;
                    k = 0.2 * k + 0.1 * std::max(d - 0.21 * B, 0.0);
                } else if (p != 0) {
                    k = k + 0.1 * std::max(d - 0.2 * B, 0.0);
                }
                k = std::min(k, B);
                L = C - (O + H) + k;
            }
            step = std::min(d, L);
        } else if (B == 0) {
            // Without bounce, only a negative offset needs correcting, and it returns to 0 in one
            // step.
            step = std::max(0.0, -O);
        } else {
            // Each call with no delta keeps a fifth of the bounce: -6 becomes -1.2, then -0.24,
            // and the next value, -0.048, snaps to 0 so the settling ends.
            k = 0.2 * k;
            if (k > -0.1 && k < 0.1) k = 0;
            // Brings the offset to k past whichever edge was crossed. At the start, O -6 with k
            // -1.2 moves by 4.8. At the end, O 363 with C 600, H 240 and k 0.6 moves by -2.4 to
            // 360.6. The same step pulls the list back when its content has become shorter.
            step = std::max(std::min(0.0, C - (O + H) + k), k - O);
        }
        totalOffsetY_ += step;
        bounceOffset_ = k;
    }
    // Must follow the offset change and come before refreshRows, which rotates the rows towards
    // this line.
    lineOffset_ = linesIn(totalOffsetY_, lineHeight_);
    refreshRows();
}
