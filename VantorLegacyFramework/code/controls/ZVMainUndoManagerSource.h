// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The screen's undo manager, for controls that record their changes. The screen that hosts the
// widgets implements it next to ZVWidgetIntegrationProtocol; a screen without it records nothing.

namespace platform {
class UndoManager;
}

class ZVMainUndoManagerSource {
public:
    virtual ~ZVMainUndoManagerSource() = default;
    // The shell's undo manager; none when the screen keeps no history.
    virtual platform::UndoManager* mainUndoManager() = 0;
};
