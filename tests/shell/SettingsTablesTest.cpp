// SPDX-License-Identifier: GPL-3.0-or-later
// The settings pages' list managers over the real engine: an in-memory MIDI system, a device with a
// list of audio devices, and a screen that answers the engine facade and a private notification
// centre. Timers and animations run on a manual host clock.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FacadeRig.h"
#include "Midi.h"
#include "Notifications.h"
#include "SoundDevice.h"
#include "Vizer.h"
#include "ZVEngineFacade.h"
#include "ZVSettingsTableViewManagers.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Timer.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::Button;
using platform::ui::ControlStateHighlighted;
using platform::ui::ControlStateNormal;
using platform::ui::ControlStateSelected;
using platform::ui::IndexPath;
using platform::ui::LabelView;
using platform::ui::Rect;
using platform::ui::TableView;
using Strings = std::vector<std::string>;

namespace {

// A device with a list of audio devices the test changes at will; it records every enable.
class DeviceWithList : public LoggingDevice {
public:
    std::map<std::string, AudioDeviceInfo> devices;
    Strings enables;
    std::map<std::string, AudioDeviceInfo> getAudioDevices() override { return devices; }
    void enableAudioDevice(const std::string& identifier) override {
        enables.push_back(identifier);
        SoundDevice::enableAudioDevice(identifier);
    }
};

// The smallest hosting screen: the engine facade and a private notification centre.
class TestScreen : public ZVUIIntegrationProtocol {
public:
    explicit TestScreen(Vizer* engine) : facade(engine) {}
    ZVEngineFacade* vizer() override { return &facade; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVVizerFacade facade;
    platform::NotificationCenter centre;
};

struct Rig : FacadeRigBase<DeviceWithList, TestGraph> {
    platform::ManualClock clock;
    platform::ScopedHostClock useClock{clock};
    std::shared_ptr<TestScreen> screen;

    explicit Rig(bool plugin = false)
        : FacadeRigBase(std::make_unique<DeviceWithList>(), std::make_unique<TestGraph>(), plugin) {
        settle();  // nothing left over from earlier tests
        start();
        screen = std::make_shared<TestScreen>(vizer.get());
    }
    ~Rig() { settle(); }

    void settle() { platform::MainQueue::shared().runUntilIdle(); }
    // Moves the clock on and runs what fell due (timers, animation steps, completions).
    void advance(double seconds) {
        clock.advanceSeconds(seconds);
        settle();
    }
};

std::shared_ptr<TableView> makeTable() { return std::make_shared<TableView>(Rect{{0, 0}, 200, 400}); }

// The row texts as the table's data source gives them now.
Strings rowTexts(TableView& table) {
    Strings out;
    const size_t rows = table.dataSource()->numberOfRowsInSection(table, 0);
    for (size_t r = 0; r < rows; ++r) {
        auto cell = table.dataSource()->cellForRowAtIndexPath(table, IndexPath::forRow(r));
        out.push_back(cell ? cell->textLabel()->text() : "<none>");
    }
    return out;
}

std::shared_ptr<platform::ui::TableViewCell> cellAt(TableView& table, size_t row) {
    return table.dataSource()->cellForRowAtIndexPath(table, IndexPath::forRow(row));
}

std::optional<size_t> selectedRow(const TableView& table) {
    auto path = table.indexPathForSelectedRow();
    return path ? std::optional<size_t>(path->row) : std::nullopt;
}

}  // namespace

// ---- pick-one lists ----

// One row chosen in each pick-one list: the engine value it sets, and the button title (for the
// normal, highlighted and selected states) and the faded-out list it leaves.
TEST(SettingsPickOneLists, ChoiceCallsTheEngineRetitlesTheButtonAndClosesTheList) {
    struct Case {
        const char* list;
        size_t row;
        int engineValue;
        const char* title;
    };
    const Case cases[] = {
        {"range", 0, 0, "OFF"},  {"range", 7, 24, "24"},   {"range", 9, 96, "96"},
        {"input", 0, 0, "OMNI"}, {"input", 5, 5, "5"},     {"input", 17, 17, "MPE"},
        {"output", 0, 1, "1"},   {"output", 15, 16, "16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " row " + std::to_string(c.row));
        Rig rig;
        auto button = std::make_shared<Button>();
        button->setTitle("before");
        std::shared_ptr<TableView> table;
        ZVPBRangesTableViewManager ranges;
        ZVMidiChannelsTableViewManager channels;
        std::function<int()> engineValue;
        if (std::string(c.list) == "range") {
            table = makeTable();
            ranges.setRanges({"OFF", "2", "3", "4", "5", "7", "12", "24", "48", "96"});
            ranges.setRangeButton(button);
            ranges.setRangesTable(table);
            ranges.setUip(rig.screen);
            engineValue = [&] { return rig.vizer->getPitchBendRange(); };
        } else if (std::string(c.list) == "input") {
            auto input = std::make_shared<ZVInputMidiChannelsTableView>(Rect{{0, 0}, 200, 1000});
            channels.setInputChannelsTable(input);
            channels.setInputChannelButton(button);
            channels.setUip(rig.screen);
            table = input;
            engineValue = [&] { return rig.vizer->getMidiInputChannel(); };
        } else {
            auto output = std::make_shared<ZVOutputMidiChannelsTableView>(Rect{{0, 0}, 200, 1000});
            channels.setOutputChannelsTable(output);
            channels.setOutputChannelButton(button);
            channels.setUip(rig.screen);
            table = output;
            engineValue = [&] { return rig.vizer->getMidiOutputChannel(); };
        }
        table->reloadData();

        // The manager selects the row itself and hands the table nothing to do.
        EXPECT_FALSE(table->tapRowAtIndexPath(IndexPath::forRow(c.row)));
        EXPECT_EQ(selectedRow(*table), c.row);
        EXPECT_EQ(engineValue(), c.engineValue);
        for (unsigned state : {unsigned(ControlStateNormal), unsigned(ControlStateHighlighted), unsigned(ControlStateSelected)})
            EXPECT_EQ(button->title(state), c.title) << "state " << state;

        // The list fades out over 0.1 s, then hides.
        EXPECT_EQ(table->alpha(), 0.0);
        EXPECT_FALSE(table->isHidden());
        rig.advance(0.05);
        EXPECT_FALSE(table->isHidden());
        rig.advance(0.06);
        EXPECT_TRUE(table->isHidden());
    }
}

TEST(SettingsPickOneLists, RowsShowTheirEntriesUpperCasedInTheButtonFont) {
    Rig rig;
    auto button = std::make_shared<Button>();
    button->setTitleFont(platform::ui::Font::namedOrFallback("FuturaBT-Bold", 21));
    auto table = makeTable();
    ZVPBRangesTableViewManager ranges;
    ranges.setRanges({"off", "2", "24"});
    ranges.setRangeButton(button);
    ranges.setRangesTable(table);
    EXPECT_EQ(rowTexts(*table), (Strings{"OFF", "2", "24"}));
    auto cell = cellAt(*table, 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "PBRangeCell");
    EXPECT_EQ(cell->textLabel()->font(), button->titleFont());

    ZVBufferSizesTableViewManager sizes;
    auto sizesTable = makeTable();
    sizes.setBufferSizesTable(sizesTable);
    EXPECT_EQ(rowTexts(*sizesTable), (Strings{"64", "128", "256", "512", "1024"}));
    EXPECT_EQ(cellAt(*sizesTable, 0)->reuseIdentifier(), "BufferSizeCell");
    ZVSampleRatesTableViewManager rates;
    auto ratesTable = makeTable();
    rates.setSampleRatesTable(ratesTable);
    EXPECT_EQ(rowTexts(*ratesTable), (Strings{"44100", "48000", "88200", "96000"}));
    EXPECT_EQ(cellAt(*ratesTable, 0)->reuseIdentifier(), "SampleRateCell");
}

TEST(SettingsMidiChannels, InputListsAllEighteenOutputOnlyTheSixteenChannels) {
    ZVMidiChannelsTableViewManager channels;
    auto input = std::make_shared<ZVInputMidiChannelsTableView>(Rect{{0, 0}, 200, 1000});
    auto output = std::make_shared<ZVOutputMidiChannelsTableView>(Rect{{0, 0}, 200, 1000});
    channels.setInputChannelsTable(input);
    channels.setOutputChannelsTable(output);
    Strings sixteen;
    for (int c = 1; c <= 16; ++c) sixteen.push_back(std::to_string(c));
    Strings eighteen = sixteen;
    eighteen.insert(eighteen.begin(), "OMNI");
    eighteen.push_back("MPE");
    EXPECT_EQ(rowTexts(*input), eighteen);
    EXPECT_EQ(rowTexts(*output), sixteen);
    EXPECT_EQ(cellAt(*input, 0)->reuseIdentifier(), "ChannelCell");

    EXPECT_EQ(channels.getChannelName(0), "OMNI");
    EXPECT_EQ(channels.getChannelName(16), "16");
    EXPECT_EQ(channels.getChannelName(17), "MPE");
    EXPECT_EQ(channels.getChannelName(18), std::nullopt);
    EXPECT_EQ(channels.getChannelName(-1), std::nullopt);
}

// The button's title picks the row; a title that is not in the list, or has no row in that
// table, selects nothing.
TEST(SettingsPickOneLists, SyncTableWithButtonSelectsTheTitlesRow) {
    struct Case {
        const char* table;
        const char* title;
        std::optional<size_t> row;
    };
    const Case cases[] = {
        {"sizes", "512", 3},   {"sizes", "2048", std::nullopt}, {"rates", "96000", 3},
        {"input", "MPE", 17},  {"input", "OMNI", 0},            {"output", "1", 0},
        {"output", "16", 15},  {"output", "OMNI", std::nullopt}, {"output", "MPE", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.title);
        auto button = std::make_shared<Button>();
        button->setTitle(c.title);
        ZVBufferSizesTableViewManager sizes;
        ZVSampleRatesTableViewManager rates;
        ZVMidiChannelsTableViewManager channels;
        // Short tables, so the middle scroll shows.
        std::shared_ptr<TableView> table;
        const std::string which = c.table;
        if (which == "sizes") {
            table = std::make_shared<TableView>(Rect{{0, 0}, 100, 88});
            sizes.setBufferSizesTable(table);
            sizes.setBufferSizeButton(button);
            sizes.syncTableWithButton();
        } else if (which == "rates") {
            table = std::make_shared<TableView>(Rect{{0, 0}, 100, 88});
            rates.setSampleRatesTable(table);
            rates.setSampleRateButton(button);
            rates.syncTableWithButton();
        } else if (which == "input") {
            table = std::make_shared<ZVInputMidiChannelsTableView>(Rect{{0, 0}, 100, 88});
            channels.setInputChannelsTable(std::static_pointer_cast<ZVInputMidiChannelsTableView>(table));
            channels.syncTable(*table, *button);
        } else {
            table = std::make_shared<ZVOutputMidiChannelsTableView>(Rect{{0, 0}, 100, 88});
            channels.setOutputChannelsTable(std::static_pointer_cast<ZVOutputMidiChannelsTableView>(table));
            channels.syncTable(*table, *button);
        }
        EXPECT_EQ(selectedRow(*table), c.row);
        if (which == "sizes" && c.row) {
            // Scrolled so the row stands in the middle of the table (44-point rows, 88 tall).
            const Rect r = table->rectForRowAtIndexPath(IndexPath::forRow(*c.row));
            EXPECT_NEAR(r.origin.y + r.height / 2, 44.0, 1e-9);
        }
    }
}

// The product hook stores the value first; the notification follows on the screen's centre, once.
TEST(SettingsPickOneLists, BufferSizeAndSampleRateRunTheHookThenPostSyncSettingsOnce) {
    struct Sizes : ZVBufferSizesTableViewManager {
        std::vector<std::pair<int, size_t>> hooks;  // value, notifications seen by then
        size_t* posted = nullptr;
        void setBufferSize(int frames) override { hooks.push_back({frames, *posted}); }
    };
    struct Rates : ZVSampleRatesTableViewManager {
        std::vector<std::pair<int, size_t>> hooks;
        size_t* posted = nullptr;
        void setSampleRate(int hertz) override { hooks.push_back({hertz, *posted}); }
    };
    Rig rig;
    size_t posted = 0, postedOnDefault = 0;
    auto token = rig.screen->centre.addObserver(ZVSyncSettingsNotification, [&](const auto&) { ++posted; });
    auto defaultToken = platform::NotificationCenter::defaultCenter().addObserver(
        ZVSyncSettingsNotification, [&](const auto&) { ++postedOnDefault; });

    Sizes sizes;
    sizes.posted = &posted;
    auto sizesButton = std::make_shared<Button>();
    auto sizesTable = makeTable();
    sizes.setBufferSizeButton(sizesButton);
    sizes.setBufferSizesTable(sizesTable);
    sizes.setUip(rig.screen);
    sizesTable->reloadData();
    sizesTable->tapRowAtIndexPath(IndexPath::forRow(2));
    EXPECT_EQ(sizes.hooks, (std::vector<std::pair<int, size_t>>{{256, 0}}));
    EXPECT_EQ(posted, 1u);
    EXPECT_EQ(sizesButton->title(), "256");

    Rates rates;
    rates.posted = &posted;
    auto ratesTable = makeTable();
    rates.setSampleRatesTable(ratesTable);
    rates.setUip(rig.screen);
    ratesTable->reloadData();
    ratesTable->tapRowAtIndexPath(IndexPath::forRow(3));
    EXPECT_EQ(rates.hooks, (std::vector<std::pair<int, size_t>>{{96000, 1}}));
    EXPECT_EQ(posted, 2u);
    EXPECT_EQ(postedOnDefault, 0u);
    rig.screen->centre.removeObserver(token);
    platform::NotificationCenter::defaultCenter().removeObserver(defaultToken);
}

// Without a screen (never set, or gone) a choice does nothing at all; the managers hold the
// screen weakly, so the channel manager does not keep it (and its engine) alive.
TEST(SettingsPickOneLists, WithoutTheScreenChoicesDoNothingAndTheScreenIsNotKept) {
    Rig rig;
    auto button = std::make_shared<Button>();
    button->setTitle("1");
    auto input = std::make_shared<ZVInputMidiChannelsTableView>(Rect{{0, 0}, 200, 1000});
    ZVMidiChannelsTableViewManager channels;
    channels.setInputChannelsTable(input);
    channels.setInputChannelButton(button);
    input->reloadData();
    const int before = rig.vizer->getMidiInputChannel();

    input->tapRowAtIndexPath(IndexPath::forRow(17));  // never set
    EXPECT_EQ(rig.vizer->getMidiInputChannel(), before);
    EXPECT_EQ(button->title(), "1");
    EXPECT_EQ(selectedRow(*input), std::nullopt);

    std::weak_ptr<TestScreen> watch = rig.screen;
    channels.setUip(rig.screen);
    rig.screen.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(channels.sgr(), nullptr);
    input->tapRowAtIndexPath(IndexPath::forRow(17));  // gone
    EXPECT_EQ(rig.vizer->getMidiInputChannel(), before);
    EXPECT_EQ(button->title(), "1");
}

TEST(SettingsTables, AManagerThatGoesFirstLeavesItsTablesWithoutDataSource) {
    auto table = makeTable();
    {
        ZVBufferSizesTableViewManager sizes;
        sizes.setBufferSizesTable(table);
        EXPECT_EQ(table->dataSource(), &sizes);
    }
    EXPECT_EQ(table->dataSource(), nullptr);
    EXPECT_EQ(table->delegate(), nullptr);
    table->reloadData();  // asks nobody
    EXPECT_EQ(table->numberOfRowsInSection(0), 0u);
}

// ---- MIDI ports ----

namespace {

struct CountingPorts : ZVMidiPortsTableViewManager {
    int reloads = 0;
    void reload() override {
        if (dirty()) ++reloads;
        ZVMidiPortsTableViewManager::reload();
    }
};

struct PortsPage {
    std::shared_ptr<TableView> inputs = makeTable(), outputs = makeTable();
    std::shared_ptr<LabelView> inputsLabel = std::make_shared<LabelView>();
    std::shared_ptr<LabelView> outputsLabel = std::make_shared<LabelView>();
    CountingPorts ports;
    explicit PortsPage(Rig& rig) {
        inputs->setAllowsMultipleSelection(true);
        outputs->setAllowsMultipleSelection(true);
        ports.setInputsTable(inputs);
        ports.setOutputsTable(outputs);
        ports.setInputsHandledByAudiobus(inputsLabel);
        ports.setOutputsHandledByAudiobus(outputsLabel);
        ports.setUip(rig.screen);
    }
};

}  // namespace

// A burst of port notifications, 10 ms apart, rebuilds the list once, 0.1 s after the last.
TEST(SettingsMidiPorts, ABurstOfRefreshesReloadsOnceAfterTheLast) {
    Rig rig;
    PortsPage page(rig);
    page.ports.syncState();
    rig.settle();
    ASSERT_EQ(page.ports.reloads, 1);
    for (int i = 0; i < 5; ++i) {
        platform::NotificationCenter::defaultCenter().post(ZVRefreshMIDIPortsNotification);
        rig.advance(0.01);
    }
    ASSERT_TRUE(page.ports.refreshPortTimer());
    rig.advance(0.08);  // 0.09 s after the last
    EXPECT_EQ(page.ports.reloads, 1);
    rig.advance(0.011);
    EXPECT_EQ(page.ports.reloads, 2);
    EXPECT_FALSE(page.ports.refreshPortTimer());
    rig.advance(1);
    EXPECT_EQ(page.ports.reloads, 2);
}

// The MIDI system posts from its own thread, which runs no loop: the refresh still happens, on
// the main queue.
TEST(SettingsMidiPorts, ARefreshPostedOnAnotherThreadFiresOnTheMainQueue) {
    Rig rig;
    PortsPage page(rig);
    rig.settle();
    const int before = page.ports.reloads;
    std::thread midiThread([] { platform::NotificationCenter::defaultCenter().post(ZVRefreshMIDIPortsNotification); });
    midiThread.join();
    ASSERT_TRUE(page.ports.refreshPortTimer());
    rig.advance(0.1);
    EXPECT_EQ(page.ports.reloads, before + 1);
    EXPECT_EQ(rowTexts(*page.inputs), Strings{});  // reloaded, and still empty
}

TEST(SettingsMidiPorts, ReloadListsUsablePortsAndSelectsTheEnabledOnes) {
    Rig rig;
    for (const char* name : {"Keys", "Pads", "", "Bad \xff\xfe"}) rig.midiSystem->addSource(name);
    for (const char* name : {"Synth", "Drums"}) rig.midiSystem->addDestination(name);
    rig.vizer->enableMidiInputDriver("Pads");
    rig.vizer->enableMidiInputDriver("Ghost");  // enabled, not connected
    rig.vizer->enableMidiOutputDriver("Synth");
    PortsPage page(rig);

    // The first count answers from the empty lists and queues the reload.
    EXPECT_EQ(page.inputs->numberOfRowsInSection(0), 0u);
    page.inputs->reloadData();
    EXPECT_EQ(page.inputs->numberOfRowsInSection(0), 0u);
    rig.settle();
    EXPECT_EQ(page.ports.reloads, 1);
    EXPECT_EQ(page.ports.inputs(), (Strings{"Keys", "Pads"}));
    EXPECT_EQ(rowTexts(*page.inputs), (Strings{"KEYS", "PADS"}));
    EXPECT_EQ(page.ports.outputs(), (Strings{"Drums", "Synth"}));
    EXPECT_EQ(cellAt(*page.inputs, 0)->reuseIdentifier(), "MidiPortCell");

    EXPECT_EQ(page.inputs->indexPathsForSelectedRows(), std::vector<IndexPath>{IndexPath::forRow(1)});
    EXPECT_EQ(page.outputs->indexPathsForSelectedRows(), std::vector<IndexPath>{IndexPath::forRow(1)});
    EXPECT_EQ(rig.vizer->getEnabledMidiInputDriverNames(), (Strings{"Pads", "Ghost"}));
    // The reload opened the enabled ports that exist.
    EXPECT_EQ(rig.midiSystem->connectionCount(rig.midiSystem->findSource("Pads")), 1);
    EXPECT_EQ(rig.midiSystem->connectionCount(rig.midiSystem->findSource("Keys")), 0);
}

TEST(SettingsMidiPorts, SelectingAndDeselectingEnablesDisablesAndReopens) {
    Rig rig;
    const MidiRef keys = rig.midiSystem->addSource("Keys");
    rig.midiSystem->addDestination("Synth");
    PortsPage page(rig);
    page.ports.syncState();
    rig.settle();

    EXPECT_FALSE(page.inputs->tapRowAtIndexPath(IndexPath::forRow(0)));
    EXPECT_EQ(page.inputs->indexPathsForSelectedRows(), std::vector<IndexPath>{IndexPath::forRow(0)});
    EXPECT_EQ(rig.vizer->getEnabledMidiInputDriverNames(), Strings{"Keys"});
    EXPECT_EQ(rig.midiSystem->connectionCount(keys), 1);
    page.outputs->tapRowAtIndexPath(IndexPath::forRow(0));
    EXPECT_EQ(rig.vizer->getEnabledMidiOutputDriverNames(), Strings{"Synth"});

    EXPECT_FALSE(page.inputs->tapRowAtIndexPath(IndexPath::forRow(0)));  // selected: deselects
    EXPECT_TRUE(page.inputs->indexPathsForSelectedRows().empty());
    EXPECT_TRUE(rig.vizer->getEnabledMidiInputDriverNames().empty());
    EXPECT_EQ(rig.midiSystem->connectionCount(keys), 0);
    EXPECT_EQ(rig.vizer->getEnabledMidiOutputDriverNames(), Strings{"Synth"});
}

// Input on, output off: the input table shows and takes touches, the output table hides behind
// its label; and the other way round.
TEST(SettingsMidiPorts, ADisabledDirectionHidesItsTableAndShowsItsLabel) {
    for (bool inputOn : {true, false}) {
        SCOPED_TRACE(inputOn ? "input on" : "output on");
        Rig rig;
        rig.midiSystem->addSource("Keys");
        rig.midiSystem->addDestination("Synth");
        rig.vizer->enableCoreMidiInput(inputOn);
        rig.vizer->enableCoreMidiOutput(!inputOn);
        PortsPage page(rig);
        page.ports.syncState();
        rig.settle();
        auto& on = inputOn ? page.inputs : page.outputs;
        auto& off = inputOn ? page.outputs : page.inputs;
        auto& onLabel = inputOn ? page.inputsLabel : page.outputsLabel;
        auto& offLabel = inputOn ? page.outputsLabel : page.inputsLabel;
        EXPECT_FALSE(on->isHidden());
        EXPECT_TRUE(on->isUserInteractionEnabled());
        EXPECT_EQ(on->numberOfRowsInSection(0), 1u);
        EXPECT_TRUE(onLabel->isHidden());
        EXPECT_TRUE(off->isHidden());
        EXPECT_FALSE(off->isUserInteractionEnabled());
        EXPECT_EQ(off->numberOfRowsInSection(0), 0u);
        EXPECT_FALSE(offLabel->isHidden());
    }
}

// A row the table still shows after the list shrank gives an empty cell and a selection that
// does nothing; without the screen the reload builds empty lists and touches nothing else.
TEST(SettingsMidiPorts, RowsPastTheListAndAMissingScreenAreHarmless) {
    Rig rig;
    rig.midiSystem->addSource("Keys");
    PortsPage page(rig);
    page.ports.syncState();
    rig.settle();
    ASSERT_EQ(page.inputs->numberOfRowsInSection(0), 1u);
    auto cell = page.ports.cellForRowAtIndexPath(*page.inputs, IndexPath::forRow(4));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "");
    EXPECT_EQ(page.ports.willSelectRowAtIndexPath(*page.inputs, IndexPath::forRow(4)), std::nullopt);
    EXPECT_EQ(page.ports.willDeselectRowAtIndexPath(*page.inputs, IndexPath::forRow(4)), std::nullopt);
    EXPECT_TRUE(rig.vizer->getEnabledMidiInputDriverNames().empty());

    page.ports.setUip(nullptr);
    page.inputsLabel->setHidden(true);
    page.ports.syncState();
    rig.settle();
    EXPECT_EQ(page.inputs->numberOfRowsInSection(0), 0u);
    EXPECT_TRUE(page.inputsLabel->isHidden());
}

// A manager destroyed with a refresh pending and a reload queued leaves nothing behind that
// could reach it: no observer, no timer, and the queued reload finds it gone.
TEST(SettingsMidiPorts, DestroyedWithWorkPendingLeavesNothingThatCallsIt) {
    Rig rig;
    const size_t observers = platform::NotificationCenter::defaultCenter().observerCount();
    auto page = std::make_unique<PortsPage>(rig);
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(), observers + 1);
    page->ports.syncState();
    page->ports.refreshMIDIPorts();
    std::shared_ptr<platform::Timer> timer = page->ports.refreshPortTimer();
    ASSERT_TRUE(timer);
    page.reset();
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(), observers);
    platform::NotificationCenter::defaultCenter().post(ZVRefreshMIDIPortsNotification);
    rig.advance(0.2);  // the queued reload and any timer run into nothing
}

// ---- audio devices ----

namespace {

struct DevicesPage {
    std::shared_ptr<TableView> table = makeTable();
    ZVAudioDevicesTableViewManager devices;
    explicit DevicesPage(Rig& rig) {
        devices.setDevicesTable(table);
        devices.setUip(rig.screen);
    }
};

AudioDeviceInfo device(const std::string& name, const std::string& id) { return AudioDeviceInfo{name, id, 0, 2}; }

}  // namespace

TEST(SettingsAudioDevices, ListInKeyOrderWithoutUnusableEntries) {
    Rig rig;
    rig.device->devices = {{"USB Card", device("USB Card", "hw:2")},
                           {"Built-in", device("Built-in", "hw:0")},
                           {"", device("", "hw:9")},
                           {"Broken \xc3", device("Broken", "hw:3")},
                           {"Bad id", device("Bad id", "hw:\xff")}};
    DevicesPage page(rig);
    page.table->reloadData();
    rig.settle();
    EXPECT_EQ(page.devices.names(), (Strings{"Built-in", "USB Card"}));
    EXPECT_EQ(page.devices.uids(), (Strings{"hw:0", "hw:2"}));
    EXPECT_EQ(rowTexts(*page.table), (Strings{"BUILT-IN", "USB CARD"}));
    EXPECT_EQ(cellAt(*page.table, 0)->reuseIdentifier(), "AudioDeviceCell");
    // Nothing enabled: nothing selected, nothing told.
    EXPECT_EQ(selectedRow(*page.table), std::nullopt);
    EXPECT_TRUE(rig.device->enables.empty());
}

// The first reload tells the device its enabled choice again (and saves); later reloads with the
// row selected do not. An enabled device that is not listed selects nothing and calls nothing.
TEST(SettingsAudioDevices, TheFirstReloadReEnablesTheChoiceOnce) {
    Rig rig;
    rig.device->devices = {{"A", device("A", "id-a")}, {"B", device("B", "id-b")}};
    rig.device->SoundDevice::enableAudioDevice("id-b");
    DevicesPage page(rig);
    const int saves = rig.graph->settingsSaves;
    page.devices.syncState();
    rig.settle();
    EXPECT_EQ(rig.device->enables, Strings{"id-b"});
    EXPECT_EQ(rig.graph->settingsSaves, saves + 1);
    EXPECT_EQ(selectedRow(*page.table), 1u);

    platform::NotificationCenter::defaultCenter().post(ZVRefreshAudioDevicesNotification);
    rig.settle();
    EXPECT_EQ(rig.device->enables, Strings{"id-b"});
    EXPECT_EQ(selectedRow(*page.table), 1u);

    rig.device->SoundDevice::enableAudioDevice("gone");
    page.table->selectRowAtIndexPath(std::nullopt, false, platform::ui::TableViewScrollPosition::none);
    page.devices.syncState();
    rig.settle();
    EXPECT_EQ(rig.device->enables, Strings{"id-b"});
    EXPECT_EQ(selectedRow(*page.table), std::nullopt);
}

// The list changes while the table is open: the rows follow, the choice keeps its device, and a
// row the table still shows past the new list does nothing.
TEST(SettingsAudioDevices, AListThatChangesWhileOpenIsFollowed) {
    Rig rig;
    rig.device->devices = {{"B", device("B", "id-b")}, {"C", device("C", "id-c")}};
    DevicesPage page(rig);
    page.devices.syncState();
    rig.settle();
    EXPECT_FALSE(page.table->tapRowAtIndexPath(IndexPath::forRow(1)));
    EXPECT_EQ(rig.device->getEnabledAudioDevice(), "id-c");
    EXPECT_EQ(rig.device->enables, Strings{"id-c"});

    // A device arrives in front of the chosen one; another goes.
    rig.device->devices = {{"A", device("A", "id-a")}, {"C", device("C", "id-c")}, {"D", device("D", "id-d")}};
    platform::NotificationCenter::defaultCenter().post(ZVRefreshAudioDevicesNotification);
    rig.settle();
    EXPECT_EQ(rowTexts(*page.table), (Strings{"A", "C", "D"}));
    EXPECT_EQ(selectedRow(*page.table), 1u);
    EXPECT_EQ(rig.device->enables, Strings{"id-c"});  // the row was selected: not told again

    // Posted from another thread, the list shrinks under the table's rows.
    rig.device->devices = {{"A", device("A", "id-a")}};
    std::thread other([] { platform::NotificationCenter::defaultCenter().post(ZVRefreshAudioDevicesNotification); });
    other.join();
    EXPECT_EQ(page.devices.cellForRowAtIndexPath(*page.table, IndexPath::forRow(2))->textLabel()->text(), "D");
    rig.settle();
    EXPECT_EQ(rowTexts(*page.table), Strings{"A"});
    EXPECT_EQ(page.devices.cellForRowAtIndexPath(*page.table, IndexPath::forRow(2))->textLabel()->text(), "");
    EXPECT_EQ(page.devices.willSelectRowAtIndexPath(*page.table, IndexPath::forRow(2)), std::nullopt);
    EXPECT_EQ(rig.device->enables, Strings{"id-c"});
}

TEST(SettingsAudioDevices, ThePluginsDeviceOffersNothing) {
    FacadeRig plugin(true);
    plugin.start();
    auto screen = std::make_shared<TestScreen>(plugin.vizer.get());
    auto table = makeTable();
    ZVAudioDevicesTableViewManager devices;
    devices.setDevicesTable(table);
    devices.setUip(screen);
    table->reloadData();
    platform::MainQueue::shared().runUntilIdle();
    EXPECT_EQ(table->numberOfRowsInSection(0), 0u);
    EXPECT_EQ(selectedRow(*table), std::nullopt);
}
