// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The overview of the modular panel in the sidebar: it draws the panel's module grid, fills the part
// of the panel that is on screen, and moves the main panel: a drag (finger or scroll wheel) moves
// the on-screen part with it, a tap centres it on the tapped place, a double tap toggles between
// the smallest and the largest zoom, and any touch stops a panel that is still gliding.
//
// It reaches the main panel only through the Metal view's navigation interface and the main
// screen through its widget integration; the interface builder connects both (weakly) before the
// overview wakes.
//
// Mapping: the overview spans the whole content width and the content height without its bottom
// kHiddenContentHeight units. With the bounds w x h, the render scale s and the full content
// rectangle CW x CH, a content x maps to x * s * w / CW and a content y to y * s * h / (CH - 1477).
// While that mapping is not defined (no Metal view, empty bounds or content) the overview moves
// nothing and shows no on-screen part. Main thread only.

#include <memory>

#include "ZVMetalView.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "ui/controllers/ViewController.h"
#include "ui/gestures/LongPressGestureRecognizer.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/views/ViewNode.h"

// Posted on the main screen's private centre when a drag in the overview ended more than
// kSidebarDragDistance points from where it began. No object: a notification value cannot carry
// the view, and observers only need to know that the panel was moved from the sidebar.
extern const char* const ZVSidebarDraggedNotification;  // "ZV:SidebarDragged"

class ZVNavigation : public platform::ui::ViewNode, public platform::ui::AwakeFromNib {
public:
    using Point = platform::ui::Point;
    using Rect = platform::ui::Rect;
    using Color = platform::ui::Color;

    // Content units at the bottom of the panel that the overview leaves out.
    static constexpr double kHiddenContentHeight = 1477;
    // A drag longer than this (points, first to last place) counts as moving the panel.
    static constexpr double kSidebarDragDistance = 50;
    static constexpr double kLineWidth = 1.25;
    static constexpr Color kGridColor{0, 0, 0, 1};
    static constexpr Color kBackgroundColor{0.18, 0.18, 0.18, 1};
    static constexpr Color kFocusColor{1, 1, 1, 0.18};

    explicit ZVNavigation(Rect frame = {});

    // Builds and attaches the recognisers: scroll wheel, pan, tap, double tap, stop, in that order,
    // each with the main screen's recogniser delegate.
    void awakeFromNib() override;

    // The on-screen part of the panel in the overview's coordinates; empty while the mapping is
    // not defined.
    Rect focusedRect() const;
    // Moves the panel so that the on-screen part is centred on `location` (overview coordinates).
    void focusOnLocation(Point location);

    void handlePanGesture(platform::ui::PanGestureRecognizer& recognizer);
    void handleTapGesture(platform::ui::TapGestureRecognizer& recognizer);
    void handleDoubleTapGesture(platform::ui::TapGestureRecognizer& recognizer);
    void handleStopGesture(platform::ui::LongPressGestureRecognizer& recognizer);

    void draw(platform::ui::Canvas& canvas, Rect dirty) override;

    std::shared_ptr<ZVMetalViewNavigationProtocol> metalView() const { return metalView_.lock(); }
    void setMetalView(std::weak_ptr<ZVMetalViewNavigationProtocol> view) { metalView_ = std::move(view); }
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }
    void setWip(std::weak_ptr<ZVWidgetIntegrationProtocol> wip) { wip_ = std::move(wip); }

    const std::shared_ptr<platform::ui::PanGestureRecognizer>& scrollWheelRecognizer() const { return scrollWheel_; }
    const std::shared_ptr<platform::ui::PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapGestureRecognizer() const { return tap_; }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& doubleTapGestureRecognizer() const { return doubleTap_; }
    const std::shared_ptr<platform::ui::LongPressGestureRecognizer>& stopGestureRecognizer() const { return stop_; }

    Point panFirstPoint() const { return panFirst_; }
    Point panLastPoint() const { return panLast_; }
    Point panPendingVelocity() const { return panPendingVelocity_; }

private:
    // Overview points per content unit, each axis; false while the mapping is not defined.
    bool scales(const ZVMetalViewNavigationProtocol& view, double& sx, double& sy) const;

    std::weak_ptr<ZVMetalViewNavigationProtocol> metalView_;
    std::weak_ptr<ZVWidgetIntegrationProtocol> wip_;
    std::shared_ptr<platform::ui::PanGestureRecognizer> scrollWheel_;
    std::shared_ptr<platform::ui::PanGestureRecognizer> pan_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> doubleTap_;
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> stop_;
    Point panFirst_;
    Point panLast_;
    Point panPendingVelocity_;
};
