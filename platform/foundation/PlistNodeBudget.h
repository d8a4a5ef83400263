// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How many values a property list would become once read, counted on its bytes before any tree is
// built. A binary list may name one object from many places; every use becomes a value of its own,
// so a few hundred bytes can stand for more values than memory holds. The counts stop at a limit.

#include <cstddef>
#include <cstdint>

namespace platform {

// More values than any list of ours comes near; a list above it is refused unread.
constexpr uint64_t kPlistNodeLimit = 1'000'000;

// The values (keys included) a binary list would give, each shared object counted at every use;
// `limit + 1` once the count passes `limit`, and also for a reference cycle. Takes time in
// proportion to the size of the file, whatever the count. A damaged table counts as small: the
// reader itself refuses it.
uint64_t binaryPlistNodeCount(const uint8_t* bytes, size_t size, uint64_t limit);

// The values (keys included) an XML list would give: its elements below <plist>, saturating at
// `limit + 1`. XML has no shared references, so the count follows the text; a tag inside a comment
// counts too, which can only err towards refusing.
uint64_t xmlPlistNodeCount(const char* text, size_t size, uint64_t limit);

}  // namespace platform
