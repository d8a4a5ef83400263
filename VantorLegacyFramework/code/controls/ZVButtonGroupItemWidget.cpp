// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVButtonGroupItemWidget.h"

#include "ZVButtonGlowWidget.h"
#include "ZVTextStyles.h"
#include "ZVVertexPathWidget.h"

namespace {

// Styles whose face casts a shadow of the item's own.
bool castsShadow(const std::string& s) { return s == "rect_switch" || s == "rect_combo_shadow" || s == "rect_switch_no_shadow"; }

}  // namespace

// Builds a selectable image item with an optional icon and shadow child, both held weakly here and
// placed whenever the item's frame changes. Gestures are not interpreted: they pass to the
// delegate, and a button group then picks the button from the gesture's location, whichever item
// forwarded it. The selection also comes from outside, through setSelected.
std::shared_ptr<ZVButtonGroupItemWidget> ZVButtonGroupItemWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer,
                                                                         WipRef wip) {
    return makeFromAttributes<ZVButtonGroupItemWidget>(attributes, renderer, std::move(wip));
}

std::shared_ptr<ZVWidget> ZVButtonGroupItemWidget::createElement(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return create(attributes, renderer, std::move(wip));
}

void ZVButtonGroupItemWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVImageWidget::initWithXMLAttributes(a, renderer);
    if (initFailed_) return;
    setUserInteractionEnabled(true);
    // Sets the flag without touching the look; the group calls setSelected when it adds the item,
    // which applies it.
    selected_ = false;
    setCanHighlight(true);
    if (!zvAttribute(a, "textStyle")) setTextStyle(ZVTextStyles::styleNameForCode(ZVTextStyleControl));
    if (const std::string* name = zvAttribute(a, "icon")) {
        if (auto icon = ZVVertexPathWidget::create(ZVAttributes{{"name", "icon"}, {"icon", *name}}, renderer, wip_)) {
            // Keeps the icon from taking the touches meant for the item.
            icon->setUserInteractionEnabled(false);
            addSubWidget(icon);
            icon_ = icon;
        }
    }
    if (isVector() && castsShadow(vectorStyle())) {
        if (auto glow = ZVButtonGlowWidget::create(ZVAttributes{{"vectorStyle", "rect_shadow"}, {"z", "-1"}}, renderer, wip_)) {
            addSubWidgetFirst(glow);
            glow_ = glow;
            // Must follow create, because the glow's own initialization resets it to halo mode.
            glow->setShadow(true);
        }
    }
}

// For a sprite item this also drives visibility, so the group calls it again after showing its
// buttons, to hide the unselected ones.
void ZVButtonGroupItemWidget::setSelected(bool selected) {
    selected_ = selected;
    if (isVector())
        setAnimate(selected);
    else
        setHidden(!selected);
}

void ZVButtonGroupItemWidget::tapGesture(platform::ui::GestureRecognizer& recognizer) {
    if (auto d = delegate_.lock()) d->tapGesture(recognizer);
}

bool ZVButtonGroupItemWidget::panGesture(platform::ui::PanGestureRecognizer& recognizer, bool isScrollWheel) {
    auto d = delegate_.lock();
    return d && d->panGesture(recognizer, isScrollWheel);
}

void ZVButtonGroupItemWidget::stopMomentum() {
    if (auto d = delegate_.lock()) d->stopMomentum();
}

void ZVButtonGroupItemWidget::updateIconFrame() {
    auto icon = icon_.lock();
    if (!icon) return;
    const CGRect f = frame();
    const double h = f.size.height;
    // An item at (10, 20) sized 100 x 40 gets a 40 x 40 icon at (74, 10), reaching 4 past the
    // right edge and 10 above the top.
    icon->setFrame(CGRectMake(f.origin.x + f.size.width - 0.9 * h, f.origin.y - 0.25 * h, h, h));
}

void ZVButtonGroupItemWidget::framesUpdated() {
    ZVImageWidget::framesUpdated();
    const CGRect f = frame();
    // The icon gets the whole item frame here, which replaces a corner placement made earlier by
    // updateIconFrame.
    if (auto icon = icon_.lock()) icon->setFrame(f);
    if (auto glow = glow_.lock()) glow->setFrame(f);
}
