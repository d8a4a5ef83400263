// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tutorial's marks on the panel: the arrows around a control a step points at and the hint at
// the screen's edge toward a section out of view. Sprites of the panel's controls atlas, drawn at
// the panel's half scale.

#include <vector>

#include "Artwork.h"

namespace art {

// "arrow-highlight-<side or corner>.png" (eight) and "focus-hint.png".
std::vector<Sprite> tutorialSprites();

}  // namespace art
