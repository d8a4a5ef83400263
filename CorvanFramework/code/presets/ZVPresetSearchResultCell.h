// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A row of the presets panel's search results: the preset's bank under the bank list's column, in
// the dimmer colour the panel gives bank names, and the preset's name where the preset list shows
// names. It looks like the lists' rows (their font; white with dark text when selected). Main
// thread only.

#include <memory>
#include <string>

#include "ui/tables/TableViewCell.h"

class ZVPresetSearchResultCell : public platform::ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PresetSearchResultCell";

    ZVPresetSearchResultCell();

    platform::ui::TableViewCellLabel* bankLabel() const { return bank_.get(); }
    // Where the name column begins: the width of the bank list beside the preset list.
    double bankColumnWidth() const { return bankColumn_; }
    void setBankColumnWidth(double width);

    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<platform::ui::TableViewCellLabel> bank_;
    double bankColumn_ = 0;
};
