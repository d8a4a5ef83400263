// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An editable curve through up to 64 points, each a handle the user drags within its own bounds,
// over an optional grid. Consecutive points are joined by cubic Bézier segments tessellated on
// the CPU into thin quads; handles are small squares. All of it lives in one fixed vertex buffer
// per frame slot and is drawn with one call of the spline pipeline. Without `vectorStyle` the
// widget is only a plain rectangle of its colour.
//
// Vertex ranges of a slot: vertical grid lines from 0, horizontal ones from 96, handles from 150,
// then 63 segments of 32 steps (six vertices a step) after the handles drawn.

#include <array>
#include <memory>
#include <string>

#include "ZVTexturedRect.h"
#include "ZVWidget.h"
#include "gpu/Gpu.h"
#include "shaders/ShaderTypes.h"

namespace platform::ui {
class GestureRecognizer;
}

class ZVSplineWidget : public ZVWidget {
public:
    static constexpr int kPointCount = 64;
    static constexpr uint32_t kVertexCount = 12822;
    static constexpr uint32_t kHorizontalGridStart = 96;
    static constexpr uint32_t kHandleStart = 150;
    static constexpr uint32_t kStepsPerSegment = 32;
    static constexpr uint32_t kVerticesPerSegment = kStepsPerSegment * 6;
    static constexpr int kMaxGridX = 15, kMaxGridY = 8;
    // Squared pixels: a touch farther than this from every handle selects nothing.
    static constexpr float kPickDistanceSquared = 8000.0f;

    struct Point {
        ShaderFloat2 posNorm{};          // fractions of width and height, y upwards from the bottom
        ShaderFloat2 controlNormPrev{};  // control point before the point
        ShaderFloat2 controlNormNext{};  // control point after it
        float boundsNorm[4] = {};        // x, y, w, h: where the point may move
        float defaultVal = 0;
        int state = 0;
        bool control = false;  // use the two control points; false makes them automatic
    };

    explicit ZVSplineWidget(WipRef wip = {});
    // The widget of a "SplineRect" element; none in curve mode when the renderer has no device or
    // a GPU buffer cannot be made.
    static std::shared_ptr<ZVWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);

    // Points; an index outside 0..63 changes nothing (getPointValue answers 0).
    void setPoint(int index, float x, float y, int state, bool control);
    void setPoint(int index, float x, float y, int state, bool control, float defaultValue);
    void setPointDefault(int index, float value);
    void setPointBounds(int index, float x, float y, float w, float h);
    void setPointControl(int index, float prevCX, float prevCY, float nextCX, float nextCY);
    // Axis 0: x within its bounds (0..1), axis 1: y; the default value when that bounds size is 0.
    float getPointValue(int index, int axis) const;
    void setPointValue(int index, int axis, float value);
    const Point& point(int index) const { return splines_[size_t(index) & 63]; }

    void setGridX(int x, int y);
    int gridX() const { return gridX_; }
    int gridY() const { return gridY_; }
    void setClipXStart(float start, float end);
    float clipXStart() const { return clipXStart_; }
    float clipXEnd() const { return clipXEnd_; }
    int selectedIndex() const { return selectedIndex_; }

    // Follows a drag forwarded by the screen; always true.
    bool panGesture(platform::ui::GestureRecognizer& gesture);

    ZVColor color() const { return color_; }
    void setColor(const ZVColor& c) { color_ = c; }
    bool isVector() const { return isVector_; }
    const std::string& vectorStyle() const { return vectorStyle_; }
    const std::shared_ptr<ZVFixedColorRect>& fixedColorRect() const { return fixedColorRect_; }
    std::shared_ptr<platform::gpu::Buffer> vertexBuffer(uint64_t i) const { return i < 2 ? vertexBuffer_[i] : nullptr; }
    std::shared_ptr<platform::gpu::Buffer> texCoordBuffer(uint64_t i) const { return i < 2 ? texCoordBuffer_[i] : nullptr; }
    std::shared_ptr<platform::gpu::Buffer> uniformBuffer(uint64_t i) const { return i < 2 ? uniformBuffer_[i] : nullptr; }

    void refreshBuffers() override;
    void updateBuffers(uint64_t frameIndex);
    void setLocked(bool v) override;
    void setAlpha(float a) override;
    void configure(ZVMetalViewRenderer* renderer) override;
    void framesUpdated() override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

private:
    bool makeBuffers(ZVMetalViewRenderer* renderer);
    void markCurve() { refreshSplineBuffer_ = {true, true}; }
    void markGrid() { updateGrid_ = {true, true}; }
    void writeGrid(uint64_t i, const CGRect& frame);
    void writeCurve(uint64_t i, const CGRect& frame);
    static bool validIndex(int index) { return index >= 0 && index < kPointCount; }

    std::shared_ptr<ZVFixedColorRect> fixedColorRect_;
    bool isVector_ = false;
    std::string vectorStyle_;
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> vertexBuffer_, texCoordBuffer_, uniformBuffer_;
    std::array<bool, 2> refreshSplineBuffer_{false, false}, updateGrid_{false, false}, refreshBuffer_{false, false};
    // Per slot: one past the last curve or handle vertex written, so the next rebuild clears what
    // the new curve no longer covers.
    std::array<uint32_t, 2> curveEnd_{kHandleStart, kHandleStart};
    SplineUniforms uniform_{};
    std::array<Point, kPointCount> splines_{};
    CGPoint panGestureLastPoint_{};
    int gridX_ = 0, gridY_ = 0;
    float clipXStart_ = 0, clipXEnd_ = 0;
    int selectedIndex_ = -1;
    ZVColor color_;
    // The frame the geometry was last marked for; a move rebuilds it.
    CGRect geometryFrame_{};
};
