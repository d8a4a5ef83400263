// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlistExpansion.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "BinaryPlistTable.h"

namespace platform {

namespace {

// a + b, at most `cap`; a and b are at most `cap` already, so nothing wraps.
uint64_t addUpTo(uint64_t a, uint64_t b, uint64_t cap) { return b >= cap - a ? cap : a + b; }

// The bytes a string or data object becomes in the tree; 0 for any other object, and for one the
// reader refuses. A UTF-16 unit becomes at most three bytes of UTF-8 (a surrogate pair four).
uint64_t leafBytes(const BinaryPlistTable& table, const uint8_t* b, uint64_t object) {
    const std::optional<uint8_t> kind = table.kind(object);
    if (!kind) return 0;
    if (*kind == 0x4 || *kind == 0x5 || *kind == 0x7) {  // data, ASCII string, UTF-8 string
        const std::optional<BinaryPlistTable::Run> run = table.contents(object, 1);
        return run ? run->count : 0;
    }
    if (*kind == 0x6) {  // UTF-16 string
        const std::optional<BinaryPlistTable::Run> run = table.contents(object, 2);
        if (!run) return 0;
        uint64_t n = 0;
        for (uint64_t i = 0; i < run->count; ++i) {
            const unsigned unit = (unsigned{b[run->at + 2 * i]} << 8) | b[run->at + 2 * i + 1];
            n += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        }
        return n;
    }
    return 0;
}

}  // namespace

PlistExpansion binaryPlistExpansion(const uint8_t* b, size_t size, PlistExpansion limit) {
    const std::optional<BinaryPlistTable> table = BinaryPlistTable::open(b, size);
    if (!table) return {};
    const uint64_t objects = table->objectCount();
    const uint64_t top = table->topObject();
    const PlistExpansion over{limit.values + 1, limit.bytes + 1};
    auto add = [&over](PlistExpansion a, PlistExpansion b) {
        return PlistExpansion{addUpTo(a.values, b.values, over.values), addUpTo(a.bytes, b.bytes, over.bytes)};
    };
    auto passed = [&over](const PlistExpansion& e) { return e.values == over.values || e.bytes == over.bytes; };
    // The expansion of each object once known (no values: not yet), found depth first without
    // recursion so that each object's references are read once, however often the object is used:
    // the time stays in proportion to the file while the counts multiply.
    std::vector<PlistExpansion> known(objects);
    std::vector<uint8_t> open(objects, 0);
    struct Frame {
        uint64_t object;
        BinaryPlistTable::Run refs;
        uint64_t next;
        PlistExpansion sum;
    };
    std::vector<Frame> stack;
    auto enter = [&](uint64_t object) {
        const std::optional<BinaryPlistTable::Run> refs = table->references(object);
        if (!refs) {  // not a container, or one the reader refuses
            known[object] = {1, std::min(leafBytes(*table, b, object), over.bytes)};
            return;
        }
        open[object] = 1;
        stack.push_back({object, *refs, 0, {1, 0}});
    };
    enter(top);
    while (!stack.empty()) {
        Frame& f = stack.back();
        // Once past a limit anywhere the whole list is past it: every object on the stack is a use.
        if (f.next == f.refs.count || passed(f.sum)) {
            known[f.object] = f.sum;
            open[f.object] = 0;
            const PlistExpansion sum = f.sum;
            stack.pop_back();
            if (!stack.empty()) stack.back().sum = add(stack.back().sum, sum);
            continue;
        }
        const uint64_t child = table->reference(f.refs, f.next);
        ++f.next;
        if (child >= objects) {
            f.sum = add(f.sum, {1, 0});  // a bad reference: the reader refuses it
        } else if (open[child]) {
            return over;  // a container inside itself never ends
        } else if (known[child].values) {
            f.sum = add(f.sum, known[child]);
        } else {
            enter(child);
            if (known[child].values) stack.back().sum = add(stack.back().sum, known[child]);
        }
    }
    return known[top];
}

PlistExpansion xmlPlistExpansion(const char* text, size_t size, PlistExpansion limit) {
    PlistExpansion n;
    const PlistExpansion over{limit.values + 1, limit.bytes + 1};
    auto at = [&](size_t i, const char* word) {
        const size_t length = std::strlen(word);
        return i + length <= size && std::memcmp(text + i, word, length) == 0;
    };
    auto find = [&](size_t from, const char* word) {
        const char* end = std::search(text + std::min(from, size), text + size, word, word + std::strlen(word));
        return static_cast<size_t>(end - text);
    };
    // The first '>' at or after i, kept between elements: many tags before one '>' would otherwise
    // each look for it to the end of the text.
    size_t close = 0;
    for (size_t i = 0; i + 1 < size; ++i) {
        if (text[i] != '<') continue;
        const char c = text[i + 1];
        // Element starts only: not end tags, comments, declarations or processing instructions.
        if (c == '/' || c == '!' || c == '?' || at(i + 1, "plist")) continue;
        if (++n.values == over.values) return {over.values, n.bytes};
        const bool data = at(i + 1, "data");
        if (!data && !at(i + 1, "string") && !at(i + 1, "key")) continue;
        if (close <= i) close = find(i, ">");
        if (close >= size) break;              // no tag ends: the reader refuses the text
        if (text[close - 1] == '/') continue;  // <string/> holds nothing
        // The text up to the end tag, as the reader gathers it: comments left out, CDATA sections
        // taken whole (they may hold a '<').
        uint64_t characters = 0;
        size_t j = close + 1;
        while (j < size) {
            if (at(j, "<!--")) {
                j = find(j + 4, "-->") + 3;
            } else if (at(j, "<![CDATA[")) {
                const size_t end = find(j + 9, "]]>");
                characters += std::min(end, size) - (j + 9);
                j = end + 3;
            } else if (text[j] == '<') {
                break;
            } else {
                characters += !data || !std::isspace(static_cast<unsigned char>(text[j]));
                ++j;
            }
        }
        // Four base64 characters give at most three bytes.
        n.bytes = addUpTo(n.bytes, std::min(data ? (characters + 3) / 4 * 3 : characters, over.bytes), over.bytes);
        if (n.bytes == over.bytes) return n;
        i = j - 1;  // on to the end tag
    }
    return n;
}

}  // namespace platform
