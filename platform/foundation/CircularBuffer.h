// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lock-free single-producer, single-consumer byte ring, standing in for the circular buffer
// library under the engine's message queue. The producer owns the head index, the consumer
// the tail index; the count of bytes in use is the one atomic they share. Bytes that run past
// the end of the storage continue at its start, so a record may straddle the end and still
// arrive whole.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class CircularBuffer {
public:
    CircularBuffer() = default;
    ~CircularBuffer() = default;
    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    // Allocates `length` bytes of storage and empties the ring.
    bool init(size_t length);
    // Frees the storage; the ring then holds and accepts nothing.
    void cleanup();

    size_t length() const { return length_; }
    // Bytes written and not yet consumed (acquire: the bytes themselves are visible).
    size_t fillCount() const { return fill_.load(std::memory_order_acquire); }
    // Bytes that can be written now.
    size_t space() const { return length_ - fillCount(); }

    // Producer: copies n bytes at the head and publishes them. Returns false, writing nothing,
    // when fewer than n bytes are free.
    bool produceBytes(const void* source, size_t n);
    // Consumer: copies n bytes from the tail without consuming them; false when fewer are in use.
    bool peekBytes(void* destination, size_t n) const;
    // Consumer: releases n bytes at the tail (at most the bytes in use).
    void consume(size_t n);

private:
    std::unique_ptr<uint8_t[]> storage_;
    size_t length_ = 0;
    size_t head_ = 0;  // producer only
    size_t tail_ = 0;  // consumer only
    std::atomic<size_t> fill_{0};
};

}  // namespace platform
