// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVNavigation.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "ZVDevice.h"
#include "foundation/NotificationCenter.h"
#include "ui/canvas/Canvas.h"

using platform::ui::GestureRecognizer;
using platform::ui::GestureState;
using platform::ui::LongPressGestureRecognizer;
using platform::ui::PanGestureRecognizer;
using platform::ui::TapGestureRecognizer;

// Turns drags, wheel scrolls and taps on a small picture of the panel into scroll offsets, zoom
// changes and a glide velocity for the main panel, and paints that picture. The recognisers feed
// the handlers, which reach the Metal view and the screen through weak links and skip the steps
// whose link is gone. One conversion, scales(), serves drawing, centring and dragging alike. The
// screen must be connected before awakeFromNib, which reads the recogniser delegate from it once.
const char* const ZVSidebarDraggedNotification = "ZV:SidebarDragged";

namespace {

// Ends a gesture in progress: the recogniser forgets its touches and waits for the next ones.
void cancel(GestureRecognizer* recognizer) {
    if (!recognizer) return;
    recognizer->setEnabled(false);
    recognizer->setEnabled(true);
}

}  // namespace

ZVNavigation::ZVNavigation(Rect frame) : ViewNode(frame) {}

void ZVNavigation::awakeFromNib() {
    const auto screen = wip_.lock();
    // Without a screen at this point the recognisers are still built and attached, but with a null
    // delegate.
    platform::ui::GestureRecognizerDelegate* delegate = screen ? screen->gestureRecognizerDelegate() : nullptr;

    // Wheel and trackpad scrolls drag like a finger; touches never start this one.
    scrollWheel_ = std::make_shared<PanGestureRecognizer>();
    scrollWheel_->setAllowsScrollWheel(true);
    scrollWheel_->setMaximumNumberOfTouches(0);
    scrollWheel_->addTarget([this](GestureRecognizer& g) { handlePanGesture(static_cast<PanGestureRecognizer&>(g)); });

    pan_ = std::make_shared<PanGestureRecognizer>();
    pan_->setMinimumNumberOfTouches(1);
    pan_->setMaximumNumberOfTouches(1);
    pan_->addTarget([this](GestureRecognizer& g) { handlePanGesture(static_cast<PanGestureRecognizer&>(g)); });

    tap_ = std::make_shared<TapGestureRecognizer>();
    tap_->setNumberOfTapsRequired(1);
    tap_->setNumberOfTouchesRequired(1);
    tap_->addTarget([this](GestureRecognizer& g) { handleTapGesture(static_cast<TapGestureRecognizer&>(g)); });

    doubleTap_ = std::make_shared<TapGestureRecognizer>();
    doubleTap_->setNumberOfTapsRequired(2);
    doubleTap_->setNumberOfTouchesRequired(1);
    doubleTap_->addTarget([this](GestureRecognizer& g) { handleDoubleTapGesture(static_cast<TapGestureRecognizer&>(g)); });

    // Begins at touch-down, so any touch stops a gliding panel.
    stop_ = std::make_shared<LongPressGestureRecognizer>();
    stop_->setMinimumPressDuration(0);
    stop_->setNumberOfTouchesRequired(1);
    stop_->addTarget([this](GestureRecognizer& g) { handleStopGesture(static_cast<LongPressGestureRecognizer&>(g)); });

    for (GestureRecognizer* r : std::initializer_list<GestureRecognizer*>{scrollWheel_.get(), pan_.get(), tap_.get(),
                                                                        doubleTap_.get(), stop_.get()}) {
        r->setDelegate(delegate);
    }
    addGestureRecognizer(scrollWheel_);
    addGestureRecognizer(pan_);
    addGestureRecognizer(tap_);
    addGestureRecognizer(doubleTap_);
    addGestureRecognizer(stop_);
}

// Multiplying by a scale turns content units into overview points, and dividing goes back. With a
// render scale of 2, bounds of 200 x 100 and full content of 8000 x 5477, sx = 2 * 200 / 8000 =
// 0.05 and sy = 2 * 100 / (5477 - 1477) = 0.05.
bool ZVNavigation::scales(const ZVMetalViewNavigationProtocol& view, double& sx, double& sy) const {
    const CGRect full = view.contentFullRect();
    const double s = ZVDevice::renderScale();
    sx = s * bounds().width / full.size.width;
    sy = s * bounds().height / (full.size.height - kHiddenContentHeight);
    // Empty bounds give 0, a zero content width gives infinity or NaN, and content shorter than
    // the hidden part gives a negative sy. All are refused, so callers can divide by both scales.
    return std::isfinite(sx) && std::isfinite(sy) && sx > 0 && sy > 0;
}

// The place comes from contentOffset and the size from contentRect. At scales of 0.05, an offset
// of (1000, 400) and a part of 2000 x 1200 give a 100 x 60 rectangle at (50, 20).
platform::ui::Rect ZVNavigation::focusedRect() const {
    const auto view = metalView_.lock();
    double sx = 0, sy = 0;
    if (!view || !scales(*view, sx, sy)) return {};
    const CGPoint offset = view->contentOffset();
    const CGRect content = view->contentRect();
    return Rect{{offset.x * sx, offset.y * sy}, content.size.width * sx, content.size.height * sy};
}

void ZVNavigation::focusOnLocation(Point location) {
    const auto view = metalView_.lock();
    double sx = 0, sy = 0;
    if (view && scales(*view, sx, sy)) {
        const Rect focused = focusedRect();
        // Half the part's size comes off in overview points, before the division back to content
        // units. For a 100 x 60 part at scales of 0.05, a tap at (120, 50) asks for the offset (70
        // / 0.05, 20 / 0.05) = (1400, 400). Near the left or top edge the requested offset can be
        // negative.
        view->setContentOffset(CGPoint{(location.x - focused.width / 2) / sx, (location.y - focused.height / 2) / sy});
    }
    setNeedsDisplay();
}

// Both the wheel and the finger recogniser call this, so they share the first and last place and
// the pending velocity.
void ZVNavigation::handlePanGesture(PanGestureRecognizer& recognizer) {
    const auto screen = wip_.lock();
    switch (recognizer.state()) {
        case GestureState::began:
            if (screen) screen->resetAutomaticPanning();
            // The drag takes the touch over: the tap recognisers forget it, so lifting the finger
            // does not also centre or zoom the panel.
            cancel(doubleTap_.get());
            cancel(stop_.get());
            cancel(tap_.get());
            // Cleared so that a drag ending without a single change does not glide on with the
            // velocity of the one before.
            panPendingVelocity_ = {};
            panLast_ = recognizer.locationInView(this);
            panFirst_ = panLast_;
            break;
        case GestureState::changed: {
            panPendingVelocity_ = recognizer.velocityInView(this);
            const Point location = recognizer.locationInView(this);
            const auto view = metalView_.lock();
            double sx = 0, sy = 0;
            if (view && scales(*view, sx, sy)) {
                const CGPoint offset = view->contentOffset();
                // Each event adds only the movement since the last one to the view's present
                // offset. At sx = 0.05, a move of 10 points shifts the panel by 200 content units.
                view->setContentOffset(
                    CGPoint{offset.x + (location.x - panLast_.x) / sx, offset.y + (location.y - panLast_.y) / sy});
            }
            // Advances even while the mapping is undefined, so the panel does not jump by the
            // missed distance once it is defined again.
            panLast_ = location;
            break;
        }
        case GestureState::ended:
            // The panel glides on in the direction the finger moved the on-screen part.
            if (screen) screen->setPanVelocity(CGPoint{panPendingVelocity_.x * (-1.0 / 60), panPendingVelocity_.y * (-1.0 / 60)});
            // The distance is the straight line between the first and last place, not the path.
            // Ending 30 across and 40 down gives exactly 50, which does not count yet, and a long
            // drag back to its start posts nothing.
            if (std::hypot(panLast_.x - panFirst_.x, panLast_.y - panFirst_.y) > kSidebarDragDistance) {
                if (auto* centre = screen ? screen->notificationCenter() : nullptr) centre->post(ZVSidebarDraggedNotification);
            }
            break;
        // A cancelled drag lands here: it sets no glide and posts nothing.
        default: break;
    }
    setNeedsDisplay();
}

void ZVNavigation::handleTapGesture(TapGestureRecognizer& recognizer) {
    if (recognizer.state() != GestureState::ended) return;
    cancel(scrollWheel_.get());
    cancel(pan_.get());
    cancel(stop_.get());
    focusOnLocation(recognizer.locationInView(this));
}

void ZVNavigation::handleDoubleTapGesture(TapGestureRecognizer& recognizer) {
    if (recognizer.state() != GestureState::ended) return;
    cancel(scrollWheel_.get());
    cancel(pan_.get());
    cancel(stop_.get());
    if (const auto view = metalView_.lock()) {
        // Any zoom other than the smallest, also one in between, goes to the smallest; only from
        // exactly the smallest does it jump to the largest.
        view->setZoomScale(view->zoomScale() != view->minimumZoomScale() ? view->minimumZoomScale()
                                                                         : view->maximumZoomScale());
    }
    if (const auto screen = wip_.lock()) screen->resetAutomaticPanning();
    // Comes after the zoom change, because centring uses the size of the on-screen part as the
    // view reports it at that moment.
    focusOnLocation(recognizer.locationInView(this));
}

void ZVNavigation::handleStopGesture(LongPressGestureRecognizer& recognizer) {
    if (recognizer.state() != GestureState::began) return;
    if (const auto screen = wip_.lock()) screen->resetAutomaticPanning();
    // The work is done at touch-down, so the recogniser lets go of the touch instead of following
    // it further.
    cancel(&recognizer);
}

void ZVNavigation::draw(platform::ui::Canvas& canvas, Rect) {
    const double W = bounds().width, H = bounds().height;
    canvas.save();
    canvas.setStrokeColor(kGridColor);
    canvas.setFillColor(kBackgroundColor);
    canvas.setLineWidth(kLineWidth);

    canvas.fillRect(Rect{{0, 0}, W, H});
    // A panel zoomed out past its edges shows more than the overview holds: the part stays inside.
    const Rect focused = focusedRect();
    const double x0 = std::max(focused.origin.x, 0.0), y0 = std::max(focused.origin.y, 0.0);
    const double x1 = std::min(focused.origin.x + focused.width, W), y1 = std::min(focused.origin.y + focused.height, H);
    canvas.setFillColor(kFocusColor);
    // An empty part, or one wholly outside the overview, leaves no positive width or height here
    // and is not filled.
    if (x1 > x0 && y1 > y0) canvas.fillRect(Rect{{x0, y0}, x1 - x0, y1 - y0});

    // The panel's rows of modules: four rows, 8, 8, 5 and 8 units high out of 29.
    const double rowEdges[] = {0, 8.0 / 29 * H, 16.0 / 29 * H, 21.0 / 29 * H, H};
    // Only the three inner edges are drawn, as rectangles without height. With H = 290 they fall
    // at 80, 160 and 210.
    for (int i = 1; i <= 3; ++i) canvas.strokeRect(Rect{{0, rowEdges[i]}, W, 0});

    // Module boundaries in each row, in eighths of the width.
    static const std::vector<std::vector<int>> kColumns = {
        {3, 4, 6, 7},
        {1, 2, 3, 4, 6, 7},
        {3, 4, 7},
        {1, 2, 4, 5, 6, 7},
    };
    for (size_t row = 0; row < kColumns.size(); ++row) {
        // Each row needs its lower edge too, so kColumns may not have more rows than rowEdges has
        // gaps, which is four. With W = 200, the boundary 3 stands at x = 75.
        const double top = rowEdges[row], bottom = rowEdges[row + 1];
        for (const int eighth : kColumns[row]) canvas.strokeRect(Rect{{eighth / 8.0 * W, top}, 0, bottom - top});
    }
    canvas.restore();
}
