// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text mapped character by character with one of glib's UTF-8 functions (upper case, case folding),
// whatever bytes it holds.

#include <glib.h>

#include <string>

namespace platform::ui {

// A glib mapping of UTF-8 text to a new string the caller frees with g_free: g_utf8_strup,
// g_utf8_strdown, g_utf8_casefold.
using Utf8Mapping = gchar* (*)(const gchar* text, gssize length);

// `text` mapped; bytes that are not UTF-8 (a name read from a folder may hold some) become U+FFFD
// first, as glib's functions take only valid text.
std::string utf8Mapped(const std::string& text, Utf8Mapping mapping);

}  // namespace platform::ui
