// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process's shared audio session: the sample rate and I/O buffer duration a unit reads when
// it is created and when it allocates render resources. A host (or test) sets them first.

#include <atomic>

namespace platform {

class AudioSession {
public:
    static AudioSession& shared();

    double sampleRate() const { return sampleRate_.load(std::memory_order_acquire); }
    void setSampleRate(double rate) { sampleRate_.store(rate, std::memory_order_release); }
    // Seconds per I/O buffer.
    double IOBufferDuration() const { return ioBufferDuration_.load(std::memory_order_acquire); }
    void setIOBufferDuration(double seconds) { ioBufferDuration_.store(seconds, std::memory_order_release); }

private:
    std::atomic<double> sampleRate_{44100.0};
    std::atomic<double> ioBufferDuration_{256.0 / 44100.0};
};

}  // namespace platform
