// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVJackWidget.h"

#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ui/gestures/PanGestureRecognizer.h"

using platform::ui::GestureState;

std::shared_ptr<ZVJackWidget> ZVJackWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVJackWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

// The match is exact and case-sensitive: "Input" gives unknown, just like a missing type
// attribute.
int ZVJackWidget::typeForName(const std::string& name) {
    if (name == "input") return input;
    if (name == "output") return output;
    if (name == "inputoutput") return inputOutput;
    if (name == "trigger_input") return triggerInput;
    if (name == "trigger_output") return triggerOutput;
    return unknown;
}

void ZVJackWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    auto type = a.find("type");
    type_ = type == a.end() ? unknown : typeForName(type->second);
    variant_ = 1;
    auto variant = a.find("variant");
    if (variant != a.end() && !variant->second.empty()) {
        const double v = zvLeadingNumber(variant->second);
        // The range is tested before the cast because converting a double that int cannot hold is
        // undefined in C++. A NaN fails both comparisons and gives 1; a parsed 3.7 gives 3.
        variant_ = (v >= -2147483648.0 && v <= 2147483647.0) ? int(v) : 1;
    }
    if (const std::string* v = zvAttribute(a, "tooltipLegend")) tooltipLegend_ = *v;
    if (const std::string* v = zvAttribute(a, "moduleTitle")) moduleTitle_ = *v;
    // The touch target is the socket in the middle of the jack's frame.
    setFocusOffset(33, 9, -64, -65);
}

// Only a drag that begins with one touch starts a wire, but later states are forwarded whatever
// the beginning was, so the delegate must know itself whether a wire is in progress.
bool ZVJackWidget::panGesture(const platform::ui::PanGestureRecognizer& recognizer) {
    auto d = delegate();
    if (!d) return true;
    const GestureState state = recognizer.state();
    if (state == GestureState::began && recognizer.numberOfTouches() == 1) {
        d->startWireAtJack(*this);
    } else if (state == GestureState::changed) {
        // The recognizer reports window points; the metal view's frame is its place in the window.
        const platform::ui::Point p = recognizer.locationInView(nullptr);
        auto r = renderer();
        auto view = r ? r->metalView() : nullptr;
        // With the view at (100, 50), a window point of (300, 200) becomes (200, 150). Without a
        // renderer or view the origin is zero and the window point passes unchanged.
        const CGPoint origin = view ? view->frame().origin : CGPoint{};
        d->drawWireToPoint(CGPoint{p.x - origin.x, p.y - origin.y}, *this);
    } else if (state == GestureState::ended || state == GestureState::cancelled || state == GestureState::failed) {
        // A cancelled or failed drag finishes the same way as a lifted finger. No jack or point is
        // passed, so the delegate must remember them from the earlier calls.
        d->createWire();
    }
    return true;
}

void ZVJackWidget::doubleTapGesture(const platform::ui::GestureRecognizer&) {
    if (auto d = delegate()) d->doubleTapOnJack(*this);
}
