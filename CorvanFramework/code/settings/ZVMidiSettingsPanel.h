// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIDI settings page's view: input and output channel, pitch-bend range, the input and output
// port lists, whether presets may change the pitch-bend range, which performance data is sent
// as MIDI, and the Bluetooth, panic, MIDI-learn and controller-map buttons.
//
// Every value shown is engine state: the panel reads it through the engine (syncSettings, on its
// screen, on "ZV:SyncSettings" and "ZV:SyncMIDIInputSettings"), writes it back through it, and
// keeps no copy. The channel and range buttons open a list under themselves (one at a time); the
// lists' managers make the choice. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "ZVMidiSettingsTableViewManagers.h"
#include "foundation/NotificationCenter.h"
#include "ui/tables/TableView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/ViewNode.h"

class Vizer;
class ZVUIIntegrationProtocol;

class ZVMidiSettingsPanel : public platform::ui::ViewNode {
public:
    using Button = platform::ui::Button;
    using LabelView = platform::ui::LabelView;
    using TableView = platform::ui::TableView;

    // What the layout table sets (points); the values here are the desktop arrangement's.
    struct Constraints {
        double inputLabelTop = 31;
        double inputPortsTableLeading = 16;
        double inputPortsTableWidth = 288;
        double pitchBendLabelTop = 31;
        double rangeLabelLeading = 336;
        double columnSeparatorLeading = 16;
        double columnSeparatorWidth = 1;
    };
    // The tooltip of the Bluetooth button: there is no Bluetooth MIDI browser here.
    static constexpr const char* kBluetoothTooltip =
        "Bluetooth MIDI devices are paired in the system's Bluetooth settings; once connected they "
        "appear in the port lists.";
    // The preference (standard user defaults) that keeps the shared tempo session on across runs.
    static constexpr const char* kLinkSessionKey = "linkTempoSession";
    // How many rows a drop-down list shows before it scrolls.
    static constexpr size_t kDropDownRows = 7;

    ZVMidiSettingsPanel();
    ~ZVMidiSettingsPanel() override;

    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    // Stores the screen, syncs, and syncs again on the screen's sync notifications.
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip);
    // The engine behind the screen; none without one.
    Vizer* sgr() const;

    // Refreshes every control from the engine, on the main queue's next turn.
    void syncSettings();

    // The choice lists: open (closing the others) or close.
    void inputChannelPressed();
    void outputChannelPressed();
    void rangePressed();
    void hideInputChannelsTable();
    void hideOutputChannelTable();
    void hideRangesTable();

    // Toggles: the sender's state is inverted and written to the engine.
    void loadFromPresetPressed(Button& sender);
    void sendNotesButtonPressed(Button& sender);
    void sendVelocityButtonPressed(Button& sender);
    void sendPolyPressureButtonPressed(Button& sender);
    void sendChannelPressureButtonPressed(Button& sender);
    void sendKnobsSwitchesButtonPressed(Button& sender);
    // The shared tempo session's switch (the desktop program only): stores the choice in the
    // preference and posts "ZV:LinkSessionSwitched"; the program starts or stops the session.
    // Shown on as long as the engine reports the session running.
    void linkSessionPressed(Button& sender);

    // The Bluetooth MIDI browser does not exist on this system: nothing is shown (false).
    bool configureCentral(Button& sender);
    // Closes what the screen presents and re-reads the ports.
    void doneAction();
    void panic();
    void toggleMidiLearn();

    // Applies the layout table for the device type and orientation, then asks for a layout pass.
    void updateConstraints();
    const Constraints& constraints() const { return constraints_; }
    void layoutSubviews() override;

    // ---- outlets (the panel's own subviews) ----
    std::shared_ptr<LabelView> inputLabel, outputLabel, pitchBendLabel, sendLabel;
    std::shared_ptr<LabelView> inputChannelLabel, outputChannelLabel, rangeLabel;
    std::shared_ptr<ViewNode> columnSeparator;
    std::shared_ptr<ZVInputMidiChannelsTableView> inputChannelsTable;
    std::shared_ptr<ZVOutputMidiChannelsTableView> outputChannelsTable;
    std::shared_ptr<TableView> rangesTable, inputPortsTable, outputPortsTable;
    std::shared_ptr<LabelView> inputsHandledByAudiobus, outputsHandledByAudiobus;
    // Inside an empty port list: why it is empty (the ports' manager sets them).
    std::shared_ptr<LabelView> inputPortsEmpty, outputPortsEmpty;
    std::shared_ptr<Button> inputChannelButton, outputChannelButton, rangeButton;
    std::shared_ptr<Button> loadFromPresetButton, sendNotesButton, sendPolyPressureButton, sendChannelPressureButton,
        sendVelocityButton, sendKnobsSwitchesButton;
    std::shared_ptr<Button> bluetoothButton, panicButton, midiLearnButton, ccMapsButton;
    // Under the Bluetooth button; hidden in a plug-in, which has no session.
    std::shared_ptr<Button> linkSessionButton;

    // The managers of the lists (held weakly: the page's controller owns them).
    std::weak_ptr<ZVCorvanMidiChannelsTableViewManager> channelsTableViewManager;
    std::weak_ptr<ZVCorvanPBRangesTableViewManager> rangesTableViewManager;
    std::weak_ptr<ZVCorvanMidiPortsTableViewManager> midiPortsTableViewManager;

private:
    void syncNow();
    void toggle(Button& sender, void (Vizer::*setter)(bool));
    // Opens `table` after `sync` selected the button's row, closing the other lists.
    void openChoiceTable(const std::shared_ptr<TableView>& table, const std::function<void()>& sync);
    static void hideTable(const std::shared_ptr<TableView>& table);
    void forgetCentre();

    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::vector<platform::NotificationCenter::Token> observers_;
    Constraints constraints_;
    bool twoColumns_ = true;
    // Cleared by the destructor; the queued sync checks it.
    std::shared_ptr<ZVMidiSettingsPanel*> life_;
};
