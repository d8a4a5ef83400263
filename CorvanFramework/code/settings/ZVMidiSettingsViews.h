// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The views the two MIDI pages are built from: the settings pages' drawn buttons, toggles (on
// while selected), labels and framed lists, and the lists that drop down under a button.

#include <memory>
#include <string>

#include "ZVSettingsControls.h"

namespace ZVMidiSettingsViews {

// The height of a row in the pages' lists, in points.
inline constexpr double kRowHeight = 30;

std::shared_ptr<platform::ui::Button> makeButton(const std::string& title);
std::shared_ptr<platform::ui::Button> makeToggle(const std::string& title);
std::shared_ptr<platform::ui::LabelView> makeLabel(const std::string& text);
// A framed list that stays in place.
std::shared_ptr<platform::ui::TableView> makeList();
// A framed list that drops down under its button: opaque, hidden until the button opens it.
template <class Table = platform::ui::TableView>
std::shared_ptr<Table> makeDropDownList() {
    auto table = std::make_shared<Table>();
    table->setRowHeight(kRowHeight);
    table->setBorderWidth(1);
    table->setBorderColor(ZVSettingsColours::borderNormal);
    table->setClipsToBounds(true);
    table->setBackgroundColor(platform::ui::Color{0.086, 0.09, 0.102, 1.0});
    table->setHidden(true);
    return table;
}

}  // namespace ZVMidiSettingsViews
