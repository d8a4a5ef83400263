// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVScaleManager.h"

// Builds scales as interval lists and turns a list plus a root into a 12-bit mask. The constructor
// measures the gaps between note names through addScale and getNoteIndex, so the two name tables
// must be filled before the first scale is added. This method walks on from the root and wraps
// past B: IONIAN's steps 2, 2, 1, 2, 2, 2 on root 2 visit 2, 4, 6, 7, 9, 11, 1 and give mask 2774.
// setScale and setRoot rerun it for the current choice, while findScaleForMask tries definitions
// and roots in turn until a mask fits.
ZVScale ZVScaleDefinition::generate(uint64_t root) const {
    std::array<bool, 12> state{};
    uint64_t p = root % 12;
    state[p] = true;
    uint16_t mask = static_cast<uint16_t>(1u << p);
    for (int interval : steps_) {
        // Intervals are positive; a negative one still lands inside the octave.
        p = static_cast<uint64_t>((static_cast<int64_t>(p) + interval) % 12 + 12) % 12;
        state[p] = true;
        mask = static_cast<uint16_t>(mask | (1u << p));
    }
    return ZVScale(name_, root % 12, state, mask);
}

ZVScaleManager::ZVScaleManager()
    : sharps_{"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"},
      flats_{"c", "db", "d", "eb", "e", "f", "gb", "g", "ab", "a", "bb", "b"} {
    std::vector<ZVScaleDefinition> list;
    // The order of these calls is the index that setScale takes and getScaleIndex returns. It also
    // settles ties in findScaleForMask: DORIAN on D and IONIAN on C share mask 2741, and IONIAN
    // wins by coming first.
    addScale(list, "CHROMATIC", {"c", "db", "d", "eb", "e", "f", "gb", "g", "ab", "a", "bb", "b"});
    addScale(list, "IONIAN", {"c", "d", "e", "f", "g", "a", "b"});
    addScale(list, "DORIAN", {"c", "d", "eb", "f", "g", "a", "bb"});
    addScale(list, "PHRYGIAN", {"c", "db", "eb", "f", "g", "ab", "bb"});
    addScale(list, "LYDIAN", {"c", "d", "e", "f#", "g", "a", "b"});
    addScale(list, "MIXOLYDIAN", {"c", "d", "e", "f", "g", "a", "bb"});
    addScale(list, "AEOLIAN", {"c", "d", "eb", "f", "g", "ab", "bb"});
    addScale(list, "LOCRIAN", {"c", "db", "eb", "f", "gb", "ab", "bb"});
    addScale(list, "MAJ BLUES", {"c", "d", "eb", "e", "g", "a"});
    addScale(list, "MIN BLUES", {"c", "eb", "f", "f#", "g", "bb"});
    addScale(list, "DIMINISH", {"c", "d", "eb", "f", "f#", "ab", "a", "b"});
    addScale(list, "MAJ PENTA", {"c", "d", "e", "g", "a"});
    addScale(list, "MIN PENTA", {"c", "eb", "f", "g", "bb"});
    addScale(list, "SPANISH", {"c", "db", "e", "f", "g", "ab", "bb"});
    addScale(list, "GYPSY", {"c", "d", "eb", "f#", "g", "ab", "b"});
    addScale(list, "ARABIAN", {"c", "d", "e", "f", "f#", "g#", "bb"});
    addScale(list, "EGYPTIAN", {"c", "d", "f", "g", "bb"});
    addScale(list, "RYUKYU", {"c", "e", "f", "g", "b"});
    addScale(list, "WHOLETONE", {"c", "d", "e", "f#", "g#", "a#"});
    addScale(list, "MAJ 3RD", {"c", "e", "g#"});
    addScale(list, "MIN 3RD", {"c", "eb", "gb", "a"});
    addScale(list, "5TH", {"c", "g"});
    scales_ = std::move(list);
}

void ZVScaleManager::addScale(std::vector<ZVScaleDefinition>& list, const std::string& name,
                              std::initializer_list<const char*> notes) const {
    ZVScaleDefinition definition(name);
    std::optional<uint64_t> previous;
    for (const char* note : notes) {
        const std::optional<uint64_t> index = getNoteIndex(note);
        // A skipped name leaves previous alone, so the next interval is measured from the last
        // known note. The first known note only sets previous: c, eb, f gives the intervals 3 and
        // 2.
        if (!index) continue;
        if (previous) definition.add(static_cast<int>(*index) - static_cast<int>(*previous));
        previous = index;
    }
    list.push_back(std::move(definition));
}

std::optional<uint64_t> ZVScaleManager::getNoteIndex(const std::string& note) const {
    for (const auto* names : {&sharps_, &flats_})
        for (uint64_t i = 0; i < names->size(); ++i)
            if ((*names)[i] == note) return i;
    return std::nullopt;
}

std::optional<std::string> ZVScaleManager::getScaleName(uint64_t index) const {
    if (index >= scales_.size()) return std::nullopt;
    return scales_[index].name();
}

const ZVScaleDefinition* ZVScaleManager::findScaleDefinition(const std::string& name) const {
    for (const ZVScaleDefinition& definition : scales_)
        if (definition.name() == name) return &definition;
    return nullptr;
}

int64_t ZVScaleManager::getScaleIndex(const std::string& name) const {
    const ZVScaleDefinition* definition = findScaleDefinition(name);
    // The subtraction needs a pointer into scales_ itself, which findScaleDefinition returns. The
    // answer for an unknown name is a large positive number, so test against kNotFound, not for a
    // negative.
    return definition ? static_cast<int64_t>(definition - scales_.data()) : kNotFound;
}

std::optional<ZVScale> ZVScaleManager::findScaleForMask(uint16_t mask) const {
    // Mask 0 never matches, since a generated scale has at least its root's bit. Symmetric scales
    // may come back on another root: MAJ 3RD on E sets bits 4, 8 and 0, which root 0 makes first.
    for (const ZVScaleDefinition& definition : scales_)
        for (uint64_t root = 0; root < 12; ++root) {
            ZVScale scale = definition.generate(root);
            if (scale.scaleMask() == mask) return scale;
        }
    return std::nullopt;
}

void ZVScaleManager::setScale(uint64_t index) {
    if (index >= scales_.size()) return;
    scale_ = index;
    currentScale_ = scales_[scale_].generate(root_);
}

void ZVScaleManager::setRoot(uint64_t root) {
    if (root > 11) return;
    root_ = root;
    // This works before any setScale too: scale_ starts at 0, so a root chosen first yields
    // CHROMATIC.
    currentScale_ = scales_[scale_].generate(root_);
}
