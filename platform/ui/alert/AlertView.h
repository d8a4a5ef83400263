// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drawn face of an alert: a translucent dark backdrop over its whole bounds that takes every
// touch, and a centred card holding the title (bold), the message (wrapped), the text field when
// the alert has one, and one button per action. Two actions of an alert stand in a row (the
// cancel one on the left); one, three or more, and every action of an action sheet, stand in a
// column (the cancel one last). A destructive action's title is red.
//
// What is typed into the field goes on to the alert (AlertController::type), so a handler reads
// the final text. A button hands its action's title to the tap handler; whoever owns the view
// (AlertViewController) dismisses and runs the action. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "ui/alert/AlertController.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/TextField.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {

class AlertView : public ViewNode {
public:
    using TapHandler = std::function<void(const std::string& title)>;

    // Dark, to sit with the settings pages' drawn controls.
    static constexpr Color kBackdropColor{0, 0, 0, 0.55};
    static constexpr Color kCardColor{0.125, 0.125, 0.133, 1};
    static constexpr Color kBorderColor{0.494, 0.486, 0.478, 1};
    static constexpr Color kTitleColor{0.95, 0.95, 0.95, 1};
    static constexpr Color kMessageColor{0.78, 0.78, 0.80, 1};
    static constexpr Color kFieldColor{0.06, 0.06, 0.07, 1};
    static constexpr Color kButtonColor{0.20, 0.20, 0.21, 1};
    static constexpr Color kButtonPressedColor{0.32, 0.32, 0.33, 1};
    static constexpr Color kButtonTitleColor{0.95, 0.95, 0.95, 1};
    static constexpr Color kCancelTitleColor{0.80, 0.80, 0.82, 1};
    static constexpr Color kDestructiveTitleColor{1.0, 0.36, 0.33, 1};

    static constexpr double kCardWidth = 320;
    static constexpr double kPadding = 20;
    static constexpr double kFieldHeight = 36;
    static constexpr double kButtonHeight = 40;
    static constexpr double kButtonGap = 10;
    // Kept clear around the card when the bounds are narrow.
    static constexpr double kMargin = 16;

    AlertView(std::shared_ptr<AlertController> alert, TapHandler onTap);
    ~AlertView() override;

    const std::shared_ptr<AlertController>& alert() const { return alert_; }
    const std::shared_ptr<ViewNode>& card() const { return card_; }
    // None when the alert has no title, message or field.
    const std::shared_ptr<LabelView>& titleLabel() const { return title_; }
    const std::shared_ptr<LabelView>& messageLabel() const { return message_; }
    const std::shared_ptr<TextField>& textField() const { return field_; }
    // In the order they are shown (left to right, top to bottom).
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
    std::shared_ptr<Button> buttonTitled(const std::string& title) const;
    // Whether the buttons stand in a row.
    bool buttonsInRow() const;

    void layoutSubviews() override;

private:
    std::shared_ptr<AlertController> alert_;
    TapHandler onTap_;
    std::shared_ptr<ViewNode> card_;
    std::shared_ptr<LabelView> title_, message_;
    std::shared_ptr<ViewNode> fieldBox_;
    std::shared_ptr<TextField> field_;
    std::vector<std::shared_ptr<Button>> buttons_;
    std::optional<NotificationCenter::Token> typing_;
};

// The action Return takes: the first that is not the cancel one, else a lone cancel one (a notice's
// only button). None for an alert without actions.
std::optional<std::string> alertReturnAction(const AlertController& alert);
// The action Escape takes: the cancel one, when there is one.
std::optional<std::string> alertEscapeAction(const AlertController& alert);

}  // namespace platform::ui
