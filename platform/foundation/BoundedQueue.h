// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fixed ring of plain records that any number of threads fill and any number empty, without a
// lock, an allocation or a call into the kernel: each push or pop is one compare-and-swap on a
// position and a sequence number in the cell (a bounded multi-producer, multi-consumer queue).
// A full ring refuses the push. For what an audio thread hands to the other threads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace platform {

template <class T>
class BoundedQueue {
    static_assert(std::is_trivially_copyable_v<T>, "records are copied byte for byte");

public:
    // Room for `capacity` records, rounded up to a power of two.
    explicit BoundedQueue(size_t capacity) : mask_(roundUp(capacity) - 1), cells_(new Cell[mask_ + 1]) {
        for (size_t i = 0; i <= mask_; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // False when the ring is full.
    bool push(const T& value) noexcept {
        size_t position = head_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position & mask_];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<intptr_t>(sequence) - static_cast<intptr_t>(position);
            if (difference == 0) {
                if (head_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.value = value;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;  // the consumers are a whole lap behind
            } else {
                position = head_.load(std::memory_order_relaxed);
            }
        }
    }

    // False when nothing is waiting (or the next record is still being written).
    bool pop(T& out) noexcept {
        size_t position = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position & mask_];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<intptr_t>(sequence) - static_cast<intptr_t>(position + 1);
            if (difference == 0) {
                if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    out = cell.value;
                    cell.sequence.store(position + mask_ + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;
            } else {
                position = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // Calls fn(record) for every record written and not yet popped, letting it change them in
    // place (a consumer's cancellation); the caller keeps the other consumers away meanwhile.
    template <class F>
    void forEachWaiting(F&& fn) {
        const size_t end = head_.load(std::memory_order_acquire);
        for (size_t p = tail_.load(std::memory_order_acquire); p != end; ++p) {
            Cell& cell = cells_[p & mask_];
            if (cell.sequence.load(std::memory_order_acquire) == p + 1) fn(cell.value);
        }
    }

    // Whether a record waits (a hint: it may change at once).
    bool empty() const noexcept {
        return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
    }
    size_t capacity() const noexcept { return mask_ + 1; }

private:
    struct Cell {
        std::atomic<size_t> sequence{0};
        T value{};
    };
    static size_t roundUp(size_t n) {
        size_t p = 2;
        while (p < n) p <<= 1;
        return p;
    }

    const size_t mask_;
    std::unique_ptr<Cell[]> cells_;
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

}  // namespace platform
