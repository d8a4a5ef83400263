// SPDX-License-Identifier: GPL-3.0-or-later
// The screen overlay: its constraints and content mode per device class and orientation, and the
// picture that is loaded only while it shows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ZVDevice.h"
#include "ZVScreenOverlay.h"
#include "gpu/Image.h"

using platform::ui::ContentMode;
using platform::ui::Rect;

namespace {

// Checks how ZVScreenOverlay derives its content mode, width, leading and height from the device
// and the hosting screen, and that it holds its picture only while shown. PanelScreen is that
// host: it answers the panel sizes from fields the tests change, and has no engine or shader
// manager. A test sets the device facts, builds an overlay with makeOverlay, calls
// updateConstraints() and compares. The facts are process-wide, so the fixture resets them after
// each test. BundleFolder points the resource lookup at a temporary folder for the picture test.
class PanelScreen : public ZVWidgetIntegrationProtocol {
public:
    platform::NotificationCenter* centre = nullptr;
    unsigned width = 1180, visible = 700, maximum = 740;
    double toolbar = 60;

    ZVEngineFacade* vizer() override { return nullptr; }
    platform::NotificationCenter* notificationCenter() override { return centre; }
    ZVShaderManager* shaderManager() override { return nullptr; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
    unsigned visiblePanelWidth() override { return width; }
    unsigned visiblePanelHeight() override { return visible; }
    unsigned maxPanelHeight() override { return maximum; }
    double visibleToolbarHeight() override { return toolbar; }
};

void useDevice(ZVDeviceType type, bool landscape) {
    ZVDeviceFacts facts;
    facts.deviceType = type;
    // Orientation comes from which side is longer. All types get the same two sizes, so
    // differences between cases of one orientation come from the type.
    facts.screenBounds = landscape ? CGSize{1024, 768} : CGSize{768, 1024};
    ZVDevice::setFacts(facts);
}

// The values the interface builder gives, so that "unchanged" is visible.
constexpr double kLeading = 5, kWidth = 777, kHeight = 333;
// A case that expects this mode says the overlay left it alone; the modes it sets itself in these
// tests are scaleToFill and topLeft.
constexpr ContentMode kMode = ContentMode::scaleAspectFit;

std::shared_ptr<ZVScreenOverlay> makeOverlay(const std::shared_ptr<PanelScreen>& screen) {
    auto overlay = std::make_shared<ZVScreenOverlay>(Rect{{0, 20}, 100, 100});
    // The overlay does not own the screen: the caller must keep it alive, or the panel's sizes
    // become unknown.
    overlay->setWip(screen);
    // Setting a value also connects the constraint. One that is never set stays nullopt, and
    // updateConstraints() does not fill it in.
    overlay->setOverlayLeading(kLeading);
    overlay->setOverlayWidth(kWidth);
    overlay->setOverlayHeight(kHeight);
    overlay->setContentMode(kMode);
    // Comes after the properties, as in nib loading, where outlets are connected before
    // awakeFromNib is called.
    overlay->awakeFromNib();
    return overlay;
}

class ScreenOverlayTest : public ::testing::Test {
protected:
    void TearDown() override { ZVDevice::setFacts(ZVDeviceFacts{}); }
    // GoogleTest builds a new fixture for each test, so changed sizes or a reset screen do not
    // carry over.
    std::shared_ptr<PanelScreen> screen = std::make_shared<PanelScreen>();
};

TEST_F(ScreenOverlayTest, ConstraintsFollowDeviceClassAndOrientation) {
    using namespace ZVDeviceTypes;
    const auto scaleToFill = ContentMode::scaleToFill, topLeft = ContentMode::topLeft;
    // Expected results; kWidth, kLeading and kHeight stand for "not touched". The phones that get
    // a width keep their height, the iPads and the Mac take the panel height, and the last two
    // entries change nothing at all.
    struct Case {
        ZVDeviceType type;
        bool landscape;
        ContentMode mode;
        double width, leading, height;
    };
    // Panel height: 700 visible + 60 toolbar, at most 740.
    const Case cases[] = {
        {iPhone5S, true, kMode, 1024, -214, kHeight},    {iPhone5S, false, kMode, 1024, 0, kHeight},
        {iPhone6, true, kMode, 1024, -116, kHeight},     {iPhone6, false, kMode, 1024, 0, kHeight},
        {iPhone6Plus, true, kMode, 1024, -131, kHeight}, {iPhone6Plus, false, kMode, 1024, -368, kHeight},
        {iPhoneX, true, kMode, 1024, -91, kHeight},      {iPhoneX, false, kMode, 1024, -367, kHeight},
        {iPhone12Max, true, kMode, 1024, -91, kHeight},  {iPhone12Max, false, kMode, 1024, -367, kHeight},
        {iPad83Inch, true, scaleToFill, 1133, 0, 740},   {iPad83Inch, false, topLeft, 1024, -15, 740},
        {iPad, true, kMode, 1024, 0, 740},               {iPad, false, kMode, 1024, 0, 740},
        {iPad102Inch, true, scaleToFill, 1180, 0, 740},  {iPad102Inch, false, topLeft, 1180, 0, 740},
        {iPadPro11Inch, true, scaleToFill, 1180, 0, 740}, {Mac, false, topLeft, 1180, 0, 740},
        // (Type 0 with a known screen is classified from the screen, so it is not a case here.)
        {iPhoneSmall, false, kMode, kWidth, kLeading, kHeight}, {2, true, kMode, kWidth, kLeading, kHeight},
    };
    for (const Case& c : cases) {
        useDevice(c.type, c.landscape);
        // A new overlay for each case: a reused one would carry the previous case's results, and
        // "unchanged" could not be told.
        auto overlay = makeOverlay(screen);
        overlay->updateConstraints();
        const std::string what = "type " + std::to_string(c.type) + (c.landscape ? " landscape" : " portrait");
        EXPECT_EQ(overlay->contentMode(), c.mode) << what;
        EXPECT_EQ(overlay->overlayWidth(), c.width) << what;
        EXPECT_EQ(overlay->overlayLeading(), c.leading) << what;
        EXPECT_EQ(overlay->overlayHeight(), c.height) << what;
        // The frame is placed by the constraints.
        EXPECT_EQ(overlay->frame().origin.x, c.leading) << what;
        // No constraint governs the vertical position, so y stays as constructed.
        EXPECT_EQ(overlay->frame().origin.y, 20) << what;
        EXPECT_EQ(overlay->frame().width, c.width) << what;
        EXPECT_EQ(overlay->frame().height, c.height) << what;
    }
}

TEST_F(ScreenOverlayTest, PanelHeightIsVisiblePanelAndToolbarUpToTheLargest) {
    struct Case {
        unsigned visible, maximum;
        double toolbar, height;
    };
    // 700 + 60 = 760 is cut to 740 in the first case and fits under 900 in the second. 500 + 0
    // stays 500, and 700 + 0.5 is cut to 700.
    const Case cases[] = {{700, 740, 60, 740}, {700, 900, 60, 760}, {500, 900, 0, 500}, {700, 700, 0.5, 700}};
    useDevice(ZVDeviceTypes::iPad, true);
    for (const Case& c : cases) {
        screen->visible = c.visible;
        screen->maximum = c.maximum;
        screen->toolbar = c.toolbar;
        auto overlay = makeOverlay(screen);
        overlay->updateConstraints();
        EXPECT_EQ(overlay->overlayHeight(), c.height) << c.visible << " + " << c.toolbar << " / " << c.maximum;
    }

    // Without its screen the panel's sizes are unknown: those constraints keep their values.
    useDevice(ZVDeviceTypes::iPadPro, true);
    auto overlay = makeOverlay(screen);
    // Drops the last owner, so the overlay finds no screen although one was set.
    screen.reset();
    overlay->updateConstraints();
    EXPECT_EQ(overlay->overlayWidth(), kWidth);
    EXPECT_EQ(overlay->overlayHeight(), kHeight);
    // Changed from 5 to 0 even so, because the leading depends on the device alone.
    EXPECT_EQ(overlay->overlayLeading(), 0);

    // An unconnected constraint stays unconnected and leaves that side of the frame alone.
    auto loose = std::make_shared<ZVScreenOverlay>(Rect{{3, 4}, 50, 60});
    loose->updateConstraints();
    EXPECT_EQ(loose->overlayWidth(), std::nullopt);
    EXPECT_EQ(loose->frame().origin.x, 3);
    EXPECT_EQ(loose->frame().width, 50);
}

// A resources root of its own for the main bundle while it lives.
class BundleFolder {
public:
    BundleFolder() {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/corvan-overlay-XXXXXX";
        const char* made = mkdtemp(pattern);
        root = made ? made : "";
        const char* old = std::getenv("CORVAN_RESOURCES_DIR");
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (old) previous = old;
        setenv("CORVAN_RESOURCES_DIR", root.c_str(), 1);
    }
    ~BundleFolder() {
        // A variable that was not set before is removed again and not left behind empty, since the
        // two can mean different things to a reader.
        if (previous) {
            setenv("CORVAN_RESOURCES_DIR", previous->c_str(), 1);
        } else {
            unsetenv("CORVAN_RESOURCES_DIR");
        }
        // With an error code remove_all reports failure without throwing, which would end the
        // program if it left a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void writePicture(uint32_t width, uint32_t height) const {
        platform::gpu::ImageRGBA image;
        image.width = width;
        image.height = height;
        // Four bytes a pixel, so 8 by 6 gives 192. Widening the first factor makes the whole
        // product size_t, not 32-bit.
        image.pixels.assign(size_t{width} * height * 4, 200);
        // A fatal failure returns from this helper only; the calling test carries on.
        ASSERT_TRUE(platform::gpu::writePNG(root + "/screen-overlay.png", image));
    }
    std::string root;
    std::optional<std::string> previous;
};

TEST_F(ScreenOverlayTest, PictureIsLoadedOnceWhileShownAndDroppedWhenHidden) {
    // Must exist before the overlay is first shown, as the picture is looked up at that moment.
    BundleFolder bundle;
    bundle.writePicture(8, 6);
    auto overlay = makeOverlay(screen);
    EXPECT_TRUE(overlay->clipsToBounds());
    overlay->setHidden(true);
    EXPECT_FALSE(overlay->image().has_value());

    overlay->setHidden(false);
    ASSERT_TRUE(overlay->image().has_value());
    // A copy, so the later comparison does not follow whatever the overlay holds by then.
    const platform::ui::Image first = *overlay->image();
    EXPECT_EQ(first.size(), (platform::ui::Size{8, 6}));
    EXPECT_FALSE(overlay->isHidden());

    // Showing again reads nothing: the picture on disk changed, the one shown did not.
    bundle.writePicture(4, 4);
    overlay->setHidden(false);
    EXPECT_TRUE(*overlay->image() == first);

    overlay->setHidden(true);
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_FALSE(overlay->image().has_value());
    overlay->setHidden(false);
    // Hiding dropped the 8 by 6 picture, so this showing reads the file again and finds the 4 by 4
    // one.
    EXPECT_EQ(overlay->image()->size(), (platform::ui::Size{4, 4}));

    // Without the file the overlay shows, empty.
    overlay->setHidden(true);
    std::filesystem::remove(bundle.root + "/screen-overlay.png");
    overlay->setHidden(false);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_FALSE(overlay->image().has_value());
}

}  // namespace
