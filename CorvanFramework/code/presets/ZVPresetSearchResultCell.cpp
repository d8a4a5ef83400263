// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVPresetSearchResultCell.h"

#include <algorithm>

#include "ZVPresetTableViewCell.h"

using platform::ui::Color;
using platform::ui::Rect;

namespace {

// Builds a result row from the base cell's text label, which holds the name, and one added label
// for the bank. The owner passes in the bank column's width, and a changed value marks the row for
// layout. Layout then places both labels, starting from the frame the base class gave the name.
// Selection and highlighting go through the base class first, and the bank label copies the state
// the name label ended up with.
constexpr const char* kResultFontName = "TradeGothicLTCom-BdCn20";
constexpr double kResultFontSize = 17;
// The bank names' colour of the panel's top row.
const Color kResultBankColour{1, 1, 1, 0.55};
// Room between a long bank name and the name column.
constexpr double kResultColumnGap = 8;

}  // namespace

ZVPresetSearchResultCell::ZVPresetSearchResultCell()
    : TableViewCell(platform::ui::TableViewCellStyle::normal, kReuseIdentifier),
      bank_(std::make_shared<platform::ui::TableViewCellLabel>()) {
    setBackgroundColor(Color{0, 0, 0, 0});
    auto selected = std::make_shared<platform::ui::ViewNode>();
    selected->setBackgroundColor(ZVPresetTableViewCell::textColour());
    setSelectedBackgroundView(selected);

    const platform::ui::Font font = platform::ui::Font::namedOrFallback(kResultFontName, kResultFontSize);
    auto* text = textLabel();
    text->setTextColor(ZVPresetTableViewCell::textColour());
    text->setHighlightedTextColor(ZVPresetTableViewCell::highlightColour());
    text->setFont(font);
    bank_->setTextColor(kResultBankColour);
    bank_->setHighlightedTextColor(ZVPresetTableViewCell::highlightColour());
    bank_->setFont(font);
    contentView()->addSubview(bank_);
}

void ZVPresetSearchResultCell::setBankColumnWidth(double width) {
    if (bankColumn_ == width) return;
    bankColumn_ = width;
    setNeedsLayout();
}

void ZVPresetSearchResultCell::setSelected(bool selected, bool animated) {
    TableViewCell::setSelected(selected, animated);
    // Read after the base call, which settles the name label's state; asking earlier would give
    // the bank label the previous colour.
    bank_->setHighlighted(textLabel()->isHighlighted());
}

void ZVPresetSearchResultCell::setHighlighted(bool highlighted, bool animated) {
    TableViewCell::setHighlighted(highlighted, animated);
    bank_->setHighlighted(textLabel()->isHighlighted());
}

void ZVPresetSearchResultCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const Rect t = textLabel()->frame();
    // A column narrower than the label's own inset is widened to it. With the default width 0 and
    // an inset of 15, the bank gets no room and the name stands at 15 + 15 + 30 = 60.
    const double column = std::max(bankColumn_, t.origin.x);
    // With a column of 200 and an inset of 15 the bank is 200 - 15 - 8 = 177 wide and the name
    // starts at 245.
    bank_->setFrame(Rect{t.origin, std::max(0.0, column - t.origin.x - kResultColumnGap), t.height});
    // The name stands where the preset list puts names, after the preset numbers.
    const double nameX = column + t.origin.x + ZVPresetTableViewCell::kOrdinalOffset;
    textLabel()->setFrame(Rect{{nameX, t.origin.y}, std::max(0.0, bounds().width - nameX - t.origin.x), t.height});
}
