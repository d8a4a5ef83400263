// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sample rates the engine plays at, for every format: a host offering another is refused where
// it offers it (instantiation, set-up or activation), not later.

namespace corvan::plugin {

inline constexpr double kMinSampleRate = 8000.0;
inline constexpr double kMaxSampleRate = 384000.0;

inline bool sampleRateSupported(double rate) { return rate >= kMinSampleRate && rate <= kMaxSampleRate; }

}  // namespace corvan::plugin
