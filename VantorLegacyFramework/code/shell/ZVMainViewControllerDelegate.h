// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product's hooks into the shell's main view controller. The product's main screen is its
// own delegate. Optional hooks have an empty default: the shell calls every hook, and a delegate
// that does not care leaves them out.

#include <string>

namespace platform {
class NotificationCenter;
}

class ZVMainViewControllerDelegate {
public:
    virtual ~ZVMainViewControllerDelegate() = default;

    // The app-group identifier shared by the application and its extensions (defaults suite,
    // shared container).
    virtual std::string groupIdentifier() = 0;
    // File name suffixes of patches and settings, with their dot.
    virtual std::string patchSuffix() = 0;
    virtual std::string settingsSuffix() = 0;
    // Last step of a successful set-up, with the controller's private notification centre.
    virtual void customSetup(platform::NotificationCenter& centre) = 0;
    // Every display-link tick in normal mode, after drawing.
    virtual void customRenderLoop() = 0;
    // Last step of the Metal clean-up, under the Metal lifecycle lock.
    virtual void postCleanupViewControllerMetal() = 0;
    // Entering the background and termination.
    virtual void saveUserPreferences() = 0;
    // After each change of the busy counter: true while it is above 0.
    virtual void busyIndicatorActive(bool active) = 0;
    // The current bank's name (not called by the shell).
    virtual std::string currentBank() = 0;
    // Which cloud folders the set-up creates.
    virtual bool supportsCloudArpeggios() = 0;
    virtual bool supportsCloudCCMaps() = 0;
    virtual bool supportsCloudPatches() = 0;
    virtual bool supportsCloudPGMMaps() = 0;
    virtual bool supportsCloudTimbres() = 0;
    // As plug-in: true asks for 30 frames a second.
    virtual bool slowDownPluginFrameRate() = 0;
    // Frames a second otherwise.
    virtual long preferredFrameRate() = 0;

    // Optional hooks.
    // First step of the Metal clean-up, under the lock.
    virtual void preCleanupViewControllerMetal() {}
    // Every checkpoint of the private undo manager, before the patch cache is written.
    virtual void updateUndoRedoUI() {}
    // Last step of deactivate.
    virtual void customDeactivate() {}
    // In the coalesced saved-state pass, after MIDI was sent again.
    virtual void customSavedStateRestored() {}
    // After each power-state change was applied, with the Low Power Mode state.
    virtual void customPowerStateHandling(bool /*lowPowerMode*/) {}
    // End of releaseVisibleResources / attachVisibleResources, under the lock.
    virtual void customReleaseVisibleResources() {}
    virtual void customAttachVisibleResources() {}
    // End of savePreset and writeDescription.
    virtual void customSavePreset() {}
    virtual void customWriteDescription() {}
    // Plug-in orientation change; every change of preview rendering.
    virtual void redoSubviewsLayout() {}
};
