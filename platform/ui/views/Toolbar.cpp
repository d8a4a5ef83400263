// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/views/Toolbar.h"

namespace platform::ui {

void Toolbar::sizeToFit() {
    Rect f = frame();
    f.height = kHeight;
    setFrame(f);
}

bool Toolbar::tapItem(const std::string& title) {
    for (const auto& item : items_) {
        if (item.kind != BarButtonItem::Kind::button || item.title != title) continue;
        if (!item.action) return false;
        // A copy: the action may replace the bar's items.
        auto action = item.action;
        action();
        return true;
    }
    return false;
}

}  // namespace platform::ui
