// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio thread of the real-time check's hosts: block after block, paced at about twice real
// time so that the plug-in's main thread (and its panel) get on with their work in between, as
// they do beside a host's engine. The main thread pauses it between blocks to deactivate and
// activate the plug-in.

#include <atomic>
#include <chrono>
#include <thread>

namespace rt {

class PacedAudioThread {
public:
    PacedAudioThread() = default;
    PacedAudioThread(const PacedAudioThread&) = delete;
    PacedAudioThread& operator=(const PacedAudioThread&) = delete;
    ~PacedAudioThread() { stop(); }

    // Plays block(n) for n = 0, 1, ..., each of `frames` frames at `rate`.
    template <class Block>
    void start(Block block, unsigned frames, double rate) {
        thread_ = std::thread([this, block, frames, rate] {
            using Clock = std::chrono::steady_clock;
            const auto period = std::chrono::microseconds(static_cast<long>(frames / rate * 0.5e6));
            auto next = Clock::now();
            while (!stop_.load(std::memory_order_acquire)) {
                if (pauseRequested_.load(std::memory_order_acquire)) {
                    paused_.store(true, std::memory_order_release);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    next = Clock::now();
                    continue;
                }
                paused_.store(false, std::memory_order_release);
                block(blocks_.load(std::memory_order_relaxed));
                blocks_.fetch_add(1, std::memory_order_release);
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }

    // The blocks played so far.
    long blocks() const { return blocks_.load(std::memory_order_acquire); }

    // Returns once the thread is between blocks; it plays none until resume().
    void pause() {
        pauseRequested_.store(true, std::memory_order_release);
        while (!paused_.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void resume() { pauseRequested_.store(false, std::memory_order_release); }

    // Ends the thread after the block it plays.
    void stop() {
        stop_.store(true, std::memory_order_release);
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> stop_{false}, pauseRequested_{false}, paused_{false};
    std::atomic<long> blocks_{0};
    std::thread thread_;
};

}  // namespace rt
