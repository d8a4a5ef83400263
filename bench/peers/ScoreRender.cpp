// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScoreRender.h"

#include <algorithm>
#include <cmath>

#include "../BenchCore.h"

namespace {

// Blocks rendered between two readings of the clock and two turns of the host's main thread (a
// third of a second): a reading costs about a microsecond here, as much as a whole silent block of
// the cheapest synth, so a clock read every block would swamp the silence figures.
constexpr int64_t kChunkBlocks = 64;

}  // namespace

ScoreRender renderScore(PeerSynth& synth, const PeerScore& score, uint32_t blockFrames) {
    const int64_t block = blockFrames;
    // Each block's first event, found before the clock runs.
    std::vector<size_t> firstEvent;
    for (int64_t at = 0, next = 0; at <= score.frames; at += block) {
        while (next < static_cast<int64_t>(score.events.size()) && score.events[next].frame < at) ++next;
        firstEvent.push_back(static_cast<size_t>(next));
    }
    firstEvent.push_back(score.events.size());
    std::vector<float> left(kChunkBlocks * block), right(kChunkBlocks * block);
    ScoreRender result;
    double energy = 0.0;
    const int64_t blocks = (score.frames + block - 1) / block;
    for (int64_t chunk = 0; chunk < blocks; chunk += kChunkBlocks) {
        const int64_t end = std::min<int64_t>(blocks, chunk + kChunkBlocks);
        const int64_t chunkFrames = std::min<int64_t>(score.frames, end * block) - chunk * block;
        const double t0 = threadCpuSeconds();
        for (int64_t b = chunk; b < end; ++b) {
            const int64_t at = b * block;
            const uint32_t frames = static_cast<uint32_t>(std::min<int64_t>(block, score.frames - at));
            const size_t first = firstEvent[b], last = std::min(firstEvent[b + 1], score.events.size());
            const size_t offset = static_cast<size_t>(at - chunk * block);
            synth.block(at, frames, score.events.data() + first, last - first, left.data() + offset,
                        right.data() + offset);
        }
        result.cpuSeconds += threadCpuSeconds() - t0;
        for (int64_t i = 0; i < chunkFrames; ++i)
            energy += 0.5 * (static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i]);
        synth.idle();
    }
    result.rms = std::sqrt(energy / static_cast<double>(score.frames));
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
