// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSocialVideoOverlay.h"

#include <cstdlib>

#include "ScreenNotifications.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "ui/controllers/Storyboard.h"
#include "ui/controllers/ViewController.h"
#include "ui/text/Font.h"
#include "ui/views/LabelView.h"
#include "ui/views/ProgressView.h"

using platform::ui::Font;
using platform::ui::Rect;

namespace {

// The width is an upper limit: layoutSubviews narrows the card to keep 20 units free on each side,
// while the height stays fixed.
constexpr double kOverlayCardWidth = 420;
constexpr double kOverlayCardHeight = 96;

// The bar's share of a progress text: "Rendering video 42.0%" fills the bar to 0.42; texts
// without a percentage leave it alone (-1).
double fractionOf(const std::string& message) {
    // Working back from the last percent sign finds the space before the number, so earlier words
    // don't matter: strtod gets "42.0%", stops at the sign and returns 42. A text such as "42%"
    // with no space before the number also gives -1.
    const size_t percent = message.rfind('%');
    if (percent == std::string::npos) return -1;
    const size_t space = message.rfind(' ', percent);
    if (space == std::string::npos) return -1;
    return std::strtod(message.c_str() + space + 1, nullptr) / 100.0;
}

}  // namespace

void ZVSocialVideoOverlay::registerNib() {
    // Repeated calls are harmless: the first registration stays in place.
    if (platform::ui::Nib::exists("SocialVideo")) return;
    platform::ui::Nib::registerNib("SocialVideo", [](platform::ui::Responder* owner) {
        auto overlay = std::make_shared<ZVSocialVideoOverlay>();
        // An owner that is no view controller, or doesn't implement the protocol, still gets the
        // overlay, but it observes nothing and keeps its first text.
        if (auto* controller = dynamic_cast<platform::ui::ViewController*>(owner))
            overlay->observe(std::dynamic_pointer_cast<ZVUIIntegrationProtocol>(controller->weak_from_this().lock()));
        return std::vector<std::shared_ptr<platform::ui::ViewNode>>{overlay};
    });
}

// Only the views are built here. Observing waits for observe(), after make_shared has finished,
// because weak_from_this gives nothing usable during construction.
ZVSocialVideoOverlay::ZVSocialVideoOverlay() {
    setBackgroundColor(platform::ui::Color{0, 0, 0, 0.6});
    card_ = std::make_shared<platform::ui::ViewNode>();
    card_->setBackgroundColor(platform::ui::Color{0.11, 0.115, 0.125, 1});
    card_->setCornerRadius(6);
    label_ = std::make_shared<platform::ui::LabelView>();
    label_->setFont(Font::namedOrFallback("TradeGothicLTCom-BdCn20", 17));
    label_->setTextColor(platform::ui::Color{0.82, 0.83, 0.86, 1});
    label_->setTextAlignment(platform::ui::TextAlignment::Center);
    label_->setText("Performance video");
    bar_ = std::make_shared<platform::ui::ProgressView>();
    bar_->setTrackTintColor(platform::ui::Color{0.22, 0.23, 0.25, 1});
    bar_->setProgressTintColor(platform::ui::Color{0.86, 0.90, 0.97, 1});
    card_->addSubview(label_);
    card_->addSubview(bar_);
    addSubview(card_);
}

// The observer callbacks hold a bare pointer to this overlay, so they must not outlive it in the
// centre.
ZVSocialVideoOverlay::~ZVSocialVideoOverlay() {
    // A screen being torn down takes its centre and every observer with it.
    if (auto screen = screen_.lock())
        if (platform::NotificationCenter* centre = screen->notificationCenter())
            for (auto token : tokens_) centre->removeObserver(token);
}

void ZVSocialVideoOverlay::observe(std::weak_ptr<ZVUIIntegrationProtocol> screen) {
    auto ui = screen.lock();
    platform::NotificationCenter* centre = ui ? ui->notificationCenter() : nullptr;
    // A second call is ignored, so each notification updates the overlay once and screen_ remains
    // the screen whose centre issued the tokens.
    if (!centre || !tokens_.empty()) return;
    screen_ = screen;
    // Posted on the composer's thread: the overlay changes on the main thread, if still there.
    auto later = [this](std::string message, double progress) {
        std::weak_ptr<ZVSocialVideoOverlay> weak = weak_from_this();
        platform::MainQueue::shared().async([weak, message = std::move(message), progress] {
            if (auto overlay = weak.lock()) overlay->show(message, progress);
        });
    };
    // Progress 0, unlike -1, empties the bar left over from an earlier video.
    tokens_.push_back(centre->addObserver(ZVVideoCreationTitleProvidedNotification, [later](const platform::Notification&) {
        later("Preparing video", 0);
    }));
    tokens_.push_back(centre->addObserver(ZVVideoCreationProgressNotification, [later](const platform::Notification& n) {
        auto it = n.userInfo.find("message");
        // A missing or non-string message changes neither the label nor the bar.
        if (it == n.userInfo.end() || !std::holds_alternative<std::string>(it->second)) return;
        const std::string& message = std::get<std::string>(it->second);
        // "Done" has no percentage, so fractionOf would return -1 and leave the bar short of full.
        later(message, message == "Done" ? 1.0 : fractionOf(message));
    }));
    // The bar stays where the work stopped.
    tokens_.push_back(centre->addObserver(ZVVideoCreationErrorNotification, [later](const platform::Notification&) {
        later("The video could not be made", -1);
    }));
    tokens_.push_back(centre->addObserver(ZVVideoCreationFinishedNotification, [later](const platform::Notification&) {
        later("Saved to your Videos folder", 1.0);
    }));
}

// Both getters read the views directly, so a notification shows here only once its queued show()
// has run.
const std::string& ZVSocialVideoOverlay::message() const { return label_->text(); }
double ZVSocialVideoOverlay::progress() const { return bar_->progress(); }

void ZVSocialVideoOverlay::show(const std::string& message, double progress) {
    label_->setText(message);
    if (progress >= 0) bar_->setProgress(progress);
    setNeedsDisplay();
}

// Card frames are in the overlay's coordinates, label and bar frames in the card's. With bounds
// 400 by 300, w is min(420, 360) = 360 and the card sits at (20, 102); the label is then 328 wide
// and the bar 312.
void ZVSocialVideoOverlay::layoutSubviews() {
    const Rect b = bounds();
    const double w = std::min(kOverlayCardWidth, b.width - 40), h = kOverlayCardHeight;
    card_->setFrame({{(b.width - w) / 2, (b.height - h) / 2}, w, h});
    label_->setFrame({{16, 14}, w - 32, 36});
    bar_->setFrame({{24, 62}, w - 48, 6});
}
