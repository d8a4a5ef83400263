// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The silence warning's words and the place of its icon in the desktop toolbar.

#include <string>

#include "ui/gestures/Geometry.h"

enum class SilenceWarning : int;

struct SilenceWords {
    std::string title;
    std::string text;
};

// What the dialog says: a held key that is not heard, or an input that goes nowhere (an effect).
SilenceWords silenceWords(SilenceWarning kind);

// The icon in the toolbar's free stretch: centred, smaller when the stretch is narrow, and empty
// (width 0) when a legible triangle would not fit beside the tempo readout and the undo key.
platform::ui::Rect silenceIconInSlot(const platform::ui::Rect& slot);
