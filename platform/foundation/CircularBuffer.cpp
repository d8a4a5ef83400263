// SPDX-License-Identifier: GPL-3.0-or-later
#include "CircularBuffer.h"

#include <algorithm>
#include <cstring>

namespace platform {

// Moves bytes through the ring in at most two copies: the stretch up to the end of the storage,
// then the rest from its start. The fill count grows only after the bytes are written and shrinks
// only once they are given up, so its release and acquire order the two sides. This function and
// cleanup() also reset the plain indices, so neither may run while another thread uses the ring.
bool CircularBuffer::init(size_t length) {
    storage_.reset(length ? new uint8_t[length]() : nullptr);
    length_ = length;
    head_ = tail_ = 0;
    fill_.store(0, std::memory_order_release);
    return true;
}

void CircularBuffer::cleanup() {
    storage_.reset();
    length_ = 0;
    head_ = tail_ = 0;
    fill_.store(0, std::memory_order_release);
}

bool CircularBuffer::produceBytes(const void* source, size_t n) {
    if (n == 0) return true;
    if (!storage_ || length_ - fill_.load(std::memory_order_acquire) < n) return false;
    const auto* src = static_cast<const uint8_t*>(source);
    // With length 8, head 6 and n 5, two bytes land at 6 and 7, three at 0 to 2, and the head
    // becomes 3.
    const size_t first = std::min(n, length_ - head_);
    std::memcpy(storage_.get() + head_, src, first);
    std::memcpy(storage_.get(), src + first, n - first);
    head_ = (head_ + n) % length_;
    fill_.fetch_add(n, std::memory_order_release);
    return true;
}

bool CircularBuffer::peekBytes(void* destination, size_t n) const {
    if (n == 0) return true;
    if (!storage_ || fill_.load(std::memory_order_acquire) < n) return false;
    auto* dst = static_cast<uint8_t*>(destination);
    const size_t first = std::min(n, length_ - tail_);
    std::memcpy(dst, storage_.get() + tail_, first);
    std::memcpy(dst + first, storage_.get(), n - first);
    return true;
}

void CircularBuffer::consume(size_t n) {
    // Also keeps the modulo below from dividing by a zero length.
    if (!storage_) return;
    n = std::min(n, fill_.load(std::memory_order_acquire));
    tail_ = (tail_ + n) % length_;
    fill_.fetch_sub(n, std::memory_order_release);
}

}  // namespace platform
