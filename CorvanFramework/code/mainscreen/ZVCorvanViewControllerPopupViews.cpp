// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's own small views, made as the screen's interface would make them when the
// embedding code brought none: the close buttons that leave MIDI learn and the full interface of
// the plug-in, and the review prompt's three steps and the notification popup.

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "ZVCloseButton.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ZVSettingsControls.h"
#include "ui/text/Font.h"
#include "ui/views/LabelView.h"
#include "ui/views/ViewNode.h"

namespace {

using platform::ui::Rect;
using platform::ui::ViewNode;

constexpr double kCloseButtonSide = 44;
// Gap between a close button and the panel's side, and below the panel's top edge (less: the
// button then stays clear of the first row of controls in a small window).
constexpr double kCloseButtonGap = 10, kCloseButtonTopGap = 6;

constexpr double kCardWidth = 460, kCardHeight = 236;
constexpr double kCardPadding = 24;
constexpr double kPopupButtonWidth = 186, kPopupButtonHeight = 40;
constexpr const char* kPopupTitleFont = "TradeGothicLTCom-BdCn20";
constexpr const char* kPopupTextFont = "TradeGothicLTCom-Cn18";

// A popup: the window dimmed, with a card in its middle. It covers the whole screen, so while it
// is shown nothing under it takes a touch.
class PopupView final : public ViewNode {
public:
    PopupView() {
        setBackgroundColor(platform::Colour{0, 0, 0, 0.45});
        card_ = std::make_shared<ViewNode>(Rect{{0, 0}, kCardWidth, kCardHeight});
        card_->setBackgroundColor(platform::Colour{0.12, 0.12, 0.13, 0.98});
        card_->setCornerRadius(8);
        card_->setBorderWidth(1);
        card_->setBorderColor(platform::Colour{0.494, 0.486, 0.478, 1});
        addSubview(card_);
    }
    ViewNode& card() { return *card_; }
    void layoutSubviews() override {
        const Rect b = bounds();
        card_->setFrame(Rect{{std::floor((b.width - kCardWidth) / 2), std::floor((b.height - kCardHeight) / 2)},
                             kCardWidth, kCardHeight});
    }

private:
    std::shared_ptr<ViewNode> card_;
};

struct PopupButton {
    std::string title;
    std::function<void()> action;
};

// A card with a title, a line or two of text, two buttons (or the second alone, centred) and a
// close cross (which does what the second button does).
std::shared_ptr<PopupView> makePopup(const std::string& title, const std::string& text,
                                     const std::optional<PopupButton>& first, const PopupButton& second) {
    auto popup = std::make_shared<PopupView>();
    ViewNode& card = popup->card();

    auto heading = std::make_shared<platform::ui::LabelView>(
        Rect{{kCardPadding, 22}, kCardWidth - 2 * kCardPadding - kCloseButtonSide, 30});
    heading->setText(title);
    heading->setFont(platform::ui::Font::namedOrFallback(kPopupTitleFont, 24));
    heading->setTextColor(platform::Colour::white());
    card.addSubview(heading);

    auto body = std::make_shared<platform::ui::LabelView>(
        Rect{{kCardPadding, 64}, kCardWidth - 2 * kCardPadding, 80});
    body->setText(text);
    body->setFont(platform::ui::Font::namedOrFallback(kPopupTextFont, 17));
    body->setTextColor(platform::Colour{1, 1, 1, 0.85});
    body->setNumberOfLines(0);
    card.addSubview(body);

    const double y = kCardHeight - kCardPadding - kPopupButtonHeight;
    const double gap = kCardWidth - 2 * kCardPadding - 2 * kPopupButtonWidth;
    auto addButton = [&card, y](const PopupButton& b, double x) {
        auto button = ZVSettingsButton::fromNib(Rect{{x, y}, kPopupButtonWidth, kPopupButtonHeight}, b.title);
        button->addTarget(platform::ui::ControlEvent::touchUpInside, [action = b.action](platform::ui::Control&) { action(); });
        card.addSubview(button);
    };
    if (first) {
        addButton(*first, kCardPadding);
        addButton(second, kCardPadding + kPopupButtonWidth + gap);
    } else {
        addButton(second, std::floor((kCardWidth - kPopupButtonWidth) / 2));
    }

    auto close = ZVCloseButton::fromNib(Rect{{kCardWidth - 6 - 44, 6}, 44, 44});
    close->setDrawBorder(false);
    close->setInset(14);
    close->addTarget(platform::ui::ControlEvent::touchUpInside, [action = second.action](platform::ui::Control&) { action(); });
    card.addSubview(close);

    popup->setHidden(true);
    popup->setAlpha(0);
    return popup;
}

}  // namespace

void ZVCorvanViewController::embedCloseButtons() {
    std::weak_ptr<ZVCorvanViewController> weak = self();
    auto make = [&](void (ZVCorvanViewController::*action)()) {
        auto button = ZVCloseButton::fromNib(Rect{{0, 0}, kCloseButtonSide, kCloseButtonSide});
        // Dark, so the cross reads over the bright parts of the panel it stands on.
        button->setBackgroundColor(platform::Colour{0.1, 0.1, 0.11, 0.88});
        button->setBackgroundHiliteColor(platform::Colour{0.25, 0.25, 0.27, 0.92});
        button->setHidden(true);
        button->addTarget(platform::ui::ControlEvent::touchUpInside, [weak, action](platform::ui::Control&) {
            if (auto s = weak.lock()) ((*s).*action)();
        });
        insertUnderToolbar(button);
        return button;
    };
    if (!closeMidiLearn_) setCloseMidiLearn(make(&ZVCorvanViewController::closeMidiLearnPressed));
    if (!parts_.backToSimplified) parts_.backToSimplified = make(&ZVCorvanViewController::returnBackToSimplified);
    placeCloseButtons();
}

void ZVCorvanViewController::closeMidiLearnPressed() { toggleMidiLearn(nullptr); }

void ZVCorvanViewController::placeCloseButtons() {
    const double inset = ZVDevice::iPhone() ? 13 : 14;
    for (auto* button : {closeMidiLearn_.get(), parts_.backToSimplified.get()})
        if (auto* close = dynamic_cast<ZVCloseButton*>(button)) close->setInset(inset);
    // Left-handed, or with a sidebar toolbar, a sidebar stands at the leading edge.
    const double sidebarWidth = parts_.sidebar ? parts_.sidebar->frame().width : 0;
    const double leading = getLeftHanded() || parts_.sidebarToolbar ? sidebarWidth + kCloseButtonGap : kCloseButtonGap;
    CGRect panel = CGRectMake(0, 0, view()->frame().width, view()->frame().height);
    if (std::shared_ptr<ZVMetalView> metal = metalView(); metal && !renderAsPreview()) panel = metal->customFrame();
    const double top = panel.origin.y + kCloseButtonTopGap;
    if (closeMidiLearn_) closeMidiLearn_->setFrame(Rect{{leading, top}, kCloseButtonSide, kCloseButtonSide});
    // The way back to the preview stands in the panel's other top corner, clear of the MIDI-learn one.
    if (parts_.backToSimplified)
        parts_.backToSimplified->setFrame(Rect{
            {panel.origin.x + panel.size.width - kCloseButtonGap - kCloseButtonSide, top}, kCloseButtonSide, kCloseButtonSide});
}

void ZVCorvanViewController::insertUnderToolbar(const std::shared_ptr<ViewNode>& v) {
    ViewNode& root = *view();
    const auto& below = root.subviews();
    auto at = std::find(below.begin(), below.end(), parts_.toolbarView);
    if (at == below.end()) {
        root.addSubview(v);
    } else if (at == below.begin()) {
        root.addSubview(v);
        root.sendSubviewToBack(v.get());
    } else {
        root.insertSubviewAbove(v, std::prev(at)->get());
    }
}

void ZVCorvanViewController::embedPopups() {
    // Attached by the embedding code: its own arrangement.
    if (parts_.reviewPopup1 || parts_.reviewPopup2 || parts_.reviewPopup3 || parts_.notificationPopup) return;
    std::weak_ptr<ZVCorvanViewController> weak = self();
    auto call = [weak](void (ZVCorvanViewController::*handler)()) {
        return [weak, handler] {
            if (auto s = weak.lock()) ((*s).*handler)();
        };
    };
    parts_.reviewPopup1 = makePopup("ENJOYING CORVAN?",
                                    "Tell us how the instrument works out for you. It takes a moment, and it "
                                    "helps us decide what to do next.",
                                    PopupButton{"YES, I LIKE IT", call(&ZVCorvanViewController::showReviewPopup2)},
                                    {"NOT REALLY", call(&ZVCorvanViewController::showReviewPopup3)});
    // No store and no page on the web to leave a rating on: the thanks stand alone.
    parts_.reviewPopup2 = makePopup("THANK YOU!",
                                    "Glad to hear it. Share the presets you make: other players can load "
                                    "the files you send them.",
                                    std::nullopt, {"CLOSE", call(&ZVCorvanViewController::cancelReviewPopup)});
    parts_.reviewPopup3 = makePopup("HOW CAN WE DO BETTER?",
                                    "The help page of the manual says where to look when something gets in "
                                    "your way, and what to put in a report of a fault.",
                                    PopupButton{"OPEN HELP", call(&ZVCorvanViewController::leaveReviewFeedbackAction)},
                                    {"NO, THANKS", call(&ZVCorvanViewController::cancelReviewPopup)});
    parts_.notificationPopup = makePopup("NEWS FROM CORVAN",
                                         "The manual describes every module, the mouse and keys, and where your "
                                         "presets and recordings are kept.",
                                         PopupButton{"LEARN MORE", call(&ZVCorvanViewController::learnMore)},
                                         {"CLOSE", call(&ZVCorvanViewController::hideReviewPopups)});
    // Over everything the screen shows.
    for (const auto& popup : {parts_.reviewPopup1, parts_.reviewPopup2, parts_.reviewPopup3, parts_.notificationPopup})
        view()->addSubview(popup);
    placePopups();
}

void ZVCorvanViewController::placePopups() {
    const Rect root = view()->bounds();
    for (const auto& popup : {parts_.reviewPopup1, parts_.reviewPopup2, parts_.reviewPopup3, parts_.notificationPopup})
        if (popup && dynamic_cast<PopupView*>(popup.get())) popup->setFrame(root);
}
