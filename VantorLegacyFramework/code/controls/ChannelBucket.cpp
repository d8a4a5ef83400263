// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelBucket.h"

ChannelBucket::ChannelBucket() {
    for (int c = 0; c < kChannels; ++c) {
        previous_[c] = -1;
        next_[c] = -1;
        taken_[c] = 0;
    }
}

void ChannelBucket::unlink(int c) {
    const int p = previous_[c], n = next_[c];
    next_[p] = n;
    previous_[n] = p;
}

void ChannelBucket::insertAfter(int after, int c) {
    const int n = next_[after];
    previous_[c] = after;
    next_[c] = n;
    next_[after] = c;
    previous_[n] = c;
}

void ChannelBucket::add(int c) {
    if (c < 0 || c >= kChannels || next_[c] != -1) return;
    if (top_ == -1) {
        top_ = c;
        next_[c] = c;
        previous_[c] = c;
    } else {
        // With no freed channel left in line, a new one goes to the front, ahead of those in use.
        if (bottomReleased_ == -1) {
            insertAfter(previous_[top_], c);
            top_ = c;
        } else {
            insertAfter(bottomReleased_, c);
        }
    }
    taken_[c] = 0;
    bottomReleased_ = c;
}

int ChannelBucket::acquire() {
    if (top_ == -1) return 0;
    const int c = top_;
    top_ = next_[c];
    if (taken_[c] < 255) ++taken_[c];
    if (c == bottomReleased_) bottomReleased_ = -1;
    return c + 1;
}

void ChannelBucket::extremize(int c) {
    int t = top_;
    int p = previous_[t] == c ? previous_[c] : previous_[t];
    if (next_[c] != -1) {
        const int successor = next_[c];
        unlink(c);
        if (t == c) t = successor;
    }
    // Linking p -> c -> t.
    next_[p] = c;
    previous_[c] = p;
    next_[c] = t;
    previous_[t] = c;
}

void ChannelBucket::release(int channel) {
    if (channel < 1 || channel > kChannels || top_ == -1) return;
    const int c = channel - 1;
    if (next_[c] == -1 || taken_[c] == 0) return;
    --taken_[c];
    if (taken_[c] > 0) {
        // Still shared by another touch: it goes to the end of the line.
        const int t = top_ == c ? next_[c] : top_;
        extremize(c);
        top_ = t;
        return;
    }
    if (bottomReleased_ == -1) {
        // No free channel in line: this one is handed out next.
        extremize(c);
        top_ = c;
    } else if (next_[bottomReleased_] != c) {
        // Free channels queue up in the order they were freed.
        if (top_ == c) top_ = next_[c];
        unlink(c);
        insertAfter(bottomReleased_, c);
    }
    bottomReleased_ = c;
}
