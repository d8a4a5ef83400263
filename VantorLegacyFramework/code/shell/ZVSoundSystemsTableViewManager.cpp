// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSoundSystemsTableViewManager.h"

#include "Notifications.h"
#include "Vizer.h"
#include "foundation/NotificationCenter.h"

using platform::ui::ControlStateHighlighted;
using platform::ui::ControlStateNormal;
using platform::ui::ControlStateSelected;

namespace settings_tables {
// Fills the sound system picker from the engine's state and passes the user's choice back.
// reload() takes one snapshot and derives the rows, the button title, the note and the visibility
// from it; choose() hands a name to the engine, reloads, then announces the change to the device
// list. names_ and rows_ are rebuilt together and share indices, so a row picked in the upper-case
// list finds the engine's own spelling.
std::string upperCased(const std::string& text);
}
using settings_tables::upperCased;

// One message at a time: a pending choice wins over a problem, and a problem over a fallback.
std::string ZVSoundSystemsTableViewManager::noteText(const SoundSystems& state) {
    if (!state.next.empty())
        return upperCased(state.next + " takes effect at the next start; until then the sound goes through " +
                          state.current);
    if (!state.problem.empty()) return upperCased(state.current + " does not play: " + state.problem);
    if (!state.fallback.empty()) return upperCased(state.fallback);
    return {};
}

void ZVSoundSystemsTableViewManager::reload() {
    Vizer* v = sgr();
    const SoundSystems state = v ? v->getSoundSystems() : SoundSystems{};
    names_ = state.names;
    rows_.clear();
    for (const auto& name : names_) rows_.push_back(upperCased(name));
    const bool shown = !names_.empty();
    const std::string note = noteText(state);
    if (auto b = soundSystemButton()) {
        const std::string title = upperCased(state.next.empty() ? state.current : state.next);
        for (unsigned s :
             {unsigned(ControlStateNormal), unsigned(ControlStateHighlighted), unsigned(ControlStateSelected)})
            b->setTitle(title, s);
        b->setHidden(!shown);
    }
    if (auto label = titleLabel()) label->setHidden(!shown);
    if (auto label = noteLabel()) {
        label->setText(note);
        label->setHidden(!shown || note.empty());
    }
    if (auto t = soundSystemsTable()) {
        // An empty list closes the table; otherwise its visibility is left alone, so a reload does
        // not open it.
        if (!shown) t->setHidden(true);
        t->reloadData();
    }
    // What shows changed: the page places its parts again.
    if (auto b = soundSystemButton())
        if (auto* page = b->superview()) page->setNeedsLayout();
}

void ZVSoundSystemsTableViewManager::choose(size_t row) {
    Vizer* v = sgr();
    if (!v || row >= names_.size()) return;
    v->chooseSoundSystem(names_[row]);
    // Reads the state back instead of assuming the choice is in use, as it may still be pending in
    // state.next.
    reload();
    // The device list shows the devices of the sound system now in use.
    platform::NotificationCenter::defaultCenter().post(ZVRefreshAudioDevicesNotification);
}
