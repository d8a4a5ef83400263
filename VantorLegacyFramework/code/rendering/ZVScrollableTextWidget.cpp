// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVScrollableTextWidget.h"

#include <algorithm>
#include <cmath>

#include "ZVImageWidget.h"
#include "ZVMetalViewRenderer.h"
#include "ZVScrollbarWidget.h"
#include "ZVTextWidget.h"

// Scrolls one tall text inside a fixed frame by moving the text itself and covering its overflow
// with two masks. Setup builds the masks, then the text, then the optional bar. Scroll steps enter
// through handleScrollingX, which limits them, moves the text and records the result in
// totalOffsetY_, from which refreshScrollBars places the bar. Layout changes enter through
// framesUpdated, which sizes the masks and records the resting top that returnToOrigin puts the
// text back to.
ZVScrollableTextWidget::ZVScrollableTextWidget(WipRef wip) : ZVScrollWidget(std::move(wip)) {}

ZVScrollableTextWidget::~ZVScrollableTextWidget() = default;

std::shared_ptr<ZVWidget> ZVScrollableTextWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVScrollableTextWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

void ZVScrollableTextWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    // The base makes no bars: this widget makes its own vertical one below.
    ZVAttributes base = a;
    // Erased from a copy, because the original attributes are read again below to decide on the
    // bar.
    base.erase("showScrollBar");
    ZVScrollWidget::initWithXMLAttributes(base, renderer);
    setUserInteractionEnabled(true);
    setupMask(a);

    // The text fills the container and takes over only these three keys, so the container's own
    // position, size and name are not applied to it a second time.
    ZVAttributes text{{"x", "0Ll"}, {"y", "0Tt"}, {"width", "100%"}, {"height", "100%"}};
    for (const char* key : {"text", "textStyle", "vectorStyle"}) {
        auto it = a.find(key);
        if (it != a.end()) text[key] = it->second;
    }
    textWidget_ = ZVTextWidget::create(text, renderer, wip_);
    if (textWidget_) addSubWidget(textWidget_);

    auto show = a.find("showScrollBar");
    // Without a bar verticalScrollbar_ stays empty and refreshScrollBars returns at once;
    // scrolling works the same.
    if (show == a.end() || !zvBoolValue(show->second)) return;
    auto style = a.find("vectorStyle");
    auto bar = ZVScrollbarWidget::createBar({{"name", "vertical_scrollbar"},
                                             {"x", "5Rr"},
                                             {"y", "0"},
                                             {"width", "3"},
                                             {"z", "5"},
                                             {"vectorStyle", style == a.end() ? std::string("rect_active") : style->second}},
                                            renderer, wip_);
    if (!bar) return;
    addSubWidget(bar);
    verticalScrollbar_ = bar;
    // The bar is made after the base has read the attributes, so it takes over the current lock
    // state here; a locked bar draws at 0.33 of its alpha.
    if (locked()) bar->setLocked(true);
}

void ZVScrollableTextWidget::setupMask(const ZVAttributes& a) {
    ZVAttributes mask = a;
    // The zero frame is a placeholder: the real one depends on the text's height and is set in
    // framesUpdated.
    for (const char* key : {"x", "y", "width", "height"}) mask[key] = "0";
    mask["vectorStyle"] = "rect_clear";
    mask["userInteractionEnabled"] = "NO";
    // The masks hide the text; with the text's attributes they would each grow a copy of it.
    mask.erase("text");
    mask.erase("textStyle");
    auto renderer = this->renderer();
    // Each mask has a name of its own, so a path finds either; neither collides with the list
    // view's masks.
    mask["name"] = name() + "_textMaskTop";
    auto top = ZVImageWidget::create(mask, renderer.get(), wip_);
    mask["name"] = name() + "_textMaskBottom";
    auto bottom = ZVImageWidget::create(mask, renderer.get(), wip_);
    if (top) addSubWidget(top);
    if (bottom) addSubWidget(bottom);
    // These are weak references, so the masks live on only through what addSubWidget keeps.
    maskTop_ = top;
    maskBottom_ = bottom;
}

// --- forwarding -------------------------------------------------------------------------------

void ZVScrollableTextWidget::setText(const std::string& text) {
    if (textWidget_) textWidget_->setText(text);
    // The new text can have another height; returnToOrigin ends in framesUpdated, which fits the
    // masks and the bar to it.
    returnToOrigin();
}

void ZVScrollableTextWidget::setAttributedText(const platform::ui::AttributedString& text) {
    if (textWidget_) textWidget_->setAttributedText(text);
    returnToOrigin();
}

void ZVScrollableTextWidget::setParagraphStyle(const platform::ui::ParagraphStyle& style) {
    if (textWidget_) textWidget_->setParagraphStyle(style);
}

void ZVScrollableTextWidget::setStyle(const std::string* name) {
    if (textWidget_) textWidget_->setStyle(name);
}

std::string ZVScrollableTextWidget::getStyle() const { return textWidget_ ? textWidget_->getStyle() : std::string(); }

int ZVScrollableTextWidget::getFontSize() const { return textWidget_ ? textWidget_->getFontSize() : 0; }

void ZVScrollableTextWidget::setFrameForWidgetFrame(const CGRect& ownerFrame) {
    if (textWidget_) textWidget_->setFrameForWidgetFrame(ownerFrame);
}

void ZVScrollableTextWidget::setAlpha(float alpha) {
    if (textWidget_) textWidget_->setAlpha(alpha);
}

// --- scrolling --------------------------------------------------------------------------------

void ZVScrollableTextWidget::handleScrollingX(double, double b) {
    // A NaN step would pass both limit tests below, since comparisons with NaN are false, and
    // would then stay in the offset and the text's frame.
    if (!std::isfinite(b)) b = 0;
    if (verticalScrolling_ && b != 0 && textWidget_) {
        const CGRect t = textWidget_->frame();
        // The distance the text can travel. Zero or less means the text fits, and nothing moves.
        const double overflow = t.size.height - frame().size.height;
        if (overflow > 0) {
            double step = b;
            // Shortens a step that would pass either end. With a text of 300 in a frame of 200 the
            // overflow is 100: at offset -90 a step of -30 becomes -10, and at offset -10 a step
            // of 30 becomes 10.
            if (totalOffsetY_ + b < -overflow)
                step = -overflow - totalOffsetY_;
            else if (totalOffsetY_ + b > 0)
                step = -totalOffsetY_;
            // Offset and text frame must change by the same step, because the limits and the bar
            // are computed from the offset alone.
            totalOffsetY_ += step;
            textWidget_->setFrame(CGRectMake(t.origin.x, t.origin.y + step, t.size.width, t.size.height));
        }
    }
    refreshScrollBars();
}

void ZVScrollableTextWidget::framesUpdated() {
    const CGRect f = frame();
    const double x = f.origin.x, y = f.origin.y, W = f.size.width, H = f.size.height;
    yOrigin_ = y;
    const double T = textWidget_ ? textWidget_->frame().size.height : 0;
    if (auto top = maskTop()) {
        // As high as the whole text and ending at the frame's top edge, so it covers whatever has
        // moved up. With y 50, T 300 and H 200 it spans -250 to 50, while the fully scrolled text
        // starts at -50. Both masks reach 5 past the frame on each side.
        top->setFrame(CGRectMake(x - 5, y - T, W + 10, T));
        top->setZPosition(zPosition() + 1);
    }
    if (auto bottom = maskBottom()) {
        // A text shorter than the frame leaves nothing below to hide.
        bottom->setFrame(CGRectMake(x - 5, y + H, W + 10, std::max(T - H, 0.0)));
        bottom->setZPosition(zPosition() + 1);
    }
    refreshScrollBars();
}

void ZVScrollableTextWidget::returnToOrigin() {
    ZVScrollWidget::returnToOrigin();
    if (textWidget_) {
        const CGRect t = textWidget_->frame();
        // Only the vertical position is reset. yOrigin_ is the top seen by the last framesUpdated
        // and is 0 before the first one.
        textWidget_->setFrame(CGRectMake(t.origin.x, yOrigin_, t.size.width, t.size.height));
    }
    framesUpdated();
}

void ZVScrollableTextWidget::refreshScrollBars() {
    auto bar = verticalScrollbar();
    if (!bar) return;
    const CGRect f = frame();
    const double x = f.origin.x, y = f.origin.y, W = f.size.width, H = f.size.height;
    contentHeight_ = textWidget_ ? textWidget_->frame().size.height : 0;
    // The lower limit of 1 keeps an empty text from dividing by zero; r is the visible share of
    // the text.
    const double c = std::max(contentHeight_, 1.0), r = H / c;
    // The offset is zero or negative, so subtracting it moves the bar down. With H 200 and c 400
    // the bar is 100 high, and at offset -200 it starts at y + 100 and ends level with the frame's
    // bottom.
    bar->setFrame(CGRectMake(x + W + 5, y - totalOffsetY_ * H / c, bar->frame().size.width, r * H));
    bar->refreshBuffers();
    // Hidden when the whole text fits, as there is nothing to scroll.
    bar->setHidden(r >= 1);
}
