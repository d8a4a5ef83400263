// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Presses hardware keys, for tests and the desktop program's keyboard. A key going down travels:
//   1. the key commands of the responder chain, from the first responder outwards (the first
//      responder is the focused view, else the focused responder); the first command that matches
//      runs its action and takes the key, up-going included;
//   2. a text input with the focus (a text field or text view) types it: characters without the
//      command, control or alternate modifiers are inserted, backspace deletes, return ends a text
//      field's line (its delegate's answer) and starts a new one in a text view;
//   3. otherwise the presses go to the first responder of the chain (pressesBegan), and from there
//      along the chain until a responder keeps them.
// The key going up follows the way its down went (a command's or typed key's up goes nowhere).
// Main thread only.

#include <map>
#include <string>

#include "ui/keys/KeyCommand.h"
#include "ui/keys/Responder.h"

namespace platform::ui {

class ViewNode;

enum class KeyRoute {
    command,    // a key command took it
    typed,      // a text input took it
    responder,  // a responder of the chain kept the presses
    unhandled,  // the presses left the end of the chain, or there was no responder at all
};

class KeyboardDriver {
public:
    KeyRoute keyDown(const Key& key);
    KeyRoute keyUp(const Key& key);
    // Ends a key that is down without a release (the window lost the keyboard).
    KeyRoute keyCancelled(const Key& key);
    // Down then up; the route of the down.
    KeyRoute pressKey(const Key& key);
    KeyRoute pressKey(const std::string& input, KeyModifierFlags flags = 0) {
        return pressKey(Key::forInput(input, flags));
    }

    // Where keys start: the responder for the focused view (the view itself when it is a
    // responder, else the nearest controller above it), else the focused responder.
    static Responder* firstResponder();
    // The responder a view belongs to: itself, or the controller of the nearest root view at or
    // above it; none when no controller holds the tree.
    static Responder* responderForView(ViewNode* view);

private:
    KeyRoute deliver(PressPhase phase, const Key& key);

    // Keys whose down a command or a text input took, by usage code (or input, without a code).
    std::multimap<std::string, KeyRoute> swallowed_;
};

}  // namespace platform::ui
