// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The built-in scales: named interval lists that, given a root, make the keyboard's 12-bit
// pitch-class mask (the value of "plexa_keyboard_scale_s"), and the way back from a mask to the
// first scale and root that make it. Plain data; the scales page owns one manager and uses it on
// the main thread only.
//
// Pitch classes count from C = 0 to B = 11; bit n of a mask stands for pitch class n.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

// One scale made for one root. Immutable; the mask always equals the bits of `state`.
class ZVScale {
public:
    ZVScale(std::string name, uint64_t root, const std::array<bool, 12>& state, uint16_t mask)
        : name_(std::move(name)), root_(root), state_(state), scaleMask_(mask) {}

    const std::string& name() const { return name_; }
    uint64_t root() const { return root_; }
    const std::array<bool, 12>& state() const { return state_; }
    uint16_t scaleMask() const { return scaleMask_; }

private:
    std::string name_;
    uint64_t root_;
    std::array<bool, 12> state_;
    uint16_t scaleMask_;
};

// A named scale as the intervals between its notes (one fewer than its notes: the root has none).
class ZVScaleDefinition {
public:
    explicit ZVScaleDefinition(std::string name) : name_(std::move(name)) {}

    void add(int interval) { steps_.push_back(interval); }
    // The scale on `root`; a root beyond B counts from C again, so the mask keeps to 12 bits.
    ZVScale generate(uint64_t root) const;

    const std::string& name() const { return name_; }
    const std::vector<int>& steps() const { return steps_; }

private:
    std::string name_;
    std::vector<int> steps_;
};

class ZVScaleManager {
public:
    // What getScaleIndex answers for a name no scale has.
    static constexpr int64_t kNotFound = std::numeric_limits<int64_t>::max();

    // The note names and the 22 scales in display order; scale and root 0, no current scale.
    ZVScaleManager();

    // Appends to `list` a definition made from note names ascending within one octave, the first
    // naming the root. A name that is neither a sharp nor a flat adds no interval.
    void addScale(std::vector<ZVScaleDefinition>& list, const std::string& name,
                  std::initializer_list<const char*> notes) const;
    // The pitch class of a lower-case note name: its place among the sharps, else the flats.
    std::optional<uint64_t> getNoteIndex(const std::string& note) const;

    size_t getScaleCount() const { return scales_.size(); }
    std::optional<std::string> getScaleName(uint64_t index) const;
    // The first definition of exactly that name, or none.
    const ZVScaleDefinition* findScaleDefinition(const std::string& name) const;
    // The place of that definition, or kNotFound.
    int64_t getScaleIndex(const std::string& name) const;
    // The first scale, then the lowest root, whose mask equals `mask`; none when no scale at any
    // root makes it. Leaves the current choice alone.
    std::optional<ZVScale> findScaleForMask(uint16_t mask) const;

    // The picker's choice. An index not below the count changes nothing, nor does a root above 11.
    void setScale(uint64_t index);
    void setRoot(uint64_t root);

    const std::optional<ZVScale>& currentScale() const { return currentScale_; }
    const std::optional<ZVScale>& getCurrentScale() const { return currentScale_; }
    uint64_t scale() const { return scale_; }
    uint64_t root() const { return root_; }
    const std::vector<ZVScaleDefinition>& scales() const { return scales_; }
    const std::array<std::string, 12>& sharps() const { return sharps_; }
    const std::array<std::string, 12>& flats() const { return flats_; }

private:
    std::array<std::string, 12> sharps_;
    std::array<std::string, 12> flats_;
    std::vector<ZVScaleDefinition> scales_;
    uint64_t scale_ = 0;
    uint64_t root_ = 0;
    std::optional<ZVScale> currentScale_;
};
