// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pan that starts only when its first touch lands within kEdgeMargin points of one of the chosen
// edges of the view's bounds (the window edge, when the view fills it); elsewhere it fails at once.
// It takes no scroll-wheel pans.

#include <cstdint>

#include "ui/gestures/PanGestureRecognizer.h"

namespace platform::ui {

enum RectEdge : uint8_t {
    kRectEdgeNone = 0,
    kRectEdgeTop = 1 << 0,
    kRectEdgeLeft = 1 << 1,
    kRectEdgeBottom = 1 << 2,
    kRectEdgeRight = 1 << 3,
    kRectEdgeAll = 0x0F,
};

class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
public:
    static constexpr double kEdgeMargin = 20.0;

    uint8_t edges() const { return edges_; }
    void setEdges(uint8_t edges) { edges_ = edges; }

    bool scrollEvent(ScrollPhase, Point, Point, double) override { return false; }

protected:
    bool acceptsStart(const TouchSet& touches) const override;

private:
    uint8_t edges_ = kRectEdgeNone;
};

}  // namespace platform::ui
