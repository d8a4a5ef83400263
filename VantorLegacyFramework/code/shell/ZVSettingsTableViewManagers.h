// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The managers of the settings pages' list tables. Each is the data source and the delegate of its
// table(s): it fills the rows, reports the user's choice to the engine (or to a hook a product
// subclass overrides) and keeps the title of its companion button in step with the list.
//
// Pick-one lists (pitch-bend range, MIDI channels, buffer size, sample rate) drop down under a
// button; a choice retitles the button and fades the list out. Device lists (MIDI ports, audio
// devices) rebuild themselves on the main thread when the system reports a change.
//
// Tables, buttons and labels are outlets held weakly; setting a table outlet makes this manager its
// data source and delegate (and a manager that goes first clears itself from the table). The
// integration object is held weakly too: a manager must not keep its page's screen and engine
// alive. Main thread only, except the refresh notifications, which may arrive on any thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Locks.h"
#include "foundation/NotificationCenter.h"
#include "ui/tables/TableView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"

class Vizer;
class ZVUIIntegrationProtocol;

namespace platform {
class Timer;
}

// What the six managers share: the integration object, the engine behind it and the cell factory.
class ZVTableViewManager : public platform::ui::TableViewDataSource, public platform::ui::TableViewDelegate {
public:
    using TableView = platform::ui::TableView;
    using TableViewCell = platform::ui::TableViewCell;
    using IndexPath = platform::ui::IndexPath;
    using Button = platform::ui::Button;

    ZVTableViewManager() = default;
    ~ZVTableViewManager() override;
    ZVTableViewManager(const ZVTableViewManager&) = delete;
    ZVTableViewManager& operator=(const ZVTableViewManager&) = delete;

    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    virtual void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) { uip_ = uip; }
    // The engine of the integration object; none while it is not set, gone, or has no engine.
    Vizer* sgr() const;

    // A new cell for the reuse identifier (a default-style cell); the hook for product looks.
    virtual std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier);

protected:
    // A queued cell of that identifier, else a new one from createTableCell.
    std::shared_ptr<TableViewCell> dequeueCell(TableView& table, const std::string& reuseIdentifier);
    // Points an outlet at a table and makes this manager its data source and delegate.
    void connectTable(std::weak_ptr<TableView>& outlet, const std::shared_ptr<TableView>& table);

private:
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::vector<std::weak_ptr<TableView>> connected_;
};

// A drop-down list of values under a button. Subclasses fill `entries`, say what a choice does
// (choose) and may give cells the button's title font (buttonFontCells).
class ZVPickOneTableViewManager : public ZVTableViewManager {
public:
    // Selects the row whose entry is the button's title, scrolled to the middle; nothing when the
    // title is not in the list.
    void syncTableWithButton();

    size_t numberOfRowsInSection(TableView&, size_t) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath path) override;
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView& table, IndexPath path) override;

protected:
    ZVPickOneTableViewManager(std::string reuseIdentifier, bool buttonFontCells)
        : reuseIdentifier_(std::move(reuseIdentifier)), buttonFontCells_(buttonFontCells) {}

    virtual const std::vector<std::string>& entries() const = 0;
    virtual std::shared_ptr<Button> button() const = 0;
    virtual std::shared_ptr<TableView> table() const = 0;
    // The choice of row r (r within the list): the engine call or the hook, before the list closes.
    virtual void choose(size_t row) = 0;

    std::shared_ptr<TableViewCell> createTableCell(const std::string& reuseIdentifier) override;

private:
    std::string reuseIdentifier_;
    bool buttonFontCells_;
};

class ZVPBRangesTableViewManager : public ZVPickOneTableViewManager {
public:
    ZVPBRangesTableViewManager() : ZVPickOneTableViewManager("PBRangeCell", true) {}

    std::shared_ptr<Button> rangeButton() const { return rangeButton_.lock(); }
    void setRangeButton(const std::shared_ptr<Button>& button) { rangeButton_ = button; }
    const std::vector<std::string>& ranges() const { return ranges_; }
    void setRanges(std::vector<std::string> ranges) { ranges_ = std::move(ranges); }
    std::shared_ptr<TableView> rangesTable() const { return rangesTable_.lock(); }
    void setRangesTable(const std::shared_ptr<TableView>& table) { connectTable(rangesTable_, table); }

protected:
    const std::vector<std::string>& entries() const override { return ranges_; }
    std::shared_ptr<Button> button() const override { return rangeButton(); }
    std::shared_ptr<TableView> table() const override { return rangesTable(); }
    void choose(size_t row) override;

private:
    std::weak_ptr<Button> rangeButton_;
    std::vector<std::string> ranges_;
    std::weak_ptr<TableView> rangesTable_;
};

class ZVBufferSizesTableViewManager : public ZVPickOneTableViewManager {
public:
    ZVBufferSizesTableViewManager();

    const std::vector<std::string>& bufferSizes() const { return bufferSizes_; }
    std::shared_ptr<Button> bufferSizeButton() const { return bufferSizeButton_.lock(); }
    void setBufferSizeButton(const std::shared_ptr<Button>& button) { bufferSizeButton_ = button; }
    std::shared_ptr<TableView> bufferSizesTable() const { return bufferSizesTable_.lock(); }
    void setBufferSizesTable(const std::shared_ptr<TableView>& table) { connectTable(bufferSizesTable_, table); }

    // The chosen size in frames; nothing here (a product stores it).
    virtual void setBufferSize(int /*frames*/) {}

protected:
    const std::vector<std::string>& entries() const override { return bufferSizes_; }
    std::shared_ptr<Button> button() const override { return bufferSizeButton(); }
    std::shared_ptr<TableView> table() const override { return bufferSizesTable(); }
    void choose(size_t row) override;

private:
    std::vector<std::string> bufferSizes_;
    std::weak_ptr<Button> bufferSizeButton_;
    std::weak_ptr<TableView> bufferSizesTable_;
};

class ZVSampleRatesTableViewManager : public ZVPickOneTableViewManager {
public:
    ZVSampleRatesTableViewManager();

    const std::vector<std::string>& sampleRates() const { return sampleRates_; }
    std::shared_ptr<Button> sampleRateButton() const { return sampleRateButton_.lock(); }
    void setSampleRateButton(const std::shared_ptr<Button>& button) { sampleRateButton_ = button; }
    std::shared_ptr<TableView> sampleRatesTable() const { return sampleRatesTable_.lock(); }
    void setSampleRatesTable(const std::shared_ptr<TableView>& table) { connectTable(sampleRatesTable_, table); }

    // The chosen rate in hertz; nothing here (a product stores it).
    virtual void setSampleRate(int /*hertz*/) {}

protected:
    const std::vector<std::string>& entries() const override { return sampleRates_; }
    std::shared_ptr<Button> button() const override { return sampleRateButton(); }
    std::shared_ptr<TableView> table() const override { return sampleRatesTable(); }
    void choose(size_t row) override;

private:
    std::vector<std::string> sampleRates_;
    std::weak_ptr<Button> sampleRateButton_;
    std::weak_ptr<TableView> sampleRatesTable_;
};

// The two channel tables: the channel manager tells them apart by their class.
class ZVInputMidiChannelsTableView : public platform::ui::TableView {
public:
    using TableView::TableView;
};
class ZVOutputMidiChannelsTableView : public platform::ui::TableView {
public:
    using TableView::TableView;
};

// MIDI input channel (omni, 1 to 16, MPE) and output channel (1 to 16).
class ZVMidiChannelsTableViewManager : public ZVTableViewManager {
public:
    ZVMidiChannelsTableViewManager();

    const std::vector<std::string>& channels() const { return channels_; }
    std::shared_ptr<Button> inputChannelButton() const { return inputChannelButton_.lock(); }
    void setInputChannelButton(const std::shared_ptr<Button>& button) { inputChannelButton_ = button; }
    std::shared_ptr<Button> outputChannelButton() const { return outputChannelButton_.lock(); }
    void setOutputChannelButton(const std::shared_ptr<Button>& button) { outputChannelButton_ = button; }
    std::shared_ptr<ZVInputMidiChannelsTableView> inputChannelsTable() const { return inputChannelsTable_.lock(); }
    void setInputChannelsTable(const std::shared_ptr<ZVInputMidiChannelsTableView>& table);
    std::shared_ptr<ZVOutputMidiChannelsTableView> outputChannelsTable() const { return outputChannelsTable_.lock(); }
    void setOutputChannelsTable(const std::shared_ptr<ZVOutputMidiChannelsTableView>& table);

    // Selects the row of the button's title in that table, scrolled to the middle; nothing when the
    // title has no row there (the output table has no "OMNI" or "MPE").
    void syncTable(TableView& table, Button& button);
    // The name of an engine channel value 0 to 17; none beyond.
    std::optional<std::string> getChannelName(int channel) const;

    size_t numberOfRowsInSection(TableView& table, size_t) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath path) override;
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView& table, IndexPath path) override;

private:
    std::vector<std::string> channels_;
    std::weak_ptr<Button> inputChannelButton_, outputChannelButton_;
    std::weak_ptr<ZVInputMidiChannelsTableView> inputChannelsTable_;
    std::weak_ptr<ZVOutputMidiChannelsTableView> outputChannelsTable_;
    std::weak_ptr<TableView> inputOutlet_, outputOutlet_;  // the same tables, for connectTable
};

// What the two device lists share: the dirty flag, the queued reload, and a life token that blocks
// queued on the main thread and handlers of other threads check before they reach the manager.
class ZVDeviceListTableViewManager : public ZVTableViewManager {
public:
    ~ZVDeviceListTableViewManager() override;

    bool dirty() const { return dirty_.load(std::memory_order_relaxed); }
    void setDirty(bool dirty) { dirty_.store(dirty, std::memory_order_relaxed); }
    // Marks the list dirty and queues reload on the main thread.
    void syncState();
    // Rebuilds the list from the engine when dirty.
    virtual void reload() = 0;

    // What queued blocks and the handlers of other threads share with the manager: they reach it
    // only through `owner`, under `mutex`.
    struct Life {
        std::mutex mutex;
        ZVDeviceListTableViewManager* owner = nullptr;  // cleared by the destructor (main thread)
        std::shared_ptr<platform::Timer> timer;          // the port list's pending refresh
    };
    // The manager while it lives (main thread).
    static ZVDeviceListTableViewManager* ownerOf(const std::weak_ptr<Life>& life);

protected:
    ZVDeviceListTableViewManager();
    void queueReload();
    // Observes a notification of the process-wide centre, removed again with the manager.
    // `handler` runs on the main thread, only while the manager lives.
    void observe(const std::string& name, std::function<void(ZVDeviceListTableViewManager&)> handler);
    // An observer of the process-wide centre to remove with the manager.
    void addToken(platform::NotificationCenter::Token token) { tokens_.push_back(token); }
    const std::shared_ptr<Life>& life() const { return life_; }

private:
    std::atomic<bool> dirty_{true};
    std::shared_ptr<Life> life_;
    std::vector<platform::NotificationCenter::Token> tokens_;
};

class ZVMidiPortsTableViewManager : public ZVDeviceListTableViewManager {
public:
    // How long a burst of port notifications is waited out before the list is rebuilt.
    static constexpr double kRefreshDelay = 0.1;
    // What an empty list says about itself: no MIDI system to ask, or a system without ports.
    static constexpr const char* kNoMidiSystem = "NO MIDI SYSTEM";
    static constexpr const char* kNoMidiInputs = "NO MIDI INPUTS";
    static constexpr const char* kNoMidiOutputs = "NO MIDI OUTPUTS";
    // No ALSA sequencer, but the sound on JACK: MIDI comes and goes through its JACK MIDI ports.
    static constexpr const char* kJackMidiInput = "ON JACK'S MIDI_IN PORT";
    static constexpr const char* kJackMidiOutput = "ON JACK'S MIDI_OUT PORT";

    ZVMidiPortsTableViewManager();

    std::vector<std::string> inputs() const;
    std::vector<std::string> outputs() const;
    // The pending refresh, or none when idle.
    std::shared_ptr<platform::Timer> refreshPortTimer() const;

    std::shared_ptr<platform::ui::LabelView> inputsHandledByAudiobus() const { return inputsLabel_.lock(); }
    void setInputsHandledByAudiobus(const std::shared_ptr<platform::ui::LabelView>& label) { inputsLabel_ = label; }
    std::shared_ptr<platform::ui::LabelView> outputsHandledByAudiobus() const { return outputsLabel_.lock(); }
    void setOutputsHandledByAudiobus(const std::shared_ptr<platform::ui::LabelView>& label) { outputsLabel_ = label; }
    // Shown over its list while the list is shown and empty, saying why (the texts above).
    std::shared_ptr<platform::ui::LabelView> inputsEmptyLabel() const { return inputsEmpty_.lock(); }
    void setInputsEmptyLabel(const std::shared_ptr<platform::ui::LabelView>& label) { inputsEmpty_ = label; }
    std::shared_ptr<platform::ui::LabelView> outputsEmptyLabel() const { return outputsEmpty_.lock(); }
    void setOutputsEmptyLabel(const std::shared_ptr<platform::ui::LabelView>& label) { outputsEmpty_ = label; }
    std::shared_ptr<TableView> inputsTable() const { return inputsTable_.lock(); }
    void setInputsTable(const std::shared_ptr<TableView>& table) { connectTable(inputsTable_, table); }
    std::shared_ptr<TableView> outputsTable() const { return outputsTable_.lock(); }
    void setOutputsTable(const std::shared_ptr<TableView>& table) { connectTable(outputsTable_, table); }

    // Any thread: restarts the one-shot refresh on the main queue (a burst yields one reload,
    // kRefreshDelay after its last notification).
    void refreshMIDIPorts();
    void reload() override;

    size_t numberOfRowsInSection(TableView& table, size_t) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath path) override;
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView& table, IndexPath path) override;
    std::optional<IndexPath> willDeselectRowAtIndexPath(TableView& table, IndexPath path) override;

private:
    // The port list the table shows; none for a table that is not an outlet.
    const std::vector<std::string>* listOf(TableView& table, bool* isInput) const;

    mutable RWMutex inputsOutputsLock_;
    std::vector<std::string> inputs_, outputs_;
    std::weak_ptr<platform::ui::LabelView> inputsLabel_, outputsLabel_, inputsEmpty_, outputsEmpty_;
    std::weak_ptr<TableView> inputsTable_, outputsTable_;
};

class ZVAudioDevicesTableViewManager : public ZVDeviceListTableViewManager {
public:
    ZVAudioDevicesTableViewManager();

    std::vector<std::string> names() const;
    std::vector<std::string> uids() const;
    std::shared_ptr<TableView> devicesTable() const { return devicesTable_.lock(); }
    void setDevicesTable(const std::shared_ptr<TableView>& table) { connectTable(devicesTable_, table); }

    void reload() override;

    size_t numberOfRowsInSection(TableView& table, size_t) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, IndexPath path) override;
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView& table, IndexPath path) override;

private:
    mutable RWMutex lock_;
    std::vector<std::string> names_, uids_;
    std::weak_ptr<TableView> devicesTable_;
};
