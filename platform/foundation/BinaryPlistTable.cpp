// SPDX-License-Identifier: GPL-3.0-or-later
#include "BinaryPlistTable.h"

namespace platform {

// Checks the trailer and offset table of a binary property list and locates the bytes or
// references an object holds. openObjects reads the 32-byte trailer and makes sure the offset
// table fits before it; open also demands a usable reference size and a top object inside the
// table. contents and references both get their run from lengthAt, then check that it ends before
// the trailer. The table keeps a pointer to the caller's bytes, which must outlive it.
std::optional<BinaryPlistTable> BinaryPlistTable::openObjects(const uint8_t* bytes, size_t size) {
    constexpr size_t kHeader = 8;
    constexpr size_t kTrailer = 32;
    if (!bytes || size < kHeader + kTrailer) return std::nullopt;
    const uint8_t* trailer = bytes + size - kTrailer;
    BinaryPlistTable table;
    table.bytes_ = bytes;
    table.end_ = size - kTrailer;
    table.offsetSize_ = trailer[6];
    const unsigned refSize = trailer[7];
    // An unusable size becomes 0 rather than a failure here, so openObjects can still succeed;
    // open and references refuse the 0.
    table.refSize_ = refSize >= 1 && refSize <= 8 ? refSize : 0;
    table.objects_ = readBigEndian(trailer + 8, 8);
    table.top_ = readBigEndian(trailer + 16, 8);
    table.tableAt_ = readBigEndian(trailer + 24, 8);
    // Divided rather than multiplied: a count near 2^64 times the offset size would wrap into range.
    if (table.offsetSize_ < 1 || table.offsetSize_ > 8 || table.tableAt_ > table.end_ ||
        table.objects_ > (table.end_ - table.tableAt_) / table.offsetSize_)
        return std::nullopt;
    return table;
}

std::optional<BinaryPlistTable> BinaryPlistTable::open(const uint8_t* bytes, size_t size) {
    std::optional<BinaryPlistTable> table = openObjects(bytes, size);
    if (!table || table->refSize_ == 0 || table->top_ >= table->objects_) return std::nullopt;
    return table;
}

std::optional<uint8_t> BinaryPlistTable::kind(uint64_t object) const {
    const uint64_t o = offsetOf(object);
    if (o >= end_) return std::nullopt;
    return static_cast<uint8_t>(bytes_[o] >> 4);
}

// The marker's low four bits are the length, or 0xF: then an integer object follows that holds it.
std::optional<BinaryPlistTable::Run> BinaryPlistTable::lengthAt(uint64_t o) const {
    Run run{o + 1, static_cast<uint64_t>(bytes_[o] & 0x0F)};
    // For example, 0x5F 0x10 0x14 at o has a one-byte integer after the marker, giving count 20
    // and contents starting at o + 3.
    if (run.count == 0x0F) {
        if (run.at >= end_ || (bytes_[run.at] >> 4) != 0x1) return std::nullopt;
        const unsigned bytes = 1u << (bytes_[run.at] & 0x0F);
        if (bytes > 8 || run.at + 1 + bytes > end_) return std::nullopt;
        run.count = readBigEndian(bytes_ + run.at + 1, bytes);
        run.at += 1 + bytes;
    }
    return run;
}

std::optional<BinaryPlistTable::Run> BinaryPlistTable::contents(uint64_t object, uint64_t unitBytes) const {
    const uint64_t o = offsetOf(object);
    if (o >= end_ || unitBytes == 0) return std::nullopt;
    const std::optional<Run> run = lengthAt(o);
    // lengthAt never leaves run->at past end_, so the subtraction cannot wrap, and dividing avoids
    // overflow from a huge count.
    if (!run || run->count > (end_ - run->at) / unitBytes) return std::nullopt;
    return run;
}

std::optional<BinaryPlistTable::Run> BinaryPlistTable::references(uint64_t object) const {
    if (refSize_ == 0) return std::nullopt;
    const uint64_t o = offsetOf(object);
    if (o >= end_) return std::nullopt;
    const uint8_t type = bytes_[o] >> 4;
    if (type != 0xA && type != 0xC && type != 0xD) return std::nullopt;  // array, set, dictionary
    std::optional<Run> run = lengthAt(o);
    if (!run) return std::nullopt;
    if (type == 0xD) {
        // Entries are key and value pairs; a count this large cannot fit, and doubling it could wrap.
        if (run->count > end_) return std::nullopt;
        // Three pairs become six references, keys in the first half and values in the second.
        run->count *= 2;
    }
    if (run->count > (end_ - run->at) / refSize_) return std::nullopt;
    return run;
}

}  // namespace platform
