// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/alert/AlertView.h"

#include <algorithm>
#include <variant>

namespace platform::ui {

namespace {

// A button of the card: its fill follows the highlight.
class AlertCardButton : public Button {
public:
    // Sets the resting look; afterwards only the background changes, through stateDidChange.
    AlertCardButton() {
        setBackgroundColor(AlertView::kButtonColor);
        setCornerRadius(7);
        setBorderWidth(1);
        setBorderColor(AlertView::kBorderColor);
    }

protected:
    void stateDidChange() override {
        setBackgroundColor(isHighlighted() ? AlertView::kButtonPressedColor : AlertView::kButtonColor);
        Button::stateDidChange();
    }
};

Font alertFont(bool bold, double size) { return Font::namedOrFallback(bold ? "FuturaBT-Medium" : "FuturaBT-Book", size); }

}  // namespace

// Picks the first action, in the order added, that is not a cancel; a destructive one counts. For
// Cancel then Delete the answer is Delete.
std::optional<std::string> alertReturnAction(const AlertController& alert) {
    for (const AlertAction& a : alert.actions())
        if (a.style != AlertActionStyle::cancel) return a.title;
    // A notice's lone button ("Couldn't open ...": Ok) answers Return as well as Escape.
    if (alert.actions().size() == 1) return alert.actions().front().title;
    // Reached when there are no actions, or several that are all cancels.
    return std::nullopt;
}

// Without a cancel action there is no answer, even when the alert has a single ordinary button.
std::optional<std::string> alertEscapeAction(const AlertController& alert) {
    for (const AlertAction& a : alert.actions())
        if (a.style == AlertActionStyle::cancel) return a.title;
    return std::nullopt;
}

AlertView::AlertView(std::shared_ptr<AlertController> alert, TapHandler onTap)
    : alert_(std::move(alert)), onTap_(std::move(onTap)) {
    // The backdrop takes every touch: nothing under a modal alert is reachable.
    setBackgroundColor(kBackdropColor);
    card_ = std::make_shared<ViewNode>();
    card_->setBackgroundColor(kCardColor);
    card_->setCornerRadius(12);
    card_->setBorderWidth(1);
    card_->setBorderColor(kBorderColor);
    card_->setShadowOpacity(0.6);
    card_->setShadowRadius(14);
    card_->setShadowOffset({0, 4});
    addSubview(card_);
    // Without an alert the view is an empty card. The later methods cope with that: the optional
    // parts stay null, the button list stays empty and buttonsInRow() checks the pointer.
    if (!alert_) return;

    // An empty title or message gets no label at all, and layoutSubviews then leaves out both its
    // height and its gap.
    if (!alert_->title().empty()) {
        title_ = std::make_shared<LabelView>();
        title_->setText(alert_->title());
        title_->setFont(alertFont(true, 17));
        title_->setTextColor(kTitleColor);
        title_->setTextAlignment(TextAlignment::Center);
        title_->setNumberOfLines(0);
        card_->addSubview(title_);
    }
    if (!alert_->message().empty()) {
        message_ = std::make_shared<LabelView>();
        message_->setText(alert_->message());
        message_->setFont(alertFont(false, 14));
        message_->setTextColor(kMessageColor);
        message_->setTextAlignment(TextAlignment::Center);
        message_->setNumberOfLines(0);
        card_->addSubview(message_);
    }
    // The model's text, placeholder and keyboard type are read once, here. After that the flow is
    // one way: what is typed in the view goes to the alert, and a later change to the model does
    // not show in the field.
    if (AlertTextField* model = alert_->textField()) {
        fieldBox_ = std::make_shared<ViewNode>();
        fieldBox_->setBackgroundColor(kFieldColor);
        fieldBox_->setCornerRadius(6);
        fieldBox_->setBorderWidth(1);
        fieldBox_->setBorderColor(kBorderColor);
        field_ = std::make_shared<TextField>();
        field_->setText(model->text);
        field_->setPlaceholder(model->placeholder);
        field_->setKeyboardType(model->keyboardType);
        field_->setFont(alertFont(false, 15));
        field_->setTextColor(kTitleColor);
        fieldBox_->addSubview(field_);
        card_->addSubview(fieldBox_);
        // Typing reaches the alert as it happens, so the handlers read what was typed last.
        const int id = field_->identifier();
        // The observer captures this, so its token is kept and the destructor removes it.
        typing_ = NotificationCenter::defaultCenter().addObserver(
            kTextFieldTextDidChangeNotification, [this, id](const Notification& note) {
                // The notification center is shared, so changes of other text fields arrive here
                // too. The object may also hold another type than int, in which case get_if gives
                // null and the note is ignored.
                const int* from = std::get_if<int>(&note.object);
                if (from && *from == id && field_) alert_->type(field_->text());
            });
    }

    // Cancel to the left of a pair, below the rest of a column.
    std::vector<const AlertAction*> order;
    // Pointers into the alert's own action list, used only while this constructor runs.
    for (const AlertAction& a : alert_->actions()) order.push_back(&a);
    const bool row = buttonsInRow();
    // Elements for which the test is true go first, and the stable form keeps the added order
    // within each group. In a row, Ok and Cancel become Cancel, Ok; in a column, Cancel, A, B
    // become A, B, Cancel.
    std::stable_partition(order.begin(), order.end(), [row](const AlertAction* a) {
        return row ? a->style == AlertActionStyle::cancel : a->style != AlertActionStyle::cancel;
    });
    for (const AlertAction* a : order) {
        auto button = std::make_shared<AlertCardButton>();
        button->setTitle(a->title);
        const bool cancel = a->style == AlertActionStyle::cancel;
        button->setTitleFont(cancel ? alertFont(false, 15) : alertFont(true, 15));
        button->setTitleColor(a->style == AlertActionStyle::destructive ? kDestructiveTitleColor
                              : cancel                                   ? kCancelTitleColor
                                                                         : kButtonTitleColor);
        // Captured by value, because the action pointer must not outlive this loop while the
        // button's callback does.
        const std::string title = a->title;
        // A tap only reports the title to onTap_. This view does not call tapAction itself, so
        // dismissing the alert and running its handler is left to the owner of that callback.
        button->addTarget(ControlEvent::touchUpInside, [this, title](Control&) {
            // A copy: the handler may end this view.
            TapHandler tap = onTap_;
            if (tap) tap(title);
        });
        card_->addSubview(button);
        // Kept in display order, not in the order the actions were added; layoutSubviews places
        // the buttons by index.
        buttons_.push_back(std::move(button));
    }
}

// typing_ is set only when the alert had a text field. Without the removal, a later text change
// would call into a destroyed view.
AlertView::~AlertView() {
    if (typing_) NotificationCenter::defaultCenter().removeObserver(*typing_);
}

// Used by the constructor to order the buttons and by layoutSubviews to place them, so both must
// get the same answer. An action sheet, or any count other than two, gives a column.
bool AlertView::buttonsInRow() const {
    return alert_ && alert_->style() == AlertStyle::alert && alert_->actions().size() == 2;
}

// With duplicate titles the first in display order is returned, which may differ from the first
// one added.
std::shared_ptr<Button> AlertView::buttonTitled(const std::string& title) const {
    for (const auto& b : buttons_)
        if (b->title() == title) return b;
    return nullptr;
}

// Stacks the parts from top to bottom with y as the running edge, in the card's own coordinates.
// The card's height is known only after the last part, so its frame is set at the end.
void AlertView::layoutSubviews() {
    const Rect b = bounds();
    // The card is kCardWidth wide unless the bounds less both margins are narrower. The outer max
    // keeps very small bounds from giving a negative width.
    const double width = std::max(0.0, std::min(kCardWidth, b.width - 2 * kMargin));
    const double inner = std::max(0.0, width - 2 * kPadding);
    double y = kPadding;
    if (title_) {
        const double h = title_->sizeThatFits(inner).height;
        title_->setFrame({{kPadding, y}, inner, h});
        y += h;
    }
    if (message_) {
        // Gaps are added only below something already placed, so a card without a title starts its
        // message right at the padding.
        if (title_) y += 8;
        const double h = message_->sizeThatFits(inner).height;
        message_->setFrame({{kPadding, y}, inner, h});
        y += h;
    }
    if (fieldBox_) {
        if (title_ || message_) y += 16;
        fieldBox_->setFrame({{kPadding, y}, inner, kFieldHeight});
        // Relative to fieldBox_, not the card: 10 on the left and 10 on the right, hence inner -
        // 20.
        field_->setFrame({{10, 0}, std::max(0.0, inner - 20), kFieldHeight});
        y += kFieldHeight;
    }
    if (!buttons_.empty()) {
        if (title_ || message_ || fieldBox_) y += kPadding;
        if (buttonsInRow()) {
            // Two buttons and one gap fill the inner width exactly: with an inner width of 240 and
            // a gap of 10, each would be 115 wide.
            const double w = (inner - kButtonGap) / 2;
            buttons_[0]->setFrame({{kPadding, y}, w, kButtonHeight});
            buttons_[1]->setFrame({{kPadding + w + kButtonGap, y}, w, kButtonHeight});
            y += kButtonHeight;
        } else {
            for (size_t i = 0; i < buttons_.size(); ++i) {
                // The gap goes between buttons only, none before the first or after the last.
                if (i > 0) y += kButtonGap;
                buttons_[i]->setFrame({{kPadding, y}, inner, kButtonHeight});
                y += kButtonHeight;
            }
        }
    }
    // y already includes the top padding, so only the bottom one is added.
    const double height = y + kPadding;
    // Centred; a card taller than the bounds starts at their top, its title readable.
    card_->setFrame({{(b.width - width) / 2, std::max(0.0, (b.height - height) / 2)}, width, height});
}

}  // namespace platform::ui
