// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controllers/AlertViewController.h"

#include <algorithm>

#include "ui/alert/AlertView.h"
#include "ui/views/Window.h"

namespace platform::ui {

bool AlertViewController::tapAction(const std::string& title) {
    if (!alert_ || alert_->dismissed()) return false;
    const auto& actions = alert_->actions();
    if (std::none_of(actions.begin(), actions.end(), [&](const AlertAction& a) { return a.title == title; }))
        return false;
    // Dismissing may drop the presenter's reference to this controller: keep both alive.
    std::shared_ptr<ViewController> self = weak_from_this().lock();
    std::shared_ptr<AlertController> alert = alert_;
    dismissViewControllerAnimated(true);
    return alert->tapAction(title);
}

void AlertViewController::loadView() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    setView(std::make_shared<AlertView>(alert_, [weak](const std::string& title) {
        if (auto self = std::static_pointer_cast<AlertViewController>(weak.lock())) self->tapAction(title);
    }));
}

AlertView& AlertViewController::alertView() { return static_cast<AlertView&>(*view()); }

bool AlertViewController::shownInWindow() const {
    for (const ViewNode* v = viewIfLoaded(); v; v = v->superview())
        if (dynamic_cast<const Window*>(v)) return true;
    return false;
}

void AlertViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Only on screen: an alert driven by code alone leaves the keyboard focus where it was.
    if (!shownInWindow()) return;
    if (const auto& field = alertView().textField()) field->becomeFirstResponder();
    else becomeFirstResponder();
}

std::vector<KeyCommand> AlertViewController::keyCommands() {
    std::vector<KeyCommand> list;
    if (!alert_) return list;
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto tap = [weak](std::string title) {
        return [weak, title = std::move(title)](const KeyCommand&) {
            if (auto self = std::static_pointer_cast<AlertViewController>(weak.lock())) self->tapAction(title);
        };
    };
    if (auto title = alertReturnAction(*alert_)) list.emplace_back(kKeyInputReturn, 0, tap(*title));
    if (auto title = alertEscapeAction(*alert_)) list.emplace_back(kKeyInputEscape, 0, tap(*title));
    return list;
}

Responder* AlertViewController::nextResponder() const {
    // Modal on screen: the screen beneath hears none of the keys meant for the alert.
    if (shownInWindow()) return nullptr;
    return ViewController::nextResponder();
}

}  // namespace platform::ui
