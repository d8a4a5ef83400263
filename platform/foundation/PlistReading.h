// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the two property-list readers (binary and XML) share: their bounds and the words of their
// refusals. Both read without recursion, and check every bound before they build anything.

#include <cstddef>
#include <cstdint>
#include <string>

#include "PlistExpansion.h"

namespace platform {

// Nesting deeper than this is refused. The readers build the tree without recursion, but the tree's
// own destruction, copies and comparisons recurse, as do the walks of its users and the library that
// writes lists; our deepest list nests under ten levels. Read, copied, compared and destroyed at
// this depth a tree takes less than the 16 KB of the smallest thread stack there is
// (PTHREAD_STACK_MIN; a host's threads have 128 KB or more), measured in an optimised build.
constexpr size_t kPlistDepthLimit = 64;

struct PlistReadLimits {
    size_t depth = kPlistDepthLimit;
    uint64_t values = kPlistNodeLimit;
    uint64_t bytes = kPlistByteLimit;
};

namespace plist_text {

inline constexpr char kNested[] = "property list nested too deeply";
inline constexpr char kNul[] = "property list holds a NUL character in a string or key";
inline constexpr char kNotUtf8[] = "property list holds a string that is not valid UTF-8";
inline constexpr char kDate[] = "property list holds a date, which is not supported";
inline constexpr char kUid[] = "property list holds a keyed-archive reference, which is not supported";
inline constexpr char kUnknown[] = "property list holds a value of unknown type";

inline std::string tooManyValues(uint64_t limit) {
    return "property list would expand to more than " + std::to_string(limit) + " values";
}
inline std::string tooManyBytes(uint64_t limit) {
    return "property list would expand to more than " + std::to_string(limit) + " bytes";
}

// Whether `size` bytes are UTF-8 (shortest forms only, no surrogates).
bool isUtf8(const char* text, size_t size);

}  // namespace plist_text

}  // namespace platform
