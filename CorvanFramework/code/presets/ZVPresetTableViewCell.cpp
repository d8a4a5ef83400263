// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVPresetTableViewCell.h"

#include <algorithm>

#include "ZVDevice.h"
#include "ui/views/ViewNode.h"

using platform::ui::Color;
using platform::ui::Rect;

namespace {

// Sets up one cell class for two kinds of row, told apart by the tag given at construction. The
// two factories differ only in that tag, and layout reads it to decide whether room for a number
// is needed. The number label is an addition to the base cell, so selection and highlighting run
// the base class first and then copy the name label's state to it.
constexpr const char* kPresetCellFontName = "TradeGothicLTCom-BdCn20";
constexpr double kPresetCellFontSize = 17;

}  // namespace

const Color& ZVPresetTableViewCell::textColour() {
    // A function-local static is built on first use, so the colour is ready whatever the order of
    // static initialisation, and the returned reference stays valid.
    static const Color white{1, 1, 1, 1};
    return white;
}

const Color& ZVPresetTableViewCell::highlightColour() {
    static const Color dark{0.063, 0.067, 0.071, 1};
    return dark;
}

ZVPresetTableViewCell::ZVPresetTableViewCell(const std::string& reuseIdentifier, int tableTag)
    : TableViewCell(platform::ui::TableViewCellStyle::normal, reuseIdentifier),
      ordinal_(std::make_shared<platform::ui::TableViewCellLabel>()) {
    setTag(tableTag);
    setBackgroundColor(Color{0, 0, 0, 0});
    // A selected row shows white with dark text.
    auto selected = std::make_shared<platform::ui::ViewNode>();
    selected->setBackgroundColor(textColour());
    setSelectedBackgroundView(selected);

    const platform::ui::Font font = platform::ui::Font::namedOrFallback(kPresetCellFontName, kPresetCellFontSize);
    auto* text = textLabel();
    text->setTextColor(textColour());
    text->setHighlightedTextColor(highlightColour());
    text->setFont(font);

    ordinal_->setTextAlignment(platform::ui::TextAlignment::Left);
    ordinal_->setTextColor(textColour());
    ordinal_->setHighlightedTextColor(highlightColour());
    ordinal_->setFont(font);
    contentView()->addSubview(ordinal_);
}

std::shared_ptr<ZVPresetTableViewCell> ZVPresetTableViewCell::withReuseBankIdentifier(const std::string& identifier) {
    return std::make_shared<ZVPresetTableViewCell>(identifier, kBankTag);
}

std::shared_ptr<ZVPresetTableViewCell> ZVPresetTableViewCell::withReusePresetIdentifier(const std::string& identifier) {
    return std::make_shared<ZVPresetTableViewCell>(identifier, kPresetTag);
}

void ZVPresetTableViewCell::setSelected(bool selected, bool animated) {
    TableViewCell::setSelected(selected, animated);
    updateOrdinalHighlight();
}

void ZVPresetTableViewCell::setHighlighted(bool highlighted, bool animated) {
    TableViewCell::setHighlighted(highlighted, animated);
    updateOrdinalHighlight();
}

void ZVPresetTableViewCell::updateOrdinalHighlight() {
    // The number turns dark with the name.
    ordinal_->setHighlighted(textLabel()->isHighlighted());
}

void ZVPresetTableViewCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    setAlpha(1);
    setHidden(false);
}

void ZVPresetTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (tag() != kPresetTag) {
        // Bank rows keep the name where the base class put it; the number gets an empty frame.
        ordinal_->setFrame(Rect{});
        return;
    }
    const Rect t = textLabel()->frame();
    const ZVDeviceType type = ZVDevice::type();
    // The inset applies to preset rows alone, as bank rows have already returned.
    const double inset = (type >= 6 && type <= 11 && ZVDevice::landscape()) ? kNotchInset : 0;
    ordinal_->setFrame(Rect{{t.origin.x + inset, t.origin.y}, kOrdinalWidth, t.height});
    // A numbered name on a notched phone in landscape moves by 44 + 30 = 74 and loses 74 of its
    // width; without a number it moves by the 44 alone. The frame depends on the number's text, so
    // that text must be set before layout.
    const double shift = inset + (ordinal_->text().empty() ? 0 : kOrdinalOffset);
    textLabel()->setFrame(Rect{{t.origin.x + shift, t.origin.y}, std::max(0.0, t.width - shift), t.height});
}
