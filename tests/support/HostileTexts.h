// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text files made to stall a reader whose work grows faster than the file, made here rather than
// kept as large files:
//
// presetOfManyValues(bytes, value): a preset whose globals hold entries of the quoted `value`
// under unknown keys until the text reaches `bytes`, then a name and an octave the reader must
// still reach.
// layoutOfComments(count, inside): a layout holding `count` comments "<!--inside-->" before one
// view named "after".
// layoutNestedIn(count, opening): a layout with one view "top" around `count` elements opened
// with `opening` (never closed), the innermost a view named "lost".

#include <cstddef>
#include <string>

inline std::string presetOfManyValues(size_t bytes, const std::string& value = "v") {
    std::string text = "{\n\t\"globals\": {\n\t\t\"ver\": 2,\n";
    for (size_t i = 0; text.size() < bytes; ++i) text += "\t\t\"k" + std::to_string(i) + "\": \"" + value + "\",\n";
    return text + "\t\t\"name\": \"Far\",\n\t\t\"octave\": 24,\n\t},\n\t\"params\": {\n\t},\n\t\"wires\": {\n\t}\n}\n";
}

inline std::string layoutOfComments(size_t count, const std::string& inside = " ") {
    std::string text = "<UI>";
    for (size_t i = 0; i < count; ++i) text += "<!--" + inside + "-->";
    return text + "<View name=\"after\"/></UI>";
}

inline std::string layoutNestedIn(size_t count, const std::string& opening = "<a>") {
    std::string text = "<UI><View name=\"top\">";
    for (size_t i = 0; i < count; ++i) text += opening;
    return text + "<View name=\"lost\"/>";
}
