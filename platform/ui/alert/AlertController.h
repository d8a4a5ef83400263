// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A modal alert: title, message, at most one text field and a row of actions. There is no window
// system here; whoever presents the alert (a screen, or a test) types into the field and taps an
// action by its title. Tapping an action dismisses the alert and then runs the action's handler,
// so a handler reads the field's final text. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/views/KeyboardType.h"

namespace platform::ui {

enum class AlertStyle { alert, actionSheet };
enum class AlertActionStyle { normal, cancel, destructive };

struct AlertTextField {
    std::string text;
    std::string placeholder;
    KeyboardType keyboardType = KeyboardType::normal;
};

struct AlertAction {
    std::string title;
    AlertActionStyle style = AlertActionStyle::normal;
    std::function<void()> handler;
};

class AlertController {
public:
    AlertController(std::string title, std::string message, AlertStyle style = AlertStyle::alert)
        : title_(std::move(title)), message_(std::move(message)), style_(style) {}
    AlertController(const AlertController&) = delete;
    AlertController& operator=(const AlertController&) = delete;

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    AlertStyle style() const { return style_; }

    void addAction(AlertAction action) { actions_.push_back(std::move(action)); }
    const std::vector<AlertAction>& actions() const { return actions_; }
    std::vector<std::string> actionTitles() const;

    // Adds the one text field and lets `configure` set it up; false (and nothing added) when
    // the alert already has its field.
    bool addTextField(const std::function<void(AlertTextField&)>& configure = {});
    // The field, or null when none was added.
    AlertTextField* textField() { return field_ ? &*field_ : nullptr; }

    // Replaces the field's text as typing would; false without a field or once dismissed.
    bool type(const std::string& text);
    // Dismisses the alert and runs the first action with that title; false when there is none or
    // the alert was already dismissed.
    bool tapAction(const std::string& title);
    bool dismissed() const { return dismissed_; }

private:
    std::string title_, message_;
    AlertStyle style_;
    std::vector<AlertAction> actions_;
    std::optional<AlertTextField> field_;
    bool dismissed_ = false;
};

}  // namespace platform::ui
