// SPDX-License-Identifier: GPL-3.0-or-later
// The device lists: MIDI ports and audio devices, rebuilt on the main thread when the system
// reports a change.

#include <glib.h>

#include <algorithm>

#include "Notifications.h"
#include "SoundDevice.h"
#include "Vizer.h"
#include "ZVSettingsTableViewManagers.h"
#include "foundation/MainQueue.h"
#include "foundation/Timer.h"

using platform::ui::TableViewScrollPosition;

namespace settings_tables {
std::string upperCased(const std::string& text);
}
using settings_tables::upperCased;

namespace {

bool isUtf8(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) != 0;
}

// The names worth a row: not empty, valid UTF-8.
std::vector<std::string> listable(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& name : names)
        if (!name.empty() && isUtf8(name)) out.push_back(name);
    return out;
}

// Restarts the one-shot port refresh of a live manager. Touches only the shared life record, so it
// is safe on any thread, also while the manager is being destroyed on the main thread.
void restartPortRefresh(const std::shared_ptr<ZVDeviceListTableViewManager::Life>& life, double delay);

}  // namespace

// ---- common ----

ZVDeviceListTableViewManager::ZVDeviceListTableViewManager() : life_(std::make_shared<Life>()) { life_->owner = this; }

ZVDeviceListTableViewManager::~ZVDeviceListTableViewManager() {
    for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    std::lock_guard<std::mutex> hold(life_->mutex);
    life_->owner = nullptr;
    if (life_->timer) life_->timer->invalidate();
    life_->timer.reset();
}

ZVDeviceListTableViewManager* ZVDeviceListTableViewManager::ownerOf(const std::weak_ptr<Life>& weak) {
    auto life = weak.lock();
    if (!life) return nullptr;
    std::lock_guard<std::mutex> hold(life->mutex);
    return life->owner;
}

void ZVDeviceListTableViewManager::syncState() {
    setDirty(true);
    queueReload();
}

void ZVDeviceListTableViewManager::queueReload() {
    std::weak_ptr<Life> weak = life_;
    // Managers are destroyed on the main thread, where this runs: an owner seen here stays.
    platform::MainQueue::shared().async([weak] {
        if (auto* owner = ownerOf(weak)) owner->reload();
    });
}

void ZVDeviceListTableViewManager::observe(const std::string& name,
                                           std::function<void(ZVDeviceListTableViewManager&)> handler) {
    std::weak_ptr<Life> weak = life_;
    tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, [weak, handler = std::move(handler)](const platform::Notification&) {
            platform::dispatchOnMainThreadIfNecessary([weak, handler] {
                if (auto* owner = ownerOf(weak)) handler(*owner);
            });
        }));
}

namespace {

void restartPortRefresh(const std::shared_ptr<ZVDeviceListTableViewManager::Life>& life, double delay) {
    if (!life) return;
    std::lock_guard<std::mutex> hold(life->mutex);
    if (!life->owner) return;
    if (life->timer) life->timer->invalidate();
    std::weak_ptr<ZVDeviceListTableViewManager::Life> weak = life;
    // The timer lives on the main queue whatever thread posted the change.
    life->timer = platform::Timer::scheduledOneShot(delay, [weak] {
        auto locked = weak.lock();
        if (!locked) return;
        ZVDeviceListTableViewManager* owner = nullptr;
        {
            std::lock_guard<std::mutex> inner(locked->mutex);
            owner = locked->owner;
            locked->timer.reset();
        }
        if (owner) owner->syncState();
    });
}

}  // namespace

// ---- MIDI ports ----

ZVMidiPortsTableViewManager::ZVMidiPortsTableViewManager() {
    std::weak_ptr<Life> weak = life();
    // Restarted on the posting thread (often the MIDI thread): the timer goes to the main queue.
    addToken(platform::NotificationCenter::defaultCenter().addObserver(
        ZVRefreshMIDIPortsNotification,
        [weak](const platform::Notification&) { restartPortRefresh(weak.lock(), kRefreshDelay); }));
}

std::vector<std::string> ZVMidiPortsTableViewManager::inputs() const {
    ReadLock hold(inputsOutputsLock_);
    return inputs_;
}

std::vector<std::string> ZVMidiPortsTableViewManager::outputs() const {
    ReadLock hold(inputsOutputsLock_);
    return outputs_;
}

std::shared_ptr<platform::Timer> ZVMidiPortsTableViewManager::refreshPortTimer() const {
    std::lock_guard<std::mutex> hold(life()->mutex);
    return life()->timer;
}

void ZVMidiPortsTableViewManager::refreshMIDIPorts() { restartPortRefresh(life(), kRefreshDelay); }

void ZVMidiPortsTableViewManager::reload() {
    if (!dirty()) return;
    setDirty(false);
    Vizer* v = sgr();
    const bool inputOn = v && v->isCoreMidiInputEnabled();
    const bool outputOn = v && v->isCoreMidiOutputEnabled();
    std::vector<std::string> newInputs = inputOn ? listable(v->getMidiInputDriverNames()) : std::vector<std::string>{};
    std::vector<std::string> newOutputs = outputOn ? listable(v->getMidiOutputDriverNames()) : std::vector<std::string>{};
    {
        WriteLock hold(inputsOutputsLock_);
        inputs_ = newInputs;
        outputs_ = newOutputs;
    }
    auto inTable = inputsTable();
    auto outTable = outputsTable();
    if (inTable) inTable->reloadData();
    if (outTable) outTable->reloadData();
    // An empty list says why it is empty; a list that is off (the host's) says nothing here.
    // Without the ALSA sequencer the program on JACK still has its JACK MIDI ports: the list says
    // where MIDI goes instead of that there is none.
    const bool onJack = v && v->getSoundSystems().current == "JACK";
    auto sayWhyEmpty = [onJack](const std::shared_ptr<platform::ui::LabelView>& label, bool on, bool empty, bool system,
                                const char* noPorts, const char* jackPort) {
        if (!label) return;
        label->setHidden(!on || !empty);
        label->setText(system ? noPorts : onJack ? jackPort : kNoMidiSystem);
    };
    sayWhyEmpty(inputsEmptyLabel(), inputOn, newInputs.empty(), v && v->isMidiInputSystemPresent(), kNoMidiInputs,
                kJackMidiInput);
    sayWhyEmpty(outputsEmptyLabel(), outputOn, newOutputs.empty(), v && v->isMidiOutputSystemPresent(), kNoMidiOutputs,
                kJackMidiOutput);
    if (!v) return;

    if (inTable) {
        inTable->setUserInteractionEnabled(inputOn);
        inTable->setHidden(!inputOn);
    }
    if (outTable) {
        outTable->setUserInteractionEnabled(outputOn);
        outTable->setHidden(!outputOn);
    }
    if (auto label = inputsHandledByAudiobus()) label->setHidden(inTable ? !inTable->isHidden() : inputOn);
    if (auto label = outputsHandledByAudiobus()) label->setHidden(outTable ? !outTable->isHidden() : outputOn);

    // Enabled ports that are not present keep their place in the engine; they just have no row.
    auto selectEnabled = [](const std::shared_ptr<TableView>& table, const std::vector<std::string>& list,
                            const std::vector<std::string>& enabled) {
        if (!table) return;
        for (const auto& name : enabled) {
            auto it = std::find(list.begin(), list.end(), name);
            if (it == list.end()) continue;
            table->selectRowAtIndexPath(IndexPath::forRow(static_cast<size_t>(it - list.begin())), false,
                                        TableViewScrollPosition::none);
        }
    };
    if (inputOn) selectEnabled(inTable, newInputs, v->getEnabledMidiInputDriverNames());
    if (outputOn) selectEnabled(outTable, newOutputs, v->getEnabledMidiOutputDriverNames());
    v->openEnabledMidiDrivers();
}

const std::vector<std::string>* ZVMidiPortsTableViewManager::listOf(TableView& table, bool* isInput) const {
    if (inputsTable().get() == &table) {
        *isInput = true;
        return &inputs_;
    }
    if (outputsTable().get() == &table) {
        *isInput = false;
        return &outputs_;
    }
    return nullptr;
}

size_t ZVMidiPortsTableViewManager::numberOfRowsInSection(TableView& table, size_t) {
    if (dirty()) queueReload();
    ReadLock hold(inputsOutputsLock_);
    bool input = false;
    const auto* list = listOf(table, &input);
    return list ? list->size() : 0;
}

std::shared_ptr<ZVTableViewManager::TableViewCell> ZVMidiPortsTableViewManager::cellForRowAtIndexPath(TableView& table,
                                                                                                    IndexPath path) {
    auto cell = dequeueCell(table, "MidiPortCell");
    if (!cell) return nullptr;
    ReadLock hold(inputsOutputsLock_);
    bool input = false;
    const auto* list = listOf(table, &input);
    // A row past the list (it changed under the table) stays empty.
    cell->textLabel()->setText(list && path.row < list->size() ? upperCased((*list)[path.row]) : std::string());
    return cell;
}

std::optional<ZVTableViewManager::IndexPath> ZVMidiPortsTableViewManager::willSelectRowAtIndexPath(TableView& table,
                                                                                                 IndexPath path) {
    // The lock is held across the engine calls: the manager's lock first, then the engine's.
    ReadLock hold(inputsOutputsLock_);
    Vizer* v = sgr();
    bool input = false;
    const auto* list = listOf(table, &input);
    if (!v || !list || path.row >= list->size()) return std::nullopt;
    table.selectRowAtIndexPath(path, false, TableViewScrollPosition::none);
    if (input)
        v->enableMidiInputDriver((*list)[path.row]);
    else
        v->enableMidiOutputDriver((*list)[path.row]);
    v->openEnabledMidiDrivers();
    return std::nullopt;
}

std::optional<ZVTableViewManager::IndexPath> ZVMidiPortsTableViewManager::willDeselectRowAtIndexPath(TableView& table,
                                                                                                   IndexPath path) {
    ReadLock hold(inputsOutputsLock_);
    Vizer* v = sgr();
    bool input = false;
    const auto* list = listOf(table, &input);
    if (!v || !list || path.row >= list->size()) return std::nullopt;
    table.deselectRowAtIndexPath(path, false);
    if (input)
        v->disableMidiInputDriver((*list)[path.row]);
    else
        v->disableMidiOutputDriver((*list)[path.row]);
    v->openEnabledMidiDrivers();
    return std::nullopt;
}

// ---- audio devices ----

ZVAudioDevicesTableViewManager::ZVAudioDevicesTableViewManager() {
    observe(ZVRefreshAudioDevicesNotification, [](ZVDeviceListTableViewManager& self) { self.syncState(); });
}

std::vector<std::string> ZVAudioDevicesTableViewManager::names() const {
    ReadLock hold(lock_);
    return names_;
}

std::vector<std::string> ZVAudioDevicesTableViewManager::uids() const {
    ReadLock hold(lock_);
    return uids_;
}

void ZVAudioDevicesTableViewManager::reload() {
    if (!dirty()) return;
    setDirty(false);
    Vizer* v = sgr();
    std::vector<std::string> newNames, newUids;
    if (v)
        for (const auto& [name, info] : v->getAudioDevices()) {
            if (name.empty() || !isUtf8(name) || !isUtf8(info.identifier)) continue;
            newNames.push_back(name);
            newUids.push_back(info.identifier);
        }
    auto table = devicesTable();
    // Whether the user's choice is already shown: the reload below clears the selection.
    const bool hadSelection = table && table->indexPathForSelectedRow().has_value();
    {
        WriteLock hold(lock_);
        names_ = newNames;
        uids_ = newUids;
    }
    if (table) table->reloadData();
    if (!v) return;

    const std::string enabled = v->getEnabledAudioDevice();
    auto it = std::find(newUids.begin(), newUids.end(), enabled);
    if (enabled.empty() || it == newUids.end()) {
        // None chosen (or the chosen one is gone): the device the sound goes to is marked, not
        // chosen.
        const std::string inUse = v->getSoundSystems().device;
        auto used = std::find(newUids.begin(), newUids.end(), inUse);
        if (table && !inUse.empty() && used != newUids.end())
            table->selectRowAtIndexPath(IndexPath::forRow(static_cast<size_t>(used - newUids.begin())), false,
                                        TableViewScrollPosition::none);
        return;
    }
    // The first time the list is shown the device is told again (and the settings saved).
    if (!hadSelection) v->enableAudioDevice(enabled, true);
    if (table)
        table->selectRowAtIndexPath(IndexPath::forRow(static_cast<size_t>(it - newUids.begin())), false,
                                    TableViewScrollPosition::none);
}

size_t ZVAudioDevicesTableViewManager::numberOfRowsInSection(TableView& table, size_t) {
    if (dirty()) queueReload();
    if (devicesTable().get() != &table) return 0;
    ReadLock hold(lock_);
    return names_.size();
}

std::shared_ptr<ZVTableViewManager::TableViewCell> ZVAudioDevicesTableViewManager::cellForRowAtIndexPath(TableView& table,
                                                                                                       IndexPath path) {
    auto cell = dequeueCell(table, "AudioDeviceCell");
    if (!cell) return nullptr;
    ReadLock hold(lock_);
    cell->textLabel()->setText(path.row < names_.size() ? upperCased(names_[path.row]) : std::string());
    return cell;
}

std::optional<ZVTableViewManager::IndexPath> ZVAudioDevicesTableViewManager::willSelectRowAtIndexPath(TableView& table,
                                                                                                    IndexPath path) {
    ReadLock hold(lock_);
    Vizer* v = sgr();
    if (!v || path.row >= uids_.size()) return std::nullopt;
    table.selectRowAtIndexPath(path, false, TableViewScrollPosition::none);
    v->enableAudioDevice(uids_[path.row], true);
    return std::nullopt;
}
