// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two-column arrangement shared by the MIDI settings page and the controller-map page: where
// the first column (ports and channels, or the map list) starts and how wide it is, and where the
// second column (pitch bend, or the buttons) starts, by device type and orientation.

#include <algorithm>
#include <cmath>
#include <optional>

#include "ZVDevice.h"

struct ZVMidiColumns {
    double firstWidth = 0;     // the first column's width
    double firstLeading = 0;   // its left edge in the panel
    double secondLeading = 0;  // the second column's left edge (one column: the first's)
    bool twoColumns = true;    // false: the second block stands below the first
};

// The inputs of the table besides the device: the width of the panel's superview, the panel's
// own width, and the separator's leading gap and width. `ccMapsPage`: the controller-map page,
// which gives the 10.2-inch tablet the values of the 10.5-inch one. None for a device type the
// table does not know (0 to 2, above 19): the caller keeps its values.
inline std::optional<ZVMidiColumns> ZVMidiColumnLayout(ZVDeviceType type, bool landscape, double superviewWidth,
                                                       double ownWidth, double separatorLeading,
                                                       double separatorWidth, bool ccMapsPage) {
    using namespace ZVDeviceTypes;
    constexpr double kMargin = 16;
    auto pair = [landscape](double l, double p) { return landscape ? l : p; };
    if (type >= iPhone5S && type <= iPhone12Max) {
        if (!landscape) {
            const double leading = (superviewWidth - 288) / 2;
            return ZVMidiColumns{288, leading, leading, false};
        }
        const double leading = (superviewWidth - 2 * (separatorLeading + 252) - separatorWidth) / 2;
        return ZVMidiColumns{252, leading, leading + 252 + 2 * separatorLeading + separatorWidth, true};
    }
    if (type == iPad102Inch && ccMapsPage) type = iPadPro105Inch;
    switch (type) {
        case iPad83Inch: return ZVMidiColumns{pair(330, 279), pair(16, 80), pair(378, 390), true};
        case iPad: return ZVMidiColumns{288, pair(16, 80), pair(336, 400), true};
        case iPad102Inch:
            return ZVMidiColumns{279.7122, pair(58.2734, 109.7482), pair(369.0647, 420.5396), true};
        case iPadPro105Inch: return ZVMidiColumns{288, pair(60, 113), pair(380, 433), true};
        case iPad109Inch:
        case iPadPro11Inch: return ZVMidiColumns{pair(309.2374, 288), pair(64.4245, 113), pair(408.0216, 433), true};
        case iPadPro: return ZVMidiColumns{288, pair(223, 16), pair(543, 336), true};
        case Mac: {
            const double leading = ownWidth * 0.5 - 320;
            if (leading >= kMargin) return ZVMidiColumns{288, leading, leading + 320, true};
            // A narrow window: both columns narrow alike between the margins.
            const double column = std::max(0.0, std::floor((ownWidth - 2 * kMargin - 32) / 2));
            return ZVMidiColumns{column, kMargin, kMargin + column + 32, true};
        }
        default: return std::nullopt;
    }
}
