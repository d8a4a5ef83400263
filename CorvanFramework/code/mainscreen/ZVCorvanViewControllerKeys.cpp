// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's hardware keys: note keys with their typing octave and velocity, the key
// commands, and text forwarding to a presented alert's field or the focused text input.

#include <algorithm>

#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVKeyboardKeyStates.h"
#include "ZVMetalView.h"
#include "ZVTutorialStepsView.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UndoManager.h"
#include "ui/controllers/AlertViewController.h"

using platform::ui::KeyCommand;
using platform::ui::KeyModifier;
using platform::ui::Press;
using platform::ui::PressSet;

namespace {

// Note keys by HID usage code, in index order: white keys on the home row, black keys above.
constexpr int kNoteKeyUsages[ZVCorvanViewController::kKeyNoteCount] = {4,  26, 22, 8,  7,  9,  23, 10, 28,
                                                                       11, 24, 13, 14, 18, 15, 19, 51, 52};

constexpr int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Text as code points and back: selections count characters, not bytes.
std::u32string decode(const std::string& s) {
    // Each pass takes one character and moves i past its bytes, or takes one stray byte. "é" is
    // two bytes in the string but one entry in the result, so indexes into the result match
    // forwardSelection_.
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits tell how many continuation bytes follow: 0xC3 >> 5 is 6, so
        // one follows. A byte that can't lead a character gives -1.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A sequence is taken only if its last byte, at i + extra, lies inside the string, so the
        // loop below can't read past the end. A single byte passes because its limit is raised by
        // one.
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(c);  // a stray byte stands for itself
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes. For C3 A9 that is 3, then (3 << 6) | 0x29 = 233, which is "é".
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// The inverse of decode: each code point takes the shortest of the four UTF-8 lengths that holds
// it. 233 is below 0x800, so it becomes 0xC0 | 3 and 0x80 | 0x29, again C3 A9.
std::string encode(const std::u32string& s) {
    std::string out;
    for (char32_t cp : s) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// One of the two pointers must be set, since the alert's field is dereferenced without a check.
// Callers test the input first.
std::string textOf(const ZVCorvanViewController::ForwardTextInput& input) {
    return input.field ? input.field->text() : input.alertField->text;
}

// The input is const, but what it points to changes. A view field goes through its setter, while
// an alert's field has its text assigned directly. The same precondition holds as for textOf.
void setTextOf(const ZVCorvanViewController::ForwardTextInput& input, std::string text) {
    if (input.field)
        input.field->setText(std::move(text));
    else
        input.alertField->text = std::move(text);
}

}  // namespace

// ---- note keys

int ZVCorvanViewController::keyNoteIndex(const Press& press) {
    // The position found serves three purposes: the semitone above the typing octave, the engine's
    // voice number and the slot in keyNotes_ and keyVelocities_. Reordering the usage table
    // therefore changes the pitches.
    for (int i = 0; i < kKeyNoteCount; ++i)
        if (kNoteKeyUsages[i] == press.key.keyCode) return i;
    return -1;
}

// Gives -1 both for a silent key and for an index outside the table, so callers need no range
// check of their own.
int ZVCorvanViewController::keyNoteSounding(int index) const {
    return index >= 0 && index < kKeyNoteCount ? keyNotes_[static_cast<size_t>(index)] : -1;
}

// The velocity is scaled from 0..127 to 0..1 for the key states, so 127 shows as 1.0. Without key
// states nothing happens.
void ZVCorvanViewController::keyNoteDisplay(int index, int note, int velocity, bool active) {
    if (ZVKeyboardKeyStates* states = keyboardKeyStates())
        states->displayKeyboardKeyStateWithVelocity(static_cast<float>(velocity) / 127.0f, index, note, active);
}

// The result says whether the press belongs to a note key, not whether a voice started: a repeat
// returns true as well, which keeps it from being passed on as unhandled.
bool ZVCorvanViewController::keyPressVoiceOn(const Press& press) {
    const int i = keyNoteIndex(press);
    if (i < 0) return false;
    const auto slot = static_cast<size_t>(i);
    // A key that repeats while held is the same note: it neither restarts the voice nor sends a
    // second note-on that one note-off could not end.
    if (keyNotes_[slot] >= 0) return true;
    // With the octave at 60 the third key, index 2, plays note 62. At the highest octave the
    // octave key sets, 96, the last of the 18 keys gives 113, still inside the MIDI range.
    const int note = clampInt(typingKeyboardOctave_ + i, 0, 127);
    // The velocity keys step between 0 and 128, so the ends are pulled in here: 0 plays as 1 and
    // 128 as 127. A MIDI note-on with velocity 0 would count as a note-off.
    const int velocity = clampInt(typingKeyboardVelocity_, 1, 127);
    // The release ends exactly this note, whatever the octave and velocity are by then.
    keyNotes_[slot] = note;
    // Kept beside the note because the release sends and displays the velocity of the press, not
    // the one set by then.
    keyVelocities_[slot] = velocity;
    // The slot is filled before this check, so without an engine the key still lights up and its
    // release still clears it.
    if (Vizer* vizer = engine()) {
        if (vizer->getSendKeyboardNotes()) vizer->sendMidiChannelMessage(0x90, note, velocity);
        // Pressure, timbre and angle go to 0 before the voice starts, so the note doesn't begin
        // with values set earlier on voice i.
        vizer->pressureForVoice(i, 0);
        vizer->timbreForVoice(i, 0);
        vizer->angleForVoice(i, 0);
        // The factor is 1/127 rounded, so velocity 127 reaches the engine as about 1.0 and 64 as
        // about 0.504.
        vizer->voiceOn(i, static_cast<float>(note), static_cast<float>(velocity) * 0.007874016f);
    }
    keyNoteDisplay(i, note, velocity, true);
    return true;
}

// As with the press, true means that this is a note key, even if it had nothing to end.
bool ZVCorvanViewController::keyReleaseVoiceOff(const Press& press) {
    const int i = keyNoteIndex(press);
    if (i < 0) return false;
    const auto slot = static_cast<size_t>(i);
    const int note = keyNotes_[slot];
    if (note < 0) return true;  // its down went elsewhere (a text input), or it was released already
    const int velocity = keyVelocities_[slot];
    // The slot is freed even when hold keeps the voice going, so pressing the key again starts a
    // new note instead of passing for a repeat.
    keyNotes_[slot] = -1;
    Vizer* vizer = engine();
    if (vizer && vizer->getSendKeyboardNotes()) vizer->sendMidiChannelMessage(0x80, note, velocity);
    // Under hold the voice is handed over as held and its key is marked held instead of going
    // dark. The MIDI note-off above doesn't depend on hold.
    if (vizer && vizer->isHold()) {
        vizer->voiceHeld(i);
        if (ZVKeyboardKeyStates* states = keyboardKeyStates()) states->setKeyboardKeyHeldWithNoteIndex(note);
    } else {
        if (vizer) vizer->voiceOff(i);
        keyNoteDisplay(i, note, velocity, false);
    }
    return true;
}

void ZVCorvanViewController::pressesBegan(const PressSet& presses) {
    // While a dialog is up or a text input has the focus, the base class gets the whole set, so
    // typing plays no notes and triggers none of the keys below.
    if (shouldForwardTextInput()) {
        ZVMainViewController::pressesBegan(presses);
        return;
    }
    bool handled = false;
    for (const Press& press : presses) {
        switch (press.key.keyCode) {
            case platform::ui::KeyUsage::escape:
                // The three checks are independent, not alternatives: a single Escape can close
                // the presets and the settings and cancel the wire being edited.
                if (presetsShown()) {
                    hidePresets();
                    handled = true;
                }
                if (settingsShown()) {
                    hideSettings();
                    handled = true;
                }
                if (wireEdited_) {
                    cancelCurrentWire();
                    setDoubleTapWiring(false);
                    handled = true;
                }
                break;
            case platform::ui::KeyUsage::tab:
                if (!presentedViewController()) {
                    if (Vizer* vizer = engine()) vizer->toggleHold();
                    handled = true;
                }
                break;
            case platform::ui::KeyUsage::space:
                if (parts_.toolbar) parts_.toolbar->tapTempo();
                handled = true;
                break;
            default:
                if (keyPressVoiceOn(press)) handled = true;
        }
    }
    // The set is passed on whole or not at all: one handled press keeps the others in it from the
    // base class.
    if (!handled) ZVMainViewController::pressesBegan(presses);
}

void ZVCorvanViewController::pressesEnded(const PressSet& presses) {
    if (shouldForwardTextInput()) {
        ZVMainViewController::pressesEnded(presses);
        return;
    }
    bool noteKey = false;
    // The loop doesn't stop at the first note key, so every key of a chord released in one set
    // ends its own note.
    for (const Press& press : presses)
        if (keyReleaseVoiceOff(press)) noteKey = true;
    if (!noteKey) ZVMainViewController::pressesEnded(presses);
}

void ZVCorvanViewController::pressesCancelled(const PressSet& presses) {
    if (shouldForwardTextInput()) {
        ZVMainViewController::pressesCancelled(presses);
        return;
    }
    // A cancelled press ends its note just as a release does, because no separate release need
    // follow it and the voice would sound on.
    bool noteKey = false;
    for (const Press& press : presses)
        if (keyReleaseVoiceOff(press)) noteKey = true;
    if (!noteKey) ZVMainViewController::pressesCancelled(presses);
}

// ---- key commands

const std::array<ZVCorvanViewController::SectionShortcut, 16>& ZVCorvanViewController::sectionShortcuts() {
    // Built on the first call and shared afterwards. The inputs form a four by four block on a
    // QWERTY keyboard, and each widget name is what keyPressSection passes to the zoom.
    static const std::array<SectionShortcut, 16> table = {{
        {"1", "K47A Fixed Filter Bank", "bank0"},
        {"2", "K85 Attenuators", "attenuator"},
        {"3", "K44A Voltage Controlled Low Pass Filter", "vcf0"},
        {"4", "K42 Voltage Controlled Amplifiers", "section_K42"},
        {"q", "K61A/B Driver and Oscillators", "section_K61"},
        {"w", "K63 Filters and Noise", "vantor63"},
        {"e", "K61 Voltage Controlled Oscillator", "vco2"},
        {"r", "K51 Envelope Generators", "section_K51"},
        {"a", "KP-40C Mixer and Multiples", "mixer0"},
        {"s", "KP-40C Attenuator and Multiples", "reversible_attenuator"},
        {"d", "KP-40C Controller Outputs", "controller_outputs"},
        {"f", "KP-40C Controls To and Trunk Lines", "controls_to"},
        {"z", "Corvan Audio and Midi Bridge", "section_bridges"},
        {"x", "Corvan Delay Effect", "delay0"},
        {"c", "Corvan Reversible Attenuators and Amplifiers", "reversible_attenuators"},
        {"v", "Corvan Recorder", "recorder"},
    }};
    return table;
}

// The list is built anew on each call because its Escape entry depends on what is open at that
// moment. The other entries are the same each time.
std::vector<KeyCommand> ZVCorvanViewController::keyCommands() {
    // The actions hold the screen weakly, so a list that outlives the screen neither keeps it
    // alive nor calls into it.
    std::weak_ptr<ZVCorvanViewController> weak = self();
    // Turns a method without parameters into a command action that does nothing once the screen is
    // gone.
    auto act = [weak](void (ZVCorvanViewController::*action)()) {
        return [weak, action](const KeyCommand&) {
            if (auto screen = weak.lock()) ((*screen).*action)();
        };
    };
    // A titled command shows in the key-command list and wins over the system's text editing.
    auto titled = [](std::string input, platform::ui::KeyModifierFlags flags, KeyCommand::Action action,
                     std::string title) {
        KeyCommand command(std::move(input), flags, std::move(action), std::move(title));
        command.setWantsPriorityOverSystemBehavior(true);
        return command;
    };
    const auto cmd = KeyModifier::command, shift = KeyModifier::shift;
    std::vector<KeyCommand> list;
    list.reserve(32);
    // Escape closes the control menu, else cancels MIDI learn for one control; only then is it taken.
    if (controlMenu_ || controlLearn_)
        list.push_back(titled(
            platform::ui::kKeyInputEscape, 0,
            [weak](const KeyCommand&) {
                // The state is read again when the key arrives, because the menu may have closed
                // after the list was built.
                auto screen = weak.lock();
                if (!screen) return;
                if (screen->controlMenu())
                    screen->closeControlMenu();
                else
                    screen->cancelControlLearn();
            },
            "Close Menu"));
    // Else Escape closes a tutorial's begin card, as its cross does.
    else if (auto steps = std::dynamic_pointer_cast<ZVTutorialStepsView>(parts_.tutorialSteps)) {
        // With the card hidden no Escape command is listed, and the key is left to the Escape case
        // in pressesBegan.
        if (auto begin = steps->beginTutorialPanel(); begin && !begin->isHidden())
            list.push_back(titled(
                platform::ui::kKeyInputEscape, 0,
                [weak](const KeyCommand&) {
                    // The panel is looked up afresh rather than captured, so the action holds no
                    // reference to it and copes with its having been removed.
                    if (auto screen = weak.lock())
                        if (auto panel = std::dynamic_pointer_cast<ZVTutorialStepsView>(screen->parts().tutorialSteps))
                            panel->closeBeginTutorialPanel();
                },
                "Close Tutorial Card"));
    }
    // These four letters are free in the note table, so they can't also play notes. They are
    // untitled and claim no priority, and their methods type the letter themselves while text is
    // forwarded.
    list.emplace_back("z", 0, act(&ZVCorvanViewController::keyPressOctaveDown));
    list.emplace_back("x", 0, act(&ZVCorvanViewController::keyPressOctaveUp));
    list.emplace_back("c", 0, act(&ZVCorvanViewController::keyPressVelocityDown));
    list.emplace_back("v", 0, act(&ZVCorvanViewController::keyPressVelocityUp));
    list.push_back(titled(platform::ui::kKeyInputLeftArrow, cmd, act(&ZVCorvanViewController::keyPressHideController),
                          "Hide Controller"));
    list.push_back(titled(platform::ui::kKeyInputRightArrow, cmd, act(&ZVCorvanViewController::keyPressShowController),
                          "Show Controller"));
    list.push_back(titled("z", cmd, act(&ZVCorvanViewController::keyPressUndo), "Undo"));
    list.push_back(titled("z", cmd | shift, act(&ZVCorvanViewController::keyPressRedo), "Redo"));
    // Control keeps these apart from the same letters used elsewhere: "z" alone lowers the octave,
    // with command it undoes, and with control it shows a section.
    for (const SectionShortcut& section : sectionShortcuts()) {
        const std::string name = section.widgetName;
        list.push_back(titled(section.input, KeyModifier::control,
                              [weak, name](const KeyCommand&) {
                                  if (auto screen = weak.lock()) screen->keyPressSection(name);
                              },
                              section.title));
    }
    // The arrow commands have two meanings: while text is forwarded their methods move the cursor
    // or select text instead of zooming, moving strips or changing presets.
    list.push_back(titled(platform::ui::kKeyInputUpArrow, cmd, act(&ZVCorvanViewController::keyPressZoomIn), "Zoom In"));
    list.push_back(titled(platform::ui::kKeyInputDownArrow, cmd, act(&ZVCorvanViewController::keyPressZoomOut), "Zoom Out"));
    list.push_back(titled(platform::ui::kKeyInputUpArrow, cmd | shift, act(&ZVCorvanViewController::keyPressFullZoomIn),
                          "Full Zoom In"));
    list.push_back(titled(platform::ui::kKeyInputDownArrow, cmd | shift,
                          act(&ZVCorvanViewController::keyPressFullZoomOut), "Full Zoom Out"));
    list.push_back(titled(platform::ui::kKeyInputLeftArrow, 0, act(&ZVCorvanViewController::keyPressPreviousPreset),
                          "Previous Preset"));
    list.push_back(titled(platform::ui::kKeyInputRightArrow, 0, act(&ZVCorvanViewController::keyPressNextPreset),
                          "Next Preset"));
    list.push_back(titled("p", cmd, act(&ZVCorvanViewController::keyPressPresets), "Toggle Presets"));
    list.push_back(titled("f", cmd, act(&ZVCorvanViewController::keyPressFindPreset), "Find Preset"));
    return list;
}

// Octave and velocity: while text is forwarded the key types its letter instead. Notes already
// sounding keep their values.
void ZVCorvanViewController::keyPressOctaveDown() {
    if (forwardKeyPress("z")) return;
    // Steps of 12 semitones with a floor of 36: 60 goes to 48, then to 36, and stays there.
    typingKeyboardOctave_ = typingKeyboardOctave_ <= 48 ? 36 : typingKeyboardOctave_ - 12;
}

void ZVCorvanViewController::keyPressOctaveUp() {
    if (forwardKeyPress("x")) return;
    // The ceiling is 96: 72 goes to 84, then to 96, and stays there.
    typingKeyboardOctave_ = typingKeyboardOctave_ < 84 ? typingKeyboardOctave_ + 12 : 96;
}

void ZVCorvanViewController::keyPressVelocityDown() {
    if (forwardKeyPress("c")) return;
    // Steps of 16 down to 0, which keyPressVoiceOn still plays as 1.
    typingKeyboardVelocity_ = typingKeyboardVelocity_ <= 16 ? 0 : typingKeyboardVelocity_ - 16;
}

void ZVCorvanViewController::keyPressVelocityUp() {
    if (forwardKeyPress("v")) return;
    // The top is 128 rather than 127 to stay on the grid of 16, so the next step down gives 112.
    // The press clamps it to 127.
    typingKeyboardVelocity_ = typingKeyboardVelocity_ < 112 ? typingKeyboardVelocity_ + 16 : 128;
}

void ZVCorvanViewController::keyPressPreviousPreset() {
    // The test is for forwarding, not for a field: under a dialog without one the arrow moves
    // nothing, but it doesn't change the preset either.
    if (shouldForwardTextInput()) {
        forwardCursorMovement(-1);
        return;
    }
    previousPresetPressed();
}

void ZVCorvanViewController::keyPressNextPreset() {
    if (shouldForwardTextInput()) {
        forwardCursorMovement(1);
        return;
    }
    nextPresetPressed();
}

void ZVCorvanViewController::keyPressHideController() {
    if (shouldForwardTextInput()) {
        // To the start of the cursor's line.
        if (ForwardTextInput input = getForwardTextInput()) {
            const std::u32string text = decode(textOf(input));
            // The text may have become shorter since the selection was set, so the location is
            // limited to its present length before use.
            const size_t c = std::min(forwardSelection_.location, text.size());
            // The search starts before the cursor, because a newline at the cursor ends this line
            // rather than the one above. In "ab\ncd" a cursor at 4 finds the newline at 2 and goes
            // to 3. At 0, c - 1 would wrap round, so that case is handled apart.
            const size_t newline = c == 0 ? std::u32string::npos : text.rfind(U'\n', c - 1);
            forwardSelection_ = {newline == std::u32string::npos ? 0 : newline + 1, 0};
        }
        return;
    }
    // One strip goes per press, the top one first; keyPressShowController brings them back in the
    // opposite order. The notification is posted only if a strip was hidden.
    bool hidden = false;
    if (topControllerVisible()) {
        hideControllerTop();
        hidden = true;
    } else if (bottomControllerVisible()) {
        hideControllerBottom();
        hidden = true;
    }
    if (hidden) notificationCenter()->post(ZVControllersHiddenFromEdgeNotification);
}

void ZVCorvanViewController::keyPressShowController() {
    if (shouldForwardTextInput()) {
        // To the end of the cursor's line.
        if (ForwardTextInput input = getForwardTextInput()) {
            const std::u32string text = decode(textOf(input));
            const size_t c = std::min(forwardSelection_.location, text.size());
            // Here the search includes the cursor's own place, so a cursor already at the line's
            // end stays. In "ab\ncd" a cursor at 1 goes to 2, and one at 4 finds no newline and
            // goes to 5.
            const size_t newline = text.find(U'\n', c);
            forwardSelection_ = {newline == std::u32string::npos ? text.size() : newline, 0};
        }
        return;
    }
    // The bottom strip when it is hidden, else the top one.
    if (!bottomControllerVisible())
        setBottomControllerVisible(true);
    else if (!topControllerVisible())
        setTopControllerVisible(true);
}

void ZVCorvanViewController::keyPressZoomIn() {
    if (shouldForwardTextInput()) {
        // Cursor to the start of the text. Place 0 is valid in a text of any length, so the text
        // needn't be read.
        if (getForwardTextInput()) forwardSelection_ = {0, 0};
        return;
    }
    if (auto metal = metalView()) performModularZoom(metal->zoomScale() + 0.05f);
}

void ZVCorvanViewController::keyPressZoomOut() {
    if (shouldForwardTextInput()) {
        // Cursor to the end of the text, counted in decoded characters: the byte length would
        // overshoot after any character longer than one byte.
        if (ForwardTextInput input = getForwardTextInput()) forwardSelection_ = {decode(textOf(input)).size(), 0};
        return;
    }
    if (auto metal = metalView()) performModularZoom(metal->zoomScale() - 0.05f);
}

void ZVCorvanViewController::keyPressFullZoomIn() {
    if (shouldForwardTextInput()) {
        // From the start of the text to the start of the selection.
        if (ForwardTextInput input = getForwardTextInput()) {
            const size_t n = decode(textOf(input)).size();
            // The length equals the old location: a selection of 3 characters at 4 becomes the 4
            // characters from 0.
            forwardSelection_ = {0, std::min(forwardSelection_.location, n)};
        }
        return;
    }
    if (auto metal = metalView()) performModularZoom(metal->maximumZoomScale());
}

void ZVCorvanViewController::keyPressFullZoomOut() {
    if (shouldForwardTextInput()) {
        // From the end of the selection to the end of the text.
        if (ForwardTextInput input = getForwardTextInput()) {
            const size_t n = decode(textOf(input)).size();
            const size_t end = std::min(forwardSelection_.location + forwardSelection_.length, n);
            // In a text of 10 characters a selection of 3 at 4 ends at 7, so the new one covers
            // the 3 characters from 7. Limiting the end to n keeps n - end from wrapping round.
            forwardSelection_ = {end, n - end};
        }
        return;
    }
    if (auto metal = metalView()) performModularZoom(metal->minimumZoomScale());
}

void ZVCorvanViewController::keyPressPresets() {
    togglePresets();
}

void ZVCorvanViewController::keyPressFindPreset() {
    // Not over a dialog: its field has the keys.
    if (presentedViewController()) return;
    showPresets();
    // The state is checked after the call rather than assumed, so the search gets the focus only
    // if the list is really showing.
    if (presetsShown() && parts_.presetsTable) parts_.presetsTable->focusSearch();
}

void ZVCorvanViewController::keyPressSettings() {
    toggleSettings();
}

void ZVCorvanViewController::keyPressTransparentWires() { setTransparentWires(!transparentWires_); }

void ZVCorvanViewController::keyPressUndo() { undoPressed(); }
void ZVCorvanViewController::keyPressRedo() { redoPressed(); }

void ZVCorvanViewController::keyPressHold() {
    if (presentedViewController()) return;
    if (Vizer* vizer = engine()) vizer->toggleHold();
}

void ZVCorvanViewController::keyPressTapTempo(const KeyCommand& command) {
    // The command's own input is what gets typed, so this works for whichever key the command is
    // bound to.
    if (forwardKeyPress(command.input())) return;
    if (parts_.toolbar) parts_.toolbar->tapTempo();
}

void ZVCorvanViewController::keyPressSection(const std::string& widgetName) {
    zoomModuleWithName(widgetName);
}

// ---- text forwarding

bool ZVCorvanViewController::shouldForwardTextInput() { return presentedViewController() || focusedTextInput_; }

// A presented alert's field comes before the focused one. An alert without a field, or another
// kind of dialog, falls back to the focused input, which may be null. The result then tests false,
// so callers check it before use.
ZVCorvanViewController::ForwardTextInput ZVCorvanViewController::getForwardTextInput() {
    ForwardTextInput input;
    if (auto alert = std::dynamic_pointer_cast<platform::ui::AlertViewController>(presentedViewController()))
        if (alert->alert() && alert->alert()->textField()) {
            input.alertField = alert->alert()->textField();
            return input;
        }
    input.field = focusedTextInput_;
    return input;
}

void ZVCorvanViewController::focusTextInput(platform::ui::TextField* field) {
    // Compared before the pointer is replaced: focusing the same field again keeps the cursor, a
    // new field starts with it at the end, and null resets it to 0. The field isn't owned, so
    // clear the focus before destroying it.
    if (field != focusedTextInput_) forwardSelection_ = {field ? field->length() : 0, 0};
    focusedTextInput_ = field;
}

bool ZVCorvanViewController::forwardKeyPress(const std::string& s) {
    // True means that the key is used up, even when no field could take it. Callers then skip
    // their own action, so a dialog without a field still blocks the octave and velocity keys.
    const bool forward = shouldForwardTextInput();
    if (!forward) return false;
    if (ForwardTextInput input = getForwardTextInput()) {
        if (input.field && input.field->isEditing()) {
            // A field that edits types the key as it types any other: at its end, asking its
            // delegate and telling of the change.
            input.field->insertText(s);
            // The cursor is set to the end to match where the field has just typed.
            forwardSelection_ = {input.field->length(), 0};
            return forward;
        }
        std::u32string text = decode(textOf(input));
        const std::u32string typed = decode(s);
        const size_t n = text.size();
        const size_t c = std::min(n, forwardSelection_.location);
        if (forwardSelection_.length > 0) {
            // Typing replaces the selection. With "abcd" and 2 characters selected at 1, typing
            // "z" erases "bc" and gives "azd" with the cursor at 2. Both ends are limited to n, so
            // end can't fall below c.
            const size_t end = std::min(n, forwardSelection_.location + forwardSelection_.length);
            text.erase(c, end - c);
        }
        text.insert(c, typed);
        setTextOf(input, encode(text));
        forwardSelection_ = {c + typed.size(), 0};
    }
    return forward;
}

bool ZVCorvanViewController::forwardCursorMovement(int offset) {
    const bool forward = shouldForwardTextInput();
    if (!forward) return false;
    if (ForwardTextInput input = getForwardTextInput()) {
        // Signed arithmetic, because moving left from 0 must give -1 for the clamp to raise to 0.
        // An unsigned location would wrap round to a huge value and land at the end of the text.
        const auto n = static_cast<long long>(decode(textOf(input)).size());
        const long long at = std::clamp(static_cast<long long>(forwardSelection_.location) + offset, 0LL, n);
        // A length of 0 drops any selection and leaves a plain cursor.
        forwardSelection_ = {static_cast<size_t>(at), 0};
    }
    return forward;
}
