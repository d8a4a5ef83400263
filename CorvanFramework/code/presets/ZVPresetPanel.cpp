// SPDX-License-Identifier: GPL-3.0-or-later
// The presets panel's own behaviour: set-up, the description and its placeholder, the phone's
// keyboard avoidance, rearranging presets by long press and drag, the drag picture, the fade mask
// and the main screen's two questions (preferred height, preview position).

#include "ZVPresetPanel.h"

#include <algorithm>
#include <cmath>

#include "ZVCloseButton.h"
#include "ZVDescriptionButton.h"
#include "ZVDevice.h"
#include "ZVPresetSearchField.h"
#include "ZVPresetTableViewManager.h"
#include "foundation/MainQueue.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/Compositor.h"
#include "ui/canvas/Image.h"
#include "ui/views/ImageView.h"

using platform::ui::AffineTransform;
using platform::ui::Color;
using platform::ui::GestureState;
using platform::ui::IndexPath;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::ViewNode;

// Both names are observed on the default notification centre from awakeFromNib. The show
// notification may carry the keyboard's height in its user info under "height", as a double or an
// int.
const char* const ZVKeyboardWillShowNotification = "ZV:KeyboardWillShow";
const char* const ZVKeyboardWillHideNotification = "ZV:KeyboardWillHide";

namespace {

// A view's frame in the coordinates of an ancestor (or of any view of the same window).
Rect presetPanelRectOf(const ViewNode& view, const ViewNode& in) {
    // Only the origin travels through window coordinates. Width and height are copied from the
    // frame, so the result is right only while no scaling lies between the two views.
    const Point origin = in.convertFromWindow(view.convertToWindow(Point{0, 0}));
    const Rect f = view.frame();
    return Rect{origin, f.width, f.height};
}

Point presetPanelCentreOf(const Rect& r) { return Point{r.origin.x + r.width / 2, r.origin.y + r.height / 2}; }

// Moves the view without resizing it: a 200 by 40 view centred on (150, 300) gets its origin at
// (50, 280).
void setPresetPanelCentre(ViewNode& view, Point centre) {
    const Rect f = view.frame();
    view.setFrame(Rect{{centre.x - f.width / 2, centre.y - f.height / 2}, f.width, f.height});
}

// The row of a list under a point of the panel: the point must lie across the list's width; along
// it, rows scrolled out of view count too (a finger just above or below the list).
std::optional<IndexPath> presetPanelRowUnder(const platform::ui::TableView* table, const ViewNode& panel, Point inPanel) {
    if (!table) return std::nullopt;
    const Point p = table->convertFromWindow(panel.convertToWindow(inPanel));
    // The width test is half open, so a point exactly on the right edge is outside. There is no
    // matching test on y, which lets a drag reach rows beyond the visible part of the list.
    if (!(p.x >= 0 && p.x < table->frame().width)) return std::nullopt;
    return table->indexPathForRowAtPoint(p);
}

platform::ui::Font presetPanelPlaceholderFont() {
    // Fonts are tried in order of preference. The last call takes the fallback name, so the
    // function has a font to return even when neither named font is installed.
    if (auto font = platform::ui::Font::named("TradeGothicLTCom-Cn18", 17)) return *font;
    if (auto font = platform::ui::Font::named("DejaVu Sans Condensed", 17)) return *font;
    return platform::ui::Font::namedOrFallback(platform::ui::kFallbackFontName, 17);
}

// Paints the fade mask over the lists. The platform's views have no masks, so the panel's own
// opaque background is laid over the rows wherever the mask lets less than all of them through:
// over an opaque panel the two look the same.
class PresetPanelMaskView final : public ViewNode {
public:
    // The view keeps a plain reference to the panel, so it must not be drawn after the panel is
    // gone. Interaction is off because it lies in front of the lists and would otherwise catch the
    // touches meant for the rows.
    explicit PresetPanelMaskView(const ZVPresetPanel& panel) : panel_(panel) { setUserInteractionEnabled(false); }

    void draw(platform::ui::Canvas& canvas, Rect) override {
        // Without a mask nothing is painted and the rows show in full.
        const auto& mask = panel_.maskLayer();
        if (!mask) return;
        const Color bg = ZVPresetPanel::backgroundColour();
        const double height = bounds().height;
        // One column per list: the shapes of a list share its x range.
        std::vector<std::pair<double, double>> columns;
        // Columns are matched by exact equality of their x ranges. That works because
        // generateMaskLayer builds all shapes of one list from the same table frame; a shape with
        // a slightly different range would become a second column and be painted over the first.
        auto addColumn = [&](const Rect& r) {
            const std::pair<double, double> c{r.minX(), r.maxX()};
            if (r.width > 0 && std::find(columns.begin(), columns.end(), c) == columns.end()) columns.push_back(c);
        };
        for (const auto& r : mask->opaque) addColumn(r);
        for (const auto& g : mask->gradients) addColumn(g.rect);
        for (const auto& column : columns) {
            // Plain names, not a structured binding: the lambda below captures them.
            const double x0 = column.first, x1 = column.second;
            // One sample in the middle stands for the whole width, as the shapes span their column
            // and the alpha changes only with y.
            const double x = (x0 + x1) / 2;
            // Bands of one point, runs of equal alpha drawn as one rectangle.
            double runStart = 0, runAlpha = -1;
            // Paints the run that ends here with the inverse of the mask: a mask alpha of 0.25
            // gives background at 0.75. Runs with alpha 1 need no paint, and the starting value -1
            // means that no run is open yet.
            auto flush = [&](double end) {
                if (runAlpha >= 0 && runAlpha < 1 && end > runStart) {
                    canvas.setFillColor(Color{bg.red, bg.green, bg.blue, 1 - runAlpha});
                    canvas.fillRect(Rect{{x0, runStart}, x1 - x0, end - runStart});
                }
            };
            for (double y = 0; y < height; y += 1) {
                // The alpha is taken at the middle of the band and rounded to steps of 1/255, so
                // that neighbouring bands can compare equal and merge into one rectangle.
                const double a = std::round(mask->alphaAt(Point{x, y + 0.5}) * 255) / 255;
                if (a != runAlpha) {
                    flush(y);
                    runStart = y;
                    runAlpha = a;
                }
            }
            // The loop closes a run only when the alpha changes, so the last one has to be closed
            // here.
            flush(height);
        }
    }

private:
    const ZVPresetPanel& panel_;
};

}  // namespace

// The strongest shape at the point wins: opaque rectangles give 1, gradients interpolate from top
// to bottom, and a point in no shape gets 0. In a gradient from 0 to 1 that starts at y 0 and is
// 20 high, a point at y 5 gets 0.25.
double ZVPresetPanelMask::alphaAt(Point p) const {
    double alpha = 0;
    for (const Rect& r : opaque)
        if (r.contains(p)) alpha = 1;
    for (const Gradient& g : gradients) {
        // The height test also keeps the division below from dividing by zero.
        if (!g.rect.contains(p) || g.rect.height <= 0) continue;
        const double t = (p.y - g.rect.origin.y) / g.rect.height;
        alpha = std::max(alpha, g.topAlpha + (g.bottomAlpha - g.topAlpha) * t);
    }
    return std::clamp(alpha, 0.0, 1.0);
}

const Color& ZVPresetPanel::backgroundColour() {
    // The alpha of 1 matters: the mask view hides rows by painting this colour over them.
    static const Color colour{0.114, 0.118, 0.125, 1};
    return colour;
}

ZVPresetPanel::ZVPresetPanel(Rect frame) : ViewNode(frame) {}

// The observer callbacks capture this panel, and the default centre lives on after it, so the
// tokens kept at set-up are given back here.
ZVPresetPanel::~ZVPresetPanel() {
    for (auto token : keyboardObservers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// ---- set-up

void ZVPresetPanel::awakeFromNib() {
    // With both offsets at zero the fade at the bottom ends exactly at the lower edge of the
    // lists; a larger offset moves it up by that much.
    bankMaskHeightOffset_ = presetMaskHeightOffset_ = 0;
    if (views_.presetNewButton) views_.presetNewButton->setTitle("NEW PRESET");
    if (views_.presetSaveButton) views_.presetSaveButton->setTitle("SAVE PRESET");
    if (views_.presetDeleteButton) views_.presetDeleteButton->setTitle("DELETE PRESET");
    if (views_.bankNewButton) views_.bankNewButton->setTitle("NEW BANK");

    if (auto& description = views_.descriptionView) {
        description->setBorderWidth(1);
        description->setBorderColor(Color{0.244, 0.236, 0.228, 1});
        descriptionPlaceholder_ = std::make_shared<platform::ui::LabelView>(Rect{{0, 0}, 0, 17});
        descriptionPlaceholder_->setText(kPlaceholderText);
        descriptionPlaceholder_->setTextAlignment(platform::ui::TextAlignment::Center);
        descriptionPlaceholder_->setFont(presetPanelPlaceholderFont());
        descriptionPlaceholder_->setBackgroundColor(Color{0, 0, 0, 0});
        descriptionPlaceholder_->setTextColor(Color{1, 1, 1, 0.4});
        // The label lies in front of the description, so it must let taps through for editing to
        // start.
        descriptionPlaceholder_->setUserInteractionEnabled(false);
        descriptionPlaceholder_->setHidden(false);
        description->addSubview(descriptionPlaceholder_);
        description->bringSubviewToFront(descriptionPlaceholder_.get());
    }
    if (auto& empty = views_.searchEmptyLabel) {
        empty->setText(kNoSearchResultsText);
        empty->setFont(presetPanelPlaceholderFont());
        empty->setTextColor(Color{1, 1, 1, 0.4});
        empty->setBackgroundColor(Color{0, 0, 0, 0});
        empty->setUserInteractionEnabled(false);
        empty->setHidden(true);
    }

    // Each run of this method adds another pair of observers and another recognizer, so set-up has
    // to happen once per panel. The callbacks test a weak token first and do nothing once the
    // panel is destroyed.
    platform::NotificationCenter& centre = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<int> alive = alive_;
    keyboardObservers_.push_back(centre.addObserver(ZVKeyboardWillShowNotification, [this, alive](const platform::Notification& n) {
        if (alive.lock()) keyboardWillShow(n);
    }));
    keyboardObservers_.push_back(centre.addObserver(ZVKeyboardWillHideNotification, [this, alive](const platform::Notification& n) {
        if (alive.lock()) keyboardWillHide(n);
    }));

    longPressSnapshot_.reset();
    longPressSourceIndexPath_.reset();
    // The recognizer sits on the preset table, but its handler works in panel coordinates, so a
    // drag can leave that table and end over the bank list.
    longPress_ = std::make_shared<platform::ui::LongPressGestureRecognizer>();
    longPress_->addTarget([this, alive](platform::ui::GestureRecognizer& r) {
        if (alive.lock()) longPressGestureRecognized(r);
    });
    if (views_.presetTable) views_.presetTable->addGestureRecognizer(longPress_);
    maskLayer_.reset();
}

// ---- description

void ZVPresetPanel::updateDescriptionPlaceholder(bool editing) {
    // The placeholder shows only while the description is empty and not being edited. The caller
    // passes the editing state; the text is read here.
    if (!descriptionPlaceholder_) return;
    const bool hasText = views_.descriptionView && !views_.descriptionView->text().empty();
    descriptionPlaceholder_->setHidden(editing || hasText);
}

void ZVPresetPanel::descriptionButtonPressed() {
    auto manager = tableViewManager();
    // The library's flag, or the description view itself while the lists' connection edits it.
    const bool editing = (manager && manager->editingDescription()) ||
                         (views_.descriptionView && views_.descriptionView->isEditing());
    // A press during editing only ends the editing and leaves the description open. Otherwise the
    // button's selected state decides between hiding and showing.
    if (!editing) {
        if (views_.descriptionButton && views_.descriptionButton->isSelected())
            hideDescription();
        else
            showDescription();
    }
    if (views_.descriptionView) views_.descriptionView->endEditing(true);
    setNeedsLayout();
}

void ZVPresetPanel::showDescription() {
    auto& view = views_.descriptionView;
    if (!view) return;
    const double height = constraints_.descriptionHeight.constant();
    // Already open at full height: nothing is touched, so the placeholder is not brought back over
    // a description in use.
    if (!view->isHidden() && view->frame().height == height) return;
    if (views_.descriptionButton) views_.descriptionButton->setSelected(true);
    updateDescriptionPlaceholder(false);
    const Rect f = view->frame();
    view->setFrame(Rect{f.origin, f.width, height});
    view->setHidden(false);
}

// The button is deselected even when there is no description view, so the next press counts as a
// request to show.
void ZVPresetPanel::hideDescription() {
    if (views_.descriptionButton) views_.descriptionButton->setSelected(false);
    auto& view = views_.descriptionView;
    if (!view) return;
    const Rect f = view->frame();
    view->setFrame(Rect{f.origin, f.width, 0});
    view->setHidden(true);
}

void ZVPresetPanel::setHidden(bool hidden) {
    ViewNode::setHidden(hidden);
    // Description editing ends on showing as well as on hiding; the search field gives up the
    // keyboard only on hiding.
    if (views_.descriptionView) views_.descriptionView->endEditing(true);
    // Typing into a field no one sees would leave the note keys dead.
    if (hidden && views_.searchField && views_.searchField->textField()->isFirstResponder())
        views_.searchField->textField()->resignFirstResponder();
}

// Returns false without trying when the panel or the field is hidden, so that typing does not go
// to a field the user can't see.
bool ZVPresetPanel::focusSearchField() {
    auto& field = views_.searchField;
    if (!field || isHidden() || field->isHidden()) return false;
    return field->focus();
}

// ---- the phone's keyboard

void ZVPresetPanel::keyboardWillShow(const platform::Notification& note) {
    if (!ZVDevice::iPhone()) return;
    // Without a usable "height" entry the keyboard counts as 0 and the enlarged description
    // reaches down to the bottom of the screen.
    double keyboard = 0;
    if (auto it = note.userInfo.find("height"); it != note.userInfo.end()) {
        if (const double* d = std::get_if<double>(&it->second)) keyboard = *d;
        if (const int* i = std::get_if<int>(&it->second)) keyboard = *i;
    }
    const CGSize screen = ZVDevice::facts().screenBounds;
    const Rect close = views_.closeButton ? views_.closeButton->frame() : Rect{};
    const double panelY = frame().origin.y;
    auto& c = constraints_;
    c.descriptionZoomedLeading.setConstant(0);
    // In landscape the description goes to the left of the close button, level with its top.
    // Otherwise it takes the full width, 3 points below the button. Its height is what the
    // keyboard leaves: in portrait, with screen 667, keyboard 216, panel at 20 and button at 10
    // with height 30, the top is 43 and the height 667 - (216 + 43 + 20) = 388.
    if (ZVDevice::landscape()) {
        c.descriptionZoomedTop.setConstant(close.origin.y);
        c.descriptionZoomedWidth.setConstant(close.origin.x - c.closeButtonTrailing.constant());
        c.descriptionZoomedHeight.setConstant(screen.height - (keyboard + close.origin.y + panelY));
    } else {
        const double top = close.origin.y + 3 + close.height;
        c.descriptionZoomedTop.setConstant(top);
        c.descriptionZoomedWidth.setConstant(screen.width);
        c.descriptionZoomedHeight.setConstant(screen.height - (keyboard + top + panelY));
    }
    c.zoomedDescription = true;
    setNeedsLayout();
}

void ZVPresetPanel::keyboardWillHide(const platform::Notification&) {
    if (!ZVDevice::iPhone()) return;
    // Only the flag is cleared. The enlarged sizes stay behind and are worked out afresh at the
    // next show.
    constraints_.zoomedDescription = false;
    setNeedsLayout();
}

// ---- rearranging presets

void ZVPresetPanel::cancelRearrangeGestureRecognizer() {
    if (!longPress_) return;
    // Switching off and straight on again drops the press in progress and leaves the recognizer
    // ready for the next one.
    longPress_->setEnabled(false);
    longPress_->setEnabled(true);
}

std::shared_ptr<ViewNode> ZVPresetPanel::customSnapshotFromView(ViewNode& view) {
    const double scale = ZVDevice::facts().mainScreenScale > 0 ? ZVDevice::facts().mainScreenScale : 1.0;
    auto snapshot = std::make_shared<platform::ui::ImageView>(view.frame());
    // If rendering yields nothing, the picture stays empty but is still returned, so the drag goes
    // on without a visible image.
    if (auto pixels = platform::ui::renderView(view, scale))
        snapshot->setImage(platform::ui::Image::make(std::move(*pixels), scale));
    // The shadow falls outside the view's bounds and would be cut off by clipping.
    snapshot->setClipsToBounds(false);
    snapshot->setCornerRadius(0);
    snapshot->setShadowOffset(Point{-5, 0});
    snapshot->setShadowRadius(5);
    snapshot->setShadowOpacity(0.4);
    snapshot->setUserInteractionEnabled(false);
    return snapshot;
}

// A drag runs through three stages: began records the source row and makes the picture, changed
// moves the picture and swaps rows, and the end goes to dragEnded. The source row and the picture
// together mark a drag as active; later stages return early when either is missing.
void ZVPresetPanel::longPressGestureRecognized(platform::ui::GestureRecognizer& recognizer) {
    auto manager = tableViewManager();
    if (!manager || manager->selectedBankIsTutorial()) return;
    auto presetTable = views_.presetTable;
    if (!presetTable) return;
    const Point finger = recognizer.locationInView(this);
    // The finger's row and the list's rectangle are worked out anew for each event, since the list
    // may have scrolled or been reloaded in between.
    const std::optional<IndexPath> presetRow = presetPanelRowUnder(presetTable.get(), *this, finger);
    const Rect presetList = presetPanelRectOf(*presetTable, *this);

    switch (recognizer.state()) {
        case GestureState::began: {
            // A refusal records nothing, so the later events of the same press have no drag to act
            // on.
            if (!presetRow || !manager->canIndexMove(static_cast<long>(presetRow->row))) return;
            auto cell = presetTable->cellForRowAtIndexPath(*presetRow);
            if (!cell) return;
            longPressSourceIndexPath_ = presetRow;
            longPressSnapshot_ = customSnapshotFromView(*cell);
            // The picture starts centred across the list at the finger's height, and fully
            // transparent, so that it can fade in while the real cell fades out.
            setPresetPanelCentre(*longPressSnapshot_, Point{presetList.origin.x + presetList.width / 2, finger.y});
            longPressSnapshot_->setAlpha(0);
            addSubview(longPressSnapshot_);
            // The animation blocks hold the picture and the cell themselves, so both stay alive
            // even if the drag is over before the animation is.
            std::shared_ptr<ViewNode> snapshot = longPressSnapshot_;
            ViewNode::animate(
                kDragAnimationSeconds,
                [snapshot, cell] {
                    snapshot->setTransform(AffineTransform::scale(kDragScale, kDragScale));
                    snapshot->setAlpha(kDragAlpha);
                    cell->setAlpha(0);
                },
                [cell](bool) { cell->setHidden(true); });
            return;
        }
        case GestureState::changed: {
            if (!longPressSourceIndexPath_ || !longPressSnapshot_) return;
            const double h = longPressSnapshot_->frame().height;
            // Keeps the picture inside the panel and at most half its height below the list. With
            // height 40, panel height 600 and list bottom 500, a finger at 590 gives min(580, 520,
            // 590) = 520, and a finger at 5 gives 20.
            const double y = std::max(h / 2, std::min({bounds().height - h / 2, presetList.maxY() + h / 2, finger.y}));
            setPresetPanelCentre(*longPressSnapshot_, Point{finger.x, y});
            // The table follows only after the manager has accepted the exchange, so the list and
            // its data stay in step. The source then becomes the row under the finger: after
            // dragging row 3 onto row 4 the source is 4, and further movement within row 4 changes
            // nothing.
            if (presetRow && *presetRow != *longPressSourceIndexPath_ &&
                manager->exchangePresetsFrom(static_cast<long>(presetRow->row),
                                             static_cast<long>(longPressSourceIndexPath_->row))) {
                presetTable->moveRowAtIndexPath(*longPressSourceIndexPath_, *presetRow);
                longPressSourceIndexPath_ = presetRow;
                presetTable->reloadData();
                presetTable->layoutIfNeeded();
                // A finger beyond the list's edge can still name a row scrolled out of view;
                // bringing that row to the edge makes the list scroll along with the drag.
                if (finger.y < presetList.minY())
                    presetTable->scrollToRowAtIndexPath(*presetRow, platform::ui::TableViewScrollPosition::top, false);
                else if (finger.y > presetList.maxY())
                    presetTable->scrollToRowAtIndexPath(*presetRow, platform::ui::TableViewScrollPosition::bottom, false);
            }
            // The dragged row stays invisible under its picture.
            if (auto cell = presetTable->cellForRowAtIndexPath(*longPressSourceIndexPath_)) {
                // This is repeated for each event because a reload may give the row another cell,
                // which would appear beside the picture.
                cell->setAlpha(0);
                cell->setHidden(true);
            }
            return;
        }
        case GestureState::possible: return;
        // Every state not handled above finishes the drag in the same way, so the picture is
        // removed however the press ends.
        default: dragEnded(finger); return;
    }
}

// Ends the drag in one of two ways: over a bank's row the preset is offered to movePresetToBank,
// and if that is not set or declines, the preset stays at the row it has reached in its own list.
void ZVPresetPanel::dragEnded(Point finger) {
    if (!longPressSourceIndexPath_ || !longPressSnapshot_) return;
    auto manager = tableViewManager();
    auto presetTable = views_.presetTable;
    const IndexPath source = *longPressSourceIndexPath_;
    bool moved = false;
    if (auto bankRow = presetPanelRowUnder(views_.bankTable.get(), *this, finger); bankRow && movePresetToBank)
        moved = movePresetToBank(static_cast<long>(source.row), static_cast<long>(bankRow->row));

    // After a move to another bank the source row no longer stands for the dragged preset, so no
    // cell is faded in for it.
    std::shared_ptr<platform::ui::TableViewCell> cell =
        (!moved && presetTable) ? presetTable->cellForRowAtIndexPath(source) : nullptr;
    if (cell) {
        // The cell is shown again at alpha 0 first, so the animation can fade it in while the
        // picture fades out.
        cell->setHidden(false);
        cell->setAlpha(0);
    }
    // The picture glides to the middle of the list that received the preset, or stays at the
    // finger's x if there is no such list.
    const platform::ui::TableView* target = moved ? views_.bankTable.get() : presetTable.get();
    const double x = target ? presetPanelCentreOf(presetPanelRectOf(*target, *this)).x : finger.x;
    std::shared_ptr<ViewNode> snapshot = longPressSnapshot_;
    std::weak_ptr<int> alive = alive_;
    ViewNode::animate(
        kDragAnimationSeconds,
        [snapshot, cell, x, finger] {
            setPresetPanelCentre(*snapshot, Point{x, finger.y});
            snapshot->setTransform(AffineTransform::identity());
            snapshot->setAlpha(0);
            if (cell) cell->setAlpha(1);
        },
        [this, alive, snapshot, moved](bool) {
            // The panel may be destroyed while the animation runs, so its members are touched only
            // after this test.
            if (!alive.lock()) return;
            longPressSourceIndexPath_.reset();
            snapshot->removeFromSuperview();
            if (longPressSnapshot_ == snapshot) longPressSnapshot_.reset();
            if (moved) return;  // a move refreshes and stores the order itself
            if (refreshCurrentPresets) refreshCurrentPresets(false);
            // Exchanges during the drag are stored once, here at the end, after the list has been
            // refreshed.
            if (auto manager = tableViewManager()) manager->storeOrder();
        });
}

// ---- the fade mask

void ZVPresetPanel::generateMaskLayer() {
    // The old mask is dropped and its view hidden first, so that the early return below leaves the
    // lists unmasked instead of with a stale fade.
    maskLayer_.reset();
    if (views_.maskView) {
        views_.maskView->setHidden(true);
        views_.maskView->setNeedsDisplay();
    }
    if (presetMaskHidden_ || !views_.bankPresetLists || !views_.bankTable || !views_.presetTable) return;
    const double hl = views_.bankPresetLists->frame().height;
    const Rect bank = views_.bankTable->frame(), preset = views_.presetTable->frame();
    const double fade = kMaskFadeHeight;
    ZVPresetPanelMask mask;
    // Each list gets a fade in, an opaque middle and a fade out. With lists 400 high, a fade of 20
    // and an offset of 30, these cover 0 to 20, 20 to 350 and 350 to 370; the rest down to 400
    // lies in no shape and is painted over completely. Lists too short for a middle get one of
    // height 0.
    mask.opaque.push_back(Rect{{bank.origin.x, fade}, bank.width, std::max(0.0, hl - 2 * fade - bankMaskHeightOffset_)});
    mask.opaque.push_back(
        Rect{{preset.origin.x, fade}, preset.width, std::max(0.0, hl - 2 * fade - presetMaskHeightOffset_)});
    mask.gradients.push_back({Rect{{bank.origin.x, 0}, bank.width, fade}, 0, 1});
    mask.gradients.push_back({Rect{{bank.origin.x, hl - fade - bankMaskHeightOffset_}, bank.width, fade}, 1, 0});
    mask.gradients.push_back({Rect{{preset.origin.x, 0}, preset.width, fade}, 0, 1});
    mask.gradients.push_back({Rect{{preset.origin.x, hl - fade - presetMaskHeightOffset_}, preset.width, fade}, 1, 0});
    maskLayer_ = std::move(mask);
    // The mask view is made once and then reused; it reads the current mask from the panel each
    // time it draws.
    if (!views_.maskView) {
        views_.maskView = std::make_shared<PresetPanelMaskView>(*this);
    }
    // The view must be in front of both tables to cover their rows. It takes the bounds of
    // bankPresetLists, so the tables' frames used above have to be in that view's coordinates.
    if (views_.maskView->superview() != views_.bankPresetLists.get()) views_.bankPresetLists->addSubview(views_.maskView);
    views_.bankPresetLists->bringSubviewToFront(views_.maskView.get());
    views_.maskView->setFrame(views_.bankPresetLists->bounds());
    views_.maskView->setHidden(false);
    views_.maskView->setNeedsDisplay();
}

// ---- the main screen's questions

unsigned ZVPresetPanel::getPreferredHeight() {
    const double h = constraints_.panelHeight.constant();
    // The fraction is cut off, so 320.8 gives 320. Zero and negative heights give 0, as converting
    // a negative double to unsigned is undefined.
    return h > 0 ? static_cast<unsigned>(h) : 0;
}

double ZVPresetPanel::modularPreviewX(double previewWidth) {
    double right = bounds().width;
    if (views_.bankPresetListsContainer) right = presetPanelRectOf(*views_.bankPresetListsContainer, *this).maxX();
    // The smaller right edge counts, so a container wider than the preset list does not push the
    // preview away from the list.
    if (views_.presetTable) right = std::min(right, presetPanelRectOf(*views_.presetTable, *this).maxX());
    const double left = right + 20;
    const double w = bounds().width;
    // Centres the preview between the lists and the panel's right side, with 20 points free at
    // both ends. With panel width 1000 and lists ending at 480, left is 500 and a preview 300 wide
    // goes to 500 + (980 - 500 - 300) / 2 = 590. One 600 wide would come out at 440, so the
    // maximum keeps it at 500, clear of the lists.
    return std::max(left, left + (w - 20 - left - previewWidth) / 2);
}
