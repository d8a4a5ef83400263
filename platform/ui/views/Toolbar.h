// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A bar of buttons, as shown above an on-screen keyboard. Items are laid out left to right; a
// flexible space takes the room that is left. Tests and the desktop program tap items by title.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/views/ViewNode.h"

namespace platform::ui {

enum class BarStyle { normal, black };
enum class BarButtonItemStyle { plain, done };

struct BarButtonItem {
    enum class Kind { button, flexibleSpace };
    Kind kind = Kind::button;
    std::string title;
    BarButtonItemStyle style = BarButtonItemStyle::plain;
    std::optional<Color> titleColor;
    std::function<void()> action;

    static BarButtonItem button(std::string title, BarButtonItemStyle style, std::function<void()> action) {
        return BarButtonItem{Kind::button, std::move(title), style, std::nullopt, std::move(action)};
    }
    static BarButtonItem flexibleSpace() { return BarButtonItem{Kind::flexibleSpace, {}, {}, std::nullopt, {}}; }
};

class Toolbar : public ViewNode {
public:
    // The height a bar takes when sized to fit.
    static constexpr double kHeight = 44.0;

    explicit Toolbar(Rect frame = {}) : ViewNode(frame) {}

    BarStyle barStyle() const { return style_; }
    void setBarStyle(BarStyle style) { style_ = style; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }

    const std::vector<BarButtonItem>& items() const { return items_; }
    void setItems(std::vector<BarButtonItem> items) { items_ = std::move(items); }
    // Keeps the width and takes the bar's own height.
    void sizeToFit();

    // Runs the action of the first button with that title; false when there is none (or it has
    // no action).
    bool tapItem(const std::string& title);

private:
    BarStyle style_ = BarStyle::normal;
    bool translucent_ = false;
    std::vector<BarButtonItem> items_;
};

}  // namespace platform::ui
