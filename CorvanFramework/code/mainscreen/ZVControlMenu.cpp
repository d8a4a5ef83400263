// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVControlMenu.h"

#include <algorithm>
#include <utility>

#include "ui/canvas/Canvas.h"
#include "ui/gestures/PointerHandler.h"
#include "ui/gestures/TapGestureRecognizer.h"

namespace {

// About the advance of a capital of the menu's faces at 12 points: the card is as wide as its
// longest line needs, within its bounds (longer captions are ellipsised).
constexpr double kAdvance = 7.6;

// The menu's pointer: lights rows, and a secondary click elsewhere closes it as a click does.
class MenuPointer : public platform::ui::PointerHandler {
public:
    // The menu owns this handler: it never outlives the menu.
    explicit MenuPointer(ZVControlMenu& menu) : menu_(menu) {}
    void pointerHovered(platform::ui::View&, platform::ui::Point local) override { menu_.pointerAt(local); }
    void pointerHoverEnded(platform::ui::View&) override { menu_.pointerAt({-1, -1}); }
    bool secondaryClick(platform::ui::View&, platform::ui::Point local) override {
        if (!menu_.cardFrame().contains(local)) menu_.close();
        return true;
    }

private:
    ZVControlMenu& menu_;
};

}  // namespace

ZVControlMenu::ZVControlMenu(std::string caption, std::vector<Item> items, Point at, Rect area)
    : ViewNode(area),
      caption_(std::move(caption)),
      items_(std::move(items)),
      captionFont_(platform::ui::Font::namedOrFallback(kFontName, 10)),
      itemFont_(platform::ui::Font::namedOrFallback(kFontName, 12)) {
    size_t longest = caption_.size();
    for (const Item& item : items_) longest = std::max(longest, item.title.size());
    const double width = std::clamp(double(longest) * kAdvance + 2 * kPadding, kMinimumWidth, kMaximumWidth);
    const double height = kCaptionHeight + double(items_.size()) * kRowHeight + kPadding / 2;
    // Beside the pointer, inside the area: flipped to the other side of the pointer where it would
    // leave it, and at worst pushed against its edge.
    double x = at.x + 2, y = at.y + 2;
    if (x + width > area.width) x = at.x - width - 2;
    if (y + height > area.height) y = at.y - height - 2;
    x = std::clamp(x, 0.0, std::max(0.0, area.width - width));
    y = std::clamp(y, 0.0, std::max(0.0, area.height - height));
    card_ = Rect{{x, y}, width, height};

    tap_ = std::make_shared<platform::ui::TapGestureRecognizer>();
    // The recognizer is the menu's own: it never outlives it.
    tap_->addTarget([this](platform::ui::GestureRecognizer& g) {
        if (g.state() == platform::ui::GestureState::ended) tapped(g.locationInView(this));
    });
    addGestureRecognizer(tap_);
    setPointerHandler(std::make_shared<MenuPointer>(*this));
}

ZVControlMenu::~ZVControlMenu() = default;

ZVControlMenu::Rect ZVControlMenu::rowFrame(size_t index) const {
    return Rect{
        {card_.origin.x, card_.origin.y + kCaptionHeight + double(index) * kRowHeight}, card_.width, kRowHeight};
}

int ZVControlMenu::rowAt(Point local) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (rowFrame(i).contains(local)) return int(i);
    return -1;
}

void ZVControlMenu::pointerAt(Point local) {
    const int row = rowAt(local);
    if (row == lit_) return;
    lit_ = row;
    setNeedsDisplay();
}

void ZVControlMenu::tapped(Point local) {
    if (!card_.contains(local)) {
        close();
        return;
    }
    // The caption is no choice: the menu stays.
    if (const int row = rowAt(local); row >= 0) run(row);
}

bool ZVControlMenu::choose(const std::string& title) {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].title == title) {
            run(int(i));
            return true;
        }
    return false;
}

void ZVControlMenu::run(int row) {
    if (closed_ || row < 0 || size_t(row) >= items_.size()) return;
    // The action may open something that replaces the menu: it runs once the menu is gone.
    const std::function<void()> action = items_[size_t(row)].action;
    close();
    if (action) action();
}

void ZVControlMenu::close() {
    if (std::exchange(closed_, true)) return;
    removeFromSuperview();
    if (auto handler = std::exchange(onClose_, nullptr)) handler();
}

void ZVControlMenu::draw(platform::ui::Canvas& canvas, Rect) {
    using platform::ui::TextAlignment;
    canvas.save();
    // A soft drop shadow, then the card with its hairline border.
    canvas.setFillColor(kShadowColor);
    canvas.fillRect(Rect{{card_.origin.x + 2, card_.origin.y + 4}, card_.width, card_.height});
    canvas.setFillColor(kCardColor);
    canvas.fillRect(card_);
    canvas.setStrokeColor(kBorderColor);
    canvas.setLineWidth(1);
    canvas.strokeRect(Rect{{card_.origin.x + 0.5, card_.origin.y + 0.5}, card_.width - 1, card_.height - 1});

    canvas.drawText(
        caption_, captionFont_, kCaptionColor,
        Rect{{card_.origin.x + kPadding, card_.origin.y + 4}, card_.width - 2 * kPadding, kCaptionHeight - 6});
    canvas.setFillColor(Color{kBorderColor.red, kBorderColor.green, kBorderColor.blue, 0.35});
    canvas.fillRect(
        Rect{{card_.origin.x + kPadding, card_.origin.y + kCaptionHeight - 1}, card_.width - 2 * kPadding, 1});

    for (size_t i = 0; i < items_.size(); ++i) {
        const Rect row = rowFrame(i);
        const bool lit = int(i) == lit_;
        if (lit) {
            canvas.setFillColor(kLitRowColor);
            canvas.fillRect(Rect{{row.origin.x + 1, row.origin.y}, row.width - 2, row.height});
        }
        canvas.drawText(items_[i].title, itemFont_, lit ? kLitItemColor : kItemColor,
                        Rect{{row.origin.x + kPadding, row.origin.y}, row.width - 2 * kPadding, row.height},
                        TextAlignment::Left);
    }
    canvas.restore();
}
