// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The colours of the panels' drawn buttons and list cells. Constants: made once, shared by every
// button and cell.

#include "ui/text/Font.h"

namespace ZVPanelColours {

using platform::ui::Color;

inline constexpr Color background{0.95, 0.95, 1.0, 0.165};
inline constexpr Color backgroundHighlighted{0.97, 0.97, 1.0, 0.265};
inline constexpr Color border{1.0, 0.98, 0.97, 0.494};
inline constexpr Color borderHighlighted{1.0, 0.99, 0.98, 0.694};
inline constexpr Color softWhite{1.0, 1.0, 1.0, 0.7};
inline constexpr Color brightWhite{1.0, 1.0, 1.0, 0.9};
inline constexpr Color darkInk{0.086, 0.09, 0.102, 1.0};
inline constexpr Color cellHighlightedText{0.063, 0.067, 0.071, 1.0};
inline constexpr Color clear{0.0, 0.0, 0.0, 0.0};

}  // namespace ZVPanelColours
