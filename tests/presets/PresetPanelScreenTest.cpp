// SPDX-License-Identifier: GPL-3.0-or-later
// The presets panel embedded by the main screen over the real engine: the screen's library is the
// panel's, opening shows it over the panel with the library's banks, the screen asks it for its
// height and the preview position, and snapshots of the opened panel at two window sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "Bundle.h"
#include "MainScreenRig.h"
#include "ZVCloseButton.h"
#include "ZVPresetPanel.h"
#include "ZVPresetPanelLists.h"
#include "ZVPresetTableViewManager.h"
#include "ZVToolbar.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/Window.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

struct ScreenSize {
    double width, height;
    const char* file;
};

}  // namespace

TEST(PresetPanelOnTheMainScreen, TheScreensLibraryFillsThePanelWhichOpensOverThePanelArea) {
    for (const ScreenSize size : {ScreenSize{1600, 1000, "presets-panel-1600x1000.png"},
                                  ScreenSize{1024, 768, "presets-panel-1024x768.png"}}) {
        SCOPED_TRACE(size.file);
        platform::MainQueue::shared().setMainThread();
        platform::ui::TouchDriver driver;  // its clock runs the fades
        MainScreenRig rig(CORVAN_BUILD_RESOURCES, size.height);
        ZVCorvanViewController& screen = *rig.screen;
        screen.view()->setFrame({{0, 0}, size.width, size.height});
        screen.metalView()->setFrame(CGRectMake(0, 0, size.width, size.height));
        // The library the program makes before the screen starts is the one the panel shows.
        auto library = std::make_shared<ZVPresetTableViewManager>(false);
        library->setPip(rig.screen);
        library->setUip(rig.screen);
        library->awakeFromNib();
        screen.parts().presetsTable = library;
        ASSERT_TRUE(rig.setUp());

        auto panel = std::dynamic_pointer_cast<ZVPresetPanel>(screen.parts().presetPanel);
        ASSERT_TRUE(panel);
        EXPECT_EQ(std::dynamic_pointer_cast<ZVPresetPanel>(screen.parts().presetPanelOverlay), panel);
        EXPECT_EQ(panel->tableViewManager(), library);
        auto link = std::dynamic_pointer_cast<ZVPresetPanelLibraryLink>(screen.parts().presetsTable);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->library(), library);
        EXPECT_TRUE(panel->isHidden());

        // A few banks and presets beside what the engine installed.
        const std::filesystem::path presets = screen.engine()->bundle()->presetsPath("");
        for (const char* rel : {"ARPEGGIO/ARPEGGIATED PLUCK", "ARPEGGIO/SLOW BELLS", "BASS/ROUND SUB", "BASS/ACID LINE",
                                "BASS/WIDE OCTAVES", "LEADS/SCREAMER", "PADS/GLASS PAD", "PADS/WARM STRINGS"}) {
            const std::filesystem::path path = presets / (std::string(rel) + ".crvp");
            std::filesystem::create_directories(path.parent_path());
            if (!std::filesystem::exists(path)) std::ofstream(path) << "";
        }

        screen.showPresets();
        driver.advance(0.5);
        platform::MainQueue::shared().runUntilIdle();
        screen.view()->layoutIfNeeded();
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_FALSE(panel->isHidden());
        EXPECT_EQ(panel->alpha(), 1.0);
        EXPECT_EQ(panel->frame().width, size.width);
        EXPECT_EQ(screen.visiblePanelHeight(), panel->getPreferredHeight());
        EXPECT_GE(panel->getPreferredHeight(), 290u);
        EXPECT_GT(panel->views().bankTable->numberOfRowsInSection(0), 3u);
        // The screen asks the panel where a preview fits.
        EXPECT_EQ(screen.parts().presetsTable->modularPreviewX(300), panel->modularPreviewX(300));

        auto image = platform::ui::renderView(*screen.view());
        ASSERT_TRUE(image);
        for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
        const std::string path = std::string(PRESET_PANEL_SNAPSHOT_DIR) + "/" + size.file;
        EXPECT_TRUE(platform::gpu::writePNG(path, *image));
        std::printf("snapshot: %s\n", path.c_str());

        // With the description open (a description of two paragraphs) it covers the preset buttons.
        if (size.width == 1600) {
            panel->descriptionButtonPressed();
            panel->views().descriptionView->setText(
                "A plucked arpeggio over a held chord.\n\nThe mod wheel opens the filter; the ribbon bends the "
                "whole chord by a fifth.");
            panel->updateDescriptionPlaceholder(false);
            screen.view()->layoutIfNeeded();
            platform::MainQueue::shared().runUntilIdle();
            EXPECT_FALSE(panel->views().descriptionView->isHidden());
            EXPECT_TRUE(panel->views().bankDeleteButton->isHidden());
            auto described = platform::ui::renderView(*screen.view());
            ASSERT_TRUE(described);
            for (size_t k = 3; k < described->pixels.size(); k += 4) described->pixels[k] = 255;
            const std::string other = std::string(PRESET_PANEL_SNAPSHOT_DIR) + "/presets-panel-description.png";
            EXPECT_TRUE(platform::gpu::writePNG(other, *described));
            std::printf("snapshot: %s\n", other.c_str());
            panel->descriptionButtonPressed();
        }

        // The close button hides the panel through the screen.
        panel->views().closeButton->sendActions(platform::ui::ControlEvent::touchUpInside);
        driver.advance(0.5);
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_TRUE(panel->isHidden());
    }
}

TEST(PresetPanelOnTheMainScreen, FingersChooseBanksLoadPresetsAndDragThemIntoANewOrder) {
    platform::MainQueue::shared().setMainThread();
    platform::ui::TouchDriver driver;
    MainScreenRig rig(CORVAN_BUILD_RESOURCES, 1000);
    ZVCorvanViewController& screen = *rig.screen;
    screen.view()->setFrame({{0, 0}, 1600, 1000});
    screen.metalView()->setFrame(CGRectMake(0, 0, 1600, 1000));
    ASSERT_TRUE(rig.setUp());
    auto window = std::make_shared<platform::ui::Window>(platform::ui::Size{1600, 1000});
    window->addSubview(screen.view());
    driver.setWindow(window.get());
    auto link = std::dynamic_pointer_cast<ZVPresetPanelLibraryLink>(screen.parts().presetsTable);
    ASSERT_TRUE(link);
    auto library = std::dynamic_pointer_cast<ZVPresetTableViewManager>(link->library());
    ASSERT_TRUE(library);
    const std::filesystem::path presets = screen.engine()->bundle()->presetsPath("");
    for (const char* name : {"ONE", "TWO", "THREE"}) {
        std::filesystem::create_directories(presets / "AAA FIRST");
        std::ofstream(presets / "AAA FIRST" / (std::string(name) + ".crvp")) << "";
    }
    auto run = [&](double seconds) {
        driver.advance(seconds);
        platform::MainQueue::shared().runUntilIdle();
        screen.view()->layoutIfNeeded();
        platform::MainQueue::shared().runUntilIdle();
    };
    screen.showPresets();
    run(0.5);
    auto panel = std::dynamic_pointer_cast<ZVPresetPanel>(screen.parts().presetPanel);
    ASSERT_TRUE(panel);
    auto& banks = *panel->views().bankTable;
    auto& list = *panel->views().presetTable;
    auto rowInWindow = [](const platform::ui::TableView& table, size_t row) {
        const platform::ui::Rect r = table.rectForRowAtIndexPath(platform::ui::IndexPath::forRow(row));
        return table.convertToWindow({r.origin.x + 100, r.origin.y + r.height / 2});
    };
    const auto& names = library->banks();
    const auto first = std::find(names.begin(), names.end(), "AAA FIRST");
    ASSERT_NE(first, names.end());
    banks.scrollToRowAtIndexPath(platform::ui::IndexPath::forRow(size_t(first - names.begin())),
                                 platform::ui::TableViewScrollPosition::middle);
    driver.tap({rowInWindow(banks, size_t(first - names.begin()))});
    run(0.5);
    EXPECT_EQ(library->selectedBank(), "AAA FIRST");
    ASSERT_EQ(list.numberOfRowsInSection(0), 3u);

    // A tap on a preset loads it.
    driver.tap({rowInWindow(list, 1)});
    run(0.5);
    EXPECT_EQ(library->currentBank(), "AAA FIRST");
    EXPECT_EQ(library->currentPreset(), "THREE");  // sorted: ONE, THREE, TWO

    // Hold, then drag the first row down past the second: ONE and THREE change places.
    const auto finger = driver.down(rowInWindow(list, 0));
    run(0.7);
    ASSERT_TRUE(panel->longPressSourceIndexPath());
    driver.move(finger, rowInWindow(list, 1));
    run(0.05);
    driver.up(finger);
    run(0.5);
    EXPECT_FALSE(panel->longPressSourceIndexPath());
    std::ifstream order(presets / "AAA FIRST" / ".order.txt");
    const std::string text((std::istreambuf_iterator<char>(order)), {});
    EXPECT_EQ(text, "THREE\nONE\nTWO\n");
}

// The toolbar shows the library's names after each change: a loaded preset, then NEW PRESET, whose
// blank patch has no name and stays in the bank the panel shows (the engine announces the new
// patch before the library gives it that bank).
TEST(PresetPanelOnTheMainScreen, TheToolbarShowsTheBankAndNameThePanelShowsAfterLoadAndNewPreset) {
    platform::MainQueue::shared().setMainThread();
    platform::ui::TouchDriver driver;
    MainScreenRig rig(CORVAN_BUILD_RESOURCES, 1000);
    ZVCorvanViewController& screen = *rig.screen;
    screen.view()->setFrame({{0, 0}, 1600, 1000});
    screen.metalView()->setFrame(CGRectMake(0, 0, 1600, 1000));
    ASSERT_TRUE(rig.setUp());
    auto window = std::make_shared<platform::ui::Window>(platform::ui::Size{1600, 1000});
    window->addSubview(screen.view());
    driver.setWindow(window.get());
    auto link = std::dynamic_pointer_cast<ZVPresetPanelLibraryLink>(screen.parts().presetsTable);
    ASSERT_TRUE(link);
    auto library = std::dynamic_pointer_cast<ZVPresetTableViewManager>(link->library());
    auto toolbar = std::dynamic_pointer_cast<ZVToolbar>(screen.parts().toolbar);
    ASSERT_TRUE(library && toolbar);
    const std::filesystem::path presets = screen.engine()->bundle()->presetsPath("");
    std::filesystem::create_directories(presets / "AAA FIRST");
    std::filesystem::copy_file(std::filesystem::path(CORVAN_BUILD_RESOURCES) / "presets" / "ARPEGGIO" / "ACID SEQUENCE.crvp",
                               presets / "AAA FIRST" / "REAL PATCH.crvp", std::filesystem::copy_options::overwrite_existing);
    auto run = [&](double seconds) {
        driver.advance(seconds);
        platform::MainQueue::shared().runUntilIdle();
        screen.view()->layoutIfNeeded();
        platform::MainQueue::shared().runUntilIdle();
    };
    screen.showPresets();
    run(0.5);
    auto panel = std::dynamic_pointer_cast<ZVPresetPanel>(screen.parts().presetPanel);
    ASSERT_TRUE(panel);
    auto& banks = *panel->views().bankTable;
    auto rowInWindow = [](const platform::ui::TableView& table, size_t row) {
        const platform::ui::Rect r = table.rectForRowAtIndexPath(platform::ui::IndexPath::forRow(row));
        return table.convertToWindow({r.origin.x + 100, r.origin.y + r.height / 2});
    };
    const auto& names = library->banks();
    const auto first = std::find(names.begin(), names.end(), "AAA FIRST");
    ASSERT_NE(first, names.end());
    banks.scrollToRowAtIndexPath(platform::ui::IndexPath::forRow(size_t(first - names.begin())),
                                 platform::ui::TableViewScrollPosition::middle);
    driver.tap({rowInWindow(banks, size_t(first - names.begin()))});
    run(0.5);
    driver.tap({rowInWindow(*panel->views().presetTable, 0)});
    run(0.5);
    ASSERT_EQ(library->currentPreset(), "REAL PATCH");

    const auto shown = [&] {
        return std::pair{toolbar->views().bankNameLabel.lock()->text(), toolbar->views().presetNameLabel.lock()->text()};
    };
    const auto panelShows = [&] { return std::pair{panel->views().bankNameLabel->text(), panel->views().presetNameLabel->text()}; };
    EXPECT_EQ(shown(), (std::pair<std::string, std::string>{"AAA FIRST", "REAL PATCH"}));
    EXPECT_EQ(shown(), panelShows());

    panel->views().presetNewButton->sendActions(platform::ui::ControlEvent::touchUpInside);
    run(0.5);
    EXPECT_EQ(library->currentPreset(), "");
    EXPECT_EQ(shown(), (std::pair<std::string, std::string>{"AAA FIRST", ""}));
    EXPECT_EQ(shown(), panelShows());
}
