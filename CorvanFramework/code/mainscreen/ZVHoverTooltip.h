// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When a resting pointer shows a control's tooltip. The pointer must stay on one control for
// kDelaySeconds before it shows; moving onto another control starts the wait afresh for that one
// (the shown one hides at once), and leaving or ending the hover (a button, the wheel, the pointer
// out of the window) drops a pending show and hides a shown one. Hiding is the caller's: the
// toolbar keeps a tooltip up a moment and fades it, as after a held control.
//
// Targets are compared by identity and held weakly, so one that goes meanwhile is never shown.
// The delay runs on the host clock (a platform::Timer), so tests advance a virtual clock. Main
// thread only.

#include <functional>
#include <memory>

namespace platform {
class Timer;
}

class ZVHoverTooltip {
public:
    static constexpr double kDelaySeconds = 0.5;

    struct Actions {
        // Shows the tooltip of the target (alive when called).
        std::function<void(const std::shared_ptr<void>& target)> show;
        // Hides the shown tooltip.
        std::function<void()> hide;
    };

    explicit ZVHoverTooltip(Actions actions);
    ~ZVHoverTooltip();
    ZVHoverTooltip(const ZVHoverTooltip&) = delete;
    ZVHoverTooltip& operator=(const ZVHoverTooltip&) = delete;

    // The pointer rests over `target`; none: over nothing that has a tooltip.
    void pointerOver(const std::shared_ptr<void>& target);
    // The hover ended.
    void end();

    // The target whose tooltip is shown, or waits for the delay; none when none.
    std::shared_ptr<void> shown() const { return shown_.lock(); }
    std::shared_ptr<void> pending() const;

private:
    void cancelPending();
    void hideShown();

    Actions actions_;
    std::weak_ptr<void> shown_;
    bool showing_ = false;
    std::weak_ptr<void> pendingTarget_;
    std::shared_ptr<platform::Timer> timer_;
};
