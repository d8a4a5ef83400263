// SPDX-License-Identifier: GPL-3.0-or-later
// The main view controller's set-up, life cycle, teardown and display loop over the real engine.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "ShellRig.h"
#include "ZVDevice.h"
#include "ZVKeyboardKeyStates.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVShareUtils.h"
#include "foundation/ApplicationNotifications.h"
#include "foundation/DeviceInfo.h"
#include "foundation/DisplayLink.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"

// Drives ZVMainViewController through set-up, application notifications, busy counting,
// deactivation, Metal clean-up and its display loop, judging it by its state and by the calls the
// rig's delegate records in order. ShellRig supplies a constructed controller; DrawingShell also
// sets it up and gives it what a frame needs. Notifications go to the process-wide default centre,
// and rig.runMainQueue() lets queued reactions happen before the record is read. Plug-in mode is
// also process-wide, so AsPlugin confines it to a scope. The function here makes LeakSanitizer
// ignore leaks that pass through fontconfig.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Posts to the default centre, not to the controller's private one. The life cycle test reads the
// delegate's calls straight after it, with no queue run between, so those observers must react
// inside the post.
void post(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }

// Runs as a plug-in for its lifetime.
struct AsPlugin {
    AsPlugin() { ZVDevice::setOperatesAsPlugin(true); }
    // Sets the flag to false whatever it was before, so scopes must not be nested: the end of an
    // inner one would end plug-in mode for the outer one too.
    ~AsPlugin() { ZVDevice::setOperatesAsPlugin(false); }
};

// Counts the frames the Metal view draws.
class CountingRenderer : public ZVMetalViewDelegate {
public:
    int frames = 0;
    bool initedFromXML() const override { return false; }
    void reshape(ZVMetalView*) override {}
    void render(ZVMetalView*) override { ++frames; }
};

// A controller whose screen can be drawn: Metal view, renderer, ready.
struct DrawingShell {
    ShellRig rig;
    std::shared_ptr<ZVMetalView> metalView;
    // Kept alive here for the whole test, so when metalView->delegate() turns null in the clean-up
    // test, the controller has detached it; the counter has not simply expired.
    std::shared_ptr<CountingRenderer> counter = std::make_shared<CountingRenderer>();

    // The state is handed to set-up, so it is in force before a test makes a display link. With 0
    // a new link runs; the background test passes 2 and gets a paused one.
    explicit DrawingShell(int applicationState = 0) {
        // A constructor cannot use ASSERT_TRUE, which returns from the enclosing function with a
        // value; a failure here is recorded and the test goes on.
        EXPECT_TRUE(rig.setUp(std::nullopt, std::nullopt, applicationState));
        metalView = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 320, 200));
        metalView->setDelegate(counter);
        rig.controller->setMetalView(metalView);
        rig.controller->setRenderer(ZVMetalViewRenderer::create());
        // The flag is false after construction, and renderloop() draws nothing without it, even
        // with view and renderer in place.
        rig.controller->setReadyForAppearance(true);
    }
    ZVMainViewController& shell() { return *rig.controller; }
};

}  // namespace

TEST(MainViewControllerTest, SetUpStartsTheEngineCreatesTheServicesAndCallsCustomSetupLast) {
    ShellRig rig;
    ZVMainViewController& shell = *rig.controller;
    // Constructed: the key states and the private centre exist, the rest waits for set-up.
    EXPECT_NE(shell.keyboardKeyStates(), nullptr);
    EXPECT_EQ(shell.vizer(), nullptr);
    EXPECT_EQ(shell.shareUtils(), nullptr);
    EXPECT_TRUE(shell.isPaused());
    EXPECT_FALSE(shell.readyForAppearance());

    // No bank and no preset: the engine starts with its defaults.
    ASSERT_TRUE(rig.setUp());
    ASSERT_NE(shell.vizer(), nullptr);
    ASSERT_NE(shell.engine(), nullptr);
    EXPECT_TRUE(shell.vizer()->isActivated());
    // The device is given the engine itself, not the facade that vizer() returns.
    EXPECT_EQ(rig.device->getVizer(), shell.engine());
    EXPECT_NE(shell.shareUtils(), nullptr);
    EXPECT_NE(shell.cloudDocuments(), nullptr);
    EXPECT_NE(shell.shaderManager(), nullptr);
    EXPECT_NE(shell.mainUndoManager(), nullptr);
    EXPECT_EQ(shell.mainUndoManager(), shell.privateUndoManager());
    // The cast gives the address of the controller's ZVUIIntegrationProtocol base, which with
    // several bases can differ from the address of the controller. Equality shows that the share
    // utilities point back to this very controller.
    EXPECT_EQ(shell.shareUtils()->uip().get(), static_cast<ZVUIIntegrationProtocol*>(&shell));
    EXPECT_EQ(rig.delegate.count("customSetup"), 1u);
    // As the last recorded call, customSetup may rely on the services checked above.
    EXPECT_EQ(rig.delegate.calls.back(), "customSetup");
}

TEST(MainViewControllerTest, AFailedEngineStartLeavesNoServicesNoObserversAndNoCustomSetup) {
    ShellRig rig;
    // A plug-in whose shared documents hold no library (the application never ran) cannot start.
    {
        // The mode covers set-up alone; the checks below run standalone again.
        AsPlugin plugin;
        EXPECT_FALSE(rig.setUp());
    }
    ZVMainViewController& shell = *rig.controller;
    EXPECT_NE(shell.vizer(), nullptr);  // the facade exists, not started
    EXPECT_EQ(shell.shareUtils(), nullptr);
    EXPECT_EQ(shell.cloudDocuments(), nullptr);
    EXPECT_EQ(shell.mainUndoManager(), nullptr);
    EXPECT_EQ(rig.delegate.count("customSetup"), 0u);

    // Nothing of the controller listens to the application.
    post(platform::ApplicationDidEnterBackgroundNotification);
    post(platform::ApplicationWillTerminateNotification);
    post(platform::ApplicationWillEnterForegroundNotification);
    // Without this run, a reaction that was only queued would slip past the check for an empty
    // record.
    rig.runMainQueue();
    EXPECT_TRUE(rig.delegate.calls.empty());
}

TEST(MainViewControllerTest, LifeCycleNotificationsReachTheDelegateInOrder) {
    ShellRig rig;
    ASSERT_TRUE(rig.setUp());
    // Drops the customSetup entry, so the comparisons below can be exact.
    rig.delegate.calls.clear();

    post(platform::ApplicationDidEnterBackgroundNotification);
    // Resources are released before preferences are saved. Termination, further down, saves
    // without releasing.
    EXPECT_EQ(rig.delegate.calls,
              (std::vector<std::string>{"customReleaseVisibleResources", "saveUserPreferences"}));
    rig.delegate.calls.clear();
    post(platform::ApplicationWillEnterForegroundNotification);
    EXPECT_EQ(rig.delegate.calls, (std::vector<std::string>{"customAttachVisibleResources"}));
    rig.delegate.calls.clear();
    post(platform::ApplicationWillTerminateNotification);
    EXPECT_EQ(rig.delegate.calls, (std::vector<std::string>{"saveUserPreferences"}));

    // Standalone the orientation is the window's business.
    rig.delegate.calls.clear();
    post(platform::ApplicationDidChangeStatusBarOrientationNotification);
    EXPECT_TRUE(rig.delegate.calls.empty());
    {
        AsPlugin plugin;
        // The rig was set up standalone, so the layout call shows that the mode is looked up when
        // the notification arrives and is not fixed at set-up.
        post(platform::ApplicationDidChangeStatusBarOrientationNotification);
        EXPECT_EQ(rig.delegate.calls, (std::vector<std::string>{"redoSubviewsLayout"}));
    }
}

TEST(MainViewControllerTest, OnlyTheControllersOwnUndoCheckpointsUpdateTheUndoUI) {
    ShellRig rig;
    ASSERT_TRUE(rig.setUp());
    rig.delegate.calls.clear();

    platform::UndoManager other;
    // The action is empty because registering alone makes the checkpoint; nothing is undone here.
    other.registerUndo(&other, [] {});
    // The queue runs before the count is read, so a late update would be caught as well. Zero
    // means that the controller tells its own manager from others.
    rig.runMainQueue();
    EXPECT_EQ(rig.delegate.count("updateUndoRedoUI"), 0u);

    rig.controller->privateUndoManager()->registerUndo(&rig, [] {});
    rig.runMainQueue();
    EXPECT_EQ(rig.delegate.count("updateUndoRedoUI"), 1u);
}

TEST(MainViewControllerTest, BusyCounterReportsWhetherAnythingIsStillBusy) {
    ShellRig rig;
    ZVMainViewController& shell = *rig.controller;
    shell.incrementBusy();
    shell.incrementBusy();
    shell.decrementBusy();
    // The counter goes 1, 2, 1, and each step is reported as 1: the delegate hears whether the
    // count is above zero, on each call, not just when that changes. The fourth call brings it to
    // 0.
    EXPECT_EQ(rig.delegate.calls, (std::vector<std::string>{"busyIndicatorActive:1", "busyIndicatorActive:1",
                                                            "busyIndicatorActive:1"}));
    shell.decrementBusy();
    EXPECT_EQ(rig.delegate.calls.back(), "busyIndicatorActive:0");
    EXPECT_EQ(shell.busyCounter(), 0);

    // Busy work ends on other threads: the counter stays exact.
    std::vector<std::thread> workers;
    // Four threads make 100 balanced pairs each, 800 changes that must cancel out. With a plain
    // int, lost updates could leave another value. The recorded calls are not compared, as their
    // order varies from run to run.
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&shell] {
            for (int i = 0; i < 100; ++i) {
                shell.incrementBusy();
                shell.decrementBusy();
            }
        });
    // Joining comes before the read so that all changes are in, and a std::thread destroyed while
    // still joinable would end the program.
    for (auto& w : workers) w.join();
    EXPECT_EQ(shell.busyCounter(), 0);
}

TEST(MainViewControllerTest, DeactivatingDetachesAndIsHarmlessTwice) {
    DrawingShell drawing;
    ShellRig& rig = drawing.rig;
    // Gives deactivation a live link to drop; otherwise the null check below would hold without
    // it.
    rig.controller->dispatchRenderLoop();
    ASSERT_NE(rig.controller->displayLink(), nullptr);

    rig.controller->deactivate();
    EXPECT_EQ(rig.controller->displayLink(), nullptr);
    EXPECT_TRUE(rig.controller->isPaused());
    EXPECT_FALSE(rig.controller->readyForAppearance());
    rig.controller->deactivate();
    // The hook runs on each call, so the product's customDeactivate has to bear being called
    // again.
    EXPECT_EQ(rig.delegate.count("customDeactivate"), 2u);

    rig.delegate.calls.clear();
    post(platform::ApplicationDidEnterBackgroundNotification);
    rig.runMainQueue();
    EXPECT_TRUE(rig.delegate.calls.empty());
}

TEST(MainViewControllerTest, BaseAnswersOfTheIntegrationProtocols) {
    ShellRig rig;
    ZVMainViewController& shell = *rig.controller;
    EXPECT_THROW(ZVMainViewController::initWithCoder(), std::logic_error);
    // EXPECT_THROW discards the exception, so a second call is needed to read its message.
    try {
        ZVMainViewController::initWithCoder();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "-initWithCoder is not a valid initializer for the class ZVMainViewController");
    }
    // A 1024 x 768 view with no visible controller strip.
    EXPECT_EQ(shell.maxPanelHeight(), 768u);
    EXPECT_EQ(shell.fullPanelHeight(), 768u);
    EXPECT_EQ(shell.visiblePanelWidth(), 1024u);
    EXPECT_EQ(shell.visiblePanelHeight(), 0u);
    EXPECT_EQ(shell.currentTooltipLegend(), "");
    EXPECT_EQ(shell.currentTooltipValue(), "");
    EXPECT_FALSE(shell.simplifiedOperation());
    EXPECT_TRUE(shell.bottomControllerVisible());
    EXPECT_FALSE(shell.topControllerVisible());
    EXPECT_EQ(shell.visibleToolbarHeight(), 0.0);
    EXPECT_TRUE(shell.prefersStatusBarHidden());

    // The responder's undo manager: the private one standalone, the chain's as plug-in.
    ASSERT_TRUE(rig.setUp());
    EXPECT_EQ(shell.undoManager(), shell.privateUndoManager());
    // Declared after the rig and therefore destroyed before it, so the rig is torn down in
    // standalone mode.
    AsPlugin plugin;
    // Null although the private manager exists: as a plug-in the controller asks the responder
    // chain, and nothing in this rig's chain has one.
    EXPECT_EQ(shell.undoManager(), nullptr);
}

TEST(MainViewControllerTest, ScreenshotIsAMultipleOf16PointsWideWithBlackBands) {
    ShellRig rig;
    auto view = rig.controller->view();
    view->setFrame({{0, 0}, 1000, 100});
    view->setBackgroundColor(platform::Colour::white());
    auto shot = rig.controller->createScreenshot();
    ASSERT_TRUE(shot.has_value());
    const double scale = shot->scale();
    // 1000 is not a multiple of 16, so the width goes up to 63 * 16 = 1008, and the 8 extra points
    // are split into 4 on each side. The height is not rounded.
    EXPECT_EQ(shot->size().width, 1008.0);
    EXPECT_EQ(shot->size().height, 100.0);
    const platform::gpu::ImageRGBA& pixels = shot->pixels();
    // Red of the pixel under a point.
    auto red = [&](double x, double y) {
        const size_t px = static_cast<size_t>(x * scale), py = static_cast<size_t>(y * scale);
        // Rows are packed without padding at four bytes a pixel with red first, so the index is
        // row times width plus column, times 4.
        return pixels.pixels[(py * pixels.width + px) * 4];
    };
    // 4 points black on either side, the white view between.
    for (double x : {0.5, 3.5, 1004.5, 1007.5}) EXPECT_EQ(red(x, 50), 0) << "x " << x;
    // Half points fall inside a pixel and not on an edge. The view covers 4 to 1004, so 3.5 and
    // 1004.5 are the nearest black probes, 4.5 and 1003.5 the outermost white ones.
    for (double x : {4.5, 500.0, 1003.5}) EXPECT_EQ(red(x, 50), 255) << "x " << x;
}

// ---- display loop

TEST(MainViewControllerTest, RenderLoopIsMadeOnceOnTheMainThreadAtThePreferredRate) {
    DrawingShell drawing;
    ZVMainViewController& shell = drawing.shell();
    // Called off the main thread it makes no link. The join ends the call before the check, so
    // null is not just a matter of timing.
    std::thread([&shell] { shell.dispatchRenderLoop(); }).join();
    EXPECT_EQ(shell.displayLink(), nullptr);

    shell.dispatchRenderLoop();
    auto link = shell.displayLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->preferredFramesPerSecond(), 60);
    EXPECT_FALSE(shell.isPaused());
    shell.dispatchRenderLoop();
    EXPECT_EQ(shell.displayLink(), link);

    // A slowed plug-in runs at 30.
    shell.stopRenderLoop();
    drawing.rig.delegate.slowPlugin = true;
    AsPlugin plugin;
    shell.dispatchRenderLoop();
    EXPECT_EQ(shell.displayLink()->preferredFramesPerSecond(), 30);
}

TEST(MainViewControllerTest, ALinkMadeInTheBackgroundStaysPaused) {
    DrawingShell drawing(/*applicationState*/ 2);
    drawing.shell().dispatchRenderLoop();
    ASSERT_NE(drawing.shell().displayLink(), nullptr);
    EXPECT_TRUE(drawing.shell().isPaused());
    // Both flags are checked: the controller's own, which a foreground start would have cleared,
    // and that of the link.
    EXPECT_TRUE(drawing.shell().displayLink()->isPaused());
}

TEST(MainViewControllerTest, NormalFramesDrawThenRunTheProductsWork) {
    DrawingShell drawing;
    ZVMainViewController& shell = drawing.shell();
    shell.setPaused(false);
    // Called by hand in place of a display link, so one call stands for exactly one tick.
    shell.renderloop();
    EXPECT_EQ(drawing.counter->frames, 1);
    EXPECT_EQ(drawing.rig.delegate.count("customRenderLoop"), 1u);

    // Any precondition missing: nothing drawn, no product work.
    shell.setReadyForAppearance(false);
    shell.renderloop();
    // Restored so that in the next call the renderer is the one thing missing.
    shell.setReadyForAppearance(true);
    shell.setRenderer(nullptr);
    shell.renderloop();
    EXPECT_EQ(drawing.counter->frames, 1);
    EXPECT_EQ(drawing.rig.delegate.count("customRenderLoop"), 1u);
}

TEST(MainViewControllerTest, PreviewDrawsTwoIdleFramesAfterResumingThenPauses) {
    DrawingShell drawing;
    ZVMainViewController& shell = drawing.shell();
    shell.setRenderAsPreview(true);
    EXPECT_FALSE(shell.isPaused());
    EXPECT_EQ(drawing.rig.delegate.count("redoSubviewsLayout"), 1u);
    // The first frame settles the view (it needs display), then two idle frames, then a pause.
    for (int i = 0; i < 6; ++i) shell.renderloop();
    EXPECT_EQ(drawing.counter->frames, 3);
    EXPECT_TRUE(shell.isPaused());
    EXPECT_EQ(drawing.rig.delegate.count("customRenderLoop"), 0u);

    // Resuming allows two more.
    shell.setPaused(false);
    for (int i = 0; i < 6; ++i) shell.renderloop();
    // 3 + 2 = 5. There is no settling frame this time, because the view no longer needs display.
    EXPECT_EQ(drawing.counter->frames, 5);
    EXPECT_TRUE(shell.isPaused());

    // The same value again changes nothing (the count is not reset).
    shell.setPaused(false);
    shell.renderloop();
    shell.renderloop();
    EXPECT_EQ(shell.previewRenderCount(), 2);
    // Two frames bring the count to 2 but do not pause yet; the pause comes with the following
    // call. The loop is therefore still running, and this repeats the current value. From the
    // paused state the same call would start the count afresh.
    shell.setPaused(false);
    EXPECT_EQ(shell.previewRenderCount(), 2);
    shell.setRenderAsPreview(true);
    EXPECT_EQ(drawing.rig.delegate.count("redoSubviewsLayout"), 1u);
}

TEST(MainViewControllerTest, LowPowerModeGivesThirtyThenTheNativeRate) {
    DrawingShell drawing;
    ZVMainViewController& shell = drawing.shell();
    // Without a link only the delegate hears of it.
    platform::setLowPowerModeEnabled(true);
    // The change of power mode reaches the controller through the main queue, so nothing can be
    // expected before it has run.
    drawing.rig.runMainQueue();
    EXPECT_EQ(drawing.rig.delegate.callsNamed("customPowerStateHandling"),
              (std::vector<std::string>{"customPowerStateHandling:1"}));

    shell.dispatchRenderLoop();
    // Low power was switched on before this link existed, so the mode is applied to it by hand.
    shell.handlePowerState();
    drawing.rig.runMainQueue();
    EXPECT_EQ(shell.displayLink()->preferredFramesPerSecond(), 30);
    platform::setLowPowerModeEnabled(false);
    drawing.rig.runMainQueue();
    // On a display link 0 asks for the display's native rate; the 60 a new link starts with is not
    // put back. Switching the mode off also leaves the process-wide setting clear for later tests.
    EXPECT_EQ(shell.displayLink()->preferredFramesPerSecond(), 0);
    EXPECT_EQ(drawing.rig.delegate.callsNamed("customPowerStateHandling").back(), "customPowerStateHandling:0");
}

TEST(MainViewControllerTest, MetalCleanUpReleasesTheScreenUnderTheLock) {
    for (bool plugin : {true, false}) {
        SCOPED_TRACE(plugin ? "plug-in" : "standalone");
        DrawingShell drawing;
        ZVMainViewController& shell = drawing.shell();
        shell.dispatchRenderLoop();
        drawing.rig.delegate.calls.clear();
        {
            std::optional<AsPlugin> asPlugin;
            // emplace builds the object in place. Assigning a temporary AsPlugin would run its
            // destructor at once and switch plug-in mode off again.
            if (plugin) asPlugin.emplace();
            shell.cleanupViewControllerMetal();
            // A plug-in has finished on return; standalone the queue runs it.
            if (!plugin) shell.drainMetalQueue();
        }
        EXPECT_EQ(shell.renderer(), nullptr);
        EXPECT_EQ(shell.displayLink(), nullptr);
        EXPECT_TRUE(shell.isPaused());
        EXPECT_EQ(drawing.metalView->delegate(), nullptr);
        EXPECT_EQ(shell.widgetMapSize(), 0u);
        EXPECT_EQ(drawing.rig.delegate.calls,
                  (std::vector<std::string>{"preCleanupViewControllerMetal", "postCleanupViewControllerMetal"}));
        // Lets work still queued for the main thread finish while the controller and its view
        // exist, before the next pass builds new ones.
        drawing.rig.runMainQueue();
    }
}

TEST(MainViewControllerTest, ReleasingAndAttachingVisibleResourcesPauseAndResume) {
    DrawingShell drawing;
    ZVMainViewController& shell = drawing.shell();
    shell.setPaused(false);
    shell.releaseVisibleResources();
    EXPECT_TRUE(shell.isPaused());
    shell.attachVisibleResources();
    EXPECT_FALSE(shell.isPaused());
    // customSetup is left from the rig's set-up. Unlike the background notification, calling
    // releaseVisibleResources() directly saves no preferences.
    EXPECT_EQ(drawing.rig.delegate.calls,
              (std::vector<std::string>{"customSetup", "customReleaseVisibleResources", "customAttachVisibleResources"}));
}
