// SPDX-License-Identifier: GPL-3.0-or-later
#include "Notifications.h"

#include <utility>

#include "foundation/MainQueue.h"

// Defines the notification names as constant strings and passes main-thread work on to the
// platform layer. A const pointer at namespace scope has internal linkage by default in C++, so it
// is the extern declarations in the included header that make these names visible to other
// translation units.
const char* const ZVPanicNotification = "ZV:Panic";
const char* const ZVAllNotesOff = "ZV:AllNotesOff";
const char* const ZVProgramChangeNotification = "ZV:ProgramChange";
const char* const ZVBankChangeNotification = "ZV:BankChange";
const char* const ZVKeyboardOffsetLoadedNotification = "ZV:KeyboardOffsetLoaded";
const char* const ZVSavedStateRestoredNotification = "ZV:SavedStateRestored";
const char* const ZVSyncSettingsNotification = "ZV:SyncSettings";
const char* const ZVTempoChangedNotification = "ZV:TempoChanged";
const char* const ZVSyncMIDIInputSettingsNotification = "ZV:SyncMIDIInputSettings";
const char* const ZVAudioDeviceChangedNotification = "ZV:AudioDeviceChanged";

const char* const ZVRefreshMIDIPortsNotification = "ZV:RefreshMIDIPorts";
const char* const ZVRefreshAudioDevicesNotification = "ZV:RefreshAudioDevices";

const char* const ZVPresetPreviousNotification = "ZV:PresetPrevious";
const char* const ZVPresetNextNotification = "ZV:PresetNext";

const char* const ZVAppFullyRunning = "ZV:AppFullyRunning";
const char* const ZVLinkSessionChangedNotification = "ZV:LinkSessionChanged";
const char* const ZVShowArpeggiatorMenuPanel = "ZV:ShowArpeggiatorMenuPanel";
const char* const ZVShowReviewPopupNotification = "ZV:ShowReviewPopupNotification";
// The value lacks the constant's final "s", so a literal spelled after the constant would not
// match it.
const char* const ZVSavedTimbresNotification = "ZV:SavedTimbre";
const char* const ZVReloadTimbresNotification = "ZV:ReloadTimbres";
const char* const ZVProgramChangeAssignmentNotification = "ZV:ProgramChangeAssigment";

// The block is moved along, not copied. When it is queued it runs after this call has returned, so
// whatever it captures by reference must still be alive then.
void dispatchOnMainThreadIfNecessary(std::function<void()> block) {
    platform::dispatchOnMainThreadIfNecessary(std::move(block));
}
