// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound system list of the audio page: a button naming the sound system the engine's device
// plays through (JACK, PulseAudio, ...), its list dropping down under it, and a note saying when
// a choice waits for the next start or why the sound system in use does not play.
//
// A choice goes to the device through the engine; the audio device list is then told to rebuild
// (the devices are the new system's). A device with nothing to choose (a plug-in plays through
// its host) leaves the title, button and note hidden. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "SoundDevice.h"
#include "ZVSettingsTableViewManagers.h"

class ZVSoundSystemsTableViewManager : public ZVPickOneTableViewManager {
public:
    ZVSoundSystemsTableViewManager() : ZVPickOneTableViewManager("SoundSystemCell", true) {}

    std::shared_ptr<Button> soundSystemButton() const { return button_.lock(); }
    void setSoundSystemButton(const std::shared_ptr<Button>& button) { button_ = button; }
    std::shared_ptr<TableView> soundSystemsTable() const { return table_.lock(); }
    void setSoundSystemsTable(const std::shared_ptr<TableView>& table) { connectTable(table_, table); }
    std::shared_ptr<platform::ui::LabelView> titleLabel() const { return title_.lock(); }
    void setTitleLabel(const std::shared_ptr<platform::ui::LabelView>& label) { title_ = label; }
    std::shared_ptr<platform::ui::LabelView> noteLabel() const { return note_.lock(); }
    void setNoteLabel(const std::shared_ptr<platform::ui::LabelView>& label) { note_ = label; }

    // The list's rows, as shown (upper case).
    const std::vector<std::string>& soundSystems() const { return rows_; }
    // What the note says about a state; empty when there is nothing to say.
    static std::string noteText(const SoundSystems& state);

    // Reads the state from the engine: the rows, the button's title (the choice for the next start,
    // else the one in use), the note, and whether any of it shows.
    void reload();

protected:
    const std::vector<std::string>& entries() const override { return rows_; }
    std::shared_ptr<Button> button() const override { return soundSystemButton(); }
    std::shared_ptr<TableView> table() const override { return soundSystemsTable(); }
    void choose(size_t row) override;

private:
    std::vector<std::string> names_;  // as the device names them
    std::vector<std::string> rows_;   // the same, upper case
    std::weak_ptr<Button> button_;
    std::weak_ptr<TableView> table_;
    std::weak_ptr<platform::ui::LabelView> title_, note_;
};
