// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Parameter values an audio thread moved (MIDI, a host's automation, the engine itself) that the
// panel must show, kept for the main thread without a lock: one slot a parameter, the newest
// value wins. Nothing can fill up: a knob turned by a controller a thousand times between two
// looks of the main thread is shown once, at its last value.

#include <atomic>
#include <cstddef>
#include <memory>

class ParamEchoes {
public:
    // Before any post (the main thread, while the patch is built).
    void resize(size_t count) {
        slots_.reset(new Slot[count]);
        size_ = count;
    }
    // Any thread. True when this post found the board empty: the poster then tells the main
    // thread once, the later posts ride along.
    bool post(size_t index, float value) noexcept {
        if (index >= size_) return false;
        Slot& slot = slots_[index];
        slot.value.store(value, std::memory_order_relaxed);
        slot.dirty.store(true, std::memory_order_release);
        return !any_.exchange(true, std::memory_order_acq_rel);
    }
    // The main thread: fn(index, value) for every slot posted since the last drain.
    template <class F>
    void drain(F&& fn) {
        if (!any_.exchange(false, std::memory_order_acq_rel)) return;
        for (size_t i = 0; i < size_; ++i)
            if (slots_[i].dirty.exchange(false, std::memory_order_acquire))
                fn(i, slots_[i].value.load(std::memory_order_relaxed));
    }
    bool pending() const noexcept { return any_.load(std::memory_order_acquire); }
    // The poster could not tell the main thread (its mailbox was full): the next post tries again.
    void notTold() noexcept { any_.store(false, std::memory_order_release); }

private:
    struct Slot {
        std::atomic<float> value{0.0f};
        std::atomic<bool> dirty{false};
    };
    std::unique_ptr<Slot[]> slots_;
    size_t size_ = 0;
    std::atomic<bool> any_{false};
};
