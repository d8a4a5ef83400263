// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVPresetSearchField.h"

#include <algorithm>

#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/keys/KeyboardDriver.h"

using platform::ui::Color;
using platform::ui::KeyCommand;
using platform::ui::Rect;

namespace {

// The panel's drawn controls: its buttons' face, line and title font.
const Color kSearchFaceColour{0.176, 0.180, 0.188, 1};
// showFocus switches the border between this colour and the next.
const Color kSearchLineColour{0.244, 0.236, 0.228, 1};
const Color kSearchFocusLineColour{1, 1, 1, 0.85};
const Color kSearchPlaceholderColour{1, 1, 1, 0.4};
constexpr const char* kSearchFontName = "TradeGothicLTCom-BdCn20";
constexpr double kSearchFontSize = 15;

}  // namespace

// ---- the text input

std::vector<KeyCommand> ZVPresetSearchTextField::keyCommands() {
    // Builds a handler for one direction. It reads onStep when the key is pressed, so the callback
    // may be set or replaced after the commands are made. It holds a plain `this`, so the commands
    // must not outlive the field.
    auto step = [this](int by) {
        return [this, by](const KeyCommand&) {
            if (onStep) onStep(by);
        };
    };
    std::vector<KeyCommand> list;
    list.emplace_back(platform::ui::kKeyInputUpArrow, 0, step(-1));
    list.emplace_back(platform::ui::kKeyInputDownArrow, 0, step(+1));
    list.emplace_back(platform::ui::kKeyInputEscape, 0, [this](const KeyCommand&) {
        if (onEscape) onEscape();
    });
    return list;
}

// Keys the field leaves unhandled continue from the view that contains it, which is the frame once
// the constructor below has added the field.
platform::ui::Responder* ZVPresetSearchTextField::nextResponder() const {
    return platform::ui::KeyboardDriver::responderForView(superview());
}

void ZVPresetSearchTextField::didBeginFocus() {
    // The base class finishes its own focus work before the callback hears of the change;
    // didEndFocus keeps the same order.
    TextField::didBeginFocus();
    if (onFocusChange) onFocusChange(true);
}

void ZVPresetSearchTextField::didEndFocus() {
    TextField::didEndFocus();
    if (onFocusChange) onFocusChange(false);
}

// ---- the frame

ZVPresetSearchField::ZVPresetSearchField(Rect frame)
    : ViewNode(frame), field_(std::make_shared<ZVPresetSearchTextField>()) {
    setBackgroundColor(kSearchFaceColour);
    setBorderWidth(1);
    setBorderColor(kSearchLineColour);
    setClipsToBounds(true);

    const platform::ui::Font font = platform::ui::Font::namedOrFallback(kSearchFontName, kSearchFontSize);
    field_->setFont(font);
    field_->setTextColor(Color{1, 1, 1, 1});
    field_->setBackgroundColor(Color{0, 0, 0, 0});
    setPlaceholder(kPlaceholder);
    field_->setUserInteractionEnabled(false);  // the frame takes the clicks
    addSubview(field_);

    // The plain `this` is valid only while the frame lives, which is why the destructor clears
    // this callback.
    field_->onFocusChange = [this](bool focused) { showFocus(focused); };
    std::weak_ptr<ZVPresetSearchTextField> weak = field_;
    auto tap = std::make_shared<platform::ui::TapGestureRecognizer>();
    tap->addTarget([weak](platform::ui::GestureRecognizer& r) {
        if (r.state() != platform::ui::kGestureRecognized) return;
        // A click gives focus without selecting the text, unlike focus().
        if (auto field = weak.lock()) field->becomeFirstResponder();
    });
    addGestureRecognizer(tap);
}

ZVPresetSearchField::~ZVPresetSearchField() {
    // A field someone else still holds must not call into a frame that is gone.
    field_->onFocusChange = nullptr;
    // Resigning calls didEndFocus, which would report to the frame during its destruction; the
    // callback must therefore be cleared before this line.
    if (field_->isFirstResponder()) field_->resignFirstResponder();
}

// Returns false, with the selection untouched, if the field refuses focus. A field that already
// has it goes straight to selecting.
bool ZVPresetSearchField::focus() {
    // The last query selected: typing starts a new one.
    if (!field_->isFirstResponder() && !field_->becomeFirstResponder()) return false;
    field_->selectAll();
    return true;
}

void ZVPresetSearchField::setPlaceholder(const char* text) {
    // Layout calls this on each pass, so an unchanged text returns before a font and string are
    // built again.
    if (field_->attributedPlaceholder().string() == text) return;
    const platform::ui::Font font = platform::ui::Font::namedOrFallback(kSearchFontName, kSearchFontSize);
    field_->setAttributedPlaceholder(
        platform::ui::AttributedString(text, platform::ui::TextAttributes{font, kSearchPlaceholderColour, {}}));
}

void ZVPresetSearchField::showFocus(bool focused) {
    setBorderColor(focused ? kSearchFocusLineColour : kSearchLineColour);
    setNeedsDisplay();
}

void ZVPresetSearchField::layoutSubviews() {
    ViewNode::layoutSubviews();
    const Rect b = bounds();
    // The inset is taken off both sides, and a frame narrower than two insets gives a width of 0
    // instead of a negative one.
    field_->setFrame(Rect{{kTextInset, 0}, std::max(0.0, b.width - 2 * kTextInset), b.height});
    // A width exactly equal to kShortPlaceholderBelow still gets the long text.
    setPlaceholder(b.width < kShortPlaceholderBelow ? kShortPlaceholder : kPlaceholder);
}
