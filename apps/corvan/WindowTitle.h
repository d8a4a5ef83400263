// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's title. SDL converts a title for X11's properties through the C locale the program
// keeps, which drops the UTF-8 title (_NET_WM_NAME keeps its old value) and writes the UTF-8 bytes
// into the legacy WM_NAME as if they were Latin-1; on X11 both are written here instead.

#include <string>

struct SDL_Window;

namespace corvan {

// Sets the title of `window` (none: nothing): _NET_WM_NAME as UTF-8 and WM_NAME as latin1Title().
void setWindowTitle(SDL_Window* window, const std::string& utf8);

}  // namespace corvan
