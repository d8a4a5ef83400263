// SPDX-License-Identifier: GPL-3.0-or-later
// The performance video on the main screen: the screen makes its composer at set-up, and a video
// asked for without a recording shows the overlay and asks the host
// application for its dialog.

#include <gtest/gtest.h>

#include "MainScreenRig.h"
#include "ScreenNotifications.h"
#include "ZVSocialVideo.h"
#include "ZVSocialVideoOverlay.h"

TEST(SocialVideoScreenTest, VideoWithoutARecordingShowsTheOverlayAndAsksForTheNoAudioDialog) {
    MainScreenRig rig(CORVAN_BUILD_RESOURCES, 720);
    ASSERT_TRUE(rig.setUp());
    ZVCorvanViewController& screen = *rig.screen;
    auto composer = std::dynamic_pointer_cast<ZVSocialVideo>(screen.socialVideo());
    ASSERT_TRUE(composer);

    platform::NotificationCenter& centre = *screen.notificationCenter();
    std::vector<std::string> seen;
    for (const char* name : {ZVHidePresetsPanelNotification, ZVVideoCreationNoAudioNotification,
                             ZVVideoCreationShowNoAudioDialogNotification, ZVVideoCreationStartedNotification})
        centre.addObserver(name, [&seen](const platform::Notification& n) { seen.push_back(n.name); });
    centre.post(ZVSocialVideoInitNotification);
    // The strips' display links keep the queue busy: run what is queued, not until idle.
    for (int i = 0; i < 3; ++i) platform::MainQueue::shared().runPending();
    // The screen observed the no-audio report before this test: its dialog request comes first.
    EXPECT_EQ(seen, (std::vector<std::string>{ZVHidePresetsPanelNotification, ZVVideoCreationShowNoAudioDialogNotification,
                                              ZVVideoCreationNoAudioNotification}));
    auto overlay = std::dynamic_pointer_cast<ZVSocialVideoOverlay>(screen.socialVideoView());
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->message(), "Performance video");
    EXPECT_FALSE(composer->isBusy());
    EXPECT_FALSE(composer->hasScreenshot());
}
