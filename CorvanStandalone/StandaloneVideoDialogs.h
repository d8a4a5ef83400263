// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop program's dialogs around a performance video: the title asked before the build,
// the notice when there is no recording, and the outcome (saved or failed). The main screen asks
// for them by notification; the answers go back through the screen, and closing a dialog tells
// the screen so that it takes its video overlay away.

#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"

class ZVCorvanViewController;

class StandaloneVideoDialogs {
public:
    explicit StandaloneVideoDialogs(const std::shared_ptr<ZVCorvanViewController>& screen);
    ~StandaloneVideoDialogs();
    StandaloneVideoDialogs(const StandaloneVideoDialogs&) = delete;
    StandaloneVideoDialogs& operator=(const StandaloneVideoDialogs&) = delete;

    static constexpr const char* kTitleDialogTitle = "PERFORMANCE VIDEO";
    static constexpr const char* kMakeVideoAction = "Make Video";
    static constexpr const char* kCancelAction = "Cancel";
    static constexpr const char* kOkAction = "OK";

    // The failure notice's text: the composer's reason when the notification carries one.
    static std::string errorNotice(const platform::Notification& notification);

private:
    void showTitleDialog();
    void showNotice(const char* title, const char* message);

    std::weak_ptr<ZVCorvanViewController> screen_;
    platform::NotificationCenter* centre_ = nullptr;
    std::vector<platform::NotificationCenter::Token> tokens_;
    // Observers run on the composer's worker too; the dialogs are made on the main queue, and a
    // dialog queued after this object went away does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
