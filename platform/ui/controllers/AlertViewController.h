#pragma once
// An alert presented like any other controller (presentViewController), for the code that
// presents alerts through the controller interface. Tapping an action dismisses the controller
// from its presenter and then runs the action, as the alert itself promises. Main thread only.

#include <memory>
#include <string>

#include "ui/alert/AlertController.h"
#include "ui/controllers/ViewController.h"

namespace platform::ui {

class AlertViewController : public ViewController {
public:
    explicit AlertViewController(std::shared_ptr<AlertController> alert) : alert_(std::move(alert)) {}

    const std::shared_ptr<AlertController>& alert() const { return alert_; }

    // False when the alert has no action of that title or was dismissed already.
    bool tapAction(const std::string& title);

private:
    std::shared_ptr<AlertController> alert_;
};

}  // namespace platform::ui
