// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A responder: an object on the chain that hardware keys travel (view controllers, and views that
// choose to). Key commands are looked for along the whole chain first; a key no command takes goes
// as raw presses to the first responder, and every responder that does not handle them passes them
// on to its next responder. Presses that leave the end of the chain are unhandled (the keyboard
// driver reports them).
//
// Keyboard focus: text inputs take it as views (ViewNode's first responder); a responder that is
// not a view takes it here. While a view has the focus it comes first; the responder that held the
// focus here gets keys again once no view has it. Main thread only.

#include <vector>

#include "ui/keys/KeyCommand.h"

namespace platform {
class UndoManager;
}

namespace platform::ui {

class Responder {
public:
    Responder() = default;
    virtual ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    virtual Responder* nextResponder() const { return nullptr; }

    // The commands this responder offers now, in priority order.
    virtual std::vector<KeyCommand> keyCommands() { return {}; }

    // Raw presses; the defaults pass them to the next responder.
    virtual void pressesBegan(const PressSet& presses);
    virtual void pressesEnded(const PressSet& presses);
    virtual void pressesCancelled(const PressSet& presses);

    // The undo manager of the chain: the first that a responder answers (none by default).
    virtual UndoManager* undoManager();

    virtual bool canBecomeFirstResponder() const { return false; }
    // Takes the focus: asks the view or responder that has it to resign first; false when this
    // responder cannot take it or the holder will not let go.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    // Holds the focus and no view has it.
    bool isFirstResponder() const;
    // The responder that holds the focus here (whether or not a view has it now), or none.
    static Responder* focusedResponder() { return focused_; }

private:
    static inline Responder* focused_ = nullptr;
};

namespace detail {
// Counts the press sets that left the end of the chain; the keyboard driver reads it.
inline unsigned long unhandledPressSets = 0;
}  // namespace detail

}  // namespace platform::ui
