#pragma once
// Text as Pango takes it: valid UTF-8 without NUL bytes.

#include <string>

namespace platform::ui::detail {

// Invalid bytes and NUL bytes become U+FFFD.
std::string validText(const std::string& text);

}  // namespace platform::ui::detail
