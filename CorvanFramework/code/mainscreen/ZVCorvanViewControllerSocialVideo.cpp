// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's performance video composer and its video overlay nib.

#include "ZVCorvanViewController.h"
#include "ZVSocialVideo.h"
#include "ZVSocialVideoOverlay.h"

void ZVCorvanViewController::embedSocialVideo() {
    ZVSocialVideoOverlay::registerNib();
    if (socialVideo_) return;
    socialVideo_ = std::make_shared<ZVSocialVideo>(std::static_pointer_cast<ZVUIIntegrationProtocol>(self()));
}
