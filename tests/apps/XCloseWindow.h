// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window closed as a window manager closes it when the user clicks its close button. Kept apart
// from the tests, so that Xlib's macros (None, Bool, Status) stay out of their sources.
#include <string>

// Sends WM_DELETE_WINDOW to every top-level window of class `windowClass` on `display`; the number
// of windows it went to (0 when the display cannot be opened).
int closeWindowsOfClass(const std::string& display, const std::string& windowClass);
