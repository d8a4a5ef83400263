// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVToolbarItemWidget.h"

#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVSpritePattern.h"
#include "ZVTextWidget.h"
#include "ui/gestures/GestureRecognizer.h"

// Gives a toolbar tab its selected and unselected looks and hands its taps to a delegate. The
// attributes supply a sprite pattern with two values, a pair of text styles, or neither;
// selected() stores the flag, then switches sprite, style or label opacity. configure picks the
// sprite from the stored flag before the base class configures. The free function subtracts the
// Metal view's origin from a gesture's window position before converting it to content
// coordinates, and returns the window position itself when there is no renderer or view.
CGPoint zvGestureLocationInContent(const ZVWidget& widget, const platform::ui::GestureRecognizer& recognizer) {
    const platform::ui::Point window = recognizer.locationInView(nullptr);
    const CGPoint p{window.x, window.y};
    auto r = widget.renderer();
    auto view = r ? r->metalView() : nullptr;
    if (!view) return p;
    const CGPoint origin = view->frame().origin;
    return view->locationInContent(CGPoint{p.x - origin.x, p.y - origin.y});
}

std::shared_ptr<ZVToolbarItemWidget> ZVToolbarItemWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    return makeFromAttributes<ZVToolbarItemWidget>(attributes, renderer, std::move(wip));
}

void ZVToolbarItemWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVImageWidget::initWithXMLAttributes(a, renderer);
    if (initFailed()) return;
    // A tab is always touchable and highlightable, whatever the layout says.
    setUserInteractionEnabled(true);
    setCanHighlight(true);
    selected_ = false;
    if (const std::string* v = zvAttribute(a, "associatedWidget")) associatedWidget_ = *v;
    toggleSelection_ = zvBoolAttribute(a, "toggleSelection", false);
    if (const std::string* v = zvAttribute(a, "imagePatternName")) imagePatternName_ = *v;
    if (const std::string* v = zvAttribute(a, "imageValues")) valueArray_ = zvSplitAtSemicolons(*v);
    // The off style is read only beside an on style, since selected() swaps styles only when the
    // on style is set.
    if (const std::string* on = zvAttribute(a, "textToggleStyle")) {
        toggleOnTextStyle_ = *on;
        if (const std::string* off = zvAttribute(a, "textStyle")) toggleOffTextStyle_ = *off;
    }
}

void ZVToolbarItemWidget::applyPattern(bool flag) {
    // Without a pattern and two values the image name stays as it was. Entry 0 is the unselected
    // sprite, entry 1 the selected one; later entries are ignored.
    if (imagePatternName_.empty() || valueArray_.size() < 2) return;
    setImageName(zvSpriteNameWithText(imagePatternName_, valueArray_[flag ? 1 : 0]));
}

void ZVToolbarItemWidget::configure(ZVMetalViewRenderer* renderer) {
    applyPattern(selected_);
    ZVImageWidget::configure(renderer);
}

void ZVToolbarItemWidget::tapGesture(platform::ui::GestureRecognizer& recognizer) {
    // The tap leaves selected_ alone; once the weakly held delegate is gone, it does nothing.
    if (auto d = delegate_.lock()) d->tapGesture(recognizer);
}

void ZVToolbarItemWidget::selected(bool flag) {
    selected_ = flag;
    if (!isVector()) {
        applyPattern(flag);
        return;
    }
    auto label = textWidget();
    // An on style takes precedence over dimming: only a tab without one falls through to the
    // label's alpha, 1 when selected and 0.5 when not.
    if (!toggleOnTextStyle_.empty()) {
        // Without its own "textStyle" the label goes back to the style it was made with.
        const std::string& off = toggleOffTextStyle_.empty() ? textStyle() : toggleOffTextStyle_;
        if (auto text = std::dynamic_pointer_cast<ZVTextWidget>(label)) text->setStyle(flag ? toggleOnTextStyle_ : off);
        setAnimate(flag);
        refreshBuffers();
    } else if (label) {
        label->setAlpha(flag ? 1.0f : 0.5f);
    }
}
