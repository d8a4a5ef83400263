// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlistNodeBudget.h"

#include <algorithm>
#include <vector>

namespace platform {

uint64_t binaryPlistNodeCount(const uint8_t* b, size_t size, uint64_t limit) {
    auto readBigEndian = [](const uint8_t* p, unsigned bytes) {
        uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | p[i];
        return v;
    };
    constexpr size_t kHeader = 8;
    constexpr size_t kTrailer = 32;
    if (!b || size < kHeader + kTrailer) return 0;
    const uint8_t* trailer = b + size - kTrailer;
    const unsigned offsetSize = trailer[6];
    const unsigned refSize = trailer[7];
    const uint64_t objects = readBigEndian(trailer + 8, 8);
    const uint64_t top = readBigEndian(trailer + 16, 8);
    const uint64_t tableAt = readBigEndian(trailer + 24, 8);
    const size_t bodyEnd = size - kTrailer;
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || top >= objects || objects > bodyEnd ||
        tableAt > bodyEnd || objects > (bodyEnd - tableAt) / offsetSize)
        return 0;
    // Where a container's references start and how many there are (a dictionary's keys and values
    // both); false for any other object or a header that does not fit.
    auto refsOf = [&](uint64_t object, uint64_t& at, uint64_t& count) {
        const uint64_t o = readBigEndian(b + tableAt + object * offsetSize, offsetSize);
        if (o >= bodyEnd) return false;
        const uint8_t type = b[o] >> 4;
        if (type != 0xA && type != 0xC && type != 0xD) return false;
        count = b[o] & 0x0F;
        at = o + 1;
        if (count == 0x0F) {
            if (at >= bodyEnd || (b[at] >> 4) != 0x1) return false;
            const unsigned bytes = 1u << (b[at] & 0x0F);
            if (bytes > 8 || at + 1 + bytes > bodyEnd) return false;
            count = readBigEndian(b + at + 1, bytes);
            at += 1 + bytes;
        }
        if (type == 0xD) {
            if (count > bodyEnd) return false;
            count *= 2;
        }
        return at <= bodyEnd && count <= (bodyEnd - at) / refSize;
    };
    const uint64_t over = limit + 1;
    auto add = [over](uint64_t a, uint64_t b) { return std::min(over, a + b); };  // both at most `over`
    // The count of each object once known (0: not yet), found depth first without recursion so that
    // each object's references are read once, however often the object is used.
    std::vector<uint64_t> count(objects, 0);
    std::vector<uint8_t> open(objects, 0);
    struct Frame {
        uint64_t object, at, refs, next, sum;
    };
    std::vector<Frame> stack;
    auto enter = [&](uint64_t object) {
        uint64_t at = 0, refs = 0;
        if (!refsOf(object, at, refs)) {
            count[object] = 1;
            return;
        }
        open[object] = 1;
        stack.push_back({object, at, refs, 0, 1});
    };
    enter(top);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.refs || f.sum == over) {
            count[f.object] = f.sum;
            open[f.object] = 0;
            const uint64_t sum = f.sum;
            stack.pop_back();
            if (!stack.empty()) stack.back().sum = add(stack.back().sum, sum);
            continue;
        }
        const uint64_t child = readBigEndian(b + f.at + f.next * refSize, refSize);
        ++f.next;
        if (child >= objects) {
            f.sum = add(f.sum, 1);  // a bad reference: the reader refuses it
        } else if (open[child]) {
            return over;  // a container inside itself never ends
        } else if (count[child]) {
            f.sum = add(f.sum, count[child]);
        } else {
            enter(child);
            if (count[child]) stack.back().sum = add(stack.back().sum, count[child]);
        }
    }
    return count[top];
}

uint64_t xmlPlistNodeCount(const char* text, size_t size, uint64_t limit) {
    uint64_t n = 0;
    for (size_t i = 0; i + 1 < size; ++i) {
        if (text[i] != '<') continue;
        const char c = text[i + 1];
        // Element starts only: not end tags, comments, declarations or processing instructions.
        if (c == '/' || c == '!' || c == '?') continue;
        if (i + 6 <= size && std::equal(text + i + 1, text + i + 6, "plist")) continue;
        if (++n > limit) return limit + 1;
    }
    return n;
}

}  // namespace platform
