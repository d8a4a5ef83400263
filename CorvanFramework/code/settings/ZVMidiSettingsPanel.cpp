// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVMidiSettingsPanel.h"

#include <algorithm>
#include <string>

#include "Graph.h"
#include "Notifications.h"
#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVDevice.h"
#include "ZVMidiSettingsLayout.h"
#include "ZVMidiSettingsViews.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "foundation/UserDefaults.h"

using platform::ui::ControlStateNormal;
using platform::ui::Rect;
using platform::ui::TableView;
using platform::ui::ViewNode;

namespace {

// The layout adds these up from top to bottom: a label row takes 20 + 8 = 28 points, a button row
// 32 + 8 = 40, and the last row of a block is followed by 18 instead of 8.
constexpr double kMidiLabelHeight = 20;
constexpr double kMidiRowGap = 8;
constexpr double kMidiBlockGap = 18;
constexpr double kMidiButtonHeight = 32;
constexpr double kMidiPortRows = 3;
constexpr double kMidiCaptionWidth = 110;  // "CHANNEL", "RANGE" beside their buttons
constexpr double kMidiHalfGap = 8;         // between two buttons of a row

}  // namespace

// Callbacks hold life_ weakly and reach the panel through the pointer inside it, so they can
// outlive the panel. No subview is made here: the outlets are filled from outside, and
// layoutSubviews does nothing until inputLabel is set.
ZVMidiSettingsPanel::ZVMidiSettingsPanel() : life_(std::make_shared<ZVMidiSettingsPanel*>(this)) {}

ZVMidiSettingsPanel::~ZVMidiSettingsPanel() {
    *life_ = nullptr;
    // Runs after the pointer is cleared, so a callback that already holds life_ finds null instead
    // of a panel being destroyed.
    forgetCentre();
}

void ZVMidiSettingsPanel::forgetCentre() {
    // The tokens belong to the centre of the screen stored in uip_, so this must run before uip_
    // changes. If that screen is already gone, the tokens are just dropped.
    if (auto integration = uip_.lock())
        if (auto* centre = integration->notificationCenter())
            for (auto token : observers_) centre->removeObserver(token);
    observers_.clear();
}

void ZVMidiSettingsPanel::setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& integration) {
    // Removes the old screen's observers while uip_ still names it. Without this, setting a screen
    // twice would register each observer twice.
    forgetCentre();
    uip_ = integration;
    syncSettings();
    if (!integration) return;
    auto* centre = integration->notificationCenter();
    if (!centre) return;
    std::weak_ptr<ZVMidiSettingsPanel*> weak = life_;
    for (const char* name : {ZVSyncSettingsNotification, ZVSyncMIDIInputSettingsNotification})
        observers_.push_back(centre->addObserver(name, [weak](const platform::Notification&) {
            if (auto life = weak.lock(); life && *life) (*life)->syncSettings();
        }));
}

// The screen is locked only inside this call, so the returned pointer does not keep the engine
// alive. Callers fetch it anew for each use and do not store it.
Vizer* ZVMidiSettingsPanel::sgr() const {
    auto integration = uip_.lock();
    return integration ? integration->engine() : nullptr;
}

// ---- sync ----

void ZVMidiSettingsPanel::syncSettings() {
    // Always deferred, also on the main thread: a notification posted elsewhere never reaches the
    // views off the main thread, and a burst of notifications costs one pass each at most.
    std::weak_ptr<ZVMidiSettingsPanel*> weak = life_;
    platform::MainQueue::shared().async([weak] {
        // The panel may be destroyed between queueing and this turn; then the lock fails or the
        // pointer is null, and the pass is dropped.
        if (auto life = weak.lock(); life && *life) (*life)->syncNow();
    });
}

// Without an engine the controls keep what they show. Outlets and managers are tested one by one,
// since they are set from outside and some may still be empty.
void ZVMidiSettingsPanel::syncNow() {
    Vizer* v = sgr();
    if (!v) return;
    // The channel names come from the lists' manager. A channel number it has no name for gives an
    // empty title, and without a manager both titles stay as they are.
    if (auto channels = channelsTableViewManager.lock()) {
        if (inputChannelButton)
            inputChannelButton->setTitle(channels->getChannelName(v->getMidiInputChannel()).value_or(""),
                                         ControlStateNormal);
        if (outputChannelButton)
            outputChannelButton->setTitle(channels->getChannelName(v->getMidiOutputChannel()).value_or(""),
                                          ControlStateNormal);
    }
    if (rangeButton) {
        // A range set by RPN comes before the number: the button then reads "RPN" whatever the
        // range is. Otherwise 0 reads "OFF" and 2 reads "2".
        Graph* graph = v->graph();
        const int range = v->getPitchBendRange();
        std::string title;
        if (graph && graph->hasRPNPitchBendSensitivity())
            title = "RPN";
        else
            title = range == 0 ? "OFF" : std::to_string(range);
        rangeButton->setTitle(title, ControlStateNormal);
        rangeButton->setNeedsLayout();
    }
    // The state goes straight to the buttons and not through toggle(), which would invert it and
    // write it back to the engine.
    const std::pair<Button*, bool> toggles[] = {
        {loadFromPresetButton.get(), v->getLoadPitchBendFromPreset()},
        {sendNotesButton.get(), v->getSendNotes()},
        {sendPolyPressureButton.get(), v->getSendPolyPressure()},
        {sendChannelPressureButton.get(), v->getSendChannelPressure()},
        {sendVelocityButton.get(), v->getSendVelocity()},
        {sendKnobsSwitchesButton.get(), v->getSendKnobsSwitches()},
    };
    for (const auto& [button, on] : toggles)
        if (button) button->setSelected(on);
    if (linkSessionButton) {
        // layoutSubviews reads this hidden flag to decide whether the button gets a row.
        linkSessionButton->setHidden(ZVDevice::operatesAsPlugin());
        linkSessionButton->setSelected(v->isLinkEnabled());
    }
}

// ---- choice lists ----

void ZVMidiSettingsPanel::hideTable(const std::shared_ptr<TableView>& table) {
    if (!table) return;
    std::weak_ptr<TableView> weak = table;
    // The table is hidden only when the fade has ended; until then isHidden() is false and
    // openChoiceTable treats the list as open. The second callback runs later, so it holds the
    // table weakly.
    ViewNode::animate(
        0.1, [&table] { table->setAlpha(0); },
        [weak](bool finished) {
            // A list opened again meanwhile cut this fade short: it stays.
            if (auto t = weak.lock(); t && finished) t->setHidden(true);
        });
}

void ZVMidiSettingsPanel::openChoiceTable(const std::shared_ptr<TableView>& table, const std::function<void()>& sync) {
    if (!table) return;
    // A second press on the same button closes its list.
    if (!table->isHidden()) {
        hideTable(table);
        return;
    }
    // A title the list does not hold (a range a preset brought) leaves no row selected.
    table->selectRowAtIndexPath(std::nullopt, false, platform::ui::TableViewScrollPosition::none);
    // Runs while the table is still hidden, so the right row is selected before the list appears.
    // The selection is cleared first because sync may find no matching row, and the old one would
    // then stay marked.
    sync();
    for (const std::shared_ptr<TableView>& other :
         {std::shared_ptr<TableView>(inputChannelsTable), std::shared_ptr<TableView>(outputChannelsTable), rangesTable})
        if (other && other != table && !other->isHidden()) hideTable(other);
    // Alpha goes to 0 before the table is unhidden, so the list does not show at full strength
    // before it fades in.
    table->setAlpha(0);
    table->setHidden(false);
    // The open list covers the controls below its button, such as the preset switch under the
    // range button, so it has to be in front of them.
    bringSubviewToFront(table.get());
    // Scroll indicators are not drawn here, so there is nothing to flash when the fade ends.
    ViewNode::animate(0.1, [&table] { table->setAlpha(1); });
}

void ZVMidiSettingsPanel::inputChannelPressed() {
    // openChoiceTable calls this before it returns and only for a table that is set, so the plain
    // capture of this and the unchecked table are enough. One manager serves both channel lists,
    // hence the table and button as arguments.
    openChoiceTable(inputChannelsTable, [this] {
        if (auto channels = channelsTableViewManager.lock(); channels && inputChannelButton)
            channels->syncTable(*inputChannelsTable, *inputChannelButton);
    });
}

void ZVMidiSettingsPanel::outputChannelPressed() {
    openChoiceTable(outputChannelsTable, [this] {
        if (auto channels = channelsTableViewManager.lock(); channels && outputChannelButton)
            channels->syncTable(*outputChannelsTable, *outputChannelButton);
    });
}

void ZVMidiSettingsPanel::rangePressed() {
    openChoiceTable(rangesTable, [this] {
        if (auto ranges = rangesTableViewManager.lock()) ranges->syncTableWithButton();
    });
}

void ZVMidiSettingsPanel::hideInputChannelsTable() {
    hideTable(inputChannelsTable);
}

void ZVMidiSettingsPanel::hideOutputChannelTable() {
    hideTable(outputChannelsTable);
}

void ZVMidiSettingsPanel::hideRangesTable() {
    hideTable(rangesTable);
}

// ---- toggles and buttons ----

void ZVMidiSettingsPanel::toggle(Button& sender, void (Vizer::*setter)(bool)) {
    // The button changes first and its new state is what the engine gets. Without an engine the
    // button still flips, but nothing is stored.
    sender.setSelected(!sender.isSelected());
    if (Vizer* v = sgr()) (v->*setter)(sender.isSelected());
}

// These handlers differ only in the setter. A new toggle also needs its getter in syncNow's list,
// or its button would not follow the engine.
void ZVMidiSettingsPanel::loadFromPresetPressed(Button& sender) { toggle(sender, &Vizer::setLoadPitchBendFromPreset); }
void ZVMidiSettingsPanel::sendNotesButtonPressed(Button& sender) { toggle(sender, &Vizer::setSendNotes); }
void ZVMidiSettingsPanel::sendVelocityButtonPressed(Button& sender) { toggle(sender, &Vizer::setSendVelocity); }
void ZVMidiSettingsPanel::sendPolyPressureButtonPressed(Button& sender) {
    toggle(sender, &Vizer::setSendPolyPressure);
}
void ZVMidiSettingsPanel::sendChannelPressureButtonPressed(Button& sender) {
    toggle(sender, &Vizer::setSendChannelPressure);
}
void ZVMidiSettingsPanel::sendKnobsSwitchesButtonPressed(Button& sender) {
    toggle(sender, &Vizer::setSendKnobsSwitches);
}

void ZVMidiSettingsPanel::linkSessionPressed(Button& sender) {
    sender.setSelected(!sender.isSelected());
    // The choice is stored before the notification goes out, so an observer that reads the
    // preference finds the new value. The sync at the end is queued and runs after the post has
    // returned: if the session did not start, the switch falls back to off.
    platform::UserDefaults::standardUserDefaults()->setBool(sender.isSelected(), kLinkSessionKey);
    if (auto integration = uip_.lock())
        if (auto* centre = integration->notificationCenter()) centre->post(ZVLinkSessionSwitchedNotification);
    // The switch shows what the program made of it.
    syncSettings();
}

bool ZVMidiSettingsPanel::configureCentral(Button&) { return false; }

void ZVMidiSettingsPanel::doneAction() {
    // Dismissing and re-reading the ports are independent: each is skipped alone when its screen
    // or manager is gone.
    if (auto integration = uip_.lock()) integration->dismissViewControllerAnimated(true);
    if (auto ports = midiPortsTableViewManager.lock()) ports->syncState();
}

void ZVMidiSettingsPanel::panic() {
    if (Vizer* v = sgr()) v->panic();
}

void ZVMidiSettingsPanel::toggleMidiLearn() {
    if (auto integration = uip_.lock())
        if (auto* centre = integration->notificationCenter()) centre->post(ZVToggleMidiLearnNotification);
}

// ---- layout ----

void ZVMidiSettingsPanel::updateConstraints() {
    const double superviewWidth = superview() ? superview()->frame().width : frame().width;
    // The last argument says that this is not the controller-map page, so the 10.2-inch tablet
    // keeps its own column values.
    auto columns = ZVMidiColumnLayout(ZVDevice::type(), ZVDevice::landscape(), superviewWidth, bounds().width,
                                      constraints_.columnSeparatorLeading, constraints_.columnSeparatorWidth, false);
    // For a device type the table does not know, the values in effect stay, at first the defaults
    // of Constraints.
    if (columns) {
        twoColumns_ = columns->twoColumns;
        // Despite its name this width serves both columns.
        constraints_.inputPortsTableWidth = columns->firstWidth;
        constraints_.inputPortsTableLeading = columns->firstLeading;
        constraints_.rangeLabelLeading = columns->secondLeading;
        constraints_.inputLabelTop = 31;
        // In one column the second block starts at a fixed 555. With both lower buttons shown, the
        // first block ends at 275 plus six row heights, so a taller row or an added control there
        // means raising this number too.
        constraints_.pitchBendLabelTop = twoColumns_ ? 31 : 555;
    }
    // layoutSubviews only reads the stored values, so a new size or orientation moves the columns
    // only after this method has run.
    setNeedsLayout();
}

void ZVMidiSettingsPanel::layoutSubviews() {
    // This one outlet stands for nearly all of them: the code below uses the others unchecked,
    // except linkSessionButton, so they must be set before a layout pass runs with inputLabel
    // present.
    if (!inputLabel) return;
    const Constraints& c = constraints_;
    const double w = c.inputPortsTableWidth;
    // A list is as tall as its rows, up to kDropDownRows: 3 rows give three row heights, 12 rows
    // give seven. Without a data source the height is 0.
    auto dropDownHeight = [](TableView& table) {
        const size_t rows = table.dataSource() ? table.dataSource()->numberOfRowsInSection(table, 0) : 0;
        return ZVMidiSettingsViews::kRowHeight * double(std::min(rows, kDropDownRows));
    };
    // A caption and its button on one row; the button's list drops down under the button.
    auto captionRow = [&](double x, double y, LabelView& caption, Button& button, TableView& list) {
        // The caption is 20 high beside a 32-point button, so it starts 6 lower to stand centred.
        caption.setFrame(Rect{{x, y + (kMidiButtonHeight - kMidiLabelHeight) / 2}, kMidiCaptionWidth, kMidiLabelHeight});
        const Rect b{{x + kMidiCaptionWidth, y}, w - kMidiCaptionWidth, kMidiButtonHeight};
        button.setFrame(b);
        list.setFrame(Rect{{b.origin.x, y + kMidiButtonHeight}, b.width, dropDownHeight(list)});
    };
    auto pair = [&](double x, double y, Button& left, Button& right) {
        // With w = 288 each half is 140 wide and the right one starts at x + 148, so the pair ends
        // flush with the full-width rows.
        const double half = (w - kMidiHalfGap) / 2;
        left.setFrame(Rect{{x, y}, half, kMidiButtonHeight});
        right.setFrame(Rect{{x + half + kMidiHalfGap, y}, half, kMidiButtonHeight});
    };

    // First column: input, then output, each a channel and a port list; the Bluetooth button.
    double x = c.inputPortsTableLeading, y = c.inputLabelTop;
    const double portsHeight = ZVMidiSettingsViews::kRowHeight * kMidiPortRows;
    // Moves the outer y down by 86 points plus three row heights, so the second call starts below
    // the first and the order of the two calls sets the order on the page.
    auto direction = [&](LabelView& title, LabelView& caption, Button& button, TableView& channels, TableView& ports,
                         LabelView& handledElsewhere, LabelView& empty) {
        title.setFrame(Rect{{x, y}, w, kMidiLabelHeight});
        y += kMidiLabelHeight + kMidiRowGap;
        captionRow(x, y, caption, button, channels);
        y += kMidiButtonHeight + kMidiRowGap;
        // The port list and its two notes share one rectangle; which of them shows is not decided
        // here.
        ports.setFrame(Rect{{x, y}, w, portsHeight});
        handledElsewhere.setFrame(Rect{{x, y}, w, portsHeight});
        empty.setFrame(Rect{{x, y}, w, portsHeight});
        y += portsHeight + kMidiBlockGap;
    };
    direction(*inputLabel, *inputChannelLabel, *inputChannelButton, *inputChannelsTable, *inputPortsTable,
              *inputsHandledByAudiobus, *inputPortsEmpty);
    direction(*outputLabel, *outputChannelLabel, *outputChannelButton, *outputChannelsTable, *outputPortsTable,
              *outputsHandledByAudiobus, *outputPortsEmpty);
    bluetoothButton->setFrame(Rect{{x, y}, w, kMidiButtonHeight});
    // A hidden button leaves no gap: the next one takes its place.
    double firstBottom = bluetoothButton->isHidden() ? y - kMidiBlockGap : y + kMidiButtonHeight;
    // With the Bluetooth button hidden this one takes its row. With both hidden, firstBottom stays
    // at the end of the output port list, which is why the block gap was taken off y.
    if (linkSessionButton && !linkSessionButton->isHidden()) {
        if (!bluetoothButton->isHidden()) y += kMidiButtonHeight + kMidiRowGap;
        linkSessionButton->setFrame(Rect{{x, y}, w, kMidiButtonHeight});
        firstBottom = y + kMidiButtonHeight;
    }

    // Second column: pitch bend, what is sent, then panic, MIDI learn and the maps.
    x = c.rangeLabelLeading;
    // Starts beside the first column, or in one column below it at the same left edge.
    y = c.pitchBendLabelTop;
    pitchBendLabel->setFrame(Rect{{x, y}, w, kMidiLabelHeight});
    y += kMidiLabelHeight + kMidiRowGap;
    captionRow(x, y, *rangeLabel, *rangeButton, *rangesTable);
    y += kMidiButtonHeight + kMidiRowGap;
    loadFromPresetButton->setFrame(Rect{{x, y}, w, kMidiButtonHeight});
    y += kMidiButtonHeight + kMidiBlockGap;
    sendLabel->setFrame(Rect{{x, y}, w, kMidiLabelHeight});
    y += kMidiLabelHeight + kMidiRowGap;
    pair(x, y, *sendNotesButton, *sendVelocityButton);
    y += kMidiButtonHeight + kMidiRowGap;
    // The pressure titles are too long to share a row.
    for (Button* wide : {sendPolyPressureButton.get(), sendChannelPressureButton.get()}) {
        wide->setFrame(Rect{{x, y}, w, kMidiButtonHeight});
        y += kMidiButtonHeight + kMidiRowGap;
    }
    sendKnobsSwitchesButton->setFrame(Rect{{x, y}, w, kMidiButtonHeight});
    y += kMidiButtonHeight + kMidiBlockGap;
    pair(x, y, *panicButton, *midiLearnButton);
    y += kMidiButtonHeight + kMidiRowGap;
    ccMapsButton->setFrame(Rect{{x, y}, w, kMidiButtonHeight});
    // The second column is 388 points high: it ends at 31 + 388 = 419 beside the first, or at 555
    // + 388 = 943 below it. The separator reaches down to the longer column.
    const double bottom = std::max(firstBottom, y + kMidiButtonHeight);

    columnSeparator->setHidden(!twoColumns_);
    // With the default values this is 16 + 288 + 16 = 320; the line is one point wide and the
    // second column starts at 336.
    const double separatorX = c.inputPortsTableLeading + w + c.columnSeparatorLeading;
    columnSeparator->setFrame(
        Rect{{separatorX, c.inputLabelTop}, c.columnSeparatorWidth, std::max(0.0, bottom - c.inputLabelTop)});
}
