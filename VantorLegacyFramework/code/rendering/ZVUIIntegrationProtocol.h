// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What panels, table managers, gesture recognizers and services ask of the screen that hosts
// them (held weakly). The shell's main view controller answers all of it; the product's main
// screen overrides the answers that depend on its layout. Every operation has the neutral answer
// here, so a test screen implements only what it needs; the engine facade and the notification
// centre have none and must be answered.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/canvas/Image.h"
#include "ui/text/Font.h"

namespace platform {
class NotificationCenter;
class UndoManager;
}  // namespace platform
namespace platform::ui {
class TextField;
class ViewController;
}  // namespace platform::ui
class Vizer;
class ZVEngineFacade;
class ZVEventManager;
class ZVKeyboardKeyStates;
class ZVShareUtils;
class ZVCloudDocuments;

// Top, left, bottom, right, in points.
struct ZVEdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

class ZVUIIntegrationProtocol {
public:
    virtual ~ZVUIIntegrationProtocol() = default;

    // The engine facade; none before set-up.
    virtual ZVEngineFacade* vizer() = 0;
    // The engine behind the facade, for the parts of the interface that drive it directly; none
    // before set-up or when the screen runs over a stand-in facade.
    Vizer* engine();
    // The screen's private notification centre.
    virtual platform::NotificationCenter* notificationCenter() = 0;
    // The lit-key state shared by all keyboards.
    virtual ZVKeyboardKeyStates* keyboardKeyStates() { return nullptr; }
    // A reduced interface (the plug-in shown small inside a host).
    virtual bool simplifiedOperation() { return false; }
    // The undo manager of patch edits.
    virtual platform::UndoManager* mainUndoManager() { return nullptr; }
    virtual ZVShareUtils* shareUtils() { return nullptr; }
    virtual ZVCloudDocuments* cloudDocuments() { return nullptr; }
    // Records the whole patch as one undo step under the action name (empty: none).
    virtual void recordPatchCheckpoint(const std::string& /*actionName*/) {}
    // The busy counter: an indicator shows while it is above 0.
    virtual void incrementBusy() {}
    virtual void decrementBusy() {}
    // 0 active, 1 inactive, 2 background.
    virtual int applicationState() { return 0; }
    virtual double visibleToolbarHeight() { return 0; }
    virtual ZVEdgeInsets safeAreaInsets() { return {}; }
    // A picture of the screen; none when there is nothing to draw.
    virtual std::optional<platform::ui::Image> createScreenshot() { return std::nullopt; }
    // False when the screen cannot present (it is not on screen, or presents already).
    virtual bool presentViewController(std::shared_ptr<platform::ui::ViewController> /*controller*/,
                                       bool /*animated*/, std::function<void()> /*completion*/ = {}) {
        return false;
    }
    virtual void dismissViewControllerAnimated(bool /*animated*/, std::function<void()> /*completion*/ = {}) {}

    // Optional services; the neutral answer means the screen does not offer them.
    // Remembers which text input has the keyboard; none clears it.
    virtual void focusTextInput(platform::ui::TextField*) {}
    virtual bool respondsToFocusTextInput() const { return false; }
    // The usage-event logger; none when the screen does not log.
    virtual ZVEventManager* eventManager() { return nullptr; }
    // The font to use for `font` at the current screen size; none when the screen does not scale
    // fonts.
    virtual std::optional<platform::ui::Font> getScreenSizeFont(const platform::ui::Font&) { return std::nullopt; }
};
