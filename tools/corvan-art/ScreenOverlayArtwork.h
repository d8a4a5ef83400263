// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dimming picture the desktop program lays over the panel while the presets panel or the
// settings overlay is up ("screen-overlay.png", stretched over the panel area).

#include "Artwork.h"

namespace art {

Sprite screenOverlayPicture();

}  // namespace art
