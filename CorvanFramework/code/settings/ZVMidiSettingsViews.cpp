// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVMidiSettingsViews.h"

using platform::ui::Button;
using platform::ui::LabelView;

namespace ZVMidiSettingsViews {

// Makes the controls shared by the MIDI pages: each comes from a settings class's nib with an
// empty first argument, and labels and lists then get the look common to these pages.
std::shared_ptr<Button> makeButton(const std::string& title) { return ZVSettingsButton::fromNib({}, title); }

std::shared_ptr<Button> makeToggle(const std::string& title) { return ZVSettingsToggleButton::fromNib({}, title); }

std::shared_ptr<LabelView> makeLabel(const std::string& text) {
    auto label = ZVSettingsLabel::fromNib({}, text);
    // Titles and captions stand back a little from the controls.
    label->setTextColor(platform::ui::Color{1, 1, 1, 0.7});
    return label;
}

std::shared_ptr<platform::ui::TableView> makeList() {
    auto table = ZVDeviceSelectionTable::fromNib({});
    // makeDropDownList uses the same constant, so rows are 30 points high in both kinds of list.
    table->setRowHeight(kRowHeight);
    table->setClipsToBounds(true);
    return table;
}

}  // namespace ZVMidiSettingsViews
