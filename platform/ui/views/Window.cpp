#include "ui/views/Window.h"

#include <cmath>
#include <utility>

#include "ui/controllers/ViewController.h"

namespace platform::ui {

Window::Window(Size size) : ViewNode(Rect{{0, 0}, size.width, size.height}) {}

Window::~Window() = default;

void Window::setFrame(Rect frame) {
    if (!std::isfinite(frame.width) || !std::isfinite(frame.height) || frame.width < 0 || frame.height < 0) return;
    const bool resized = frame.width != this->frame().width || frame.height != this->frame().height;
    ViewNode::setFrame(Rect{{0, 0}, frame.width, frame.height});
    if (resized && rootController_) rootController_->transitionToSize(size());
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (controller == rootController_) return;
    if (const auto old = std::exchange(rootController_, nullptr)) {
        old->beginAppearanceTransition(false, false);
        if (ViewNode* view = old->viewIfLoaded(); view && view->superview() == this) view->removeFromSuperview();
        old->endAppearanceTransition();
    }
    rootController_ = std::move(controller);
    if (!rootController_) return;
    const std::shared_ptr<ViewNode> view = rootController_->view();
    if (!view) return;
    rootController_->beginAppearanceTransition(true, false);
    view->setFrame(bounds());
    addSubview(view);
    rootController_->endAppearanceTransition();
}

ViewNode* Window::firstResponder() const {
    for (ViewNode* v = currentFirstResponder(); v; v = v->superview()) {
        if (v == this) return currentFirstResponder();
    }
    return nullptr;
}

}  // namespace platform::ui
