// SPDX-License-Identifier: GPL-3.0-or-later
#include "StandaloneVideoDialogs.h"

#include "ScreenNotifications.h"
#include "ZVCorvanViewController.h"
#include "foundation/MainQueue.h"
#include "ui/alert/AlertController.h"

#include <cctype>
#include <variant>

using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;

// Shows an alert for each of four video notifications from the screen and sends the user's answer
// back to it. The observers never build an alert themselves: they queue the work on the main
// queue, and that work tests alive_ before it touches this object. The buttons hold the screen
// weakly and do not refer to this object, so an open alert still answers after it is gone. Without
// a screen or a notification centre nothing is registered.
StandaloneVideoDialogs::StandaloneVideoDialogs(const std::shared_ptr<ZVCorvanViewController>& screen) : screen_(screen) {
    if (!screen) return;
    centre_ = screen->notificationCenter();
    if (!centre_) return;
    // A weak copy, because a strong one inside a queued block would keep the flag alive and the
    // check would pass after destruction.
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
    // The text is built before queueing: the notification is only a reference for the length of
    // this call, while the string is copied into the block.
    tokens_.push_back(
        centre_->addObserver(ZVVideoCreationErrorNotification, [this, alive](const platform::Notification& n) {
            const std::string message = errorNotice(n);
            platform::MainQueue::shared().async([this, alive, message] {
                if (alive.lock()) showNotice("VIDEO NOT MADE", message.c_str());
            });
        }));
}

StandaloneVideoDialogs::~StandaloneVideoDialogs() {
    *alive_ = false;
    // Dropping the only strong pointer makes lock() fail in work already queued. This relies on
    // destruction on the main thread, where no such block can be halfway through.
    alive_.reset();
    // centre_ is a raw pointer obtained from the screen, so it is used only while the screen still
    // exists.
    if (centre_ && !screen_.expired())
        for (auto token : tokens_) centre_->removeObserver(token);
}

std::string StandaloneVideoDialogs::errorNotice(const platform::Notification& n) {
    auto it = n.userInfo.find("reason");
    // The type is tested before std::get, which would throw on another alternative, and an empty
    // reason gets the general text.
    if (it == n.userInfo.end() || !std::holds_alternative<std::string>(it->second) ||
        std::get<std::string>(it->second).empty())
        return "The performance video could not be made. The log says why.";
    std::string reason = std::get<std::string>(it->second);
    // "disk full" ends as "...could not be made: Disk full." The cast matters because toupper is
    // undefined for negative char values.
    reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    return "The performance video could not be made: " + reason + ".";
}

void StandaloneVideoDialogs::showTitleDialog() {
    auto screen = screen_.lock();
    if (!screen) return;
    auto alert = std::make_shared<AlertController>(kTitleDialogTitle, "A title for the video, written under its waveform.");
    alert->addTextField([](platform::ui::AlertTextField& field) { field.placeholder = "Title"; });
    std::weak_ptr<ZVCorvanViewController> weak = screen;
    // The alert owns this action, so capturing it strongly would form a cycle that never frees it.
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
                                     // No closing notification is posted on this path; the outcome
                                     // notice posts it when its OK is pressed.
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
