// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What vector instructions this processor runs, for code that picks a kernel at run time. Safe to
// call during static construction: the CPU model is set up before it is asked.

namespace platform {

inline bool cpuHasAVX2() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

inline bool cpuHasAVX512F() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return has;
#else
    return false;
#endif
}

// AVX-512 F and BW together: the 16-pixel kernels need the byte and word forms.
inline bool cpuHasAVX512BW() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    }();
    return has;
#else
    return false;
#endif
}

}  // namespace platform
