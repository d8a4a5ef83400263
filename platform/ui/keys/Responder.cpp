// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/keys/Responder.h"

#include "ui/views/ViewNode.h"

namespace platform::ui {

// Hands presses and undo lookups along nextResponder() one link at a time, and keeps the single
// focus pointer that responders share. becomeFirstResponder() writes that pointer only after a
// focused view and any other holder agreed to resign. The destructor clears it, so it does not
// outlast its object.
Responder::~Responder() {
    if (focused_ == this) focused_ = nullptr;
}

void Responder::pressesBegan(const PressSet& presses) {
    if (Responder* next = nextResponder()) next->pressesBegan(presses);
    else ++detail::unhandledPressSets;
}

void Responder::pressesEnded(const PressSet& presses) {
    if (Responder* next = nextResponder()) next->pressesEnded(presses);
    else ++detail::unhandledPressSets;
}

void Responder::pressesCancelled(const PressSet& presses) {
    if (Responder* next = nextResponder()) next->pressesCancelled(presses);
    else ++detail::unhandledPressSets;
}

UndoManager* Responder::undoManager() {
    Responder* next = nextResponder();
    return next ? next->undoManager() : nullptr;
}

bool Responder::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    ViewNode* view = ViewNode::currentFirstResponder();
    if (view && !view->resignFirstResponder()) return false;
    // A responder still stored here while a view had the focus skips this check: once the view
    // resigns, it is first again.
    if (focused_ && focused_ != this && !focused_->resignFirstResponder()) return false;
    focused_ = this;
    return true;
}

bool Responder::resignFirstResponder() {
    if (focused_ == this) focused_ = nullptr;
    return true;
}

bool Responder::isFirstResponder() const { return focused_ == this && ViewNode::currentFirstResponder() == nullptr; }

}  // namespace platform::ui
