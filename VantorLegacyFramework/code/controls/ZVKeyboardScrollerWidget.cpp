// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVKeyboardScrollerWidget.h"

#include <algorithm>
#include <cmath>

#include "Vizer.h"
#include "ZVEngineFacade.h"
#include "ZVKeyboardWidget.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVPianoKeysWidgets.h"
#include "ZVTextureManager.h"
#include "ZVWidgetIntegrationProtocol.h"

namespace {
// Draws a scroll thumb on a track and ties it to a linked keyboard: the thumb's position stands
// for the keyboard's offset, its width for the width of the white keys. The setters store the new
// thumb geometry, pass the matching value to the keyboard and set needsUpdate_;
// refreshBeforeRender then lays out the image pieces before render draws them. The pieces come
// from configure, and drawing skips those that do not exist. Drags and taps go through the same
// setters, but also report values to the engine and have it write its patch state when the gesture
// is done.
double rnd(double v) { return static_cast<double>(std::round(static_cast<float>(v))); }
// Edges count as inside, so a point on a shared border belongs to both rectangles.
bool inside(const CGRect& r, CGPoint p) {
    return p.x >= r.origin.x && p.x <= r.origin.x + r.size.width && p.y >= r.origin.y && p.y <= r.origin.y + r.size.height;
}
}  // namespace

std::shared_ptr<ZVKeyboardScrollerWidget> ZVKeyboardScrollerWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer,
                                                                           WipRef wip) {
    auto w = std::make_shared<ZVKeyboardScrollerWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

void ZVKeyboardScrollerWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    using zvkeys::number;
    using zvkeys::text;
    ZVWidget::initWithXMLAttributes(a, renderer);
    // Offsets, extension and touch outsets are scaled once here. designedHeight_ stays as given,
    // because drawing divides the real height by it.
    const double scale = renderer ? renderer->initXMLScale().x : 1.0;
    linkedTo_ = text(a, "linkedTo");
    thumbImage_ = text(a, "thumbImage");
    thumbShineImage_ = text(a, "thumbShineImage");
    middleLeftImage_ = text(a, "middleLeftImage");
    middleImage_ = text(a, "middleImage");
    middleRightImage_ = text(a, "middleRightImage");
    designedHeight_ = number(a, "designedHeight");
    thumbOffset_ = number(a, "thumbOffset") * scale;
    thumbExtend_ = number(a, "thumbExtend") * scale;
    thumbTouchOutsetInside_ = number(a, "thumbTouchOutsetInside") * scale;
    thumbTouchOutsetOutside_ = number(a, "thumbTouchOutsetOutside") * scale;
    autoThumbWidth_ = zvkeys::flag(a, "autoThumbWidth");
    needsUpdate_ = true;
}

Vizer* ZVKeyboardScrollerWidget::vizer() const {
    // A null at either step gives a null engine, so callers need just one test.
    auto screen = wip();
    // Any facade that has an engine behind it: the product screen's is not the plain one.
    ZVEngineFacade* facade = screen ? screen->vizer() : nullptr;
    return facade ? facade->engine() : nullptr;
}

void ZVKeyboardScrollerWidget::reportValue(int64_t tag, double value) {
    if (Vizer* v = vizer()) v->modularValueChanged(static_cast<int>(tag), static_cast<float>(value));
}

void ZVKeyboardScrollerWidget::savePatch() {
    if (Vizer* v = vizer()) v->writePatchState();
}

// Decides whether a drag may grab the thumb's ends; with other keyboards a drag moves the whole
// thumb.
bool ZVKeyboardScrollerWidget::plexaKeyboard() const {
    auto k = linkedKeyboard();
    return k && k->isPlexaKeyboard() && !k->isStandardKeyboard();
}

// --- values ----------------------------------------------------------------------------------
// A keyboard wider than its notes has an empty offset range, and one without a zoom range has
// equal minimum and maximum widths: the mappings then pin the thumb instead of dividing by 0.

double ZVKeyboardScrollerWidget::value() {
    auto k = linkedKeyboard();
    if (!k) return 0;
    const double lo = k->minimumKeyboardOffset(), hi = k->maximumKeyboardOffset();
    // With limits 0 and 400, a thumb position of 0.25 gives offset 100.
    return lo + thumbPosition_ * (hi - lo);
}

double ZVKeyboardScrollerWidget::keyWidth() {
    auto k = linkedKeyboard();
    if (!k) return 0;
    const double lo = k->minimumWhiteKeyWidth(), hi = k->maximumWhiteKeyWidth();
    // The inverse of the formula in setKeyWidth: a thumb 300 wide gives the minimum key width and
    // one 180 wide the maximum, so a wider thumb means narrower keys. Change both formulas
    // together.
    return lo + (2.5 - thumbWidth_ / 120) * (hi - lo);
}

void ZVKeyboardScrollerWidget::setValue(double offset) {
    auto k = linkedKeyboard();
    if (!k || std::isnan(offset)) return;
    const double lo = k->minimumKeyboardOffset(), hi = k->maximumKeyboardOffset();
    // Should the upper limit be below the lower one, this order of max and min yields the lower
    // limit, where std::clamp would have undefined behaviour.
    const double v = std::max(lo, std::min(hi, offset));
    const double p = hi > lo ? (v - lo) / (hi - lo) : 0.0;
    // An unchanged position returns before the keyboard is called, so repeated values cause no new
    // layout.
    if (p == thumbPosition_) return;
    thumbPosition_ = p;
    k->setKeyboardOffset(v);
    needsUpdate_ = true;
}

void ZVKeyboardScrollerWidget::setKeyWidth(double w) {
    auto k = linkedKeyboard();
    if (!k || std::isnan(w)) return;
    const double lo = k->minimumWhiteKeyWidth(), hi = k->maximumWhiteKeyWidth();
    // With limits 40 and 80, a key width of 60 gives 300 - 120 * 0.5 = 240, and keyWidth() turns
    // 240 back into 60. The width passed in is not clamped to the limits.
    const double t = hi > lo ? 300 - 120 * (w - lo) / (hi - lo) : kMaxThumbWidth;
    if (t == thumbWidth_) return;
    thumbWidth_ = t;
    k->setWhiteKeyWidth(w);
    needsUpdate_ = true;
}

void ZVKeyboardScrollerWidget::setThumbPosition(double p) {
    if (std::isnan(p)) return;
    p = std::clamp(p, 0.0, 1.0);
    if (p == thumbPosition_) return;
    // The position must be stored first, because value() below computes the offset from it.
    thumbPosition_ = p;
    if (auto k = linkedKeyboard()) k->setKeyboardOffset(value());
    needsUpdate_ = true;
}

// Takes the width as it is; the drag code clamps it before calling. The new width is stored before
// keyWidth() reads it.
void ZVKeyboardScrollerWidget::setThumbWidth(double t) {
    if (t == thumbWidth_ || std::isnan(t)) return;
    thumbWidth_ = t;
    if (auto k = linkedKeyboard()) k->setWhiteKeyWidth(keyWidth());
    needsUpdate_ = true;
}

void ZVKeyboardScrollerWidget::setLinkedKeyboard(const std::shared_ptr<ZVKeyboardWidget>& keyboard) {
    // Linking the same keyboard again ends here, so two sides that link each other cannot loop.
    if (linkedKeyboard_.lock() == keyboard) return;
    linkedKeyboard_ = keyboard;
    // shared_from_this needs the scroller to be owned by a shared_ptr already, so this must not be
    // reached from a constructor; create() meets that condition.
    if (keyboard) keyboard->setLinkedScroller(shared_from_this());
    needsUpdate_ = true;
}

void ZVKeyboardScrollerWidget::framesUpdated() {
    // The thumb position is a fraction and stays the same; the offset is worked out again from the
    // keyboard's current limits.
    if (auto k = linkedKeyboard()) k->setKeyboardOffset(value());
    needsUpdate_ = true;
}

void ZVKeyboardScrollerWidget::setAlpha(float a) {
    ZVWidget::setAlpha(a);
    // Read after the base class has taken the new alpha, then copied to the pieces, which are
    // separate objects.
    const float alpha = realAlpha();
    for (auto* r : {&leftThumb_, &rightThumb_, &leftMiddleThumb_, &middleThumb_, &rightMiddleThumb_, &leftShineThumb_, &rightShineThumb_})
        if (*r) (*r)->setAlpha(alpha);
}

// --- drawing ---------------------------------------------------------------------------------

void ZVKeyboardScrollerWidget::configure(ZVMetalViewRenderer* renderer) {
    auto screen = wip();
    auto textures = screen ? screen->textureManager() : nullptr;
    if (!textures) return;
    if (renderer)
        if (auto device = renderer->device()) textures->ensureTextures(*device);
    auto sizeOf = [&](const std::string& name) {
        auto desc = textures->textureImageDescWithName(name);
        if (!desc) return CGSize{};
        // Prefers the image's original size and uses its frame when the original width is 0. An
        // unknown image gives a zero size.
        return desc->original.size.width > 0 ? desc->original.size : desc->frame.size;
    };
    auto rect = [&](const std::string& name) { return textures->texturedRectWithImageName(name, CGRect{}, renderer); };
    // The shine is optional: with no image named, no shine pieces are made here, and the null
    // tests in layout and drawing pass over them.
    if (!thumbShineImage_.empty()) {
        shineThumbSize_ = sizeOf(thumbShineImage_);
        leftShineThumb_ = rect(thumbShineImage_);
        rightShineThumb_ = rect(thumbShineImage_);
    }
    thumbSize_ = sizeOf(thumbImage_);
    middleLeftSize_ = sizeOf(middleLeftImage_);
    middleRightSize_ = sizeOf(middleRightImage_);
    leftThumb_ = rect(thumbImage_);
    rightThumb_ = rect(thumbImage_);
    leftMiddleThumb_ = rect(middleLeftImage_);
    rightMiddleThumb_ = rect(middleRightImage_);
    middleSize_ = sizeOf(middleImage_);
    middleThumb_ = rect(middleImage_);
    // The pieces were just created, so the current alpha has to be applied to them again.
    setAlpha(alpha());
    needsUpdate_ = true;
}

void ZVKeyboardScrollerWidget::updatePositions() {
    const CGRect f = frame();
    const double X = f.origin.x, Y = f.origin.y, Wd = f.size.width, H = f.size.height;
    // Vertical scale of the artwork: a designed height of 50 drawn 100 high gives 2. Without a
    // designed height the images keep their own size.
    const double a = designedHeight_ > 0 ? H / designedHeight_ : 1.0;
    auto k = linkedKeyboard();
    if (autoThumbWidth_ && k && k->isStandardKeyboard()) {
        // The thumb covers one octave's share of the travel: an octave of 200 in a range of 1200
        // on a track 600 wide gives 100. The member is set directly, because setThumbWidth would
        // also change the keyboard's key width.
        const double range = k->maximumKeyboardOffset() - k->minimumKeyboardOffset();
        // With every key visible the thumb fills the track.
        thumbWidth_ = range > 0 ? k->octaveKeyboardOffset() * Wd / range : Wd;
    }
    if (leftShineThumb_ && rightShineThumb_) {
        const double y = Y + (designedHeight_ - shineThumbSize_.height) / 2;
        const double w = shineThumbSize_.width, h = shineThumbSize_.height * a;
        leftShineThumb_->setFrame(CGRectMake(X, y, w, h));
        rightShineThumb_->setFrame(CGRectMake(X + Wd - w, y, w, h));
    }
    const double th = thumbSize_.height * a;
    // The thumb travels over the track width minus its own width. With X 0, track 600, thumb 120,
    // position 0.5, extension 5 and scale 1, the left end starts at 240 - 5 = 235.
    const double xl = rnd(X + (Wd - thumbWidth_) * thumbPosition_ - thumbExtend_ * a);
    const double o = rnd(thumbSize_.width * a);
    const double ty = Y + (H - th) / 2;
    // Places the right end so that the image reaches the extension past the thumb on this side
    // too. Continuing the example with an end 20 wide: 235 + 120 - 20 + 10 = 345, so its right
    // edge is 365, 5 beyond 360.
    const double xr = rnd(xl + thumbWidth_ - o + 2 * a * thumbExtend_);
    if (leftThumb_) leftThumb_->setFrame(CGRectMake(xl, ty, o, th));
    if (rightThumb_) rightThumb_->setFrame(CGRectMake(xr, ty, o, th));
    const double capH = middleLeftSize_.height * a;
    const double capX = rnd(xl + thumbOffset_ * a), c = rnd(middleLeftSize_.width * a);
    if (leftMiddleThumb_) leftMiddleThumb_->setFrame(CGRectMake(capX, Y + (H - capH) / 2, c, capH));
    const double rcapH = middleRightSize_.height * a;
    // Measured back from the thumb's right edge, so this cap sits as far inside it as the left cap
    // does on its side.
    const double rcapX = rnd(xr + o - a * (middleRightSize_.width + thumbOffset_));
    const double rc = rnd(middleRightSize_.width * a);
    if (rightMiddleThumb_) rightMiddleThumb_->setFrame(CGRectMake(rcapX, Y + (H - rcapH) / 2, rc, rcapH));
    const double mh = middleSize_.height * a;
    // The middle image stretches to fill the gap between the caps; when they meet or overlap the
    // width stops at 0 instead of going negative.
    if (middleThumb_) middleThumb_->setFrame(CGRectMake(capX + c, Y + (H - mh) / 2, std::max(rcapX - (capX + c), 0.0), mh));
}

void ZVKeyboardScrollerWidget::refreshBeforeRender(uint64_t i) {
    // Frames are brought up to date first, since updatePositions reads frame(). The flag is tested
    // afterwards, so a change it picks up on the way is laid out in this same pass.
    ensureUpdatedFrames();
    if (needsUpdate_) {
        updatePositions();
        needsUpdate_ = false;
    }
    if (middleThumb_) middleThumb_->refreshBeforeRender(i);
    // Caps and ends are handled as pairs here and in render, so a thumb missing one side does not
    // show the other.
    if (leftMiddleThumb_ && rightMiddleThumb_) leftMiddleThumb_->refreshBeforeRender(i), rightMiddleThumb_->refreshBeforeRender(i);
    if (leftThumb_ && rightThumb_) leftThumb_->refreshBeforeRender(i), rightThumb_->refreshBeforeRender(i);
    if (leftShineThumb_) leftShineThumb_->refreshBeforeRender(i);
    if (rightShineThumb_) rightShineThumb_->refreshBeforeRender(i);
}

void ZVKeyboardScrollerWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    if (isHidden()) return;
    const CGRect f = frame();
    const double a = designedHeight_ > 0 ? f.size.height / designedHeight_ : 1.0;
    // The order sets the layering: middle, caps, ends, then the shines last.
    if (middleThumb_) middleThumb_->render(i, encoder, viewFrame);
    if (leftMiddleThumb_ && rightMiddleThumb_) leftMiddleThumb_->render(i, encoder, viewFrame), rightMiddleThumb_->render(i, encoder, viewFrame);
    if (leftThumb_ && rightThumb_) leftThumb_->render(i, encoder, viewFrame), rightThumb_->render(i, encoder, viewFrame);
    // The shines light up only when the thumb reaches an end of the track.
    if (leftShineThumb_ && leftThumb_ &&
        leftThumb_->frame().origin.x + middleLeftSize_.width * a <= f.origin.x + shineThumbSize_.width * a)
        leftShineThumb_->render(i, encoder, viewFrame);
    // Mirrors the left test, with the tolerance being shine width minus cap width. With a track
    // ending at 600, a shine of 30, a cap of 10 and scale 1, the right shine appears once the
    // thumb's edge reaches 580.
    if (rightShineThumb_ && rightThumb_ &&
        rightThumb_->frame().origin.x + rightThumb_->frame().size.width >=
            f.origin.x + f.size.width + (middleRightSize_.width - shineThumbSize_.width) * a)
        rightShineThumb_->render(i, encoder, viewFrame);
}

// --- gestures --------------------------------------------------------------------------------

double ZVKeyboardScrollerWidget::contentX(platform::ui::GestureRecognizer& g, bool anyLocation) const {
    // Asking for touch 0 when there is none is avoided by returning 0. The end of a drag ignores
    // the coordinate, so the 0 does not move the thumb.
    if (!anyLocation && g.numberOfTouches() == 0) return 0;
    const platform::ui::Point p = anyLocation ? g.locationInView(g.view()) : g.locationOfTouch(0, g.view());
    auto metal = metalView_.lock();
    // Converts to the content coordinates the frames are in; without a metal view the view's own
    // coordinates are used.
    return metal ? metal->locationInContent(CGPoint{p.x, p.y}).x : p.x;
}

bool ZVKeyboardScrollerWidget::panGesture(platform::ui::GestureRecognizer& pan) {
    return panGesture(pan.state(), contentX(pan, false));
}

bool ZVKeyboardScrollerWidget::panGesture(platform::ui::GestureState state, double x) {
    using platform::ui::GestureState;
    auto k = linkedKeyboard();
    if (state == GestureState::began) {
        dragMode_ = DragMode::move;
        if (plexaKeyboard() && leftThumb_ && rightThumb_) {
            const CGRect l = leftThumb_->frame(), r = rightThumb_->frame();
            // The grab zone reaches further than the image on both sides. An end at 100, 20 wide,
            // with outsets of 15 outside and 5 inside, is grabbed from 85 to 125.
            const CGRect leftZone = CGRectMake(l.origin.x - thumbTouchOutsetOutside_, l.origin.y,
                                               l.size.width + thumbTouchOutsetOutside_ + thumbTouchOutsetInside_, l.size.height);
            const CGRect rightZone = CGRectMake(r.origin.x - thumbTouchOutsetInside_, r.origin.y,
                                                r.size.width + thumbTouchOutsetInside_ + thumbTouchOutsetOutside_, r.size.height);
            const bool inLeft = inside(leftZone, panInitialTouch()), inRight = inside(rightZone, panInitialTouch());
            // On a narrow thumb the two zones can overlap; a touch in both keeps the move mode
            // instead of favouring one end.
            if (inLeft && !inRight) dragMode_ = DragMode::leftEnd;
            if (inRight && !inLeft) dragMode_ = DragMode::rightEnd;
        }
        // Later changes are computed from these start values, not from the previous step. A finger
        // that runs past a limit and comes back therefore finds the thumb where it was, with no
        // drift.
        panStartPosition_ = x;
        panStartThumbPosition_ = thumbPosition_;
        panStartThumbWidth_ = thumbWidth_;
    } else if (state == GestureState::changed && dragMode_ != DragMode::none) {
        const double d = x - panStartPosition_;
        if (dragMode_ == DragMode::leftEnd || dragMode_ == DragMode::rightEnd) {
            // Dragging either end outwards widens the thumb. On the left end a move of -30 becomes
            // +30, so a width of 200 turns into 230, within the limits.
            const double sign = dragMode_ == DragMode::rightEnd ? 1 : -1;
            setThumbWidth(std::clamp(panStartThumbWidth_ + sign * d, kMinThumbWidth, kMaxThumbWidth));
            if (k) {
                // The key width is reported under the keyboard's tag, while the offset goes out
                // below under the scroller's own tag.
                reportValue(k->tag(), keyWidth());
                // setThumbWidth has just changed the key width, so the offset is sent again from
                // the keyboard's limits as they now stand; the thumb position itself is unchanged.
                k->setKeyboardOffset(value());
            }
        } else {
            const double track = frame().size.width - thumbWidth_;
            // Pixels become a fraction of the free track: with 400 free, a move of 100 from 0.25
            // gives 0.5. A thumb that fills the track has no travel, and the test also avoids
            // dividing by 0.
            if (track > 0) setThumbPosition(std::clamp(d / track + panStartThumbPosition_, 0.0, 1.0));
        }
        if (k) reportValue(tag(), value());
    } else if (state == GestureState::ended || state == GestureState::cancelled) {
        // The patch state is written once per drag rather than on each change, and also after a
        // cancel, since the moves made so far stay in effect. An end without a start writes
        // nothing.
        if (dragMode_ != DragMode::none) savePatch();
        dragMode_ = DragMode::none;
    }
    return true;
}

void ZVKeyboardScrollerWidget::tapGesture(platform::ui::GestureRecognizer& tap) { tapGesture(contentX(tap, true)); }

void ZVKeyboardScrollerWidget::tapGesture(double x) {
    auto k = linkedKeyboard();
    if (!k) return;
    // Without a middle piece the rectangle is empty, and the tap is then compared with 0.
    const CGRect m = middleThumb_ ? middleThumb_->frame() : CGRect{};
    const double octave = k->octaveKeyboardOffset();
    // A tap right of the thumb's middle moves one octave up, otherwise one down. setValue clamps
    // the result, so a tap near the end of the range moves by less.
    setValue(x > m.origin.x + m.size.width * 0.5 ? value() + octave : value() - octave);
    // value() is read again so that the engine gets the clamped offset, not the requested one.
    reportValue(tag(), value());
    savePatch();
}
