// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The row of both lists of the presets panel: a bank per row in the bank list (tag 0), a preset
// per row in the preset list (tag 1). The preset library fills the labels; the cell fixes its look
// (white text on the panel, dark text on the white selection) and places the preset number in front
// of the name. Main thread only.

#include <memory>
#include <string>

#include "ui/tables/TableViewCell.h"

class ZVPresetTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "BankPresetCell";
    static constexpr int kBankTag = 0;
    static constexpr int kPresetTag = 1;
    // Width of the number in front of a preset name, and how far a numbered name moves right.
    static constexpr double kOrdinalWidth = 40;
    static constexpr double kOrdinalOffset = 30;
    // Preset rows of the notched phones in landscape keep clear of the notch.
    static constexpr double kNotchInset = 44;

    // The set-up for a list of that tag (0 banks, 1 presets).
    ZVPresetTableViewCell(const std::string& reuseIdentifier, int tableTag);
    static std::shared_ptr<ZVPresetTableViewCell> withReuseBankIdentifier(const std::string& identifier);
    static std::shared_ptr<ZVPresetTableViewCell> withReusePresetIdentifier(const std::string& identifier);

    // The preset's number (empty for banks and for the phone's back row).
    platform::ui::TableViewCellLabel* ordinalLabel() const { return ordinal_.get(); }

    // White and the dark of the selected text, shared by every cell.
    static const platform::ui::Color& textColour();
    static const platform::ui::Color& highlightColour();

    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;
    void layoutSubviews() override;
    // A cell hidden under a dragged preset's picture comes back visible when the list reuses it.
    void prepareForReuse() override;

private:
    void updateOrdinalHighlight();

    std::shared_ptr<platform::ui::TableViewCellLabel> ordinal_;
};
