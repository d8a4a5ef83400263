// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reader of binary property lists ("bplist00"). One pass walks the whole object graph from the
// top object with an explicit stack and stops at the first bad thing: a reference outside the
// table, an object outside the file or of a kind the tree has no place for, nesting past the limit,
// a container inside itself, a string with a NUL or that is no text, or more values or bytes than
// the limits once every use of a shared object is counted. Only a list that passes is built, again
// without recursion. Time and memory stay in proportion to the file's size and the limits.

#include <cstddef>
#include <cstdint>

#include "PlistReading.h"
#include "PropertyList.h"

namespace platform {

PlistReadResult readBinaryPropertyList(const uint8_t* bytes, size_t size, const PlistReadLimits& limits = {});

}  // namespace platform
