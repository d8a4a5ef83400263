// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/keys/KeyCommand.h"

#include <cctype>
#include <cstring>

namespace platform::ui {

namespace {

// Builds keys from the input they type and decides whether a key fires a command. Key::forInput
// works out the usage codes of letters and digits by arithmetic and looks the rest up in a table.
// KeyCommand::matches compares the input text and the masked modifiers, so the usage code plays no
// part in a match.
struct NamedKey {
    const char* input;
    int usage;
};

// Keys other than letters and digits, by the input they type (US layout).
constexpr NamedKey kNamedKeys[] = {
    {"\r", KeyUsage::returnOrEnter}, {"<escape>", KeyUsage::escape}, {"\b", KeyUsage::backspace},
    {"\t", KeyUsage::tab},           {" ", KeyUsage::space},         {"-", 45},
    {"=", 46},                       {"[", 47},                      {"]", 48},
    {"\\", 49},                      {";", KeyUsage::semicolon},     {"'", KeyUsage::quote},
    {"`", 53},                       {",", 54},                      {".", 55},
    {"/", 56},                       {"<right>", KeyUsage::rightArrow}, {"<left>", KeyUsage::leftArrow},
    {"<down>", KeyUsage::downArrow}, {"<up>", KeyUsage::upArrow},
};

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which non-ASCII bytes can be where char is signed.
std::string lowerAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

Key Key::forInput(const std::string& input, KeyModifierFlags flags) {
    Key key;
    key.charactersIgnoringModifiers = input;
    key.characters = input;
    key.modifierFlags = flags;
    if (input.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(input[0]);
        if (std::isalpha(c)) {
            key.charactersIgnoringModifiers = std::string(1, static_cast<char>(std::tolower(c)));
            // Shift and caps lock cancel out: with both set the two tests are equal and the letter
            // stays small.
            const bool capital = ((flags & KeyModifier::shift) != 0) != ((flags & KeyModifier::alphaShift) != 0);
            key.characters = std::string(1, static_cast<char>(capital ? std::toupper(c) : std::tolower(c)));
            // For "C" this is 4 + ('c' - 'a') = 6, the same code as for "c".
            key.keyCode = KeyUsage::a + (std::tolower(c) - 'a');
            return key;
        }
        // "3" gives 30 + 2 = 32. Zero needs its own case because its code comes after that of 9,
        // not before that of 1.
        if (c >= '1' && c <= '9') {
            key.keyCode = KeyUsage::digit1 + (c - '1');
            return key;
        }
        if (c == '0') {
            key.keyCode = KeyUsage::digit0;
            return key;
        }
    }
    for (const NamedKey& named : kNamedKeys) {
        if (input == named.input) {
            key.keyCode = named.usage;
            break;
        }
    }
    return key;
}

KeyCommand::KeyCommand(std::string input, KeyModifierFlags flags, Action action, std::string discoverabilityTitle)
    : input_(std::move(input)), flags_(flags), action_(std::move(action)), title_(std::move(discoverabilityTitle)) {}

bool KeyCommand::matches(const Key& key) const {
    // The masked bits must be equal, not merely included: a command for "a" with command alone
    // does not fire when shift is held too, though letter case is ignored below.
    if ((key.modifierFlags & KeyModifier::commandMask) != (flags_ & KeyModifier::commandMask)) return false;
    return lowerAscii(key.charactersIgnoringModifiers) == lowerAscii(input_);
}

}  // namespace platform::ui
