// SPDX-License-Identifier: GPL-3.0-or-later
// The share tab inside the settings overlay over the whole main screen (real engine, generated
// panel) in a 1600 x 1000 window, with a cloud folder holding a few files: the page, then the
// presets browser popped over its button, each written as PNG to look at.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "MainScreenRig.h"
#include "ZVSettingsContainer.h"
#include "ZVSettingsViewController.h"
#include "ZVShareViewController.h"
#include "cloud/CloudDocument.h"
#include "foundation/BackgroundQueue.h"
#include "foundation/MainQueue.h"
#include "foundation/UserDefaults.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/gestures/TouchDriver.h"

namespace {

// The screen's view, its metal view and the bounds given to `popoverFrame` share this size, so the
// popover limits are checked against the same window that is drawn.
constexpr double kShareShotWidth = 1600, kShareShotHeight = 1000;

void shareShotFile(const std::filesystem::path& path) {
    // An ofstream does not create missing folders, so the parents are made first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

bool shareShotWrite(platform::ui::ViewNode& root, const std::string& name) {
    auto image = platform::ui::renderView(root, 1.0);
    if (!image) return false;
    // Each pixel is four bytes with alpha last, at indices 3, 7, 11 and so on. Setting it to 255
    // makes the PNG opaque, so half-covered areas do not show the viewer's background.
    for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
    const std::string path = std::string(SHARE_SNAPSHOT_DIR) + "/" + name;
    std::printf("snapshot: %s\n", path.c_str());
    return platform::gpu::writePNG(path, *image);
}

}  // namespace

TEST(ShareSnapshot, ThePageAndABrowserInsideTheOverlay) {
    platform::ui::TouchDriver driver;
    MainScreenRig rig(CORVAN_BUILD_RESOURCES, kShareShotHeight);
    // mkdtemp overwrites the six X's in place, so this must be a writable array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/corvan-share-shot-XXXXXX";
    const std::filesystem::path container = ::mkdtemp(pattern);
    const std::filesystem::path docs = container / "Documents";
    // Two presets lie directly in the presets folder and the others in Leads and Pads. The bank
    // list checked further down follows from this layout.
    for (const char* f : {"presets/Glass Bells.crvp", "presets/Sub Bass.crvp", "presets/Leads/Saw Lead.crvp",
                          "presets/Leads/Sync Lead.crvp", "presets/Pads/Slow Strings.crvp",
                          "arpeggios/Up Down.crva", "ccmaps/Faders.crvc"})
        shareShotFile(docs / f);
    // Stored before the rig starts, so the setting is already there when the screen and its share
    // page come up.
    platform::UserDefaults::standardUserDefaults()->setObject(platform::PlistValue(container.string()),
                                                              platform::cloud::kCloudFolderKey);

    ZVCorvanViewController& screen = *rig.screen;
    screen.view()->setFrame({{0, 0}, kShareShotWidth, kShareShotHeight});
    screen.metalView()->setFrame(CGRectMake(0, 0, kShareShotWidth, kShareShotHeight));
    ASSERT_TRUE(rig.start());
    auto container_ = std::dynamic_pointer_cast<ZVSettingsContainer>(screen.parts().settingsOverlay);
    ASSERT_TRUE(container_);
    auto controller = std::dynamic_pointer_cast<ZVSettingsViewController>(container_->embeddedViewController());
    ASSERT_TRUE(controller);
    auto page = std::dynamic_pointer_cast<ZVShareViewController>(controller->pageController(ZVSettingsTab::share));
    ASSERT_TRUE(page);

    screen.showSettings();
    driver.advance(0.3);
    auto settings = controller->settingsPanel();
    // The header's handler is called directly instead of through a touch. The layout pass after it
    // brings the frames up to date before they are read.
    settings->settingsHeaderPressed(settings->header(ZVSettingsTab::share).get());
    screen.layoutViewIfNeeded();
    ZVSharePanel& panel = *page->sharePanel();
    // Every control lies inside the page, above its scrolling height.
    const platform::ui::Rect area = settings->sectionPanels()->frame();
    // The content's lower edge must fit the height that the constraint gives the share section, or
    // the lowest controls would be cut off.
    EXPECT_LE(panel.contentBottom(), settings->constraints().shareContainerHeight.constant());
    for (const auto& view : panel.subviews()) {
        EXPECT_GE(view->frame().origin.x, 0);
        EXPECT_LE(view->frame().origin.x + view->frame().width, area.width);
    }
    EXPECT_EQ(panel.cloudFolderField->text(), container.string());
    EXPECT_TRUE(shareShotWrite(*screen.view(), "share-page.png"));

    // The presets browser, drawn where it pops over its button.
    panel.browsePatchesButton->sendActions(platform::ui::ControlEvent::touchUpInside);
    // Background work can queue main-thread work, which can start background work again. Each
    // round lets the background finish and then runs what it queued; four rounds cover the chain.
    for (int i = 0; i < 4; ++i) {
        platform::BackgroundQueue::global().waitUntilIdle();
        platform::MainQueue::shared().runPending();
    }
    auto browser = panel.patchesTVC();
    EXPECT_EQ(screen.presentedViewController(), browser);
    // The empty name is the bank of the presets that lie outside any subfolder.
    EXPECT_EQ(panel.banks(), (std::vector<std::string>{"", "Leads", "Pads"}));
    const platform::ui::Rect frame = browser->popoverFrame({kShareShotWidth, kShareShotHeight});
    // The point {0, 0} is the button's own top left corner, so the popover has to start below the
    // button's top edge.
    const platform::ui::Point button = panel.browsePatchesButton->convertToWindow({0, 0});
    EXPECT_GT(frame.origin.y, button.y);
    EXPECT_GE(frame.origin.x, 0);
    EXPECT_LE(frame.origin.x + frame.width, kShareShotWidth);
    // The picture is drawn from the screen's root view, so the popover is hung there by hand at
    // its computed frame and taken out again afterwards.
    std::shared_ptr<platform::ui::ViewNode> popover = browser->view();
    popover->setFrame(frame);
    screen.view()->addSubview(popover);
    screen.view()->layoutIfNeeded();
    EXPECT_TRUE(shareShotWrite(*screen.view(), "share-browser.png"));
    popover->removeFromSuperview();
    screen.dismissViewControllerAnimated(false);

    // The standard defaults are shared by the whole process, so a key left behind would point
    // later tests at a deleted folder.
    platform::UserDefaults::standardUserDefaults()->removeObjectForKey(platform::cloud::kCloudFolderKey);
    // With an error code `remove_all` reports a failure instead of throwing, so a leftover file
    // does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(container, ignored);
}
