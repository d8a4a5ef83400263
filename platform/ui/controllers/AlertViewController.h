// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An alert presented like any other controller (presentViewController), for the code that
// presents alerts through the controller interface. Tapping an action dismisses the controller
// from its presenter and then runs the action, as the alert itself promises. Main thread only.
//
// Its view is the drawn alert (AlertView): presented from a controller shown in a window, it
// covers the window, and while it is shown there it takes the keys: its text field has the focus
// (else the controller itself), Return taps the first action that does not cancel, Escape the
// cancel action, and keys go no further down the chain to the screen beneath.

#include <memory>
#include <string>

#include "ui/alert/AlertController.h"
#include "ui/controllers/ViewController.h"

namespace platform::ui {

class AlertView;

class AlertViewController : public ViewController {
public:
    explicit AlertViewController(std::shared_ptr<AlertController> alert) : alert_(std::move(alert)) {}

    const std::shared_ptr<AlertController>& alert() const { return alert_; }

    // False when the alert has no action of that title or was dismissed already.
    bool tapAction(const std::string& title);

    // The drawn alert; loads the view.
    AlertView& alertView();

    void loadView() override;
    void viewDidAppear(bool animated) override;
    std::vector<KeyCommand> keyCommands() override;
    bool canBecomeFirstResponder() const override { return true; }
    Responder* nextResponder() const override;

private:
    bool shownInWindow() const;

    std::shared_ptr<AlertController> alert_;
};

}  // namespace platform::ui
