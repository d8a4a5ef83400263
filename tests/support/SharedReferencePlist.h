// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Binary property lists that a reader copying every use of a shared object would expand without
// bound: `levels` arrays, each holding the next one twice, the last holding one leaf object twice.
// The leaf is used 2^levels times.
//
// sharedReferencePlist(levels): the leaf is an empty array; a few hundred bytes that become
// 2^(levels + 1) - 1 values.
// sharedDataPlist(levels, bytes) and sharedStringPlist(levels, bytes): the leaf is a data object or
// an ASCII string of `bytes` bytes; a file a little larger than the leaf that becomes
// 2^levels * bytes bytes (14 levels of 64 KB: a gigabyte).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shared_plist_detail {

inline void bigEndian(std::vector<uint8_t>& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An object with a length: its marker (kind in the high four bits), the length in the low four or,
// from 15 on, as an integer object after it; then `length` bytes of `fill`.
inline std::vector<uint8_t> sizedObject(uint8_t kind, size_t length, uint8_t fill) {
    std::vector<uint8_t> o;
    if (length < 15) {
        o.push_back(static_cast<uint8_t>(kind << 4 | length));
    } else {
        o.push_back(static_cast<uint8_t>(kind << 4 | 0xF));
        o.push_back(0x12);  // an integer of 4 bytes
        bigEndian(o, length, 4);
    }
    o.insert(o.end(), length, fill);
    return o;
}

}  // namespace shared_plist_detail

// `leaf`: the last object, as its bytes in the file (its marker first).
inline std::vector<uint8_t> sharedReferencePlist(unsigned levels, const std::vector<uint8_t>& leaf = {0xA0}) {
    using shared_plist_detail::bigEndian;
    std::vector<uint8_t> b{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    for (unsigned i = 0; i < levels; ++i) {
        offsets.push_back(b.size());
        b.insert(b.end(), {0xA2, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1)});
    }
    offsets.push_back(b.size());
    b.insert(b.end(), leaf.begin(), leaf.end());
    const uint64_t table = b.size();
    const int offsetSize = table < 0x10000 ? 2 : 4;
    for (uint64_t o : offsets) bigEndian(b, o, offsetSize);
    b.insert(b.end(), 6, 0);
    b.push_back(static_cast<uint8_t>(offsetSize));
    b.push_back(1);  // reference size: up to 255 levels
    bigEndian(b, offsets.size(), 8);
    bigEndian(b, 0, 8);  // the top object
    bigEndian(b, table, 8);
    return b;
}

inline std::vector<uint8_t> sharedDataPlist(unsigned levels, size_t bytes) {
    return sharedReferencePlist(levels, shared_plist_detail::sizedObject(0x4, bytes, 0xA5));
}

inline std::vector<uint8_t> sharedStringPlist(unsigned levels, size_t bytes) {
    return sharedReferencePlist(levels, shared_plist_detail::sizedObject(0x5, bytes, 'x'));
}
