// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The performance video's pictures, loaded by file name at one pixel per point: the soft brush
// stamps the waveform is painted with and the strip behind the waveform and the title.

#include <vector>

#include "Artwork.h"

namespace art {

// "waveform-brush0.png" to "waveform-brush4.png" and "waveform-background.png".
std::vector<Sprite> videoSprites();

}  // namespace art
