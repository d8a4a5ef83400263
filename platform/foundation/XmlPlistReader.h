// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reader of XML property lists: one pass over the text with an explicit stack of the open
// arrays and dictionaries, so that nesting is bounded while the text is read and no tree deeper
// than the limit is ever built. Comments, processing instructions, the document type, CDATA
// sections and the five named and all numeric character references are understood; anything else
// that is no property list is refused. Time follows the length of the text.

#include <cstddef>

#include "PlistReading.h"
#include "PropertyList.h"

namespace platform {

PlistReadResult readXmlPropertyList(const char* text, size_t size, const PlistReadLimits& limits = {});

}  // namespace platform
