// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVPanelFit.h"

#include <algorithm>
#include <cmath>

#include "ZVDevice.h"
#include "ZVMetalView.h"

namespace ZVPanelFit {

namespace {

// Computes zooms from plain sizes and applies them to the Metal view in fitDesktopPanel. A zoom of
// 0 stands for a fit that could not be worked out, and in startingZoom it simply loses to the
// readable zoom. The strip functions at the end share out the window's height and touch no view.
bool usable(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

double widthFitZoom(CGSize visible, CGSize panel, double renderScale) {
    // Written as a negated >= so that a NaN width is refused as well; a plain < 0 would let it
    // through.
    if (!usable(panel.width) || !usable(renderScale) || !(visible.width >= 0)) return 0;
    return renderScale * visible.width / panel.width;
}

double wholePanelZoom(CGSize visible, CGSize panel, double renderScale) {
    const double width = widthFitZoom(visible, panel, renderScale);
    if (!usable(panel.height) || !(visible.height >= 0)) return width;
    // With a render scale of 2, 1000 x 600 points visible and a panel of 8000 x 6000, the width
    // gives 0.25 and the height 0.2, so 0.2 is taken.
    return std::min(width, renderScale * visible.height / panel.height);
}

double readableZoom(double renderScale) {
    return usable(renderScale) ? renderScale * kReadableLabelPoints / kLabelHeight : 0;
}

double startingZoom(CGSize visible, CGSize panel, double renderScale, double maximum) {
    const double zoom = std::max(widthFitZoom(visible, panel, renderScale), readableZoom(renderScale));
    return usable(maximum) ? std::min(zoom, maximum) : zoom;
}

double startingZoom(const ZVMetalView& view) {
    const CGRect b = view.bounds();
    const CGPoint margin = view.contentOffsetMargin();
    // The margin's y is negative, as fitDesktopPanel stores it, so adding it shortens the band.
    const CGSize band{std::max(0.0, b.size.width + margin.x), std::max(0.0, b.size.height + margin.y)};
    return startingZoom(band, view.contentFullRect().size, ZVDevice::renderScale(), view.maximumZoomScale());
}

void fitDesktopPanel(ZVMetalView& view, double stripsHeight, bool stayWhole) {
    const double strips = std::max(0.0, stripsHeight);
    const CGRect b = view.bounds();
    view.setContentOffsetMargin(CGPoint{view.contentOffsetMargin().x, -strips});
    const CGSize band{b.size.width, std::max(0.0, b.size.height - strips)};
    // Must be read before the new minimum is set, since it asks about the old one.
    const bool whole = stayWhole && view.zoomScale() <= view.minimumZoomScale();
    view.setMinimumZoomFloor(kDesktopZoomFloor);
    view.setMinimumZoomScale(wholePanelZoom(band, view.contentFullRect().size, ZVDevice::renderScale()));
    view.setMaximumZoomScale(ZVDevice::renderScale());
    if (whole) view.setZoomScale(view.minimumZoomScale());
    // Placed again in the new band.
    view.setContentOffset(view.contentOffset());
}

double stripRoom(double windowHeight, double toolbarHeight) {
    // A window of 800 under a toolbar of 60 leaves 800 * 0.5 - 60 = 340 points.
    return std::max(0.0, windowHeight * (1 - kPanelShareOfWindow) - std::max(0.0, toolbarHeight));
}

bool stripsFit(double windowHeight, double toolbarHeight, double topHeight, double bottomHeight) {
    return std::max(0.0, topHeight) + std::max(0.0, bottomHeight) <= stripRoom(windowHeight, toolbarHeight);
}

}  // namespace ZVPanelFit
