// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the modular panel fits a desktop window: the zoom that shows all of it, the zoom at which
// its labels read, and how much of a short window the controller strips may take from it.
//
// Units as the Metal view counts them: a zoom is view points per content point, and the panel's
// full rectangle is in content pixels, renderScale of them to a content point. A panel unit (a
// pixel of the panel's layout) therefore shows as zoom / renderScale view points.

#include "ZVGeometry.h"

class ZVMetalView;

namespace ZVPanelFit {

// The capitals of a control's label at its full size, in panel units (as the faceplates are
// drawn): the panel's common text, and what has to stay legible.
constexpr double kLabelHeight = 27.7;
// The least height in view points at which a musician still reads a label without leaning in.
constexpr double kReadableLabelPoints = 8;
// The part of the window's height that the panel keeps for itself when strips are shown.
constexpr double kPanelShareOfWindow = 0.5;

// The zoom that fits the panel's width into `visible` (points).
double widthFitZoom(CGSize visible, CGSize panel, double renderScale);
// The zoom at which the whole panel stands in `visible`: the smaller of the width fit and the
// height fit.
double wholePanelZoom(CGSize visible, CGSize panel, double renderScale);
// The least zoom at which a label is kReadableLabelPoints high.
double readableZoom(double renderScale);
// Where a first start (or a plug-in, which keeps no zoom) begins: the width fit, or closer in
// when the width fit leaves the labels too small to read; never past `maximum`.
double startingZoom(CGSize visible, CGSize panel, double renderScale, double maximum);
// The same for the panel's view as it stands: its visible band (its bounds less the strips' margin),
// its full content and its largest zoom.
double startingZoom(const ZVMetalView& view);

// Fits the panel's view on the desktop to the band that `stripsHeight` points of shown strips
// leave at its foot: the strips' margin, the whole-panel zoom as the smallest, the render scale as
// the largest (as far in points at every scale of the window). A panel zoomed out all the way
// stays so as the band changes.
// stayWhole: a panel zoomed all the way out stays so. Off before the first zoom is chosen, when the
// view's zoom is only its initial value and snapping it would throw away a restored scroll position.
void fitDesktopPanel(ZVMetalView& view, double stripsHeight, bool stayWhole = true);

// The desktop panel's floor under its smallest zoom: far below the whole panel in any window the
// program allows, so the whole panel always comes into view.
constexpr double kDesktopZoomFloor = 0.01;

// The height the strips may take together in a window `windowHeight` points high under a
// toolbar `toolbarHeight` high, so that the panel keeps its share of the window.
double stripRoom(double windowHeight, double toolbarHeight);
// Whether strips of these heights (0 for one not shown) fit that room together.
bool stripsFit(double windowHeight, double toolbarHeight, double topHeight, double bottomHeight);

}  // namespace ZVPanelFit
