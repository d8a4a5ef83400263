// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program says on stderr about missed periods (xruns), so that a machine under load
// gets a few lines instead of one per missed period: one line when xruns begin, then at most one
// summary (count and rate) per interval while they go on, and nothing once they stopped. An
// interval without any ends the burst; the next xrun begins a new one with a line of its own.
//
// Pure: it is told the audio thread's running count and the time (seconds on any steady clock);
// the device asks it from the main thread, never from the audio thread. Every line starts with
// "corvan: audio: N xruns", N the count since the stream first opened.

#include <cstdint>
#include <string>

class XrunReport {
public:
    static constexpr double kInterval = 10.0;  // seconds between summaries

    explicit XrunReport(double interval = kInterval) : interval_(interval) {}

    // The line to print for the count `total` at time `now`, or empty. A count smaller than the
    // last one (a new device) starts over quietly.
    std::string update(uint64_t total, double now);
    // The count so far is told (the stream closed, say): the next xrun begins a new burst.
    void settle(uint64_t total);

    bool inBurst() const { return inBurst_; }

private:
    double interval_;
    uint64_t seen_ = 0;       // the count last looked at
    bool inBurst_ = false;
    double windowStart_ = 0;  // start of the current summary interval
    uint64_t windowBase_ = 0; // the count when it started
};
