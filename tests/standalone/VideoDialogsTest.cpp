// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's performance-video dialogs over the real main screen: the title asked
// when the screen wants it, the answers going back to the screen, and the notices.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MainScreenRig.h"
#include "ScreenNotifications.h"
#include "StandaloneVideoDialogs.h"
#include "foundation/MainQueue.h"
#include "ui/controllers/AlertViewController.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The screen's display link keeps the main queue busy for ever: run only what is queued now.
void runQueued() { platform::MainQueue::shared().runPending(); }

// The alert the screen shows; its actions are tapped through the controller, which dismisses it.
std::shared_ptr<platform::ui::AlertViewController> shownAlert(ZVCorvanViewController& screen) {
    return std::dynamic_pointer_cast<platform::ui::AlertViewController>(screen.presentedViewController());
}

}  // namespace

TEST(VideoDialogs, TheTitleDialogAnswersTheScreenAndEachNoticeClosesTheVideo) {
    MainScreenRig rig(CORVAN_BUILD_RESOURCES);
    ASSERT_TRUE(rig.setUp());
    ZVCorvanViewController& screen = *rig.screen;
    platform::NotificationCenter& centre = *screen.notificationCenter();
    int closed = 0;
    auto token = centre.addObserver(ZVVideoCreationClosedNotification, [&](const platform::Notification&) { ++closed; });
    {
        StandaloneVideoDialogs dialogs(rig.screen);

        // The title: cancelling it ends the video and closes it.
        centre.post(ZVVideoCreationShowTitleDialogNotification);
        runQueued();
        auto alert = shownAlert(screen);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alert()->title(), StandaloneVideoDialogs::kTitleDialogTitle);
        ASSERT_TRUE(alert->alert()->textField());
        EXPECT_EQ(alert->alert()->actionTitles(), (std::vector<std::string>{"Cancel", "Make Video"}));
        EXPECT_TRUE(alert->tapAction("Cancel"));
        EXPECT_EQ(closed, 1);
        EXPECT_FALSE(screen.presentedViewController());

        // Making the video leaves it open: the build goes on behind the screen's overlay.
        centre.post(ZVVideoCreationShowTitleDialogNotification);
        runQueued();
        alert = shownAlert(screen);
        ASSERT_TRUE(alert);
        alert->alert()->type("Night Drive");
        EXPECT_TRUE(alert->tapAction("Make Video"));
        EXPECT_EQ(closed, 1);

        // Each notice has one key, which closes the video.
        const std::pair<const char*, const char*> notices[] = {
            {ZVVideoCreationShowNoAudioDialogNotification, "NO RECORDING"},
            {ZVVideoCreationFinishedNotification, "VIDEO SAVED"},
            {ZVVideoCreationErrorNotification, "VIDEO NOT MADE"},
        };
        for (const auto& [name, title] : notices) {
            SCOPED_TRACE(title);
            const int before = closed;
            centre.post(name);
            runQueued();
            alert = shownAlert(screen);
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->alert()->title(), title);
            EXPECT_FALSE(alert->alert()->message().empty());
            EXPECT_TRUE(alert->tapAction("OK"));
            EXPECT_EQ(closed, before + 1);
        }

        // A failure's notice says why when the composer gave a reason (what to install).
        centre.post(ZVVideoCreationErrorNotification, {},
                    {{"reason", std::string("making a video needs FFmpeg's libraries; install them with: "
                                            "sudo apt install libavcodec59")}});
        runQueued();
        alert = shownAlert(screen);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alert()->title(), "VIDEO NOT MADE");
        EXPECT_NE(alert->alert()->message().find("Making a video needs FFmpeg's libraries; install them with: "
                                                 "sudo apt install libavcodec59"),
                  std::string::npos)
            << alert->alert()->message();
        EXPECT_TRUE(alert->tapAction("OK"));

        // A notice from the composer's worker waits for the main queue.
        centre.post(ZVVideoCreationFinishedNotification);
    }
    // The dialogs went away before the main queue ran: nothing is shown.
    runQueued();
    EXPECT_FALSE(screen.presentedViewController());
    centre.removeObserver(token);
}
