// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drawn keys and brackets of the top toolbar and of the arpeggiator toolbar: translucent
// framed keys with their glyphs (arrows, plus/minus, padlock, folder, floppy disk, cross) and thin
// line brackets around groups of keys, all drawn with paths into the view's own canvas on every
// redraw (nothing is cached). Buttons redraw after each layout pass so the drawing follows their
// size. Main thread only.
//
// Colours are white at the alpha given unless named otherwise; the states are the platform
// button's (enabled, highlighted, selected).

#include <memory>
#include <optional>

#include "ZVDevice.h"
#include "ui/controllers/ViewController.h"
#include "ui/views/Button.h"

// A key of the top toolbar: a 1-point frame and a translucent fill inset by 2 points, brighter
// while highlighted and dimmer while disabled. Without the left border the left edge is left open
// so that two keys standing at -1 spacing share one edge.
class ZVToolbarButton : public platform::ui::Button, public platform::ui::AwakeFromNib {
public:
    using Canvas = platform::ui::Canvas;
    using Rect = platform::ui::Rect;

    explicit ZVToolbarButton(Rect frame = {});
    // Created with the defaults, then woken, as an interface description makes it.
    template <class Button>
    static std::shared_ptr<Button> fromNib(Rect frame) {
        auto button = std::make_shared<Button>(frame);
        button->awakeFromNib();
        return button;
    }

    // Left border on, and the title face at the size of the device type (types 3 to 19).
    void awakeFromNib() override;

    bool drawLeftBorder() const { return drawLeftBorder_; }
    void setDrawLeftBorder(bool draw) { drawLeftBorder_ = draw; }

    // The title point size of a device type; none for a type that keeps the interface's font.
    static std::optional<double> titleFontSize(ZVDeviceType deviceType);

    void draw(Canvas& canvas, Rect dirty) override;
    void layoutSubviews() override;

protected:
    // The frame and fill of the key.
    void drawFrame(Canvas& canvas);

private:
    bool drawLeftBorder_ = true;
};

// A block arrow in a square of `dimension` points centred in the bounds, over the key's frame
// unless `drawBorder` is off. The title is never shown.
class ZVArrowButton : public ZVToolbarButton {
public:
    using ZVToolbarButton::ZVToolbarButton;
    void awakeFromNib() override;
    bool drawBorder() const { return drawBorder_; }
    void setDrawBorder(bool draw) { drawBorder_ = draw; }
    double dimension() const { return dimension_; }
    void setDimension(double dimension) { dimension_ = dimension; }
    void draw(Canvas& canvas, Rect dirty) override;

protected:
    // The arrow's colour for the button's state.
    virtual platform::ui::Color arrowColour() const = 0;
    // The arrow in the c-by-c square at (x, y).
    virtual void addArrow(Canvas& canvas, double x, double y, double c) const = 0;

private:
    bool drawBorder_ = true;
    double dimension_ = 8.5;
};

// The next-preset key: an arrow pointing right.
class ZVNextButton : public ZVArrowButton {
public:
    using ZVArrowButton::ZVArrowButton;

protected:
    platform::ui::Color arrowColour() const override;
    void addArrow(Canvas& canvas, double x, double y, double c) const override;
};

// The previous-preset key: an arrow head pointing left with a square back.
class ZVPreviousButton : public ZVArrowButton {
public:
    using ZVArrowButton::ZVArrowButton;

protected:
    platform::ui::Color arrowColour() const override;
    void addArrow(Canvas& canvas, double x, double y, double c) const override;
};

// A key of the arpeggiator toolbar: framed, a grey fill, a drop shadow and a grey title.
class ZVArpeggiatorToolbarButton : public platform::ui::Button, public platform::ui::AwakeFromNib {
public:
    using Canvas = platform::ui::Canvas;
    using Rect = platform::ui::Rect;

    explicit ZVArpeggiatorToolbarButton(Rect frame = {});
    template <class Button>
    static std::shared_ptr<Button> fromNib(Rect frame) {
        auto button = std::make_shared<Button>(frame);
        button->awakeFromNib();
        return button;
    }
    void awakeFromNib() override;
    void draw(Canvas& canvas, Rect dirty) override;
    void layoutSubviews() override;

    // The glyphs' colour: a grey of level 0.64.
    static constexpr platform::ui::Color kGlyphColour{0.64, 0.64, 0.64, 1};

protected:
    void drawFrame(Canvas& canvas);
    // The glyph over the frame; none on the plain key.
    virtual void drawGlyph(Canvas& /*canvas*/) {}
    // Maps the 100-by-100 design grid onto the bounds inset by 8 points (the caller saves and
    // restores the state around it).
    void enterGlyphGrid(Canvas& canvas) const;
};

// The glyph keys: their glyph replaces the title.
class ZVArpeggiatorGlyphButton : public ZVArpeggiatorToolbarButton {
public:
    using ZVArpeggiatorToolbarButton::ZVArpeggiatorToolbarButton;
    void awakeFromNib() override;
    void draw(Canvas& canvas, Rect dirty) override;
};

// A plus sign, a minus sign while selected.
class ZVArpeggiatorExpandButton : public ZVArpeggiatorGlyphButton {
public:
    using ZVArpeggiatorGlyphButton::ZVArpeggiatorGlyphButton;

protected:
    void drawGlyph(Canvas& canvas) override;
};

// An open padlock; a closed one on a light key while selected.
class ZVArpeggiatorLockButton : public ZVArpeggiatorGlyphButton {
public:
    using ZVArpeggiatorGlyphButton::ZVArpeggiatorGlyphButton;
    static constexpr platform::ui::Color kLockedColour{0.086, 0.09, 0.102, 1};

protected:
    void drawGlyph(Canvas& canvas) override;
};

// A folder.
class ZVArpeggiatorLoadButton : public ZVArpeggiatorGlyphButton {
public:
    using ZVArpeggiatorGlyphButton::ZVArpeggiatorGlyphButton;

protected:
    void drawGlyph(Canvas& canvas) override;
};

// A floppy disk.
class ZVArpeggiatorSaveButton : public ZVArpeggiatorGlyphButton {
public:
    using ZVArpeggiatorGlyphButton::ZVArpeggiatorGlyphButton;

protected:
    void drawGlyph(Canvas& canvas) override;
};

// A cross.
class ZVArpeggiatorCloseButton : public ZVArpeggiatorGlyphButton {
public:
    using ZVArpeggiatorGlyphButton::ZVArpeggiatorGlyphButton;

protected:
    void drawGlyph(Canvas& canvas) override;
};

// A bracket open at the top, with two short feet: hangs under a pair of keys.
class ZVButtonBracket : public platform::ui::ViewNode {
public:
    using ViewNode::ViewNode;
    void draw(platform::ui::Canvas& canvas, platform::ui::Rect dirty) override;
};

// A bracket open at the bottom, with one foot at the bottom right: stands over the tempo control.
class ZVTempoButtonBracket : public platform::ui::ViewNode {
public:
    using ViewNode::ViewNode;
    void draw(platform::ui::Canvas& canvas, platform::ui::Rect dirty) override;
};

// A hairline down the right side with a tick at each end: the tempo entry dialog's edge.
class ZVTempoDialogBracket : public platform::ui::ViewNode {
public:
    using ViewNode::ViewNode;
    void draw(platform::ui::Canvas& canvas, platform::ui::Rect dirty) override;
};
