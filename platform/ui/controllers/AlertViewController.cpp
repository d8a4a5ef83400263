#include "ui/controllers/AlertViewController.h"

#include <algorithm>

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

}  // namespace platform::ui
