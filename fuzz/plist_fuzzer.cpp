// SPDX-License-Identifier: GPL-3.0-or-later
// Property lists, XML and binary (told apart by their first bytes), read into the value tree; a
// tree that was read must serialise again in both forms and read back to an equal tree.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/HostilePlists.h"
#include "FuzzSupport.h"
#include "foundation/PlistExpansion.h"
#include "foundation/PropertyList.h"

namespace {

// Equality where a NaN equals a NaN (a file may hold one; it must come back as one).
bool same(const platform::PlistValue& a, const platform::PlistValue& b) {
    if (a.real() && b.real()) return *a.real() == *b.real() || (std::isnan(*a.real()) && std::isnan(*b.real()));
    if (a.array() && b.array()) {
        if (a.array()->size() != b.array()->size()) return false;
        for (size_t i = 0; i < a.array()->size(); ++i)
            if (!same((*a.array())[i], (*b.array())[i])) return false;
        return true;
    }
    if (a.dictionary() && b.dictionary()) {
        if (a.dictionary()->size() != b.dictionary()->size()) return false;
        for (auto i = a.dictionary()->begin(), j = b.dictionary()->begin(); i != a.dictionary()->end(); ++i, ++j)
            if (i->first != j->first || !same(i->second, j->second)) return false;
        return true;
    }
    return a == b;
}

// What a tree holds: its values, and the bytes of its strings, keys and data.
struct Held {
    uint64_t values = 0;
    uint64_t bytes = 0;
};

void count(const platform::PlistValue& v, Held& held) {
    ++held.values;
    if (const auto* s = v.string()) held.bytes += s->size();
    if (const auto* d = v.data()) held.bytes += d->size();
    if (const auto* a = v.array())
        for (const auto& item : *a) count(item, held);
    if (const auto* d = v.dictionary())
        for (const auto& [key, item] : *d) {
            ++held.values;
            held.bytes += key.size();
            count(item, held);
        }
}

// The reader's own budget is a million values and kPlistByteLimit bytes; writing and reading back a
// tree that large takes many seconds in a sanitized build and would pass for a hang, so big trees
// are only read.
constexpr uint64_t kRoundTripValues = 20000;
constexpr uint64_t kRoundTripBytes = 1 << 20;

}  // namespace

// Inputs that start with "SHAPE:" are no list but the recipe of one, made here at sizes the fuzzer's
// largest input (64 KB) could not hold: the shapes that once crashed or stalled a reader, with the
// fuzzer choosing their size and details. The next byte picks the shape, four more its size:
// 0, a chain of arrays behind a dictionary whose second key names no object (the bytes after the
// size, pairs of a place and a value, change the dictionary and the chain's first objects); 1, a
// string of that many bytes named by as many entries of the offset table as the next four bytes
// say; 2, that many nested XML containers opened with the rest of the input inside the tag.
static std::vector<uint8_t> shaped(const uint8_t* data, size_t size) {
    static constexpr char kMagic[] = "SHAPE:";
    constexpr size_t kMagicSize = sizeof kMagic - 1;
    if (size < kMagicSize + 5 || std::memcmp(data, kMagic, kMagicSize) != 0) return {};
    const uint8_t* p = data + kMagicSize;
    const size_t n = size - kMagicSize;
    auto number = [](const uint8_t* at) {
        return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
    };
    const uint32_t amount = number(p + 1);
    const uint8_t* rest = p + 5;
    const size_t restSize = n - 5;
    switch (p[0] % 3) {
        case 0: {
            std::vector<uint8_t> b = chainBehindBadReference(amount % 200'000);
            for (size_t i = 0; i + 1 < restSize; i += 2) b[8 + rest[i] % 32] = rest[i + 1];
            return b;
        }
        case 1: {
            const uint32_t names = restSize >= 4 ? number(rest) : amount;
            return manyNamesForOneString(names % 500'000 + 1, amount % 500'000);
        }
        default: {
            const std::string inside(reinterpret_cast<const char*>(rest), std::min<size_t>(restSize, 64));
            const std::string xml = deepXmlArrays(amount % 300'000, (amount & 1 ? "<dict" : "<array") + inside + ">");
            return {xml.begin(), xml.end()};
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bounds bounds;
    fuzz::Quiet quiet;
    const std::vector<uint8_t> made = shaped(data, size);
    if (!made.empty()) {
        data = made.data();
        size = made.size();
    }
    const platform::PlistReadResult read = platform::readPropertyList(data, size);
    if (!read) return 0;
    // The budget is measured on the file before the tree is built: what was read must lie within it.
    Held held;
    count(*read.value, held);
    if (held.values > platform::kPlistNodeLimit || held.bytes > platform::kPlistByteLimit) {
        dprintf(2, "a tree of %llu values and %llu bytes was read past the budget\n",
                static_cast<unsigned long long>(held.values), static_cast<unsigned long long>(held.bytes));
        std::abort();
    }
    if (held.values > kRoundTripValues || held.bytes > kRoundTripBytes) return 0;
    for (platform::PlistFormat format : {platform::PlistFormat::xml, platform::PlistFormat::binary}) {
        const auto bytes = platform::writePropertyList(*read.value, format);
        if (!bytes) continue;  // a tree holding no value anywhere
        const platform::PlistReadResult again = platform::readPropertyList(*bytes);
        // What the reader took must survive its own writer.
        if (!again || !same(*again.value, *read.value)) {
            dprintf(2, "round trip through %s failed: %s\n",
                         format == platform::PlistFormat::xml ? "XML" : "binary", again.error.c_str());
            std::abort();
        }
    }
    return 0;
}
