// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How large a property list would become once read, measured on its bytes before any tree is
// built: how many values, and how many bytes of strings, keys and data. A binary list may name one
// object from many places; every use becomes a copy of its own, so a few hundred bytes can stand for
// more values, or a 64 KB data object for more bytes, than memory holds. The counts stop at a limit.

#include <cstddef>
#include <cstdint>

namespace platform {

// More values than any list of ours comes near; a list above it is refused unread.
constexpr uint64_t kPlistNodeLimit = 1'000'000;
// More bytes of strings, keys and data than any list of ours comes near (the largest, a factory
// preset's saved state, holds under 10 KB; preferences and resources less); a list above it is
// refused unread. A list that shares nothing holds about its file's size, so the limit bites on
// shared objects. It is the size of the largest preferences file read: a store holding more could
// not be read back from the XML it writes anyway.
constexpr uint64_t kPlistByteLimit = uint64_t{16} << 20;

// What a list would expand to: its values (keys included) and the bytes of its strings, keys and
// data as the tree holds them (strings as UTF-8).
struct PlistExpansion {
    uint64_t values = 0;
    uint64_t bytes = 0;
};

// The expansion of a binary list, each shared object counted at every use. Each count stops at its
// limit + 1 once past it, and the walk stops once either count has passed, so that the other one
// is then only a lower bound; a reference cycle gives both limits + 1. Limits below 2^64 - 1.
// Takes time and memory in proportion to the size of the file, whatever the counts. A damaged table
// counts as empty: the reader itself refuses it.
PlistExpansion binaryPlistExpansion(const uint8_t* bytes, size_t size, PlistExpansion limit);

// The expansion of an XML list: its elements below <plist> and the text of its strings, keys and
// data (data as the bytes its base64 decodes to, at most), each count saturating at its limit + 1.
// XML has no shared references, so both follow the size of the text; a tag inside a comment counts
// too, and an entity as the characters it is written with, which can only err towards refusing.
PlistExpansion xmlPlistExpansion(const char* text, size_t size, PlistExpansion limit);

}  // namespace platform
