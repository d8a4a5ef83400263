// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The controller strips' layout files: "ControllersUITop_<device>" with the arpeggiator and the
// ribbon, "ControllersUIBottom_<device>" with the compact and expanded piano and scale keyboards.
// Coordinates are layout pixels at render scale 1; each root is as wide as the strip's view, so
// the keyboards and the ribbon grow with the window while the controls keep their size.

#include <string>
#include <vector>

namespace art {

// The device parts the strips' file names end with ("Mac.xml": the desktop program's type).
const std::vector<std::string>& stripDeviceParts();

std::string topStripLayout();
std::string bottomStripLayout();

// Root heights in layout pixels.
constexpr double kKeyboardStripHeight = 190, kKeyboardBigStripHeight = 270;
constexpr double kArpeggiatorStripHeight = 180, kRibbonStripHeight = 150;

}  // namespace art
