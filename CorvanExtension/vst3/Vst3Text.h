// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// VST3's UTF-16 strings from and to the UTF-8 text the rest of the plug-in speaks.

#include <cstddef>
#include <string>

namespace corvan::vst3 {

// `text` into `to` of `capacity` UTF-16 units, cut at a whole character and always terminated.
void copyUtf16(char16_t* to, size_t capacity, const std::string& text);
// A terminated UTF-16 string (at most `capacity` units read) as UTF-8; unpaired surrogates become
// U+FFFD.
std::string utf8Of(const char16_t* text, size_t capacity = 4096);
// `text` into a char array, cut and terminated.
void copyText(char* to, size_t capacity, const std::string& text);

}  // namespace corvan::vst3
