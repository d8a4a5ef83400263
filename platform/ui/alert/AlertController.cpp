// SPDX-License-Identifier: GPL-3.0-or-later
#include "AlertController.h"

namespace platform::ui {

std::vector<std::string> AlertController::actionTitles() const {
    std::vector<std::string> titles;
    titles.reserve(actions_.size());
    for (const auto& a : actions_) titles.push_back(a.title);
    return titles;
}

bool AlertController::addTextField(const std::function<void(AlertTextField&)>& configure) {
    if (field_) return false;
    // Created before configure runs, so the callback edits the stored field itself and not a copy.
    field_.emplace();
    if (configure) configure(*field_);
    return true;
}

bool AlertController::type(const std::string& text) {
    if (!field_ || dismissed_) return false;
    field_->text = text;
    return true;
}

// With duplicate titles the first action added wins.
bool AlertController::tapAction(const std::string& title) {
    if (dismissed_) return false;
    for (const auto& a : actions_) {
        if (a.title != title) continue;
        // Set before the handler runs, so a handler that taps or types again on this alert gets
        // false.
        dismissed_ = true;
        // The handler may drop the last reference to this alert: run a copy.
        auto handler = a.handler;
        // No member may be used after this call, as the alert may be gone.
        if (handler) handler();
        return true;
    }
    return false;
}

}  // namespace platform::ui
