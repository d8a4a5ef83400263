// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drawing interface views draw through. Coordinates are points in the current user space
// (y grows downwards); the transform, the clip, the colours and the line width are graphics state,
// saved and restored together. The path is not state: fill, stroke and clip consume it, and the
// other drawing calls leave it alone.
//
// Layers: beginLayer starts an offscreen layer; endLayer composites it onto what lies below at the
// layer's opacity, casting the layer's shadow (from everything drawn in it, faded by the same
// opacity) first. A layer also saves and restores the state. Back ends: CairoCanvas (pixels) and
// RecordingCanvas (tests).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gpu/Image.h"
#include "ui/canvas/AffineTransform.h"
#include "ui/canvas/OpaqueFrame.h"
#include "ui/gestures/Geometry.h"
#include "ui/text/Font.h"
#include "ui/text/Label.h"

namespace platform::ui {

struct Shadow {
    Color colour{0, 0, 0, 1};  // the opacity is the colour's alpha
    Point offset;               // in the user space of beginLayer
    double radius = 0;          // blur radius, same units
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void save() = 0;
    // A restore without a matching save does nothing.
    virtual void restore() = 0;

    virtual void setFillColor(Color colour) = 0;
    virtual void setStrokeColor(Color colour) = 0;
    // Negative or non-finite widths count as 0 (nothing is stroked).
    virtual void setLineWidth(double width) = 0;

    // Paths. Angles in radians from the x axis; `clockwise` as seen on screen.
    virtual void beginPath() = 0;
    virtual void moveTo(Point p) = 0;
    virtual void lineTo(Point p) = 0;
    virtual void addRect(Rect r) = 0;
    virtual void addArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise) = 0;
    // A cubic Bezier curve from the current point through two control points to `p`.
    virtual void curveTo(Point control1, Point control2, Point p) = 0;
    virtual void closePath() = 0;
    // A rectangle with quarter-circle corners (the radius limited to half the shorter side).
    void addRoundedRect(Rect r, double radius);

    // Fill (non-zero winding) and stroke the path with the current colours, then clear it.
    virtual void fillPath() = 0;
    // Fill with the even-odd rule: overlapping outlines punch holes (a finger's gap in a hand).
    virtual void fillPathEvenOdd() = 0;
    virtual void strokePath() = 0;
    // Shorthands that replace the path with one rectangle and fill or stroke it.
    void fillRect(Rect r);
    void strokeRect(Rect r);

    // Narrows the clip to the path (then cleared) or to a rectangle (the path kept).
    virtual void clipToPath() = 0;
    virtual void clipToRect(Rect r) = 0;

    virtual void translate(double dx, double dy) = 0;
    virtual void scale(double sx, double sy) = 0;
    // Maps user points through `t` before the current transform.
    virtual void concatTransform(const AffineTransform& t) = 0;

    // Text laid out as a label of the rectangle's size would lay it out (vertically centred,
    // wrapped, ellipsised after `lines` lines; 0 lines: no limit).
    virtual void drawText(const std::string& text, const Font& font, Color colour, Rect r,
                          TextAlignment alignment = TextAlignment::Left, int lines = 1) = 0;
    // An RGBA8 image (straight alpha) stretched over the rectangle.
    virtual void drawImage(const gpu::ImageRGBA& image, Rect r) = 0;
    // A GPU view's frame stretched over the rectangle, as drawImage would draw it made opaque (the
    // default does just that; a pixel canvas copies it straight where it lands pixel for pixel).
    virtual void drawOpaqueFrame(const OpaqueFrame& frame, Rect r);

    virtual void beginLayer(double opacity, std::optional<Shadow> shadow = std::nullopt) = 0;
    // Without a matching beginLayer does nothing.
    virtual void endLayer() = 0;
};

}  // namespace platform::ui
