// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main screen's video overlay (the nib "SocialVideo"): dims the screen while a performance
// video is prepared and shows the composer's progress text and bar, and how the build ended.
// The composer reports from its own thread; the overlay takes each report on the main thread.

#include <memory>
#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "ui/views/ViewNode.h"

class ZVUIIntegrationProtocol;
namespace platform::ui {
class LabelView;
class ProgressView;
}  // namespace platform::ui

class ZVSocialVideoOverlay : public platform::ui::ViewNode, public std::enable_shared_from_this<ZVSocialVideoOverlay> {
public:
    // Registers the nib "SocialVideo" (once); its owner is the screen, whose centre the overlay follows.
    static void registerNib();

    ZVSocialVideoOverlay();
    ~ZVSocialVideoOverlay() override;

    // Follows the composer's notifications on the screen's centre (main thread). The screen is
    // held weakly: the overlay may outlive it inside the screen's own view tree.
    void observe(std::weak_ptr<ZVUIIntegrationProtocol> screen);
    const std::string& message() const;
    double progress() const;

    void layoutSubviews() override;

private:
    // A report taken on the main thread: the text, and the bar (negative: left as it is).
    void show(const std::string& message, double progress);

    std::shared_ptr<platform::ui::ViewNode> card_;
    std::shared_ptr<platform::ui::LabelView> label_;
    std::shared_ptr<platform::ui::ProgressView> bar_;
    std::weak_ptr<ZVUIIntegrationProtocol> screen_;
    std::vector<platform::NotificationCenter::Token> tokens_;
};
