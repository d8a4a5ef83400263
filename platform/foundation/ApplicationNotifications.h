// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Application lifecycle notifications, posted by the desktop program (or a test) on the
// process-wide centre.

namespace platform {

// The application is about to come back to the foreground.
inline constexpr const char* ApplicationWillEnterForegroundNotification = "ApplicationWillEnterForeground";
// The application went to the background (its window was minimised or hidden).
inline constexpr const char* ApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackground";
// The application is about to quit.
inline constexpr const char* ApplicationWillTerminateNotification = "ApplicationWillTerminate";
// The screen's orientation changed.
inline constexpr const char* ApplicationDidChangeStatusBarOrientationNotification =
    "ApplicationDidChangeStatusBarOrientation";

}  // namespace platform
