#pragma once
// A window: the root of one view tree, as large as the window, whose bounds are the window
// coordinates touches are reported in (its origin is always 0, 0 and its own transform is not
// applied). It may show a root view controller, whose view fills it and follows its size. The
// keyboard focus stays with ViewNode; the window only answers whether it lies in its tree.
// Input reaches the tree through a TouchDriver the window is attached to. Main thread only.

#include <memory>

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

private:
    std::shared_ptr<ViewController> rootController_;
};

}  // namespace platform::ui
