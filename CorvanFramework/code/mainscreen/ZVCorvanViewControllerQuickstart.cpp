// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's quick start: the overlay's presenter as the screen's quick-start part.

#include "ZVCorvanViewController.h"
#include "ZVQuickstart.h"

void ZVCorvanViewController::embedQuickstart() {
    // A part attached by the embedding code is its own arrangement.
    if (parts_.quickstart) return;
    parts_.quickstart = std::make_shared<ZVQuickstartPresenter>(self());
}
