// SPDX-License-Identifier: GPL-3.0-or-later
// The arpeggiator menu over the product patch's engine: the option lists and their name bounds,
// a choice with its engine call, title, patch save and undo step, the lists opening one at a
// time (through touches too), the panel's fades, the titles following the engine, a choice while
// the engine is inactive, and the layout pass per device type. Animations run on the touch
// driver's virtual clock.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvanGraph.h"
#include "KeyBoard.h"
#include "PatchRig.h"
#include "Vizer.h"
#include "ZVArpeggiatorMenuPanelView.h"
#include "ZVArpeggiatorOptionTables.h"
#include "ZVDevice.h"
#include "ZVSettingsControls.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/tables/TableView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"
#include "ui/views/Window.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using Option = ZVArpeggiatorOption;
using platform::ui::IndexPath;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::TableView;
using Strings = std::vector<std::string>;

// The engine facade, counting the patch saves.
class CountingFacade : public ZVEngineFacade {
public:
    explicit CountingFacade(Vizer* vizer) : vizer_(vizer) {}
    int saves = 0;
    bool isActivated() const override { return vizer_ && vizer_->isActivated(); }
    bool getSendKnobsSwitches() const override { return false; }
    bool getTooltips() const override { return false; }
    int ccForParam(int) override { return -1; }
    bool isParamMapping14bit(int) override { return false; }
    void sendMidiChannelMessage(int, int, int) override {}
    void writePatchState() override {
        ++saves;
        if (vizer_) vizer_->writePatchState();
    }
    Vizer* engine() override { return vizer_; }

private:
    Vizer* vizer_;
};

// The main screen as the panel sees it: engine, centre, undo manager and geometry.
class MenuScreen : public ZVWidgetIntegrationProtocol {
public:
    explicit MenuScreen(Vizer* vizer) : facade(vizer) {}
    CountingFacade facade;
    platform::NotificationCenter centre;
    platform::UndoManager undo;
    bool noEngine = false;
    unsigned fullHeight = 1080, controllerHeight = 0;
    double toolbarHeight = 44;
    bool bottomStrip = false;

    ZVEngineFacade* vizer() override { return noEngine ? nullptr : &facade; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    platform::UndoManager* mainUndoManager() override { return &undo; }
    ZVShaderManager* shaderManager() override { return nullptr; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string&) override {}
    void uiReceiveValueFromSynth(const std::string&, float) override {}
    unsigned fullPanelHeight() override { return fullHeight; }
    unsigned visibleControllerHeight() override { return controllerHeight; }
    double visibleToolbarHeight() override { return toolbarHeight; }
    bool bottomControllerVisible() override { return bottomStrip; }
};

void useArpMenuDevice(ZVDeviceType type, bool portrait, bool plugin = false) {
    ZVDeviceFacts facts;
    facts.deviceType = type;
    facts.phoneIdiom = type >= 3 && type <= 11;
    facts.padIdiom = type >= 12 && type <= 18;
    facts.macIdiom = type == 19;
    facts.operatesAsPlugin = plugin;
    facts.screenBounds = portrait ? CGSize{768, 1024} : CGSize{1024, 768};
    ZVDevice::setFacts(facts);
}

// The product patch, powered, under the panel in a window, on the touch driver's clock.
class ArpMenu : public ::testing::Test {
protected:
    static constexpr double kWidth = 1000, kHeight = 700;

    void SetUp() override { make(ZVDeviceTypes::Mac, false); }
    void TearDown() override {
        driver.setWindow(nullptr);
        panel.reset();
        run();
        ZVDevice::setFacts(ZVDeviceFacts{});
    }

    void make(ZVDeviceType type, bool portrait, bool plugin = false) {
        useArpMenuDevice(type, portrait, plugin);
        platform::MainQueue::shared().setMainThread();
        if (!rig) {
            rig = std::make_unique<PatchRig>();
            rig->start();
            screen = std::make_shared<MenuScreen>(rig->vizer.get());
        }
        panel = ZVArpeggiatorMenuPanelView::loadFromInterfaceDescription(screen);
        manager = panel->arpeggiatorTableViewManager();
        root = std::make_shared<platform::ui::ViewNode>(Rect{{0, 0}, kWidth, kHeight});
        root->addSubview(panel);
        window = std::make_shared<platform::ui::Window>(platform::ui::Size{kWidth, kHeight});
        window->addSubview(root);
        driver.setWindow(window.get());
        run();
        panel->showPanel();
        settle();
    }

    void run() { platform::MainQueue::shared().runUntilIdle(); }
    // Past every fade.
    void settle() {
        driver.advance(0.2);
        panel->layoutIfNeeded();
    }
    Vizer& engine() { return *rig->vizer; }
    KeyBoard& keyboard() { return *rig->graph->keyBoard(); }
    TableView& list(Option o) { return *panel->table(o); }
    platform::ui::Button& button(Option o) { return *panel->button(o); }
    std::optional<std::string> title(Option o) { return button(o).title(); }
    Strings open() {
        Strings names;
        for (Option o : kArpeggiatorOptions)
            if (panel->isMenuTableOpen(o)) names.push_back(panel->label(o)->text());
        return names;
    }
    std::optional<size_t> selectedRow(Option o) {
        auto path = list(o).indexPathForSelectedRow();
        return path ? std::optional<size_t>(path->row) : std::nullopt;
    }
    void press(Option o) { panel->optionPressed(o, button(o)); }
    // Opens the list and taps the row, as a finger would, and lets the list fade out.
    void choose(Option o, size_t row) {
        press(o);
        settle();
        // The manager selects the row itself: the table reports no change of its own.
        list(o).tapRowAtIndexPath(IndexPath::forRow(row));
        settle();
    }
    Point centreOf(const platform::ui::ViewNode& view) {
        const Rect f = view.bounds();
        return view.convertToWindow(Point{f.width / 2, f.height / 2});
    }

    platform::ui::TouchDriver driver;
    std::unique_ptr<PatchRig> rig;
    std::shared_ptr<MenuScreen> screen;
    std::shared_ptr<ZVArpeggiatorMenuPanelView> panel;
    std::shared_ptr<ZVArpeggiatorMenuTableViewManager> manager;
    std::shared_ptr<platform::ui::ViewNode> root;
    std::shared_ptr<platform::ui::Window> window;
};

TEST(ArpeggiatorOptionLists, LabelsAndNameBounds) {
    using Getter = std::optional<std::string> (ZVArpeggiatorMenuTableViewManager::*)(unsigned) const;
    struct Case {
        Option option;
        Getter name;
        Strings labels;
    };
    const Case cases[] = {
        {Option::sortOrder, &ZVArpeggiatorMenuTableViewManager::getSortOrderName,
         {"AS PLAYED", "REVERSE", "NOTE LO>HI", "NOTE HI>LO", "VEL LO>HI", "VEL HI>LI"}},
        {Option::velocityMode, &ZVArpeggiatorMenuTableViewManager::getVelocityModeName,
         {"EACH NOTE", "FIRST NOTE", "LAST NOTE", "MINIMUM", "MAXIMUM", "AVERAGE", "ZERO", "RANDOM"}},
        {Option::direction, &ZVArpeggiatorMenuTableViewManager::getDirectionName,
         {"UP", "DOWN", "UP/DOWN", "UP/DOWN 2", "DOWN/UP", "DOWN/UP 2", "RANDOM"}},
        {Option::stepSize, &ZVArpeggiatorMenuTableViewManager::getStepSizeName,
         {"1/4.", "1/4", "1/8.", "1/4T", "1/8", "1/16.", "1/8T", "1/16", "1/16T", "1/32"}},
        {Option::octaveRange, &ZVArpeggiatorMenuTableViewManager::getOctaveRangeName,
         {"0", "0..1", "0..1..2", "0..1..2..3", "-1..0"}},
        {Option::patternLength, &ZVArpeggiatorMenuTableViewManager::getPatternLengthName,
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
    };
    ZVArpeggiatorMenuTableViewManager manager;
    TableView foreign;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels.front());
        EXPECT_EQ(manager.options(c.option), c.labels);
        for (unsigned i = 0; i < c.labels.size(); ++i) EXPECT_EQ((manager.*c.name)(i), c.labels[i]);
        const auto size = static_cast<unsigned>(c.labels.size());
        EXPECT_EQ((manager.*c.name)(size), std::nullopt);
        EXPECT_EQ((manager.*c.name)(UINT_MAX), std::nullopt);
    }
    EXPECT_EQ(manager.getStepSizeName(9), "1/32");
    EXPECT_EQ(manager.getStepSizeName(10), std::nullopt);
    EXPECT_EQ(manager.getPatternLengthName(0), "1");
    // A table that is none of the six has no rows.
    EXPECT_EQ(manager.numberOfRowsInSection(foreign, 0), 0u);
}

TEST_F(ArpMenu, AChoiceSetsTheEngineTitlesTheButtonSavesAndUndoes) {
    ASSERT_EQ(title(Option::direction), "UP");
    choose(Option::direction, 3);
    EXPECT_EQ(keyboard().direction, 3);
    EXPECT_EQ(title(Option::direction), "UP/DOWN 2");
    EXPECT_TRUE(list(Option::direction).isHidden());  // faded out after the choice
    EXPECT_EQ(screen->facade.saves, 1);
    EXPECT_TRUE(std::filesystem::exists(rig->tree.caches() + "PATCH.crvp"));
    EXPECT_EQ(screen->undo.undoActionName(), "arpeggio option");

    // The row already selected applies again, with a save and a step of its own.
    choose(Option::direction, 3);
    EXPECT_EQ(screen->facade.saves, 2);
    ASSERT_TRUE(screen->undo.undo());
    EXPECT_EQ(keyboard().direction, 3);
    EXPECT_EQ(title(Option::direction), "UP/DOWN 2");
    // The first choice: back to the previous value (its row was selected when the list opened).
    ASSERT_TRUE(screen->undo.undo());
    EXPECT_EQ(keyboard().direction, 0);
    EXPECT_EQ(title(Option::direction), "UP");
    EXPECT_EQ(selectedRow(Option::direction), 0u);
    EXPECT_FALSE(screen->undo.canUndo());
    EXPECT_EQ(screen->undo.redoActionName(), "arpeggio option");
    ASSERT_TRUE(screen->undo.redo());
    EXPECT_EQ(keyboard().direction, 3);
    EXPECT_EQ(title(Option::direction), "UP/DOWN 2");
    EXPECT_EQ(selectedRow(Option::direction), 3u);
    EXPECT_EQ(screen->facade.saves, 5);
}

TEST_F(ArpMenu, UndoingTheFirstChoiceInAListWithoutASelectionAppliesRowZero) {
    // The step size list never opened: nothing is selected in it.
    ASSERT_EQ(selectedRow(Option::stepSize), std::nullopt);
    manager->selectIndexPath(IndexPath::forRow(7), list(Option::stepSize));
    EXPECT_EQ(keyboard().stepSize, 7);
    EXPECT_EQ(title(Option::stepSize), "1/16");
    ASSERT_TRUE(screen->undo.undo());
    EXPECT_EQ(selectedRow(Option::stepSize), std::nullopt);
    EXPECT_EQ(keyboard().stepSize, 0);
    EXPECT_EQ(title(Option::stepSize), "1/4.");
}

TEST_F(ArpMenu, OpeningAListSelectsTheRowOfTheButtonsTitle) {
    engine().setArpeggiatorStepSize(6);
    engine().setArpeggiatorDirection(9);  // past the end of the list
    panel->syncArpeggio();
    run();
    EXPECT_EQ(title(Option::stepSize), "1/8T");
    EXPECT_EQ(title(Option::direction), std::nullopt);
    press(Option::stepSize);
    EXPECT_EQ(selectedRow(Option::stepSize), 6u);
    press(Option::direction);
    EXPECT_EQ(selectedRow(Option::direction), std::nullopt);
    // A title that is not in the list, and a button that is none of the six, select nothing.
    button(Option::octaveRange).setTitle("7 OCTAVES");
    press(Option::octaveRange);
    EXPECT_EQ(selectedRow(Option::octaveRange), std::nullopt);
    platform::ui::Button stranger;
    stranger.setTitle("UP");
    manager->syncTableWithButton(&stranger);
    manager->syncTableWithButton(nullptr);
    EXPECT_EQ(selectedRow(Option::direction), std::nullopt);
}

TEST_F(ArpMenu, OneListOpenAtATime) {
    press(Option::sortOrder);
    settle();
    EXPECT_EQ(open(), Strings{"SORT ORDER"});
    EXPECT_DOUBLE_EQ(list(Option::sortOrder).alpha(), 1.0);
    press(Option::velocityMode);
    settle();
    EXPECT_EQ(open(), Strings{"VELOCITY"});
    press(Option::velocityMode);
    settle();
    EXPECT_TRUE(open().empty());
}

TEST_F(ArpMenu, TouchesOpenListsChooseRowsAndCloseOnThePanel) {
    // A tap on a button opens its list; the panel's own tap does not close it again.
    driver.tap({centreOf(button(Option::stepSize))});
    settle();
    ASSERT_EQ(open(), Strings{"STEP SIZE"});
    // A tap on a row hanging below the panel chooses it.
    TableView& steps = list(Option::stepSize);
    const Rect row = steps.rectForRowAtIndexPath(IndexPath::forRow(7));
    const Point onRow = steps.convertToWindow(Point{row.origin.x + row.width / 2, row.origin.y + row.height / 2});
    ASSERT_GT(onRow.y, panel->convertToWindow(Point{0, panel->bounds().height}).y);
    driver.tap({onRow});
    settle();
    EXPECT_EQ(keyboard().stepSize, 7);
    EXPECT_EQ(title(Option::stepSize), "1/16");
    EXPECT_TRUE(open().empty());
    // A tap on the panel beside the buttons closes an open list without choosing.
    driver.tap({centreOf(button(Option::direction))});
    settle();
    ASSERT_EQ(open(), Strings{"DIRECTION"});
    driver.tap({panel->convertToWindow(Point{4, 4})});
    settle();
    EXPECT_TRUE(open().empty());
    EXPECT_EQ(keyboard().direction, 0);
    EXPECT_EQ(screen->undo.undoActionName(), "arpeggio option");
}

TEST_F(ArpMenu, ShowingAndHidingThePanel) {
    EXPECT_FALSE(panel->isHidden());
    EXPECT_DOUBLE_EQ(panel->alpha(), 1.0);
    press(Option::direction);
    settle();
    // Shown already: nothing changes, the open list stays open.
    panel->showPanel();
    settle();
    EXPECT_EQ(open(), Strings{"DIRECTION"});
    panel->hidePanel();
    EXPECT_TRUE(open().empty());  // at once
    EXPECT_FALSE(panel->isHidden());
    settle();
    EXPECT_TRUE(panel->isHidden());
    // Hidden already: nothing changes.
    panel->hidePanel();
    settle();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_DOUBLE_EQ(panel->alpha(), 0.0);
    panel->showPanel();
    EXPECT_FALSE(panel->isHidden());
    settle();
    EXPECT_DOUBLE_EQ(panel->alpha(), 1.0);
    EXPECT_TRUE(open().empty());
}

TEST_F(ArpMenu, TitlesFollowTheEngineOnEverySync) {
    for (const char* name : {"ZV:SyncArpeggio", "ZV:SyncSettings"}) {
        SCOPED_TRACE(name);
        const bool first = std::string(name) == "ZV:SyncArpeggio";
        engine().setArpeggiatorSortOrder(first ? 3 : 1);
        engine().setArpeggiatorVelocityMode(first ? 7 : 2);
        engine().setArpeggiatorDirection(first ? 4 : 6);
        engine().setArpeggiatorStepSize(first ? 9 : 0);
        engine().setArpeggiatorOctaveRange(first ? 4 : 1);
        engine().setArpeggiatorPatternLength(first ? 7 : 0);
        screen->centre.post(name);
        run();
        const Strings expected = first ? Strings{"NOTE HI>LO", "RANDOM", "DOWN/UP", "1/32", "-1..0", "8"}
                                       : Strings{"REVERSE", "LAST NOTE", "RANDOM", "1/4.", "0..1", "1"};
        Strings titles;
        for (Option o : kArpeggiatorOptions) titles.push_back(title(o).value_or("<none>"));
        EXPECT_EQ(titles, expected);
        EXPECT_TRUE(open().empty());
    }
}

TEST_F(ArpMenu, AChoiceWhileTheEngineIsInactiveOnlyTitlesAndRecords) {
    engine().deactivate();
    choose(Option::stepSize, 7);
    EXPECT_EQ(title(Option::stepSize), "1/16");
    EXPECT_EQ(screen->undo.undoActionName(), "arpeggio option");
    EXPECT_EQ(keyboard().stepSize, 4);  // the keyboard's own default
    EXPECT_FALSE(std::filesystem::exists(rig->tree.caches() + "PATCH.crvp"));
    // Titles read from an inactive engine are the first labels.
    screen->centre.post("ZV:SyncSettings");
    run();
    EXPECT_EQ(title(Option::stepSize), "1/4.");
    // A screen without any engine.
    screen->noEngine = true;
    choose(Option::direction, 2);
    EXPECT_EQ(title(Option::direction), "UP/DOWN");
    ASSERT_TRUE(screen->undo.undo());
    EXPECT_EQ(title(Option::direction), "UP");
}

// ---- layout

struct LayoutCase {
    ZVDeviceType type;
    bool portrait;
    bool twoRows;
    double height, width, centerX, bottom, labelAndButton;
    std::array<double, 6> offsets;  // list centre offsets, option order
};

constexpr double kKept = 0;  // the description's centre x
// Hanging offsets of the phone lists: (list height + 32) / 2.
constexpr std::array<double, 6> kHang = {88, 112, 100, 136, 76, 112};

TEST_F(ArpMenu, PhoneLayoutsPerDeviceTypeAndOrientation) {
    // Offsets a row leaves alone keep the description's: hanging.
    const std::array<double, 6> kept = kHang;
    auto with = [](std::array<double, 6> a, size_t i, double v) {
        a[i] = v;
        return a;
    };
    const LayoutCase cases[] = {
        {3, true, true, 138, 280, kKept, 179, 80, kept},
        {9, false, false, 76, 544, kKept, 110, 80, kept},
        {4, true, true, 140.5, 268, 47.5, 414.5, 76, kHang},
        {4, false, false, 76, 520, -65, 248, 76, kHang},
        {5, true, true, 140, 314, kKept, 447, 90, with(kept, 3, 24)},
        {5, false, false, 76, 609, kKept, 216, 90, with(kept, 3, 24)},
        {7, true, true, 140, 314, kKept, 447, 90, kept},
        {11, false, false, 76, 609, kKept, 216, 90, {0, 48, 24, 48, 0, 24}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << (c.portrait ? " portrait" : " landscape"));
        make(c.type, c.portrait);
        panel->updateConstraints();
        const auto& k = panel->constraints();
        EXPECT_EQ(k.stepSizeDirectionLeading->isActive(), !c.twoRows);
        EXPECT_EQ(k.stepSizeLabelTop->isActive(), !c.twoRows);
        EXPECT_EQ(k.stepSizeSortOrderLeading->isActive(), c.twoRows);
        EXPECT_EQ(k.stepSizeButtonTop->isActive(), c.twoRows);
        EXPECT_EQ(k.arpeggiatorMenuHeight->constant(), c.height);
        EXPECT_EQ(k.arpeggiatorMenuWidth->constant(), c.width);
        EXPECT_EQ(k.arpeggiatorMenuCenterX->constant(), c.centerX);
        EXPECT_EQ(k.arpeggiatorMenuBottom->constant(), c.bottom);
        for (const auto& size : {k.arpeggiatorMenuLabelWidth, k.arpeggiatorMenuButtonWidth})
            EXPECT_EQ(size->constant(), c.labelAndButton);
        for (const auto& size : {k.arpeggiatorMenuLabelHeight, k.arpeggiatorMenuButtonHeight})
            EXPECT_EQ(size->constant(), 32);
        if (c.type == 3 || c.type == 4) {
            EXPECT_EQ(k.sortOrderLabelLeading->constant(), 12);
        }
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(k.tableHeight[i]->constant(), (std::array<double, 6>{144, 192, 168, 240, 120, 192})[i]) << i;
            EXPECT_EQ(k.tableCenterY[i]->constant(), c.offsets[i]) << i;
        }
        // Phones have 24-point rows and 9-point captions.
        EXPECT_EQ(list(Option::direction).rowHeight(), 24);
        EXPECT_EQ(panel->label(Option::direction)->font().pointSize(), 9);
    }
}

TEST_F(ArpMenu, LargeScreenAndPluginLayouts) {
    struct Case {
        ZVDeviceType type;
        bool portrait, plugin, bottomStrip;
        unsigned fullHeight;
        double bottom;
        double stepSizeOffset;
    };
    // Mac description: menu 84 high, 32-point buttons, step size list 280 high.
    const Case cases[] = {
        {19, false, false, true, 1080, 324 + 250, 156},           // above the bottom strip, lists hang
        {19, false, false, false, 1080, 324, 156 - 48},           // no bottom strip: the long list goes up
        {19, false, false, true, 700, 700 - 14 - (44 + 84), 156},  // held under the toolbar
        {13, true, false, true, 1080, 574, 0},                    // portrait: lists centred on their buttons
        {18, false, false, true, 600, 574, 156},                  // the large iPad: only the bottom
        {19, false, true, true, 1080, 574, 136},                  // plug-in: compact lists, always hanging
        {19, false, true, true, 600, 600 - 14 - (44 + 76), 136},  // plug-in, held under the toolbar
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " plugin " << c.plugin << " full " << c.fullHeight);
        screen->bottomStrip = c.bottomStrip;
        screen->controllerHeight = c.bottomStrip ? 250 : 0;
        screen->fullHeight = c.fullHeight;
        make(c.type, c.portrait, c.plugin);
        panel->updateConstraints();
        const auto& k = panel->constraints();
        EXPECT_EQ(k.arpeggiatorMenuBottom->constant(), c.bottom);
        EXPECT_EQ(k.tableCenterY[static_cast<size_t>(Option::stepSize)]->constant(), c.stepSizeOffset);
    }
    // On a phone as a plug-in the menu stands 110 above the bottom in both orientations.
    for (bool portrait : {true, false}) {
        make(6, portrait, true);
        panel->updateConstraints();
        EXPECT_EQ(panel->constraints().arpeggiatorMenuBottom->constant(), 110) << portrait;
        EXPECT_EQ(panel->constraints().arpeggiatorMenuHeight->constant(), 76) << portrait;
    }
}

// On the desktop the menu stands right above the key that opened it, right edges flush, and stays
// inside the window where the key is near an edge; without a key it keeps the device's place.
TEST_F(ArpMenu, OnTheDesktopTheMenuStandsAboveItsKey) {
    const double width = panel->frame().width, height = panel->frame().height;
    const Rect centred = panel->frame();
    struct Case {
        const char* label;
        Rect key;
        double x, y;
    } cases[] = {
        {"key at the right edge", {{kWidth - 30, 500}, 30, 30}, kWidth - width, 500 - 8 - height},
        {"key near the left edge", {{20, 500}, 30, 30}, 8, 500 - 8 - height},
        {"key near the top", {{kWidth - 30, 40}, 30, 30}, kWidth - width, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto key = std::make_shared<platform::ui::ViewNode>(c.key);
        root->addSubview(key);
        panel->setAnchorView(key);
        panel->setNeedsLayout();
        panel->layoutIfNeeded();
        EXPECT_EQ(panel->frame().origin.x, std::max(8.0, std::min(c.x, kWidth - width - 8)));
        EXPECT_EQ(panel->frame().origin.y, c.y);
        EXPECT_EQ(panel->frame().width, width);
        key->removeFromSuperview();
    }
    panel->setAnchorView({});
    panel->setNeedsLayout();
    panel->layoutIfNeeded();
    EXPECT_EQ(panel->frame().origin.x, centred.origin.x);
}

// The open direction list over a dark screen, written as PNG to look at.
TEST_F(ArpMenu, DrawnWithTheDirectionListOpen) {
    root->setBackgroundColor(platform::ui::Color{0.3, 0.3, 0.32, 1});
    choose(Option::stepSize, 7);
    press(Option::direction);
    settle();
    auto image = platform::ui::renderView(*root, 2.0);
    ASSERT_TRUE(image);
    const std::string path = ::testing::TempDir() + "corvan-arpeggiator-menu.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());
    // The layer look: the panel's border on its backdrop, each list's own border and shadow.
    EXPECT_EQ(panel->backdrop()->borderWidth(), 4);
    EXPECT_EQ(panel->backdrop()->borderColor(), (platform::ui::Color{0.176, 0.18, 0.188, 1}));
    EXPECT_EQ(panel->shadowOffset().y, 5);
    EXPECT_EQ(list(Option::direction).borderWidth(), 1);
    EXPECT_EQ(list(Option::direction).shadowOpacity(), 0.8);
    EXPECT_EQ(panel->label(Option::direction)->font().faceDescription(), "DejaVu Sans Bold");
    auto cell = list(Option::direction).cellForRowAtIndexPath(IndexPath::forRow(1));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "DOWN");
    EXPECT_EQ(cell->textLabel()->currentTextColor(), ZVArpeggiatorMenuTableViewCell::kLightGrey);
    // The buttons are the settings pages' drawn buttons; the rows take their title font.
    EXPECT_TRUE(std::dynamic_pointer_cast<ZVSettingsButton>(panel->button(Option::direction)));
    EXPECT_EQ(cell->textLabel()->font()->name(), "TradeGothicLTCom-BdCn20");
    // The selected row ("UP", the engine's direction) is a light bar.
    TableView& directions = list(Option::direction);
    const Rect r = directions.rectForRowAtIndexPath(IndexPath::forRow(0));
    const Point at = directions.convertToWindow(Point{4, r.origin.y + 2});
    const uint8_t* p = &image->pixels[(size_t(at.y * 2) * image->width + size_t(at.x * 2)) * 4];
    EXPECT_NEAR(p[0], 185, 3);
    EXPECT_NEAR(p[2], 188, 3);
}

}  // namespace
