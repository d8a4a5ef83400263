// SPDX-License-Identifier: GPL-3.0-or-later
// The scales page over the product patch's engine and a small screen that writes posted masks
// into the parameter, as the main screen does: what the page shows for the patch's mask, the
// flows through the two tables and the note toggles, the tables opening and closing, the lock,
// and the page drawn as PNG to look at.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Notifications.h"
#include "PatchRig.h"
#include "ScopedDataDirs.h"
#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVDevice.h"
#include "ZVEngineFacade.h"
#include "ZVScalesViewController.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/Window.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::IndexPath;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::TableView;

namespace {

// The screen the page works with: the engine's facade, a private centre, and the main screen's
// answer to a posted mask (the parameter takes it). Records what was posted.
class ScalesTestScreen : public ZVUIIntegrationProtocol {
public:
    explicit ScalesTestScreen(Vizer* engine) : facade(engine), vizer_(engine) {
        token = centre.addObserver(ZVSetScaleMaskNotification, [this](const platform::Notification& note) {
            const int* mask = std::get_if<int>(&note.object);
            posted.push_back(mask ? *mask : -1);
            if (mask) vizer_->modularValueInstant(std::string("plexa_keyboard_scale_s"), static_cast<float>(*mask));
        });
    }
    ZVEngineFacade* vizer() override { return &facade; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }

    ZVVizerFacade facade;
    platform::NotificationCenter centre;
    std::vector<int> posted;
    platform::NotificationCenter::Token token = 0;

private:
    Vizer* vizer_;
};

// The device the page is shown on: its type, and the page's size (a phone's screen is as tall as
// the page is, so it stands in the same orientation).
struct ScalesDevice {
    ZVDeviceType type = ZVDeviceTypes::Mac;
    double width = 1024, height = 560;
};

// The product patch's engine, the screen, and the page in a window, pressed through the touch
// driver.
struct ScalesRig {
    ScalesDevice device;
    std::filesystem::path root;
    std::unique_ptr<ScopedDataDirs> dirs;
    PatchRig engine;
    std::shared_ptr<ScalesTestScreen> screen;
    std::shared_ptr<ZVScalesViewController> page = std::make_shared<ZVScalesViewController>();
    platform::ui::Window window{platform::ui::Size{device.width, device.height}};
    platform::ui::TouchDriver touches;

    explicit ScalesRig(float mask = 4095, ScalesDevice shownOn = {}) : device(shownOn) {
        ZVDeviceFacts facts;
        facts.deviceType = device.type;
        if (device.type != ZVDeviceTypes::Mac) facts.screenBounds = CGSize{device.width, device.height};
        ZVDevice::setFacts(facts);
        ZVDevice::setType(device.type);
        char pattern[] = "/tmp/corvan-scales-XXXXXX";
        root = mkdtemp(pattern);
        dirs = std::make_unique<ScopedDataDirs>(root);
        platform::MainQueue::shared().setMainThread();
        engine.start();
        vizer().modularValueInstant(std::string("plexa_keyboard_scale_s"), mask);
        screen = std::make_shared<ScalesTestScreen>(engine.vizer.get());
        page->setUip(screen);
        window.setRootViewController(page);
        touches.setWindow(&window);
        page->layoutViewIfNeeded();
        settle();
    }
    ~ScalesRig() {
        touches.setWindow(nullptr);
        window.setRootViewController(nullptr);
        page.reset();
        settle();
        screen.reset();
        engine.tearDown();
        dirs.reset();
        ZVDevice::setFacts(ZVDeviceFacts{});
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void settle() { platform::MainQueue::shared().runUntilIdle(); }
    Vizer& vizer() { return *engine.vizer; }
    ZVScalesPanel& panel() { return *page->scalesPanel(); }
    TableView& scales() { return *panel().scalesTable(); }
    TableView& roots() { return *panel().rootsTable(); }

    // A finger on the middle of a view, then the tables' fades run out.
    void press(platform::ui::ViewNode& view) {
        const Rect f = view.frame();
        touches.tap({view.superview()->convertToWindow(Point{f.origin.x + f.width / 2, f.origin.y + f.height / 2})});
        touches.advance(0.2);
        settle();
    }
    void pressNote(int n) { press(*panel().findNoteButton(n)); }
    // The button opens its table, the row is tapped, the fade runs out.
    void choose(platform::ui::Button& button, TableView& table, size_t row) {
        press(button);
        ASSERT_FALSE(table.isHidden());
        table.tapRowAtIndexPath(IndexPath::forRow(row));
        touches.advance(0.2);
        settle();
    }
    void chooseScale(const std::string& name) {
        const int64_t row = page->scalesTableViewManager()->scaleManager().getScaleIndex(name);
        ASSERT_NE(row, ZVScaleManager::kNotFound) << name;
        choose(*panel().scaleButton(), scales(), static_cast<size_t>(row));
    }
    void chooseRoot(size_t row) { choose(*panel().rootButton(), roots(), row); }

    // "scale / root": what the two buttons show.
    std::string titles() {
        return panel().scaleButton()->title().value_or("?") + " / " + panel().rootButton()->title().value_or("?");
    }
    // The mask the note buttons stand for.
    int selectedMask() {
        int mask = 0;
        for (int n = 0; n < 12; ++n)
            if (panel().isNoteButtonSelected(n)) mask |= 1 << n;
        return mask;
    }
    void syncFromEngine() {
        screen->centre.post(ZVSyncSettingsNotification);
        settle();
    }
};

std::optional<size_t> selectedRow(const TableView& table) {
    auto path = table.indexPathForSelectedRow();
    return path ? std::optional<size_t>(path->row) : std::nullopt;
}

}  // namespace

TEST(ScalesPage, ShowsThePatchMaskOnceLoadedAndFollowsSyncSettings) {
    ScalesRig rig;
    EXPECT_EQ(rig.panel().uip(), rig.screen);
    EXPECT_EQ(rig.panel().frame().width, rig.device.width);
    EXPECT_EQ(rig.selectedMask(), 4095);
    EXPECT_EQ(rig.titles(), "CHROMATIC / C");
    EXPECT_TRUE(rig.scales().isHidden());
    EXPECT_TRUE(rig.roots().isHidden());

    struct Case {
        float value;
        int mask;
        const char* titles;
    };
    const Case cases[] = {
        {1256.6f, 1257, "MAJ BLUES / D#"},
        {float(0x840), 0x840, "5TH / B"},
        {1709, 1709, "IONIAN / A#"},
        {0, 0, "- / -"},
        {2709, 2709, "- / -"},
        {1, 1, "- / -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        rig.vizer().modularValueInstant(std::string("plexa_keyboard_scale_s"), c.value);
        rig.syncFromEngine();
        EXPECT_EQ(rig.selectedMask(), c.mask);
        EXPECT_EQ(rig.titles(), c.titles);
    }
    // A sync reads; it posts nothing.
    EXPECT_TRUE(rig.screen->posted.empty());
}

// A page whose screen went away stops listening with it and is freed without trouble.
TEST(ScalesPage, APageWithoutItsScreenIgnoresSyncAndPressesPostNothing) {
    ScalesRig rig;
    const size_t observers = rig.screen->centre.observerCount();
    rig.page->setUip(nullptr);
    rig.panel().setUip(nullptr);
    EXPECT_EQ(rig.screen->centre.observerCount(), observers - 1);
    rig.vizer().modularValueInstant(std::string("plexa_keyboard_scale_s"), 129.0f);
    rig.syncFromEngine();
    EXPECT_EQ(rig.selectedMask(), 4095);
    rig.pressNote(0);
    EXPECT_TRUE(rig.screen->posted.empty());
    EXPECT_EQ(rig.titles(), "- / -");  // the page still names what its buttons show
}

TEST(ScalesPage, DorianThenRootDPostsTheMajorSetAndASyncNamesItIonian) {
    ScalesRig rig;
    rig.chooseScale("DORIAN");
    EXPECT_EQ(rig.screen->posted, std::vector<int>{1709});
    EXPECT_EQ(rig.titles(), "DORIAN / C");
    EXPECT_EQ(rig.selectedMask(), 1709);
    EXPECT_TRUE(rig.scales().isHidden());
    EXPECT_EQ(selectedRow(rig.scales()), 2u);

    rig.chooseRoot(2);
    EXPECT_EQ(rig.screen->posted, (std::vector<int>{1709, 2741}));
    EXPECT_EQ(rig.titles(), "DORIAN / D");
    EXPECT_EQ(rig.selectedMask(), 2741);
    EXPECT_TRUE(rig.roots().isHidden());
    EXPECT_FLOAT_EQ(rig.vizer().getParamValue("plexa_keyboard_scale_s"), 2741.0f);

    rig.syncFromEngine();
    EXPECT_EQ(rig.titles(), "IONIAN / C");
    EXPECT_EQ(rig.selectedMask(), 2741);
    EXPECT_EQ(rig.screen->posted.size(), 2u);
}

TEST(ScalesPage, ARootBeforeAnyScaleIsTheChromaticScaleOnIt) {
    ScalesRig rig(129);
    EXPECT_EQ(rig.titles(), "5TH / C");
    rig.chooseRoot(4);
    EXPECT_EQ(rig.screen->posted, std::vector<int>{4095});
    EXPECT_EQ(rig.selectedMask(), 4095);
    EXPECT_EQ(rig.titles(), "CHROMATIC / E");
}

// Each press toggles one note and posts the whole set; the buttons name the set when a scale
// makes it.
TEST(ScalesPage, NoteTogglesPostTheSetAndNameIt) {
    struct Case {
        const char* name;
        std::vector<int> presses;  // from all twelve on
        int mask;
        const char* titles;
    };
    const Case cases[] = {
        {"every note off", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, "- / -"},
        {"C, E and G# left", {1, 2, 3, 5, 6, 7, 9, 10, 11}, 0x111, "MAJ 3RD / C"},
        {"B off", {11}, 2047, "- / -"},
        {"G and D off", {7, 2}, 4095 & ~(1 << 7) & ~(1 << 2), "- / -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScalesRig rig;
        for (int n : c.presses) rig.pressNote(n);
        ASSERT_EQ(rig.screen->posted.size(), c.presses.size());
        EXPECT_EQ(rig.screen->posted.back(), c.mask);
        EXPECT_EQ(rig.selectedMask(), c.mask);
        EXPECT_EQ(rig.titles(), c.titles);
        EXPECT_FLOAT_EQ(rig.vizer().getParamValue("plexa_keyboard_scale_s"), float(c.mask));
    }
    // Back to all twelve.
    ScalesRig rig;
    rig.pressNote(3);
    rig.pressNote(3);
    EXPECT_EQ(rig.screen->posted, (std::vector<int>{4095 & ~(1 << 3), 4095}));
    EXPECT_EQ(rig.titles(), "CHROMATIC / C");
}

// Note presses change the buttons, not the scale manager's choice: the next root generates the
// scale chosen last in the table.
TEST(ScalesPage, ARootAfterNotePressesUsesTheScaleLastChosen) {
    ScalesRig rig;
    rig.chooseScale("MAJ PENTA");
    EXPECT_EQ(rig.titles(), "MAJ PENTA / C");
    rig.pressNote(11);
    EXPECT_EQ(rig.screen->posted.back(), 2709);
    EXPECT_EQ(rig.titles(), "- / -");
    rig.chooseRoot(2);
    EXPECT_EQ(rig.titles(), "MAJ PENTA / D");
    EXPECT_EQ(rig.screen->posted.back(), (1 << 2) | (1 << 4) | (1 << 6) | (1 << 9) | (1 << 11));
}

TEST(ScalesPage, TheTablesOpenOneAtATimeOnTheButtonsTitle) {
    ScalesRig rig(1257);  // MAJ BLUES on D#
    platform::ui::Button& scaleButton = *rig.panel().scaleButton();
    platform::ui::Button& rootButton = *rig.panel().rootButton();

    rig.press(rootButton);
    EXPECT_FALSE(rig.roots().isHidden());
    EXPECT_EQ(rig.roots().alpha(), 1.0);
    EXPECT_EQ(selectedRow(rig.roots()), 3u);
    // The scale button closes the root table and opens its own on MAJ BLUES.
    rig.press(scaleButton);
    EXPECT_TRUE(rig.roots().isHidden());
    EXPECT_FALSE(rig.scales().isHidden());
    EXPECT_EQ(selectedRow(rig.scales()), 8u);
    // Pressed again, it closes its table without a choice.
    rig.press(scaleButton);
    EXPECT_TRUE(rig.scales().isHidden());
    EXPECT_TRUE(rig.screen->posted.empty());
    EXPECT_EQ(rig.titles(), "MAJ BLUES / D#");

    // A title that is no row ("-") leaves the table's selection as it was.
    rig.pressNote(0);
    ASSERT_EQ(rig.titles(), "- / -");
    rig.press(scaleButton);
    EXPECT_EQ(selectedRow(rig.scales()), 8u);
    rig.press(rootButton);
    EXPECT_TRUE(rig.scales().isHidden());
    EXPECT_EQ(selectedRow(rig.roots()), 3u);

    // A tap beyond the rows chooses nothing.
    EXPECT_FALSE(rig.roots().tapRowAtIndexPath(IndexPath::forRow(12)));
    EXPECT_EQ(rig.screen->posted.size(), 1u);
}

TEST(ScalesPage, TheTablesCells) {
    ScalesRig rig;
    rig.press(*rig.panel().scaleButton());
    rig.page->layoutViewIfNeeded();
    ASSERT_EQ(rig.scales().numberOfRowsInSection(0), 22u);
    ASSERT_EQ(rig.roots().numberOfRowsInSection(0), 12u);
    auto scaleCell = rig.scales().cellForRowAtIndexPath(IndexPath::forRow(0));
    ASSERT_TRUE(scaleCell);
    EXPECT_EQ(scaleCell->reuseIdentifier(), "ScaleCell");
    EXPECT_EQ(scaleCell->textLabel()->text(), "CHROMATIC");
    EXPECT_EQ(scaleCell->textLabel()->font(), rig.panel().scaleButton()->titleFont());
    rig.press(*rig.panel().rootButton());
    rig.page->layoutViewIfNeeded();
    auto rootCell = rig.roots().cellForRowAtIndexPath(IndexPath::forRow(1));
    ASSERT_TRUE(rootCell);
    EXPECT_EQ(rootCell->reuseIdentifier(), "RootCell");
    EXPECT_EQ(rootCell->textLabel()->text(), "C#");
    EXPECT_EQ(rootCell->textLabel()->textAlignment(), platform::ui::TextAlignment::Center);
    EXPECT_EQ(rig.page->rootsTableViewManager()->getRootName(11), "B");
    EXPECT_EQ(rig.page->rootsTableViewManager()->getRootName(12), std::nullopt);
}

TEST(ScalesPage, TheLockTogglesTheEnginesScaleLock) {
    ScalesRig rig;
    ZVScaleLockButton& lock = *rig.panel().lockButton();
    EXPECT_FALSE(lock.isSelected());
    EXPECT_FALSE(rig.vizer().isScaleLocked());
    rig.press(lock);
    EXPECT_TRUE(lock.isSelected());
    EXPECT_TRUE(rig.vizer().isScaleLocked());
    // A sync does not read the flag back.
    rig.syncFromEngine();
    EXPECT_TRUE(lock.isSelected());
    rig.press(lock);
    EXPECT_FALSE(lock.isSelected());
    EXPECT_FALSE(rig.vizer().isScaleLocked());
    EXPECT_TRUE(rig.screen->posted.empty());
}

TEST(ScalesPage, NoteButtonsOutsideTheOctaveAreNone) {
    ScalesRig rig;
    for (int64_t index : {-1LL, 12LL, 1000LL}) {
        EXPECT_EQ(rig.panel().findNoteButton(index), nullptr) << index;
        rig.panel().selectNoteButton(index, false);
        EXPECT_FALSE(rig.panel().isNoteButtonSelected(index)) << index;
    }
    EXPECT_EQ(rig.panel().findNoteButton(6)->title(), "F#");
    EXPECT_EQ(rig.selectedMask(), 4095);
    // Masks beyond twelve bits show the notes of their low twelve.
    rig.panel().showScaleForMask(0x10000 | 129);
    EXPECT_EQ(rig.titles(), "5TH / C");
}

// The page as the desktop draws it: D dorian chosen, the scale table open over the notes.
TEST(ScalesPage, DrawnToPNG) {
    ScalesRig rig;
    rig.chooseScale("DORIAN");
    rig.chooseRoot(2);
    rig.press(*rig.panel().lockButton());
    auto closed = platform::ui::renderView(*rig.page->view(), 2);
    ASSERT_TRUE(closed);
    const std::string closedPath = SCALES_SNAPSHOT_DIR "/scales_page.png";
    EXPECT_TRUE(platform::gpu::writePNG(closedPath, *closed));
    rig.press(*rig.panel().scaleButton());
    rig.page->layoutViewIfNeeded();
    auto open = platform::ui::renderView(*rig.page->view(), 2);
    ASSERT_TRUE(open);
    const std::string openPath = SCALES_SNAPSHOT_DIR "/scales_page_table_open.png";
    EXPECT_TRUE(platform::gpu::writePNG(openPath, *open));
    std::printf("snapshots: %s %s\n", closedPath.c_str(), openPath.c_str());

    // A selected note button is white above its label band; an unselected one dark.
    auto pixel = [&](const platform::gpu::ImageRGBA& image, platform::ui::ViewNode& view, Point local) {
        const Point at = view.convertToWindow(local);
        const size_t x = size_t(at.x * 2), y = size_t(at.y * 2);
        return int(image.pixels[(y * image.width + x) * 4]);
    };
    auto& d = *rig.panel().findNoteButton(2);
    auto& dSharp = *rig.panel().findNoteButton(3);
    EXPECT_EQ(pixel(*closed, d, {d.frame().width / 2, 20}), 255);
    EXPECT_LT(pixel(*closed, dSharp, {dSharp.frame().width / 2, 20}), 60);
}

// On a phone held upright: two rows of six, the root table open.
TEST(ScalesPage, DrawnOnAPhoneToPNG) {
    ScalesRig phone(1709, ScalesDevice{ZVDeviceTypes::iPhone6, 375, 600});
    ASSERT_TRUE(phone.panel().constraints().portraitPairActive);
    const Rect c = phone.panel().findNoteButton(0)->frame(), fSharp = phone.panel().findNoteButton(6)->frame();
    EXPECT_EQ(fSharp.minX(), c.minX());
    EXPECT_GT(fSharp.minY(), c.maxY());
    EXPECT_LE(phone.panel().lockButton()->frame().maxX(), 375);
    phone.press(*phone.panel().rootButton());
    phone.page->layoutViewIfNeeded();
    auto image = platform::ui::renderView(*phone.page->view(), 2);
    ASSERT_TRUE(image);
    const std::string path = SCALES_SNAPSHOT_DIR "/scales_page_phone.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());
}
