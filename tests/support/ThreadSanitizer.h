// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether this test program runs under ThreadSanitizer (scripts/test-threads), for the few tests
// that cannot run there: those that count allocations (the sanitizer's operator new is the
// program's) and those that need every cycle of a real-time server (the sanitizer slows the
// engine several times over, and the server drops the cycles it misses).
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVAN_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(CORVAN_THREAD_SANITIZER)
#define CORVAN_THREAD_SANITIZER 1
#endif

#ifdef CORVAN_THREAD_SANITIZER
#define CORVAN_SKIP_UNDER_THREAD_SANITIZER(why) GTEST_SKIP() << "not under ThreadSanitizer: " << (why)
#else
#define CORVAN_SKIP_UNDER_THREAD_SANITIZER(why) (void)0
#endif
