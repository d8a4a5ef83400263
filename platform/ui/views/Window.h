// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window: the root of one view tree, as large as the window, whose bounds are the window
// coordinates touches are reported in (its origin is always 0, 0 and its own transform is not
// applied). It may show a root view controller, whose view fills it and follows its size. The
// keyboard focus stays with ViewNode; the window only answers whether it lies in its tree.
// Input reaches the tree through a TouchDriver the window is attached to. Main thread only.

#include <memory>
#include <vector>

#include "ui/canvas/Image.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {

class ViewController;

class Window : public ViewNode {
public:
    explicit Window(Size size = {});
    ~Window() override;

    Size size() const { return {frame().width, frame().height}; }
    // Only the size is taken; the root controller's view is resized with it (a size transition).
    void setFrame(Rect frame) override;

    // Window coordinates are the window's own.
    Point convertFromWindow(Point window) const override { return window; }
    Point convertToWindow(Point local) const override { return local; }

    // The root controller's view goes on top of the window's subviews, filling it, and the
    // controller appears; the previous one disappears and its view leaves the window. The same controller
    // again changes nothing.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    const std::shared_ptr<ViewController>& rootViewController() const { return rootController_; }

    // The first responder when it is this window or lies in its tree; none otherwise.
    ViewNode* firstResponder() const;

    // Presented controllers (ViewController calls these as a presentation from a controller of
    // this window begins and ends). The view goes on top of the window's subviews at
    // presentedFrame, laid out at once, and follows the window's size; removing takes it out. A
    // popover's view without a background of its own gets an opaque rounded ground.
    void showPresentedController(ViewController& controller);
    void removePresentedController(ViewController& controller);
    // Where a presented controller's view stands: a popover at its preferred content size (else
    // the size its view has), below its source rectangle when it fits there, else above it, else
    // on the side with more room, shortened to fit; centred on the source across and kept
    // kPopoverMargin inside the window (without a source, in the middle). Any other style covers
    // the window.
    Rect presentedFrame(ViewController& controller) const;
    // Room kept between a popover and its source, and between a popover and the window's edges.
    static constexpr double kPopoverGap = 6;
    static constexpr double kPopoverMargin = 8;
    // The look a popover whose view has no background of its own is given.
    static constexpr Color kPopoverGround{0.086, 0.09, 0.102, 1};
    static constexpr Color kPopoverBorder{0.494, 0.486, 0.478, 1};

private:
    std::shared_ptr<ViewController> rootController_;
    // The views shown for presented controllers (each a subview while listed) with the size the
    // view had when it came, which a popover without a preferred size keeps asking for.
    struct Presented {
        const ViewNode* view;
        Size natural;
    };
    std::vector<Presented> presented_;
};

}  // namespace platform::ui
