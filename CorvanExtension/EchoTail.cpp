// SPDX-License-Identifier: GPL-3.0-or-later
#include "EchoTail.h"

#include <algorithm>
#include <cmath>

namespace corvan {

namespace {

// dsp::EchoDelay's constants: the line's length, the feedback's cap, the wet curve's peak, the
// level under which nothing recirculates, and the synced time's sixteenths by knob slot.
constexpr double kLineSeconds = 1.4;
constexpr double kMaxFeedback = 0.95;
constexpr double kWetPeak = 2.21;
constexpr double kQuietFloor = 1e-6;
constexpr double kSyncSixteenths[7] = {1, 2, 3, 4, 5, 6, 8};

double held(double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

}  // namespace

double echoRingSeconds(const EchoSettings& s) {
    if (held(s.mix, 0.0, 1.0) <= 0.0) return 0.0;
    double delay = held(s.time, 0.0, 1.0) * kLineSeconds;
    if (s.synced && std::isfinite(s.tempo) && s.tempo > 0.0) {
        const double slot = held(s.time, 0.0, 1.0) * 7.0;
        const int k = slot >= 6.0 ? 6 : static_cast<int>(slot);
        delay = std::min(15.0 / s.tempo * kSyncSixteenths[k], kLineSeconds);
    }
    const double f = held(s.feedback, 0.0, kMaxFeedback);
    // Passes until the loudest echo the wet curve lets through is under the floor; one at least
    // (the first echo itself).
    const double passes = f > 0.0 ? std::ceil(std::log(kQuietFloor / kWetPeak) / std::log(f)) : 0.0;
    return delay * (passes + 1.0);
}

}  // namespace corvan
