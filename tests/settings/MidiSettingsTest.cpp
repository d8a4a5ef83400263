// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI settings page over the real engine: the controls follow the engine on every sync, the
// buttons, lists and toggles write back through it, the port lists follow the MIDI system while
// shown, the container switches between its two pages, the layout table, and the page drawn as
// PNG to look at.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <tuple>
#include <utility>

#include "Graph.h"
#include "MidiPageRig.h"
#include "Notifications.h"
#include "ScreenNotifications.h"
#include "ZVMidiSettingsLayout.h"
#include "ZVSettingsControls.h"
#include "foundation/UserDefaults.h"
#include "ZVTableViewCell.h"
#include "ZVWidget.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using midi_rig::Rig;
using platform::ui::Button;
using platform::ui::ControlEvent;
using platform::ui::IndexPath;
using platform::ui::TableView;
using SettingsStrings = std::vector<std::string>;

namespace {

void press(Button& button) { button.sendActions(ControlEvent::touchUpInside); }

std::optional<size_t> selectedRowOf(const TableView& table) {
    auto path = table.indexPathForSelectedRow();
    return path ? std::optional<size_t>(path->row) : std::nullopt;
}

SettingsStrings rowTextsOf(TableView& table) {
    SettingsStrings out;
    const size_t rows = table.dataSource()->numberOfRowsInSection(table, 0);
    for (size_t r = 0; r < rows; ++r) {
        auto cell = table.dataSource()->cellForRowAtIndexPath(table, IndexPath::forRow(r));
        out.push_back(cell ? cell->textLabel()->text() : "<none>");
    }
    return out;
}

std::string titleOf(const Button& button) { return button.title().value_or("<none>"); }

}  // namespace

// ---- sync ----

// Each case sets engine state, posts one of the two sync notifications and reads the controls.
TEST(MidiSettingsPage, SyncShowsTheEngineStateOnTheNextMainQueueTurn) {
    struct Case {
        int input, output, range;
        float rpn;  // a bend sensitivity that came by MIDI RPN 0 (0: none)
        const char* notification;
        const char* inputTitle;
        const char* outputTitle;
        const char* rangeTitle;
    };
    const Case cases[] = {
        {0, 1, 0, 0, ZVSyncSettingsNotification, "OMNI", "1", "OFF"},
        {17, 16, 2, 0, ZVSyncSettingsNotification, "MPE", "16", "2"},
        {5, 3, 6, 0, ZVSyncMIDIInputSettingsNotification, "5", "3", "6"},  // 6: not in the list
        {1, 1, 24, 12, ZVSyncMIDIInputSettingsNotification, "1", "1", "RPN"},
        {1, 1, 0, 2, ZVSyncSettingsNotification, "1", "1", "RPN"},
    };
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inputTitle) + "/" + c.rangeTitle);
        rig.vizer().setMidiInputChannel(c.input);
        rig.vizer().setMidiOutputChannel(c.output);
        rig.vizer().setPitchBendRange(c.range);
        rig.vizer().graph()->managerPitchBendSensitivity = c.rpn;
        const std::string before = titleOf(*rig.panel().inputChannelButton);
        rig.screen->centre.post(c.notification);
        // Deferred, also when posted on the main thread.
        EXPECT_EQ(titleOf(*rig.panel().inputChannelButton), before);
        rig.settle();
        EXPECT_EQ(titleOf(*rig.panel().inputChannelButton), c.inputTitle);
        EXPECT_EQ(titleOf(*rig.panel().outputChannelButton), c.outputTitle);
        EXPECT_EQ(titleOf(*rig.panel().rangeButton), c.rangeTitle);
    }
}

TEST(MidiSettingsPage, SyncSetsEachToggleFromItsGetter) {
    Rig rig;
    ZVMidiSettingsPanel& p = rig.panel();
    struct Toggle {
        Button* button;
        void (Vizer::*set)(bool);
    };
    const Toggle toggles[] = {
        {p.loadFromPresetButton.get(), &Vizer::setLoadPitchBendFromPreset},
        {p.sendNotesButton.get(), &Vizer::setSendNotes},
        {p.sendVelocityButton.get(), &Vizer::setSendVelocity},
        {p.sendPolyPressureButton.get(), &Vizer::setSendPolyPressure},
        {p.sendChannelPressureButton.get(), &Vizer::setSendChannelPressure},
        {p.sendKnobsSwitchesButton.get(), &Vizer::setSendKnobsSwitches},
    };
    // One on at a time: every toggle must read its own getter.
    for (size_t on = 0; on < std::size(toggles); ++on) {
        for (size_t i = 0; i < std::size(toggles); ++i) (rig.vizer().*toggles[i].set)(i == on);
        rig.screen->centre.post(ZVSyncSettingsNotification);
        rig.settle();
        for (size_t i = 0; i < std::size(toggles); ++i)
            EXPECT_EQ(toggles[i].button->isSelected(), i == on) << "on " << on << ", toggle " << i;
    }
}

// ---- writing back ----

TEST(MidiSettingsPage, TogglesInvertAndWriteThroughTheEngine) {
    Rig rig;
    ZVMidiSettingsPanel& p = rig.panel();
    struct Toggle {
        Button* button;
        bool (Vizer::*get)() const;
    };
    const Toggle toggles[] = {
        {p.loadFromPresetButton.get(), &Vizer::getLoadPitchBendFromPreset},
        {p.sendNotesButton.get(), &Vizer::getSendNotes},
        {p.sendVelocityButton.get(), &Vizer::getSendVelocity},
        {p.sendPolyPressureButton.get(), &Vizer::getSendPolyPressure},
        {p.sendChannelPressureButton.get(), &Vizer::getSendChannelPressure},
        {p.sendKnobsSwitchesButton.get(), &Vizer::getSendKnobsSwitches},
    };
    for (const Toggle& t : toggles) {
        const bool before = (rig.vizer().*t.get)();
        ASSERT_EQ(t.button->isSelected(), before);
        press(*t.button);
        EXPECT_EQ(t.button->isSelected(), !before);
        EXPECT_EQ((rig.vizer().*t.get)(), !before);
        press(*t.button);
        EXPECT_EQ((rig.vizer().*t.get)(), before);
    }
}

// A button opens its list with the current choice selected; a row sets the engine, retitles the
// button and fades the list out.
TEST(MidiSettingsPage, ChoosingFromAListWritesTheEngineAndClosesTheList) {
    struct Case {
        const char* list;
        size_t row;
        int engineValue;
        const char* title;
    };
    const Case cases[] = {
        {"input", 0, 0, "OMNI"}, {"input", 17, 17, "MPE"}, {"output", 15, 16, "16"},
        {"range", 0, 0, "OFF"},  {"range", 8, 48, "48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + c.title);
        Rig rig;
        ZVMidiSettingsPanel& p = rig.panel();
        const std::string name = c.list;
        Button& button = name == "input" ? *p.inputChannelButton : name == "output" ? *p.outputChannelButton : *p.rangeButton;
        TableView& table = name == "input"    ? static_cast<TableView&>(*p.inputChannelsTable)
                           : name == "output" ? static_cast<TableView&>(*p.outputChannelsTable)
                                              : *p.rangesTable;
        ASSERT_TRUE(table.isHidden());
        press(button);
        rig.advance(0.2);
        ASSERT_FALSE(table.isHidden());
        EXPECT_EQ(table.alpha(), 1.0);
        table.tapRowAtIndexPath(IndexPath::forRow(c.row));
        const int value = name == "input"    ? rig.vizer().getMidiInputChannel()
                          : name == "output" ? rig.vizer().getMidiOutputChannel()
                                             : rig.vizer().getPitchBendRange();
        EXPECT_EQ(value, c.engineValue);
        EXPECT_EQ(titleOf(button), c.title);
        rig.advance(0.2);
        EXPECT_TRUE(table.isHidden());
    }
}

TEST(MidiSettingsPage, AtMostOneListIsOpenAndItsButtonClosesIt) {
    Rig rig;
    ZVMidiSettingsPanel& p = rig.panel();
    auto open = [&] {
        return std::array<bool, 3>{!p.inputChannelsTable->isHidden(), !p.outputChannelsTable->isHidden(),
                                   !p.rangesTable->isHidden()};
    };
    press(*p.rangeButton);
    rig.advance(0.2);
    EXPECT_EQ(open(), (std::array<bool, 3>{false, false, true}));
    press(*p.inputChannelButton);
    rig.advance(0.2);
    EXPECT_EQ(open(), (std::array<bool, 3>{true, false, false}));
    press(*p.outputChannelButton);
    rig.advance(0.2);
    EXPECT_EQ(open(), (std::array<bool, 3>{false, true, false}));
    press(*p.outputChannelButton);
    rig.advance(0.2);
    EXPECT_EQ(open(), (std::array<bool, 3>{false, false, false}));
}

// The list opens on the button's choice; a range it does not hold (6, from a preset) selects
// nothing, also after another row was selected before.
TEST(MidiSettingsPage, AListOpensOnTheCurrentChoice) {
    Rig rig;
    ZVMidiSettingsPanel& p = rig.panel();
    rig.vizer().setPitchBendRange(24);
    rig.vizer().setMidiOutputChannel(16);
    rig.screen->centre.post(ZVSyncSettingsNotification);
    rig.settle();
    press(*p.rangeButton);
    EXPECT_EQ(selectedRowOf(*p.rangesTable), 7u);
    press(*p.outputChannelButton);
    EXPECT_EQ(selectedRowOf(*p.outputChannelsTable), 15u);
    rig.advance(0.2);

    rig.vizer().setPitchBendRange(6);
    rig.screen->centre.post(ZVSyncSettingsNotification);
    rig.settle();
    EXPECT_EQ(titleOf(*p.rangeButton), "6");
    press(*p.rangeButton);
    EXPECT_EQ(selectedRowOf(*p.rangesTable), std::nullopt);
    EXPECT_EQ(rowTextsOf(*p.rangesTable),
              (SettingsStrings{"OFF", "2", "3", "4", "5", "7", "12", "24", "48", "96"}));
}

// The lists' cells: channels and ranges centred in their button's font without margins, ports in
// condensed bold at 17 points.
TEST(MidiSettingsPage, ListCellsHaveTheProductLook) {
    Rig rig;
    rig.engine->midiSystem->addSource("Keys");
    rig.settingsPage().midiPortsTableViewManager()->syncState();
    rig.settle();
    ZVMidiSettingsPanel& p = rig.panel();
    for (TableView* table : {static_cast<TableView*>(p.inputChannelsTable.get()),
                             static_cast<TableView*>(p.outputChannelsTable.get()), p.rangesTable.get()}) {
        auto cell = std::dynamic_pointer_cast<ZVTableViewCell>(
            table->dataSource()->cellForRowAtIndexPath(*table, IndexPath::forRow(0)));
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->emptyMargins());
        EXPECT_EQ(cell->textLabel()->textAlignment(), platform::ui::TextAlignment::Center);
        EXPECT_EQ(cell->textLabel()->font()->name(), p.inputChannelButton->titleFont().name());
    }
    auto port = std::dynamic_pointer_cast<ZVTableViewCell>(
        p.inputPortsTable->dataSource()->cellForRowAtIndexPath(*p.inputPortsTable, IndexPath::forRow(0)));
    ASSERT_TRUE(port);
    EXPECT_EQ(port->textLabel()->text(), "KEYS");
    EXPECT_EQ(port->textLabel()->font()->name(), "TradeGothicLTCom-BdCn20");
    EXPECT_EQ(port->textLabel()->font()->pointSize(), 17);
}

// ---- ports ----

// Ports that come and go while the page is shown: the lists follow 0.1 s after the system
// reports the change; the enabled port stays selected, a removed one loses its row.
TEST(MidiSettingsPage, PortListsFollowTheSystemWhileShown) {
    Rig rig;
    auto& midi = *rig.engine->midiSystem;
    ZVMidiSettingsPanel& p = rig.panel();
    const MidiRef keys = midi.addSource("Keys");
    midi.addDestination("Synth");
    rig.settle();
    rig.advance(0.2);
    EXPECT_EQ(rowTextsOf(*p.inputPortsTable), (SettingsStrings{"KEYS"}));
    EXPECT_EQ(rowTextsOf(*p.outputPortsTable), (SettingsStrings{"SYNTH"}));
    p.inputPortsTable->tapRowAtIndexPath(IndexPath::forRow(0));
    EXPECT_EQ(midi.connectionCount(keys), 1);

    midi.addSource("Pads");
    rig.settle();
    EXPECT_EQ(rowTextsOf(*p.inputPortsTable), (SettingsStrings{"KEYS"}));  // not yet
    rig.advance(0.2);
    EXPECT_EQ(rowTextsOf(*p.inputPortsTable), (SettingsStrings{"KEYS", "PADS"}));
    EXPECT_EQ(selectedRowOf(*p.inputPortsTable), 0u);

    midi.removeEndpoint(keys);
    rig.settle();
    rig.advance(0.2);
    EXPECT_EQ(rowTextsOf(*p.inputPortsTable), (SettingsStrings{"PADS"}));
    EXPECT_EQ(selectedRowOf(*p.inputPortsTable), std::nullopt);
    // A tap on a row the list no longer has does nothing.
    EXPECT_FALSE(p.inputPortsTable->tapRowAtIndexPath(IndexPath::forRow(3)));
}

// An empty port list says why inside its box: a MIDI system without ports of that direction, or
// no MIDI system at all (it refused the program's client). A port that appears takes the words
// away; a direction that is off (its ports are the host's) shows neither list nor words.
TEST(MidiSettingsPage, AnEmptyPortListSaysWhyInsideItsBox) {
    auto shown = [](const std::shared_ptr<platform::ui::LabelView>& label) {
        return label->isHidden() ? std::string("<hidden>") : label->text();
    };
    {
        Rig rig;
        ZVMidiSettingsPanel& p = rig.panel();
        rig.advance(0.2);
        EXPECT_EQ(shown(p.inputPortsEmpty), "NO MIDI INPUTS");
        EXPECT_EQ(shown(p.outputPortsEmpty), "NO MIDI OUTPUTS");
        rig.tab->layoutViewIfNeeded();
        for (auto [label, table] : {std::pair{p.inputPortsEmpty, p.inputPortsTable}, std::pair{p.outputPortsEmpty, p.outputPortsTable}}) {
            const platform::ui::Rect in = label->frame(), box = table->frame();
            EXPECT_EQ(std::tuple(in.origin.x, in.origin.y, in.width, in.height),
                      std::tuple(box.origin.x, box.origin.y, box.width, box.height));
            EXPECT_GT(box.height, 0);
        }

        rig.engine->midiSystem->addSource("Keys");
        rig.settle();
        rig.advance(0.2);
        EXPECT_EQ(shown(p.inputPortsEmpty), "<hidden>");
        EXPECT_EQ(shown(p.outputPortsEmpty), "NO MIDI OUTPUTS");

        rig.vizer().enableCoreMidiOutput(false);
        rig.settingsPage().midiPortsTableViewManager()->syncState();
        rig.settle();
        EXPECT_TRUE(p.outputPortsTable->isHidden());
        EXPECT_EQ(shown(p.outputPortsEmpty), "<hidden>");
    }
    {
        Rig rig([](Rig& r) { r.engine->midiSystem->failures.client = true; });
        ZVMidiSettingsPanel& p = rig.panel();
        rig.advance(0.2);
        EXPECT_EQ(shown(p.inputPortsEmpty), "NO MIDI SYSTEM");
        EXPECT_EQ(shown(p.outputPortsEmpty), "NO MIDI SYSTEM");
        EXPECT_FALSE(p.inputPortsTable->isHidden());
    }
}

// ---- buttons ----

// A device that counts the panics the engine passes on.
class PanicCountingDevice : public TestSoundDevice {
public:
    int panics = 0;
    void panic() override { ++panics; }
};

TEST(MidiSettingsPage, PanicGoesToTheEngineAndMidiLearnToTheScreen) {
    FacadeRigBase<PanicCountingDevice, TestGraph> engine(std::make_unique<PanicCountingDevice>(),
                                                         std::make_unique<TestGraph>(), false);
    engine.start();
    auto screen = std::make_shared<midi_rig::TestScreen>(engine.vizer.get());
    auto panel = std::make_shared<ZVMidiSettingsPanel>();
    panel->setUip(screen);
    int learns = 0;
    auto token =
        screen->centre.addObserver(ZVToggleMidiLearnNotification, [&](const platform::Notification&) { ++learns; });
    panel->panic();
    EXPECT_EQ(engine.device->panics, 1);
    EXPECT_EQ(learns, 0);
    panel->toggleMidiLearn();
    EXPECT_EQ(learns, 1);
    screen->centre.removeObserver(token);
    panel.reset();
    platform::MainQueue::shared().runUntilIdle();
}

TEST(MidiSettingsPage, TheBluetoothButtonShowsNothingAndDoneRereadsThePorts) {
    Rig rig;
    ZVMidiSettingsPanel& p = rig.panel();
    // No browser here: nothing is presented and the tooltip says so.
    press(*p.bluetoothButton);
    EXPECT_EQ(rig.settingsPage().presentedViewController(), nullptr);
    EXPECT_FALSE(p.configureCentral(*p.bluetoothButton));
    auto* tooltip = dynamic_cast<ZVTooltipProtocol*>(p.bluetoothButton.get());
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(tooltip->tooltipValue(), ZVMidiSettingsPanel::kBluetoothTooltip);

    // Done dismisses what the screen presents and re-reads the ports.
    rig.engine->midiSystem->addSource("Keys");
    p.doneAction();
    rig.settle();
    EXPECT_EQ(rig.screen->dismissals, 1);
    EXPECT_EQ(rowTextsOf(*p.inputPortsTable), (SettingsStrings{"KEYS"}));
}

// ---- the container ----

TEST(MidiTab, TheMapPageFadesInAndTheMidiPanelNotificationBringsTheSettingsBack) {
    Rig rig;
    auto maps = rig.tab->midiCCMaps();
    ASSERT_TRUE(maps);
    EXPECT_TRUE(maps->isHidden());
    int mapShows = 0;
    auto token =
        rig.screen->centre.addObserver(ZVShowCCMapsPanelNotification, [&](const platform::Notification&) { ++mapShows; });
    press(*rig.panel().ccMapsButton);
    EXPECT_EQ(mapShows, 1);
    EXPECT_FALSE(maps->isHidden());
    rig.advance(0.2);
    EXPECT_EQ(maps->alpha(), 1.0);

    // The map page's back button, then the tab chosen while the map page is open.
    press(*rig.mapsPanel().backButton);
    rig.advance(0.2);
    EXPECT_TRUE(maps->isHidden());
    press(*rig.panel().ccMapsButton);
    rig.advance(0.2);
    rig.screen->centre.post(ZVShowMIDIPanelNotification);
    rig.advance(0.2);
    EXPECT_TRUE(maps->isHidden());
    rig.screen->centre.removeObserver(token);
}

// Both pages got the screen through the container before they loaded.
TEST(MidiTab, HandsTheScreenToBothPagesAndTheManagers) {
    Rig rig;
    EXPECT_EQ(rig.settingsPage().uip(), rig.screen);
    EXPECT_EQ(rig.mapsPage().uip(), rig.screen);
    EXPECT_EQ(rig.panel().uip(), rig.screen);
    EXPECT_EQ(rig.settingsPage().midiPortsTableViewManager()->uip(), rig.screen);
    EXPECT_EQ(rig.settingsPage().midiChannelsTableViewManager()->uip(), rig.screen);
    EXPECT_EQ(rig.settingsPage().pbRangesTableViewManager()->uip(), rig.screen);
    EXPECT_EQ(rig.maps().uip(), rig.screen);
}

// ---- layout ----

TEST(MidiSettingsLayout, ColumnsByDeviceTypeAndOrientation) {
    struct Case {
        ZVDeviceType type;
        bool landscape;
        bool ccMapsPage;
        std::optional<ZVMidiColumns> expected;
    };
    // Superview 800 wide, panel 900 wide, separator gap 16 and width 1.
    const Case cases[] = {
        {4, false, false, ZVMidiColumns{288, 256, 256, false}},
        {4, true, false, ZVMidiColumns{252, (800 - 2 * (16 + 252) - 1) / 2.0, (800 - 2 * (16 + 252) - 1) / 2.0 + 285, true}},
        {12, true, false, ZVMidiColumns{330, 16, 378, true}},
        {12, false, false, ZVMidiColumns{279, 80, 390, true}},
        {13, false, true, ZVMidiColumns{288, 80, 400, true}},
        {14, true, false, ZVMidiColumns{279.7122, 58.2734, 369.0647, true}},
        {14, false, false, ZVMidiColumns{279.7122, 109.7482, 420.5396, true}},
        {14, false, true, ZVMidiColumns{288, 113, 433, true}},  // the map page takes type 15's values
        {16, true, false, ZVMidiColumns{309.2374, 64.4245, 408.0216, true}},
        {17, false, true, ZVMidiColumns{288, 113, 433, true}},
        {18, true, false, ZVMidiColumns{288, 223, 543, true}},
        {18, false, false, ZVMidiColumns{288, 16, 336, true}},
        {19, false, true, ZVMidiColumns{288, 130, 450, true}},
        {0, true, false, std::nullopt},
        {2, true, false, std::nullopt},
        {20, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.landscape ? " landscape" : " portrait"));
        auto got = ZVMidiColumnLayout(c.type, c.landscape, 800, 900, 16, 1, c.ccMapsPage);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_DOUBLE_EQ(got->firstWidth, c.expected->firstWidth);
        EXPECT_DOUBLE_EQ(got->firstLeading, c.expected->firstLeading);
        EXPECT_DOUBLE_EQ(got->secondLeading, c.expected->secondLeading);
        EXPECT_EQ(got->twoColumns, c.expected->twoColumns);
    }
}

// The desktop's page area from the smallest window up: both columns whole inside it with a margin,
// apart from each other, and at their full width once there is room.
TEST(MidiSettingsLayout, OnTheDesktopBothColumnsStayInsideANarrowPage) {
    for (double page : {597.0, 640.0, 671.0, 905.0, 1545.0}) {
        SCOPED_TRACE(page);
        const ZVMidiColumns got = *ZVMidiColumnLayout(ZVDeviceTypes::Mac, true, page, page, 16, 1, false);
        EXPECT_GE(got.firstLeading, 16);
        EXPECT_GE(got.secondLeading, got.firstLeading + got.firstWidth + 16);
        EXPECT_LE(got.secondLeading + got.firstWidth, page - 16);
        EXPECT_GE(got.firstWidth, 250);
        if (page >= 672) {
            EXPECT_EQ(got.firstWidth, 288);
        }
    }
}

// A phone held upright stacks the pitch-bend block under the ports; an unknown type keeps the
// panel's values.
TEST(MidiSettingsLayout, OneColumnOnAnUprightPhoneAndUnknownTypesKeepTheirValues) {
    Rig rig;
    ZVMidiSettingsPanel& p = rig.panel();
    ZVDeviceFacts facts = ZVDevice::facts();
    const ZVDeviceFacts before = facts;
    facts.deviceType = 4;
    facts.screenBounds = CGSize{375, 667};
    ZVDevice::setFacts(facts);
    p.updateConstraints();
    p.layoutIfNeeded();
    EXPECT_EQ(p.constraints().pitchBendLabelTop, 555);
    EXPECT_EQ(p.constraints().inputPortsTableWidth, 288);
    EXPECT_TRUE(p.columnSeparator->isHidden());

    facts.deviceType = 1;
    ZVDevice::setFacts(facts);
    const ZVMidiSettingsPanel::Constraints kept = p.constraints();
    p.updateConstraints();
    EXPECT_EQ(p.constraints().pitchBendLabelTop, kept.pitchBendLabelTop);
    EXPECT_EQ(p.constraints().inputPortsTableLeading, kept.inputPortsTableLeading);
    ZVDevice::setFacts(before);
}

// ---- drawn ----

// The page on the desktop with a port enabled, some options on and the input channel list open,
// and the map page with three maps, one chosen. Written as PNG to look at.
TEST(MidiSettingsPage, DrawnWithAListOpenAndTheMapPage) {
    Rig rig([](Rig& r) {
        for (const char* name : {"Alpha", "beta", "Live set"})
            writeWholeFile(r.mapPath(name), "{\n\t\"version\": 1,\n\t\"mapping\": {\n\t}\n}\n");
    });
    auto& midi = *rig.engine->midiSystem;
    midi.addSource("Keystation 49");
    midi.addSource("Pads");
    midi.addDestination("Synth Module");
    rig.settle();
    rig.vizer().setMidiInputChannel(3);
    rig.vizer().setSendNotes(true);
    rig.vizer().setSendVelocity(true);
    rig.screen->centre.post(ZVSyncSettingsNotification);
    rig.advance(0.2);
    rig.panel().inputPortsTable->tapRowAtIndexPath(IndexPath::forRow(0));
    press(*rig.panel().inputChannelButton);
    rig.advance(0.2);
    rig.tab->layoutViewIfNeeded();

    constexpr double kScale = 2;
    auto image = platform::ui::renderView(*rig.tab->view(), kScale);
    ASSERT_TRUE(image);
    const std::string path = MIDI_SNAPSHOT_DIR "/midi_settings_page.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());
    // The open list covers the port list under its button.
    const auto list = rig.panel().inputChannelsTable->frame();
    const auto ports = rig.panel().inputPortsTable->frame();
    EXPECT_LT(list.origin.y, ports.origin.y + ports.height);
    EXPECT_GT(list.origin.y + list.height, ports.origin.y);

    press(*rig.panel().inputChannelButton);
    press(*rig.panel().ccMapsButton);
    rig.advance(0.2);
    rig.maps().ccMapsTable()->tapRowAtIndexPath(IndexPath::forRow(1));
    rig.tab->layoutViewIfNeeded();
    auto mapsImage = platform::ui::renderView(*rig.tab->view(), kScale);
    ASSERT_TRUE(mapsImage);
    const std::string mapsPath = MIDI_SNAPSHOT_DIR "/controller_maps_page.png";
    EXPECT_TRUE(platform::gpu::writePNG(mapsPath, *mapsImage));
    std::printf("snapshot: %s\n", mapsPath.c_str());
}

// The shared tempo session's switch: the page's builder puts it on the page; pressing it stores the
// choice in the preferences and tells the program, and it shows whether the session runs (what
// the device reports), not what was pressed. A plug-in has no session and no switch.
class LinkReportingDevice : public TestSoundDevice {
public:
    bool on = false;
    bool isLinkEnabled() override { return on; }
};

TEST(MidiSettingsPage, LinkSwitchStoresThePreferenceTellsTheProgramAndShowsTheSession) {
    {
        midi_rig::Rig rig;
        const auto& button = rig.panel().linkSessionButton;
        ASSERT_TRUE(button);
        EXPECT_EQ(button->title(platform::ui::ControlStateNormal), "LINK TEMPO SESSION");
        EXPECT_FALSE(button->isHidden());
        EXPECT_EQ(button->superview(), &rig.panel());
        int switched = 0;
        auto token = rig.screen->centre.addObserver(ZVLinkSessionSwitchedNotification,
                                                     [&](const platform::Notification&) { ++switched; });
        press(*button);
        rig.settle();
        EXPECT_EQ(switched, 1);
        EXPECT_TRUE(platform::UserDefaults::standardUserDefaults()->boolForKey(ZVMidiSettingsPanel::kLinkSessionKey));
        // The rig's device has no session: the switch says so.
        EXPECT_FALSE(button->isSelected());
        rig.screen->centre.removeObserver(token);
    }

    char pattern[] = "/tmp/corvan-link-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    {
        ScopedDataDirs dirs(root);
        FacadeRigBase<LinkReportingDevice, TestGraph> engine(std::make_unique<LinkReportingDevice>(),
                                                             std::make_unique<TestGraph>(), false);
        engine.start();
        auto screen = std::make_shared<midi_rig::TestScreen>(engine.vizer.get());
        auto panel = std::make_shared<ZVMidiSettingsPanel>();
        panel->linkSessionButton = ZVSettingsToggleButton::fromNib({}, "LINK TEMPO SESSION");
        panel->setUip(screen);
        // The program: starts or stops the session as the preference says.
        auto* device = engine.device.get();
        auto token = screen->centre.addObserver(ZVLinkSessionSwitchedNotification, [&](const platform::Notification&) {
            device->on = platform::UserDefaults::standardUserDefaults()->boolForKey(ZVMidiSettingsPanel::kLinkSessionKey);
        });
        for (bool expected : {true, false, true}) {
            panel->linkSessionPressed(*panel->linkSessionButton);
            platform::MainQueue::shared().runUntilIdle();
            EXPECT_EQ(device->on, expected);
            EXPECT_EQ(panel->linkSessionButton->isSelected(), expected);
            EXPECT_EQ(platform::UserDefaults::standardUserDefaults()->boolForKey(ZVMidiSettingsPanel::kLinkSessionKey),
                      expected);
        }
        // Turned on elsewhere (--link): the page shows it at its next sync.
        device->on = false;
        panel->syncSettings();
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_FALSE(panel->linkSessionButton->isSelected());

        ZVDevice::setOperatesAsPlugin(true);
        panel->syncSettings();
        platform::MainQueue::shared().runUntilIdle();
        EXPECT_TRUE(panel->linkSessionButton->isHidden());
        ZVDevice::setOperatesAsPlugin(false);
        screen->centre.removeObserver(token);
        panel.reset();
        platform::MainQueue::shared().runUntilIdle();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
