// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSidebar.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "ZVDevice.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "ui/canvas/Canvas.h"

using platform::ui::Point;
using platform::ui::Rect;

// ---- buttons

ZVSidebarButton::ZVSidebarButton(Rect frame) : Button(frame) {}

void ZVSidebarButton::awakeFromNib() {
    // The constructor of the sidebar gives each button both a title and a caption label with the
    // same text. Making the title transparent leaves the label as the one visible copy.
    setTitleColor(Color{0, 0, 0, 0});
    // This turns the border on for the button alone. ZVSidebar::awakeFromNib then chooses per
    // position, so it has to run after this, or stacked buttons would keep a top line of their
    // own.
    setDrawTopBorder(true);
}

// The frame is stroked first, the inset field filled next, and the base class draws last so that
// its content lies over the fill. A highlighted button swaps both colours for the pressed pair.
void ZVSidebarButton::draw(platform::ui::Canvas& canvas, Rect dirty) {
    const Rect b = bounds();
    const double w = b.width, h = b.height;
    const bool pressed = isHighlighted();
    canvas.save();
    canvas.setLineWidth(1);
    canvas.setStrokeColor(pressed ? kBorderPressedColor : kBorderColor);
    canvas.setFillColor(pressed ? kFillPressedColor : kFillColor);
    canvas.beginPath();
    if (drawTopBorder_) {
        canvas.addRect(Rect{{0, 0}, w, h});
        canvas.strokePath();
        canvas.beginPath();
        // The fill is inset by two points on each side, so a button of 56 x 48 gets a field of 52
        // x 44. The new path keeps the frame's rectangle out of the fill.
        canvas.addRect(Rect{{2, 2}, w - 4, h - 4});
    } else {
        // Right, bottom and left edges: the button above draws the shared line.
        canvas.moveTo(Point{w, 0});
        canvas.lineTo(Point{w, h});
        canvas.lineTo(Point{0, h});
        canvas.lineTo(Point{0, 0});
        canvas.strokePath();
        canvas.beginPath();
        // Without a top line the field starts half a point higher: at a height of 47 it runs from
        // 1.5 to 45.5, again 44 points high.
        canvas.addRect(Rect{{2, 1.5}, w - 4, h - 3});
    }
    canvas.fillPath();
    canvas.restore();
    Button::draw(canvas, dirty);
}

void ZVSidebarButton::stateDidChange() {
    Button::stateDidChange();
    // Only the caption labels are dimmed, found by their type; other subviews keep their alpha.
    // The alpha is set in both directions, so enabling the button restores the caption.
    for (const auto& view : subviews())
        if (dynamic_cast<ZVSidebarButtonLabel*>(view.get())) view->setAlpha(isEnabled() ? 1.0 : kDisabledCaptionAlpha);
}

ZVSidebarButtonLabel::ZVSidebarButtonLabel(Rect frame) : LabelView(frame) {
    setTextAlignment(platform::ui::TextAlignment::Center);
    setTextColor(platform::ui::Color::white());
}

void ZVSidebarButtonLabel::awakeFromNib() {
    const int64_t type = ZVDevice::type();
    // Type 9 is not in this list and keeps 11 points, although getSidebarWidth gives it the narrow
    // width.
    const bool small = type == 5 || type == 6 || type == 7 || type == 8 || type == 10 || type == 11;
    setFont(platform::ui::Font::namedOrFallback(kFontName, small ? 9 : 11));
}

// ---- the sidebar

double ZVSidebar::getSidebarWidth() {
    const int64_t type = ZVDevice::type();
    return type >= 5 && type <= 11 ? 49 : 56;
}

ZVSidebar::ZVSidebar(Rect frame) : ViewNode(frame) {
    setBackgroundColor(ZVSidebarButton::kFillColor);
    // The order has to match the Button enum, since the same index picks the caption here and the
    // button in buttons_.
    static const char* const kCaptions[kButtonCount] = {"SETTINGS", "KEYS",    "PLEXA", "ARP",
                                                        "RIBBON",   "PRESETS", "PREV",  "UNDO"};
    for (size_t i = 0; i < kButtonCount; ++i) {
        auto button = std::make_shared<ZVSidebarButton>();
        button->setTitle(std::string(kCaptions[i]));
        auto caption = std::make_shared<ZVSidebarButtonLabel>();
        caption->setText(kCaptions[i]);
        // The label covers the whole button after layout, so it must not take the touches meant
        // for the button.
        caption->setUserInteractionEnabled(false);
        button->addSubview(caption);
        addSubview(button);
        buttons_[i] = button;
    }
}

void ZVSidebar::awakeFromNib() {
    // The previous button hangs under the presets button and shares its line.
    for (size_t i = 0; i < kButtonCount; ++i) buttons_[i]->setDrawTopBorder(i == settings || i == presets || i == undo);
}

void ZVSidebar::setNeedsDisplay() {
    ViewNode::setNeedsDisplay();
    if (auto nav = navigation_.lock()) nav->setNeedsDisplay();
}

void ZVSidebar::setNavigation(const std::shared_ptr<platform::ui::ViewNode>& navigation) {
    navigation_ = navigation;
    // A navigator that is already a child is not added again. A null argument only clears the weak
    // reference and asks for a new layout.
    if (navigation && navigation->superview() != this) addSubview(navigation);
    setNeedsLayout();
}

// This computes constants and flags only; layoutSubviews turns them into frames. The order
// matters: the row heights feed the heights below the keys, these feed navigationHeight and
// stackHeight, and stackHeight decides besideStrips_, which sidebarHeight depends on.
void ZVSidebar::updateConstraints() {
    auto screen = wip_.lock();
    // With no screen the sidebar stands on the right. Exactly one of the two side flags is active
    // at a time.
    const bool leftHanded = screen && screen->getLeftHanded();
    c_.sidebarTrailingActive = !leftHanded;
    c_.sidebarLeadingActive = leftHanded;
    c_.sidebarWidth.setConstant(getSidebarWidth());

    // A strip that is hidden or no longer exists takes no height.
    auto shownHeight = [](const std::weak_ptr<platform::ui::ViewNode>& weak) {
        auto view = weak.lock();
        return view && !view->isHidden() ? view->frame().height : 0.0;
    };

    const int64_t type = ZVDevice::type();
    const bool portrait = ZVDevice::portrait();
    const bool plugin = ZVDevice::operatesAsPlugin();
    struct Row {
        bool keysBorder;
        double settings, keys, presets, previous, undoTop;
    };
    // It stays empty for a type outside 3 to 19, and then the heights keep their previous
    // constants, at first the defaults in the header.
    std::optional<Row> row;
    // On phones plug-in operation wins over the orientation; in portrait the keys are one point
    // lower than the settings button, which then shows.
    auto phone = [&](double pluginKeys, double landscapeKeys, double settingsHeight, double presets, double previous,
                     double undoTop) {
        if (plugin) return Row{true, 0, pluginKeys, presets, previous, undoTop};
        if (!portrait) return Row{true, 0, landscapeKeys, presets, previous, undoTop};
        return Row{false, settingsHeight, settingsHeight - 1, presets, previous, undoTop};
    };
    // Type 9 must be tested before the range 5 to 11, which would otherwise catch it. For type 4
    // in portrait, outside plug-in operation, the result is settings 48 and keys 47; in landscape
    // it is settings 0 and keys 43.
    if (type == 3 || type == 9)
        row = phone(42, 33, 43, 5, 20, 2);
    else if (type == 4)
        row = phone(47, 43, 48, 10, 12, 2);
    else if (type >= 5 && type <= 11)
        row = phone(45, 32, 46, 25, 5, 4);
    else if (type == 12 || type == 13)
        row = Row{true, 0, portrait ? 48.0 : 32.0, 25, 0, 4};
    else if (type >= 14 && type <= 19)
        row = Row{true, 0, 48, 25, 0, 4};
    if (row) {
        // When the settings button has no height, the keys button is the topmost one shown and has
        // to draw the line itself.
        buttons_[keys]->setDrawTopBorder(row->keysBorder);
        c_.settingsButtonHeight.setConstant(row->settings);
        c_.keysButtonHeight.setConstant(row->keys);
        c_.presetsButtonHeight.setConstant(row->presets);
        c_.previousButtonHeight.setConstant(row->previous);
        c_.undoButtonTop.setConstant(row->undoTop);
    }
    // The three buttons under the keys are one point lower than it. Type 5 in portrait gives
    // settings 46, keys 45 and 44 for each of these.
    const double below = c_.keysButtonHeight.constant() - 1;
    c_.plexaButtonHeight.setConstant(below);
    c_.arpButtonHeight.setConstant(below);
    c_.ribbonButtonHeight.setConstant(below);
    // The constant is relative to the sidebar's height: four points of gap and the whole stack are
    // taken off. With keys at 48 and no settings button it is -4 - 189 = -193.
    c_.navigationHeight.setConstant(-4 - (c_.settingsButtonHeight.constant() + c_.keysButtonHeight.constant() +
                                          c_.plexaButtonHeight.constant() + c_.arpButtonHeight.constant() +
                                          c_.ribbonButtonHeight.constant()));

    const double toolbar = screen ? screen->visibleToolbarHeight() : 0;
    const double strips = shownHeight(controllerContainerTop_) + shownHeight(controllerContainerBottom_);
    const double outer = superview() ? superview()->bounds().height : bounds().height;
    // For example, with a stack height of 243, a window of 560, a toolbar of 40 and strips of 300
    // leave 220, so the sidebar runs beside the strips and sidebarHeight becomes -40 instead of
    // -340. A remainder of exactly 243 still keeps it above them.
    besideStrips_ = type == ZVDeviceTypes::Mac && strips > 0 && outer - toolbar - strips < stackHeight();
    c_.sidebarHeight.setConstant(-(toolbar + (besideStrips_ ? 0 : strips)));
    setNeedsDisplay();
}

double ZVSidebar::stackHeight() const {
    // The presets height counts twice because the undo button uses it too. The header's defaults
    // give 4 + 50 + 0 for the foot and 189 for the stack, 243 together.
    double h = c_.undoButtonTop.constant() + 2 * c_.presetsButtonHeight.constant() + c_.previousButtonHeight.constant();
    for (const auto* c : {&c_.settingsButtonHeight, &c_.keysButtonHeight, &c_.plexaButtonHeight, &c_.arpButtonHeight,
                          &c_.ribbonButtonHeight})
        h += c->constant();
    return h;
}

void ZVSidebar::layoutSubviews() {
    // Recomputing first makes the frames follow the current device state, handedness and strips,
    // even if nobody called updateConstraints before.
    updateConstraints();
    // Negative and non-finite values become 0, so no frame gets an invalid size.
    auto nonNegative = [](double v) { return std::isfinite(v) ? std::max(0.0, v) : 0.0; };
    const Rect outer = superview() ? superview()->bounds() : bounds();
    auto screen = wip_.lock();
    const double width = nonNegative(c_.sidebarWidth.constant());
    // On the right side, a superview 800 wide and a sidebar of 56 give x = 744 when the trailing
    // constant is 0.
    const double x = c_.sidebarLeadingActive ? c_.sidebarLeading.constant()
                                             : outer.width - width - c_.sidebarTrailing.constant();
    const double height = nonNegative(outer.height + c_.sidebarHeight.constant());
    setFrame(Rect{{x, screen ? screen->visibleToolbarHeight() : 0}, width, height});

    const platform::ui::LayoutConstraint* heights[kStackCount] = {&c_.settingsButtonHeight, &c_.keysButtonHeight,
                                                                  &c_.plexaButtonHeight, &c_.arpButtonHeight,
                                                                  &c_.ribbonButtonHeight};
    // Button means the sidebar's own enum here, not the platform class. A button without height is
    // hidden, and its caption is stretched to the button's full size.
    auto place = [&](Button which, double y, double h) {
        buttons_[which]->setFrame(Rect{{0, y}, width, h});
        buttons_[which]->setHidden(h <= 0);
        for (const auto& caption : buttons_[which]->subviews()) caption->setFrame(Rect{{0, 0}, width, h});
    };
    double y = 0;
    for (size_t i = 0; i < kStackCount; ++i) {
        const double h = nonNegative(heights[i]->constant());
        place(static_cast<Button>(i), y, h);
        y += h;
    }

    // The foot, from the bottom edge up; the navigator takes what the two ends leave.
    const double presetsHeight = nonNegative(c_.presetsButtonHeight.constant());
    const double previousHeight = nonNegative(c_.previousButtonHeight.constant());
    const double undoGap = nonNegative(c_.undoButtonTop.constant());
    const double footHeight = presetsHeight + previousHeight + undoGap + presetsHeight;
    // When room is short, the foot starts right under the stack and runs past the bottom edge
    // instead of covering the stack. With a stack of 189 and a foot of 54, a height of 520 puts it
    // at 466, while a height of 200 puts it at 189.
    const double footTop = std::max(y, height - footHeight);
    place(presets, footTop, presetsHeight);
    place(previous, footTop + presetsHeight, previousHeight);
    place(undo, footTop + presetsHeight + previousHeight + undoGap, presetsHeight);

    // navigationHeight does not subtract the foot, so the smaller of the two limits applies. At a
    // height of 520 the constant allows 327, but the gap from 193 to the foot at 466 leaves 273.
    if (auto nav = navigation_.lock())
        nav->setFrame(Rect{{0, y + 4}, width, nonNegative(std::min(height + c_.navigationHeight.constant(), footTop - y - 4))});
}
