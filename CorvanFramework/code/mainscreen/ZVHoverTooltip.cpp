// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVHoverTooltip.h"

#include <utility>

#include "foundation/Timer.h"

namespace {
// Keeps two weak targets, one waiting under a one-shot timer and one shown. A change of target
// goes through cancelPending and hideShown before a new wait starts, and the timer's firing moves
// the waiting target to shown. Targets are matched by ownership through owner_before, so an
// expired weak pointer can still be compared without locking it.
bool same(const std::weak_ptr<void>& a, const std::shared_ptr<void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

ZVHoverTooltip::ZVHoverTooltip(Actions actions) : actions_(std::move(actions)) {}

ZVHoverTooltip::~ZVHoverTooltip() { cancelPending(); }

std::shared_ptr<void> ZVHoverTooltip::pending() const {
    return timer_ && timer_->isValid() ? pendingTarget_.lock() : nullptr;
}

void ZVHoverTooltip::pointerOver(const std::shared_ptr<void>& target) {
    // Repeated moves over the same control stop here, so they neither restart its wait nor hide
    // its tooltip.
    if (target && ((showing_ && same(shown_, target)) || (pending() && same(pendingTarget_, target)))) return;
    cancelPending();
    hideShown();
    if (!target) return;
    pendingTarget_ = target;
    // The timer is this object's and is invalidated with it: `this` outlives every firing.
    timer_ = platform::Timer::scheduledOneShot(kDelaySeconds, [this] {
        std::shared_ptr<void> t = pendingTarget_.lock();
        pendingTarget_.reset();
        timer_.reset();
        if (!t) return;
        shown_ = t;
        showing_ = true;
        if (actions_.show) actions_.show(t);
    });
}

void ZVHoverTooltip::end() {
    cancelPending();
    hideShown();
}

void ZVHoverTooltip::cancelPending() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    pendingTarget_.reset();
}

// The flag is cleared before the hide action runs, so one show gets one hide.
void ZVHoverTooltip::hideShown() {
    // A shown target that went meanwhile still left its tooltip up.
    if (!std::exchange(showing_, false)) return;
    shown_.reset();
    if (actions_.hide) actions_.hide();
}
