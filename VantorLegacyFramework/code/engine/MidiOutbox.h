// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI the engine sends to the sequencer's ports, handed from the render thread to a thread of
// the outbox's own: a port's send allocates and writes to the kernel, which the render thread
// must never do. Posting is a copy into a fixed ring (a full ring drops the message and counts
// it); the sending thread looks every millisecond while messages flow and every 20 ms after two
// quiet seconds, so an idle program costs next to nothing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/BoundedQueue.h"

class MidiOutbox {
public:
    static constexpr size_t kMaxBytes = 14;  // a channel message, or a short system one
    using Sender = std::function<void(uint64_t time, std::vector<uint8_t>& bytes)>;

    // Starts the sending thread, which hands every message to `send` in the order posted.
    explicit MidiOutbox(Sender send);
    // Sends what is still waiting, then stops the thread.
    ~MidiOutbox();
    MidiOutbox(const MidiOutbox&) = delete;
    MidiOutbox& operator=(const MidiOutbox&) = delete;

    // Any thread. False when the ring is full or the message is longer than kMaxBytes.
    bool post(uint64_t time, const uint8_t* bytes, size_t size) noexcept;
    uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Message {
        uint64_t time;
        uint8_t size;
        uint8_t bytes[kMaxBytes];
    };
    void run();
    bool sendWaiting(std::vector<uint8_t>& scratch);

    Sender send_;
    platform::BoundedQueue<Message> ring_{1024};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
