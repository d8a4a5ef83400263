// SPDX-License-Identifier: GPL-3.0-or-later
// The settings overlay open over the whole main screen (real engine, generated panel) in a
// 1600 x 1000 window: the screen's set-up embeds it with the audio configuration page, the
// screen's settings show it below the toolbar, and the composed window is written as PNG.

#include <gtest/gtest.h>

#include <string>

#include "MainScreenRig.h"
#include "ZVConfigurationViewController.h"
#include "ZVSettingsContainer.h"
#include "ZVSettingsViewController.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/gestures/TouchDriver.h"

namespace {

constexpr double kSnapshotWidth = 1600, kSnapshotHeight = 1000;

// Brightness (0 to 765) of a window point in the composed image.
int brightnessAt(const platform::gpu::ImageRGBA& image, double x, double y) {
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
    return int(p[0]) + p[1] + p[2];
}

}  // namespace

TEST(SettingsOverlaySnapshot, OpensOverTheMainScreenWithTheConfigurationPage) {
    platform::ui::TouchDriver driver;  // its clock runs the fades
    MainScreenRig rig(CORVAN_BUILD_RESOURCES, kSnapshotHeight);
    ZVCorvanViewController& screen = *rig.screen;
    screen.view()->setFrame({{0, 0}, kSnapshotWidth, kSnapshotHeight});
    screen.metalView()->setFrame(CGRectMake(0, 0, kSnapshotWidth, kSnapshotHeight));
    ASSERT_TRUE(rig.start());

    auto container = std::dynamic_pointer_cast<ZVSettingsContainer>(screen.parts().settingsOverlay);
    ASSERT_TRUE(container);
    EXPECT_EQ(screen.parts().settingsContainer, container);
    auto controller = std::dynamic_pointer_cast<ZVSettingsViewController>(container->embeddedViewController());
    ASSERT_TRUE(controller);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZVConfigurationViewController>(
        controller->pageController(ZVSettingsTab::configuration)));
    EXPECT_FALSE(screen.settingsShown());

    screen.showSettings();
    driver.advance(0.3);
    screen.layoutViewIfNeeded();  // the run loop's layout pass
    ASSERT_TRUE(screen.settingsShown());
    EXPECT_EQ(container->alpha(), 1);
    // Below the toolbar, over the whole width, as high as the room allows.
    const double toolbar = screen.visibleToolbarHeight();
    EXPECT_EQ(container->frame().origin.y, toolbar);
    EXPECT_EQ(container->frame().width, kSnapshotWidth);
    EXPECT_EQ(container->frame().height, std::min(550.0, double(screen.maxPanelHeight()) - toolbar));
    EXPECT_EQ(screen.visiblePanelHeight(), container->getPreferredHeight());

    auto image = platform::ui::renderView(*screen.view(), 1.0);
    ASSERT_TRUE(image);
    for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
    const std::string path = std::string(OVERLAY_SNAPSHOT_DIR) + "/settings-overlay.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());

    // The overlay's dark ground covers the panel where nothing of it is drawn; the selected
    // header is white.
    const platform::ui::Rect f = container->frame();
    EXPECT_LT(brightnessAt(*image, f.origin.x + 1000, f.origin.y + f.height - 4), 120);
    auto panel = controller->settingsPanel();
    const platform::ui::Rect header = panel->header(ZVSettingsTab::configuration)->frame();
    const platform::ui::Rect group = panel->sectionHeaders()->frame();
    EXPECT_GT(brightnessAt(*image, f.origin.x + group.origin.x + header.origin.x + 4,
                           f.origin.y + group.origin.y + header.origin.y + 4),
              700);

    // The about page, to look at as well.
    panel->settingsHeaderPressed(panel->header(ZVSettingsTab::about).get());
    screen.layoutViewIfNeeded();
    auto about = platform::ui::renderView(*screen.view(), 1.0);
    ASSERT_TRUE(about);
    for (size_t k = 3; k < about->pixels.size(); k += 4) about->pixels[k] = 255;
    const std::string aboutPath = std::string(OVERLAY_SNAPSHOT_DIR) + "/settings-overlay-about.png";
    EXPECT_TRUE(platform::gpu::writePNG(aboutPath, *about));
    std::printf("snapshot: %s\n", aboutPath.c_str());
}
