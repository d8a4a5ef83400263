// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVTableViewCell.h"

#include <memory>

#include "ZVPanelColours.h"

using platform::ui::TableViewCellStyle;
using platform::ui::ViewNode;

// Styles a settings list cell at construction and adjusts its label at layout. The one-argument
// constructor delegates to the other with white, which keeps the styling in one place.
// setEmptyMargins() only stores the flag and requests a layout; layoutSubviews() applies it.
ZVTableViewCell::ZVTableViewCell(std::string reuseIdentifier) : ZVTableViewCell(std::move(reuseIdentifier), Color::white()) {}

ZVTableViewCell::ZVTableViewCell(std::string reuseIdentifier, Color textColor)
    : TableViewCell(TableViewCellStyle::normal, std::move(reuseIdentifier)) {
    ViewNode::setBackgroundColor(ZVPanelColours::clear);
    // A selected row is a bar of the text colour with near-black text on it.
    auto bar = std::make_shared<ViewNode>();
    bar->setBackgroundColor(textColor);
    setSelectedBackgroundView(std::move(bar));
    textLabel()->setTextColor(textColor);
    textLabel()->setHighlightedTextColor(ZVPanelColours::cellHighlightedText);
}

void ZVTableViewCell::setEmptyMargins(bool empty) {
    emptyMargins_ = empty;
    setNeedsLayout();
}

void ZVTableViewCell::layoutSubviews() {
    // The base class goes first so that the label frame set below has the last word.
    TableViewCell::layoutSubviews();
    if (emptyMargins_) textLabel()->setFrame(contentView()->frame());
}
