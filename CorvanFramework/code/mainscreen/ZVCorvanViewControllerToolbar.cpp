// The main screen's top toolbar, and the arpeggiator toolbar of the top strip, embedded as the
// screen's interface would: the toolbar's keys call the screen's handlers.

#include "Notifications.h"
#include "Vizer.h"
#include "ZVArpeggiatorToolbarPanel.h"
#include "ZVControllersViewController.h"
#include "ZVCorvanViewController.h"
#include "ZVToolbarInterface.h"
#include "foundation/NotificationCenter.h"

void ZVCorvanViewController::makeArpeggiatorToolbarPanel(const std::shared_ptr<ZVControllersViewController>& strip) {
    if (!strip || arpeggiatorToolbarPanel_) return;
    arpeggiatorToolbarPanel_ = ZVArpeggiatorToolbarPanel::fromInterface();
    arpeggiatorToolbarPanel_->setVc(strip);
    strip->setArpeggiatorToolbarPanel(arpeggiatorToolbarPanel_);
}

void ZVCorvanViewController::embedToolbar() {
    // The arpeggiator toolbar rides on the top strip's view, over its drawing.
    if (arpeggiatorToolbarPanel_ && parts_.controllersTopView && !arpeggiatorToolbarPanel_->superview()) {
        parts_.controllersTopView->addSubview(arpeggiatorToolbarPanel_);
        arpeggiatorToolbarPanel_->updateConstraints();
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
    if (auto tooltip = std::dynamic_pointer_cast<ZVToolbarTooltipView>(toolbar->views().tooltipArea.lock()))
        tooltip->setWip(screen);
    view()->addSubview(toolbar);
    parts_.toolbar = toolbar;
    parts_.toolbarView = toolbar;
    toolbar->updateConstraints();

    // The names and the tempo as the engine has them, until the preset library and the tempo
    // control write them themselves.
    std::weak_ptr<ZVToolbar> weakToolbar = toolbar;
    auto refresh = [weak, weakToolbar](const platform::Notification&) {
        auto screen = weak.lock();
        auto bar = weakToolbar.lock();
        Vizer* engine = screen ? screen->engine() : nullptr;
        if (!bar || !engine) return;
        if (auto label = bar->views().bankNameLabel.lock()) label->setText(ZVToolbarBankText(engine->getCurrentBankName()));
        if (auto label = bar->views().presetNameLabel.lock()) label->setText(ZVToolbarPresetText(engine->getCurrentPresetName()));
        if (auto label = bar->views().tempoValueLabel.lock()) label->setText(ZVToolbarTempoText(engine->getTempo()));
    };
    if (platform::NotificationCenter* centre = notificationCenter())
        for (const char* name : {ZVSyncSettingsNotification, ZVSavedStateRestoredNotification, ZVTempoChangedNotification})
            centre->addObserver(name, refresh);
    refresh(platform::Notification{});
}
