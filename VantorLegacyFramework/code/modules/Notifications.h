// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names of the "ZV:" notifications exchanged between the engine, the shell and the screens, as
// exported constants. A constant is named ZV, the event and Notification, and its value is "ZV:"
// followed by the event; the exceptions are noted where they stand.
//
// Also dispatchOnMainThreadIfNecessary, the main-thread hand-over used by the audio device, the
// shell and the main screen.

#include <functional>

// Posted by the audio device on the UI object's private notification centre, on the main thread.
extern const char* const ZVPanicNotification;                  // "ZV:Panic"
extern const char* const ZVAllNotesOff;                        // "ZV:AllNotesOff" (no "Notification" in the name)
extern const char* const ZVProgramChangeNotification;          // "ZV:ProgramChange"; object: the program (int)
extern const char* const ZVBankChangeNotification;             // "ZV:BankChange"; object: the bank (int)
extern const char* const ZVKeyboardOffsetLoadedNotification;   // "ZV:KeyboardOffsetLoaded"
extern const char* const ZVSavedStateRestoredNotification;     // "ZV:SavedStateRestored"; userInfo: description, bank, name
extern const char* const ZVSyncSettingsNotification;           // "ZV:SyncSettings"
extern const char* const ZVTempoChangedNotification;           // "ZV:TempoChanged"
extern const char* const ZVSyncMIDIInputSettingsNotification;  // "ZV:SyncMIDIInputSettings"
extern const char* const ZVAudioDeviceChangedNotification;     // "ZV:AudioDeviceChanged"

// Posted on the process-wide centre, without object, when the system's MIDI ports or audio
// devices changed.
extern const char* const ZVRefreshMIDIPortsNotification;     // "ZV:RefreshMIDIPorts"
extern const char* const ZVRefreshAudioDevicesNotification;  // "ZV:RefreshAudioDevices"

// Posted by the toolbar's preset item on the screen's private centre, without object; the preset
// library observes them and loads the previous or next preset.
extern const char* const ZVPresetPreviousNotification;  // "ZV:PresetPrevious"
extern const char* const ZVPresetNextNotification;      // "ZV:PresetNext"

// Shell and screen names whose constant or value breaks the naming rule.
extern const char* const ZVAppFullyRunning;                      // "ZV:AppFullyRunning"
// The shared tempo session was started or stopped while the program runs (no object); tempo
// controls attach to it or let it go.
extern const char* const ZVLinkSessionChangedNotification;       // "ZV:LinkSessionChanged"
extern const char* const ZVShowArpeggiatorMenuPanel;             // "ZV:ShowArpeggiatorMenuPanel"
extern const char* const ZVShowReviewPopupNotification;          // "ZV:ShowReviewPopupNotification"
extern const char* const ZVSavedTimbresNotification;             // "ZV:SavedTimbre"
extern const char* const ZVReloadTimbresNotification;            // "ZV:ReloadTimbres"; userInfo: name, actionName
extern const char* const ZVProgramChangeAssignmentNotification;  // "ZV:ProgramChangeAssigment" (sic: the stored value)

// On the main thread the block runs at once, before the call returns; on any other thread it is
// queued on the main queue and the call returns at once.
void dispatchOnMainThreadIfNecessary(std::function<void()> block);
