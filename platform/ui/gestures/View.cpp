// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gestures/View.h"

#include <algorithm>

#include "ui/gestures/GestureRecognizer.h"
#include "ui/gestures/PointerHandler.h"

namespace platform::ui {

// Keeps both sides of an attachment in step: the view's list shares ownership of its recognizers,
// while each recognizer points back with a plain pointer, which has to be cleared when the view
// goes or the recognizer is detached.
View::~View() {
    for (const auto& r : recognizers_) r->view_ = nullptr;
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer || recognizer->view_ == this) return;
    if (recognizer->view_) recognizer->view_->removeGestureRecognizer(recognizer.get());
    recognizer->view_ = this;
    recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                           [recognizer](const auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    // The erase may drop the list's last reference, so this copy keeps the recognizer alive for
    // the steps below.
    std::shared_ptr<GestureRecognizer> keep = *it;
    recognizers_.erase(it);
    // A detached recognizer no longer sees its view's touches: end what it was doing.
    if (keep->isEnabled()) {
        keep->setEnabled(false);
        keep->setEnabled(true);
    }
    // Cleared last, so the recognizer still has its view while it is switched off and on.
    keep->view_ = nullptr;
}

}  // namespace platform::ui
