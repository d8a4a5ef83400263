#pragma once
// The views the two MIDI pages are built from, in the settings pages' drawn look: push buttons,
// toggles (on while selected), titles and the lists that drop down under a button.

#include <memory>
#include <string>

#include "ui/tables/TableView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"

namespace ZVMidiSettingsViews {

// The height of a row in the pages' lists, in points.
inline constexpr double kRowHeight = 30;

// Gives a button (of any class) the look of the pages' push buttons.
void styleButton(platform::ui::Button& button, const std::string& title);
std::shared_ptr<platform::ui::Button> makeButton(const std::string& title);
std::shared_ptr<platform::ui::Button> makeToggle(const std::string& title);
std::shared_ptr<platform::ui::LabelView> makeLabel(const std::string& text);
// A list with a border; a drop-down one is opaque and hidden until its button opens it.
template <class Table = platform::ui::TableView>
std::shared_ptr<Table> makeList(bool dropDown) {
    auto table = std::make_shared<Table>();
    table->setRowHeight(kRowHeight);
    table->setBorderWidth(1);
    table->setBorderColor(platform::ui::Color{0.494, 0.486, 0.478, 1});
    table->setClipsToBounds(true);
    if (dropDown) {
        table->setBackgroundColor(platform::ui::Color{0.086, 0.09, 0.102, 1.0});
        table->setHidden(true);
    }
    return table;
}

}  // namespace ZVMidiSettingsViews
