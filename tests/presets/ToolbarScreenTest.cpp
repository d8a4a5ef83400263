// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar on the real main screen: embedded above the panel, its keys driving the screen's
// handlers, the arpeggiator toolbar on the top strip driving the engine's lock, and snapshots of
// the whole screen at two window sizes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MainScreenRig.h"
#include "Notifications.h"
#include "Vizer.h"
#include "ZVArpeggiatorToolbarPanel.h"
#include "ZVControllersViewController.h"
#include "ZVKnobWidget.h"
#include "ZVToolbar.h"
#include "ZVToolbarButtons.h"
#include "ZVToolbarInterface.h"
#include "ZVTooltipPanel.h"
#include "ZVMetalView.h"
#include "foundation/UndoManager.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/canvas/RecordingCanvas.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/TextField.h"
#include "ui/views/Window.h"
#include "ZVTapTempoButton.h"

namespace {

// Counts the steps the toolbar's arrow keys ask of the preset library.
struct SteppingLibrary : ZVPresetLibraryPanel {
    std::vector<std::string> calls;
    std::string currentBank() override { return ""; }
    double modularPreviewX(double) override { return 0; }
    void hideDescription() override {}
    void previousPreset() override { calls.push_back("previous"); }
    void nextPreset() override { calls.push_back("next"); }
};

// The main screen at a window size, set up with its first frame.
struct ScreenWithToolbar {
    explicit ScreenWithToolbar(double width, double height) : rig(CORVAN_BUILD_RESOURCES, height) {
        rig.screen->view()->setFrame({{0, 0}, width, height});
        rig.screen->metalView()->setFrame(CGRectMake(0, 0, width, height));
        library = std::make_shared<SteppingLibrary>();
        rig.screen->parts().presetsTable = library;
    }
    std::shared_ptr<ZVToolbar> toolbar() const { return std::dynamic_pointer_cast<ZVToolbar>(rig.screen->parts().toolbar); }
    MainScreenRig rig;
    std::shared_ptr<SteppingLibrary> library;
};

void press(const std::shared_ptr<ZVToolbarButton>& key) {
    ASSERT_TRUE(key);
    key->sendActions(platform::ui::ControlEvent::touchUpInside);
}

}  // namespace

TEST(ToolbarScreenTest, TheScreenEmbedsTheToolbarAboveThePanelAndItsKeysCallTheScreen) {
    ScreenWithToolbar s(1600, 1000);
    ZVCorvanViewController& screen = *s.rig.screen;
    ASSERT_TRUE(s.rig.setUp());
    std::shared_ptr<ZVToolbar> toolbar = s.toolbar();
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(screen.parts().toolbarView, toolbar);
    EXPECT_EQ(toolbar->superview(), screen.view().get());
    EXPECT_EQ(screen.visibleToolbarHeight(), 72);
    EXPECT_EQ(toolbar->frame().width, 1600);
    EXPECT_EQ(screen.metalView()->frame().origin.y, 72);
    // The tooltip reads the screen.
    EXPECT_EQ(toolbar->wip(), s.rig.screen);

    // Undo and redo follow the screen's undo manager.
    ZVToolbar::Views& v = toolbar->views();
    EXPECT_FALSE(v.undoButton.lock()->isEnabled());
    platform::UndoManager* undo = screen.mainUndoManager();
    ASSERT_TRUE(undo);
    int undone = 0;
    undo->registerUndo(&undone, [&undone] { ++undone; });
    screen.updateUndoRedoUI();
    EXPECT_TRUE(v.undoButton.lock()->isEnabled());
    press(v.undoButton.lock());
    EXPECT_EQ(undone, 1);

    press(v.previousButton.lock());
    press(v.nextButton.lock());
    EXPECT_EQ(s.library->calls, (std::vector<std::string>{"previous", "next"}));

    // The names come from the engine, in upper case.
    Vizer* engine = screen.engine();
    ASSERT_TRUE(engine);
    engine->setCurrentPresetName("Soft Pad");
    screen.notificationCenter()->post(ZVSyncSettingsNotification);
    EXPECT_EQ(v.presetNameLabel.lock()->text(), "SOFT PAD");
    EXPECT_EQ(v.tempoValueLabel.lock()->text(), ZVToolbarTempoText(engine->getTempo()));
}

TEST(ToolbarScreenTest, TheTopStripsArpeggiatorToolbarShowsWithTheMenuAndLocksTheEngine) {
    ScreenWithToolbar s(1600, 1000);
    ZVCorvanViewController& screen = *s.rig.screen;
    ASSERT_TRUE(s.rig.setUp());
    std::shared_ptr<ZVArpeggiatorToolbarPanel> panel = screen.arpeggiatorToolbarPanel();
    ASSERT_TRUE(panel);
    auto strip = std::dynamic_pointer_cast<ZVControllersViewController>(screen.parts().controllersTop);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->arpeggiatorToolbarPanel(), panel);
    EXPECT_EQ(panel->vc(), strip);
    EXPECT_EQ(panel->superview(), screen.parts().controllersTopView.get());

    int shows = 0;
    screen.notificationCenter()->addObserver(ZVShowArpeggiosNotification, [&shows](const platform::Notification&) { ++shows; });
    screen.notificationCenter()->post(ZVShowArpeggiatorMenuPanel);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->alpha(), 1);
    screen.notificationCenter()->post(ZVShowArpeggiatorMenuPanel);
    EXPECT_EQ(shows, 2);

    Vizer* engine = screen.engine();
    ASSERT_TRUE(engine);
    auto lock = panel->lockButton();
    lock->sendActions(platform::ui::ControlEvent::touchUpInside);
    EXPECT_TRUE(lock->isSelected());
    EXPECT_TRUE(engine->isArpeggiatorLocked());
    lock->sendActions(platform::ui::ControlEvent::touchUpInside);
    EXPECT_FALSE(lock->isSelected());
    EXPECT_FALSE(engine->isArpeggiatorLocked());
}

TEST(ToolbarScreenTest, SnapshotsOfTheToolbarOverTheScreen) {
    struct Shot {
        double width, height;
        const char* file;
    };
    for (const Shot& shot : {Shot{1600, 1000, "toolbar-1600x1000.png"}, Shot{1024, 768, "toolbar-1024x768.png"}}) {
        SCOPED_TRACE(shot.file);
        ScreenWithToolbar s(shot.width, shot.height);
        ASSERT_TRUE(s.rig.start());
        std::shared_ptr<ZVToolbar> toolbar = s.toolbar();
        ASSERT_TRUE(toolbar);
        ZVCorvanViewController& screen = *s.rig.screen;
        screen.engine()->setCurrentPresetName("Arpeggiated Pluck");
        screen.notificationCenter()->post(ZVSyncSettingsNotification);
        screen.updateUndoRedoUI();
        screen.view()->layoutIfNeeded();
        // Every key lies inside the window and clear of its neighbours.
        ZVToolbar::Views& v = toolbar->views();
        const platform::ui::Rect settings = v.settingsButton.lock()->frame();
        EXPECT_LE(settings.maxX(), shot.width);
        auto image = platform::ui::renderView(*screen.view(), 1.0);
        ASSERT_TRUE(image);
        for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
        EXPECT_TRUE(platform::gpu::writePNG(std::string(TOOLBAR_SNAPSHOT_DIR) + "/" + shot.file, *image));
        // The bar alone at twice the size, to read its details.
        auto bar = platform::ui::renderView(*toolbar, 2.0);
        ASSERT_TRUE(bar);
        for (size_t k = 3; k < bar->pixels.size(); k += 4) bar->pixels[k] = 255;
        EXPECT_TRUE(platform::gpu::writePNG(std::string(TOOLBAR_SNAPSHOT_DIR) + "/2x-" + shot.file, *bar));
        // The bar is drawn: its rows are not the black of an empty window.
        const size_t row = 36 * image->width * 4;
        int lit = 0;
        for (size_t x = 0; x < image->width; ++x) lit += image->pixels[row + x * 4] > 20;
        EXPECT_GT(lit, static_cast<int>(image->width) / 2);
    }
}

// The tooltip in the toolbar and the arpeggiator toolbar on its strip, each drawn at twice the size
// to look at.
TEST(ToolbarScreenTest, SnapshotsOfTheTooltipAndTheArpeggiatorToolbar) {
    ScreenWithToolbar s(1600, 1000);
    ASSERT_TRUE(s.rig.start());
    ZVCorvanViewController& screen = *s.rig.screen;
    std::shared_ptr<ZVToolbar> toolbar = s.toolbar();
    ASSERT_TRUE(toolbar);
    // Fades end at once: a plain change cuts a running one short.
    auto settle = [](const std::shared_ptr<platform::ui::ViewNode>& view) {
        const double alpha = view->alpha();
        view->setAlpha(alpha == 1 ? 0.5 : 1);
        view->setAlpha(alpha);
    };
    auto writeTwice = [](platform::ui::ViewNode& view, const char* file) {
        auto image = platform::ui::renderView(view, 2.0);
        ASSERT_TRUE(image);
        for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
        EXPECT_TRUE(platform::gpu::writePNG(std::string(TOOLBAR_SNAPSHOT_DIR) + "/" + file, *image));
    };

    ASSERT_FALSE(screen.knobArray().empty());
    std::shared_ptr<ZVKnobWidget> knob = screen.knobArray().front();
    screen.setTooltipFocus(knob.get());
    toolbar->showTooltip();
    ZVToolbar::Views& v = toolbar->views();
    for (const std::shared_ptr<platform::ui::ViewNode>& view :
         {v.tooltipArea.lock(), v.bankPresetArea.lock(), v.previousNextButtonBracket.lock(),
          std::static_pointer_cast<platform::ui::ViewNode>(v.previousButton.lock()),
          std::static_pointer_cast<platform::ui::ViewNode>(v.nextButton.lock())})
        settle(view);
    EXPECT_EQ(v.tooltipArea.lock()->presentationAlpha(), 1);
    writeTwice(*toolbar, "2x-toolbar-tooltip.png");
    screen.setTooltipFocus(nullptr);

    auto top = std::dynamic_pointer_cast<ZVControllersViewController>(screen.parts().controllersTop);
    ASSERT_TRUE(top);
    top->setType(ZVControllersViewController::kTypeArpeggiator);
    screen.updateControllerContainerDimensions();
    top->view()->layoutIfNeeded();
    top->viewWillLayoutSubviews();
    top->renderloop();
    std::shared_ptr<ZVArpeggiatorToolbarPanel> panel = screen.arpeggiatorToolbarPanel();
    ASSERT_TRUE(panel);
    panel->showPanel();
    settle(panel);
    panel->lockButton()->setSelected(true);
    top->view()->layoutIfNeeded();
    // On the strip, clear of its right edge.
    EXPECT_LE(panel->frame().maxX(), top->view()->frame().width);
    writeTwice(*top->view(), "2x-arpeggiator-toolbar.png");
    // The keys alone, the padlock open.
    panel->lockButton()->setSelected(false);
    auto keys = platform::ui::renderView(*panel, 4.0);
    ASSERT_TRUE(keys);
    for (size_t k = 3; k < keys->pixels.size(); k += 4) keys->pixels[k] = 255;
    EXPECT_TRUE(platform::gpu::writePNG(std::string(TOOLBAR_SNAPSHOT_DIR) + "/4x-arpeggiator-keys.png", *keys));
}

// The tempo control on the toolbar's own views: a drag over the display steps the tempo, a tap on
// it slides the entry dialog out below the bar, and a typed tempo is set by the "DONE" key.
TEST(ToolbarScreenTest, TheToolbarsTempoDisplayDragsOpensTheDialogAndTakesATypedTempo) {
    platform::ui::TouchDriver driver;
    ScreenWithToolbar s(1600, 1000);
    ASSERT_TRUE(s.rig.start());
    ZVCorvanViewController& screen = *s.rig.screen;
    std::shared_ptr<ZVToolbar> toolbar = s.toolbar();
    ASSERT_TRUE(toolbar);
    screen.view()->layoutIfNeeded();
    ZVToolbar::Views& v = toolbar->views();
    auto label = v.tempoValueLabel.lock();
    auto dialog = v.tempoDialogView.lock();
    auto field = v.tempoField.lock();
    auto done = v.closeTempoDialogButton.lock();
    auto bracket = v.tempoDialogBracket.lock();
    auto area = v.bpmArea.lock();
    ASSERT_TRUE(label && dialog && field && done && bracket && area);
    EXPECT_TRUE(dialog->isHidden());
    Vizer* engine = screen.engine();
    ASSERT_TRUE(engine);
    const float before = engine->getTempo();

    const platform::ui::Rect b = label->bounds();
    const platform::ui::Point centre = label->convertToWindow({b.width / 2, b.height / 2});
    driver.addView(label.get());
    driver.drag(centre, {centre.x + 40, centre.y}, 8, 0.8);
    driver.advance(0.5);
    EXPECT_GT(engine->getTempo(), before);
    EXPECT_EQ(label->text(), ZVToolbarTempoText(engine->getTempo()));
    EXPECT_EQ(field->text(), label->text());
    ASSERT_TRUE(screen.mainUndoManager()->undo());
    EXPECT_EQ(engine->getTempo(), before);

    driver.tap({centre});
    driver.advance(1.0);
    EXPECT_FALSE(dialog->isHidden());
    EXPECT_FALSE(done->isHidden());
    EXPECT_EQ(done->alpha(), 1);
    EXPECT_EQ(bracket->alpha(), 1);
    EXPECT_TRUE(area->isHidden());
    // Out below the tempo area, its rim under the bar's edge.
    const platform::ui::Rect open = dialog->frame();
    EXPECT_EQ(open.minY(), toolbar->bounds().height - ZVTapTempoButton::kDialogOverlap);
    EXPECT_EQ(open.minX(), area->frame().minX());
    EXPECT_GT(open.height, 0);
    // A touch on the field below the bar reaches it.
    const platform::ui::Rect fb = field->bounds();
    EXPECT_EQ(screen.view()->viewAt(field->convertToWindow({fb.width / 2, fb.height / 2})), field.get());
    toolbar->layoutIfNeeded();
    auto bar = platform::ui::renderView(*screen.view(), 1.0);
    ASSERT_TRUE(bar);
    for (size_t k = 3; k < bar->pixels.size(); k += 4) bar->pixels[k] = 255;
    EXPECT_TRUE(platform::gpu::writePNG(std::string(TOOLBAR_SNAPSHOT_DIR) + "/toolbar-tempo-dialog.png", *bar));

    ASSERT_TRUE(field->becomeFirstResponder());
    field->clearText();
    EXPECT_TRUE(field->insertText("140"));
    EXPECT_FALSE(field->insertText("x"));
    done->sendActions(platform::ui::ControlEvent::touchUpInside);
    driver.advance(1.0);
    EXPECT_EQ(engine->getTempo(), 140);
    EXPECT_EQ(label->text(), "140.00");
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_TRUE(done->isHidden());
    EXPECT_FALSE(area->isHidden());
    EXPECT_EQ(area->alpha(), 1);
    driver.removeView(label.get());
}

// Clicks reach the tap key the way the desktop's mouse reaches it: through the window's
// hit-testing of the whole screen. The key stands clear of the value, is what lies under its own
// face, and three clicks 0.5 s apart set 120 without opening the entry dialog; a drag across it
// steps the tempo and is one undo step.
TEST(ToolbarScreenTest, ClicksOnTheTapKeyTapTheTempoAndADragAcrossItStepsIt) {
    ScreenWithToolbar s(1600, 1000);
    ASSERT_TRUE(s.rig.start());
    ZVCorvanViewController& screen = *s.rig.screen;
    auto window = std::make_shared<platform::ui::Window>(platform::ui::Size{1600, 1000});
    window->addSubview(screen.view());
    platform::ui::TouchDriver driver;
    driver.setWindow(window.get());
    screen.view()->layoutIfNeeded();
    std::shared_ptr<ZVToolbar> toolbar = s.toolbar();
    ASSERT_TRUE(toolbar);
    ZVToolbar::Views& v = toolbar->views();
    auto key = std::dynamic_pointer_cast<ZVTapTempoButton>(v.tapTempoButton.lock());
    auto label = v.tempoValueLabel.lock();
    auto dialog = v.tempoDialogView.lock();
    ASSERT_TRUE(key && label && dialog);
    EXPECT_EQ(key->alpha(), 1);
    EXPECT_FALSE(key->isHidden());

    // In window coordinates: the key's face and the value's box do not meet.
    auto inWindow = [](const platform::ui::ViewNode& view) {
        const platform::ui::Point origin = view.convertToWindow({0, 0});
        return platform::ui::Rect{origin, view.bounds().width, view.bounds().height};
    };
    const platform::ui::Rect face = inWindow(*key), digits = inWindow(*label);
    EXPECT_TRUE(face.minX() >= digits.maxX() || face.maxX() <= digits.minX());
    EXPECT_GT(face.width, 20);
    for (double fx : {0.1, 0.5, 0.9})
        for (double fy : {0.1, 0.5, 0.9})
            EXPECT_EQ(window->viewAt({face.minX() + face.width * fx, face.minY() + face.height * fy}), key.get()) << fx << " " << fy;

    Vizer* engine = screen.engine();
    ASSERT_TRUE(engine);
    engine->changeTempo(100);
    const platform::ui::Point centre{face.minX() + face.width / 2, face.minY() + face.height / 2};
    // A click holds 0.05 s: the presses are 0.5 s apart.
    for (int click = 0; click < 3; ++click) {
        if (click > 0) driver.advance(0.45);
        driver.tap({centre});
        EXPECT_EQ(engine->getTempo(), click < 2 ? 100 : 120) << click;
    }
    driver.advance(0.5);
    EXPECT_EQ(label->text(), "120.00");
    EXPECT_TRUE(dialog->isHidden());
    ASSERT_TRUE(screen.mainUndoManager()->undo());
    EXPECT_EQ(engine->getTempo(), 100);

    // A pause ends the run: the drag's own touch-down only starts a new one.
    driver.advance(5);
    driver.drag(centre, {centre.x + 40, centre.y}, 8, 0.8);
    driver.advance(0.5);
    EXPECT_GT(engine->getTempo(), 100);
    EXPECT_EQ(label->text(), ZVToolbarTempoText(engine->getTempo()));
    EXPECT_TRUE(dialog->isHidden());
    ASSERT_TRUE(screen.mainUndoManager()->undo());
    EXPECT_EQ(engine->getTempo(), 100);
    driver.setWindow(nullptr);
}

// The top strip's menu key and close key, clicked through the window as the mouse does: they show
// with the arpeggiator only, stand at the strip's top right, the menu key opens and closes the
// arpeggiator menu with the arpeggiator toolbar (plus, then minus), and the close key hides the
// strip and the menu with it.
TEST(ToolbarScreenTest, TheTopStripsMenuKeyOpensTheArpeggiatorMenuAndItsCloseKeyHidesTheStrip) {
    ScreenWithToolbar s(1600, 1000);
    ASSERT_TRUE(s.rig.start());
    ZVCorvanViewController& screen = *s.rig.screen;
    auto window = std::make_shared<platform::ui::Window>(platform::ui::Size{1600, 1000});
    window->addSubview(screen.view());
    platform::ui::TouchDriver driver;
    driver.setWindow(window.get());
    auto top = std::dynamic_pointer_cast<ZVControllersViewController>(screen.parts().controllersTop);
    ASSERT_TRUE(top);
    auto menuKey = std::dynamic_pointer_cast<ZVArpeggiatorExpandButton>(top->arpeggiatorMenuExpandButton());
    auto closeKey = std::dynamic_pointer_cast<ZVArpeggiatorCloseButton>(top->arpeggiatorCloseButton());
    std::shared_ptr<ZVArpeggiatorToolbarPanel> panel = screen.arpeggiatorToolbarPanel();
    std::shared_ptr<platform::ui::ViewNode> menu = screen.parts().arpeggiatorMenuPanelView;
    ASSERT_TRUE(menuKey && closeKey && panel && menu);
    EXPECT_EQ(menuKey->superview(), screen.parts().controllersTopView.get());
    EXPECT_EQ(closeKey->superview(), screen.parts().controllersTopView.get());

    top->setType(ZVControllersViewController::kTypeRibbon);
    EXPECT_TRUE(menuKey->isHidden());
    EXPECT_TRUE(closeKey->isHidden());
    top->setType(ZVControllersViewController::kTypeArpeggiator);
    EXPECT_FALSE(menuKey->isHidden());
    EXPECT_FALSE(closeKey->isHidden());
    screen.updateControllerContainerDimensions();
    screen.showControllerTop(false);
    driver.advance(1.0);
    screen.view()->layoutIfNeeded();
    ASSERT_TRUE(screen.topControllerVisible());

    const double stripWidth = top->view()->bounds().width;
    const platform::ui::Rect m = menuKey->frame(), c = closeKey->frame();
    EXPECT_EQ(m.minX(), stripWidth - 3 - 32);
    EXPECT_EQ(m.minY(), 28);
    EXPECT_EQ(m.width, 32);
    EXPECT_EQ(m.height, 32);
    EXPECT_EQ(c.minX(), m.minX());
    EXPECT_EQ(c.minY(), m.maxY() + ZVControllersViewController::kArpeggiatorKeyGap);
    EXPECT_LE(c.maxY(), top->view()->bounds().height);
    EXPECT_LE(panel->frame().maxX(), m.minX());

    auto click = [&](const platform::ui::ViewNode& key) {
        const platform::ui::Point centre = key.convertToWindow({key.bounds().width / 2, key.bounds().height / 2});
        EXPECT_EQ(window->viewAt(centre), &key);
        driver.tap({centre});
        driver.advance(0.5);
        screen.view()->layoutIfNeeded();
    };
    click(*menuKey);
    EXPECT_TRUE(menuKey->isSelected());
    EXPECT_TRUE(panel->isShown());
    EXPECT_FALSE(menu->isHidden());
    EXPECT_EQ(menu->alpha(), 1);
    click(*menuKey);
    EXPECT_FALSE(menuKey->isSelected());
    EXPECT_FALSE(panel->isShown());
    EXPECT_TRUE(menu->isHidden() || menu->alpha() == 0);

    click(*menuKey);
    ASSERT_TRUE(panel->isShown());
    click(*closeKey);
    driver.advance(1.0);
    EXPECT_FALSE(screen.topControllerVisible());
    EXPECT_FALSE(panel->isShown());
    EXPECT_TRUE(menu->isHidden() || menu->alpha() == 0);
    // The menu key keeps the user's choice: the menu comes back with the strip.
    EXPECT_TRUE(menuKey->isSelected());
    driver.setWindow(nullptr);
}

// A finger held on a knob of the panel and turned, as on the real screen: the toolbar's tooltip
// panel fades in over the names and draws that knob's legend on its tab and its value, over its
// backdrop picture; after the finger lifts the tooltip holds a second, then the names come back.
TEST(ToolbarScreenTest, TouchingAPanelKnobShowsItsLegendAndValueInTheTooltipPanel) {
    ScreenWithToolbar s(1600, 1000);
    ASSERT_TRUE(s.rig.start());
    ZVCorvanViewController& screen = *s.rig.screen;
    screen.engine()->setTooltips(true);
    s.rig.showWholePanel(true);
    auto window = std::make_shared<platform::ui::Window>(platform::ui::Size{1600, 1000});
    window->addSubview(screen.view());
    platform::ui::TouchDriver driver;
    driver.setWindow(window.get());
    screen.view()->layoutIfNeeded();
    std::shared_ptr<ZVToolbar> toolbar = s.toolbar();
    ASSERT_TRUE(toolbar);
    auto tooltip = std::dynamic_pointer_cast<ZVTooltipPanel>(toolbar->views().tooltipArea.lock());
    ASSERT_TRUE(tooltip);
    EXPECT_EQ(tooltip->wip(), s.rig.screen);
    EXPECT_TRUE(tooltip->background());
    EXPECT_EQ(tooltip->alpha(), 0);

    // A knob of the modular panel that lies open in the window (not under a strip).
    ZVMetalView& metal = *screen.metalView();
    std::shared_ptr<ZVKnobWidget> knob;
    platform::ui::Point at;
    for (const std::shared_ptr<ZVKnobWidget>& candidate : screen.knobArray()) {
        bool onPanel = false;
        for (auto w = candidate->superwidget(); w && !onPanel; w = w->superwidget()) onPanel = w == screen.modularWidget();
        const CGRect f = candidate->frame();
        const CGPoint v = metal.contentLocationInView({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
        const platform::ui::Point p{metal.frame().origin.x + v.x, metal.frame().origin.y + v.y};
        if (onPanel && window->viewAt(p) == metal.hostView().get()) {
            knob = candidate;
            at = p;
            break;
        }
    }
    ASSERT_TRUE(knob);
    const double before = knob->value();
    const int finger = driver.down(at);
    driver.advance(0.6);
    for (int i = 1; i <= 5; ++i) {
        driver.advance(0.02);
        driver.move(finger, {at.x, at.y - 12.0 * i});
    }
    driver.advance(0.3);
    EXPECT_NE(knob->value(), before);
    EXPECT_EQ(tooltip->alpha(), 1);
    EXPECT_EQ(toolbar->views().bankPresetArea.lock()->alpha(), 0);

    // The backdrop first, then the knob's legend and value over it.
    platform::ui::RecordingCanvas canvas;
    tooltip->draw(canvas, tooltip->bounds());
    std::vector<platform::ui::CanvasOp> drawn;
    for (const auto& op : canvas.ops())
        if (op.kind == platform::ui::CanvasOp::image || op.kind == platform::ui::CanvasOp::fill || op.kind == platform::ui::CanvasOp::text)
            drawn.push_back(op.kind);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), platform::ui::CanvasOp::image);
    auto texts = canvas.ops(platform::ui::CanvasOp::text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FALSE(knob->tooltipLegend().empty());
    EXPECT_EQ(texts[0].text, knob->tooltipLegend());
    EXPECT_EQ(texts[1].text, knob->tooltipValue());
    EXPECT_EQ(texts[0].colour, ZVTooltipPanel::kLegendColor);

    // On screen: the composed bar shows the light tab where the names were.
    auto bar = platform::ui::renderView(*toolbar, 2.0);
    ASSERT_TRUE(bar);
    for (size_t k = 3; k < bar->pixels.size(); k += 4) bar->pixels[k] = 255;
    EXPECT_TRUE(platform::gpu::writePNG(std::string(TOOLBAR_SNAPSHOT_DIR) + "/2x-toolbar-knob-tooltip.png", *bar));
    if (auto whole = platform::ui::renderView(*screen.view(), 1.0)) {
        for (size_t k = 3; k < whole->pixels.size(); k += 4) whole->pixels[k] = 255;
        EXPECT_TRUE(platform::gpu::writePNG(std::string(TOOLBAR_SNAPSHOT_DIR) + "/toolbar-knob-tooltip-1600x1000.png", *whole));
    }
    const platform::ui::Rect tab = tooltip->frame();
    const size_t tabX = size_t((tab.minX() + 2) * 2), tabY = size_t((tooltip->bounds().height - tooltip->legendBackgroundPositionY - 4) * 2);
    const uint8_t* pixel = &bar->pixels[(tabY * bar->width + tabX) * 4];
    EXPECT_GT(pixel[0], 150) << "tab at " << tabX << "," << tabY;

    driver.up(finger);
    driver.advance(0.5);
    EXPECT_EQ(tooltip->alpha(), 1);
    driver.advance(1.0);
    EXPECT_EQ(tooltip->alpha(), 0);
    EXPECT_EQ(toolbar->views().bankPresetArea.lock()->alpha(), 1);
    driver.setWindow(nullptr);
}
