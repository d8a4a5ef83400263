// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sprite names built from a layout's name pattern ("wheel-%d", "pedal-%@"). The pattern comes
// from a layout file, so it is never handed to printf as it stands: only one conversion of the
// expected kind is filled in, "%%" stays a percent sign, and a pattern with any other conversion
// (or a second one) gives an empty name, which no atlas knows.

#include <cstdint>
#include <string>

// One integer conversion (%d or %i, with flags, width and length modifiers).
std::string zvSpriteNameWithInteger(const std::string& pattern, int64_t value);
// One text conversion (%@ or %s, with flags and width).
std::string zvSpriteNameWithText(const std::string& pattern, const std::string& text);
