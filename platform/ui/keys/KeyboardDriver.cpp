// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/keys/KeyboardDriver.h"

#include "ui/controllers/ViewController.h"
#include "ui/views/TextField.h"
#include "ui/views/TextView.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {

namespace {

// Routes each key down to a key command, the focused text input or the responder chain, and makes
// its release agree with that. When a command or text input takes the down, keyDown records the
// route in swallowed_ under the key's id. keyUp and keyCancelled look there first and use up one
// entry, so responders get no end for a press they never saw begin. Each keyDown therefore needs
// one matching keyUp or keyCancelled, with a key that yields the same id.
std::string keyId(const Key& key) {
    return key.keyCode != 0 ? std::to_string(key.keyCode) : "input:" + key.charactersIgnoringModifiers;
}

// Checks byte by byte: UTF-8 bytes from 0x80 up pass, while a single control byte rejects the
// whole string. A lone "<" counts as text, "<up>" does not.
bool typesText(const Key& key) {
    if (key.modifierFlags & (KeyModifier::command | KeyModifier::control | KeyModifier::alternate)) return false;
    if (key.characters.empty()) return false;
    for (unsigned char c : key.characters) {
        if (c < 0x20 || c == 0x7F) return false;  // control characters type nothing
    }
    // The special inputs ("<up>" and so on) are names, not text.
    return key.characters.front() != '<' || key.characters.size() == 1;
}

// Typing into the focused text input; false when it does not take the key.
bool type(ViewNode* focus, const Key& key) {
    // Casting a null focus gives null, so with no view focused the key is simply not taken.
    auto* field = dynamic_cast<TextField*>(focus);
    auto* textView = dynamic_cast<TextView*>(focus);
    if (!field && !textView) return false;
    const std::string& input = key.charactersIgnoringModifiers;
    // Ctrl+A: the whole text, which the next key replaces.
    if (field && (key.modifierFlags & KeyModifier::command) &&
        !(key.modifierFlags & (KeyModifier::control | KeyModifier::alternate)) && (input == "a" || input == "A")) {
        field->selectAll();
        return true;
    }
    // Command+A in a text view ends here too, as only a field selects all above.
    const KeyModifierFlags blocking = KeyModifier::command | KeyModifier::control | KeyModifier::alternate;
    if (key.modifierFlags & blocking) return false;
    // Backspace and return are control characters, which typesText rejects, so they must be
    // handled before it is asked. Tab has no such case and goes on to the responders.
    if (input == kKeyInputBackspace) {
        if (field) field->deleteBackward();
        else textView->deleteBackward();
        return true;
    }
    if (input == kKeyInputReturn) {
        if (field) field->pressReturn();
        else textView->insertText("\n");
        return true;
    }
    if (!typesText(key)) return false;
    if (field) field->insertText(key.characters);
    else textView->insertText(key.characters);
    return true;
}

}  // namespace

Responder* KeyboardDriver::responderForView(ViewNode* view) {
    for (ViewNode* v = view; v; v = v->superview()) {
        if (auto* responder = dynamic_cast<Responder*>(v)) return responder;
        if (ViewController* owner = ViewController::controllerForView(v)) return owner;
    }
    return nullptr;
}

// A focused view settles the answer even when no responder is found for it: the result is then
// null, and the focused responder is not tried.
Responder* KeyboardDriver::firstResponder() {
    if (ViewNode* view = ViewNode::currentFirstResponder()) return responderForView(view);
    return Responder::focusedResponder();
}

KeyRoute KeyboardDriver::deliver(PressPhase phase, const Key& key) {
    Responder* first = firstResponder();
    if (!first) return KeyRoute::unhandled;
    const PressSet presses{Press{phase, key}};
    // The outcome is read from this counter: if it changes during the call below, the presses
    // count as unhandled.
    const unsigned long before = detail::unhandledPressSets;
    switch (phase) {
        case PressPhase::began: first->pressesBegan(presses); break;
        case PressPhase::ended: first->pressesEnded(presses); break;
        case PressPhase::cancelled: first->pressesCancelled(presses); break;
    }
    return detail::unhandledPressSets != before ? KeyRoute::unhandled : KeyRoute::responder;
}

KeyRoute KeyboardDriver::keyDown(const Key& key) {
    for (Responder* r = firstResponder(); r; r = r->nextResponder()) {
        for (const KeyCommand& command : r->keyCommands()) {
            if (command.matches(key)) {
                // Recorded before the action runs, so a release sent from within the action
                // already finds the entry.
                swallowed_.emplace(keyId(key), KeyRoute::command);
                command.perform();
                return KeyRoute::command;
            }
        }
    }
    if (type(ViewNode::currentFirstResponder(), key)) {
        swallowed_.emplace(keyId(key), KeyRoute::typed);
        return KeyRoute::typed;
    }
    return deliver(PressPhase::began, key);
}

KeyRoute KeyboardDriver::keyUp(const Key& key) {
    auto it = swallowed_.find(keyId(key));
    if (it != swallowed_.end()) {
        // Copied out first, because erasing the entry invalidates the iterator.
        const KeyRoute route = it->second;
        swallowed_.erase(it);
        return route;
    }
    return deliver(PressPhase::ended, key);
}

KeyRoute KeyboardDriver::keyCancelled(const Key& key) {
    auto it = swallowed_.find(keyId(key));
    if (it != swallowed_.end()) {
        const KeyRoute route = it->second;
        swallowed_.erase(it);
        return route;
    }
    return deliver(PressPhase::cancelled, key);
}

KeyRoute KeyboardDriver::pressKey(const Key& key) {
    const KeyRoute route = keyDown(key);
    // Run even though its route is dropped: it removes the entry a taken down left behind, or
    // tells the responders that the press ended.
    keyUp(key);
    return route;
}

}  // namespace platform::ui
