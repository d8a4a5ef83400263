// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The object table of a binary property list, read in place: where each object lies, what kind it
// is and which objects a container refers to. The checks that walk a list before libplist reads it
// (nesting, expansion, NUL characters) all go through it, so every bound of the trailer and of an
// object's header is checked in one place; a hostile file then cannot send one of them past the
// end of the bytes.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

class BinaryPlistTable {
public:
    // The table of a list, or none when its trailer describes no table inside the file: the file too
    // short for a header and a trailer, an offset or a reference size outside 1...8, a top object
    // outside the table, or a table of offsets that runs past the objects. `bytes` must outlive it.
    static std::optional<BinaryPlistTable> open(const uint8_t* bytes, size_t size);
    // As open() with only the offsets checked, for a scan of every object that follows no
    // reference: the reference size and the top object may be anything (libplist reads some such
    // lists), and references() answers none when the reference size is outside 1...8.
    static std::optional<BinaryPlistTable> openObjects(const uint8_t* bytes, size_t size);

    uint64_t objectCount() const { return objects_; }
    uint64_t topObject() const { return top_; }

    // The high four bits of an object's marker byte (0x5 ASCII string, 0xA array, 0xD dictionary...);
    // none when the object's offset points outside the objects. `object` < objectCount().
    std::optional<uint8_t> kind(uint64_t object) const;

    // A run of `count` units that starts at byte `at` of the file.
    struct Run {
        uint64_t at = 0;
        uint64_t count = 0;
    };
    // The length an object's marker gives (a string's characters, data's bytes, a container's
    // entries) and where its contents start, for a kind whose marker carries a length; the caller
    // picks the kind. None when the length is malformed or `unitBytes`-sized units would run past
    // the objects.
    std::optional<Run> contents(uint64_t object, uint64_t unitBytes) const;
    // The references of an array, set or dictionary (a dictionary's keys, then its values); none for
    // any other object, or when they would run past the objects.
    std::optional<Run> references(uint64_t object) const;
    // Reference `i` of `refs` (i < refs.count): an object number, which may lie outside the table.
    uint64_t reference(const Run& refs, uint64_t i) const { return readBigEndian(bytes_ + refs.at + i * refSize_, refSize_); }

    // Where an object's marker byte lies, and where the objects end (the start of the trailer): an
    // offset at or past end() points at no object. `object` < objectCount().
    uint64_t offset(uint64_t object) const { return offsetOf(object); }
    uint64_t end() const { return end_; }

private:
    BinaryPlistTable() = default;
    static uint64_t readBigEndian(const uint8_t* p, unsigned bytes) {
        uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | p[i];
        return v;
    }
    uint64_t offsetOf(uint64_t object) const { return readBigEndian(bytes_ + tableAt_ + object * offsetSize_, offsetSize_); }
    // The length a marker at offset `o` (< the end of the objects) gives, and where what it counts starts.
    std::optional<Run> lengthAt(uint64_t o) const;

    const uint8_t* bytes_ = nullptr;
    // Objects lie below this: the start of the trailer.
    uint64_t end_ = 0;
    uint64_t objects_ = 0;
    uint64_t top_ = 0;
    uint64_t tableAt_ = 0;
    unsigned offsetSize_ = 0;
    // 0 when the trailer's reference size is unusable (openObjects() only).
    unsigned refSize_ = 0;
};

}  // namespace platform
