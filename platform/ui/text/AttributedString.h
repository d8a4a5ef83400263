// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text with attributes on ranges. Ranges count Unicode characters (code points), not bytes; ranges
// reaching past the end are cut at the end, later runs win where runs overlap.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/text/Font.h"

namespace platform::ui {

struct TextAttributes {
    std::optional<Font> font;                 // none: the label's font
    std::optional<Color> foregroundColor;     // none: the label's text colour
    std::optional<Color> backgroundColor;     // a highlight behind the glyphs of the range
    bool operator==(const TextAttributes&) const = default;
};

struct AttributeRun {
    size_t location = 0;  // first character
    size_t length = 0;    // characters
    TextAttributes attributes;
    bool operator==(const AttributeRun&) const = default;
};

class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(std::string text) : text_(std::move(text)) {}
    AttributedString(std::string text, const TextAttributes& whole);

    // The plain UTF-8 text.
    const std::string& string() const { return text_; }
    const std::vector<AttributeRun>& runs() const { return runs_; }
    bool hasAttributes() const { return !runs_.empty(); }

    // Adds attributes to [location, location + length) characters; an empty range adds nothing.
    void addAttributes(size_t location, size_t length, const TextAttributes& attributes);

    bool operator==(const AttributedString&) const = default;

private:
    std::string text_;
    std::vector<AttributeRun> runs_;
};

}  // namespace platform::ui
