// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The X resources of the display the program opens its window on (RESOURCE_MANAGER, as `xrdb`
// loads them): the desktop sets its scale there (Xft.dpi).

#include <optional>
#include <string>

namespace corvan {

// The resources' text; none when there is no X display (DISPLAY unset, a Wayland session without
// one, a build without Xlib) or it holds none.
std::optional<std::string> xResourcesText();

}  // namespace corvan
