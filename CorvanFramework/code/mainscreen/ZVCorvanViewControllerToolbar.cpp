// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's top toolbar, and the arpeggiator toolbar of the top strip, embedded as the
// screen's interface would: the toolbar's keys call the screen's handlers.

#include "Notifications.h"
#include "Vizer.h"
#include "ZVArpeggiatorToolbarPanel.h"
#include "ZVArpeggiosTableViewManager.h"
#include "ZVToolbarButtons.h"
#include "ZVControllersViewController.h"
#include "ZVShareUtils.h"
#include "ZVTapTempoButton.h"
#include "ZVCorvanViewController.h"
#include "ZVToolbarInterface.h"
#include "ZVTooltipPanel.h"
#include "foundation/NotificationCenter.h"
#include "ui/views/LayoutConstraint.h"

void ZVCorvanViewController::makeArpeggiatorToolbarPanel(const std::shared_ptr<ZVControllersViewController>& strip) {
    if (!strip || arpeggiatorToolbarPanel_) return;
    arpeggiatorToolbarPanel_ = ZVArpeggiatorToolbarPanel::fromInterface();
    arpeggiatorToolbarPanel_->setVc(strip);
    strip->setArpeggiatorToolbarPanel(arpeggiatorToolbarPanel_);

    // The menu key (plus, a minus while the menu is open) opens and closes the arpeggiator menu;
    // the close key hides the strip. Both start hidden: the strip shows them with the arpeggiator.
    // Their place comes from the menu key's constraints, which the strip sets per device.
    auto menu = ZVArpeggiatorToolbarButton::fromNib<ZVArpeggiatorExpandButton>(platform::ui::Rect{});
    auto close = ZVArpeggiatorToolbarButton::fromNib<ZVArpeggiatorCloseButton>(platform::ui::Rect{});
    std::weak_ptr<ZVControllersViewController> weakStrip = strip;
    menu->addTarget(platform::ui::ControlEvent::touchUpInside, [weakStrip](platform::ui::Control& sender) {
        if (auto s = weakStrip.lock()) s->arpeggiatorMenuButtonPressed(static_cast<platform::ui::Button&>(sender));
    });
    close->addTarget(platform::ui::ControlEvent::touchUpInside, [weakStrip](platform::ui::Control&) {
        if (auto s = weakStrip.lock()) s->hideControllerTop();
    });
    for (const std::shared_ptr<platform::ui::Button>& key : {std::static_pointer_cast<platform::ui::Button>(menu),
                                                              std::static_pointer_cast<platform::ui::Button>(close)}) {
        key->setHidden(true);
        arpeggiatorStripKeys_.push_back(key);
    }
    strip->setArpeggiatorMenuExpandButton(menu);
    strip->setArpeggiatorCloseButton(close);
    // The desktop's and the larger iPads' values until the strip's layout pass sets its own.
    auto height = std::make_shared<platform::ui::LayoutConstraint>(32);
    auto top = std::make_shared<platform::ui::LayoutConstraint>(28);
    auto trailing = std::make_shared<platform::ui::LayoutConstraint>(3);
    strip->setArpeggiatorMenuButtonHeight(height);
    strip->setArpeggiatorMenuButtonTop(top);
    strip->setArpeggiatorMenuButtonTrailing(trailing);
    arpeggiatorMenuButtonConstraints_ = {height, top, trailing};
}

void ZVCorvanViewController::embedToolbar() {
    // The arpeggiator toolbar and the strip's menu and close keys ride on the top strip's view,
    // over its drawing.
    if (arpeggiatorToolbarPanel_ && parts_.controllersTopView && !arpeggiatorToolbarPanel_->superview()) {
        parts_.controllersTopView->addSubview(arpeggiatorToolbarPanel_);
        arpeggiatorToolbarPanel_->updateConstraints();
        for (const std::shared_ptr<platform::ui::Button>& key : arpeggiatorStripKeys_)
            if (!key->superview()) parts_.controllersTopView->addSubview(key);
        // The strip's type may have been chosen before the keys were there to show.
        if (auto strip = std::dynamic_pointer_cast<ZVControllersViewController>(parts_.controllersTop))
            if (strip->type() == ZVControllersViewController::kTypeArpeggiator)
                for (const std::shared_ptr<platform::ui::Button>& key : arpeggiatorStripKeys_) key->setHidden(false);
        parts_.controllersTopView->setNeedsLayout();
    }

    // The arpeggio library behind the arpeggiator toolbar's load and save keys; the load key's
    // action keeps it.
    if (arpeggiatorToolbarPanel_) {
        auto library = std::make_shared<ZVArpeggiosTableViewManager>();
        std::shared_ptr<ZVCorvanViewController> owner = self();
        library->setWip(owner);
        library->setUip(owner);
        if (parts_.controllersTop)
            library->setVc(std::dynamic_pointer_cast<ZVControllersViewController>(parts_.controllersTop));
        library->setControllersView(parts_.controllersTopView);
        // A shared arpeggio goes to the screen's sharing service.
        std::weak_ptr<ZVCorvanViewController> sharer = owner;
        library->setShareHandler([sharer](const std::string& path, platform::ui::Rect anchor, platform::ui::ViewNode* inView) {
            auto screen = sharer.lock();
            if (ZVShareUtils* share = screen ? screen->shareUtils() : nullptr) share->shareArpeggioFromPath(path, anchor, inView);
        });
        std::weak_ptr<ZVArpeggiosTableViewManager> weakLibrary = library;
        if (auto load = arpeggiatorToolbarPanel_->loadButton()) {
            library->setLoadButton(load);
            std::weak_ptr<platform::ui::ViewNode> key = load;
            load->addTarget(platform::ui::ControlEvent::touchUpInside, [library, key](platform::ui::Control&) {
                if (auto sender = key.lock()) library->openArpeggioFolder(*sender);
            });
        }
        if (auto save = arpeggiatorToolbarPanel_->saveButton())
            save->addTarget(platform::ui::ControlEvent::touchUpInside, [weakLibrary](platform::ui::Control&) {
                if (auto l = weakLibrary.lock()) l->saveArpeggio();
            });
    }

    // A toolbar attached by the embedding code is its own arrangement.
    if (parts_.toolbar || parts_.toolbarView) return;
    std::weak_ptr<ZVCorvanViewController> weak = self();
    auto call = [weak](void (ZVCorvanViewController::*handler)()) {
        return [weak, handler] {
            if (auto screen = weak.lock()) ((*screen).*handler)();
        };
    };
    ZVToolbarActions actions;
    actions.previousPreset = call(&ZVCorvanViewController::previousPresetPressed);
    actions.nextPreset = call(&ZVCorvanViewController::nextPresetPressed);
    actions.undo = call(&ZVCorvanViewController::undoPressed);
    actions.redo = call(&ZVCorvanViewController::redoPressed);
    actions.toggleSettings = call(&ZVCorvanViewController::toggleSettings);
    actions.togglePresets = call(&ZVCorvanViewController::togglePresets);
    std::shared_ptr<ZVToolbar> toolbar = ZVLoadToolbarInterface(actions);
    std::shared_ptr<ZVCorvanViewController> screen = self();
    toolbar->setWip(screen);
    if (auto tooltip = std::dynamic_pointer_cast<ZVTooltipPanel>(toolbar->views().tooltipArea.lock())) tooltip->setWip(screen);
    view()->addSubview(toolbar);
    parts_.toolbar = toolbar;
    parts_.toolbarView = toolbar;

    // The tempo control works on the toolbar's own tempo views: its value label is the display
    // (drag to step, tap to open the entry dialog), its tap key stands beside the value under the
    // tempo bracket (a touch taps, a drag steps), and the bar's "DONE" key, dialog bracket and
    // entry dialog are the control's. The space bar taps it too.
    auto tapKey = std::make_shared<ZVTapTempoButton>();
    {
        const ZVToolbar::Views& tv = toolbar->views();
        const ZVToolbar::Constraints& tc = toolbar->constraints();
        auto label = std::dynamic_pointer_cast<ZVTempoValueLabel>(tv.tempoValueLabel.lock());
        tapKey->setTempoValueLabel(label);
        tapKey->setBpmArea(tv.bpmArea.lock());
        tapKey->setTempoDialogView(tv.tempoDialogView.lock());
        tapKey->setTempoField(tv.tempoField.lock());
        tapKey->setTempoDialogTop(tc.tempoDialogTop);
        tapKey->setTempoDialogHeight(tc.tempoDialogHeight);
        tapKey->setCloseTempoDialogButton(tv.closeTempoDialogButton.lock());
        tapKey->setTempoDialogBracket(tv.tempoDialogBracket.lock());
        if (label) {
            label->setUserInteractionEnabled(true);
            ZVAttachTempoDisplayGestures(*label, tapKey);
        }
    }
    tapKey->setUip(screen);
    tapKey->setup();
    toolbar->setTapTempoButton(tapKey);
    std::weak_ptr<ZVTapTempoButton> weakKey = tapKey;
    if (auto done = toolbar->views().closeTempoDialogButton.lock())
        done->addTarget(platform::ui::ControlEvent::touchUpInside, [weakKey](platform::ui::Control&) {
            if (auto key = weakKey.lock()) key->hideTempoDialog();
        });
    toolbar->setTempoActions(
        [weakKey] {
            if (auto key = weakKey.lock()) key->tempoTap();
        },
        [weakKey] {
            if (auto key = weakKey.lock()) key->hideTempoDialog();
        });
    toolbar->updateConstraints();

    // The names and the tempo as the engine has them, until the preset library and the tempo
    // control write them themselves.
    std::weak_ptr<ZVToolbar> weakToolbar = toolbar;
    auto refresh = [weak, weakToolbar, weakKey](const platform::Notification&) {
        auto screen = weak.lock();
        auto bar = weakToolbar.lock();
        Vizer* engine = screen ? screen->engine() : nullptr;
        if (!bar || !engine) return;
        ZVToolbarShowNames(*bar, engine->getCurrentBankName(), engine->getCurrentPresetName());
        // A drag in progress owns the display.
        if (auto key = weakKey.lock(); key && !key->isTracking()) key->displayTempo(engine->getTempo());
    };
    if (platform::NotificationCenter* centre = notificationCenter())
        for (const char* name : {ZVSyncSettingsNotification, ZVSavedStateRestoredNotification, ZVTempoChangedNotification})
            centre->addObserver(name, refresh);
    refresh(platform::Notification{});
}
