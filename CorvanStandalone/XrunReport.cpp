// SPDX-License-Identifier: GPL-3.0-or-later
#include "XrunReport.h"

#include <cstdio>

// Compares each count with the last one seen and with the count at the window's start; settle()
// ends a burst without a line. Times passed in must not run backwards.
std::string XrunReport::update(uint64_t total, double now) {
    if (total < seen_) {
        settle(total);
        return {};
    }
    const bool rose = total > seen_;
    seen_ = total;
    if (!inBurst_) {
        if (!rose) return {};
        inBurst_ = true;
        windowStart_ = now;
        // The xruns announced in the first line are part of the base, so the first summary leaves
        // them out.
        windowBase_ = total;
        char line[128];
        std::snprintf(line, sizeof line, "corvan: audio: %llu xruns (periods missed; a summary every %.0f s while it goes on)\n",
                      static_cast<unsigned long long>(total), interval_);
        return line;
    }
    // The window is checked only on calls and can overrun the interval, so the rate uses the real
    // length: 25 missed in 10 s give 2.5 a second.
    const double elapsed = now - windowStart_;
    if (elapsed < interval_) return {};
    const uint64_t missed = total - windowBase_;
    windowStart_ = now;
    windowBase_ = total;
    if (missed == 0) {
        inBurst_ = false;  // a whole interval without one: the burst is over
        return {};
    }
    char line[128];
    std::snprintf(line, sizeof line, "corvan: audio: %llu xruns (%llu in the last %.0f s, %.1f a second)\n",
                  static_cast<unsigned long long>(total), static_cast<unsigned long long>(missed), elapsed,
                  static_cast<double>(missed) / elapsed);
    return line;
}

void XrunReport::settle(uint64_t total) {
    seen_ = total;
    inBurst_ = false;
}
