// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hardware keys: the key of a press (its characters, modifier flags and HID usage code), the
// presses a responder receives, and key commands: an input with modifier flags bound to an action,
// which a responder lists and the keyboard driver matches before it hands out raw presses.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

using KeyModifierFlags = uint32_t;

// Modifier bits of a key and of a key command.
struct KeyModifier {
    static constexpr KeyModifierFlags alphaShift = 1u << 16;  // caps lock
    static constexpr KeyModifierFlags shift = 1u << 17;
    static constexpr KeyModifierFlags control = 1u << 18;
    static constexpr KeyModifierFlags alternate = 1u << 19;
    static constexpr KeyModifierFlags command = 1u << 20;
    static constexpr KeyModifierFlags numericPad = 1u << 21;
    // The bits a key command compares; caps lock and the keypad bit never decide a match.
    static constexpr KeyModifierFlags commandMask = shift | control | alternate | command;
};

// Inputs of the keys that type no character.
inline constexpr const char* kKeyInputUpArrow = "<up>";
inline constexpr const char* kKeyInputDownArrow = "<down>";
inline constexpr const char* kKeyInputLeftArrow = "<left>";
inline constexpr const char* kKeyInputRightArrow = "<right>";
inline constexpr const char* kKeyInputEscape = "<escape>";
// Inputs of the keys that do type one.
inline constexpr const char* kKeyInputTab = "\t";
inline constexpr const char* kKeyInputSpace = " ";
inline constexpr const char* kKeyInputReturn = "\r";
inline constexpr const char* kKeyInputBackspace = "\b";

// HID keyboard usage codes of the keys the program reads by code.
namespace KeyUsage {
inline constexpr int a = 4;  // a..z are 4..29
inline constexpr int digit1 = 30;  // 1..9 are 30..38, 0 is 39
inline constexpr int digit0 = 39;
inline constexpr int returnOrEnter = 40;
inline constexpr int escape = 41;
inline constexpr int backspace = 42;
inline constexpr int tab = 43;
inline constexpr int space = 44;
inline constexpr int semicolon = 51;
inline constexpr int quote = 52;
inline constexpr int rightArrow = 79;
inline constexpr int leftArrow = 80;
inline constexpr int downArrow = 81;
inline constexpr int upArrow = 82;
}  // namespace KeyUsage

struct Key {
    std::string characters;                  // what the key types with its modifiers
    std::string charactersIgnoringModifiers; // what it types without them (the input commands match)
    KeyModifierFlags modifierFlags = 0;
    int keyCode = 0;                         // HID usage; 0 when unknown

    // The key that types `input` (a character of a US layout or one of the kKeyInput constants),
    // with its usage code; an input of no known key gets code 0. Shift with a letter types the
    // capital in `characters`.
    static Key forInput(const std::string& input, KeyModifierFlags flags = 0);
};

enum class PressPhase { began, ended, cancelled };

struct Press {
    PressPhase phase = PressPhase::began;
    Key key;
};

using PressSet = std::vector<Press>;

class KeyCommand {
public:
    // The action gets the command that fired, so one action can serve several inputs.
    using Action = std::function<void(const KeyCommand&)>;

    KeyCommand(std::string input, KeyModifierFlags flags, Action action, std::string discoverabilityTitle = {});

    const std::string& input() const { return input_; }
    KeyModifierFlags modifierFlags() const { return flags_; }
    const std::string& discoverabilityTitle() const { return title_; }
    void setDiscoverabilityTitle(std::string title) { title_ = std::move(title); }
    // Whether the command wins over what the system itself would do with the key (text editing).
    bool wantsPriorityOverSystemBehavior() const { return priority_; }
    void setWantsPriorityOverSystemBehavior(bool priority) { priority_ = priority; }

    // Same input (letters without regard to case) and the same modifier bits of commandMask.
    bool matches(const Key& key) const;
    void perform() const {
        if (action_) action_(*this);
    }

private:
    std::string input_;
    KeyModifierFlags flags_;
    Action action_;
    std::string title_;
    bool priority_ = false;
};

}  // namespace platform::ui
