// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's overlays and strips over the real engine: the presets panel and the settings
// overlay one at a time with their notifications, the strips sliding in and out with the engine's
// hidden flags, the controller buttons, the edge swipes, the strips brought in line with the
// engine, and the embedded controllers. Animations run on the touch driver's virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvanGraph.h"
#include "RenderingRig.h"
#include "ScopedDataDirs.h"
#include "SoundDeviceAudioUnit.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ZVScreenOverlay.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"
#include "ui/controllers/ViewController.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/Button.h"
#include "ui/views/ViewNode.h"
#include "ui/views/Window.h"

// Runs a real ZVCorvanViewController with its engine and graph against fake strips, panels and
// toolbar, and checks what the controller did to them. A test builds a Screen, calls the
// controller or drags across the window, lets settle() carry the animations to their end, and then
// reads frames, hidden flags, the fakes' counters and logs, and the notification names gathered in
// posted. take() empties that record, so a check sees just what came since the last one. The
// device facts, the defaults and the main queue are reached through static calls, so Screen sets
// them up before the controller exists. The suppression keeps allocations made inside
// libfontconfig.so out of the leak report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using platform::ui::Rect;
using platform::ui::ViewNode;
using Names = std::vector<std::string>;

// A strip whose height, type and touch state the test can set or read directly. It draws nothing;
// the calls that attach or release its resources go to a log, which shows whether and in what
// order the controller made them.
class FakeStrip : public ZVControllerStrip {
public:
    explicit FakeStrip(double height) : height(height) {}
    double height;
    unsigned stripType = 0;
    // The answer to hasActiveTouches(). It stays as the test sets it, so a test that turns it on
    // must turn it off again before it expects a hiding swipe to work.
    bool touched = false;
    Names log;
    void setLocation(const std::string&) override {}
    void setupViewControllerMetal() override {}
    void cleanupViewControllerMetal() override {}
    void setPaused(bool) override {}
    void stopRenderLoop() override {}
    void releaseVisibleResources() override { log.push_back("release"); }
    void attachVisibleResources() override { log.push_back("attach"); }
    void panic() override {}
    // The width equals kWidth and the height is the one given at construction, so the strip and
    // the container made for it report the same size.
    CGRect frame() const override { return CGRectMake(0, 0, 1024, height); }
    unsigned type() const override { return stripType; }
    void setType(unsigned t) override { stripType = t; }
    bool hasActiveTouches() override { return touched; }
};

// The test sets scales to choose which way toggleKBScales() goes; embedded keeps the controller
// handed over by a segue, so a later segue that must not touch it can be checked too.
class FakeSettings : public ZVSettingsOverlay {
public:
    bool scales = false;
    std::shared_ptr<platform::ui::ViewController> embedded;
    // Equal to the height of the settings container and different from the presets' 400, so
    // visiblePanelHeight() tells which of the two panels is up.
    unsigned getPreferredHeight() override { return 300; }
    bool isScalesPanelVisible() override { return scales; }
    void setEmbeddedViewController(std::shared_ptr<platform::ui::ViewController> c) override { embedded = std::move(c); }
};

class FakePresetPanel : public ZVOverlayPanel {
public:
    unsigned getPreferredHeight() override { return 400; }
};

class FakeLibrary : public ZVPresetLibraryPanel {
public:
    // Counts the syncs, which shows that presets already on screen are not synced again by a
    // second showPresets().
    int syncs = 0;
    std::string currentBank() override { return "Factory"; }
    double modularPreviewX(double) override { return 0; }
    void hideDescription() override {}
    void syncState() override { ++syncs; }
};

class FakeToolbar : public ZVMainToolbar {
public:
    int tempoDialogsClosed = 0;
    void setUndoEnabled(bool) override {}
    void setRedoEnabled(bool) override {}
    // The preset and settings containers begin at y = 44, right below a toolbar of this height.
    double getToolbarHeight() override { return 44; }
    void hideTempoDialog() override { ++tempoDialogsClosed; }
};

class FakeArpeggiatorMenu : public ZVArpeggiatorMenuPanel {
public:
    Names log;
    void showPanel() override { log.push_back("show"); }
    void hidePanel() override { log.push_back("hide"); }
};

// Holds the process-wide plug-in flag for a scope. The destructor clears it even when a failed
// ASSERT leaves the test early, so the next test starts standalone.
struct AsPlugin {
    AsPlugin() { ZVDevice::setOperatesAsPlugin(true); }
    ~AsPlugin() { ZVDevice::setOperatesAsPlugin(false); }
};

// A frame as its four numbers, to compare and print.
std::array<double, 4> box(Rect r) { return {r.origin.x, r.origin.y, r.width, r.height}; }
// The expected side of a frame comparison. The numbers are compared exactly, without a tolerance,
// so a strip must have arrived at its place, not just near it.
std::array<double, 4> box(double x, double y, double w, double h) { return {x, y, w, h}; }

// The strips differ in height so that a mix-up shows in the numbers: stacked, the top strip sits
// at 768 - 80 - 120 = 568; alone on the bottom edge it sits at 768 - 120 = 648, and the bottom
// strip at 768 - 80 = 688.
constexpr double kWidth = 1024, kHeight = 768, kTopHeight = 120, kBottomHeight = 80;

// The activated screen (no panel drawn) in a window, with every overlay, panel and strip attached
// and the notifications of this work recorded. The top strip starts hidden, the bottom one shown.
struct Screen {
    // Declared first and so destroyed last: the plug-in flag holds until the other members are
    // gone.
    std::optional<AsPlugin> plugin;
    ResourceFolder resources;
    // Optional because its path lies under resources.root and is put together in the constructor.
    // Being declared after resources, it is destroyed before the folder that contains it.
    std::optional<ScopedDataDirs> dirs;
    std::optional<platform::ui::TouchDriver> driver;  // its clock runs the animations
    std::unique_ptr<SoundDeviceAudioUnit> device = std::make_unique<SoundDeviceAudioUnit>();
    std::unique_ptr<CorvanGraph> graph = std::make_unique<CorvanGraph>();
    std::shared_ptr<ZVCorvanViewController> screen;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<FakeStrip> topStrip = std::make_shared<FakeStrip>(kTopHeight);
    std::shared_ptr<FakeStrip> bottomStrip = std::make_shared<FakeStrip>(kBottomHeight);
    std::shared_ptr<FakeSettings> settingsPart = std::make_shared<FakeSettings>();
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    std::shared_ptr<FakeToolbar> toolbar = std::make_shared<FakeToolbar>();
    std::shared_ptr<FakeArpeggiatorMenu> arpeggiatorMenu = std::make_shared<FakeArpeggiatorMenu>();
    std::shared_ptr<ViewNode> presets = std::make_shared<ViewNode>(Rect{{0, 44}, kWidth, 400});
    std::shared_ptr<ViewNode> settings = std::make_shared<ViewNode>(Rect{{0, 44}, kWidth, 300});
    std::shared_ptr<ZVScreenOverlay> overlay = std::make_shared<ZVScreenOverlay>(Rect{{0, 0}, kWidth, kHeight});
    std::shared_ptr<ViewNode> top = std::make_shared<ViewNode>(Rect{{0, 0}, kWidth, kTopHeight});
    std::shared_ptr<ViewNode> bottom = std::make_shared<ViewNode>(Rect{{0, 0}, kWidth, kBottomHeight});
    // Names in the order they were posted, appended by the observers that the constructor adds.
    Names posted;

    // The order matters: device facts and data folders first, then the screen with its fake parts,
    // then the defaults, and only then setup and activation, which need all of these. The
    // observers come last, so nothing posted during the start is recorded.
    explicit Screen(bool asPlugin = false, bool phone = false) {
        if (asPlugin) plugin.emplace();
        ZVDeviceFacts facts = ZVDevice::facts();
        // Written for tablets as well as phones, because the destructor does not put the facts
        // back. A Screen built after the phone case is thereby a tablet again.
        facts.phoneIdiom = phone;
        ZVDevice::setFacts(facts);
        // A link gives the screen the presets of the source tree without a copy. This overload
        // throws when the link cannot be made, for instance because the name is already taken, so
        // the root must be fresh for each Screen.
        std::filesystem::create_directory_symlink(std::filesystem::path(CORVAN_SOURCE_DIR) / "Resources" / "presets",
                                                  std::filesystem::path(resources.root) / "presets");
        const std::filesystem::path data = std::filesystem::path(resources.root) / "data";
        dirs.emplace(data);
        if (asPlugin) {
            std::filesystem::create_directories(data / "shared" / "presets");
            std::filesystem::create_directories(data / "shared" / "app");
        }
        platform::MainQueue::shared().setMainThread();
        // Made before the screen and reset after it in the destructor, because the screen's
        // animations run on this driver's clock.
        driver.emplace();
        screen = std::make_shared<ZVCorvanViewController>();
        screen->view()->setFrame({{0, 0}, kWidth, kHeight});
        // A reference, so the assignments below change the controller's own parts. They are made
        // before setup(), so that setup, activation and the first layout already work with the
        // fakes.
        auto& parts = screen->parts();
        parts.controllersTop = topStrip;
        parts.controllersBottom = bottomStrip;
        parts.controllerContainerTop = top;
        parts.controllerContainerBottom = bottom;
        parts.presetPanel = presets;
        parts.presetPanelOverlay = std::make_shared<FakePresetPanel>();
        parts.settingsContainer = settings;
        parts.settingsOverlay = settingsPart;
        parts.screenOverlay = overlay;
        parts.presetsTable = library;
        parts.toolbar = toolbar;
        parts.arpeggiatorMenuPanel = arpeggiatorMenu;
        // The cast gives the braced list a single element type. Everything starts hidden, so a
        // strip or panel seen later was brought out by the controller and not by this fixture.
        for (const auto& v : {std::static_pointer_cast<ViewNode>(overlay), presets, settings, top, bottom}) {
            v->setHidden(true);
            screen->view()->addSubview(v);
        }
        // A first start: the top strip hidden, the bottom one shown, no quick start.
        auto defaults = platform::UserDefaults::standardUserDefaults();
        // The defaults are written before setup() and activation, which take the strips' first
        // visibility from them; written later, they would come too late for the start that the
        // tests rely on.
        defaults->setBool(true, PREF_PREVENT_QUICKSTART);
        defaults->setBool(true, PREF_CONTROLLER_TOP_HIDDEN);
        defaults->setBool(false, PREF_CONTROLLER_BOTTOM_HIDDEN);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the function
        // and cannot be used in a constructor.
        EXPECT_TRUE(screen->setup(device.get(), graph.get(), std::nullopt, std::nullopt, [] { return 0; }));
        screen->activateViewController();
        screen->redoSubviewsLayout();
        settle();
        // The window comes after the start has settled. The driver needs it to deliver the drags
        // of the edge-swipe tests to the screen's view.
        window = std::make_shared<platform::ui::Window>(platform::ui::Size{kWidth, kHeight});
        window->addSubview(screen->view());
        driver->setWindow(window.get());
        // The names are string literals, so the pointer that each observer captures stays valid.
        // The observers also capture this, which holds because a Screen stays where it was built:
        // its unique_ptr members rule out a copy, and its declared destructor leaves it without an
        // implicit move.
        for (const char* name : {"ZV:PresetsShown", "ZV:PresetsHidden", "ZV:ShowSettingsPanel", "ZV:ShowScales",
                                 "ZV:HideArpeggiatorMenuPanel", "ZV:ShowTopControllerCompleted",
                                 "ZV:ControllersToggled", "ZV:ControllersHiddenFromEdge"})
            screen->notificationCenter()->addObserver(name, [this, name](const platform::Notification&) {
                posted.push_back(name);
            });
    }
    // Takes things down in the reverse of their use: the driver lets go of the window, the screen
    // and then the engine are deactivated, and the queue is emptied while both still exist. The
    // graph goes before the screen, a second run handles what their destruction queued, and the
    // driver with its clock goes last.
    ~Screen() {
        driver->setWindow(nullptr);
        screen->deactivate();
        if (Vizer* v = screen->engine()) v->deactivate();
        run();
        graph.reset();
        screen.reset();
        run();
        driver.reset();
    }
    // Empties the main queue without moving the animation clock, unlike settle(), so it finishes
    // queued work but no running animation.
    void run() { platform::MainQueue::shared().runUntilIdle(); }
    // Past the end of every running animation and what it dispatched.
    void settle() { driver->advance(0.2); }
    // Dereferences the engine pointer, so it may be used only after a successful setup(); the
    // destructor, which also runs after a failed one, tests the pointer instead.
    Vizer& engine() { return *screen->engine(); }
    // Returns the names and leaves the record empty in one step. Tests also call it just to drop
    // what earlier actions posted.
    Names take() { return std::exchange(posted, {}); }
};

}  // namespace

// ---- the presets panel and the settings overlay

TEST(MainScreenPanels, OverlaysFadeInAndOutOneAtATimeWithTheirNotificationsAfterTheAnimation) {
    Screen s;
    ZVCorvanViewController& screen = *s.screen;
    EXPECT_EQ(screen.visiblePanelHeight(), 0u);

    screen.showPresets();
    // Shown at once, fading in over 0.1 s; the notification comes with the end of the fade.
    EXPECT_FALSE(s.presets->isHidden());
    EXPECT_FALSE(s.overlay->isHidden());
    // The presentation value is what would be on screen at this moment. The virtual clock has not
    // moved since showPresets(), so the fade is still at its start although the view is no longer
    // hidden.
    EXPECT_EQ(s.presets->presentationAlpha(), 0);
    EXPECT_EQ(s.toolbar->tempoDialogsClosed, 1);
    EXPECT_EQ(s.library->syncs, 1);
    // Half of the 0.1 s fade: the dimming must lie strictly between nothing and its full alpha,
    // and no notification may have come yet. The 0.2 s of settle() then goes well past the end.
    s.driver->advance(0.05);
    EXPECT_GT(s.overlay->presentationAlpha(), 0);
    EXPECT_LT(s.overlay->presentationAlpha(), ZVCorvanViewController::kScreenOverlayAlpha);
    EXPECT_TRUE(s.take().empty());
    s.settle();
    EXPECT_EQ(s.take(), Names{"ZV:PresetsShown"});
    EXPECT_DOUBLE_EQ(s.overlay->presentationAlpha(), ZVCorvanViewController::kScreenOverlayAlpha);
    EXPECT_EQ(screen.visiblePanelHeight(), 400u);
    // A second show changes nothing.
    screen.showPresets();
    // Still the one sync from the first show: with the presets already up, the call ends before it
    // reaches the library.
    EXPECT_EQ(s.library->syncs, 1);

    // Settings while the presets are up: a direct switch under the same dimming, no notification.
    screen.showSettings();
    EXPECT_TRUE(s.presets->isHidden());
    EXPECT_FALSE(s.settings->isHidden());
    // Checked before any time passes. The settings take over at full opacity, since a fade would
    // let the panel behind the dimming flash through.
    EXPECT_EQ(s.settings->alpha(), 1);
    EXPECT_EQ(screen.visiblePanelHeight(), 300u);
    s.settle();
    EXPECT_TRUE(s.take().empty());
    // And back, the same way: no "ZV:PresetsShown" on this path.
    screen.togglePresets();
    EXPECT_FALSE(s.presets->isHidden());
    EXPECT_TRUE(s.settings->isHidden());
    s.settle();
    EXPECT_TRUE(s.take().empty());
    EXPECT_FALSE(s.overlay->isHidden());

    screen.hidePresets();
    EXPECT_FALSE(s.presets->isHidden());  // until the fade ends
    s.settle();
    EXPECT_TRUE(s.presets->isHidden());
    EXPECT_TRUE(s.overlay->isHidden());
    EXPECT_EQ(s.take(), Names{"ZV:PresetsHidden"});
    EXPECT_EQ(screen.visiblePanelHeight(), 0u);
    screen.hidePresets();
    s.settle();
    EXPECT_TRUE(s.take().empty());
}

TEST(MainScreenPanels, SettingsFadeInOnceAndTheScalesToggleOpensOrClosesThem) {
    Screen s;
    ZVCorvanViewController& screen = *s.screen;
    screen.toggleSettings();
    s.settle();
    EXPECT_EQ(s.take(), Names{"ZV:ShowSettingsPanel"});
    EXPECT_FALSE(s.settings->isHidden());
    EXPECT_FALSE(s.overlay->isHidden());
    // Already up at full opacity: left alone.
    screen.showSettings();
    // A running animation here would mean that the dimming had been started over.
    EXPECT_FALSE(s.overlay->hasRunningAnimations());
    s.settle();
    EXPECT_TRUE(s.take().empty());
    // One for the toggle and one for the second showSettings(): the tempo dialog is closed even
    // when the settings are already up and nothing else changes.
    EXPECT_EQ(s.toolbar->tempoDialogsClosed, 2);

    // The keyboard's scales button closes the overlay while it shows the scales ...
    s.settingsPart->scales = true;
    screen.toggleKBScales();
    s.settle();
    EXPECT_TRUE(s.settings->isHidden());
    EXPECT_TRUE(s.overlay->isHidden());
    EXPECT_TRUE(s.take().empty());
    // ... and otherwise asks for the scales page and opens it.
    s.settingsPart->scales = false;
    screen.toggleKBScales();
    s.settle();
    // The request for the scales page comes first, at the call; the name for the shown panel
    // follows when the fade ends. Swapping the two would break this comparison, as it checks the
    // order.
    EXPECT_EQ(s.take(), (Names{"ZV:ShowScales", "ZV:ShowSettingsPanel"}));
    EXPECT_FALSE(s.settings->isHidden());

    // Closing the settings while the presets are up (MIDI learn does) leaves their dimming alone.
    screen.showPresets();
    s.settle();
    // The settings are already hidden here, because showPresets() switched away from them. The
    // dimming now belongs to the presets, so hideSettings() must not take it down.
    screen.hideSettings();
    s.settle();
    EXPECT_FALSE(s.presets->isHidden());
    EXPECT_FALSE(s.overlay->isHidden());
}

TEST(MainScreenPanels, AsAPlugInNothingAnimatesAndMissingPanelsAreNoOps) {
    Screen s(true);
    ZVCorvanViewController& screen = *s.screen;
    screen.showPresets();
    // Taken without settle(): as a plug-in the notification is posted within the call itself, not
    // at the end of a fade.
    EXPECT_EQ(s.take(), Names{"ZV:PresetsShown"});
    EXPECT_EQ(s.presets->alpha(), 1);
    EXPECT_FALSE(s.presets->hasRunningAnimations());
    screen.hidePresets();
    EXPECT_EQ(s.take(), Names{"ZV:PresetsHidden"});
    EXPECT_TRUE(s.presets->isHidden());
    EXPECT_TRUE(s.overlay->isHidden());

    // A layout without the overlays.
    auto& parts = screen.parts();
    // The parts are shared pointers that may be empty, and the show, hide and toggle calls must do
    // without them. Only ZV:ShowScales is still posted, because toggleKBScales() asks for the page
    // before it tries to open the settings.
    parts.presetPanel.reset();
    parts.settingsContainer.reset();
    parts.screenOverlay.reset();
    screen.showPresets();
    screen.showSettings();
    screen.toggleKBScales();
    screen.hideSettings();
    EXPECT_EQ(screen.visiblePanelHeight(), 0u);
    EXPECT_EQ(s.take(), Names{"ZV:ShowScales"});
}

// ---- the strips

TEST(MainScreenStrips, StripsSlideInAndOutStackAtTheFootAndSetTheEnginesHiddenFlags) {
    for (bool leftHanded : {false, true}) {
        SCOPED_TRACE(leftHanded ? "left-handed" : "right-handed");
        Screen s;
        ZVCorvanViewController& screen = *s.screen;
        s.engine().setLeftHanded(leftHanded);
        // A strip out of use is parked 2000 points to the side, beyond the 1024-point window: to
        // the left for a right-handed layout, to the right for a left-handed one.
        const double parked = leftHanded ? 2000 : -2000;
        ASSERT_FALSE(screen.topControllerVisible());
        ASSERT_TRUE(screen.bottomControllerVisible());
        EXPECT_EQ(s.top->frame().origin.x, -2000);  // laid out before the hand changed
        EXPECT_EQ(screen.visibleControllerHeight(), 80u);
        s.take();

        // The top strip slides in sideways above the bottom one.
        s.topStrip->log.clear();
        screen.showControllerTop(false);
        // Attached at the start of the slide, because the strip must have its resources while it
        // moves in; the release below comes only once it has slid out.
        EXPECT_EQ(s.topStrip->log, Names{"attach"});
        EXPECT_FALSE(s.top->isHidden());
        EXPECT_TRUE(s.top->hasRunningAnimations());
        s.settle();
        EXPECT_EQ(box(s.top->frame()), box(0, kHeight - kBottomHeight - kTopHeight, kWidth, kTopHeight));
        EXPECT_FALSE(s.engine().getControllerHiddenTop());
        // The top strip shows the arpeggiator (the engine's first type): its menu may stay.
        EXPECT_EQ(s.take(), Names{"ZV:ShowTopControllerCompleted"});

        // Hiding the bottom one slides it out by its width and brings the top one down.
        screen.hideControllerBottom();
        // The frame takes its target at once while the picture still slides. The target is one
        // window width, ±1024; when the slide ends, the strip is moved on to its parking place at
        // ±2000.
        EXPECT_EQ(s.bottom->frame().origin.x, leftHanded ? kWidth : -kWidth);
        EXPECT_TRUE(screen.bottomControllerVisible());  // during the slide
        // The margin is the negative height of the strips that remain, and it is set when the
        // slide begins. With the bottom strip leaving, just the top strip's 120 points count.
        EXPECT_EQ(screen.metalView()->contentOffsetMargin().y, -kTopHeight);
        s.settle();
        EXPECT_EQ(s.bottom->frame().origin.x, parked);
        EXPECT_TRUE(s.bottom->isHidden());
        EXPECT_EQ(s.bottomStrip->log.back(), "release");
        EXPECT_EQ(s.top->frame().origin.y, kHeight - kTopHeight);
        EXPECT_TRUE(s.engine().getControllerHiddenBottom());
        EXPECT_TRUE(screen.lastHiddenWasBottom());
        // Zero although the top strip is still up: this height is that of the bottom strip, 80
        // while it shows, and does not take in the top one.
        EXPECT_EQ(screen.visibleControllerHeight(), 0u);

        // Then the top one: parked, with nothing left under the panel.
        screen.hideControllerTop();
        s.settle();
        EXPECT_EQ(s.top->frame().origin.x, parked);
        EXPECT_FALSE(screen.topControllerVisible());
        EXPECT_TRUE(s.engine().getControllerHiddenTop());
        EXPECT_FALSE(screen.lastHiddenWasBottom());
        EXPECT_EQ(screen.metalView()->contentOffsetMargin().y, 0);
        // Hiding a hidden strip does nothing.
        s.take();
        screen.hideControllerTop();
        s.settle();
        EXPECT_TRUE(s.take().empty());
    }
}

// On a tablet the exclusive argument decides whether the other strip goes; on a phone it goes even
// when the argument is false. Either way a swap puts the new strip on the bottom edge, at 648 for
// the top strip and 688 for the bottom one, with no time passing.
TEST(MainScreenStrips, ExclusiveShowsAndThePhoneSwapTheStripsAtOnceOnTheBottomEdge) {
    struct Case {
        const char* name;
        bool phone;
        bool exclusive;
        bool bothStay;
    } cases[] = {
        {"tablet, not exclusive", false, false, true},
        {"tablet, exclusive", false, true, false},
        {"phone", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s(false, c.phone);
        ZVCorvanViewController& screen = *s.screen;
        screen.showControllerTop(c.exclusive);
        if (c.bothStay) {
            s.settle();
            EXPECT_TRUE(screen.bottomControllerVisible());
            EXPECT_EQ(s.top->frame().origin.y, kHeight - kBottomHeight - kTopHeight);
        } else {
            // No animation: in place at once.
            EXPECT_FALSE(s.top->hasRunningAnimations());
            EXPECT_FALSE(screen.bottomControllerVisible());
            EXPECT_TRUE(s.bottom->isHidden());
            EXPECT_EQ(box(s.top->frame()), box(0, kHeight - kTopHeight, kWidth, kTopHeight));
            // And the other way round.
            screen.showControllerBottom(c.exclusive);
            EXPECT_FALSE(screen.topControllerVisible());
            EXPECT_EQ(box(s.bottom->frame()), box(0, kHeight - kBottomHeight, kWidth, kBottomHeight));
        }
        EXPECT_TRUE(screen.topControllerVisible() || screen.bottomControllerVisible());
    }
}

TEST(MainScreenStrips, SimplifiedOperationHidesTheStripsAndTheirHeight) {
    Screen s;
    ZVCorvanViewController& screen = *s.screen;
    ASSERT_EQ(screen.visibleControllerHeight(), 80u);
    screen.setSimplifiedOperation(true);
    // The container's own flag keeps the wish to show the strip, while bottomControllerVisible()
    // also takes the simplified mode into account. That is why leaving the mode brings the strip
    // back without another show call.
    EXPECT_TRUE(screen.controllerContainerBottomVisible());
    EXPECT_FALSE(screen.bottomControllerVisible());
    EXPECT_TRUE(s.bottom->isHidden());
    EXPECT_EQ(screen.visibleControllerHeight(), 0u);
    screen.setSimplifiedOperation(false);
    EXPECT_FALSE(s.bottom->isHidden());
    EXPECT_EQ(screen.visibleControllerHeight(), 80u);
}

TEST(MainScreenStrips, ControllerButtonsChooseTheStripAndASecondPressHidesIt) {
    Screen s;
    ZVCorvanViewController& screen = *s.screen;
    platform::ui::Button button;
    // The steps build on one another, so their order matters. From types 32 and 3, PLEXA makes the
    // bottom type 4 and KEYS makes it 1; the second KEYS finds type 1 already shown and hides the
    // strip, but the engine keeps type 1. The last title sets type 3 and shows the strip again.
    struct Step {
        const char* title;
        unsigned topType, bottomType;
        bool top, bottom;
    } steps[] = {
        {"ARP", 16, 3, true, true},      // the arpeggiator strip comes in above the keyboard
        {"ARP", 16, 3, false, true},     // a second press on it hides it
        {"RIBBON", 32, 3, true, true},   // the ribbon brings the top strip back
        {"PLEXA", 32, 4, true, true},    // another keyboard swaps the bottom strip's type
        {"KEYS", 32, 1, true, true},
        {"KEYS", 32, 1, true, false},    // the shown keyboard again: hidden
        {"anything", 32, 3, true, true}, // any other title: the expanded keyboard
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.title);
        button.setTitle(step.title);
        screen.toggleController(button);
        s.settle();
        EXPECT_EQ(s.engine().getControllerTypeTop(), static_cast<int>(step.topType));
        EXPECT_EQ(s.engine().getControllerTypeBottom(), static_cast<int>(step.bottomType));
        EXPECT_EQ(screen.topControllerVisible(), step.top);
        EXPECT_EQ(screen.bottomControllerVisible(), step.bottom);
        // The strip's own type is compared only while it shows; the engine's type above is checked
        // even for a hidden strip.
        if (step.top) {
            EXPECT_EQ(s.topStrip->stripType, step.topType);
        }
        if (step.bottom) {
            EXPECT_EQ(s.bottomStrip->stripType, step.bottomType);
        }
        // Active here means that the engine has this type chosen, not that the strip is visible:
        // after the second ARP press the top strip is hidden and type 16 still counts.
        EXPECT_TRUE(screen.isControllerActive(step.topType));
        EXPECT_TRUE(screen.isControllerActive(step.bottomType));
        // Counted rather than compared with the whole record, because showing a strip can post
        // other names as well. One press must give exactly one of these.
        EXPECT_EQ(std::count(s.posted.begin(), s.posted.end(), "ZV:ControllersToggled"), 1);
        s.take();
    }
    EXPECT_FALSE(screen.isControllerActive(16));
}

// ---- edge swipes

TEST(MainScreenStrips, TheShowingEdgeBringsBackTheStripHiddenLast) {
    for (bool bottomLast : {false, true}) {
        SCOPED_TRACE(bottomLast ? "bottom hidden last" : "top hidden last");
        Screen s;
        ZVCorvanViewController& screen = *s.screen;
        screen.showControllerTop(false);
        s.settle();
        // Both strips end up hidden in both cases; only the order differs. The settle() between
        // the two calls lets the first slide finish, so that the second strip is clearly the one
        // hidden last.
        if (bottomLast) {
            screen.hideControllerTop();
            s.settle();
            screen.hideControllerBottom();
        } else {
            screen.hideControllerBottom();
            s.settle();
            screen.hideControllerTop();
        }
        s.settle();
        ASSERT_FALSE(screen.topControllerVisible() || screen.bottomControllerVisible());
        s.driver->drag({1, 300}, {150, 300}, 6, 0.2);
        s.settle();
        EXPECT_EQ(screen.topControllerVisible(), !bottomLast);
        EXPECT_EQ(screen.bottomControllerVisible(), bottomLast);
    }
}

TEST(MainScreenStrips, TheHidingEdgeHidesTheStripAtItsHeightUnlessItIsBeingPlayed) {
    Screen s;
    ZVCorvanViewController& screen = *s.screen;
    screen.showControllerTop(false);
    s.settle();
    // Ten points inside each strip: 568 + 10 = 578 and 688 + 10 = 698. Both are read while the two
    // strips are up; bottomY stays right after the top strip goes, because the bottom one does not
    // move.
    const double topY = s.top->frame().origin.y + 10, bottomY = s.bottom->frame().origin.y + 10;
    s.take();

    // Above the strips: nothing hides, but every step of the swipe says it was tried.
    s.driver->drag({1023, 200}, {850, 200}, 6, 0.2);
    s.settle();
    EXPECT_TRUE(screen.topControllerVisible() && screen.bottomControllerVisible());
    // A lower bound, since the number of times the gesture reports during one drag is not what
    // this test fixes; a single report would not show that it repeats.
    EXPECT_GE(std::count(s.posted.begin(), s.posted.end(), "ZV:ControllersHiddenFromEdge"), 2);

    // A finger on the top strip's controls keeps it.
    s.topStrip->touched = true;
    s.driver->drag({1023, topY}, {850, topY}, 6, 0.2);
    s.settle();
    EXPECT_TRUE(screen.topControllerVisible());
    s.topStrip->touched = false;

    // At the top strip's height only the top strip goes.
    s.driver->drag({1023, topY}, {850, topY}, 6, 0.2);
    s.settle();
    EXPECT_FALSE(screen.topControllerVisible());
    EXPECT_TRUE(screen.bottomControllerVisible());
    s.driver->drag({1023, bottomY}, {850, bottomY}, 6, 0.2);
    s.settle();
    EXPECT_FALSE(screen.bottomControllerVisible());
}

TEST(MainScreenStrips, TheInterAppPanelTakesShowingSwipesAboveItsBottomEdge) {
    Screen s;
    ZVCorvanViewController& screen = *s.screen;
    auto panel = std::make_shared<ViewNode>(Rect{{0, 0}, 300, 250});
    // The panel is only entered in the parts and not added to the view, so it is its frame that
    // decides. It ends at y = 250: a swipe at that height is taken from the strips, one at 260
    // brings in the top strip.
    screen.parts().iAAPanel = panel;
    s.driver->drag({1, 250}, {150, 250}, 6, 0.2);
    s.settle();
    EXPECT_FALSE(screen.topControllerVisible());
    s.driver->drag({1, 260}, {150, 260}, 6, 0.2);
    s.settle();
    EXPECT_TRUE(screen.topControllerVisible());
}

// ---- the engine's strips

TEST(MainScreenStrips, SyncSettingsFollowsTheEnginesTypesAndHiddenFlags) {
    // The sync changes something only when a single strip is shown and the engine's flag for the
    // other one is clear; then the other takes its place. In the third case the bottom strip is
    // up, the top flag is clear, and the top strip replaces it. With both flags set the shown
    // strip stays, so the screen is not left without one.
    struct Case {
        const char* name;
        bool top, bottom;             // shown before
        bool hiddenTop, hiddenBottom; // the engine's flags
        bool expectTop, expectBottom;
    } cases[] = {
        {"top alone, bottom not hidden: the bottom alone", true, false, false, false, false, true},
        {"top alone, bottom hidden: stays", true, false, false, true, true, false},
        {"bottom alone, top not hidden, bottom hidden: the top alone", false, true, false, true, true, false},
        {"bottom alone, both hidden: stays", false, true, true, true, false, true},
        {"both: stay", true, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        ZVCorvanViewController& screen = *s.screen;
        screen.setTopControllerVisible(c.top);
        screen.setBottomControllerVisible(c.bottom);
        s.engine().setControllerTypeTop(32);
        s.engine().setControllerTypeBottom(12);
        // The flags are written after the two visibility calls, so the case's values stand
        // whatever those calls did to the engine.
        s.engine().setControllerHiddenTop(c.hiddenTop);
        s.engine().setControllerHiddenBottom(c.hiddenBottom);
        s.take();
        screen.syncSettings();
        EXPECT_NE(s.topStrip->stripType, 32u);  // on a later pass of the main queue
        s.settle();
        EXPECT_EQ(s.topStrip->stripType, 32u);
        EXPECT_EQ(s.bottomStrip->stripType, 12u);
        EXPECT_EQ(screen.topControllerVisible(), c.expectTop);
        EXPECT_EQ(screen.bottomControllerVisible(), c.expectBottom);
        EXPECT_EQ(s.posted.front(), "ZV:HideArpeggiatorMenuPanel");  // the top type is not the arpeggiator
    }
}

TEST(MainScreenStrips, SyncSettingsWaitsForAnActiveReadyScreen) {
    Screen s;
    ZVCorvanViewController& screen = *s.screen;
    s.engine().setControllerTypeTop(32);
    // The two conditions are tried one at a time: first an active engine with a screen that is not
    // ready, then a ready screen with a deactivated engine. The settle() after each sync gives
    // queued work its chance, so an unchanged type means that nothing was queued to change it.
    screen.setReadyForAppearance(false);
    screen.syncSettings();
    s.settle();
    EXPECT_NE(s.topStrip->stripType, 32u);
    screen.setReadyForAppearance(true);
    s.engine().deactivate();
    screen.syncSettings();
    s.settle();
    EXPECT_NE(s.topStrip->stripType, 32u);
}

TEST(MainScreenStrips, TheStripsVisibilityIsSavedInTheDefaults) {
    Screen s;
    ZVCorvanViewController& screen = *s.screen;
    auto defaults = platform::UserDefaults::standardUserDefaults();
    screen.showControllerTop(false);
    screen.hideControllerBottom();
    s.settle();
    // Both expected values are the opposite of what the constructor stored, true for the top and
    // false for the bottom, so a save that wrote nothing would fail here.
    screen.saveUserPreferences();
    EXPECT_FALSE(defaults->boolForKey(PREF_CONTROLLER_TOP_HIDDEN));
    EXPECT_TRUE(defaults->boolForKey(PREF_CONTROLLER_BOTTOM_HIDDEN));
}

// ---- embedded controllers

namespace {
// Counts the integration objects that are alive when they are handed over. The parameters are weak
// pointers, so an expired one adds 0 and a total of 3 means that all three setters got a live
// object.
class IntegratedPage : public platform::ui::ViewController, public ZVIntegrationReceiver {
public:
    int given = 0;
    void setPip(std::weak_ptr<ZVPresetIntegrationProtocol> p) override { given += !p.expired(); }
    void setUip(std::weak_ptr<ZVUIIntegrationProtocol> p) override { given += !p.expired(); }
    void setWip(std::weak_ptr<ZVWidgetIntegrationProtocol> p) override { given += !p.expired(); }
};
}  // namespace

TEST(MainScreenPanels, EmbeddedControllersGetTheSettingsOverlayAndTheIntegrationObjects) {
    Screen s;
    auto page = std::make_shared<IntegratedPage>();
    platform::ui::StoryboardSegue settings(ZVCorvanViewController::kEmbedSettingsSegue, s.screen.get(), page);
    s.screen->prepareForSegue(settings, nullptr);
    EXPECT_EQ(s.settingsPart->embedded, page);
    EXPECT_EQ(page->given, 3);
    // Another segue: the integration objects only.
    auto plain = std::make_shared<platform::ui::ViewController>();
    platform::ui::StoryboardSegue other("ZVEmbedOther", s.screen.get(), plain);
    s.screen->prepareForSegue(other, nullptr);
    // The plain controller is no ZVIntegrationReceiver, so prepareForSegue() must also accept a
    // destination that takes no integration objects. The settings overlay keeps the page from the
    // first segue, because only the settings identifier changes it.
    EXPECT_EQ(s.settingsPart->embedded, page);
}
