#include "ZVPresetPanelLists.h"

#include <algorithm>
#include <cctype>

#include "Notifications.h"
#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVCloseButton.h"
#include "ZVDescriptionButton.h"
#include "ZVPresetIntegrationProtocol.h"
#include "ZVPresetPanel.h"
#include "ZVPresetTableViewCell.h"
#include "ZVPresetTableViewManager.h"
#include "foundation/MainQueue.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"

using platform::ui::IndexPath;
using platform::ui::TableView;

namespace {

std::string presetPanelTrimmedText(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Descriptions are stored percent-encoded; a malformed escape stays as it is.
std::string presetPanelDecodedText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

platform::NotificationCenter* presetPanelLibraryCentre(const std::shared_ptr<ZVPresetIntegrationProtocol>& pip) {
    return pip ? pip->notificationCenter() : nullptr;
}

}  // namespace

std::shared_ptr<ZVPresetPanelLists> ZVPresetPanelLists::connect(const std::shared_ptr<ZVPresetPanel>& panel,
                                                                const std::shared_ptr<ZVPresetTableViewManager>& manager,
                                                                const std::shared_ptr<ZVPresetIntegrationProtocol>& pip) {
    auto lists = std::make_shared<ZVPresetPanelLists>(panel, manager, pip);
    panel->setTableViewManager(manager);
    // The library's own edits: a new bank (its name dialog) and a preset dropped on a bank.
    std::weak_ptr<ZVPresetTableViewManager> library = manager;
    lists->newBank = [library] {
        if (auto m = library.lock()) m->newBank(nullptr);
    };
    lists->movePresetToBank = [library](long presetRow, long bankRow) {
        auto m = library.lock();
        return m && m->movePresetFrom(presetRow, bankRow);
    };
    panel->libraryConnection = lists;
    auto& v = panel->views();
    for (const auto& table : {v.bankTable, v.presetTable}) {
        if (!table) continue;
        table->setDataSource(lists.get());
        table->setDelegate(lists.get());
        lists->addListGestures(table);
    }
    if (v.descriptionView) v.descriptionView->setDelegate(lists.get());
    std::weak_ptr<ZVPresetPanelLists> weak = lists;
    panel->refreshCurrentPresets = [weak](bool scroll) {
        if (auto self = weak.lock()) self->refreshCurrentPresets(scroll);
    };
    panel->movePresetToBank = [weak](long presetRow, long bankRow) {
        auto self = weak.lock();
        return self && self->movePresetToBank && self->movePresetToBank(presetRow, bankRow);
    };
    lists->wireButtons();
    // After the library's own observers: the lists show what it made of the change.
    if (platform::NotificationCenter* centre = presetPanelLibraryCentre(pip)) {
        for (const char* name : {ZVSavedStateRestoredNotification, ZVCurrentBankChangedNotification, ZVReloadPresetsNotification})
            lists->observers_.push_back(centre->addObserver(name, [weak](const platform::Notification&) {
                if (auto self = weak.lock()) self->later([](ZVPresetPanelLists& l) { l.refresh(); });
            }));
    }
    lists->refresh();
    return lists;
}

ZVPresetPanelLists::ZVPresetPanelLists(const std::shared_ptr<ZVPresetPanel>& panel,
                                       const std::shared_ptr<ZVPresetTableViewManager>& manager,
                                       const std::shared_ptr<ZVPresetIntegrationProtocol>& pip)
    : panel_(panel), manager_(manager), pip_(pip) {}

ZVPresetPanelLists::~ZVPresetPanelLists() {
    if (platform::NotificationCenter* centre = presetPanelLibraryCentre(pip_.lock()))
        for (auto token : observers_) centre->removeObserver(token);
}

void ZVPresetPanelLists::later(std::function<void(ZVPresetPanelLists&)> work) {
    platform::MainQueue::shared().async([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

std::vector<std::string> ZVPresetPanelLists::shownPresets() const {
    auto manager = manager_.lock();
    if (!manager) return {};
    const std::vector<std::string>* list = manager->presetsForBank(manager->selectedBank());
    return list ? *list : std::vector<std::string>{};
}

// ---- the lists

size_t ZVPresetPanelLists::numberOfRowsInSection(TableView& table, size_t) {
    auto manager = manager_.lock();
    if (!manager) return 0;
    manager->reloadIfDirty();
    if (table.tag() == ZVPresetTableViewCell::kPresetTag) {
        const std::vector<std::string>* list = manager->presetsForBank(manager->selectedBank());
        return list ? list->size() : 0;
    }
    if (table.tag() == ZVPresetTableViewCell::kBankTag) return manager->banks().size();
    return 0;
}

std::shared_ptr<platform::ui::TableViewCell> ZVPresetPanelLists::cellForRowAtIndexPath(TableView& table, IndexPath path) {
    std::shared_ptr<platform::ui::TableViewCell> reused =
        table.dequeueReusableCellWithIdentifier(ZVPresetTableViewCell::kReuseIdentifier);
    auto cell = std::dynamic_pointer_cast<ZVPresetTableViewCell>(reused);
    if (!cell)
        cell = table.tag() != ZVPresetTableViewCell::kBankTag
                   ? ZVPresetTableViewCell::withReusePresetIdentifier(ZVPresetTableViewCell::kReuseIdentifier)
                   : ZVPresetTableViewCell::withReuseBankIdentifier(ZVPresetTableViewCell::kReuseIdentifier);
    auto manager = manager_.lock();
    if (!manager) return cell;
    // A reused cell may come from the other list.
    cell->setTag(table.tag() == ZVPresetTableViewCell::kBankTag ? ZVPresetTableViewCell::kBankTag
                                                                : ZVPresetTableViewCell::kPresetTag);
    cell->setAlpha(1);
    cell->setHidden(false);
    if (table.tag() == ZVPresetTableViewCell::kPresetTag) {
        const std::vector<std::string>* list = manager->presetsForBank(manager->selectedBank());
        if (!list || path.row >= list->size()) return cell;
        const bool sliding = manager->switchBetweenLists();
        std::string ordinal = std::to_string(sliding ? path.row : path.row + 1);
        if (sliding && path.row == 0) ordinal.clear();
        cell->ordinalLabel()->setText(ordinal);
        // Upper case as bank names are shown (the root bank's name never reaches here).
        cell->textLabel()->setText(ZVPresetTableViewManager::bankDisplayName((*list)[path.row]));
    } else {
        const auto& banks = manager->banks();
        if (path.row >= banks.size()) return cell;
        cell->ordinalLabel()->setText("");
        cell->textLabel()->setText(ZVPresetTableViewManager::bankDisplayName(banks[path.row]));
    }
    cell->setNeedsLayout();
    return cell;
}

std::optional<IndexPath> ZVPresetPanelLists::willSelectRowAtIndexPath(TableView& table, IndexPath path) {
    auto panel = panel_.lock();
    auto manager = manager_.lock();
    if (!panel || !manager) return std::nullopt;
    if (auto& description = panel->views().descriptionView) description->endEditing(true);
    panel->cancelRearrangeGestureRecognizer();
    table.selectRowAtIndexPath(path, false, platform::ui::TableViewScrollPosition::none);
    if (table.tag() == ZVPresetTableViewCell::kBankTag) {
        const std::string before = manager->selectedBank();
        if (manager->selectBank(static_cast<long>(path.row))) {
            if (auto& presets = panel->views().presetTable; presets && manager->selectedBank() != before)
                presets->setContentOffset({0, -presets->contentInsetTop()});
            refreshCurrentPresets(true);
        }
        updateDeleteButtons();
        return std::nullopt;
    }
    const std::vector<std::string> list = shownPresets();
    if (path.row >= list.size()) return std::nullopt;
    if (manager->switchBetweenLists() && path.row == 0) {
        manager->ensureBanksAreVisible();
        return std::nullopt;
    }
    if (platform::NotificationCenter* centre = presetPanelLibraryCentre(pip_.lock())) centre->post(ZVPresetSelectedNotification);
    const std::string bank = manager->selectedBank();
    const long row = static_cast<long>(path.row);
    later([bank, list, row](ZVPresetPanelLists& self) {
        auto manager = self.manager_.lock();
        if (!manager) return;
        manager->setCurrentBank(bank);
        manager->selectPresetInBank(list, row);
        self.refresh();
    });
    return std::nullopt;
}

void ZVPresetPanelLists::refresh() {
    refreshBanks();
    refreshCurrentPresets(false);
    updateNames();
    auto panel = panel_.lock();
    auto pip = pip_.lock();
    Vizer* engine = pip ? pip->engine() : nullptr;
    if (panel && panel->views().descriptionView && !editingDescription_) {
        panel->views().descriptionView->setText(engine ? presetPanelDecodedText(engine->getCurrentDescription()) : std::string());
        panel->views().descriptionView->setContentOffset({0, 0});
        panel->updateDescriptionPlaceholder(false);
    }
}

void ZVPresetPanelLists::refreshBanks() {
    auto panel = panel_.lock();
    if (!panel || !panel->views().bankTable) return;
    panel->views().bankTable->reloadData();
    later([](ZVPresetPanelLists& self) {
        auto panel = self.panel_.lock();
        auto manager = self.manager_.lock();
        if (!panel || !manager || !panel->views().bankTable) return;
        panel->layoutIfNeeded();  // the list's height places the selected row
        const auto& banks = manager->banks();
        const auto at = std::find(banks.begin(), banks.end(), manager->selectedBank());
        if (at != banks.end())
            panel->views().bankTable->selectRowAtIndexPath(IndexPath::forRow(static_cast<size_t>(at - banks.begin())),
                                                           false, platform::ui::TableViewScrollPosition::middle);
        self.updateDeleteButtons();
    });
}

void ZVPresetPanelLists::refreshCurrentPresets(bool scroll) {
    auto panel = panel_.lock();
    if (!panel || !panel->views().presetTable) return;
    panel->views().presetTable->reloadData();
    later([scroll](ZVPresetPanelLists& self) {
        auto panel = self.panel_.lock();
        auto manager = self.manager_.lock();
        if (!panel || !manager || !panel->views().presetTable) return;
        panel->layoutIfNeeded();
        if (manager->selectedBank() == manager->currentBank()) {
            const std::vector<std::string> list = self.shownPresets();
            const auto at = std::find(list.begin(), list.end(), manager->currentPreset());
            if (at != list.end())
                panel->views().presetTable->selectRowAtIndexPath(
                    IndexPath::forRow(static_cast<size_t>(at - list.begin())), false,
                    scroll ? platform::ui::TableViewScrollPosition::middle : platform::ui::TableViewScrollPosition::none);
        }
        self.updateDeleteButtons();
    });
}

void ZVPresetPanelLists::updateNames() {
    auto panel = panel_.lock();
    auto manager = manager_.lock();
    if (!panel || !manager) return;
    const std::string preset = manager->currentPreset();
    if (auto& label = panel->views().bankNameLabel) label->setText(ZVPresetTableViewManager::bankDisplayName(manager->currentBank()));
    if (auto& label = panel->views().presetNameLabel)
        label->setText(preset.empty() ? std::string() : ZVPresetTableViewManager::bankDisplayName(preset));
    panel->setNeedsLayout();
}

void ZVPresetPanelLists::updateDeleteButtons() {
    auto panel = panel_.lock();
    auto manager = manager_.lock();
    if (!panel || !manager) return;
    auto& v = panel->views();
    auto enable = [](const std::shared_ptr<platform::ui::Button>& button, bool on) {
        if (!button) return;
        button->setEnabled(on);
        button->setAlpha(on ? 1.0 : 0.5);
    };
    const auto bankRow = v.bankTable ? v.bankTable->indexPathForSelectedRow() : std::nullopt;
    const auto& banks = manager->banks();
    enable(v.bankDeleteButton, bankRow && bankRow->row < banks.size() &&
                                   ZVPresetTableViewManager::canRenameOrDeleteBank(banks[bankRow->row]));
    const bool presetRow = v.presetTable && v.presetTable->indexPathForSelectedRow().has_value();
    enable(v.presetDeleteButton, !manager->currentPreset().empty() && presetRow &&
                                     ZVPresetTableViewManager::canRenameOrDeletePreset(manager->currentBank(),
                                                                                       manager->currentPreset()));
}

// ---- the description

void ZVPresetPanelLists::textViewDidBeginEditing(platform::ui::TextView&) {
    editingDescription_ = true;
    if (auto panel = panel_.lock()) panel->updateDescriptionPlaceholder(true);
}

void ZVPresetPanelLists::textViewDidChange(platform::ui::TextView&) {
    if (auto panel = panel_.lock()) panel->updateDescriptionPlaceholder(editingDescription_);
}

void ZVPresetPanelLists::textViewDidEndEditing(platform::ui::TextView& view) {
    editingDescription_ = false;
    const std::string text = presetPanelTrimmedText(view.text());
    view.setText(text);
    auto manager = manager_.lock();
    auto pip = pip_.lock();
    // Into the current preset's file, whatever bank the lists show.
    if (manager && pip && !manager->currentPreset().empty())
        pip->writeDescription(pip->presetFileName(manager->currentPreset(), manager->currentBank()), text);
    if (auto panel = panel_.lock()) panel->updateDescriptionPlaceholder(false);
}

// ---- buttons and gestures

void ZVPresetPanelLists::wireButtons() {
    auto panel = panel_.lock();
    if (!panel) return;
    auto& v = panel->views();
    std::weak_ptr<ZVPresetPanelLists> weak = weak_from_this();
    auto on = [&](const std::shared_ptr<platform::ui::Button>& button, std::function<void(ZVPresetPanelLists&)> action) {
        if (!button) return;
        button->addTarget(platform::ui::ControlEvent::touchUpInside, [weak, action](platform::ui::Control&) {
            if (auto self = weak.lock()) action(*self);
        });
    };
    auto library = [](ZVPresetPanelLists& self) { return self.manager_.lock(); };
    on(v.presetNewButton, [library](ZVPresetPanelLists& self) {
        if (auto m = library(self)) m->newPreset();
    });
    on(v.presetSaveButton, [library](ZVPresetPanelLists& self) {
        if (auto m = library(self)) m->savePreset();
    });
    on(v.presetDeleteButton, [library](ZVPresetPanelLists& self) {
        if (auto m = library(self)) m->deletePreset();
    });
    on(v.bankDeleteButton, [library](ZVPresetPanelLists& self) {
        if (auto m = library(self)) m->deleteBank();
    });
    on(v.bankNewButton, [](ZVPresetPanelLists& self) {
        if (self.newBank) self.newBank();
    });
    if (v.closeButton)
        v.closeButton->addTarget(platform::ui::ControlEvent::touchUpInside, [weak](platform::ui::Control&) {
            auto self = weak.lock();
            if (platform::NotificationCenter* centre = self ? presetPanelLibraryCentre(self->pip_.lock()) : nullptr)
                centre->post(ZVHidePresetsPanelNotification);
        });
    if (v.descriptionButton)
        v.descriptionButton->addTarget(platform::ui::ControlEvent::touchUpInside, [weak](platform::ui::Control&) {
            auto self = weak.lock();
            if (auto panel = self ? self->panel_.lock() : nullptr) panel->descriptionButtonPressed();
        });
}

void ZVPresetPanelLists::addListGestures(const std::shared_ptr<TableView>& table) {
    std::weak_ptr<TableView> weakTable = table;
    std::weak_ptr<ZVPresetPanelLists> weak = weak_from_this();
    auto tap = std::make_shared<platform::ui::TapGestureRecognizer>();
    tap->addTarget([weakTable](platform::ui::GestureRecognizer& r) {
        auto t = weakTable.lock();
        if (!t || r.state() != platform::ui::kGestureRecognized) return;
        if (auto row = t->indexPathForRowAtPoint(r.locationInView(t.get()))) t->tapRowAtIndexPath(*row);
    });
    table->addGestureRecognizer(tap);
    // Dragging or the wheel scrolls the list, within its rows; not while a preset is dragged.
    auto pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    pan->setAllowsScrollWheel(true);
    auto start = std::make_shared<double>(0);
    pan->addTarget([weakTable, weak, start](platform::ui::GestureRecognizer& r) {
        auto t = weakTable.lock();
        auto self = weak.lock();
        if (!t || !self) return;
        if (auto panel = self->panel_.lock(); panel && panel->longPressSourceIndexPath()) return;
        auto& pan = static_cast<platform::ui::PanGestureRecognizer&>(r);
        if (r.state() == platform::ui::GestureState::began) *start = t->contentOffset().y;
        if (r.state() != platform::ui::GestureState::began && r.state() != platform::ui::GestureState::changed) return;
        const double top = -t->contentInsetTop();
        const double limit = std::max(top, t->contentSize().height + t->contentInsetBottom() - t->frame().height);
        const double y = std::clamp(*start - pan.translationInView(t.get()).y, top, limit);
        t->setContentOffset({t->contentOffset().x, y});
    });
    table->addGestureRecognizer(pan);
}

// ---- the main screen's handle

ZVPresetPanelLibraryLink::ZVPresetPanelLibraryLink(std::shared_ptr<ZVPresetLibraryPanel> library,
                                                   const std::shared_ptr<ZVPresetPanel>& panel,
                                                   const std::shared_ptr<ZVPresetPanelLists>& lists)
    : library_(std::move(library)), panel_(panel), lists_(lists) {}

double ZVPresetPanelLibraryLink::modularPreviewX(double previewWidth) {
    auto panel = panel_.lock();
    return panel ? panel->modularPreviewX(previewWidth) : library_->modularPreviewX(previewWidth);
}

void ZVPresetPanelLibraryLink::hideDescription() {
    if (auto panel = panel_.lock()) panel->hideDescription();
    library_->hideDescription();
}

void ZVPresetPanelLibraryLink::syncState() {
    library_->syncState();
    if (auto lists = lists_.lock()) lists->refresh();
}
