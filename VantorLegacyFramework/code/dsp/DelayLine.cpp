// SPDX-License-Identifier: GPL-3.0-or-later
#include "DelayLine.h"

#include <algorithm>
#include <cstring>

namespace dsp {

// Room for the highest rate until a host says which it runs at: only reserved, it costs nothing
// until written.
DelayLine::DelayLine() : line(kFrames + 1) {}

int DelayLine::framesFor(float internalRate) const {
    const float frames = internalRate * maxTime;
    return frames >= static_cast<float>(kFrames) ? kFrames : (frames >= 1.0f ? static_cast<int>(frames) : 1);
}

void DelayLine::reserveFor(float internalRate) {
    const int frames = framesFor(internalRate);
    if (frames == capacity()) return;
    ZeroedArray<float4> resized(static_cast<size_t>(frames) + 1);
    const int kept = std::min(dirtyEnd, frames + 1);
    if (kept > 0)
        std::memcpy(static_cast<void*>(resized.get()), line.get(), sizeof(float4) * static_cast<size_t>(kept));
    line = std::move(resized);
    dirtyEnd = kept;
    // The length follows in the next block's updateLength(), where the owners see it change.
}

void DelayLine::zeroLine() {
    std::memset(static_cast<void*>(line.get()), 0, sizeof(float4) * static_cast<size_t>(dirtyEnd));
    dirtyEnd = 0;
}

void DelayLine::zeroSlots(int first, int count) {
    const int end = std::min(first + count, dirtyEnd);
    if (end > first)
        std::memset(static_cast<void*>(line.get() + first), 0, sizeof(float4) * static_cast<size_t>(end - first));
}

void DelayLine::updateLength(float internalRate) {
    const int before = length;
    length = std::min(framesFor(internalRate), capacity());
    // After a rate drop the old position may lie beyond the new end; without this the
    // wrap test would never fire and writes would run off the line.
    if (writeIndex >= length) writeIndex = 0;
    // The copy of the last frame follows the new end; on an empty line both are zeros already
    // and their pages are left alone.
    if (length != before && dirtyEnd > 0) line[0] = dirtyEnd > length ? line[static_cast<size_t>(length)] : float4{};
}

}  // namespace dsp
