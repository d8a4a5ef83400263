// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/text/Utf8Mapped.h"

namespace platform::ui {

// Repairs the bytes into valid UTF-8, maps that copy, and frees both glib strings once the result
// is copied; a null result gives an empty string.
std::string utf8Mapped(const std::string& text, Utf8Mapping mapping) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    gchar* mapped = valid ? mapping(valid, -1) : nullptr;
    std::string out = mapped ? mapped : "";
    g_free(mapped);
    g_free(valid);
    return out;
}

}  // namespace platform::ui
