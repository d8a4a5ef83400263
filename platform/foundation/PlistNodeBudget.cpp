// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlistNodeBudget.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "BinaryPlistTable.h"

namespace platform {

uint64_t binaryPlistNodeCount(const uint8_t* b, size_t size, uint64_t limit) {
    const std::optional<BinaryPlistTable> table = BinaryPlistTable::open(b, size);
    if (!table) return 0;
    const uint64_t objects = table->objectCount();
    const uint64_t top = table->topObject();
    const uint64_t over = limit + 1;
    auto add = [over](uint64_t a, uint64_t b) { return std::min(over, a + b); };  // both at most `over`
    // The count of each object once known (0: not yet), found depth first without recursion so that
    // each object's references are read once, however often the object is used.
    std::vector<uint64_t> count(objects, 0);
    std::vector<uint8_t> open(objects, 0);
    struct Frame {
        uint64_t object;
        BinaryPlistTable::Run refs;
        uint64_t next, sum;
    };
    std::vector<Frame> stack;
    auto enter = [&](uint64_t object) {
        const std::optional<BinaryPlistTable::Run> refs = table->references(object);
        if (!refs) {  // not a container, or one the reader refuses
            count[object] = 1;
            return;
        }
        open[object] = 1;
        stack.push_back({object, *refs, 0, 1});
    };
    enter(top);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.refs.count || f.sum == over) {
            count[f.object] = f.sum;
            open[f.object] = 0;
            const uint64_t sum = f.sum;
            stack.pop_back();
            if (!stack.empty()) stack.back().sum = add(stack.back().sum, sum);
            continue;
        }
        const uint64_t child = table->reference(f.refs, f.next);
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
