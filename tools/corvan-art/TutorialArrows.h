#pragma once
// The arrows a tutorial step puts around each control it names: four sides for an upright
// control, four corners for a rotated one. Each sprite is drawn at the size the highlight widget
// shows it, with the arrow's tip just outside the control's focus frame.

#include <vector>

#include "Artwork.h"

namespace art {

std::vector<Sprite> tutorialArrowSprites();  // "arrow-highlight-<side or corner>.png"

}  // namespace art
