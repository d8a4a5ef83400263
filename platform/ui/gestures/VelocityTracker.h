// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Velocity from the samples of the last tenth of a second: a finger that stops before lifting
// releases with no velocity. Always finite.

#include <cmath>
#include <deque>

#include "ui/gestures/Geometry.h"

namespace platform::ui {

class VelocityTracker {
public:
    static constexpr double kWindowSeconds = 0.1;

    void clear() { samples_.clear(); }
    void add(double time, Point value) {
        if (!std::isfinite(time) || !std::isfinite(value.x) || !std::isfinite(value.y)) return;
        if (!samples_.empty() && time < samples_.back().time) samples_.clear();
        samples_.push_back({time, value});
        while (samples_.size() > 2 && time - samples_[1].time >= kWindowSeconds) samples_.pop_front();
    }
    // Units per second between the oldest sample inside the window and the newest; when the newest
    // is alone in the window, between it and the one before (a single slow step).
    Point velocity() const {
        if (samples_.size() < 2) return {};
        const size_t lastIndex = samples_.size() - 1;
        const Sample& last = samples_[lastIndex];
        size_t firstIndex = lastIndex;
        for (size_t i = 0; i < lastIndex; ++i) {
            if (last.time - samples_[i].time <= kWindowSeconds) {
                firstIndex = i;
                break;
            }
        }
        if (firstIndex == lastIndex) --firstIndex;
        const Sample* first = &samples_[firstIndex];
        const double dt = last.time - first->time;
        if (!(dt > 0.0)) return {};
        Point v = (last.value - first->value) * (1.0 / dt);
        if (!std::isfinite(v.x)) v.x = 0.0;
        if (!std::isfinite(v.y)) v.y = 0.0;
        return v;
    }

private:
    struct Sample {
        double time;
        Point value;
    };
    std::deque<Sample> samples_;
};

}  // namespace platform::ui
