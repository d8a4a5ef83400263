// SPDX-License-Identifier: GPL-3.0-or-later
#include "MidiOutbox.h"

#include <chrono>
#include <cstring>

// Passes messages from any posting thread to one sending thread through a ring. The constructor
// starts run, which empties the ring with sendWaiting and sleeps between passes. The destructor
// raises the stop flag and joins, so it waits out the current sleep.
MidiOutbox::MidiOutbox(Sender send) : send_(std::move(send)), thread_([this] { run(); }) {}

MidiOutbox::~MidiOutbox() {
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
}

bool MidiOutbox::post(uint64_t time, const uint8_t* bytes, size_t size) noexcept {
    // An empty message counts as success and never enters the ring.
    if (size == 0) return true;
    if (size <= kMaxBytes) {
        Message m{time, static_cast<uint8_t>(size), {}};
        std::memcpy(m.bytes, bytes, size);
        if (ring_.push(m)) return true;
    }
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool MidiOutbox::sendWaiting(std::vector<uint8_t>& scratch) {
    bool sent = false;
    Message m;
    while (ring_.pop(m)) {
        scratch.assign(m.bytes, m.bytes + m.size);
        if (send_) send_(m.time, scratch);
        sent = true;
    }
    return sent;
}

void MidiOutbox::run() {
    using namespace std::chrono;
    std::vector<uint8_t> scratch;
    scratch.reserve(kMaxBytes);
    auto lastSent = steady_clock::now();
    while (!stop_.load(std::memory_order_acquire)) {
        const auto now = steady_clock::now();
        if (sendWaiting(scratch)) lastSent = now;
        std::this_thread::sleep_for(now - lastSent < seconds(2) ? milliseconds(1) : milliseconds(20));
    }
    // Catches messages posted after the last pass but before the stop flag was seen.
    sendWaiting(scratch);
}
