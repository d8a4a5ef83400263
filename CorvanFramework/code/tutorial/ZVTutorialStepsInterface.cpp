// SPDX-License-Identifier: GPL-3.0-or-later
// The tutorial panels as the screen's interface description makes them, and their layout pass:
// per-device constants and the hand placement of both panels.

#include <algorithm>
#include <cmath>

#include "ZVCloseButton.h"
#include "ZVDevice.h"
#include "ZVPanelColours.h"
#include "ZVSettingsControls.h"
#include "ZVToolbarButtons.h"
#include "ZVTutorialStepsView.h"
#include "ui/text/Label.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"
#include "ui/views/ProgressView.h"
#include "ui/views/TextView.h"

using platform::ui::Button;
using platform::ui::Color;
using platform::ui::Control;
using platform::ui::ControlEvent;
using platform::ui::Font;
using platform::ui::LabelView;
using platform::ui::LayoutConstraint;
using platform::ui::ProgressView;
using platform::ui::Rect;
using platform::ui::TextView;
using platform::ui::ViewNode;

namespace {

// The look of both panels: a near-black field under white text, with the tutorial's amber for its
// headings, its underline and its progress.
constexpr Color kTutorialBackground{0.067, 0.067, 0.075, 1};
constexpr Color kTutorialAccent{0.96, 0.71, 0.25, 1};
constexpr Color kTutorialBorder{1.0, 0.98, 0.97, 0.3};
constexpr const char* kTutorialBoldFont = "TradeGothicLTCom-BdCn20";
constexpr const char* kTutorialTextFont = "TradeGothicLTCom-Cn18";

// Steps panel: space at the sides, the arrow keys' column, the accent line under the panel.
constexpr double kStepsMargin = 16;
constexpr double kStepsKeyGap = 8;
constexpr double kStepsTextGap = 24;
constexpr double kStepsAccentLine = 2;
constexpr double kStepsProgressHeight = 3;
// Begin panel.
constexpr double kBeginWidth = 560;
constexpr double kBeginPadding = 28;
constexpr double kBeginKickerHeight = 16;
constexpr double kBeginTitleHeight = 32;
constexpr double kBeginButtonWidth = 220, kBeginButtonHeight = 44;
constexpr double kBeginCloseSize = 44;

// Hands the added view back with its concrete type, so the builder below can create, attach and go
// on configuring it in one expression. The outlets are weak, so it is the parent that has to keep
// the view alive afterwards.
template <class View>
std::shared_ptr<View> tutorialAdd(ViewNode& parent, std::shared_ptr<View> view) {
    parent.addSubview(view);
    return view;
}

std::shared_ptr<LabelView> tutorialLabel(const char* font, double size, Color colour) {
    auto label = std::make_shared<LabelView>();
    label->setFont(Font::namedOrFallback(font, size));
    label->setTextColor(colour);
    return label;
}

}  // namespace

// Builds both panels in code, fills the outlets the other methods reach them through, and returns
// with both hidden. The frames passed here are empty; layoutSubviews computes the real ones. The
// begin panel is not made a subview of the steps panel, so it still needs a parent when this
// returns.
std::shared_ptr<ZVTutorialStepsView> ZVTutorialStepsView::loadFromInterfaceDescription(std::shared_ptr<ZVTutorialHost> host) {
    auto view = std::make_shared<ZVTutorialStepsView>();
    view->host_ = std::move(host);
    // The buttons belong to the view, so an action holding it strongly would form a cycle and the
    // view would never be freed. With the weak pointer, a tap that arrives after the view is gone
    // does nothing.
    std::weak_ptr<ZVTutorialStepsView> weak = view;
    auto action = [weak](void (ZVTutorialStepsView::*handler)()) {
        return [weak, handler](Control&) {
            if (auto self = weak.lock()) ((*self).*handler)();
        };
    };
    Outlets& o = view->outlets_;
    // The outlets refer to constraints weakly; the entry in constraints_ keeps each one alive once
    // this function returns.
    auto constraint = [&](double value) {
        auto c = std::make_shared<LayoutConstraint>(value);
        view->constraints_.push_back(c);
        return c;
    };
    // Only a starting value: awakeFromNib, called at the end, replaces it with the host's toolbar
    // height.
    o.tutorialPanelHeight = constraint(72);
    o.textPanelHeight = constraint(20);
    o.closeButtonWidth = constraint(48);
    o.stepsProgressTop = constraint(6);

    // The steps panel.
    view->setBackgroundColor(kTutorialBackground);
    // The step text is given at least the textPanelHeight constant, even when the panel is lower
    // than that, so without clipping it could draw outside the panel.
    view->setClipsToBounds(true);
    auto accent = tutorialAdd(*view, std::make_shared<ViewNode>());
    accent->setBackgroundColor(kTutorialAccent);
    accent->setUserInteractionEnabled(false);
    view->accentLine_ = accent;
    auto header = tutorialAdd(*view, tutorialLabel(kTutorialBoldFont, 12, kTutorialAccent));
    header->setText(kHeaderText);
    o.tutorialHeader = header;
    auto previous = tutorialAdd(*view, ZVToolbarButton::fromNib<ZVPreviousButton>(Rect{}));
    previous->addTarget(ControlEvent::touchUpInside, action(&ZVTutorialStepsView::previousStep));
    o.previousButton = previous;
    auto next = tutorialAdd(*view, ZVToolbarButton::fromNib<ZVNextButton>(Rect{}));
    next->addTarget(ControlEvent::touchUpInside, action(&ZVTutorialStepsView::nextStep));
    o.nextButton = next;
    auto progress = tutorialAdd(*view, std::make_shared<ProgressView>());
    progress->setProgressTintColor(Color{1, 1, 1, 1});
    progress->setTrackTintColor(Color{1, 1, 1, 0.25});
    o.stepsProgress = progress;
    auto text = tutorialAdd(*view, tutorialLabel(kTutorialBoldFont, 17, Color{1, 1, 1, 1}));
    text->setNumberOfLines(0);
    o.textPanel = text;
    // The step text opens to its full height and closes again when tapped.
    auto toggle = tutorialAdd(*view, std::make_shared<Button>());
    toggle->addTarget(ControlEvent::touchUpInside, action(&ZVTutorialStepsView::toggleFullText));
    o.toggleTextButton = toggle;
    auto close = tutorialAdd(*view, ZVCloseButton::fromNib(Rect{}));
    close->addTarget(ControlEvent::touchUpInside, action(&ZVTutorialStepsView::closeTutorialSteps));
    o.closeButton = close;

    // The begin panel.
    auto begin = std::make_shared<ViewNode>();
    begin->setBackgroundColor(kTutorialBackground);
    begin->setBorderWidth(1);
    begin->setBorderColor(kTutorialBorder);
    begin->setCornerRadius(6);
    begin->setShadowColor(Color{0, 0, 0, 1});
    begin->setShadowOpacity(0.6);
    begin->setShadowOffset({0, 4});
    begin->setShadowRadius(12);
    // No parent takes the panel here and its outlet is weak, so this member has to hold it.
    view->beginPanel_ = begin;
    o.beginTutorialPanel = begin;
    auto kicker = tutorialAdd(*begin, tutorialLabel(kTutorialBoldFont, 13, kTutorialAccent));
    kicker->setText(kHeaderText);
    view->beginKicker_ = kicker;
    auto title = tutorialAdd(*begin, tutorialLabel(kTutorialBoldFont, 26, Color{1, 1, 1, 1}));
    o.beginTutorialTitle = title;
    auto intro = tutorialAdd(*begin, std::make_shared<TextView>());
    intro->setEditable(false);
    intro->setUserInteractionEnabled(false);
    intro->setFont(Font::namedOrFallback(kTutorialTextFont, 17));
    intro->setTextColor(Color{1, 1, 1, 0.64});
    o.beginTutorialText = intro;
    auto start = tutorialAdd(*begin, ZVSettingsButton::fromNib(Rect{}, kStartTitle));
    start->setTitleFont(Font::namedOrFallback(kTutorialBoldFont, 17));
    start->addTarget(ControlEvent::touchUpInside, action(&ZVTutorialStepsView::startTutorial));
    o.startButton = start;
    auto beginClose = tutorialAdd(*begin, ZVCloseButton::fromNib(Rect{}));
    beginClose->setDrawBorder(false);
    beginClose->setInset(15);
    beginClose->addTarget(ControlEvent::touchUpInside, action(&ZVTutorialStepsView::closeBeginTutorialPanel));
    o.beginCloseButton = beginClose;

    // Hidden is also the state other methods read: setupTutorial, dismissTutorial and
    // drawHighlights take a visible steps panel to mean that a tutorial is running.
    view->setHidden(true);
    begin->setHidden(true);
    // Has to come after the host and the outlets are set, because it asks the host for the toolbar
    // height and writes it through an outlet.
    view->awakeFromNib();
    return view;
}

// Runs at the start of each layout pass, so a rotation is picked up without separate handling. It
// sets values only; placeSteps turns them into frames.
void ZVTutorialStepsView::updateConstraints() {
    const bool phone = ZVDevice::iPhone();
    const bool portrait = ZVDevice::portrait();
    const ZVDeviceType type = ZVDevice::type();
    // Relies on the device types being numbered in order. calculateIdealPanelHeight tests the same
    // range through tutorialTallPhone, so a change to the range belongs in both places.
    const bool tall = type >= ZVDeviceTypes::iPhoneX && type <= ZVDeviceTypes::iPhone12Max;
    auto previous = outlets_.previousButton.lock();
    auto next = outlets_.nextButton.lock();
    auto close = outlets_.closeButton.lock();
    auto set = [](const std::weak_ptr<LayoutConstraint>& constraint, double value) {
        if (auto c = constraint.lock()) c->setConstant(value);
    };
    if (previous) previous->setDrawBorder(false);
    if (next) next->setDrawBorder(false);
    if (close) close->setDrawBorder(false);
    set(outlets_.textPanelHeight, phone && portrait && tall ? 50 : 20);
    if (phone && portrait && type == ZVDeviceTypes::iPhoneXR) set(outlets_.stepsProgressTop, 4);
    if (close) close->setInset(phone ? 13 : 17);
    // The font must be set before placeSteps, which measures a line of it to decide how many lines
    // fit.
    if (auto text = outlets_.textPanel.lock()) text->setFont(Font::namedOrFallback(kTutorialBoldFont, phone ? 14 : 17));
    set(outlets_.closeButtonWidth, phone ? 34 : 48);
    if (!phone) {
        if (previous) previous->setDimension(14);
        if (next) next->setDimension(14);
    }
    // In landscape a phone drops the header, and placeSteps then centres the keys and the bar
    // without it. Other devices keep it in both orientations.
    if (phone)
        if (auto header = outlets_.tutorialHeader.lock()) header->setHidden(!portrait);
}

// The order matters: placeSteps reads the constants, the font and the header's visibility that
// updateConstraints has just set. The begin panel is not a subview of this one, so it is placed
// explicitly.
void ZVTutorialStepsView::layoutSubviews() {
    updateConstraints();
    placeSteps();
    placeBeginPanel();
}

void ZVTutorialStepsView::placeSteps() {
    const double toolbar = host_ ? host_->visibleToolbarHeight() : 0;
    const double height = constant(outlets_.tutorialPanelHeight);
    if (const ViewNode* parent = superview()) {
        // Follows the parent's width and the height constraint but keeps the current y. A frame
        // that already matches is left alone, so a settled panel does not set its own frame again
        // during layout.
        const Rect f = frame();
        if (f.width != parent->bounds().width || f.height != height)
            setFrame(Rect{{0, f.origin.y}, parent->bounds().width, height});
    }
    // Read after the frame may have changed, since everything to the right is placed from it.
    const double width = bounds().width;
    // The keys stand in the row of the collapsed panel whatever its height.
    const double row = std::min(toolbar, height);
    auto header = outlets_.tutorialHeader.lock();
    const bool headerShown = header && !header->isHidden();
    const bool phone = ZVDevice::iPhone();
    const double keyWidth = phone ? 36 : 48;
    // Leaves 8 points above and below the keys in a low row, and stops at 0 when the toolbar has
    // no height.
    const double keyHeight = std::max(0.0, std::min(phone ? 30.0 : 36.0, row - 16));
    const double progressTop = constant(outlets_.stepsProgressTop);
    const double headerHeight = headerShown ? 14 : 0;
    // Header, keys and progress bar are centred as one block. On a non-phone with a 72 point row:
    // 14 + 2 + 36 + 6 + 3 = 61, so the block starts at 5.5, the keys at 21.5, and the bar ends at
    // 66.5.
    const double block = headerHeight + (headerShown ? 2 : 0) + keyHeight + progressTop + kStepsProgressHeight;
    const double top = std::max(0.0, (row - block) / 2);
    if (header) header->setFrame(Rect{{kStepsMargin, top}, 2 * keyWidth + kStepsKeyGap, headerHeight});
    const double keysTop = top + headerHeight + (headerShown ? 2 : 0);
    if (auto previous = outlets_.previousButton.lock()) previous->setFrame(Rect{{kStepsMargin, keysTop}, keyWidth, keyHeight});
    if (auto next = outlets_.nextButton.lock())
        next->setFrame(Rect{{kStepsMargin + keyWidth + kStepsKeyGap, keysTop}, keyWidth, keyHeight});
    if (auto progress = outlets_.stepsProgress.lock())
        progress->setFrame(Rect{{kStepsMargin + 4, keysTop + keyHeight + progressTop}, 2 * keyWidth + kStepsKeyGap - 8, kStepsProgressHeight});

    const double closeWidth = constant(outlets_.closeButtonWidth);
    if (auto close = outlets_.closeButton.lock())
        close->setFrame(Rect{{width - closeWidth - 8, std::max(0.0, (row - closeWidth) / 2)}, closeWidth, closeWidth});
    const double textLeft = kStepsMargin + 2 * keyWidth + kStepsKeyGap + kStepsTextGap;
    // The 16 is 8 points right of the close button and 8 between it and the text. On a non-phone
    // 768 wide, the text starts at 144 and gets 768 - 48 - 16 - 144 = 560.
    const double textWidth = std::max(0.0, width - closeWidth - 16 - textLeft);
    const double textHeight = std::max(constant(outlets_.textPanelHeight), height - 20);
    if (auto text = outlets_.textPanel.lock()) {
        text->setFrame(Rect{{textLeft, 10}, textWidth, textHeight});
        // Collapsed, a text longer than the panel ends in an ellipsis: a tap shows the rest.
        int lines = 0;
        // toggleFullText changes expanded_ only when its animation completes, so while the panel
        // opens the limit is still computed, but from the new height.
        if (!expanded_) {
            const platform::ui::TextSize line =
                platform::ui::measureText(platform::ui::AttributedString("Ag"), text->font(), platform::ui::ParagraphStyle{}, 0, 1e7);
            // Rounded down so that no line is cut in half: 52 points with a 22 point line give 2.
            // At least 1, because 0 would lift the limit.
            lines = line.height > 0 ? std::max(1, static_cast<int>(std::floor(textHeight / line.height))) : 1;
        }
        text->setNumberOfLines(lines);
    }
    if (auto toggle = outlets_.toggleTextButton.lock()) toggle->setFrame(Rect{{textLeft, 0}, textWidth, height});
    if (auto accent = accentLine_.lock()) accent->setFrame(Rect{{0, height - kStepsAccentLine}, width, kStepsAccentLine});
}

// Works from the inside out: the introduction is measured first, its height places the button, and
// the button gives the panel's height. setupTutorial also calls this directly, after setting the
// new text and before the fade in.
void ZVTutorialStepsView::placeBeginPanel() {
    auto begin = outlets_.beginTutorialPanel.lock();
    if (!begin) return;
    const ViewNode* parent = begin->superview();
    const double areaWidth = parent ? parent->bounds().width : kBeginWidth;
    const double areaHeight = parent ? parent->bounds().height : 400;
    // Keeps 16 points free at each side on narrow screens: a 375 point parent gives a panel of
    // 343.
    const double width = std::min(kBeginWidth, std::max(0.0, areaWidth - 32));
    const double inner = std::max(0.0, width - 2 * kBeginPadding);
    double textHeight = 0;
    if (auto intro = outlets_.beginTutorialText.lock()) {
        const Font font = intro->font().value_or(platform::ui::defaultLabelFont());
        textHeight = platform::ui::measureText(platform::ui::AttributedString(intro->text()), font, platform::ui::ParagraphStyle{},
                                               inner - 2 * TextView::kTextInsetX, 1e7)
                         .height +
                     2 * TextView::kTextInsetY;
        // A long introduction is held to half the parent's height, though never below 60 points,
        // so that the start button keeps its place under it.
        textHeight = std::min(std::ceil(textHeight), std::max(60.0, areaHeight * 0.5));
        // The frame is wider than the column by the text view's own inset on each side, which
        // lines the words up with the title and kicker.
        intro->setFrame(Rect{{kBeginPadding - TextView::kTextInsetX, kBeginPadding + kBeginKickerHeight + kBeginTitleHeight + 6}, inner + 2 * TextView::kTextInsetX,
                             textHeight});
    }
    if (auto kicker = beginKicker_.lock()) kicker->setFrame(Rect{{kBeginPadding, kBeginPadding - 6}, inner, kBeginKickerHeight});
    // The title stops where the close button begins: in a 560 point panel it runs from 28 to 510,
    // and the button starts at 560 - 44 - 6 = 510.
    if (auto title = outlets_.beginTutorialTitle.lock())
        title->setFrame(Rect{{kBeginPadding, kBeginPadding + kBeginKickerHeight - 4}, inner - kBeginCloseSize / 2, kBeginTitleHeight});
    // With 100 points of text the button starts at 28 + 16 + 32 + 6 + 100 + 16 = 198, and the
    // panel is 198 + 44 + 28 = 270 high.
    const double buttonTop = kBeginPadding + kBeginKickerHeight + kBeginTitleHeight + 6 + textHeight + 16;
    const double height = buttonTop + kBeginButtonHeight + kBeginPadding;
    if (auto start = outlets_.startButton.lock())
        start->setFrame(Rect{{(width - kBeginButtonWidth) / 2, buttonTop}, kBeginButtonWidth, kBeginButtonHeight});
    if (auto close = outlets_.beginCloseButton.lock()) close->setFrame(Rect{{width - kBeginCloseSize - 6, 6}, kBeginCloseSize, kBeginCloseSize});
    // Centred over the panel below the toolbar, a little above the middle.
    const double toolbar = host_ ? host_->visibleToolbarHeight() : 0;
    // Puts 40 percent of the spare height above the panel: in a 768 point area with a 72 point
    // toolbar, a 270 point panel starts at 72 + 170.4 = 242.4. With little or no spare height it
    // stays 16 points below the toolbar.
    const double y = toolbar + std::max(16.0, (areaHeight - toolbar - height) * 0.4);
    begin->setFrame(Rect{{(areaWidth - width) / 2, y}, width, height});
}
