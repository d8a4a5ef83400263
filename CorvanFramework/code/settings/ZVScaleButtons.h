// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scales page's two drawn toggles. Both draw their whole face from their state on every
// redraw and hide the standard title (its colour is clear): the note toggle draws its title (the
// note name) itself in a band at its bottom, the lock toggle shows a padlock, closed while
// selected. Main thread only.

#include <memory>

#include "ZVDevice.h"
#include "ui/views/Button.h"
#include "ui/views/LayoutConstraint.h"

// One of the twelve note toggles; selected means its pitch class belongs to the scale.
class ZVScaleNoteButton : public platform::ui::Button {
public:
    // The label's font size, the height of the label band at the bottom, and the inset of the
    // face, for a device type.
    struct Metrics {
        double fontSize;
        double labelBand;
        double inset;
    };
    static Metrics metricsForType(ZVDeviceType type);

    // Where the selected face is filled and where the title is drawn, in the bounds' coordinates.
    static platform::ui::Rect fillRect(platform::ui::Rect bounds, const Metrics& m);
    static platform::ui::Rect titleRect(platform::ui::Rect bounds, const Metrics& m);
    // "Futura", else the fallback face, at the size.
    static platform::ui::Font titleFontOfSize(double size);

    static constexpr platform::ui::Color kFrameColour{0.494, 0.486, 0.478, 1};
    static constexpr platform::ui::Color kSelectedColour{1, 1, 1, 1};
    // The gap before each button in its row.
    static constexpr double kNoteGap = 7;

    explicit ZVScaleNoteButton(platform::ui::Rect frame = {});

    // The constraint that sets the gap before this button in its row.
    std::shared_ptr<platform::ui::LayoutConstraint> noteLeading() const { return noteLeading_.lock(); }
    void setNoteLeading(const std::shared_ptr<platform::ui::LayoutConstraint>& c) { noteLeading_ = c; }

    void layoutSubviews() override { setNeedsDisplay(); }
    void draw(platform::ui::Canvas& canvas, platform::ui::Rect dirty) override;

private:
    std::weak_ptr<platform::ui::LayoutConstraint> noteLeading_;
};

// The scale-lock toggle: keeps the keyboard scale and scroller settings across preset loads.
class ZVScaleLockButton : public platform::ui::Button {
public:
    static constexpr platform::ui::Color kFrameColour{0.494, 0.486, 0.478, 1};
    static constexpr platform::ui::Color kHighlightedFrameColour{0.694, 0.686, 0.678, 1};
    static constexpr platform::ui::Color kHighlightedBackground{0.257, 0.257, 0.265, 1};
    static constexpr platform::ui::Color kSelectedBackground{1, 1, 1, 1};
    static constexpr platform::ui::Color kClosedPadlock{0.086, 0.09, 0.102, 1};
    static constexpr platform::ui::Color kOpenPadlock{1, 1, 1, 0.333};
    // The padlock stands in the bounds inset by this much on every side.
    static constexpr double kPadlockInset = 13;

    explicit ZVScaleLockButton(platform::ui::Rect frame = {});

    void layoutSubviews() override { setNeedsDisplay(); }
    void draw(platform::ui::Canvas& canvas, platform::ui::Rect dirty) override;
};
