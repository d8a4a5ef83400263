// SPDX-License-Identifier: GPL-3.0-or-later
// View animations: the changes block, the presentation values and the stepping timer.

#include <algorithm>
#include <cmath>

#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "ui/views/ViewAnimations.h"

namespace platform::ui {

namespace detail {

namespace {

// Longer animations are cut to about a hundred years of host ticks, far from overflow.
constexpr double kMaxTicks = 3e18;

// Converts seconds to host ticks through the clock's timebase: nanoseconds times denom over numer,
// so with numer 125 and denom 3 one second gives 24,000,000 ticks. Non-finite, zero and negative
// input gives 0, and so does a positive time under half a tick, by rounding. A delay and a
// duration both at the cap add 6e18 ticks, well inside a uint64_t (about 1.8e19).
uint64_t secondsToTicks(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    const Timebase tb = hostClock().timebase();
    const double ticks = seconds * 1e9 * double(tb.denom) / double(std::max<uint32_t>(1, tb.numer));
    return uint64_t(std::min(std::round(ticks), kMaxTicks));
}

// Maps linear progress in 0..1 to eased progress; each curve keeps 0 at 0 and 1 at 1, so an
// animation starts and ends exactly on its values. At t = 0.25 linear gives 0.25, easeIn 0.0625,
// easeOut 0.4375 and easeInOut 0.15625.
double ease(AnimationCurve curve, double t) {
    switch (curve) {
        case AnimationCurve::linear: return t;
        case AnimationCurve::easeIn: return t * t;
        case AnimationCurve::easeOut: return 1 - (1 - t) * (1 - t);
        // Leaves the switch for the formula below it, which also serves as the result for a value
        // outside the enum.
        case AnimationCurve::easeInOut: break;
    }
    return t * t * (3 - 2 * t);
}

double mix(double a, double b, double t) { return a + (b - a) * t; }

// A missing colour is clear: it fades from or to the other colour at no opacity.
std::optional<Color> mix(const std::optional<Color>& a, const std::optional<Color>& b, double t) {
    if (!a && !b) return std::nullopt;
    // The missing side borrows the other's red, green and blue, so only the opacity moves: from
    // none to opaque red, t = 0.5 gives red at alpha 0.5 and not a darker red.
    const Color from = a ? *a : Color{b->red, b->green, b->blue, 0};
    const Color to = b ? *b : Color{a->red, a->green, a->blue, 0};
    return Color{mix(from.red, to.red, t), mix(from.green, to.green, t), mix(from.blue, to.blue, t),
                 mix(from.alpha, to.alpha, t)};
}

AnimatableValues modelValues(const ViewNode& view) {
    return {view.frame(), view.alpha(), view.transform(), view.backgroundColor()};
}

bool sameRect(const Rect& a, const Rect& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.width == b.width && a.height == b.height;
}

bool sameValue(int property, const AnimatableValues& a, const AnimatableValues& b) {
    switch (property) {
        case kAnimateFrame: return sameRect(a.frame, b.frame);
        case kAnimateAlpha: return a.alpha == b.alpha;
        case kAnimateTransform: return a.transform == b.transform;
        default: return a.background == b.background;
    }
}

void copyValue(int property, AnimatableValues& to, const AnimatableValues& from) {
    switch (property) {
        case kAnimateFrame: to.frame = from.frame; break;
        case kAnimateAlpha: to.alpha = from.alpha; break;
        case kAnimateTransform: to.transform = from.transform; break;
        default: to.background = from.background; break;
    }
}

// Component by component: exact for moves and scales, which is what views animate here.
void interpolate(const PropertyAnimation& a, const AnimatableValues& to, uint64_t now, AnimatableValues& out) {
    // The first test keeps the unsigned subtraction from wrapping while the delay still runs, and
    // holds the start value until then. The max avoids a division by zero. With start 1000, end
    // 2000 and now 1250 progress is 0.25, which easeInOut turns into 0.15625.
    const double progress =
        now <= a.start ? 0.0 : std::min(1.0, double(now - a.start) / double(std::max<uint64_t>(1, a.end - a.start)));
    // From here only the field of the animated property is written to out; the others keep what
    // they held, so several animations of one view can share a single set of shown values.
    const double t = ease(a.curve, progress);
    const AnimatableValues& f = a.from;
    switch (a.property) {
        case kAnimateFrame:
            out.frame = Rect{{mix(f.frame.origin.x, to.frame.origin.x, t), mix(f.frame.origin.y, to.frame.origin.y, t)},
                             mix(f.frame.width, to.frame.width, t), mix(f.frame.height, to.frame.height, t)};
            break;
        case kAnimateAlpha: out.alpha = mix(f.alpha, to.alpha, t); break;
        case kAnimateTransform:
            out.transform = AffineTransform{mix(f.transform.a, to.transform.a, t),   mix(f.transform.b, to.transform.b, t),
                                            mix(f.transform.c, to.transform.c, t),   mix(f.transform.d, to.transform.d, t),
                                            mix(f.transform.tx, to.transform.tx, t), mix(f.transform.ty, to.transform.ty, t)};
            break;
        default: out.background = mix(f.background, to.background, t); break;
    }
}

// A view has at most one running animation per property, because animate() cuts the old one before
// it adds another; the first match is therefore the only one. The pointer goes into the vector and
// is good only until running changes.
const PropertyAnimation* findRunning(const ViewAnimations* animations, int property) {
    if (!animations) return nullptr;
    for (const auto& a : animations->running)
        if (a.property == property) return &a;
    return nullptr;
}

// The completion of a block whose animations ended outside a step runs on the next turn, never
// inside the setter or removal that ended it.
void completeLater(const std::shared_ptr<AnimationGroup>& group) {
    // The completion and the flag are copied now, so a caller has to set cut before it calls this.
    if (!group->completion) return;
    MainQueue::shared().async([completion = group->completion, finished = !group->cut] { completion(finished); });
}

uint64_t gNextSequence = 1;

}  // namespace

Animator& Animator::shared() {
    static Animator* animator = new Animator();  // lives through exit, like the main queue
    return *animator;
}

// Lists a view once however many of its properties animate. The view must already have its
// animations_, since step() dereferences them for each listed view.
void Animator::add(ViewNode* view) {
    if (std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
    if (!armed) arm();
}

void Animator::remove(ViewNode* view) {
    std::erase(views, view);
    if (views.empty()) disarm();
}

// Sets the timer for a single step; step() arms again while views remain. On a clock of one tick
// per nanosecond the interval is 16,666,667 ticks.
void Animator::arm() {
    const uint64_t interval = secondsToTicks(1.0 / ViewNode::kAnimationStepsPerSecond);
    const uint64_t armedGeneration = ++generation;
    armed = true;
    timerId = MainQueue::shared().addTimer(hostClock().now() + interval, [armedGeneration] {
        Animator& animator = Animator::shared();
        // A callback that was already queued when its timer was cancelled finds a newer generation
        // here and does nothing, so two chains of steps can't run side by side.
        if (animator.generation == armedGeneration) animator.step();
    });
}

void Animator::disarm() {
    if (!armed) return;
    MainQueue::shared().cancelTimer(timerId);
    ++generation;
    armed = false;
}

void Animator::step() {
    // The timer that led here is spent. Clearing the flag first makes the disarm() reached through
    // remove() a no-op and lets the end of the step arm the next one.
    armed = false;
    // Read once, so that all views and properties of this step are shown at the same moment.
    const uint64_t now = hostClock().now();
    std::vector<std::shared_ptr<AnimationGroup>> ended;
    // A copy: views that finish leave the list. No application code runs until the completions.
    const std::vector<ViewNode*> stepping = views;
    for (ViewNode* view : stepping) {
        ViewAnimations& animations = *view->animations_;
        const AnimatableValues to = modelValues(*view);
        for (auto it = animations.running.begin(); it != animations.running.end();) {
            if (now >= it->end) {
                // A group can span several views and properties; it ends with its last animation.
                // The pointer is saved before the erase drops this animation's reference to it.
                if (--it->group->running == 0) ended.push_back(it->group);
                it = animations.running.erase(it);
            } else {
                interpolate(*it, to, now, animations.shown);
                ++it;
            }
        }
        view->setNeedsDisplay();
        // Dropping the values and leaving the stepper's list go together: a listed view without
        // animations_ would be a null dereference in the next step. The presentation getters then
        // return the model values, which are the end values.
        if (animations.running.empty()) {
            view->animations_.reset();
            remove(view);
        }
    }
    // Arming comes before the completions, so the next step is already scheduled when they run and
    // start animations of their own.
    if (!views.empty() && !armed) arm();
    // Groups were collected in view order; sorting restores block order. If blocks 4 and 7 end in
    // the same step, the completion of 4 runs first even when a view of 7 was stepped before it.
    std::sort(ended.begin(), ended.end(), [](const auto& a, const auto& b) { return a->sequence < b->sequence; });
    for (const auto& group : ended)
        if (group->completion) group->completion(!group->cut);
}

}  // namespace detail

using namespace detail;

namespace {

// Ends a running animation of the property unfinished; the presentation shows the model again.
void cutAnimation(ViewNode& view, std::unique_ptr<ViewAnimations>& animations, int property) {
    if (!animations) return;
    auto& running = animations->running;
    auto it = std::find_if(running.begin(), running.end(), [&](const auto& a) { return a.property == property; });
    if (it == running.end()) return;
    // A copy of the pointer, because the erase below destroys the animation that holds it.
    const auto group = it->group;
    running.erase(it);
    group->cut = true;
    if (--group->running == 0) completeLater(group);
    if (running.empty()) {
        animations.reset();
        Animator::shared().remove(&view);
    }
    view.setNeedsDisplay();
}

}  // namespace

void ViewNode::animate(double duration, std::function<void()> changes, std::function<void(bool)> completion,
                       AnimationCurve curve) {
    animate(duration, 0.0, std::move(changes), std::move(completion), curve);
}

void ViewNode::animate(double duration, double delay, std::function<void()> changes,
                       std::function<void(bool)> completion, AnimationCurve curve) {
    AnimationContext context;
    // Contexts form a stack through outer, so a block started inside another collects its own
    // changes and the outer one then carries on collecting.
    context.outer = AnimationContext::current;
    AnimationContext::current = &context;
    struct Restore {
        AnimationContext& context;
        ~Restore() { AnimationContext::current = context.outer; }
    };
    {
        // Restores the outer context when the scope ends, also when changes throws; otherwise
        // current would point at a dead stack object.
        Restore restore{context};
        if (changes) changes();
    }

    auto group = std::make_shared<AnimationGroup>();
    // Numbered after the changes have run, so a block nested in this one has the lower number and
    // its completion comes first when both end in one step.
    group->sequence = gNextSequence++;
    group->completion = std::move(completion);
    const uint64_t length = secondsToTicks(duration);
    const uint64_t start = hostClock().now() + secondsToTicks(delay);
    for (const auto& change : context.changes) {
        ViewNode& view = *change.view;
        // A new animation of a property replaces the running one.
        cutAnimation(view, view.animations_, change.property);
        // Read after the whole block has run, so the target is the last value set: alpha 1 set to
        // 0.5 and then to 0 in one block animates from 1 to 0.
        const AnimatableValues to = modelValues(view);
        // This comes after the cut, so a zero duration or an unchanged value still stops the older
        // animation. With a zero duration the delay has no effect either.
        if (length == 0 || sameValue(change.property, change.from, to)) continue;
        if (!view.animations_) view.animations_ = std::make_unique<ViewAnimations>();
        view.animations_->running.push_back(PropertyAnimation{change.property, change.from, start, start + length, curve, group});
        // The presentation getters read shown as soon as the animation is listed; without this
        // copy they would return a default or stale value until the first step.
        copyValue(change.property, view.animations_->shown, change.from);
        ++group->running;
        Animator::shared().add(&view);
        view.setNeedsDisplay();
    }
    if (group->running == 0) completeLater(group);
}

// Must run before the setter stores the new value, since the old one is read from the model here.
// Inside a block the first change of a property fixes its start and later ones return early. It is
// noted even when changes is false: with alpha shown at 0.4 on its way to 1, setting 1 again
// starts a new animation from 0.4.
void ViewNode::willChangeAnimatable(int property, bool changes) {
    if (AnimationContext* context = AnimationContext::current) {
        for (const auto& change : context->changes)
            if (change.view == this && change.property == property) return;
        // The start is what is shown now (between steps, where the running animation has got to).
        AnimatableValues from = modelValues(*this);
        if (const PropertyAnimation* running = findRunning(animations_.get(), property)) {
            const AnimatableValues model = from;
            interpolate(*running, model, hostClock().now(), from);
        }
        context->changes.push_back({this, property, from});
        return;
    }
    if (changes) cutAnimation(*this, animations_, property);
}

// Each animation marks its group as cut before the count can reach 0, so the completion gets
// false. The walk goes on to the subviews even when this view has nothing running.
void ViewNode::cancelAnimationsInSubtree() {
    if (animations_) {
        for (const auto& a : animations_->running) {
            a.group->cut = true;
            if (--a.group->running == 0) completeLater(a.group);
        }
        animations_.reset();
        Animator::shared().remove(this);
        setNeedsDisplay();
    }
    for (const auto& child : subviews_) child->cancelAnimationsInSubtree();
}

bool ViewNode::hasRunningAnimations() const { return animations_ && !animations_->running.empty(); }

// The check is per property because shown is only kept up for running ones; its other fields may
// be defaults or left over. The value is that of the last step, not recomputed for the current
// time.
Rect ViewNode::presentationFrame() const {
    return findRunning(animations_.get(), kAnimateFrame) ? animations_->shown.frame : frame_;
}

double ViewNode::presentationAlpha() const {
    return findRunning(animations_.get(), kAnimateAlpha) ? animations_->shown.alpha : alpha_;
}

AffineTransform ViewNode::presentationTransform() const {
    return findRunning(animations_.get(), kAnimateTransform) ? animations_->shown.transform : transform_;
}

std::optional<Color> ViewNode::presentationBackgroundColor() const {
    return findRunning(animations_.get(), kAnimateBackground) ? animations_->shown.background : background_;
}

}  // namespace platform::ui
