// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A canvas that draws nothing and keeps a list of what it was asked to draw, with the geometry as
// given (user space) and the state in effect: colours, line width and the current transform.
// Tests read the list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/canvas/Canvas.h"

namespace platform::ui {

struct PathElement {
    enum class Kind { moveTo, lineTo, rect, arc, close, curveTo };
    Kind kind = Kind::moveTo;
    Point point;  // moveTo, lineTo, curveTo (the end point); arc: the centre
    Point control1, control2;  // curveTo
    Rect rect;    // rect
    double radius = 0, startAngle = 0, endAngle = 0;
    bool clockwise = false;
};

enum class CanvasOp { save, restore, fill, stroke, clip, text, image, beginLayer, endLayer };

struct RecordedOp {
    CanvasOp kind = CanvasOp::save;
    // fill, stroke, clip (clipToRect records one rect element).
    std::vector<PathElement> path;
    // fill: the fill colour; stroke: the stroke colour; text: the text colour.
    Color colour;
    double lineWidth = 0;            // stroke
    AffineTransform transform;       // user space to canvas space
    Rect rect;                       // text, image, clipToRect
    std::string text;                // text
    std::optional<Font> font;        // text
    TextAlignment alignment = TextAlignment::Left;
    int lines = 1;
    uint32_t imageWidth = 0, imageHeight = 0;  // image
    bool evenOdd = false;            // fill: the even-odd rule instead of non-zero winding
    double opacity = 1;              // beginLayer
    std::optional<Shadow> shadow;    // beginLayer
};

class RecordingCanvas final : public Canvas {
public:
    const std::vector<RecordedOp>& ops() const { return ops_; }
    // The operations of one kind, in order.
    std::vector<RecordedOp> ops(CanvasOp kind) const;
    void clearRecording() { ops_.clear(); }
    // The transform in effect now (user space to canvas space).
    const AffineTransform& currentTransform() const { return state_.transform; }

    void save() override;
    void restore() override;
    void setFillColor(Color colour) override { state_.fill = colour; }
    void setStrokeColor(Color colour) override { state_.stroke = colour; }
    void setLineWidth(double width) override;
    void beginPath() override { path_.clear(); }
    void moveTo(Point p) override;
    void lineTo(Point p) override;
    void addRect(Rect r) override;
    void addArc(Point centre, double radius, double startAngle, double endAngle, bool clockwise) override;
    void curveTo(Point control1, Point control2, Point p) override;
    void closePath() override;
    void fillPath() override;
    void fillPathEvenOdd() override;
    void strokePath() override;
    void clipToPath() override;
    void clipToRect(Rect r) override;
    void translate(double dx, double dy) override;
    void scale(double sx, double sy) override;
    void concatTransform(const AffineTransform& t) override;
    void drawText(const std::string& text, const Font& font, Color colour, Rect r,
                  TextAlignment alignment = TextAlignment::Left, int lines = 1) override;
    void drawImage(const gpu::ImageRGBA& image, Rect r) override;
    void beginLayer(double opacity, std::optional<Shadow> shadow = std::nullopt) override;
    void endLayer() override;

private:
    struct State {
        Color fill{0, 0, 0, 1};
        Color stroke{0, 0, 0, 1};
        double lineWidth = 1;
        AffineTransform transform;
        bool layer = false;
    };
    RecordedOp op(CanvasOp kind) const;

    State state_;
    std::vector<State> saved_;
    std::vector<PathElement> path_;
    std::vector<RecordedOp> ops_;
};

}  // namespace platform::ui
