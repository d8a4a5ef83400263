// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The splash the desktop window shows while the panel's resources load at start: the program's
// name and a progress bar that advances once per widget the panel configures. The count a full
// start takes is the desktop's number below; a start that takes another number says so in the
// log as the splash goes (a changed panel shows up there, not as a bar that stops short).

#include <cstdint>
#include <memory>

#include "ZVSplashViewController.h"

namespace corvan {

// The widgets a full start of the panel configures (the panel's and the strips' layouts as the
// build draws them), each one step of the bar. A change to those layouts changes the number: the
// splash's warning on the next start gives the new one.
inline constexpr uint32_t kStartupSteps = 5649;

// The splash, its view filling `width` x `height` points: the name over a hidden progress bar, which
// the splash shows and starts at 0 as it appears.
std::shared_ptr<ZVSplashViewController> makeStartupSplash(double width, double height);

}  // namespace corvan
