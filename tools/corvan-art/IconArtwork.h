// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's icon for the desktop's menus and file managers: a faceplate with one of the
// panel's knobs and its printed scale, made of the same drawing pieces as the panel.

#include <string>

#include "Artwork.h"

namespace art {

// The icon at `size` pixels square.
Picture iconPicture(int size);

// The icon as an SVG document (the full-detail drawing through Cairo's SVG surface); empty when
// the surface cannot be made.
std::string iconSvg();

}  // namespace art
