// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVPresetPanelLists.h"

#include <algorithm>

#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVCloseButton.h"
#include "ZVDescriptionButton.h"
#include "ZVPresetIntegrationProtocol.h"
#include "ZVPresetPanel.h"
#include "ZVPresetSearchField.h"
#include "ZVPresetTableViewCell.h"
#include "ZVPresetTableViewManager.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"

using platform::ui::TableView;

namespace {

// A tap chooses the row under it; dragging or the wheel scrolls the list within its rows, but not
// while a preset is being dragged to a new place.
void addPresetPanelListGestures(const std::shared_ptr<ZVPresetPanel>& panel, const std::shared_ptr<TableView>& table) {
    // The handler below holds weak references because the table keeps the recognizer and the
    // recognizer keeps the handler, so a strong reference to the table would keep it alive in a
    // cycle.
    std::weak_ptr<TableView> weakTable = table;
    std::weak_ptr<ZVPresetPanel> weakPanel = panel;
    platform::ui::addRowTapRecognizer(table);
    auto pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    pan->setAllowsScrollWheel(true);
    // The content offset at the start of the drag, kept on the heap because it must outlive this
    // function and be shared by successive calls of the handler. Each table gets its own.
    auto start = std::make_shared<double>(0);
    pan->addTarget([weakTable, weakPanel, start](platform::ui::GestureRecognizer& r) {
        auto t = weakTable.lock();
        auto panel = weakPanel.lock();
        if (!t || !panel || panel->longPressSourceIndexPath()) return;
        auto& pan = static_cast<platform::ui::PanGestureRecognizer&>(r);
        if (r.state() == platform::ui::GestureState::began) *start = t->contentOffset().y;
        // When the gesture ends or is cancelled the list stays at the offset set by the last
        // change.
        if (r.state() != platform::ui::GestureState::began && r.state() != platform::ui::GestureState::changed) return;
        // The resting position at the top is the negative inset: with an inset of 10 the offset
        // can go up to -10.
        const double top = -t->contentInsetTop();
        // With content 500 high, a bottom inset of 20 and a frame of 300 the limit is 220. With
        // content of only 100 the sum is -180, so max raises it to top. The range then shrinks to
        // one value and a short list stays put; std::clamp also requires that its lower bound not
        // exceed its upper one.
        const double limit = std::max(top, t->contentSize().height + t->contentInsetBottom() - t->frame().height);
        // The translation is subtracted from the starting offset, not from the current one, so
        // steps do not add up twice. From 100, a drag of 50 upwards (-50) gives 150, and one of
        // 150 downwards gives -50, which is clamped to top.
        const double y = std::clamp(*start - pan.translationInView(t.get()).y, top, limit);
        t->setContentOffset({t->contentOffset().x, y});
    });
    table->addGestureRecognizer(pan);
}

}  // namespace

// The panel and the manager must not be null. A null `pip` is accepted: the close button then
// posts nothing and the description starts empty. The views and callbacks are handed over first,
// and the refreshes come last because they fill those views.
void connectPresetPanel(const std::shared_ptr<ZVPresetPanel>& panel, const std::shared_ptr<ZVPresetTableViewManager>& manager,
                        const std::shared_ptr<ZVPresetIntegrationProtocol>& pip) {
    panel->setTableViewManager(manager);
    auto& v = panel->views();
    std::weak_ptr<ZVPresetPanel> weakPanel = panel;
    std::weak_ptr<ZVPresetTableViewManager> library = manager;

    // The tag chooses between a bank cell and a preset cell, both under the same reuse identifier.
    // The second function writes the row's ordinal into the preset cell's own label, or for
    // another kind of cell into its detail label if it has one.
    manager->setCellFactory(
        [](int tag) -> std::shared_ptr<platform::ui::TableViewCell> {
            return tag == ZVPresetTableViewManager::kBankListTag
                       ? ZVPresetTableViewCell::withReuseBankIdentifier(ZVPresetTableViewManager::kCellIdentifier)
                       : ZVPresetTableViewCell::withReusePresetIdentifier(ZVPresetTableViewManager::kCellIdentifier);
        },
        [](platform::ui::TableViewCell& cell, const std::string& ordinal) {
            if (auto* preset = dynamic_cast<ZVPresetTableViewCell*>(&cell))
                preset->ordinalLabel()->setText(ordinal);
            else if (platform::ui::TableViewCellLabel* detail = cell.detailTextLabel())
                detail->setText(ordinal);
        });
    manager->setPresetPanel({panel,
                             [weakPanel] {
                                 if (auto p = weakPanel.lock()) p->cancelRearrangeGestureRecognizer();
                             },
                             [weakPanel](bool editing) {
                                 if (auto p = weakPanel.lock()) p->updateDescriptionPlaceholder(editing);
                             }});
    manager->setBankTable(v.bankTable);
    manager->setPresetTable(v.presetTable);
    manager->setDescriptionView(v.descriptionView);
    manager->setBankNameLabel(v.bankNameLabel);
    manager->setPresetNameLabel(v.presetNameLabel);
    manager->setDeleteBankButton(v.bankDeleteButton);
    manager->setDeletePresetButton(v.presetDeleteButton);
    manager->setBankPresetLists(v.bankPresetLists);
    manager->setBankTableSeperator(v.bankSeperator);
    manager->setPresetTableSeperator(v.presetSeperator);
    // The panel's constraints live as long as the panel.
    auto& c = panel->constraints();
    // The aliasing constructor makes a pointer to a member that shares the panel's reference
    // count. Holding it keeps the whole panel alive, and releasing it never deletes the constraint
    // by itself.
    manager->setBankListLeading(std::shared_ptr<platform::ui::LayoutConstraint>(panel, &c.bankListLeading));
    manager->setBankListWidth(std::shared_ptr<platform::ui::LayoutConstraint>(panel, &c.bankListWidth));

    for (const auto& table : {v.bankTable, v.presetTable, v.searchTable})
        if (table) addPresetPanelListGestures(panel, table);

    // The search: the field's text runs the query, the arrows move through the results, Escape
    // clears or leaves; the panel shows the results or the lists.
    if (v.searchField) {
        const auto& field = v.searchField->textField();
        manager->setSearchField(field);
        // The step comes from the field's arrow keys: -1 for up, +1 for down.
        field->onStep = [library](int step) {
            if (auto m = library.lock()) m->stepSearchSelection(step);
        };
        field->onEscape = [library] {
            if (auto m = library.lock()) m->escapeSearch();
        };
    }
    manager->setSearchTable(v.searchTable);
    manager->setSearchChanged([weakPanel] {
        if (auto p = weakPanel.lock()) {
            // Marking the layout as needed makes the next call do its work, so the change shows at
            // once and not at a later layout pass.
            p->setNeedsLayout();
            p->layoutIfNeeded();
        }
    });
    panel->movePresetToBank = [library](long presetRow, long bankRow) {
        auto m = library.lock();
        // If the library is gone the answer is false, so the panel learns that no move took place.
        return m && m->movePresetFrom(presetRow, bankRow);
    };
    panel->refreshCurrentPresets = [library](bool scroll) {
        if (auto m = library.lock()) m->refreshCurrentPresets(scroll);
    };

    // The buttons: the library's edits, and the panel's own closing and description.
    auto on = [](const std::shared_ptr<platform::ui::Button>& button, std::function<void(platform::ui::Control&)> action) {
        // A button the panel does not have is skipped.
        if (button) button->addTarget(platform::ui::ControlEvent::touchUpInside, std::move(action));
    };
    on(v.presetNewButton, [library](platform::ui::Control& sender) {
        if (auto m = library.lock()) m->newPreset(&sender);
    });
    on(v.presetSaveButton, [library](platform::ui::Control& sender) {
        if (auto m = library.lock()) m->savePreset(&sender);
    });
    on(v.presetDeleteButton, [library](platform::ui::Control& sender) {
        if (auto m = library.lock()) m->deletePreset(&sender);
    });
    on(v.bankNewButton, [library](platform::ui::Control& sender) {
        if (auto m = library.lock()) m->newBank(&sender);
    });
    on(v.bankDeleteButton, [library](platform::ui::Control& sender) {
        if (auto m = library.lock()) m->deleteBank(&sender);
    });
    std::weak_ptr<ZVPresetIntegrationProtocol> weakPip = pip;
    if (v.closeButton)
        v.closeButton->addTarget(platform::ui::ControlEvent::touchUpInside, [weakPip](platform::ui::Control&) {
            auto shell = weakPip.lock();
            // The shell and its centre are looked up at each press, so either may be missing by
            // then. The press only posts the notification; hiding the panel is left to whoever
            // observes it.
            if (platform::NotificationCenter* centre = shell ? shell->notificationCenter() : nullptr)
                centre->post(ZVHidePresetsPanelNotification);
        });
    if (v.descriptionButton)
        v.descriptionButton->addTarget(platform::ui::ControlEvent::touchUpInside, [weakPanel](platform::ui::Control&) {
            if (auto p = weakPanel.lock()) p->descriptionButtonPressed();
        });

    // What the library holds already: its lists, names and the engine's current description.
    manager->refreshBanks();
    manager->refreshCurrentPresets(false);
    manager->displayPresetName(manager->currentPreset(), manager->currentBank());
    Vizer* engine = pip ? pip->engine() : nullptr;
    // Without a shell or an engine the view is still updated, with an empty text.
    manager->updateDescriptionView(engine ? engine->getCurrentDescription() : std::string());
}

// ---- the main screen's handle

ZVPresetPanelLibraryLink::ZVPresetPanelLibraryLink(std::shared_ptr<ZVPresetLibraryPanel> library,
                                                   const std::shared_ptr<ZVPresetPanel>& panel)
    : library_(std::move(library)), panel_(panel) {}

// The panel's position wins while the panel exists; afterwards the library answers. The link holds
// the panel weakly and so does not prolong its life, while the library is owned and must not be
// null.
double ZVPresetPanelLibraryLink::modularPreviewX(double previewWidth) {
    auto panel = panel_.lock();
    return panel ? panel->modularPreviewX(previewWidth) : library_->modularPreviewX(previewWidth);
}

// There is no fallback to the library here: without the panel the call does nothing.
void ZVPresetPanelLibraryLink::focusSearch() {
    if (auto panel = panel_.lock()) panel->focusSearchField();
}

// Both are told, the panel first, and the library even when the panel is gone.
void ZVPresetPanelLibraryLink::hideDescription() {
    if (auto panel = panel_.lock()) panel->hideDescription();
    library_->hideDescription();
}
