// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The values the plug-in reported to the host (performEdit) that the host has not handed back
// yet. A VST3 host sends the controller's edits on to the processor a block or more later; by
// then the panel may have moved the parameter on (the next step of a drag, a preset's value after
// one on its way), and taken as the host's own change, the older value would undo the newer one;
// a value the engine rounds (a semitone) would come back a float's rounding off, differ from what
// the engine holds, be reported again and come back again, for as long as the host plays.
//
// Each parameter (a slot) keeps its last few reports. One thread reports, the audio thread asks;
// nothing is allocated after construction, nothing waits. A report the host hands back lets go of
// the ones before it (a host may hand back only a block's last value); reports older than
// kLifetime blocks are no longer looked for (a host that hands back nothing, or that later sets
// on its own a value once reported, as its undo does).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvan::vst3 {

class Vst3Echoes {
public:
    static constexpr uint32_t kKept = 8;
    static constexpr uint64_t kLifetime = 200;

    explicit Vst3Echoes(size_t slots);

    // The reporting thread: `normalized` was reported for the parameter of `slot`. With kKept
    // reports not handed back, a further one is not kept.
    void reported(size_t slot, double normalized);
    // The audio thread: whether the host's `normalized` for `slot` is a report it has not handed
    // back; that report and the ones before it are then let go.
    bool handedBack(size_t slot, double normalized);
    // The audio thread, once a block: the reports age.
    void block() { blocks_.store(blocks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

private:
    struct Report {
        std::atomic<float> value{0.0f};
        std::atomic<uint64_t> block{0};
    };
    struct Slot {
        Report reports[kKept];
        std::atomic<uint32_t> written{0}, taken{0};
    };
    std::unique_ptr<Slot[]> slots_;
    size_t count_;
    std::atomic<uint64_t> blocks_{0};
};

}  // namespace corvan::vst3
