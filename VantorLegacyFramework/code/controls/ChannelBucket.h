// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hands out the MPE member channels 2 to 16 to touches. The channels sit in one circular ring;
// handing one out only advances `top_`, so it becomes the last in line. From `top_` forwards the
// ring holds the free channels (oldest freed first, up to `bottomReleased_`), then the channels
// in use, least recently handed out first. So a new touch gets the channel free the longest, and
// when all fifteen are taken it shares the one handed out least recently.
//
// Channel indexes c are 1..15 (index 0, MIDI channel 1, is never added); acquire() answers and
// release() takes the 1-based MIDI channel c + 1.

#include <cstdint>

class ChannelBucket {
public:
    static constexpr int kChannels = 16;

    ChannelBucket();

    // Adds channel index c (1..15) to the ring after the most recently freed one.
    void add(int c);
    // The 1-based channel handed out next, or 0 when the ring is empty.
    int acquire();
    // Gives back a 1-based channel from acquire(); anything else is ignored.
    void release(int channel);
    // Moves index c to just before `top_` (the end of the line) without changing `top_`.
    void extremize(int c);

    int top() const { return top_; }
    int bottomReleased() const { return bottomReleased_; }
    int taken(int c) const { return c >= 0 && c < kChannels ? taken_[c] : 0; }
    int next(int c) const { return c >= 0 && c < kChannels ? next_[c] : -1; }

private:
    void unlink(int c);
    void insertAfter(int after, int c);

    int32_t top_ = -1;
    int32_t previous_[kChannels];
    int32_t next_[kChannels];
    uint8_t taken_[kChannels];
    int32_t bottomReleased_ = -1;
};
