// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text-style table: the property list "VectorProperties" of the framework's resources, whose
// keys are style names and whose values are dictionaries of "TextSize", "TextOffset", "TextColor",
// "TextFont", "TextAlignment", "TextLayout", "TextLines", "TextHeader" and "TextParagraph". Size and
// offset keys carry a suffix chosen by the device class.
//
// The table is read once per resource folder and kept for the life of the process: styles are
// applied to every label the screens build, and reading the file each time was the cost.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/PropertyList.h"

// The built-in styles other widgets ask for by code.
enum ZVTextStyle : int {
    ZVTextStyleDefault = 0,
    ZVTextStyleHeader = 1,
    ZVTextStyleHeaderLeft = 2,
    ZVTextStyleHeaderRight = 3,
    ZVTextStyleControl = 4,
    ZVTextStyleControlBelow = 5,
    ZVTextStyleControlBottomEdge = 6,
    ZVTextStyleControlLeft = 7,
    ZVTextStyleControlRight = 8,
    ZVTextStyleTooltipLeft = 9,
    ZVTextStyleTooltipRight = 10,
};

class ZVTextStyles {
public:
    // The style name of a code; "Default" for any code outside 1..10.
    static std::string styleNameForCode(int code);
    // The suffixes of "TextSize" and "TextOffset" for the device in use ("" for none).
    static std::string textSizeType();
    static std::string textOffsetType();

    // The whole table, or null when the resource is missing or is no dictionary (logged once per
    // resource folder). Main thread.
    static std::shared_ptr<const platform::PlistValue> table();
    // Forgets the table (and which warnings were logged), so the next call reads the file again
    // (tests that rewrite it).
    static void purgeCache();
    // Logs a warning about the table's contents once per distinct message: a layout of many labels
    // naming one missing style says so once.
    static void warnOnce(const std::string& message);
    // How often the file has been read since the process started.
    static uint64_t readCount();
};
