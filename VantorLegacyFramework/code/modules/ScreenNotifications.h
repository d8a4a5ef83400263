// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names of the "ZV:" notifications of the screens (panels, popups, manuals, the video composer),
// posted and observed on a screen's private notification centre. Same naming rule as
// Notifications.h; the names whose value keeps the word "Notification" are listed apart.

extern const char* const ZVHideArpeggiatorMenuPanelNotification;         // "ZV:HideArpeggiatorMenuPanel"
extern const char* const ZVHidePresetsPanelNotification;                 // "ZV:HidePresetsPanel"
extern const char* const ZVHideSettingsPanelNotification;                // "ZV:HideSettingsPanel"
extern const char* const ZVHideControllerTopNotification;                // "ZV:HideControllerTop"
extern const char* const ZVShowPresetsPanelNotification;                 // "ZV:ShowPresetsPanel"
extern const char* const ZVShowQuickstartNotification;                   // "ZV:ShowQuickstart"
extern const char* const ZVVideoCreationStartedNotification;             // "ZV:VideoCreationStarted"
extern const char* const ZVVideoCreationNoAudioNotification;             // "ZV:VideoCreationNoAudio"
extern const char* const ZVVideoCreationClosedNotification;              // "ZV:VideoCreationClosed"
extern const char* const ZVVideoCreationCancelledNotification;           // "ZV:VideoCreationCancelled"
extern const char* const ZVVideoCreationShowTitleDialogNotification;     // "ZV:VideoCreationShowTitleDialog"
extern const char* const ZVVideoCreationShowNoAudioDialogNotification;   // "ZV:VideoCreationShowNoAudioDialog"
extern const char* const ZVSetScaleMaskNotification;                     // "ZV:SetScaleMask"
extern const char* const ZVOpenTutorialPresetsNotification;              // "ZV:OpenTutorialPresets"
extern const char* const ZVShowUserManualNotification;                   // "ZV:ShowUserManual"
extern const char* const ZVShowAudioBridgeManualNotification;            // "ZV:ShowAudioBridgeManual"
extern const char* const ZVShowWritingTutorialPresetsManualNotification; // "ZV:ShowWritingTutorialPresetsManual"
extern const char* const ZVToggleMidiLearnNotification;                  // "ZV:ToggleMidiLearn"
extern const char* const ZVSocialVideoInitNotification;                  // "ZV:SocialVideoInit"
extern const char* const ZVShowTopControllerCompletedNotification;       // "ZV:ShowTopControllerCompleted"
extern const char* const ZVOpenURLNotification;                          // "ZV:OpenURL"
// The MIDI page's shared tempo switch changed the preference (no object): the program starts or
// stops the session.
extern const char* const ZVLinkSessionSwitchedNotification;              // "ZV:LinkSessionSwitched"

// Values that end in "Notification".
extern const char* const ZVLeaveReviewRatingNotification;                // "ZV:LeaveReviewRatingNotification"
extern const char* const ZVLeaveReviewFeedbackNotification;              // "ZV:LeaveReviewFeedbackNotification"
extern const char* const ZVMetalGraphicsPreparedNotification;            // "ZV:MetalGraphicsPreparedNotification"

// The overlays and strips of the main screen (object: the main screen).
extern const char* const ZVPresetsShownNotification;                     // "ZV:PresetsShown"
extern const char* const ZVPresetsHiddenNotification;                    // "ZV:PresetsHidden"
extern const char* const ZVShowSettingsPanelNotification;                // "ZV:ShowSettingsPanel"
extern const char* const ZVControllersToggledNotification;               // "ZV:ControllersToggled"
extern const char* const ZVControllersHiddenFromEdgeNotification;        // "ZV:ControllersHiddenFromEdge"
extern const char* const ZVShowScalesNotification;                       // "ZV:ShowScales"

// The MIDI tab's two pages (no object): the settings page is to be shown (the tab was chosen, or
// the controller-map page's back action), and the controller-map page is about to be shown.
extern const char* const ZVShowMIDIPanelNotification;                    // "ZV:ShowMIDIPanel"
extern const char* const ZVShowCCMapsPanelNotification;                  // "ZV:ShowCCMapsPanel"

// The performance video composer's reports (no object): the build began ("title": the title),
// a progress step ("message": the text), a step failed, the movie was saved.
extern const char* const ZVVideoCreationTitleProvidedNotification;      // "ZV:VideoCreationTitleProvided"
extern const char* const ZVVideoCreationProgressNotification;           // "ZV:VideoCreationProgress"
extern const char* const ZVVideoCreationErrorNotification;              // "ZV:VideoCreationError"
extern const char* const ZVVideoCreationFinishedNotification;           // "ZV:VideoCreationFinished"
