// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVPedalWidget.h"

#include <cmath>

#include "ZVMetalViewRenderer.h"
#include "ZVSpritePattern.h"
#include "ZVTextureManager.h"
#include "ZVTexturedRect.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "ui/gestures/PanGestureRecognizer.h"

using platform::ui::GestureState;

namespace {

// Each frame covers this share of the remaining distance...
constexpr double kEaseFactor = 0.4;
// ...until less than this is left, which goes in one step...
constexpr double kSnapBelow = 0.5;
// ...and a distance up to this counts as arrived.
constexpr double kArrived = 0.1;

}  // namespace

std::shared_ptr<ZVPedalWidget> ZVPedalWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVPedalWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

ZVPedalWidget::~ZVPedalWidget() = default;

void ZVPedalWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    // Without a renderer the travel distances stay in layout units; with one, an `expandHeight` of
    // 40 at a y scale of 2 becomes 80.
    CGPoint scale{1, 1};
    if (renderer) scale = renderer->initXMLScale();
    expandHeight_ = zvNumberAttribute(a, "expandHeight") * scale.y;
    displacedWidth_ = zvNumberAttribute(a, "displacedWidth") * scale.x;
    // A travel that is not a number would move the panel nowhere for good.
    if (!std::isfinite(expandHeight_)) expandHeight_ = 0;
    if (!std::isfinite(displacedWidth_)) displacedWidth_ = 0;
    if (auto it = a.find("imagePatternName"); it != a.end()) imagePatternName_ = it->second;
    // Starting as expanded lets the first configure() get past the equality check in
    // setExpanded(false), which is what moves the target up from the layout position.
    expanded_ = true;
    collapsed_ = true;
    displaced_ = false;
    targetY_ = panGestureStartY_ = y();
    startX_ = x();
}

std::string ZVPedalWidget::spriteName(bool expanded) const {
    return zvSpriteNameWithText(imagePatternName_, expanded ? "expanded" : "collapsed");
}

void ZVPedalWidget::configure(ZVMetalViewRenderer* r) {
    ZVWidget::configure(r);
    if (!imagePatternName_.empty()) {
        auto screen = wip();
        auto textures = screen ? screen->textureManager() : nullptr;
        ZVMetalViewRenderer* target = r ? r : renderer().get();
        if (textures && target) {
            if (auto device = target->device()) textures->ensureTextures(*device);
            // The collapsed sprite is asked for directly because setExpanded(false) below returns
            // early, without touching the sprite, when the panel is already collapsed.
            texturedRect_ = textures->texturedRectWithImageName(spriteName(false), frame(), target);
            if (texturedRect_) texturedRect_->setZPosition(realZPosition());
        }
    }
    setExpanded(false);
    // Jumps straight to the target, so the panel does not slide shut on its first frames. With a
    // layout y of 100 and an `expandHeight` of 80 it starts at 20.
    setLocation(CGPoint{location().x, targetY_}, true);
}

// Shifts the target by one travel step and leaves the movement to ease(). The early return keeps
// repeated calls from adding up steps, so the target only alternates between two positions. On
// collapse the delegate hears at once, before the panel has moved.
void ZVPedalWidget::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    const double step = float(expandHeight_);
    targetY_ += expanded ? step : -step;
    updateBgImage(expanded);
    if (!expanded) {
        collapsed_ = true;
        if (auto d = delegate_.lock()) d->pedalWidgetCollapsed(*this);
    }
}

void ZVPedalWidget::setExpanded(bool expanded, bool animated) {
    setExpanded(expanded);
    // Runs even when the state did not change, so it also cuts short a slide in progress. No
    // distance is left for ease(), hence no second collapse callback follows.
    if (!animated) setLocation(CGPoint{location().x, targetY_}, true);
}

void ZVPedalWidget::tapGesture(platform::ui::GestureRecognizer&) {
    setExpanded(!expanded_);
    // Must come after setExpanded(), which sets the flag on collapse; ease() sets it again once
    // the panel has settled.
    collapsed_ = false;
    if (auto d = delegate_.lock()) d->pedalWidgetChanged(*this);
}

bool ZVPedalWidget::panGesture(platform::ui::PanGestureRecognizer& g) {
    switch (g.state()) {
    case GestureState::began:
        panGestureStartY_ = location().y;
        // Holds off the vertical easing, which would otherwise pull the panel back to its target
        // during the drag.
        panGestureStarted_ = true;
        return false;
    case GestureState::changed: {
        const double t = g.translationInView(g.view()).y;
        if (!std::isfinite(t)) return false;  // no position, no move
        // The translation counts from the start of the drag, so it is added to the saved start and
        // not to the current location.
        setLocation(CGPoint{location().x, panGestureStartY_ + t}, true);
        if (std::fabs(t) <= kSnapDistance) return false;
        // A drag of exactly 20 still follows the finger; 21 opens and -21 closes. Dragging toward
        // the state already held leaves the target alone, and the panel eases back, but the
        // delegate is still told.
        setExpanded(t > 0);
        // Ending the drag here: the recognizer reports it cancelled, which the host forwards back.
        g.setEnabled(false);
        g.setEnabled(true);
        collapsed_ = false;
        if (auto d = delegate_.lock()) d->pedalWidgetChanged(*this);
        return true;
    }
    // Any other state, including the cancellation caused above, releases the panel to ease().
    // After a short drag it returns to its unchanged target.
    default:
        panGestureStarted_ = false;
        return false;
    }
}

void ZVPedalWidget::updateBgImage(bool expanded) {
    if (imagePatternName_.empty()) return;
    auto screen = wip();
    auto textures = screen ? screen->textureManager() : nullptr;
    if (!textures) return;
    const std::string name = spriteName(expanded);
    // An existing rectangle is given the new sprite; one is created here only if configure() could
    // not.
    if (texturedRect_) {
        textures->updateTexturedRect(*texturedRect_, name, frame());
    } else if (auto r = renderer()) {
        texturedRect_ = textures->texturedRectWithImageName(name, frame(), r.get());
        if (texturedRect_) texturedRect_->setZPosition(realZPosition());
    }
}

void ZVPedalWidget::framesUpdated() {
    if (texturedRect_) texturedRect_->setFrame(frame());
}

// Moves 40% of the remaining distance per frame: 100 left becomes 60, then 36. A step from 0.5 or
// more leaves at least 0.3, so easing always passes through the final snap and cannot skip the
// settled callback.
void ZVPedalWidget::ease() {
    const CGPoint at = location();
    double nx = at.x, ny = at.y;
    bool settledCollapsed = false;
    if (!panGestureStarted_) {
        const double d = std::fabs(at.y - targetY_);
        if (d > kArrived) {
            if (d >= kSnapBelow) {
                ny = at.y + (targetY_ - at.y) * kEaseFactor;
            } else {
                ny = targetY_;
                if (!expanded_) {
                    collapsed_ = true;
                    settledCollapsed = true;
                }
            }
        }
    }
    // Sideways easing ignores the drag flag, so the panel can be pushed aside while a finger holds
    // it.
    const double targetX = displaced_ ? startX_ + displacedWidth_ : startX_;
    const double dx = std::fabs(at.x - targetX);
    if (dx > kArrived) nx = dx >= kSnapBelow ? at.x + (targetX - at.x) * kEaseFactor : targetX;
    if (nx != at.x || ny != at.y) setLocation(CGPoint{nx, ny}, true);
    // Told only after the move, so the delegate sees the panel at its final position.
    if (settledCollapsed)
        if (auto d = delegate_.lock()) d->pedalWidgetCollapsed(*this);
}

void ZVPedalWidget::refreshBeforeRender(uint64_t i) {
    ZVWidget::refreshBeforeRender(i);
    ease();
    if (texturedRect_) {
        // Set after ease(), so the background is drawn at this frame's position.
        texturedRect_->setFrame(frame());
        texturedRect_->refreshBeforeRender(i);
    }
}

void ZVPedalWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    // The background is encoded before whatever the base widget draws.
    if (texturedRect_) texturedRect_->render(i, encoder, viewFrame);
    ZVWidget::render(i, encoder, viewFrame);
}
