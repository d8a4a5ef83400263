// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window and the screens it is on, as SDL reports them, and the window as the platform's main
// screen.

#include <SDL.h>

#include <optional>
#include <vector>

#include "InterfaceScale.h"
#include "WindowPlacement.h"

namespace corvan {

// The window as the platform's main screen: the desktop idiom at the window's size and scale.
void installWindowAsScreen(double width, double height, double scale, int refreshRate);

// The interface's scale in a window, by the request and the screen it is on (InterfaceScale.h).
InterfaceScale windowScale(SDL_Window* window, double systemScale, const ScaleRequest& request);

// The work areas of the screens (less the desktop's panels), the primary one first.
std::vector<WindowRect> workAreas();

// The window as the user sees it placed: its frame, the window manager's decorations included
// (the saved place puts the frame back where it was; SDL places a new window's frame there).
WindowRect windowFrame(SDL_Window* window);

// The INTERFACE SCALE setting, none when AUTOMATIC.
std::optional<double> scaleSetting();

}  // namespace corvan
