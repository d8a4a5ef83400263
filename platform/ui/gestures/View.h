// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The least a gesture needs of a view: a coordinate space with bounds, the conversion from window
// coordinates (where touches are reported) and a hit test, plus the recognizers attached to it.
// A views layer implements the conversions; SimpleView is a plain rectangle of the window.

#include <memory>
#include <vector>

#include "ui/gestures/Geometry.h"

namespace platform::ui {

class GestureRecognizer;
class PointerHandler;

class View {
public:
    View() = default;
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The view's own coordinate space.
    virtual Rect bounds() const = 0;
    virtual Point convertFromWindow(Point window) const = 0;
    virtual Point convertToWindow(Point local) const = 0;
    // Whether a point (in the view's coordinates) lands on the view.
    virtual bool hitTest(Point local) const { return bounds().contains(local); }

    // The view keeps its recognizers alive; a recognizer added to a second view leaves the first.
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // Hovers and secondary clicks of a mouse pointer over this view or a view inside it
    // (PointerHandler.h); the view keeps the handler. None: they pass on to the view above.
    void setPointerHandler(std::shared_ptr<PointerHandler> handler) { pointerHandler_ = std::move(handler); }
    PointerHandler* pointerHandler() const { return pointerHandler_.get(); }

    // The view that contains this one in a view tree (a window's input hands its recognizers this
    // view's touches too); none for a free-standing view.
    virtual View* superview() const { return nullptr; }

    // Expires when the view goes: lets whoever keeps a plain pointer to it (a touch) see that.
    std::weak_ptr<const void> lifetime() const { return alive_; }

private:
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::shared_ptr<PointerHandler> pointerHandler_;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

// A view that is an axis-aligned rectangle of the window; its bounds start at (0, 0).
class SimpleView : public View {
public:
    explicit SimpleView(Rect frameInWindow) : frame_(frameInWindow) {}
    Rect frame() const { return frame_; }
    void setFrame(Rect frame) { frame_ = frame; }

    Rect bounds() const override { return Rect{{0, 0}, frame_.width, frame_.height}; }
    Point convertFromWindow(Point window) const override { return window - frame_.origin; }
    Point convertToWindow(Point local) const override { return local + frame_.origin; }

private:
    Rect frame_;
};

}  // namespace platform::ui
