// SPDX-License-Identifier: GPL-3.0-or-later
// Property lists, XML and binary (told apart by their first bytes), read into the value tree; a
// tree that was read must serialise again in both forms and read back to an equal tree.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "FuzzSupport.h"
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

// Values in a tree, counted up to `limit`.
size_t values(const platform::PlistValue& v, size_t limit) {
    size_t n = 1;
    if (const auto* a = v.array())
        for (const auto& item : *a) {
            if (n >= limit) break;
            n += values(item, limit - n);
        }
    if (const auto* d = v.dictionary())
        for (const auto& [key, item] : *d) {
            if (n >= limit) break;
            n += values(item, limit - n);
        }
    return n;
}

// The reader's own budget is a million values; writing and reading back a tree that large takes
// many seconds in a sanitized build and would pass for a hang, so big trees are only read.
constexpr size_t kRoundTripValues = 20000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Quiet quiet;
    const platform::PlistReadResult read = platform::readPropertyList(data, size);
    if (!read) return 0;
    if (values(*read.value, kRoundTripValues + 1) > kRoundTripValues) return 0;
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
