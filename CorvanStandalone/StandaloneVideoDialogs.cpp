// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandaloneVideoDialogs.h"

#include "ScreenNotifications.h"
#include "ZVCorvanViewController.h"
#include "foundation/MainQueue.h"
#include "ui/alert/AlertController.h"

using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;

StandaloneVideoDialogs::StandaloneVideoDialogs(const std::shared_ptr<ZVCorvanViewController>& screen) : screen_(screen) {
    if (!screen) return;
    centre_ = screen->notificationCenter();
    if (!centre_) return;
    std::weak_ptr<bool> alive = alive_;
    auto onMain = [this, alive](auto work) {
        return [this, alive, work](const platform::Notification&) {
            platform::MainQueue::shared().async([this, alive, work] {
                if (alive.lock()) work(*this);
            });
        };
    };
    tokens_.push_back(centre_->addObserver(ZVVideoCreationShowTitleDialogNotification,
                                           onMain([](StandaloneVideoDialogs& d) { d.showTitleDialog(); })));
    tokens_.push_back(centre_->addObserver(
        ZVVideoCreationShowNoAudioDialogNotification, onMain([](StandaloneVideoDialogs& d) {
            d.showNotice("NO RECORDING", "Record a performance with the looper first, then make its video.");
        })));
    tokens_.push_back(centre_->addObserver(
        ZVVideoCreationFinishedNotification, onMain([](StandaloneVideoDialogs& d) {
            d.showNotice("VIDEO SAVED", "The performance video is in your Videos folder.");
        })));
    tokens_.push_back(centre_->addObserver(
        ZVVideoCreationErrorNotification, onMain([](StandaloneVideoDialogs& d) {
            d.showNotice("VIDEO NOT MADE", "The performance video could not be made. The log says why.");
        })));
}

StandaloneVideoDialogs::~StandaloneVideoDialogs() {
    *alive_ = false;
    alive_.reset();
    if (centre_ && !screen_.expired())
        for (auto token : tokens_) centre_->removeObserver(token);
}

void StandaloneVideoDialogs::showTitleDialog() {
    auto screen = screen_.lock();
    if (!screen) return;
    auto alert = std::make_shared<AlertController>(kTitleDialogTitle, "A title for the video, written under its waveform.");
    alert->addTextField([](platform::ui::AlertTextField& field) { field.placeholder = "Title"; });
    std::weak_ptr<ZVCorvanViewController> weak = screen;
    std::weak_ptr<AlertController> weakAlert = alert;
    alert->addAction(AlertAction{kCancelAction, AlertActionStyle::cancel, [weak] {
                                     if (auto s = weak.lock()) {
                                         s->cancelSocialVideo();
                                         s->notificationCenter()->post(ZVVideoCreationClosedNotification);
                                     }
                                 }});
    alert->addAction(AlertAction{kMakeVideoAction, AlertActionStyle::normal, [weak, weakAlert] {
                                     auto s = weak.lock();
                                     auto a = weakAlert.lock();
                                     if (s && a) s->titleForSocialVideo(a->textField() ? a->textField()->text : std::string());
                                 }});
    screen->presentAlert(alert, true);
}

void StandaloneVideoDialogs::showNotice(const char* title, const char* message) {
    auto screen = screen_.lock();
    if (!screen) return;
    auto alert = std::make_shared<AlertController>(title, message);
    std::weak_ptr<ZVCorvanViewController> weak = screen;
    alert->addAction(AlertAction{kOkAction, AlertActionStyle::normal, [weak] {
                                     if (auto s = weak.lock()) s->notificationCenter()->post(ZVVideoCreationClosedNotification);
                                 }});
    screen->presentAlert(alert, true);
}
