// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A global operator new that counts allocations while gCounting is set: the allocation tests wrap
// render calls in it. Replaces the program's operator new, so include it in exactly one file of a
// test program. ThreadSanitizer links its own operator new into the program, which a second one
// would clash with; there the counting is off and the allocation tests skip (the other builds
// run them).

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "ThreadSanitizer.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

// The counter is the whole process's, and after instantiation a plug-in's main thread goes on with
// what was queued for it (building the preset panel allocates) while the test runs. Counting
// starts once that thread is idle: `roundTrip` passes a call through its queue and waits for the
// answer (a state save does), and a stretch of counting with no call at all must then see nothing.
template <class RoundTrip>
bool waitForQuietMainThread(RoundTrip roundTrip) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        roundTrip();
        const long before = gAllocations.load();
        gCounting.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gCounting.store(false);
        if (gAllocations.load() == before) return true;
    }
    return false;
}
}  // namespace

#ifdef CORVAN_THREAD_SANITIZER
#define CORVAN_SKIP_UNLESS_COUNTING_ALLOCATIONS() CORVAN_SKIP_UNDER_THREAD_SANITIZER("allocations are not counted")
#else
#define CORVAN_SKIP_UNLESS_COUNTING_ALLOCATIONS() (void)0

void* operator new(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Not inlined, so the compiler does not pair a caller's operator new with this free.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif
