// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScreenNotifications.h"
#include "ZVDevice.h"
#include "ZVManualBrowser.h"
#include "ZVManualViewController.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/ApplicationNotifications.h"
#include "foundation/NotificationCenter.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"

// Fontconfig keeps its configuration and fonts for the whole process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::Rect;

namespace {

// The screen as the manual page and browser see it: a notification centre that records posts.
struct RecordingScreen : ZVUIIntegrationProtocol {
    // The observers made in the constructor capture this object's address, so it has to stay where
    // it was built: a copy would leave them recording into the original.
    platform::NotificationCenter centre;
    std::vector<std::string> posted;
    std::vector<platform::NotificationCenter::Token> tokens;
    RecordingScreen() {
        // Each name listed here is recorded, and a post under another name goes unnoticed. A new
        // notification must be added to this list before the exact comparisons of posted can catch
        // it.
        for (const char* name : {ZVShowQuickstartNotification, ZVOpenTutorialPresetsNotification,
                                 ZVShowUserManualNotification, ZVShowAudioBridgeManualNotification,
                                 ZVShowWritingTutorialPresetsManualNotification, ZVOpenURLNotification})
            tokens.push_back(centre.addObserver(name, [this, name](const platform::Notification& n) {
                // A post that carries a string is recorded as name, space, text; one that carries
                // nothing or another kind of object gives the name alone, since get_if then
                // returns null.
                const auto* text = std::get_if<std::string>(&n.object);
                posted.push_back(std::string(name) + (text ? " " + *text : ""));
            }));
    }
    // There is no engine behind this screen, so what the tests here exercise has to manage without
    // a facade.
    ZVEngineFacade* vizer() override { return nullptr; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
};

// Replaces the process-wide device facts for the length of a scope. The destructor puts the saved
// facts back even when a failed ASSERT leaves the test early, so one case cannot colour the next.
class DeviceScope {
public:
    DeviceScope(unsigned type, bool portrait) : saved_(ZVDevice::facts()) {
        ZVDeviceFacts facts = saved_;
        facts.deviceType = static_cast<ZVDeviceType>(type);
        // Type 0 gets an empty screen. The other types share one pair of sizes, phones included,
        // so cases differ in type and orientation rather than in real screen size: type 6 upright
        // is 768 by 1024.
        facts.screenBounds = type == 0 ? CGSize{0, 0} : portrait ? CGSize{768, 1024} : CGSize{1024, 768};
        facts.preferredModeSize = CGSize{0, 0};
        ZVDevice::setFacts(facts);
        ZVDevice::setType(static_cast<ZVDeviceType>(type));
    }
    ~DeviceScope() { ZVDevice::setFacts(saved_); }

private:
    ZVDeviceFacts saved_;
};

// A folder of small pages that lives as long as the object. The process id in its name keeps test
// programs running side by side apart, but two objects alive in one process would share the
// folder, and the first destroyed would delete it for both.
class Pages {
public:
    Pages() : root_(std::filesystem::temp_directory_path() / ("corvan-manual-" + std::to_string(::getpid()))) {
        // Makes the root and its subfolder in one call. write() opens files without creating
        // folders, so a name such as "other/Contents.HTML" depends on this.
        std::filesystem::create_directories(root_ / "other");
    }
    ~Pages() { std::filesystem::remove_all(root_); }
    std::string write(const std::string& name, const std::string& html) {
        // The stream is a temporary that closes at the end of this statement, so the page is
        // complete on disk before its path is returned.
        std::ofstream(root_ / name) << html;
        return (root_ / name).string();
    }

private:
    std::filesystem::path root_;
};

// No nib is loaded here, so the wake-up call is made by hand. The caller still sets the frame, and
// the screen where posts matter.
std::shared_ptr<ZVManualBrowser> wokenBrowser() {
    auto browser = std::make_shared<ZVManualBrowser>();
    browser->awakeFromNib();
    return browser;
}

}  // namespace

// The start page (by file name, in any case) shows the manual's title; every other page its own
// title, or its file name when it has none.
TEST(ManualBrowserTest, TitleIsTheManualsOnTheStartPageAndThePagesOwnElsewhere) {
    Pages pages;
    const std::string start = pages.write("contents.html", "<p><a href=\"chapter.html\">Chapter</a></p>");
    // The line break, the doubled spaces and the tab are deliberate: the title is expected
    // trimmed, with each run of white space shown as one space, and in capitals.
    pages.write("chapter.html", "<title>\n  Filters and\tFolds </title><p><a href=\"CONTENTS.html\">up</a></p>");
    // Without a title the file name stands in: the extension goes, underscore and hyphen become
    // spaces, and the rest is put in capitals, giving "NO TITLE HERE".
    pages.write("no_title-here.html", "<p>untitled</p>");
    pages.write("other/Contents.HTML", "<p>another folder</p>");
    auto screen = std::make_shared<RecordingScreen>();
    auto browser = wokenBrowser();
    browser->setUip(screen);
    browser->setFrame(Rect{{0, 0}, 800, 600});
    browser->layoutIfNeeded();

    browser->loadURL(start, "USER MANUAL");
    EXPECT_EQ(browser->shownTitle(), "USER MANUAL");
    browser->webView()->followLink("chapter.html");
    EXPECT_EQ(browser->shownTitle(), "FILTERS AND FOLDS");
    // The link text is handed over directly; the chapter page itself contains no such link.
    browser->webView()->followLink("no_title-here.html");
    EXPECT_EQ(browser->shownTitle(), "NO TITLE HERE");
    // The same file name in another folder, in other letters, counts as the start page.
    browser->webView()->followLink("other/Contents.HTML");
    EXPECT_EQ(browser->shownTitle(), "USER MANUAL");
    // Relative links count from the folder of the shown page, here other/, so the step up is
    // needed to get back to the chapter.
    browser->webView()->followLink("../chapter.html");
    EXPECT_EQ(browser->shownTitle(), "FILTERS AND FOLDS");
    // A failed navigation leaves the title as it was.
    browser->webView()->followLink("missing.html");
    EXPECT_EQ(browser->shownTitle(), "FILTERS AND FOLDS");
    browser->goHome();
    // Home is the exact path given to loadURL, not the page in other/ that also counted as a start
    // page.
    EXPECT_EQ(browser->webView()->currentPath(), start);
    EXPECT_EQ(browser->shownTitle(), "USER MANUAL");

    // The desktop opens the shown page, or a web link of it.
    browser->openInBrowser();
    browser->webView()->followLink("https://example.org/help");
    EXPECT_EQ(screen->posted, (std::vector<std::string>{std::string(ZVOpenURLNotification) + " file://" + start,
                                                         std::string(ZVOpenURLNotification) + " https://example.org/help"}));
}

TEST(ManualBrowserTest, ToolbarHeightFollowsDeviceTypeAndOrientation) {
    struct Case {
        unsigned type;
        bool portrait;
        double height;
    };
    // Neither type nor orientation decides alone: type 6 drops from 74 to 44 when turned to
    // landscape, while type 9 has 44 even upright.
    const Case cases[] = {{6, true, 74}, {6, false, 44}, {11, true, 74}, {9, true, 44}, {19, false, 44}, {0, false, 44}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.portrait ? " portrait" : " landscape"));
        DeviceScope device(c.type, c.portrait);
        auto browser = wokenBrowser();
        // The frame is taller than wide in every case, landscape ones too, so the expected height
        // has to come from the device and not from the view's own shape.
        browser->setFrame(Rect{{0, 0}, 400, 700});
        // This goes to the default centre, not to a screen's; the browser has no screen in this
        // test.
        platform::NotificationCenter::defaultCenter().post(platform::ApplicationDidChangeStatusBarOrientationNotification);
        browser->layoutIfNeeded();
        EXPECT_EQ(browser->toolbarHeight(), c.height);
        EXPECT_EQ(browser->webView()->frame().origin.y, c.height);
    }
}

TEST(ManualPageTest, EntriesPostTheirNotificationsAndColumnsFollowTheDevice) {
    auto screen = std::make_shared<RecordingScreen>();
    auto page = std::make_shared<ZVManualViewController>();
    page->setUip(screen);
    auto container = std::make_shared<platform::ui::ViewNode>(Rect{{0, 0}, 1024, 500});
    container->addSubview(page->view());
    auto panel = page->manualPanel();
    ASSERT_TRUE(panel);
    for (auto* button : {panel->quickstartButton(), panel->tutorialsButton(), panel->userManualButton(),
                         panel->usingAudioBridgeButton(), panel->writingTutorialPresetsButton()})
        button->sendActions(platform::ui::ControlEvent::touchUpInside);
    // Comparing the full list checks the order of the presses, that each button posts once, and
    // that no text travels with the post.
    EXPECT_EQ(screen->posted, (std::vector<std::string>{ZVShowQuickstartNotification, ZVOpenTutorialPresetsNotification,
                                                         ZVShowUserManualNotification, ZVShowAudioBridgeManualNotification,
                                                         ZVShowWritingTutorialPresetsManualNotification}));

    struct Case {
        unsigned type;
        bool portrait;
        // The container's width and the page view's width are separate because they differ on the
        // desktop, where a panel of 1200 lies in a container of 1600.
        double width, panelWidth;
        double tutorialsLeading, manualsLeading, columnWidth, manualsTop;
        bool separatorHidden;
    };
    // For the 700-wide phone, two columns of 252, a gap of 16 on each side of the separator and
    // its width of 1 leave 163, so the margin is 81.5 and the second column starts at 81.5 + 252 +
    // 33 = 366.5. Upright, (400 - 288) / 2 gives 56. On the desktop the second column starts at
    // 600, the middle of the 1200 panel; the container's 1600 would give 800.
    const Case cases[] = {
        // Phones in landscape: two columns centred around the separator.
        {6, false, 700, 700, (700 - 2 * (252 + 16) - 1) / 2.0, 252 + (700 - 2 * (252 + 16) - 1) / 2.0 + 33, 252, 31, false},
        // Phones in portrait: one column, the manuals under the tutorials.
        {6, true, 400, 400, 56, 56, 288, 210, true},
        {12, false, 1024, 1024, 16, 378, 330, 31, false},
        {14, true, 834, 834, 109.7481986284256, 420.5395575761795, 279.7122230529785, 31, false},
        {18, false, 1366, 1366, 223, 543, 288, 31, false},
        // The desktop: centred on the panel's own width.
        {19, false, 1600, 1200, 280, 600, 288, 31, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.portrait ? " portrait" : " landscape"));
        DeviceScope device(c.type, c.portrait);
        container->setFrame(Rect{{0, 0}, c.width, 500});
        page->view()->setFrame(Rect{{0, 0}, c.panelWidth, 500});
        // Called after the device and both frames are set, as the expected values depend on all of
        // them. One panel serves every case, so the two-column case after the upright phone also
        // checks that the separator comes back and the manuals return from 210 to 31.
        panel->updateConstraints();
        const auto& columns = panel->columns();
        EXPECT_DOUBLE_EQ(columns.tutorialsLabelLeading, c.tutorialsLeading);
        EXPECT_DOUBLE_EQ(columns.manualsLabelLeading, c.manualsLeading);
        EXPECT_DOUBLE_EQ(columns.tutorialsLabelWidth, c.columnWidth);
        EXPECT_EQ(columns.manualsLabelTop, c.manualsTop);
        EXPECT_EQ(columns.separatorHidden, c.separatorHidden);
    }
}

// The checks cover drawing and writing the pictures; whether they are readable is for a person to
// judge from the PNG files.
TEST(ManualPageTest, PageAndBrowserDrawReadably) {
    DeviceScope device(19, false);
    auto screen = std::make_shared<RecordingScreen>();
    auto page = std::make_shared<ZVManualViewController>();
    page->setUip(screen);
    auto container = std::make_shared<platform::ui::ViewNode>(Rect{{0, 0}, 1000, 260});
    container->setBackgroundColor(platform::ui::Color{0.086, 0.09, 0.102, 1});
    container->addSubview(page->view());
    page->view()->setFrame(container->bounds());
    container->layoutIfNeeded();
    auto image = platform::ui::renderView(*container, 1.0);
    ASSERT_TRUE(image);
    EXPECT_TRUE(platform::gpu::writePNG(SETTINGS_SNAPSHOT_DIR "/manual_page.png", *image));

    auto browser = wokenBrowser();
    browser->setFrame(Rect{{0, 0}, 1000, 640});
    // Loads the contents page from the source tree, so this picture shows the manual as it stands
    // there.
    browser->loadURL(CORVAN_SOURCE_DIR "/Resources/manuals/tableofcontents.html", "USER MANUAL");
    browser->layoutIfNeeded();
    auto shot = platform::ui::renderView(*browser, 1.0);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(platform::gpu::writePNG(SETTINGS_SNAPSHOT_DIR "/manual_browser.png", *shot));
}
