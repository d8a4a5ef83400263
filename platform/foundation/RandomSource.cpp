// SPDX-License-Identifier: GPL-3.0-or-later
#include "RandomSource.h"

#include <ctime>
#include <unistd.h>

#include "StaticTls.h"

namespace platform {

uint32_t RandomSource::next32() {
    uint64_t z = state_.fetch_add(0x9E3779B97F4A7C15ULL, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return static_cast<uint32_t>(z >> 32);
}

uint32_t RandomSource::uniform(uint32_t bound) {
    if (bound < 2) return 0;
    // Reject the low values that would make some results more likely than others.
    const uint32_t threshold = static_cast<uint32_t>(-bound) % bound;
    for (;;) {
        uint32_t r = next32();
        if (r >= threshold) return r % bound;
    }
}

namespace {

// A seed from the clock and the process, as the process-wide source starts from: only for what
// may differ from run to run (never an engine's sound).
uint64_t clockSeed() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (static_cast<uint64_t>(ts.tv_sec) << 32) ^ static_cast<uint64_t>(ts.tv_nsec) ^
           (static_cast<uint64_t>(getpid()) << 16);
}

// Static TLS: the plug-in's sound object, which a host dlopens, holds this too.
thread_local RandomSource* tCurrentSource CORVAN_STATIC_TLS = nullptr;

}  // namespace

RandomSource& randomSource() {
    if (RandomSource* current = tCurrentSource) return *current;
    static RandomSource source(clockSeed());
    return source;
}

ScopedRandomSource::ScopedRandomSource(RandomSource& source) : previous_(tCurrentSource) { tCurrentSource = &source; }
ScopedRandomSource::~ScopedRandomSource() { tCurrentSource = previous_; }

void seedRandom(uint64_t seed) { randomSource().seed(seed); }

}  // namespace platform
