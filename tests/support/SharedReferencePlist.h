// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A binary property list of `levels` arrays, each holding the next one twice; the last holds an
// empty array twice. A few hundred bytes that a reader copying each use would turn into
// 2^(levels + 1) - 1 values.

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> sharedReferencePlist(unsigned levels) {
    std::vector<uint8_t> b{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint64_t> offsets;
    for (unsigned i = 0; i < levels; ++i) {
        offsets.push_back(b.size());
        b.insert(b.end(), {0xA2, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1)});
    }
    offsets.push_back(b.size());
    b.push_back(0xA0);
    const uint64_t table = b.size();
    auto bigEndian = [&b](uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (uint64_t o : offsets) bigEndian(o, 2);
    b.insert(b.end(), 6, 0);
    b.push_back(2);  // offset size
    b.push_back(1);  // reference size: up to 255 levels
    bigEndian(offsets.size(), 8);
    bigEndian(0, 8);  // the top object
    bigEndian(table, 8);
    return b;
}
