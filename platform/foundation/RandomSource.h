// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Seeded random source standing in for the host system's random calls (32-bit words and
// uniform integers below a bound). Lock-free and safe from any thread, the render thread
// included: each draw takes one atomic step of a counter and mixes it (SplitMix64), so a
// seeded run reproduces the same sequence of draws.

#include <atomic>
#include <cstdint>

namespace platform {

class RandomSource {
public:
    explicit RandomSource(uint64_t seed = 0x5eed5eedULL) : state_(seed) {}

    void seed(uint64_t seed) { state_.store(seed, std::memory_order_relaxed); }
    // Next 32 random bits.
    uint32_t next32();
    // Uniform in [0, bound) without modulo bias; 0 when bound is 0 or 1.
    uint32_t uniform(uint32_t bound);

private:
    std::atomic<uint64_t> state_;
};

// The seed of an engine whose host chose none (the plug-in without CORVAN_SEED, the desktop
// program, corvan-render without --seed): the same patch and input give the same samples in
// every run.
inline constexpr uint64_t kDefaultEngineSeed = 1;

// The source in force on this thread: the one a ScopedRandomSource installed, else the
// process-wide source. The process-wide one starts from a seed taken from the clock and the
// process, so programs differ from run to run; tests call seedRandom for reproducible draws.
// An engine (Graph) takes the one in force where it is built and draws from it from then on,
// on any thread, without looking here again.
RandomSource& randomSource();
// Seeds the source in force on this thread.
void seedRandom(uint64_t seed);

// Makes `source` the one this thread draws from for the scope's lifetime (nests). Several
// engines in one process (plug-in instances) are each built in a scope of their own source, so
// one's seed or draws never change another's sounds.
class ScopedRandomSource {
public:
    explicit ScopedRandomSource(RandomSource& source);
    ~ScopedRandomSource();
    ScopedRandomSource(const ScopedRandomSource&) = delete;
    ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

private:
    RandomSource* previous_;
};
inline uint32_t random32() { return randomSource().next32(); }
inline uint32_t randomUniform(uint32_t bound) { return randomSource().uniform(bound); }

}  // namespace platform
