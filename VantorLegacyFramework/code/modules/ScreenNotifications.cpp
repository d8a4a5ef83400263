// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenNotifications.h"

// Defines the text of the screen notifications as constant pointers to string literals, with no
// code that runs. The pointers are initialized at compile time, so they are valid even in the
// constructors of other global objects. A namespace-scope const is private to its source file in
// C++ unless an extern declaration comes first, so other files can link to these names only if the
// header declares them that way. The literals live for the whole program and must not be freed or
// written to.
const char* const ZVHideArpeggiatorMenuPanelNotification = "ZV:HideArpeggiatorMenuPanel";
const char* const ZVHidePresetsPanelNotification = "ZV:HidePresetsPanel";
const char* const ZVHideSettingsPanelNotification = "ZV:HideSettingsPanel";
const char* const ZVHideControllerTopNotification = "ZV:HideControllerTop";
const char* const ZVShowPresetsPanelNotification = "ZV:ShowPresetsPanel";
const char* const ZVShowQuickstartNotification = "ZV:ShowQuickstart";
const char* const ZVVideoCreationStartedNotification = "ZV:VideoCreationStarted";
const char* const ZVVideoCreationNoAudioNotification = "ZV:VideoCreationNoAudio";
const char* const ZVVideoCreationClosedNotification = "ZV:VideoCreationClosed";
const char* const ZVVideoCreationCancelledNotification = "ZV:VideoCreationCancelled";
const char* const ZVVideoCreationShowTitleDialogNotification = "ZV:VideoCreationShowTitleDialog";
const char* const ZVVideoCreationShowNoAudioDialogNotification = "ZV:VideoCreationShowNoAudioDialog";
const char* const ZVSetScaleMaskNotification = "ZV:SetScaleMask";
const char* const ZVOpenTutorialPresetsNotification = "ZV:OpenTutorialPresets";
const char* const ZVShowUserManualNotification = "ZV:ShowUserManual";
const char* const ZVShowAudioBridgeManualNotification = "ZV:ShowAudioBridgeManual";
const char* const ZVShowWritingTutorialPresetsManualNotification = "ZV:ShowWritingTutorialPresetsManual";
const char* const ZVToggleMidiLearnNotification = "ZV:ToggleMidiLearn";
const char* const ZVSocialVideoInitNotification = "ZV:SocialVideoInit";
const char* const ZVShowTopControllerCompletedNotification = "ZV:ShowTopControllerCompleted";
const char* const ZVOpenURLNotification = "ZV:OpenURL";
// This value and the next two keep the "Notification" ending, while the others drop it, as in
// "ZV:OpenURL". Code that builds the text from the constant's name would miss these three, so use
// the constants themselves.
const char* const ZVLeaveReviewRatingNotification = "ZV:LeaveReviewRatingNotification";
const char* const ZVLeaveReviewFeedbackNotification = "ZV:LeaveReviewFeedbackNotification";
const char* const ZVMetalGraphicsPreparedNotification = "ZV:MetalGraphicsPreparedNotification";

const char* const ZVPresetsShownNotification = "ZV:PresetsShown";
const char* const ZVPresetsHiddenNotification = "ZV:PresetsHidden";
// Its hide counterpart, "ZV:HideSettingsPanel", stands in the first group.
const char* const ZVShowSettingsPanelNotification = "ZV:ShowSettingsPanel";
const char* const ZVControllersToggledNotification = "ZV:ControllersToggled";
const char* const ZVControllersHiddenFromEdgeNotification = "ZV:ControllersHiddenFromEdge";
const char* const ZVShowScalesNotification = "ZV:ShowScales";

const char* const ZVShowMIDIPanelNotification = "ZV:ShowMIDIPanel";
const char* const ZVShowCCMapsPanelNotification = "ZV:ShowCCMapsPanel";
const char* const ZVLinkSessionSwitchedNotification = "ZV:LinkSessionSwitched";

// Match by the whole text: "ZV:VideoCreation" also begins several values in the first group, so a
// prefix test would mix them up.
const char* const ZVVideoCreationTitleProvidedNotification = "ZV:VideoCreationTitleProvided";
const char* const ZVVideoCreationProgressNotification = "ZV:VideoCreationProgress";
const char* const ZVVideoCreationErrorNotification = "ZV:VideoCreationError";
const char* const ZVVideoCreationFinishedNotification = "ZV:VideoCreationFinished";
