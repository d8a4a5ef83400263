// SPDX-License-Identifier: GPL-3.0-or-later
// The presets panel's layout pass: which device class's constants fit the panel's width, the
// buttons' visibility, the constants of the constraints, the mask offsets, and the placement of
// every view by those constants.
//
// How the constraints tie the views (the panel's interface description):
// - close button: its right edge `closeButtonTrailing` left of the panel's, top `closeButtonTop`,
//   a square `closeButtonHeight` wide; the description button the same size, its right edge
//   `descriptionButtonTrailing` left of the close button's left edge, its top
//   `descriptionButtonTop` below the close button's bottom;
// - New Preset: right edge `presetNewTrailing` left of the panel's, top `presetNewTop`, size
//   `presetNewWidth` x `presetNewHeight`; Save Preset below it (`presetSaveTop` gap, right edge
//   `presetSaveTrailing` left of New Preset's); Delete Preset: right edge `presetDeleteTrailing`
//   right of Save Preset's, top `presetDeleteTop` below Save Preset's bottom; New Bank: right edge
//   `bankNewTrailing` left of the panel's, top `bankNewTop`; the bank delete button below New Bank;
//   all of them `presetNewWidth` x `presetNewHeight`;
// - the lists' container at the panel's left edge from `bankListTop` down to the panel's foot,
//   `bankPresetListsContainerWidth` wide; the lists' view inside it `bankPresetListsWidth` wide
//   (the library slides it sideways on a phone); the bank list at `bankListLeading`,
//   `bankListWidth` wide, `bankListHeight` shorter than the lists' view; the preset list right of
//   it, `presetListWidth` wide, `presetListHeight` shorter; each separator a line along the right
//   edge of its list (the bank one `bankListSeperatorHeight` shorter than its list);
// - the description over the preset buttons: its top left corner (`descriptionLeading`,
//   `descriptionTop`) from New Preset's, `descriptionWidth` x `descriptionHeight`; while a phone's
//   keyboard is up, the zoomed set places it in the panel's own coordinates instead;
// - the current bank and preset names in the top row, left of the description button.

#include <algorithm>
#include <cmath>

#include "ZVCloseButton.h"
#include "ZVDescriptionButton.h"
#include "ZVDevice.h"
#include "ZVPresetPanel.h"
#include "ZVPresetSearchField.h"
#include "ZVPresetTableViewManager.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/MainQueue.h"

using platform::ui::Rect;
using platform::ui::ViewNode;

namespace {

// Tall-variant constants of the iPad classes 12 to 17.
struct PresetPanelTallPadRow {
    double presetNewWidth, bankListLeading, bankListWidth, presetListWidth, a, b;
};
PresetPanelTallPadRow presetPanelTallPadRow(int64_t type) {
    switch (type) {
        case 12: return {248, 59, 302, 310, 642, 640};
        case 13: return {256, 71, 312, 320, 672, 670};
        case 14: return {248.633, 71, 335.072, 342.842, 684.712, 714.820};
        default: return {256, 71, 345, 353, 705, 736};  // 15, 16, 17
    }
}

// Wide-variant constants of the iPad classes 12 to 17.
struct PresetPanelWidePadRow {
    double presetNewWidth, bankListWidth, presetListWidth, trailing;
};
PresetPanelWidePadRow presetPanelWidePadRow(int64_t type) {
    switch (type) {
        case 12: return {283, 345, 354, 133};
        case 13: return {256, 312, 320, 120};
        case 14: return {248.633, 345.755, 353.525, 116.547};
        case 15: return {256, 356, 364, 120};
        default: return {274.878, 382.252, 390.842, 128.849};  // 16, 17
    }
}

void setPresetPanelViewHidden(const std::shared_ptr<ViewNode>& view, bool hidden) {
    if (view) view->setHidden(hidden);
}

void setPresetPanelViewAlpha(const std::shared_ptr<ViewNode>& view, double alpha) {
    if (view) view->setAlpha(alpha);
}

}  // namespace

ZVPresetPanelLayoutClass ZVPresetPanel::resolveLayoutClass(int64_t type, bool landscape, bool plugin, double w) {
    const ZVPresetPanelLayoutClass same{type, landscape};
    // A pad in landscape narrower than its native width lays out as the 9.7-inch pad; that one
    // (and the 8.3-inch) below 1024 points as in portrait.
    auto padLandscape = [](int64_t t, double width) -> ZVPresetPanelLayoutClass {
        if (width < 1024) return {t, false};
        return {t, true};
    };
    switch (type) {
        case 19:
            // The desktop keeps its own layout at every window size (see updateConstraints).
            return same;
        case 14:
        case 15:
        case 16:
        case 17: {
            if (!landscape) return (plugin || w < 834) ? ZVPresetPanelLayoutClass{13, false} : same;
            const double native = type == 14 ? 1080 : type == 15 ? 1112 : type == 16 ? 1180 : 1194;
            if (w < native) return padLandscape(13, w);
            return same;
        }
        case 18:
            if (!landscape) {
                if (plugin || w < 1024) return resolveLayoutClass(15, false, plugin, w);
                return same;
            }
            if (w < 1366) return resolveLayoutClass(15, true, plugin, w);
            return same;
        case 12:
        case 13:
            if (landscape) return padLandscape(type, w);
            return same;
        case 6:
        case 7:
        case 8:
        case 10:
        case 11:
            if (!landscape) return w < 375 ? ZVPresetPanelLayoutClass{plugin ? 3 : 4, false} : same;
            if (w < 724) return {w >= 667 ? 4 : 3, true};
            return same;
        case 5:
            if (landscape && w < 736) return {w >= 667 ? 4 : 3, true};
            return same;
        case 4:
            if (!landscape && plugin && w < 375) return {3, false};
            if (landscape && w < 667) return {3, true};
            return same;
        default: return same;
    }
}

void ZVPresetPanel::updateConstraints() {
    auto screen = wip();
    const bool simplified = screen && screen->simplifiedOperation();
    const double toolbar = screen ? screen->visibleToolbarHeight() : 0;
    const double w = frame().width, boundsWidth = bounds().width;
    const Rect super = superview() ? superview()->frame() : frame();
    const double ws = super.width, hs = super.height;
    const auto overlay = screenOverlay();
    const double overlayHeight = overlay ? overlay->frame().height : hs;
    const int64_t type = ZVDevice::type();
    const bool phone = ZVDevice::iPhone();
    const bool plugin = ZVDevice::operatesAsPlugin();
    auto& c = constraints_;

    // 1. In the simplified preview only the lists remain.
    const bool buttonsHidden = simplified;
    setPresetPanelViewHidden(views_.closeButton, buttonsHidden);
    setPresetPanelViewHidden(views_.descriptionButton, buttonsHidden);
    setPresetPanelViewHidden(views_.presetNewButton, buttonsHidden);
    setPresetPanelViewHidden(views_.presetSaveButton, buttonsHidden);
    setPresetPanelViewHidden(views_.presetDeleteButton, buttonsHidden);
    setPresetPanelViewHidden(views_.bankNewButton, buttonsHidden);
    setPresetPanelViewHidden(views_.searchField, buttonsHidden);

    // 2.
    bankMaskHeightOffset_ = presetMaskHeightOffset_ = 0;
    presetMaskHidden_ = false;
    if (views_.bankTable) views_.bankTable->setClipsToBounds(false);
    if (views_.presetTable) views_.presetTable->setClipsToBounds(false);

    // 3. The bank delete button: the desktop's, while the description is closed.
    const bool descriptionHidden = !views_.descriptionView || views_.descriptionView->isHidden();
    setPresetPanelViewHidden(views_.bankDeleteButton, !(type == ZVDeviceTypes::Mac && descriptionHidden && !buttonsHidden));

    // 4. and 5.
    if (type >= 3) {
        const ZVPresetPanelLayoutClass cls = resolveLayoutClass(type, ZVDevice::landscape(), plugin, w);
        layoutClass_ = cls;
        const bool tall = !simplified && !cls.landscape;

        // 6.
        if (cls.type <= 11) {
            if (views_.closeButton) views_.closeButton->setInset(13);
            if (views_.descriptionButton) views_.descriptionButton->setInset(9);
            c.closeButtonTrailing.setConstant(8);
            c.closeButtonTop.setConstant(12);
            c.closeButtonHeight.setConstant(34);
            c.bankListSeperatorHeight.setConstant(0);
            double height = hs - toolbar;
            const double limit = std::max(overlayHeight - toolbar, kMinimumPanelHeight);
            if (height > limit) height = limit;
            c.panelHeight.setConstant(height);
            if (tall) {
                const double block = 2 * (c.presetSaveTop.constant() + c.presetNewHeight.constant());
                c.presetNewWidth.setConstant(ws / 2 - 30);
                const double gap = (ws - 2 * c.presetNewWidth.constant()) / 3;
                c.bankNewTrailing.setConstant(gap);
                c.presetNewTrailing.setConstant(ws - (c.presetNewWidth.constant() + gap));
                c.presetDeleteTrailing.setConstant(c.presetNewTrailing.constant() - gap);
                c.presetNewTop.setConstant(c.panelHeight.constant() - block);
                c.bankNewTop.setConstant(c.presetNewTop.constant() + c.presetNewHeight.constant() + c.presetSaveTop.constant());
                c.presetDeleteTop.setConstant(-(c.presetSaveTop.constant() + 2 * c.presetNewHeight.constant()));
                c.bankListTop.setConstant(50);
                c.bankListHeight.setConstant(block + 94);
                bankMaskHeightOffset_ = presetMaskHeightOffset_ = block;
                setPresetPanelViewAlpha(views_.bankSeperator, 0);
                setPresetPanelViewAlpha(views_.presetSeperator, 0);
                c.bankListWidth.setConstant(ws);
                c.presetListWidth.setConstant(ws);
                c.bankPresetListsWidth.setConstant(2 * ws);
                c.bankPresetListsContainerWidth.setConstant(ws);
                c.descriptionButtonTrailing.setConstant(10);
                c.descriptionButtonTop.setConstant(-c.closeButtonHeight.constant());
                c.descriptionWidth.setConstant(2 * c.presetNewWidth.constant() + 20);
                c.descriptionHeight.setConstant(116);
            } else {
                c.presetNewTop.setConstant(13);
                if (type == ZVDeviceTypes::iPhone6Plus) {
                    c.bankListTop.setConstant(50);
                    c.bankListHeight.setConstant(94);
                } else {
                    presetMaskHidden_ = true;
                    if (views_.bankTable) views_.bankTable->setClipsToBounds(true);
                    if (views_.presetTable) views_.presetTable->setClipsToBounds(true);
                    c.bankListTop.setConstant(0);
                    c.bankListHeight.setConstant(0);
                }
                c.presetNewWidth.setConstant(256);
                setPresetPanelViewAlpha(views_.bankSeperator, 1);
                setPresetPanelViewAlpha(views_.presetSeperator, 1);
                c.presetNewTrailing.setConstant(50);
                c.bankNewTrailing.setConstant(c.presetNewTrailing.constant());
                c.bankNewTop.setConstant(c.presetNewTop.constant() + 204);
                c.presetDeleteTrailing.setConstant(0);
                c.presetDeleteTop.setConstant(20);
                double listWidth = ws - 13 - (c.presetNewWidth.constant() + c.presetNewTrailing.constant());
                if (!cls.landscape) listWidth = ws * 2 / 3;
                c.bankListWidth.setConstant(listWidth);
                c.presetListWidth.setConstant(listWidth);
                c.bankPresetListsWidth.setConstant(2 * listWidth);
                c.bankPresetListsContainerWidth.setConstant(listWidth);
                c.descriptionButtonTrailing.setConstant(-c.closeButtonHeight.constant());
                c.descriptionButtonTop.setConstant(10);
                c.descriptionWidth.setConstant(256);
                c.descriptionHeight.setConstant(252);
            }
            if (plugin) {
                const ZVEdgeInsets insets = screen ? screen->safeAreaInsets() : ZVEdgeInsets{};
                c.bankListWidth.setConstant(c.bankListWidth.constant() - (insets.left + insets.right));
                c.presetListWidth.setConstant(c.bankListWidth.constant());
                c.bankPresetListsWidth.setConstant(c.bankListWidth.constant() + c.presetListWidth.constant());
                c.bankPresetListsContainerWidth.setConstant(c.bankListWidth.constant());
            }
        } else {
            double height = (cls.type <= 17 && tall) ? 680 : 550;
            if (screen) {
                // The desktop's panel ends above the keyboard strip down to the height its keys
                // need stacked from the top row.
                const double least = cls.type == ZVDeviceTypes::Mac ? desktopMinimumHeight() : kMinimumPanelHeight;
                const double limit = std::max(double(screen->maxPanelHeight()) - toolbar, least);
                if (height > limit) {
                    // The desktop closes its keys up to keep them all (below); a pad drops one.
                    if (cls.type != ZVDeviceTypes::Mac) setPresetPanelViewHidden(views_.bankDeleteButton, true);
                    height = limit;
                }
            }
            c.panelHeight.setConstant(height);
            c.bankListSeperatorHeight.setConstant(0);
            if (cls.type <= 17 && tall) {
                const PresetPanelTallPadRow row = presetPanelTallPadRow(cls.type);
                setPresetPanelViewHidden(views_.bankDeleteButton, true);
                setPresetPanelViewAlpha(views_.presetSeperator, 0);
                c.bankListHeight.setConstant(180);
                c.presetListHeight.setConstant(130);
                bankMaskHeightOffset_ = 90;
                presetMaskHeightOffset_ = 240;
                c.presetNewTop.setConstant(height - 226);
                c.bankNewTop.setConstant(height - 90);
                c.descriptionHeight.setConstant(184);
                c.presetNewWidth.setConstant(row.presetNewWidth);
                c.bankListLeading.setConstant(row.bankListLeading);
                c.bankListWidth.setConstant(row.bankListWidth);
                c.presetListWidth.setConstant(row.presetListWidth);
                c.presetNewTrailing.setConstant(w - row.a);
                c.bankNewTrailing.setConstant(row.presetListWidth + w - row.b);
                c.descriptionWidth.setConstant(row.presetNewWidth);
            } else if (cls.type <= 17) {
                const PresetPanelWidePadRow row = presetPanelWidePadRow(cls.type);
                setPresetPanelViewAlpha(views_.presetSeperator, 1);
                c.bankListLeading.setConstant(0);
                c.bankListHeight.setConstant(94);
                c.presetListHeight.setConstant(0);
                c.presetNewTop.setConstant(50);
                c.bankNewTop.setConstant(254);
                c.descriptionHeight.setConstant(252);
                c.presetNewWidth.setConstant(row.presetNewWidth);
                c.bankListWidth.setConstant(row.bankListWidth);
                c.presetListWidth.setConstant(row.presetListWidth);
                c.presetNewTrailing.setConstant(row.trailing);
                c.bankNewTrailing.setConstant(row.trailing);
                c.descriptionWidth.setConstant(row.presetNewWidth);
            } else if (cls.type == ZVDeviceTypes::Mac) {
                layoutDesktop(boundsWidth, height);
            } else {
                // 18: the description keeps its interface size.
                c.presetNewWidth.setConstant(256);
                setPresetPanelViewAlpha(views_.presetSeperator, 1);
                c.bankListLeading.setConstant(0);
                c.bankListHeight.setConstant(94);
                c.presetListHeight.setConstant(0);
                c.presetNewTrailing.setConstant(120);
                c.bankNewTrailing.setConstant(120);
                c.presetNewTop.setConstant(50);
                c.bankNewTop.setConstant(254);
                c.bankListWidth.setConstant(tall ? 312 : 483);
                c.presetListWidth.setConstant(tall ? 320 : 491);
            }
            c.bankPresetListsWidth.setConstant(c.bankListLeading.constant() + c.bankListWidth.constant() +
                                               c.presetListWidth.constant());
            c.bankPresetListsContainerWidth.setConstant(c.bankPresetListsWidth.constant());
        }
    } else {
        layoutClass_.reset();
    }

    // 8. On a phone a shifted bank list moves out by its own width.
    if (phone && c.bankListLeading.constant() != 0) c.bankListLeading.setConstant(-c.bankListWidth.constant());

    // 9. The placeholder centred vertically in the description.
    if (descriptionPlaceholder_) {
        const Rect p = descriptionPlaceholder_->frame();
        descriptionPlaceholder_->setFrame(Rect{{p.origin.x, (c.descriptionHeight.constant() - p.height) / 2},
                                               c.descriptionWidth.constant(), p.height});
    }

    // 10. The mask after this pass has placed the lists.
    std::weak_ptr<int> alive = alive_;
    platform::MainQueue::shared().async([this, alive] {
        if (alive.lock()) generateMaskLayer();
    });
}

ZVPresetPanel::DesktopKeys ZVPresetPanel::desktopKeys(double width, double height) {
    DesktopKeys k;
    // Below the full width the keys narrow and move in as far as the description key allows (the
    // sidebar covers the panel's right edge), so the lists keep enough width for their names.
    if (width < 1024) {
        k.width = 200;
        k.trailing = 98;
    }
    // The keys' usual places reach 336 points down; a shorter panel stacks them from the top row
    // with smaller gaps, so none of them covers a list or falls off the panel's foot.
    k.compact = height - kListsBottomMargin < 336;
    if (k.compact) {
        k.presetNewTop = 13;
        k.smallGap = 8;
        k.groupGap = 16;
        k.bankNewTop = k.presetNewTop + 3 * k.height + k.smallGap + 2 * k.groupGap;
    }
    return k;
}

double ZVPresetPanel::desktopMinimumHeight() {
    const DesktopKeys k = desktopKeys(1024, 0);
    // NEW BANK and DELETE BANK end the column; the lists beside it show four rows above that.
    return k.bankNewTop + 2 * k.height + k.smallGap + kListsBottomMargin;
}

void ZVPresetPanel::layoutDesktop(double width, double height) {
    auto& c = constraints_;
    const DesktopKeys k = desktopKeys(width, height);
    c.presetNewWidth.setConstant(k.width);
    c.presetNewHeight.setConstant(k.height);
    c.presetNewTrailing.setConstant(k.trailing);
    c.bankNewTrailing.setConstant(k.trailing);
    c.presetNewTop.setConstant(k.presetNewTop);
    c.presetSaveTop.setConstant(k.smallGap);
    c.presetDeleteTop.setConstant(k.groupGap);
    c.bankNewTop.setConstant(k.bankNewTop);
    setPresetPanelViewAlpha(views_.presetSeperator, 1);
    c.bankListLeading.setConstant(0);
    // The bank list runs to the panel's foot like the preset list: its keys stand at the right.
    c.bankListHeight.setConstant(0);
    c.presetListHeight.setConstant(0);
    c.descriptionWidth.setConstant(k.width);
    c.descriptionHeight.setConstant(std::min(252.0, std::max(0.0, height - kListsBottomMargin - k.presetNewTop)));
    const double list = ((width - 16) - (k.width + k.trailing)) / 2;
    c.bankListWidth.setConstant(list);
    c.presetListWidth.setConstant(list);
}

void ZVPresetPanel::layoutSubviews() {
    // The panel spans its superview's width below the toolbar.
    if (ViewNode* parent = superview()) {
        auto screen = wip();
        const double top = screen ? screen->visibleToolbarHeight() : frame().origin.y;
        const Rect f = frame();
        if (f.width != parent->frame().width || f.origin.y != top)
            setFrame(Rect{{0, top}, parent->frame().width, f.height});
    }
    updateConstraints();
    placeViews();
}

void ZVPresetPanel::placeViews() {
    const auto& c = constraints_;
    const double height = c.panelHeight.constant();
    {
        const Rect f = frame();
        if (height > 0 && f.height != height) setFrame(Rect{f.origin, f.width, height});
    }
    const double width = bounds().width;
    const double panelHeight = bounds().height;
    auto place = [](const std::shared_ptr<ViewNode>& view, Rect r) {
        if (view) view->setFrame(Rect{r.origin, std::max(0.0, r.width), std::max(0.0, r.height)});
    };

    // Close and description buttons.
    const double side = c.closeButtonHeight.constant();
    const Rect close{{width - c.closeButtonTrailing.constant() - side, c.closeButtonTop.constant()}, side, side};
    place(views_.closeButton, close);
    const Rect describe{{close.minX() - c.descriptionButtonTrailing.constant() - side,
                         close.maxY() + c.descriptionButtonTop.constant()},
                        side,
                        side};
    place(views_.descriptionButton, describe);

    // Action buttons.
    const double bw = c.presetNewWidth.constant(), bh = c.presetNewHeight.constant();
    const Rect presetNew{{width - c.presetNewTrailing.constant() - bw, c.presetNewTop.constant()}, bw, bh};
    const Rect presetSave{{presetNew.maxX() - c.presetSaveTrailing.constant() - bw, presetNew.maxY() + c.presetSaveTop.constant()},
                          bw,
                          bh};
    const Rect presetDelete{
        {presetSave.maxX() + c.presetDeleteTrailing.constant() - bw, presetSave.maxY() + c.presetDeleteTop.constant()}, bw, bh};
    const Rect bankNew{{width - c.bankNewTrailing.constant() - bw, c.bankNewTop.constant()}, bw, bh};
    const Rect bankDelete{{bankNew.minX(), bankNew.maxY() + c.presetSaveTop.constant()}, bw, bh};
    place(views_.presetNewButton, presetNew);
    place(views_.presetSaveButton, presetSave);
    place(views_.presetDeleteButton, presetDelete);
    place(views_.bankNewButton, bankNew);
    place(views_.bankDeleteButton, bankDelete);

    // The lists.
    const double listsTop = c.bankListTop.constant();
    const double listsHeight = std::max(0.0, panelHeight - listsTop - kListsBottomMargin);
    place(views_.bankPresetListsContainer, Rect{{0, listsTop}, c.bankPresetListsContainerWidth.constant(), listsHeight});
    if (auto& lists = views_.bankPresetLists) {
        // Its x is the library's on a phone (which list is in view).
        place(lists, Rect{{lists->frame().origin.x, 0}, c.bankPresetListsWidth.constant(), listsHeight});
    }
    const Rect bankList{{c.bankListLeading.constant(), 0}, c.bankListWidth.constant(), listsHeight - c.bankListHeight.constant()};
    const Rect presetList{{bankList.maxX(), 0}, c.presetListWidth.constant(), listsHeight - c.presetListHeight.constant()};
    place(views_.bankTable, bankList);
    place(views_.presetTable, presetList);
    // At rest the rows stand clear of the fades: the first below the top one's faintest part, and
    // the last can be scrolled up out of the bottom one.
    auto inset = [this](const std::shared_ptr<platform::ui::TableView>& table, double offset, double shorter) {
        if (!table) return;
        if (presetMaskHidden_)
            table->setContentInset(0, 0);
        else
            table->setContentInset(kListTopInset, std::max(0.0, kMaskFadeHeight + offset - shorter));
    };
    inset(views_.bankTable, bankMaskHeightOffset_, c.bankListHeight.constant());
    inset(views_.presetTable, presetMaskHeightOffset_, c.presetListHeight.constant());
    place(views_.bankSeperator, Rect{{bankList.maxX() - 1, 0}, 1, bankList.height - c.bankListSeperatorHeight.constant()});
    place(views_.presetSeperator, Rect{{presetList.maxX() - 1, 0}, 1, presetList.height});

    // The search results over the part of the lists in view, as tall as the shorter list, so the
    // keys below a pad's lists stay free; the bank column as wide as the bank list where both
    // lists are in view.
    auto manager = tableViewManager();
    const bool searching = manager && manager->searching() && views_.searchField && !views_.searchField->isHidden();
    if (auto& results = views_.searchTable) {
        const double containerWidth = c.bankPresetListsContainerWidth.constant();
        const double listsX = views_.bankPresetLists ? views_.bankPresetLists->frame().origin.x : 0;
        const double left = std::clamp(bankList.minX() + listsX, 0.0, containerWidth);
        const double right = std::clamp(presetList.maxX() + listsX, left, containerWidth);
        const double shorter = std::min(bankList.height, presetList.height);
        const Rect area{{left, listsTop}, right - left, shorter};
        place(results, area);
        // A little air under the top row; the last row can scroll up clear of the panel's foot.
        results->setContentInset(kSearchResultsTopInset, kSearchResultsTopInset);
        results->setHidden(!searching);
        if (auto& empty = views_.searchEmptyLabel) {
            empty->setHidden(!searching || manager->searchResults().size() > 0);
            place(empty, Rect{{area.origin.x + kLabelsLeft, area.origin.y + kSearchResultsTopInset},
                              area.width - 2 * kLabelsLeft,
                              results->rowHeight()});
        }
        const bool bothInView = right - left >= bankList.width + presetList.width - 1;
        if (manager) manager->setSearchBankColumnWidth(bothInView ? bankList.width : std::floor((right - left) * 0.4));
    }
    if (views_.bankPresetListsContainer) views_.bankPresetListsContainer->setHidden(searching);

    // The description over the preset buttons (or, zoomed, where the keyboard leaves room).
    if (auto& description = views_.descriptionView) {
        Rect r = c.zoomedDescription
                     ? Rect{{c.descriptionZoomedLeading.constant(), c.descriptionZoomedTop.constant()},
                            c.descriptionZoomedWidth.constant(), c.descriptionZoomedHeight.constant()}
                     : Rect{{presetNew.minX() + c.descriptionLeading.constant(), presetNew.minY() + c.descriptionTop.constant()},
                            c.descriptionWidth.constant(), c.descriptionHeight.constant()};
        if (description->isHidden()) r.height = 0;
        place(description, r);
        bringSubviewToFront(description.get());
    }

    // The current bank and preset in the top row, left of the buttons there.
    const double rowLeft = kLabelsLeft;
    double rowRight = (views_.descriptionButton && !views_.descriptionButton->isHidden()) ? describe.minX() - 10
                      : (views_.closeButton && !views_.closeButton->isHidden())        ? close.minX() - 10
                                                                                       : width - kLabelsLeft;
    const double rowTop = c.closeButtonTop.constant(), rowHeight = std::max(side, 24.0);
    // Keys stacked from the top row leave the names the room left of them.
    if (views_.presetNewButton && !views_.presetNewButton->isHidden() && presetNew.minY() < rowTop + rowHeight)
        rowRight = std::min(rowRight, presetNew.minX() - 10);
    // The search field ends the row, centred on the names' line; over the keys' column it is as
    // wide as the keys and lines up with them.
    if (auto& search = views_.searchField; search && !search->isHidden()) {
        const double room = std::max(0.0, rowRight - rowLeft);
        double fieldLeft = rowRight - std::min(kSearchFieldWidth, room / 2);
        double fieldRight = rowRight;
        const bool keysBelow =
            views_.presetNewButton && !views_.presetNewButton->isHidden() && presetNew.minY() >= rowTop + rowHeight;
        if (keysBelow && presetNew.minX() > rowLeft + room / 2 && presetNew.maxX() <= rowRight) {
            fieldLeft = presetNew.minX();
            fieldRight = presetNew.maxX();
        }
        const double fieldHeight = std::min(kSearchFieldHeight, rowHeight);
        place(search, Rect{{fieldLeft, rowTop + (rowHeight - fieldHeight) / 2}, fieldRight - fieldLeft, fieldHeight});
        rowRight = fieldLeft - 10;
    }
    double bankWidth = 0;
    if (auto& bankName = views_.bankNameLabel) {
        bankWidth = bankName->text().empty() ? 0 : bankName->sizeThatFits(rowRight - rowLeft).width + 10;
        bankWidth = std::min(bankWidth, std::max(0.0, (rowRight - rowLeft) / 2));
        place(bankName, Rect{{rowLeft, rowTop}, bankWidth, rowHeight});
    }
    place(views_.presetNameLabel, Rect{{rowLeft + bankWidth, rowTop}, rowRight - (rowLeft + bankWidth), rowHeight});
}
