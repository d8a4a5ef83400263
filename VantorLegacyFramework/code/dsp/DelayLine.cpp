// SPDX-License-Identifier: GPL-3.0-or-later
#include "DelayLine.h"

#include <cstring>

namespace dsp {

DelayLine::DelayLine() : line(new float4[kFrames + 1]()) {}

void DelayLine::zeroLine() { std::memset(static_cast<void*>(line.get()), 0, sizeof(float4) * (kFrames + 1)); }

void DelayLine::updateLength(float internalRate) {
    const float frames = internalRate * maxTime;
    const int before = length;
    length = frames >= static_cast<float>(kFrames) ? kFrames : (frames >= 1.0f ? static_cast<int>(frames) : 1);
    // After a rate drop the old position may lie beyond the new end; without this the
    // wrap test would never fire and writes would run off the line.
    if (writeIndex >= length) writeIndex = 0;
    // The copy of the last frame follows the new end.
    if (length != before) line[0] = line[length];
}

}  // namespace dsp
