// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Property lists made to crash or stall a reader that checks a list in pieces and then hands it to
// a recursive library, made here rather than kept as large files:
//
// chainBehindBadReference(levels): a binary dictionary whose second key names no object and whose
// first value is a chain of `levels` one-item arrays; a check that stops at the bad key never sees
// how deep the chain goes.
// manyNamesForOneString(names, length): a binary array of `names` entries of the offset table, all
// naming one ASCII string of `length` bytes; a scan per entry looks at the string `names` times.
// deepXmlArrays(levels, opening): `levels` nested XML arrays, each opened with `opening` (white
// space inside the tag: "<array\n>"), never closed.

#include <cstdint>
#include <string>
#include <vector>

namespace hostile_plist_detail {

inline void bigEndian(std::vector<uint8_t>& b, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Appends the offset table and the trailer (8-byte offsets, 4-byte references, top object 0).
inline void finish(std::vector<uint8_t>& b, const std::vector<uint64_t>& offsets) {
    const uint64_t table = b.size();
    for (uint64_t o : offsets) bigEndian(b, o, 8);
    b.insert(b.end(), 6, 0);
    b.push_back(8);
    b.push_back(4);
    bigEndian(b, offsets.size(), 8);
    bigEndian(b, 0, 8);
    bigEndian(b, table, 8);
}

}  // namespace hostile_plist_detail

inline std::vector<uint8_t> chainBehindBadReference(uint64_t levels) {
    using hostile_plist_detail::bigEndian;
    std::vector<uint8_t> b{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    // 0: {1: 2, <no object>: 1}; 1: "k"; 2...: the chain, its last an empty array.
    const uint64_t objects = 2 + levels + 1;
    offsets.push_back(b.size());
    b.push_back(0xD2);
    for (uint64_t ref : {uint64_t{1}, objects + 1000, uint64_t{2}, uint64_t{1}}) bigEndian(b, ref, 4);
    offsets.push_back(b.size());
    b.insert(b.end(), {0x51, 'k'});
    for (uint64_t i = 0; i < levels; ++i) {
        offsets.push_back(b.size());
        b.push_back(0xA1);
        bigEndian(b, 3 + i, 4);
    }
    offsets.push_back(b.size());
    b.push_back(0xA0);
    hostile_plist_detail::finish(b, offsets);
    return b;
}

inline std::vector<uint8_t> manyNamesForOneString(uint64_t names, uint64_t length) {
    using hostile_plist_detail::bigEndian;
    std::vector<uint8_t> b{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    offsets.push_back(b.size());
    b.push_back(0xAF);
    b.push_back(0x13);
    bigEndian(b, names, 8);
    for (uint64_t i = 0; i < names; ++i) bigEndian(b, 1 + i, 4);
    const uint64_t text = b.size();
    b.push_back(0x5F);
    b.push_back(0x13);
    bigEndian(b, length, 8);
    b.insert(b.end(), length, 'x');
    offsets.insert(offsets.end(), names, text);
    hostile_plist_detail::finish(b, offsets);
    return b;
}

inline std::string deepXmlArrays(uint64_t levels, const std::string& opening = "<array\n>") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    xml.reserve(xml.size() + levels * opening.size());
    for (uint64_t i = 0; i < levels; ++i) xml += opening;
    return xml;
}
