// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small menu a secondary click opens on a control of the panel: a card at the pointer with the
// control's name as a caption and one row per item, drawn in the look of the arpeggiator menu (dark
// card, light grey capitals). The menu view covers its whole superview with a clear catcher, so a
// click anywhere else closes it without touching what lies beneath; a row under the resting pointer
// is lit. Choosing a row closes the menu, then runs the item. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/text/Font.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {
class TapGestureRecognizer;
}

class ZVControlMenu : public platform::ui::ViewNode {
public:
    using Color = platform::ui::Color;
    using Point = platform::ui::Point;
    using Rect = platform::ui::Rect;

    static constexpr Color kCardColor{0.11, 0.11, 0.118, 1};
    static constexpr Color kBorderColor{0.494, 0.486, 0.478, 1};
    static constexpr Color kCaptionColor{0.725, 0.725, 0.737, 0.75};
    static constexpr Color kItemColor{0.725, 0.725, 0.737, 1};
    static constexpr Color kLitRowColor{0.235, 0.235, 0.247, 1};
    static constexpr Color kLitItemColor{1, 1, 1, 1};
    static constexpr Color kShadowColor{0, 0, 0, 0.45};
    static constexpr const char* kFontName = "Futura-Medium";
    static constexpr double kCaptionHeight = 26, kRowHeight = 30, kPadding = 12;
    static constexpr double kMinimumWidth = 170, kMaximumWidth = 300;

    struct Item {
        std::string title;
        std::function<void()> action;
    };

    // A menu whose card stands at `at` (its top-left corner, moved inwards where it would leave
    // `area`, which is the catcher's frame in its superview).
    ZVControlMenu(std::string caption, std::vector<Item> items, Point at, Rect area);
    ~ZVControlMenu() override;

    // Called once when the menu closes (a row chosen, a click elsewhere, close()); the menu has left
    // its superview by then.
    void setCloseHandler(std::function<void()> handler) { onClose_ = std::move(handler); }
    // Closes without choosing.
    void close();
    // Chooses the row of that title as a click on it would; false when there is none.
    bool choose(const std::string& title);

    const std::string& caption() const { return caption_; }
    const std::vector<Item>& items() const { return items_; }
    // The card and a row, in the menu's coordinates.
    Rect cardFrame() const { return card_; }
    Rect rowFrame(size_t index) const;
    // The row lit under the pointer; -1 for none.
    int litRow() const { return lit_; }
    // The row at a point of the menu's coordinates; -1 for none.
    int rowAt(Point local) const;
    // Lights the row under the pointer (a point of the menu's coordinates).
    void pointerAt(Point local);

    void draw(platform::ui::Canvas& canvas, Rect dirty) override;

private:
    void tapped(Point local);
    void run(int row);

    std::string caption_;
    std::vector<Item> items_;
    Rect card_;
    int lit_ = -1;
    bool closed_ = false;
    std::function<void()> onClose_;
    platform::ui::Font captionFont_, itemFont_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
};
