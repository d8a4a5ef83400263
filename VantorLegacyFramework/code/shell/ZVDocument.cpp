// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVDocument.h"

#include <glib.h>

// Converts a document between text and raw bytes, loading bytes that are not valid UTF-8 as empty
// text.
std::vector<uint8_t> ZVDocument::contentsForType() const { return std::vector<uint8_t>(content.begin(), content.end()); }

bool ZVDocument::loadFromContents(const std::vector<uint8_t>& bytes) {
    const auto* text = reinterpret_cast<const gchar*>(bytes.data());
    // The length is passed because the bytes carry no terminating zero.
    content = g_utf8_validate(text, gssize(bytes.size()), nullptr) ? std::string(bytes.begin(), bytes.end()) : std::string();
    return true;
}
