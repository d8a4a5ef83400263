// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/text/AttributedString.h"

#include <glib.h>

#include "ui/text/TextUtf8.h"

namespace platform::ui {

AttributedString::AttributedString(std::string text, const TextAttributes& whole) : text_(std::move(text)) {
    // Counted as the label shows it: each invalid sequence is one replacement character.
    const std::string valid = detail::validText(text_);
    const size_t characters = size_t(g_utf8_strlen(valid.data(), gssize(valid.size())));
    addAttributes(0, characters, whole);
}

void AttributedString::addAttributes(size_t location, size_t length, const TextAttributes& attributes) {
    if (length == 0) return;
    runs_.push_back(AttributeRun{location, length, attributes});
}

namespace detail {

std::string validText(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    std::string out(valid);  // g_utf8_make_valid turns NUL bytes into U+FFFD, so this copies it all
    g_free(valid);
    return out;
}

}  // namespace detail

}  // namespace platform::ui
