// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The product's main screen: the drawn modular panel with its cables, the two controller strips
// below it, the toolbar, the sidebars and the panels over it. It is the shell's main view
// controller and its own delegate, so every shell hook lands here.
//
// This file holds its start-up and life cycle: construction defaults, the answers to the shell's
// hooks, the observers of the private centre, activation, the Metal set-up of the panel (renderer,
// named widgets, control lists, jack overlays, colour wheels), the per-frame work, the clean-up,
// and the panel preferences. The parts it drives (strips, panels ...) are attached through
// the interfaces of ZVMainScreenParts.h; a part that is not attached is skipped.

#include <array>
#include <cstdint>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVJackWidget.h"
#include "ZVKnobWidget.h"
#include "ZVMainScreenParts.h"
#include "ZVMainViewController.h"
#include "ZVManualEntries.h"
#include "ZVSwitchWidget.h"
#include "ZVTextTooltip.h"
#include "gpu/Image.h"
#include "ui/alert/AlertController.h"
#include "ui/canvas/Image.h"
#include "ui/gestures/LongPressGestureRecognizer.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/PinchGestureRecognizer.h"
#include "ui/gestures/ScreenEdgePanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/keys/KeyCommand.h"
#include "ui/views/LayoutConstraint.h"
#include "ui/views/TextField.h"

namespace platform::ui {
class ActivityIndicatorView;
class Button;
class ViewNode;
}  // namespace platform::ui
enum class SilenceWarning : int;
class ZVArpeggiatorToolbarPanel;
class ZVBusyWidget;
class ZVControllersViewController;
class ZVHighlightedAreaWidget;
class ZVImageWidget;
class ZVMidiLearnWidget;
class ZVTooltipProtocol;
class ZVObscuredAreaWidget;
class ZVScreenOverlay;
class ZVWireWidget;

// Panel preferences in the standard defaults store (standalone only).
inline constexpr const char* PREF_MODULAR_CONTENTOFFSET = "modularContentOffset";
inline constexpr const char* PREF_MODULAR_ZOOMSCALE = "modularZoomScale";
inline constexpr const char* PREF_CONTROLLER_TOP_HIDDEN = "controllerTopHidden";
inline constexpr const char* PREF_CONTROLLER_BOTTOM_HIDDEN = "controllerBottomHidden";
inline constexpr const char* PREF_PREVENT_QUICKSTART = "preventQuickstart";

class ZVControlMenu;
class ZVHoverTooltip;
namespace platform {
class Timer;
}

class ZVCorvanViewController : public ZVMainViewController,
                               public ZVMainViewControllerDelegate,
                               public ZVKnobWidgetDelegate,
                               public ZVSwitchWidgetDelegate,
                               public ZVJackWidgetDelegate,
                               public platform::ui::GestureRecognizerDelegate {
public:
    // The app-group identifier the application and its extensions share.
    static constexpr const char* kGroupIdentifier = "group.com.vantor.corvan";
    // The layout files of the panel.
    static constexpr const char* kStandaloneLayout = "CorvanStandalone.xml";
    static constexpr const char* kPluginLayout = "CorvanPlugin.xml";

    ZVCorvanViewController();
    ~ZVCorvanViewController() override;

    // ---- the parts (attached by the embedding code and the later screens) ----
    struct Parts {
        std::shared_ptr<ZVControllerStrip> controllersTop, controllersBottom;
        std::shared_ptr<ZVPresetLibraryPanel> presetsTable;
        std::shared_ptr<ZVMainToolbar> toolbar;
        std::shared_ptr<ZVTutorialSteps> tutorialSteps;
        std::shared_ptr<ZVQuickstart> quickstart;
        std::shared_ptr<ZVPanelFrameWork> frameWork;
        std::shared_ptr<platform::ui::ViewNode> battery, sidebar, sidebarToolbar, tutorialStandalone;
        std::shared_ptr<platform::ui::ActivityIndicatorView> busyIndicator, metalPreparingBusyIndicator;
        // The review prompt's three steps and the notification popup (hidden at rest).
        std::shared_ptr<platform::ui::ViewNode> reviewPopup1, reviewPopup2, reviewPopup3, notificationPopup;
        // The toolbar's view: overlays are inserted just above it.
        std::shared_ptr<platform::ui::ViewNode> toolbarView;
        // The strip containers (parked 2000 points off screen while hidden), the preset panel's
        // view and the button back to the preview.
        std::shared_ptr<platform::ui::ViewNode> controllerContainerTop, controllerContainerBottom, presetPanel,
            backToSimplified;
        // The views of the two strips (sized to the screen width).
        std::shared_ptr<platform::ui::ViewNode> controllersTopView, controllersBottomView;
        // The overlays and panels the screen shows and hides (ZVCorvanViewControllerPanels.cpp):
        // the presets panel (its view is presetPanel), the settings overlay and its container, the
        // dimming layer under them, the arpeggiator menu panel and its view, the inter-app audio
        // panel's view.
        std::shared_ptr<ZVOverlayPanel> presetPanelOverlay;
        std::shared_ptr<ZVSettingsOverlay> settingsOverlay;
        std::shared_ptr<platform::ui::ViewNode> settingsContainer;
        std::shared_ptr<ZVScreenOverlay> screenOverlay;
        std::shared_ptr<ZVArpeggiatorMenuPanel> arpeggiatorMenuPanel;
        std::shared_ptr<platform::ui::ViewNode> arpeggiatorMenuPanelView, iAAPanel;
    };
    Parts& parts() { return parts_; }
    // Made by customSetup; none until then.
    const std::shared_ptr<ZVSocialVideoComposer>& socialVideo() const { return socialVideo_; }
    void setSocialVideo(std::shared_ptr<ZVSocialVideoComposer> composer) { socialVideo_ = std::move(composer); }

    // ---- start-up ----
    // Once, on the main thread, after the shell's set-up succeeded and the device started.
    void activateViewController();
    void viewDidAppear(bool animated) override;
    // Builds the panel's Metal side: standalone on the Metal lifecycle queue, as plug-in at once.
    void setupViewControllerMetal();
    // The module slot (1 to 8) of a panel x coordinate.
    static int calculateModuleSpace(float x);

    // ---- the panel's recognizers (made at activation; the screen is their delegate) ----
    struct Recognizers {
        std::shared_ptr<platform::ui::ScreenEdgePanGestureRecognizer> leftEdge, rightEdge;
        std::shared_ptr<platform::ui::PanGestureRecognizer> scrollWheel, pan1, pan2, panWidget;
        std::shared_ptr<platform::ui::PinchGestureRecognizer> pinch;
        std::shared_ptr<platform::ui::TapGestureRecognizer> tap, doubleTap, twoFingerDoubleTap;
        std::shared_ptr<platform::ui::LongPressGestureRecognizer> carefulWidget, stop, twoFingerStop, longPress;
    };
    const Recognizers& recognizers() const { return recognizers_; }
    // Which touches a recognizer follows (the screen's touch routing).
    bool shouldReceiveTouch(platform::ui::GestureRecognizer& recognizer, const platform::ui::Touch& touch) override;

    // ---- widget references (filled by the Metal set-up, dropped by the clean-up) ----
    std::shared_ptr<ZVWidget> modularWidget() const { return modularWidget_; }
    std::shared_ptr<ZVObscuredAreaWidget> tutorialFocusWidget() const { return tutorialFocusWidget_; }
    std::shared_ptr<ZVHighlightedAreaWidget> tutorialHighlightWidget() const { return tutorialHighlightWidget_; }
    std::shared_ptr<ZVWidget> wiringDimWidget() const { return wiringDimWidget_; }
    std::shared_ptr<ZVWidget> midiLearnPanelWidget() const { return midiLearnPanelWidget_; }
    std::shared_ptr<ZVWidget> wiresWidget() const { return wiresWidget_; }
    std::shared_ptr<ZVWidget> currentWireWidget() const { return currentWireWidget_; }
    std::shared_ptr<ZVWidget> inputsWidget() const { return inputsWidget_; }
    std::shared_ptr<ZVWidget> outputsWidget() const { return outputsWidget_; }
    std::shared_ptr<ZVWidget> triggerInputsWidget() const { return triggerInputsWidget_; }
    std::shared_ptr<ZVWidget> triggerOutputsWidget() const { return triggerOutputsWidget_; }
    const std::vector<std::shared_ptr<ZVKnobWidget>>& knobArray() const { return knobArray_; }
    const std::vector<std::shared_ptr<ZVSwitchWidget>>& switchArray() const { return switchArray_; }
    const std::vector<std::shared_ptr<ZVBusyWidget>>& busyArray() const { return busyArray_; }
    const std::vector<std::shared_ptr<ZVJackWidget>>& jackArray() const { return jackArray_; }
    const std::array<std::shared_ptr<ZVImageWidget>, 6>& colorWheels() const { return colorWheels_; }

    // ---- state of the neighbouring screens' work, with its construction defaults ----
    bool simplifiedOperation() override { return simplifiedOperation_; }
    bool controllerContainerTopVisible() const { return controllerContainerTopVisible_; }
    bool controllerContainerBottomVisible() const { return controllerContainerBottomVisible_; }
    int typingKeyboardOctave() const { return typingKeyboardOctave_; }
    int typingKeyboardVelocity() const { return typingKeyboardVelocity_; }
    float wireAlpha() const { return wireAlpha_; }
    double pinchGestureStartZoom() const { return pinchGestureStartZoom_; }
    int lastFocusedColorWheelSegment() const { return lastFocusedColorWheelSegment_; }
    bool lastHiddenWasBottom() const { return lastHiddenWasBottom_; }
    bool startupZoomScaleSet() const { return startupZoomScaleSet_; }
    const std::string& lastZoomedModule() const { return lastZoomedModule_; }
    float motionOffsetX() override { return motionOffsetX_; }
    float motionOffsetY() override { return motionOffsetY_; }

    // ---- observers of the private centre ----
    void panic();
    void showQuickstart();
    void openTutorialPresets();
    // The low 16 bits of the notification's number become the keyboards' scale mask.
    void setScaleMaskNotification(const platform::Notification& note);
    void setScaleMask(uint16_t mask);
    void toggleMidiLearn(ZVWidget* sender) override;
    using ZVMainViewController::toggleMidiLearn;

    // ---- popups, manual pages and video hooks ----
    // Shows the notification popup or (standalone) the review popup when one is due; at most one.
    void autoShowReviewPopup();
    void checkNotificationPopup();
    void showReviewPopup();
    void showReviewPopup2();
    void showReviewPopup3();
    void showNotificationPopup();
    void leaveReviewRatingAction();
    void leaveReviewFeedbackAction();
    void learnMore();
    void cancelReviewPopup();
    void hideReviewPopups();
    // No store to ask for a rating here: nothing happens, and no button asks for one.
    void leaveReviewRating();
    // Feedback has no address to go to: the manual's help page (how to find answers and what to
    // put in a report) opens in the desktop's web browser instead.
    void leaveReviewFeedback();
    // Asks the embedding program to open a URL ("ZV:OpenURL"); nothing as a plug-in.
    void openURL(const std::string& url);
    // The help page of the manuals in use, as a "file://" URL; empty when the resources lack it.
    static std::string helpPageURL();
    void showUserManual();
    void showAudioBridgeManual();
    void showWritingTutorialPresetsManual();
    // Logs the entry's event and opens its page under its title.
    void showManual(const ZVManualEntry& entry);
    // Loads the "Manual" nib (its last view is the browser) and shows the page's HTML resource.
    void showManual(const std::string& page, const std::string& title);
    void socialVideoInit();
    void startSocialVideo();
    void noAudioForSocialVideo();
    void titleForSocialVideo(const std::string& title);
    void cancelSocialVideo();
    void closeSocialVideo();
    void showSocialVideo();
    const std::shared_ptr<platform::ui::ViewNode>& socialVideoView() const { return socialVideoView_; }
    // The manual page that CONTACT US and the review prompt's feedback open.
    static constexpr const char* kHelpPage = "manuals/help";

    // ---- layout ----
    // Hidden strip containers stand this far off screen (to the right when left-handed).
    static constexpr double kHiddenContainerOffset = 2000;
    static constexpr double kPreviewWidth = 220.5, kPreviewHeight = 295;
    static constexpr double kPreviewZoomFactor = 1.0091533180778032;
    void redoSubviewsLayout() override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;
    void updateControllerContainerDimensions();
    void setSimplifiedOperation(bool simplified);
    void returnBackToSimplified();
    bool getLeftHanded() override;
    void setLeftHanded(bool leftHanded);
    void setCableMotion(bool on);
    double visibleToolbarHeight() override;
    void controllerTypeChanged() override;

    // ---- the shell's hooks ----
    std::string groupIdentifier() override { return kGroupIdentifier; }
    std::string patchSuffix() override { return ".crvp"; }
    std::string settingsSuffix() override { return ".crvs"; }
    void customSetup(platform::NotificationCenter& centre) override;
    void customRenderLoop() override;
    void postCleanupViewControllerMetal() override;
    void saveUserPreferences() override;
    void busyIndicatorActive(bool active) override;
    std::string currentBank() override;
    bool supportsCloudArpeggios() override { return true; }
    bool supportsCloudCCMaps() override { return true; }
    bool supportsCloudPatches() override { return true; }
    bool supportsCloudPGMMaps() override { return false; }
    bool supportsCloudTimbres() override { return false; }
    bool slowDownPluginFrameRate() override;
    long preferredFrameRate() override { return 60; }
    void updateUndoRedoUI() override;
    void customDeactivate() override;
    void customSavedStateRestored() override;
    void customPowerStateHandling(bool lowPowerMode) override;
    void customReleaseVisibleResources() override;
    void customAttachVisibleResources() override;
    void customWriteDescription() override;

    // ---- integration answers of this screen ----
    std::shared_ptr<ZVTextureManager> textureManager() override;
    ZVKnobWidgetDelegate* knobWidgetDelegate() override { return this; }
    ZVSwitchWidgetDelegate* switchWidgetDelegate() override { return this; }
    // New and random presets go through the engine with an undo step.
    void newPreset() override;
    void randomPreset() override;
    // Incoming MIDI notes lit on the keyboards.
    void displayMidiKeyStateWithVelocity(float velocity, int touchIndex, int noteIndex, bool active) override;
    void displayMidiKeyPressure(float pressure, int touchIdx, int noteIndex) override;
    void displayMidiKeyNoteChange(int noteIndex, int oldNoteIndex) override;
    void setMidiKeyHeldWithNoteIndex(int noteIndex) override;

    // Knob, switch and jack delegates: the panel's controls drive the engine by parameter index.
    void knobWidgetValueChanged(ZVKnobWidget& knob, ZVValueChangeType type) override;
    bool knobWidgetAction(ZVKnobWidget& knob) override;
    bool fineControlEnabled(platform::ui::GestureRecognizer& recognizer) override;
    void knobWidgetTapped(ZVKnobWidget& knob) override;
    void switchWidgetValueChanged(ZVSwitchWidget& sw) override;
    // The power switch flips the panel's "off" picture and powers the engine while it is hidden.
    bool switchWidgetAction(ZVSwitchWidget& sw) override;
    // The jack gestures: cable patching (ZVCorvanViewControllerCables.cpp).
    void startWireAtJack(ZVJackWidget& jack) override;
    void drawWireToPoint(CGPoint point, ZVJackWidget& jack) override;
    void createWire() override;
    void cancelCurrentWire() override;
    void doubleTapOnJack(ZVJackWidget& jack) override;

    // The gyroscope parallax (none on this platform: the offsets stay 0).
    void enableMotion();
    void disableMotion();
    bool motionEnabled() const { return motionEnabled_; }

    // The clock of the one-second presets-panel request (tests put a virtual one in).
    void setDelayedMainQueueRunner(std::function<void(double seconds, std::function<void()>)> runner) {
        runAfter_ = std::move(runner);
    }

    // ==== Touch routing and panel navigation: which recognizer sees a touch, the gesture
    // actions that pan, zoom and glide the panel and hand touches to its controls ====
    using GestureRecognizer = platform::ui::GestureRecognizer;
    // Every recognizer recognizes together with the others, except in the preview.
    bool shouldRecognizeSimultaneously(GestureRecognizer& recognizer, GestureRecognizer& other);
    // The gesture actions of the recognizers made at activation.
    void leftEdgeGesture(GestureRecognizer& recognizer);
    void rightEdgeGesture(GestureRecognizer& recognizer);
    void scrollWheelGesture(GestureRecognizer& recognizer);
    void pan1Gesture(GestureRecognizer& recognizer);
    void pan2Gesture(GestureRecognizer& recognizer);
    void panWidgetGesture(GestureRecognizer& recognizer);
    void pinchGesture(GestureRecognizer& recognizer);
    void tapGesture(GestureRecognizer& recognizer);
    void carefulWidgetGesture(GestureRecognizer& recognizer);
    void stopGesture(GestureRecognizer& recognizer);
    void doubleTapGesture(GestureRecognizer& recognizer);
    void twoFingerDoubleTapGesture(GestureRecognizer& recognizer);
    void longPressGesture(GestureRecognizer& recognizer);
    // The shared panel pan: 1 expected touch for the one-finger pan, 2 for the two-finger pan,
    // 0 for the scroll pan.
    void handleMetalViewPanGesture(GestureRecognizer& recognizer, size_t expectedNumberOfTouches);
    void pan2Gesture(GestureRecognizer& recognizer, size_t expectedNumberOfTouches);
    // Option- or control-scroll zooms: 1800 points of scroll up add 1.0 to the zoom.
    void scrollWheelZoomGesture(GestureRecognizer& recognizer);
    // Zooms to `zoom`, keeping the content anchored; a zoom outside the range leaves the offset
    // alone (the view clamps the zoom itself).
    void performModularZoom(double zoom);
    // Zooms onto a module, or back to the smallest zoom when it is already zoomed onto it.
    void zoomModule(ZVWidget& module);
    void zoomModuleWithName(const std::string& name);
    // One frame of pan inertia, and the automatic panning after it (none here).
    void applyPanVelocity();
    void applyAutoPan() {}
    // Stops the inertia.
    void resetAutomaticPanning() override { panVelocity_ = CGPoint{0, 0}; }
    CGPoint panVelocity() override { return panVelocity_; }
    void setPanVelocity(CGPoint velocity) override { panVelocity_ = velocity; }
    // Cancels the widget pan; a cable being dragged is finished.
    void resetPanWidgetGestureRecognizer();
    void setZoomScaleMinimum();
    void setZoomScaleMidway();
    void resetContentOffset();
    // Scrolls the panel to the first of the areas (panel pixels) that fits in view, centred, or to
    // the top left corner of the last one when none fits; along an axis where the chosen area (or
    // the start of one too long) is in view already, the panel stays.
    void bringAreaIntoView(const std::vector<CGRect>& choices);
    // The part of the panel in view at its present zoom, in panel pixels (the areas' units above).
    CGSize visibleAreaSize();
    // Navigation state.
    bool transparentWires() const { return transparentWires_; }
    double scrollWheelGestureStartZoom() const { return scrollWheelGestureStartZoom_; }
    CGPoint pan2GestureFirstPoint() const { return pan2GestureFirstPoint_; }
    CGPoint metalViewPanGesturePendingVelocity() const { return metalViewPanGesturePendingVelocity_; }
    std::shared_ptr<ZVWidget> currentlyPannedWidget() const { return currentlyPannedWidget_.lock(); }
    std::shared_ptr<ZVSwitchWidget> longPressCurrentWidget() const { return longPressCurrentWidget_.lock(); }
    // The knob or switch the user changed last.
    std::shared_ptr<ZVWidget> lastChangedWidget() const { return lastChangedWidget_.lock(); }
    double currentColorWheelAlpha() const { return currentColorWheelAlpha_; }
    double targetColorWheelAlpha() const { return targetColorWheelAlpha_; }
    // ==== end of touch routing and panel navigation ====
    // ==== hardware keys, MIDI learn, tooltips and the panel's feedback ====
    // (ZVCorvanViewControllerKeys.cpp, ZVCorvanViewControllerFeedback.cpp)
    // Eighteen note keys over two rows (a w s e d f t g y h u j k o l p ; ') play from key down to
    // key up; z x and c v move the typing octave and velocity; Tab holds, Space taps the tempo,
    // Escape closes panels; the other keys are key commands. While text is forwarded (a presented
    // controller or a focused text input) the keys edit that text instead.
    static constexpr int kKeyNoteCount = 18;
    // The note key's index (semitones above the typing octave, and the voice slot); -1 for none.
    static int keyNoteIndex(const platform::ui::Press& press);
    // The screen takes the hardware keys when nothing else holds the focus.
    bool canBecomeFirstResponder() const override { return true; }
    std::vector<platform::ui::KeyCommand> keyCommands() override;
    void pressesBegan(const platform::ui::PressSet& presses) override;
    void pressesEnded(const platform::ui::PressSet& presses) override;
    void pressesCancelled(const platform::ui::PressSet& presses) override;
    bool keyPressVoiceOn(const platform::ui::Press& press);
    bool keyReleaseVoiceOff(const platform::ui::Press& press);
    // The note a slot sounds since its key went down; -1 when the slot is silent.
    int keyNoteSounding(int index) const;
    void keyPressOctaveDown();
    void keyPressOctaveUp();
    void keyPressVelocityDown();
    void keyPressVelocityUp();
    void keyPressPreviousPreset();
    void keyPressNextPreset();
    void keyPressHideController();
    void keyPressShowController();
    void keyPressZoomIn();
    void keyPressZoomOut();
    void keyPressFullZoomIn();
    void keyPressFullZoomOut();
    void keyPressPresets();
    // Ctrl + F: the presets panel (opened when closed) with the keys in its search field.
    void keyPressFindPreset();
    void keyPressSettings();
    void keyPressTransparentWires();
    void keyPressUndo();
    void keyPressRedo();
    void keyPressHold();
    void keyPressTapTempo(const platform::ui::KeyCommand& command);
    // The section shortcuts (Control with a digit or letter): the panel widget each zooms to.
    struct SectionShortcut {
        const char* input;
        const char* title;
        const char* widgetName;
    };
    static const std::array<SectionShortcut, 16>& sectionShortcuts();
    void keyPressSection(const std::string& widgetName);
    // Text forwarding: the text input that receives the keys while one exists.
    bool shouldForwardTextInput();
    // The first field of a presented alert, else the focused text input; none when neither.
    struct ForwardTextInput {
        platform::ui::TextField* field = nullptr;
        platform::ui::AlertTextField* alertField = nullptr;
        explicit operator bool() const { return field || alertField; }
    };
    ForwardTextInput getForwardTextInput();
    bool forwardKeyPress(const std::string& text);
    bool forwardCursorMovement(int offset);
    // The forwarded text's selection, in characters (the text inputs here keep no cursor).
    platform::ui::TextRange forwardSelection() const { return forwardSelection_; }
    void setForwardSelection(platform::ui::TextRange range) { forwardSelection_ = range; }
    void focusTextInput(platform::ui::TextField* field) override;
    bool respondsToFocusTextInput() const override { return true; }
    platform::ui::TextField* focusedTextInput() const { return focusedTextInput_; }

    // MIDI learn.
    void enableMidiLearn(bool enable) override;
    std::shared_ptr<ZVMidiLearnWidget> activeMidiLearnWidget() override { return activeMidiLearnWidget_; }
    void setActiveMidiLearnWidget(const std::shared_ptr<ZVMidiLearnWidget>& widget) override {
        activeMidiLearnWidget_ = widget;
    }
    std::shared_ptr<ZVWidget> lookupMidiLearnPanelForWidget(ZVWidget& widget) override;
    // The drawn close button shown while MIDI learn is on.
    void setCloseMidiLearn(std::shared_ptr<platform::ui::ViewNode> button) { closeMidiLearn_ = std::move(button); }
    const std::shared_ptr<platform::ui::ViewNode>& closeMidiLearn() const { return closeMidiLearn_; }

    // ---- The mouse pointer over the panel (ZVCorvanViewControllerPointer.cpp). Points are in the
    // metal view's coordinates. A pointer resting on a knob, switch or jack shows its tooltip after
    // ZVHoverTooltip::kDelaySeconds (a jack: its label, and what it is patched to or its kind);
    // never over the preview, a cable edit, a turning knob, MIDI learn, an open menu or the
    // tutorial's shade.
    void panelPointerHovered(CGPoint at);
    void panelPointerHoverEnded();
    // A secondary click: a knob's or switch's menu (MIDI LEARN, RESET TO DEFAULT) at the pointer, a
    // jack's tooltip at once. True when it was used.
    bool panelSecondaryClick(CGPoint at);
    ZVHoverTooltip& hoverTooltip();
    // The open control menu; none when closed.
    const std::shared_ptr<ZVControlMenu>& controlMenu() const { return controlMenu_; }
    void closeControlMenu();
    // The menu's actions. Reset: as a double tap resets a knob, and as a tap moves a switch (the
    // engine, undo, the saved patch and a plug-in's host hear an edit). Learn: MIDI learn on for
    // this control, as Settings > MIDI and a tap on its badge start it; the toolbar says it waits
    // for a controller and that Escape cancels, until a controller is bound (learn then ends and
    // the toolbar shows its number) or the learn is cancelled.
    void resetControlToDefault(ZVWidget& control);
    void startMidiLearnForControl(ZVWidget& control);
    bool controlLearnWaiting() const { return controlLearn_.has_value(); }
    void cancelControlLearn();

    // Tooltips (the toolbar draws them).
    void setTooltipFocus(ZVTooltipProtocol* focus) override;
    ZVTooltipProtocol* tooltipFocus() const { return tooltipFocus_; }
    void showTooltip() override;
    void hideTooltip() override;
    void tooltipNeedsUpdate();
    // A message in the toolbar's tooltip area, held a moment and faded: shown with the tooltips
    // switched off too, since it answers what the user just did.
    void sayInToolbar(const std::string& legend, const std::string& value);
    std::string currentTooltipLegend() override;
    std::string currentTooltipValue() override;
    platform::ui::GestureRecognizerDelegate* gestureRecognizerDelegate() override { return this; }
    bool switchesSupportSwipeByDefault() override { return true; }
    void setTransparentWires(bool transparent) { transparentWires_ = transparent; }

    // Per-frame feedback, on the main thread, in this order.
    void handleSilenceWarning();
    void handleWireColorSelection();
    void renderWireTransparencyChanges();
    // The warning icon and its dialog (views the embedding code attaches).
    void setSilenceWarningViews(std::shared_ptr<platform::ui::ViewNode> icon, std::shared_ptr<platform::ui::ViewNode> dialog);
    const std::shared_ptr<platform::ui::ViewNode>& silenceWarningIcon() const { return warningIcon_; }
    const std::shared_ptr<platform::ui::ViewNode>& silenceWarningDialog() const { return silenceWarningDialog_; }
    void silenceWarningIconPressed();
    void hideSilenceWarningDialog();
    // The clock of the silence warning (seconds; tests put a virtual one in).
    void setFeedbackClock(std::function<double()> now) { feedbackNow_ = std::move(now); }
    void setColorWheelAlphas(double current, double target) {
        currentColorWheelAlpha_ = current;
        targetColorWheelAlpha_ = target;
    }
    void setLastFocusedColorWheelSegment(int segment) { lastFocusedColorWheelSegment_ = segment; }
    int wireColorSelectionFrames() const { return wireColorSelectionFrames_; }
    // The wheel shown while a cable is drawn; none while no wheel is up.
    void setColorWheel(std::shared_ptr<ZVImageWidget> wheel) { colorWheel_ = std::move(wheel); }

    // Toolbar buttons.
    void previousPresetPressed();
    void nextPresetPressed();
    void undoPressed();
    void redoPressed();
    // Menu commands of the embedding program: the preset library's edits, the strips.
    void deletePresetMenu();
    void deleteBankMenu();
    void renamePresetMenu();
    void renameBankMenu();
    void savePresetMenu();
    void newPresetMenu();
    void resetRibbon();
    void toggleK93Keyboard();
    void togglePlexaKeyboard();
    void toggleArpeggiator();
    void toggleRibbon();
    // The frame of the control the user changed last, in Metal-view coordinates (zero without one).
    CGRect lastChangedWidgetViewFrame();
    // A square picture of the panel, `side` points wide at the screen's scale: the Metal view
    // drawn to fill the square, cut at its right or bottom edge, on black. None without a panel.
    std::optional<platform::gpu::ImageRGBA> createRectangularModularScreenshot(double side);
    // Offers a recorded file to other programs: posts "ZV:OpenURL" with its file URL (on the main
    // queue when called from elsewhere); nothing for an empty path.
    void audioOpenWith(const std::string& path);
    // ==== end of hardware keys, MIDI learn, tooltips and feedback ====
    // ==== cable patching, cable edits with undo, cable layers (ZVCorvanViewControllerCables.cpp) ====
    // Jacks are the panel's jack widgets; a widget's name is its graph jack's. Colours are names of
    // WIRE_COLORS or "gray" (trigger cables). Main thread only.
    // Validity of `target` as the loose end of the cable whose fixed end is jackFrom.
    bool isValidTargetForWire(const ZVJackWidget* target) const;
    // Why `target` cannot take the cable whose fixed end is jackFrom: one of the texts below;
    // empty when it can, or when it is that jack itself.
    std::string cableRefusal(const ZVJackWidget& target) const;
    static constexpr const char* kCableRefused = "CABLE NOT PLUGGED";
    static constexpr const char* kCableInputToInput = "INPUT TO INPUT: NEEDS AN OUTPUT";
    static constexpr const char* kCableOutputToOutput = "OUTPUT TO OUTPUT: NEEDS AN INPUT";
    static constexpr const char* kCableTriggerToPlain = "A TRIGGER ONLY TAKES A TRIGGER";
    static constexpr const char* kCableOnItsOwnMultiple = "ONE MULTIPLE'S JACKS ARE JOINED";
    // A cable from one jack of a multiple to another jack of the same multiple.
    bool isCreatingLoop(const ZVJackWidget* target) const;
    // The first jack (layout order) whose frame holds the panel point, or none.
    std::shared_ptr<ZVJackWidget> findClosestJackAtPoint(CGPoint point) const;
    // The WIRE_COLORS index of the wheel segment under the panel point, -1 for none.
    int getFocusedColorWheelSegment(CGPoint point);
    void highlightPossibleTargetJacks();
    void updateVisibleJacksWithJack(const ZVJackWidget* jack, bool hide);
    void showColorWheel(CGPoint point, const std::string& color);
    void hideColorWheel();
    void dimViews(bool dim);
    void cleanCurrentWire();
    // The four jack layers: inputs, outputs, trigger inputs, trigger outputs.
    std::array<std::shared_ptr<ZVWidget>, 4> jackLayers() const {
        return {inputsWidget_, outputsWidget_, triggerInputsWidget_, triggerOutputsWidget_};
    }
    void setDoubleTapWiring(bool on) { doubleTapWiring_ = on; }
    bool doubleTapWiring() const { return doubleTapWiring_; }

    // Undoable edits of the graph's wires ("add wire", "remove wire", "replace wire", "change
    // wire"); the callers bring the cable widgets up to date.
    void addWireFrom(const ZVJackWidget& from, const ZVJackWidget& to, const std::string& color);
    void removeWireFrom(const ZVJackWidget& from, const ZVJackWidget& to, const std::string& color);
    void replaceWireFrom(const ZVJackWidget& from, const ZVJackWidget& to, const std::string& color,
                         const ZVJackWidget& newFrom, const ZVJackWidget& newTo, const std::string& newColor);
    void changeWireFrom(const ZVJackWidget& jack, const std::string& color, const std::string& newColor);
    // The undo and redo replays: graph and cable widgets together. They name their jacks, so a
    // step still applies after the panel's widgets were rebuilt.
    void undoRedoAddWireFrom(const std::string& from, const std::string& to, const std::string& color);
    void undoRedoRemoveWireFrom(const std::string& from, const std::string& to, const std::string& color);
    void undoRedoReplaceWireFrom(const std::string& from, const std::string& to, const std::string& color,
                                 const std::string& newFrom, const std::string& newTo, const std::string& newColor);
    void undoRedoChangeWireFrom(const std::string& jack, const std::string& color, const std::string& newColor);
    // Graph edits alone (no undo step, no widgets); a jack without a graph jack changes nothing.
    void internalAddWireFrom(const std::string& from, const std::string& to, const std::string& color);
    void internalRemoveWireFrom(const std::string& from, const std::string& to, const std::string& color);
    void internalReplaceWireFrom(const std::string& from, const std::string& to, const std::string& color,
                                 const std::string& newFrom, const std::string& newTo, const std::string& newColor);
    void internalChangeWireFrom(const std::string& jack, const std::string& newColor);

    // The committed cable widget with an end at a jack centre (or at either of two), or none.
    std::shared_ptr<ZVWireWidget> findPreviousWireAt(CGPoint centre) const;
    std::shared_ptr<ZVWireWidget> findPreviousWireAt(CGPoint centre, CGPoint otherCentre) const;
    // All cable widgets anew from the graph's wires.
    void updateWireLayers();
    void updateWireLayersWith(const std::shared_ptr<ZVWireWidget>& wire);
    void updateWireLayersWithout(const std::shared_ptr<ZVWireWidget>& wire);
    // Every committed cable at wireAlpha.
    void updateWireTransparency();
    // The jack widget of a graph jack name (the first in layout order), or none.
    std::shared_ptr<ZVJackWidget> jackWidgetNamed(const std::string& name) const;

    const std::vector<std::shared_ptr<ZVWireWidget>>& allWires() const { return allWires_; }
    const std::shared_ptr<ZVWireWidget>& wireEdited() const { return wireEdited_; }
    const std::shared_ptr<ZVImageWidget>& colorWheel() const { return colorWheel_; }
    const std::shared_ptr<ZVJackWidget>& jackInit() const { return jackInit_; }
    const std::shared_ptr<ZVJackWidget>& jackFrom() const { return jackFrom_; }
    const std::shared_ptr<ZVJackWidget>& jackTo() const { return jackTo_; }
    CGPoint currentPoint() const { return currentPoint_; }
    // ==== end of cable patching ====
    // ==== overlays, panels and controller strips (ZVCorvanViewControllerPanels.cpp) ====
    // Exactly one overlay (presets panel or settings overlay) is up at a time, over the dimming
    // screen overlay. Shows and hides animate for kPanelAnimationSeconds on the main queue's
    // timers; as a plug-in the end state and the completion apply at once. A part or view that is
    // not attached makes its show, hide or layout update a no-op. Main thread only.
    static constexpr double kPanelAnimationSeconds = 0.1;
    static constexpr double kScreenOverlayAlpha = 0.95;
    // The controller types: keyboard (compact, expanded), Plexa keyboard (compact, expanded),
    // arpeggiator, ribbon. The last two belong to the top strip, the keyboards to the bottom one.
    enum ControllerType : unsigned {
        kControllerKeys = 1,
        kControllerKeysExpanded = 3,
        kControllerPlexa = 4,
        kControllerPlexaExpanded = 12,
        kControllerArpeggiator = 16,
        kControllerRibbon = 32,
    };
    static bool isTopControllerType(unsigned type) { return type == kControllerArpeggiator || type == kControllerRibbon; }

    void showPresets();
    void hidePresets();
    void togglePresets();
    void showSettings();
    void hideSettings();
    void toggleSettings();
    // Whether the overlay's view exists and is not hidden.
    bool presetsShown() const;
    bool settingsShown() const;
    void ensureBanksAreVisible();
    void ensurePresetsAreVisible();
    // The scales page of the settings overlay, or the overlay closed when it shows that page.
    void toggleKBScales() override;
    void showArpeggiatorMenuPanel();
    void hideArpeggiatorMenuPanel();
    // The settings overlay's preferred height when it is up, else the presets panel's, else 0.
    unsigned visiblePanelHeight() override;

    // The strips. The visibility properties read false in simplified operation; the setters write
    // the field and apply it to the container and the strip's drawing resources at once.
    bool topControllerVisible() override;
    bool bottomControllerVisible() override;
    void setTopControllerVisible(bool visible);
    void setBottomControllerVisible(bool visible);
    void updateTopControllerVisibility();
    void updateBottomControllerVisibility();
    // Slides a strip in; exclusive (always on an iPhone) hides the other one at once.
    void showControllerTop(bool exclusive);
    void showControllerBottom(bool exclusive);
    // Slides a strip out sideways and parks its container off screen.
    void hideControllerTop();
    void hideControllerBottom();
    // 0 in simplified operation or while the bottom strip is hidden, else the bottom container's height.
    unsigned visibleControllerHeight() override;
    // A controller button: "KEYS", "PLEXA", "ARP", "RIBBON" (any other title: the expanded keyboard).
    void toggleController(const platform::ui::Button& sender);
    // Shows the strip of the type with that type, or hides it when it already shows that controller.
    void toggleControllerWithType(unsigned type);
    bool isControllerActive(unsigned type);
    // After the strip switched between its compact and expanded keyboard.
    void bigSwitch() override;
    // Strips and their types in line with the engine, on a later pass of the main queue.
    void syncSettings();
    // The edge swipes (the edge recognizers' showing and hiding sides).
    void showControllerGesture(GestureRecognizer& recognizer);
    void hideControllerGesture(GestureRecognizer& recognizer);
    // The embedded controllers: the settings page goes into the settings overlay; every
    // destination that takes integration objects gets this screen.
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::SegueSender sender) override;
    static constexpr const char* kEmbedSettingsSegue = "ZVEmbedSettings";
    // ==== end of overlays, panels and controller strips ====
    // ==== controller strips (ZVCorvanViewControllerStrips.cpp) ====
    // Embeds the two controller strips, "Top" first and "Bottom" second, each in its container
    // view with this screen as its integration objects, as the screen's storyboard would; nothing
    // when strips or strip containers were attached already. Called by the set-up.
    void embedControllerStrips();
    // ==== end of controller strips ====
    // ==== tutorial area look-ups (ZVCorvanViewControllerTutorialAreas.cpp) ====
    // A section key (or any widget path of the panel) to that widget's frame; the null rectangle
    // when nothing is found. Keys of the section table are case-insensitive.
    CGRect findFocusArea(const std::string& key);
    // A control key to that control's focus frame and rotated flag; the null rectangle and not
    // rotated when nothing is found.
    ZVHighlightArea findHighlightArea(const std::string& key);
    // ==== end of tutorial area look-ups ====
    // ==== tutorial panels (code/tutorial/ZVCorvanViewControllerTutorial.cpp) ====
    // Makes the tutorial's steps panel and begin panel over the screen's views (hidden) with this
    // screen as their main screen and attaches the steps panel as Parts::tutorialSteps; makes the
    // plug-in's notice (hidden) as Parts::tutorialStandalone unless one is attached. Nothing when a
    // steps panel was attached already. Called by the set-up.
    void embedTutorialSteps();
    // Whether the current preset's description is a tutorial.
    bool isPresetTutorial();
    // The notice's button: hides the notice.
    void tutorialStandalonePressed();
    // ==== end of tutorial panels ====

private:
    // Says in the toolbar why `target` did not take the cable; nothing where it could.
    void sayCableRefused(const ZVJackWidget* target);
    void makeRecognizers();
    void insertOverlay(const std::shared_ptr<platform::ui::ViewNode>& overlay);
    void registerObservers(platform::NotificationCenter& centre);
    void metalSetUpBody();
    void metalSetUpFinish();
    void addJackOverlays(ZVJackWidget& jack, ZVMetalViewRenderer* renderer);
    void makeColorWheels(ZVMetalViewRenderer* renderer);
    void hideMetalPreparingIndicator();
    std::shared_ptr<ZVCorvanViewController> self();

    Parts parts_;
    Recognizers recognizers_;
    std::shared_ptr<ZVSocialVideoComposer> socialVideo_;

    // Construction defaults.
    std::string lastZoomedModule_;
    bool startupZoomScaleSet_ = false;
    bool lastHiddenWasBottom_ = true;
    bool controllerContainerTopVisible_ = false;
    bool controllerContainerBottomVisible_ = false;
    int typingKeyboardOctave_ = 60;
    int typingKeyboardVelocity_ = 100;
    double currentColorWheelAlpha_ = 0, targetColorWheelAlpha_ = 0;
    int lastFocusedColorWheelSegment_ = -1;
    bool transparentWires_ = false;
    float wireAlpha_ = 1.0f;
    bool simplifiedOperation_ = false;
    bool needShow_ = false, needHideTop_ = false, needHideBottom_ = false;
    double pinchGestureStartZoom_ = 1.0;
    // The scale the zoom last followed, in a pinch of a pointing device.
    double pinchGestureLastScale_ = 1.0;
    int wireColorSelectionFrames_ = 0;
    float motionOffsetX_ = 0, motionOffsetY_ = 0;
    bool motionEnabled_ = false;

    std::shared_ptr<ZVWidget> modularWidget_;
    std::shared_ptr<ZVObscuredAreaWidget> tutorialFocusWidget_;
    std::shared_ptr<ZVHighlightedAreaWidget> tutorialHighlightWidget_;
    std::shared_ptr<ZVWidget> wiringDimWidget_, midiLearnPanelWidget_, wiresWidget_, currentWireWidget_;
    std::shared_ptr<ZVWidget> inputsWidget_, outputsWidget_, triggerInputsWidget_, triggerOutputsWidget_;
    // Whether each jack layer (in jackLayers() order) rests hidden, as the layout laid it out. The
    // generated panel shows them at rest, as they draw the jacks' nuts; an ended cable edit leaves
    // them so rather than hidden.
    std::array<bool, 4> jackLayersRestHidden_{};
    std::vector<std::shared_ptr<ZVKnobWidget>> knobArray_;
    std::vector<std::shared_ptr<ZVSwitchWidget>> switchArray_;
    std::vector<std::shared_ptr<ZVBusyWidget>> busyArray_;
    std::vector<std::shared_ptr<ZVJackWidget>> jackArray_;
    std::array<std::shared_ptr<ZVImageWidget>, 6> colorWheels_;

    std::shared_ptr<platform::ui::ViewNode> socialVideoView_;
    std::shared_ptr<ZVMetalView> ownMetalView_;
    std::function<void(double, std::function<void()>)> runAfter_;
    // ==== overlays, panels and controller strips ====
    // Runs `changes` as a panel animation and `completion` after it (both at once as a plug-in);
    // the completion does not run once the screen is gone.
    void animatePanels(std::function<void()> changes, std::function<void()> completion);
    // On a later pass of the main queue, unless the screen is gone by then.
    void later(std::function<void(ZVCorvanViewController&)> work);
    // The overlays and strips that follow the strips' heights lay themselves out again.
    void updatePanelConstraints(bool withArpeggiatorMenuPanel);
    void syncSettingsNow();
    // A showing edge swipe at or above the bottom of the shown inter-app audio panel is its own.
    bool edgeSwipeUnderInterAppPanel(GestureRecognizer& recognizer);
    // ==== end of overlays, panels and controller strips ====
    // ==== Touch routing and panel navigation ====
    // The recognizer's location in the Metal view, and that point in panel content coordinates.
    CGPoint locationInMetalView(const GestureRecognizer& recognizer) const;
    CGPoint contentPoint(CGPoint inMetalView) const;
    // The panel widget under a point of the Metal view; none without a panel.
    std::shared_ptr<ZVWidget> hitTestAt(CGPoint inMetalView) const;
    bool midiLearnPanelOpen() const { return midiLearnPanelWidget_ && !midiLearnPanelWidget_->isHidden(); }
    // Cancels the recognizers: all disabled first, then all enabled again (none skipped).
    static void cancelRecognizers(std::initializer_list<GestureRecognizer*> recognizers);
    void sidebarNeedsDisplay();
    // What the gestures ask of the cable edit and its colour wheel (the cable part does it).
    bool wireBeingEdited() const;
    bool doubleTapWiringActive() const;
    void endDoubleTapWiring();
    bool cableColorWheelShown() const;
    void hideCableColorWheel();
    void openColorWheelAtJack(ZVJackWidget& jack, const std::string& colour);
    void recolourCableFromWheel(CGPoint contentPoint);
    void dropDoubleTapWiredCable();

    double scrollWheelGestureStartZoom_ = 1.0;
    CGPoint scrollWheelGestureLastTranslation_{0, 0};
    CGPoint metalViewPanGestureLastPoint_{0, 0};
    CGPoint metalViewPanGesturePendingVelocity_{0, 0};
    CGPoint pan2GestureFirstPoint_{0, 0};
    CGPoint panVelocity_{0, 0};
    std::weak_ptr<ZVWidget> currentlyPannedWidget_;
    std::weak_ptr<ZVSwitchWidget> longPressCurrentWidget_;
    std::weak_ptr<ZVWidget> lastChangedWidget_;
    // ==== end of touch routing and panel navigation ====
    // ==== hardware keys, MIDI learn, tooltips and feedback ====
    void keyNoteDisplay(int index, int note, int velocity, bool active);
    void fadeView(const std::shared_ptr<platform::ui::ViewNode>& view, double alpha, double seconds, bool hideAfter);
    std::array<int, kKeyNoteCount> keyNotes_ = [] {
        std::array<int, kKeyNoteCount> notes{};
        notes.fill(-1);
        return notes;
    }();
    std::array<int, kKeyNoteCount> keyVelocities_{};
    platform::ui::TextField* focusedTextInput_ = nullptr;
    platform::ui::TextRange forwardSelection_;
    std::shared_ptr<ZVMidiLearnWidget> activeMidiLearnWidget_;
    std::shared_ptr<platform::ui::ViewNode> closeMidiLearn_;
    ZVTooltipProtocol* tooltipFocus_ = nullptr;
    // ---- the pointer
    void installPanelPointer();
    bool pointerMayShowTooltips(CGPoint at) const;
    bool inTutorialShade(CGPoint content) const;
    // The control under a point that has a tooltip and a menu (knob, switch, jack); none else.
    std::shared_ptr<ZVWidget> pointerTarget(CGPoint at) const;
    void showPointerTooltip(const std::shared_ptr<ZVWidget>& control);
    std::string jackTooltipValue(ZVJackWidget& jack);
    void checkControlLearn();
    std::unique_ptr<ZVHoverTooltip> hoverTooltip_;
    std::shared_ptr<ZVControlMenu> controlMenu_;
    ZVTextTooltip pointerTooltip_;
    struct ControlLearn {
        int parameter = -1;
        int controllerBefore = -1;
        std::string legend;
        std::shared_ptr<platform::Timer> poll;
    };
    std::optional<ControlLearn> controlLearn_;
    std::shared_ptr<platform::ui::ViewNode> warningIcon_, silenceWarningDialog_;
    std::optional<double> silenceWarningStart_, lastSilenceWarning_;
    // The last kind of silence seen (a held key unheard, or an input that goes nowhere), and what
    // puts its words into the dialog before it opens.
    SilenceWarning silenceKind_ = static_cast<SilenceWarning>(1);  // Silent (Graph.h)
    std::function<void(SilenceWarning)> sayWhySilent_;
    std::function<double()> feedbackNow_;
    // ==== end of hardware keys, MIDI learn, tooltips and feedback ====
    // ==== cable patching, cable edits with undo, cable layers ====
    // Ends the edit in progress; a cable picked up by a drag goes back into its jacks unless the
    // graph was replaced (a restored state), where the restored patch holds the truth.
    void endCableEdit(bool replugPickedUpCable);
    // Undo and redo first end an edit in progress, so they act on the patch as it was.
    void endCableEditForReplay();
    // A prepared committed cable between two jack centres, appended to allWires and shown.
    std::shared_ptr<ZVWireWidget> addCommittedWire(ZVJackWidget& from, ZVJackWidget& to, int type,
                                                   const std::string& color);
    // Takes the committed cable ending at the jack centre(s) out of allWires and off the screen.
    void dropCommittedWireAt(CGPoint centre);
    void dropCommittedWireAt(CGPoint centre, CGPoint otherCentre);
    std::shared_ptr<ZVWireWidget> makeWire(CGPoint from, CGPoint to, int type, const std::string& color);
    // Files a committed cable into the cable layers and hands it `all`, the list of every cable.
    void attachCommittedWire(const std::shared_ptr<ZVWireWidget>& wire,
                             const std::vector<std::weak_ptr<ZVWireWidget>>& all);
    std::string randomWireColor() const;
    void setCableRecognizersEnabled(bool enabled);
    std::shared_ptr<ZVWidget> cableLayer(const std::shared_ptr<ZVWidget>& parent, const char* name) const;

    std::vector<std::shared_ptr<ZVWireWidget>> allWires_;
    std::shared_ptr<ZVWireWidget> wireEdited_;
    std::shared_ptr<ZVImageWidget> colorWheel_;
    std::shared_ptr<ZVJackWidget> jackInit_, jackFrom_, jackTo_, jackInitialFrom_, jackInitialTo_;
    std::string jackInitialColor_;
    CGPoint currentPoint_{};
    bool doubleTapWiring_ = false;
    // ==== end of cable patching ====
    // ==== presets panel (ZVCorvanViewControllerPresetPanel.cpp) ====
    // Embeds the presets panel (hidden) with the screen's preset library connected to its lists
    // (a new library when none is attached): fills Parts::presetPanel and presetPanelOverlay, and
    // makes Parts::presetsTable answer the preview position and the description from the panel.
    // Nothing when a panel was attached already, or a library of another kind. Called by the set-up.
    void embedPresetPanel();
    // ==== end of presets panel ====
    // ==== the top toolbar and the top strip's arpeggiator toolbar (ZVCorvanViewControllerToolbar.cpp) ====
public:
    // Makes the toolbar with its subviews (the keys call this screen's handlers), puts it on the
    // screen and fills Parts::toolbar and Parts::toolbarView, unless a toolbar was attached
    // already; puts the arpeggiator toolbar on the top strip's view. Called by the set-up.
    void embedToolbar();
    // Gives the top strip its arpeggiator toolbar before the strip loads (the strip watches the
    // arpeggiator menu only when it has one).
    void makeArpeggiatorToolbarPanel(const std::shared_ptr<ZVControllersViewController>& strip);
    const std::shared_ptr<ZVArpeggiatorToolbarPanel>& arpeggiatorToolbarPanel() const { return arpeggiatorToolbarPanel_; }

private:
    std::shared_ptr<ZVArpeggiatorToolbarPanel> arpeggiatorToolbarPanel_;
    // The top strip's arpeggiator menu and close keys, and the menu key's three constraints: the
    // strip's outlets to them are weak.
    std::vector<std::shared_ptr<platform::ui::Button>> arpeggiatorStripKeys_;
    std::vector<std::shared_ptr<void>> arpeggiatorMenuButtonConstraints_;
    // ==== end of the toolbars ====
    // ==== settings overlay (ZVCorvanViewControllerSettings.cpp) ====
    // Makes the settings container (Parts::settingsContainer and settingsOverlay, hidden) on top of
    // the screen's views and embeds the settings controller in it through the "ZVEmbedSettings"
    // segue's preparation; nothing when a settings overlay or container was attached already.
    // Called by the set-up.
    void embedSettingsOverlay();
    // ==== end of settings overlay ====
    // ==== arpeggiator menu panel (ZVCorvanViewControllerArpeggiatorMenu.cpp) ====
    // Makes the arpeggiator menu panel over the screen's view, hidden, with this screen as its
    // integration object, and attaches it as the arpeggiator menu part and view; nothing when
    // the embedding code attached either already. Called by the set-up.
    void embedArpeggiatorMenuPanel();
    // ==== end of arpeggiator menu panel ====
    // ==== sidebar and battery (ZVCorvanViewControllerSidebar.cpp) ====
    // Makes the sidebar (its buttons call this screen's handlers; its navigator moves the panel)
    // under the toolbar, hidden in simplified operation, and the battery indicator in the toolbar,
    // and attaches them as Parts::sidebar and Parts::battery; each is skipped when the embedding
    // code attached one already. Called by the set-up.
    void embedSidebar();
    // Lays the sidebar out at once (side, width, height between toolbar and shown strips).
    void layoutSidebar();
    // Redraws the sidebar and, through it, its navigator.
    void redrawSidebar();
    std::weak_ptr<class ZVSidebar> sidebar_;
    // ==== end of sidebar and battery ====
    // ==== performance video (ZVCorvanViewControllerSocialVideo.cpp) ====
    // Creates the screen's video composer (kept for the screen's life; nothing when one was
    // attached already) and registers the video overlay's nib "SocialVideo". Called by the set-up.
    void embedSocialVideo();
    // ==== end of performance video ====
    // ==== quick start (ZVCorvanViewControllerQuickstart.cpp) ====
    // Attaches the quick-start overlay's presenter as the quick-start part, unless the embedding
    // code attached one. Called by the set-up.
    void embedQuickstart();
    // ==== end of quick start ====
    // ==== status views (ZVCorvanViewControllerStatusViews.cpp) ====
    // Makes the silence warning icon (at the panel's leading edge below the toolbar; a tap opens
    // the dialog) and its dialog (why there is no sound, with a close key), handed over through
    // setSilenceWarningViews unless views were attached already, and the busy and Metal-preparing
    // spinners (centred, hidden) for the parts still empty. Called by the set-up.
    void embedStatusViews();
    // ==== end of status views ====
    // ==== inter-app audio panel (ZVCorvanViewControllerInterApp.cpp) ====
public:
    // A small strip at the screen's edge that the desktop program shows while another program
    // takes its sound: a handle that folds and unfolds it, the other program's icon and a
    // transport view the program brings. Right-handed it stands at the left edge as [icon]
    // [transport] [handle]; left-handed at the right edge, mirrored. Hidden until connected;
    // none as a plug-in. Main thread only.
    static constexpr double kInterAppPanelOpen = 3;
    // Folded, this much of the panel (its handle) stays on screen.
    static constexpr double kInterAppPanelFoldedVisible = 26;
    // The panel's placement: the panel against the screen's edge, and inside it the host icon,
    // the plate behind icon and transport, the transport view and the handle. Of each leading and
    // trailing pair the layout pass keeps one active, by handedness.
    struct InterAppConstraints {
        std::shared_ptr<platform::ui::LayoutConstraint> iAAPanelLeading, iAAPanelTrailing, iAAHostIconLeading,
            iAAHostIconTrailing, iAABehindHostIconLeading, iAABehindHostIconTrailing, iAATransportLeading,
            iAATransportTrailing, iAAHandleLeading, iAAHandleTrailing;
    };
    // Shows the panel at x = 0 (the next layout pass puts it against its edge) with the image on
    // the host icon for the normal state.
    void interAppConnected(std::optional<platform::ui::Image> image);
    // Hides the panel and takes the image off the host icon.
    void interAppDisconnected();
    void interAppTransportChanged() {}
    // Puts the program's transport view into the panel's transport area (sized to it).
    void setupInterAppTransportView(std::shared_ptr<platform::ui::ViewNode> view);
    // The host icon's action: posts ZVGotoIAAHostNotification on the private centre, no object.
    void hostIconPressed();
    // The handle's action: opens or folds the panel in 0.1 s.
    void toggleIAAPanel();
    const std::shared_ptr<platform::ui::Button>& iAAHostIconButton() const { return iAAHostIconButton_; }
    const std::shared_ptr<platform::ui::ViewNode>& iAATransportView() const { return iAATransportView_; }
    const std::shared_ptr<platform::ui::Button>& iAAHandleButton() const { return iAAHandleButton_; }
    const InterAppConstraints& interAppConstraints() const { return iAAConstraints_; }

private:
    // Makes the panel (hidden, over the panel under the toolbar) unless one was attached; nothing
    // as a plug-in. Called by the set-up.
    void embedInterAppPanel();
    // Layout pass step 1: the leading or trailing one of each pair, by handedness.
    void switchInterAppConstraints(bool leftHanded);
    // The panel's frame from its active edge constraint (the layout pass and the fold animation).
    void placeInterAppPanel();
    std::shared_ptr<platform::ui::Button> iAAHostIconButton_, iAAHandleButton_;
    std::shared_ptr<platform::ui::ViewNode> iAATransportView_;
    InterAppConstraints iAAConstraints_;
    // ==== end of inter-app audio panel ====
    // ==== close buttons and popups (ZVCorvanViewControllerPopupViews.cpp) ====
    // Makes the drawn close buttons that leave MIDI learn and go back to the plug-in's preview
    // (hidden, under the toolbar) for the slots still empty. Called by the set-up.
    void embedCloseButtons();
    // Puts the close buttons in the panel's top corners (the MIDI-learn one at the leading edge,
    // beside a sidebar that stands there); every layout pass runs it.
    void placeCloseButtons();
    // Makes the review prompt's three steps and the notification popup (hidden, over everything),
    // unless the embedding code attached any. Called by the set-up.
    void embedPopups();
    // The popups cover the screen; every layout pass runs it.
    void placePopups();
    // The MIDI-learn close button's action.
    void closeMidiLearnPressed();
    // Puts a view under the toolbar and the overlays above it, over the panel.
    void insertUnderToolbar(const std::shared_ptr<platform::ui::ViewNode>& v);
    // ==== end of close buttons and popups ====
};

// Posted on the main screen's private centre, no object: a two-finger or scroll pan that ended more
// than 50 points from where it began, and a pinch or scroll zoom that ended at another zoom.
extern const char* const ZVModularContentMovedNotification;   // "ZV:ModularContentMoved"
extern const char* const ZVModularContentZoomedNotification;  // "ZV:ModularContentZoomed"

// Posted on the main screen's private centre, no object, by a tap on the inter-app panel's host
// icon: the embedding program is to bring the host forward.
extern const char* const ZVGotoIAAHostNotification;  // "ZV:GotoIAAHost"
