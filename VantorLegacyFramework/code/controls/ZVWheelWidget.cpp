// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVWheelWidget.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ZVDevice.h"
#include "ZVMetalViewRenderer.h"
#include "ZVSpritePattern.h"
#include "ZVTextureManager.h"
#include "ZVTexturedRect.h"
#include "ZVWidgetIntegrationProtocol.h"

using platform::ui::GestureState;
using platform::ui::TouchEvent;
using platform::ui::TouchSet;

namespace {

// Number of pictures of an image sequence, less one: index 0 at the top, 120 at the bottom.
constexpr double kLastImage = 120;
// Rows of the LED sprite that neither half shows.
constexpr double kLedSpriteMargin = 18;

// NaN passes through: the callers decide what an undefined ratio means.
float clampRatio(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

// Reads touch 0 in the coordinates of the recognizer's own view, so there must be at least one
// touch; wheelGesture checks the count before asking on a move or an end.
CGPoint locationOfFirstTouch(const platform::ui::GestureRecognizer& g) {
    const platform::ui::Point p = g.locationOfTouch(0, g.view());
    return CGPoint{p.x, p.y};
}

}  // namespace

// --- recognizer ---------------------------------------------------------------------------------

void ZVWheelGestureRecognizer::touchesBegan(const TouchSet& touches, const TouchEvent&) {
    // A second finger during a drag is ignored: activeTouch_ stays set until the drag stops or
    // reset() runs.
    if (activeTouch_ || touches.empty()) return;
    auto wheel = wheel_.lock();
    if (!wheel) {
        // With no wheel to feed, the touch is not adopted: activeTouch_ stays empty, so later move
        // and end calls return at once.
        setEnabled(false);
        setEnabled(true);
        return;
    }
    // Touch and state are set before the call because wheelGesture reads the state to tell a start
    // from a move.
    activeTouch_ = touches.front();
    setState(GestureState::began);
    wheel->wheelGesture(*this);
}

void ZVWheelGestureRecognizer::touchesMoved(const TouchSet&, const TouchEvent&) {
    if (!activeTouch_) return;
    auto wheel = wheel_.lock();
    if (!wheel) return;
    setState(GestureState::changed);
    wheel->wheelGesture(*this);
}

void ZVWheelGestureRecognizer::touchesEnded(const TouchSet&, const TouchEvent&) { touchesStopped(GestureState::ended); }
// A cancelled touch is passed on as ended, so the wheel springs back and reports its release just
// as after a lift.
void ZVWheelGestureRecognizer::touchesCancelled(const TouchSet&, const TouchEvent&) { touchesStopped(GestureState::ended); }

void ZVWheelGestureRecognizer::touchesStopped(GestureState state) {
    if (!activeTouch_) return;
    auto wheel = wheel_.lock();
    if (!wheel) return;
    // Cleared before the wheel is told, so a further lift finds no active touch and the release is
    // not reported twice.
    activeTouch_.reset();
    setState(state);
    wheel->wheelGesture(*this);
}

void ZVWheelGestureRecognizer::reset() {
    activeTouch_.reset();
    GestureRecognizer::reset();
}

// --- widget -------------------------------------------------------------------------------------

std::shared_ptr<ZVWheelWidget> ZVWheelWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    // The shared_ptr has to exist before the attributes are read: initCommons gets the
    // recognizer's link to the wheel from weak_from_this(), which would be empty in a constructor.
    auto w = std::make_shared<ZVWheelWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    return w;
}

ZVWheelWidget::~ZVWheelWidget() {
    // The recognizer stays with its view after the wheel goes; it must not lead back here.
    if (recognizer_) recognizer_->setWheel(nullptr);
}

void ZVWheelWidget::initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* renderer) {
    ZVWidget::initWithXMLAttributes(a, renderer);
    CGPoint scale{1, 1};
    if (renderer) scale = renderer->initXMLScale();

    minimumValue_ = zvNumberAttribute(a, "minimumValue");
    maximumValue_ = zvNumberAttribute(a, "maximumValue");
    const std::string* spring = zvAttribute(a, "centerSpring");
    centerSpring_ = spring && zvBoolValue(*spring);
    // Only the thumb size is multiplied by the renderer's layout scale (1 without a renderer); the
    // LED sizes below are stored as given.
    thumbSize_ = CGSize{zvNumberAttribute(a, "thumbWidth") * scale.x, zvNumberAttribute(a, "thumbHeight") * scale.y};
    if (const std::string* v = zvAttribute(a, "thumbImageName")) thumbImageName_ = *v;
    if (const std::string* v = zvAttribute(a, "imagePatternName")) imagePatternName_ = *v;
    if (const std::string* v = zvAttribute(a, "ledStripImageName")) ledStripImageName_ = *v;
    ledStripWidth_ = zvNumberAttribute(a, "ledStripWidth");
    ledStripTopMargin_ = zvNumberAttribute(a, "ledStripTopMargin");
    ledStripHeight_ = zvNumberAttribute(a, "ledStripHeight");
    // Falls back to the strip height, which must therefore be read first.
    ledTrackHeight_ = zvNumberAttribute(a, "ledTrackHeight", ledStripHeight_);

    // An empty range gives 0/0, which counts as the top; a default below it gives the bottom.
    const float q = float(zvNumberAttribute(a, "defaultValue") - minimumValue_) / float(maximumValue_ - minimumValue_);
    // For a range of -1 to 1 and a default of 0, q is 1 / 2 = 0.5. The ratio is stored directly
    // instead of through setValue, so no delegate call is made during set-up.
    storeRatio(std::isnan(q) ? 1.0f : clampRatio(q));
    needsUpdate_ = true;
    fineMode_ = false;
    initCommons();
}

void ZVWheelWidget::initCommons() {
    if (!recognizer_) recognizer_ = std::make_shared<ZVWheelGestureRecognizer>();
    addGestureRecognizer(recognizer_);
    recognizer_->setWheel(std::static_pointer_cast<ZVWheelWidget>(weak_from_this().lock()));
}

void ZVWheelWidget::initWithFrame(const CGRect&) {
    throw std::logic_error("You can't use this init method with the class ZVWheelWidget");
}

// Keeps the two copies equal: value() and the drawing read ratioValue_, while a drag adds its
// steps to internalRatioValue_. Callers pass a ratio already clamped to 0..1.
void ZVWheelWidget::storeRatio(float ratio) {
    ratioValue_ = ratio;
    internalRatioValue_ = ratio;
}

// Linear map from the ratio: with a range of 0 to 127, a ratio of 0.5 gives 63.5. An empty range
// gives the minimum at any ratio.
double ZVWheelWidget::value() { return ratioValue_ * (maximumValue_ - minimumValue_) + minimumValue_; }

void ZVWheelWidget::setValue(double value) {
    // A value that is not a number would leave no position to draw: the wheel stays where it is.
    if (std::isnan(value)) return;
    // Stays 0 for an empty range, which avoids the division by zero.
    float ratio = 0;
    if (maximumValue_ != minimumValue_)
        ratio = clampRatio(float((value - minimumValue_) / (maximumValue_ - minimumValue_)));
    storeRatio(ratio);
    needsUpdate_ = true;
    // The delegate is called synchronously, after the new ratio is stored, so it can read value().
    // Calling setValue on the same wheel from there re-enters this method.
    if (auto d = delegate_.lock()) d->wheelWidgetAction(*this);
}

void ZVWheelWidget::setAlpha(float a) {
    ZVWidget::setAlpha(a);
    // The sprites take their alpha in updateWheelImage, so it has to run again; in image sequence
    // mode it copies realAlpha() to the picture.
    needsUpdate_ = true;
}

// --- dragging -----------------------------------------------------------------------------------

void ZVWheelWidget::wheelGesture(ZVWheelGestureRecognizer& g) {
    // A start only sets the anchor, so a tap without movement leaves the value alone. Moves, and
    // an end that still has a touch, go through verticalHandleTouch before the delegate hears of
    // them.
    const GestureState state = g.state();
    if (state == GestureState::began) {
        fineMode_ = false;
        touchPoint_ = locationOfFirstTouch(g);
        isTracking_ = true;
    } else if (g.numberOfTouches() > 0) {
        auto d = delegate_.lock();
        verticalHandleTouch(locationOfFirstTouch(g), d ? d->fineControlEnabled(g) : false);
    }
    const bool stopped = state == GestureState::ended || state == GestureState::cancelled;
    if (stopped) {
        // Springing back comes before the reports below, so they see the centre value. The
        // delegate gets wheelWidgetAction while isTracking() is still true, then
        // wheelWidgetValueChanged and wheelWidgetReleased with it false.
        if (centerSpring_) setValue((minimumValue_ + maximumValue_) * 0.5);
        fineMode_ = false;
        isTracking_ = false;
    }
    if (auto d = delegate_.lock()) d->wheelWidgetValueChanged(*this);
    // Locked afresh, since the previous callback may have replaced or released the delegate.
    if (stopped)
        if (auto d = delegate_.lock()) d->wheelWidgetReleased(*this);
}

bool ZVWheelWidget::verticalHandleTouch(CGPoint p, bool fine) {
    // A touch without a position neither moves the wheel nor becomes the anchor of the next step.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return true;
    if (fine != fineMode_) {
        // Switching speed re-anchors the drag without moving the wheel.
        fineMode_ = fine;
        touchPoint_ = p;
        return true;
    }
    // A smaller y than the anchor's raises the ratio. With a render scale of 2, a frame height of
    // 220 and a thumb height of 20, moving 10 up gives 20 / 200, so 0.5 becomes 0.6; in fine mode
    // the step is 5 / 200 = 0.025.
    double d = ZVDevice::renderScale() * (touchPoint_.y - p.y);
    if (fineMode_) d *= 0.25;
    // The thumb height counts in every drawing mode, so it also sets the drag speed of LED and
    // image wheels.
    const float travel = float(frame().size.height - thumbSize_.height);
    const float ratio = float(d) / travel + internalRatioValue_;
    // A frame no taller than the thumb has no travel: a step of 0 over 0 moves nothing.
    if (!std::isnan(ratio)) storeRatio(clampRatio(ratio));
    // The anchor follows the finger even when the ratio is clamped, so after overshooting an end
    // the wheel moves as soon as the finger turns back.
    touchPoint_ = p;
    needsUpdate_ = true;
    return true;
}

// --- drawing ------------------------------------------------------------------------------------

ZVWheelWidget::Mode ZVWheelWidget::mode() const {
    if (!ledStripImageName_.empty()) return Mode::ledStrip;
    if (!thumbImageName_.empty()) return Mode::thumb;
    if (!imagePatternName_.empty()) return Mode::imageSequence;
    return Mode::none;
}

void ZVWheelWidget::configure(ZVMetalViewRenderer* r) {
    auto screen = wip();
    auto textures = screen ? screen->textureManager() : nullptr;
    ZVMetalViewRenderer* target = r ? r : renderer().get();
    // Old sprites go first, so when there is no texture manager or renderer the slots stay empty;
    // the drawing code checks each one.
    for (auto& rect : rects_) rect.reset();
    if (textures && target) {
        if (auto device = target->device()) textures->ensureTextures(*device);
        switch (mode()) {
        case Mode::ledStrip:
            // Four separate rectangles of one sprite are needed because each is trimmed and faded
            // on its own.
            for (auto& rect : rects_) rect = textures->texturedRectWithImageName(ledStripImageName_, CGRect{}, target);
            // Must be read here, while the sprite is untrimmed: layoutStripForRatio later
            // overwrites the height of originalFrame.
            if (rects_[0]) ledStripTextureHeight_ = rects_[0]->originalFrame().size.height;
            break;
        case Mode::thumb:
            rects_[0] = textures->texturedRectWithImageName(thumbImageName_, CGRectMake(0, 0, thumbSize_.width, thumbSize_.height), target);
            break;
        case Mode::imageSequence:
            // Loads the picture for currentIdx_, which keeps the index comparison in
            // updateWheelImage valid. Its frame is empty until framesUpdated or a change of
            // picture sets it.
            rects_[0] = textures->texturedRectWithImageName(zvSpriteNameWithInteger(imagePatternName_, currentIdx_), CGRect{}, target);
            break;
        case Mode::none:
            break;
        }
    }
    for (auto& rect : rects_)
        if (rect) rect->setZPosition(realZPosition());
    needsUpdate_ = true;
    ZVWidget::configure(r);
}

void ZVWheelWidget::framesUpdated() {
    if (mode() == Mode::imageSequence && rects_[0]) rects_[0]->setFrame(frame());
}

void ZVWheelWidget::updateWheelImage() {
    const CGRect f = frame();
    switch (mode()) {
    case Mode::ledStrip: {
        const float r = float(ratioValue_);
        // c is the deflection from rest, 0 to 1. A centring wheel at ratio 0.75 gives |1.5 - 1| =
        // 0.5, and at 0.5 it gives 0, where the full pair is invisible.
        const float c = centerSpring_ ? std::fabs(2 * r - 1) : r;
        for (int k : {0, 1})
            if (rects_[k]) rects_[k]->setAlpha(1 - c);
        layoutStripForRatio(ratioValue_, rects_[0].get(), rects_[1].get());
        // The cube root brings the full-length bar in early: a deflection of 0.125 already gives
        // an alpha of 0.5.
        for (int k : {2, 3})
            if (rects_[k]) rects_[k]->setAlpha(std::cbrt(c));
        // A centring wheel lights the full half on the side it is deflected to; the exact middle
        // counts as the upper side.
        const double full = centerSpring_ ? (ratioValue_ - 0.5 >= 0 ? 1.0 : 0.0) : 1.0;
        layoutStripForRatio(full, rects_[2].get(), rects_[3].get());
        break;
    }
    case Mode::thumb:
        if (rects_[0])
            rects_[0]->setFrame(CGRectMake(f.origin.x, f.origin.y + (f.size.height - thumbSize_.height) * (1 - ratioValue_),
                                           thumbSize_.width, thumbSize_.height));
        break;
    case Mode::imageSequence: {
        // The cast truncates: ratio 1 gives picture 0, 0.25 gives 90 and 0 gives 120.
        int64_t i = static_cast<int64_t>(kLastImage - kLastImage * ratioValue_);
        // Without high memory, patterns starting with "wheel-" use even pictures only (61 becomes
        // 60), which limits them to 61 textures.
        if (!ZVDevice::highMem() && imagePatternName_.rfind("wheel-", 0) == 0) i -= i % 2;
        // Textures are touched only when the index changes, so small moves within one picture load
        // nothing.
        if (i != currentIdx_) {
            currentIdx_ = i;
            const std::string name = zvSpriteNameWithInteger(imagePatternName_, i);
            auto screen = wip();
            auto textures = screen ? screen->textureManager() : nullptr;
            if (textures) {
                if (rects_[0]) {
                    textures->updateTexturedRect(*rects_[0], name, f);
                } else if ((rects_[0] = textures->texturedRectWithImageName(name, f, renderer().get()))) {
                    // configure sets the depth only on rectangles that exist at that time, so one
                    // created here needs its own.
                    rects_[0]->setZPosition(realZPosition());
                }
            }
        }
        if (rects_[0]) rects_[0]->setAlpha(realAlpha());
        break;
    }
    case Mode::none:
        break;
    }
}

void ZVWheelWidget::layoutStripForRatio(double r, ZVTexturedRect* top, ZVTexturedRect* bottom) {
    if (!top || !bottom) return;
    const CGRect F = frame();
    const double w = ledStripWidth_ != 0 ? ledStripWidth_ : top->originalFrame().size.width;
    const double T = ledStripTextureHeight_;
    // The sprite is taller than the lit strip by m at each end; the frames below are extended by m
    // so that this border falls outside the lit length.
    const double m = (T - ledStripHeight_) * 0.5;
    double base, L, shift = 0;
    if (centerSpring_) {
        const double s = 2 * r - 1;
        base = ledTrackHeight_ * 0.5;
        L = std::round(float(base * std::fabs(s)));
        // Below the centre the bar is moved down by its own length, so it hangs from the middle.
        // With a track of 100, ratio 0.75 lights 25 to 50 from the track's top and ratio 0.25
        // lights 50 to 75.
        if (s < 0) shift = L;
    } else {
        base = ledTrackHeight_;
        L = std::round(float(ledTrackHeight_ * r));
    }
    double topH = 0, bottomH = 0;
    if (L > 0) {
        // The bottom half takes what rounding leaves: for L = 25 and m = 20 the halves are 33 and
        // 32, together L + 2m, with no gap or overlap.
        const double half = std::round(float(L * 0.5));
        topH = m + half;
        bottomH = m + L - half;
    }
    const CGRect topFrame = CGRectMake(F.origin.x + (F.size.width - w) * 0.5, F.origin.y - (L + m) + shift + base + ledStripTopMargin_, w, topH);
    const CGRect bottomFrame = CGRectMake(topFrame.origin.x, topFrame.origin.y + topH, w, bottomH);
    top->setFrame(topFrame);
    bottom->setFrame(bottomFrame);

    // The top half shows the sprite's first rows, the bottom half its last ones. A sprite shorter
    // than the margin shows nothing rather than a flipped strip.
    const double topRows = std::max(0.0, std::min(T - kLedSpriteMargin, topH));
    const double bottomRows = std::max(0.0, std::min(T - kLedSpriteMargin, bottomH));
    CGRect tt = top->textureFrame();
    tt.size.height = topRows;
    top->setTextureFrame(tt);
    CGRect to = top->originalFrame();
    to.size.height = topRows;
    top->setOriginalFrame(to);
    CGRect bt = bottom->textureFrame();
    // Measured from the top half's origin, which is never changed here, because this rectangle's
    // own origin was moved by earlier calls. With T = 140 and 45 rows, sampling starts 95 rows
    // down.
    bt.origin.y = tt.origin.y + T - bottomRows;
    bt.size.height = bottomRows;
    bottom->setTextureFrame(bt);
    CGRect bo = bottom->originalFrame();
    bo.size.height = bottomRows;
    bottom->setOriginalFrame(bo);
    // An empty half has nothing to draw (and its untrimmed height of 0 would scale by 0/0).
    top->setHidden(topRows <= 0);
    bottom->setHidden(bottomRows <= 0);
}

void ZVWheelWidget::refreshBeforeRender(uint64_t i) {
    if (needsUpdate_) {
        // Any number of changes between two frames costs one layout here. It runs before the
        // rectangles are refreshed so that they pick up the new frames and alphas.
        needsUpdate_ = false;
        updateWheelImage();
    }
    for (auto& rect : rects_)
        if (rect) rect->refreshBeforeRender(i);
    ZVWidget::refreshBeforeRender(i);
}

void ZVWheelWidget::render(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    // Array order puts the full LED pair after the moving pair, and the base class after both.
    for (auto& rect : rects_)
        if (rect) rect->render(i, encoder, viewFrame);
    ZVWidget::render(i, encoder, viewFrame);
}
