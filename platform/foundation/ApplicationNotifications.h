#pragma once
// Application lifecycle notifications, posted by the shell on the process-wide centre.

namespace platform {

// The application is about to come back to the foreground.
inline constexpr const char* ApplicationWillEnterForegroundNotification = "ApplicationWillEnterForeground";

}  // namespace platform
