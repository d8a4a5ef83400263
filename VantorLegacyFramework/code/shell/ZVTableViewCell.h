// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cell of the settings lists: default style, clear background, text in one colour, and a
// selected row shown as a bar of that colour with near-black text on it. With `emptyMargins` the
// text label fills the whole content view. Main thread only.

#include <string>

#include "ui/tables/TableViewCell.h"

class ZVTableViewCell : public platform::ui::TableViewCell {
public:
    using Color = platform::ui::Color;

    // White text.
    explicit ZVTableViewCell(std::string reuseIdentifier);
    ZVTableViewCell(std::string reuseIdentifier, Color textColor);

    bool emptyMargins() const { return emptyMargins_; }
    // Asks for a layout pass, so the label's frame follows.
    void setEmptyMargins(bool empty);

    void layoutSubviews() override;

private:
    bool emptyMargins_ = false;
};
