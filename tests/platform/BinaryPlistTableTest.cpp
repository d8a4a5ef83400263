// SPDX-License-Identifier: GPL-3.0-or-later
// The table reader under the binary property list checks: the trailer and object headers a hostile
// file may bend, and reference sizes our own writer never uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/BinaryPlistTable.h"
#include "foundation/PlistExpansion.h"
#include "foundation/PlistReading.h"
#include "foundation/PropertyList.h"

using namespace platform;

namespace {

void put(std::vector<uint8_t>& b, uint64_t v, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) b.push_back(static_cast<uint8_t>(i < 8 ? v >> (8 * i) : 0));
}

struct Object {
    std::vector<uint8_t> head;  // the marker and any length after it
    std::vector<uint64_t> refs = {};
};

// An offset that stands for the end of the objects (where the trailer starts).
constexpr uint64_t kAtEnd = ~uint64_t{0};

// What the trailer says; unset fields describe the objects as written.
struct Layout {
    unsigned offsetSize = 2;
    unsigned refSize = 1;
    std::optional<uint64_t> objects = {};
    std::optional<uint64_t> top = {};
    std::optional<uint64_t> tableAt = {};
    std::map<uint64_t, uint64_t> offsets = {};  // the offsets of some objects, replaced
};

// Offsets and references are written in the sizes the trailer gives, kept to 1...8 bytes where it
// gives another.
std::vector<uint8_t> binaryList(const std::vector<Object>& objects, const Layout& layout = {}) {
    std::vector<uint8_t> b{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    const unsigned offsetBytes = std::clamp(layout.offsetSize, 1u, 8u);
    const unsigned refBytes = std::clamp(layout.refSize, 1u, 8u);
    std::vector<uint64_t> at;
    for (const Object& o : objects) {
        at.push_back(b.size());
        b.insert(b.end(), o.head.begin(), o.head.end());
        for (uint64_t r : o.refs) put(b, r, refBytes);
    }
    const uint64_t table = b.size();
    const uint64_t end = table + objects.size() * offsetBytes;
    for (uint64_t i = 0; i < objects.size(); ++i) {
        const auto replaced = layout.offsets.find(i);
        const uint64_t offset = replaced == layout.offsets.end() ? at[i] : replaced->second;
        put(b, offset == kAtEnd ? end : offset, offsetBytes);
    }
    b.insert(b.end(), 6, 0);
    b.push_back(static_cast<uint8_t>(layout.offsetSize));
    b.push_back(static_cast<uint8_t>(layout.refSize));
    put(b, layout.objects.value_or(objects.size()), 8);
    put(b, layout.top.value_or(0), 8);
    put(b, layout.tableAt.value_or(table), 8);
    return b;
}

// An array of a string and true.
const std::vector<Object> kSmall = {{{0xA2}, {1, 2}}, {{0x51, 'k'}}, {{0x09}}};

TEST(BinaryPlistTableTest, TheTrailerMustDescribeATableInsideTheFile) {
    const struct {
        const char* what;
        Layout layout;
        bool opens;         // for following references from the top
        bool opensObjects;  // for a scan of every object
    } cases[] = {
        {"well formed", {}, true, true},
        {"offset size 0", {.offsetSize = 0}, false, false},
        {"offset size 9", {.offsetSize = 9}, false, false},
        {"reference size 0", {.refSize = 0}, false, true},
        {"reference size 9", {.refSize = 9}, false, true},
        {"top object one past the last", {.top = 3}, false, true},
        {"no objects", {.objects = 0}, false, true},
        {"one object more than the table holds", {.objects = 4}, false, false},
        {"2^63 objects", {.objects = uint64_t{1} << 63}, false, false},
        {"2^61 objects of 8-byte offsets: 2^64 bytes, 0 once wrapped", {.offsetSize = 8, .objects = uint64_t{1} << 61}, false, false},
        {"table a byte late: its last offset in the trailer", {.tableAt = 15}, false, false},
        {"table far past the file", {.tableAt = uint64_t{1} << 40}, false, false},
        {"table at 2^64 - 1", {.tableAt = ~uint64_t{0}}, false, false},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> b = binaryList(kSmall, c.layout);
        EXPECT_EQ(BinaryPlistTable::open(b.data(), b.size()).has_value(), c.opens) << c.what;
        const auto objects = BinaryPlistTable::openObjects(b.data(), b.size());
        EXPECT_EQ(objects.has_value(), c.opensObjects) << c.what;
        // A table open for scanning only never hands out references it cannot read.
        if (objects && !c.opens && c.layout.refSize != 1) {
            EXPECT_FALSE(objects->references(0)) << c.what;
        }
    }
    const std::vector<uint8_t> b = binaryList(kSmall);
    EXPECT_FALSE(BinaryPlistTable::open(b.data() + b.size() - 39, 39)) << "no room for a header and a trailer";
    EXPECT_FALSE(BinaryPlistTable::open(nullptr, 100));
}

// Each object's own header: its offset, its kind and the length its marker gives.
TEST(BinaryPlistTableTest, AnObjectsHeaderMustFitInsideTheObjects) {
    // Object 1 is the one under test, the last before the offset table (2 objects of 2 bytes: its
    // contents may run 4 bytes into the table before they reach the trailer).
    const struct {
        const char* what;
        Object object;
        std::map<uint64_t, uint64_t> offsets;
        std::optional<uint8_t> kind;
        std::optional<uint64_t> references;  // how many
        uint64_t unit;                       // the unit of contents()
        std::optional<uint64_t> contents;    // how many units
    } cases[] = {
        {"array of 3", {{0xA3}, {0, 0, 0}}, {}, 0xA, 3, 1, 3},
        {"array of 3, the length in an integer after the marker", {{0xAF, 0x10, 0x03}, {0, 0, 0}}, {}, 0xA, 3, 1, 3},
        {"dictionary of 2 pairs", {{0xD2}, {0, 0, 0, 0}}, {}, 0xD, 4, 1, 2},
        {"set of 1", {{0xC1}, {0}}, {}, 0xC, 1, 1, 1},
        {"length in a 16-byte integer", {{0xAF, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}}, {}, 0xA, {}, 1, {}},
        {"length after a marker that is no integer", {{0xAF, 0x51, 0x03}}, {}, 0xA, {}, 1, {}},
        {"length integer cut off by the trailer", {{0xAF, 0x13, 0, 0}}, {}, 0xA, {}, 1, {}},
        {"references reaching exactly to the trailer", {{0xAF, 0x10, 0x04}}, {}, 0xA, 4, 1, 4},
        {"references one past the trailer", {{0xAF, 0x10, 0x05}}, {}, 0xA, {}, 1, {}},
        {"2^63 dictionary pairs: twice that wraps", {{0xDF, 0x13, 0x80, 0, 0, 0, 0, 0, 0, 0}}, {}, 0xD, {}, 1, {}},
        {"string of 3", {{0x53, 'a', 'b', 'c'}}, {}, 0x5, {}, 1, 3},
        {"UTF-16 string of 4 units in 4 bytes", {{0x64}}, {}, 0x6, {}, 2, {}},
        {"the same counted in bytes", {{0x64}}, {}, 0x6, {}, 1, 4},
        {"offset at the end of the objects", {{0xA0}}, {{1, kAtEnd}}, {}, {}, 1, {}},
        {"offset past the file", {{0xA0}}, {{1, 0xFFFF}}, {}, {}, 1, {}},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> b = binaryList({{{0xA1}, {1}}, c.object}, {.offsets = c.offsets});
        const auto table = BinaryPlistTable::open(b.data(), b.size());
        ASSERT_TRUE(table) << c.what;
        EXPECT_EQ(table->kind(1), c.kind) << c.what;
        const auto refs = table->references(1);
        EXPECT_EQ(refs ? std::optional<uint64_t>(refs->count) : std::nullopt, c.references) << c.what;
        const auto contents = table->contents(1, c.unit);
        EXPECT_EQ(contents ? std::optional<uint64_t>(contents->count) : std::nullopt, c.contents) << c.what;
    }
}

// Our writer uses 1- or 2-byte references; a file may use any size up to 8, and every check must
// read them alike: the same tree counts the same and nests the same.
TEST(BinaryPlistTableTest, ReferencesOfEverySizeReadAlike) {
    // {"a": [x, "a", "b"], "b": [x, "a", "b"]} with x = true: the array shared by both keys.
    const std::vector<Object> dict = {
        {{0xD2}, {1, 2, 3, 3}}, {{0x51, 'a'}}, {{0x51, 'b'}}, {{0xAF, 0x10, 0x03}, {4, 1, 2}}, {{0x09}},
    };
    // `n` one-item arrays, each holding the next (references of 2 bytes or more).
    const auto chain = [](uint64_t n) {
        std::vector<Object> objects;
        for (uint64_t i = 0; i < n; ++i) objects.push_back({{0xA1}, {i + 1}});
        objects.push_back({{0xA0}});
        return objects;
    };
    for (unsigned refSize : {1u, 2u, 3u, 4u, 5u, 7u, 8u}) {
        SCOPED_TRACE(refSize);
        const std::vector<uint8_t> b = binaryList(dict, {.refSize = refSize});
        const auto table = BinaryPlistTable::open(b.data(), b.size());
        ASSERT_TRUE(table);
        const auto refs = table->references(0);
        ASSERT_TRUE(refs);
        std::vector<uint64_t> read;
        for (uint64_t i = 0; i < refs->count; ++i) read.push_back(table->reference(*refs, i));
        EXPECT_EQ(read, (std::vector<uint64_t>{1, 2, 3, 3}));
        // The dictionary, two keys and the shared array of three twice; of those, four strings of
        // a byte and the keys.
        const PlistExpansion expansion = binaryPlistExpansion(b.data(), b.size(), {100, 100});
        EXPECT_EQ(expansion.values, 11u);
        EXPECT_EQ(expansion.bytes, 6u);

        if (refSize == 1) continue;
        // Misread, a reference would name object 0 again and every chain would seem a cycle.
        // chain(n) nests n + 1 containers.
        const PlistReadResult shallow =
            readPropertyList(binaryList(chain(kPlistDepthLimit - 1), {.offsetSize = 4, .refSize = refSize}));
        EXPECT_TRUE(shallow) << shallow.error;
        const PlistReadResult deep =
            readPropertyList(binaryList(chain(kPlistDepthLimit), {.offsetSize = 4, .refSize = refSize}));
        EXPECT_FALSE(deep);
        EXPECT_NE(deep.error.find("nested"), std::string::npos) << deep.error;
    }
}

// A reference size outside 1...8 leaves the references unreadable: the list is refused, whatever
// else it holds.
TEST(BinaryPlistTableTest, AReferenceSizeOutsideOneToEightIsRefused) {
    for (unsigned refSize : {0u, 9u, 255u}) {
        const PlistReadResult read = readPropertyList(binaryList({{{0x53, 'a', 'b', 'c'}}}, {.refSize = refSize}));
        EXPECT_FALSE(read) << refSize;
        EXPECT_NE(read.error.find("malformed"), std::string::npos) << refSize << ": " << read.error;
    }
    const PlistReadResult read = readPropertyList(binaryList({{{0x53, 'a', 0, 'b'}}}, {.refSize = 1}));
    EXPECT_NE(read.error.find("NUL"), std::string::npos) << read.error;
}

}  // namespace
