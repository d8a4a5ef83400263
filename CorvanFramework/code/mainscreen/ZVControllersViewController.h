// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A controller strip of the main screen: the top one shows the arpeggiator or the ribbon, the
// bottom one an on-screen keyboard. Each strip is a child view controller with its own Metal view,
// its own layout renderer ("ControllersUI<location>_<device part>"), its own display link, twelve
// gesture recognizers and a keyboard touch recognizer; it shares the main screen's facade,
// key-state object, notification centre and widget map through the integration objects.
//
// A type code names the root widget of the layout the strip shows; every other root is hidden.
// The codes are bit sets (the expanded keyboard adds one bit to its compact code), so two codes
// share a bit exactly when they name the same controller.
//
// Main thread only, except the first half of setupViewControllerMetal (see there).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZVGeometry.h"
#include "ZVKeyboardWidget.h"
#include "ZVKnobWidget.h"
#include "ZVMainScreenParts.h"
#include "ZVRibbonWidget.h"
#include "ZVSliderWidget.h"
#include "ZVSwitchWidget.h"
#include "ZVTouchZoneWidgets.h"
#include "ZVWheelWidget.h"
#include "foundation/NotificationCenter.h"
#include "ui/controllers/ViewController.h"
#include "ui/gestures/GestureRecognizer.h"
#include "ui/gestures/LongPressGestureRecognizer.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"

namespace platform {
class DisplayLink;
}
namespace platform::ui {
class Button;
class LayoutConstraint;
}  // namespace platform::ui
class ZVKeyboardGestureRecognizer;
class ZVMetalView;
class ZVMetalViewRenderer;
class ZVUIIntegrationProtocol;
class ZVWidget;
class ZVWidgetIntegrationProtocol;

// The arpeggiator toolbar over the top strip (ZVArpeggiatorToolbarPanel); the strip reaches it
// through this interface.
class ZVStripArpeggiatorToolbar {
public:
    virtual ~ZVStripArpeggiatorToolbar() = default;
    virtual bool isHidden() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual void showPanel() = 0;
    virtual void hidePanel() = 0;
    // The strip moved the menu button: the toolbar places itself again.
    virtual void updateConstraints() {}
};


// The list of saved arpeggios in the top strip's menu (presets/ZVArpeggiosTableViewManager.h).
class ZVArpeggiosTableViewManager;

class ZVControllersViewController : public platform::ui::ViewController,
                                    public ZVControllerStrip,
                                    public platform::ui::GestureRecognizerDelegate,
                                    public ZVKnobWidgetDelegate,
                                    public ZVSwitchWidgetDelegate,
                                    public ZVWheelWidgetDelegate,
                                    public ZVKeyboardWidgetDelegate,
                                    public ZVSliderWidgetDelegate,
                                    public ZVTapWidgetDelegate,
                                    public ZVPanWidgetDelegate,
                                    public ZVRibbonDelegate {
public:
    // Controller type codes and the root widget each one shows.
    static constexpr uint32_t kTypeStandardKeyboard = 1;
    static constexpr uint32_t kTypeStandardKeyboardBig = 3;
    static constexpr uint32_t kTypePlexaKeyboard = 4;
    static constexpr uint32_t kTypePlexaKeyboardBig = 12;
    static constexpr uint32_t kTypeArpeggiator = 16;
    static constexpr uint32_t kTypeRibbon = 32;
    // The root widget name of a type code; empty for a code outside the table.
    static std::string rootNameForType(uint32_t type);
    // The layout file of a strip: "ControllersUI" + location + "_" + the device part of the type
    // (nothing after the underscore for an unknown type).
    static std::string layoutFileName(const std::string& location, int deviceType, bool iPhoneZoomed);
    // The Metal view's zoom of a strip on the device in force (pixels per layout unit).
    static double metalViewZoom();
    // Layout units per point of the strip layouts on the device in force: the phones' and tablets'
    // layouts count pixels (the render scale), the desktop's count points, so a desktop window
    // drawn at a larger scale shows its strips at the same size in points, only sharper.
    static double layoutScale();
    // The render scale changed while the strip is shown (the desktop window went to another
    // screen or was zoomed): its Metal view draws at the new scale and zoom. The frame in points
    // stays, as the desktop's layouts count points.
    void adoptRenderScale();

    ZVControllersViewController();
    ~ZVControllersViewController() override;
    ZVControllersViewController(const ZVControllersViewController&) = delete;
    ZVControllersViewController& operator=(const ZVControllersViewController&) = delete;

    // ---- integration objects and location (set by the main screen before loading) ----
    // Stores the screen (weakly) and makes a new keyboard touch recognizer over its key states.
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip);
    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    void setWip(const std::shared_ptr<ZVWidgetIntegrationProtocol>& wip) { wip_ = wip; }
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }
    void setLocation(const std::string& location) override { location_ = location; }
    const std::string& location() const { return location_; }

    // ---- view controller hooks ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& coordinator) override;
    void viewWillDisappear(bool animated) override;

    // ---- Metal set-up, visibility, pausing ----
    // Makes and configures the renderer on the caller's thread when there is none, then queues on
    // the main queue: reshape, display loop, unpause, layout pass.
    void setupViewControllerMetal() override;
    void cleanupViewControllerMetal() override;
    void releaseVisibleResources() override;
    void attachVisibleResources() override;
    void setPaused(bool paused) override;
    bool renderLoopPaused() const { return renderLoopPaused_; }

    // ---- display loop ----
    void dispatchRenderLoop();
    void stopRenderLoop() override;
    void renderloop();
    const std::shared_ptr<platform::DisplayLink>& timer() const { return timer_; }

    // ---- type, keyboard form, frame ----
    void setType(uint32_t type) override;
    uint32_t type() const override { return type_; }
    void updateType();
    // The renderer's root widget named by the current type; none for a code outside the table.
    std::shared_ptr<ZVWidget> currentController() const;
    void setExpandedKeyboard(bool expanded) override;
    bool expandedKeyboard() const override { return expandedKeyboard_; }
    void setStripRoom(double points) override;
    // Whether the expanded keyboards fit the room the window leaves the strips.
    bool expandedKeyboardFits() const;
    void updateCurrentControllerVisibility();
    // Sets frame from a rectangle in layout units.
    void syncWithMetalFrame(const CGRect& rect);
    CGRect frame() const override { return frame_; }
    bool keyboardPitchCVPending() const { return setKeyboardPitchCV_; }

    // ---- application and preset notifications ----
    void didEnterBackground();
    void willEnterForeground();
    void keyboardOffsetLoaded();

    // ---- views, renderer and recognizers ----
    std::shared_ptr<ZVMetalView> metalView() const { return metalView_.lock(); }
    void setMetalView(const std::shared_ptr<ZVMetalView>& view) { metalView_ = view; }
    const std::shared_ptr<ZVMetalViewRenderer>& renderer() const { return renderer_; }
    const std::shared_ptr<ZVKeyboardGestureRecognizer>& keyboardGestureRecognizer() const {
        return keyboardGestureRecognizer_;
    }
    const std::shared_ptr<platform::ui::PanGestureRecognizer>& panGestureRecognizer() const { return panGestureRecognizer_; }
    void setPanGestureRecognizer(std::shared_ptr<platform::ui::PanGestureRecognizer> r) { panGestureRecognizer_ = std::move(r); }
    // The tap recognizers for 1 to 8 fingers (index 0 is tapGestureRecognizer1).
    using TapRecognizers = std::array<std::shared_ptr<platform::ui::TapGestureRecognizer>, 8>;
    const TapRecognizers& tapGestureRecognizers() const { return tapGestureRecognizers_; }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapGestureRecognizer1() const { return tapGestureRecognizers_[0]; }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapGestureRecognizer2() const { return tapGestureRecognizers_[1]; }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapGestureRecognizer3() const { return tapGestureRecognizers_[2]; }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapGestureRecognizer4() const { return tapGestureRecognizers_[3]; }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapGestureRecognizer5() const { return tapGestureRecognizers_[4]; }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapGestureRecognizer6() const { return tapGestureRecognizers_[5]; }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapGestureRecognizer7() const { return tapGestureRecognizers_[6]; }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapGestureRecognizer8() const { return tapGestureRecognizers_[7]; }
    // fingers from 1 to 8.
    void setTapGestureRecognizer(int fingers, std::shared_ptr<platform::ui::TapGestureRecognizer> r) {
        tapGestureRecognizers_[static_cast<size_t>(fingers - 1)] = std::move(r);
    }
    const std::shared_ptr<platform::ui::LongPressGestureRecognizer>& carefulWidgetGestureRecognizer() const {
        return carefulWidgetGestureRecognizer_;
    }
    void setCarefulWidgetGestureRecognizer(std::shared_ptr<platform::ui::LongPressGestureRecognizer> r) {
        carefulWidgetGestureRecognizer_ = std::move(r);
    }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& doubleTapGestureRecognizer() const {
        return doubleTapGestureRecognizer_;
    }
    void setDoubleTapGestureRecognizer(std::shared_ptr<platform::ui::TapGestureRecognizer> r) {
        doubleTapGestureRecognizer_ = std::move(r);
    }
    const std::shared_ptr<platform::ui::LongPressGestureRecognizer>& longPressGestureRecognizer() const {
        return longPressGestureRecognizer_;
    }
    void setLongPressGestureRecognizer(std::shared_ptr<platform::ui::LongPressGestureRecognizer> r) {
        longPressGestureRecognizer_ = std::move(r);
    }
    std::shared_ptr<ZVWidget> currentlyPannedWidget() const { return currentlyPannedWidget_.lock(); }
    std::shared_ptr<ZVWidget> currentlyLongPressedWidget() const { return currentlyLongPressedWidget_.lock(); }
    // Removes every recognizer of the Metal view and adds the twelve again.
    void resetGestureRecognizers();
    // Adds the twelve to the Metal view: pan, tap 1 to 8, careful, double tap, long press.
    void addGestureRecognizers();

    // ---- outlets of the top strip (absent in the bottom strip) ----
    std::shared_ptr<ZVStripArpeggiatorToolbar> arpeggiatorToolbarPanel() const { return arpeggiatorToolbarPanel_.lock(); }
    void setArpeggiatorToolbarPanel(const std::shared_ptr<ZVStripArpeggiatorToolbar>& p) { arpeggiatorToolbarPanel_ = p; }
    std::shared_ptr<platform::ui::Button> arpeggiatorMenuExpandButton() const { return arpeggiatorMenuExpandButton_.lock(); }
    void setArpeggiatorMenuExpandButton(const std::shared_ptr<platform::ui::Button>& b) { arpeggiatorMenuExpandButton_ = b; }
    std::shared_ptr<platform::ui::Button> arpeggiatorCloseButton() const { return arpeggiatorCloseButton_.lock(); }
    void setArpeggiatorCloseButton(const std::shared_ptr<platform::ui::Button>& b) { arpeggiatorCloseButton_ = b; }
    std::shared_ptr<ZVArpeggiosTableViewManager> arpeggiosTableViewManager() const { return arpeggiosTableViewManager_.lock(); }
    void setArpeggiosTableViewManager(const std::shared_ptr<ZVArpeggiosTableViewManager>& m) { arpeggiosTableViewManager_ = m; }
    std::shared_ptr<platform::ui::LayoutConstraint> arpeggiatorMenuButtonHeight() const { return arpeggiatorMenuButtonHeight_.lock(); }
    void setArpeggiatorMenuButtonHeight(const std::shared_ptr<platform::ui::LayoutConstraint>& c) { arpeggiatorMenuButtonHeight_ = c; }
    std::shared_ptr<platform::ui::LayoutConstraint> arpeggiatorMenuButtonTop() const { return arpeggiatorMenuButtonTop_.lock(); }
    void setArpeggiatorMenuButtonTop(const std::shared_ptr<platform::ui::LayoutConstraint>& c) { arpeggiatorMenuButtonTop_ = c; }
    std::shared_ptr<platform::ui::LayoutConstraint> arpeggiatorMenuButtonTrailing() const { return arpeggiatorMenuButtonTrailing_.lock(); }
    void setArpeggiatorMenuButtonTrailing(const std::shared_ptr<platform::ui::LayoutConstraint>& c) { arpeggiatorMenuButtonTrailing_ = c; }

    // ---- binding a controller's widgets to the engine (ZVControllersViewControllerSync.cpp) ----
    // Each binds the root it names (frame, engine values, widget map, delegates, recognizers) and
    // is safe to repeat; called by setType before the new code is stored.
    void synchronizeStandardKeyboard(bool big);
    void synchronizePlexaKeyboard(bool big);
    void synchronizeArpeggiator();
    void synchronizeRibbon();

    // ---- touch routing and widget delegates (own files) ----
    // Touch routing (ZVControllersViewControllerTouchRouting.cpp): the strip draws every control
    // into one Metal view, so it decides which of its recognizers follows a touch, which widget owns
    // a pan or a long press, and forwards each gesture to that widget.
    bool shouldReceiveTouch(platform::ui::GestureRecognizer& recognizer, const platform::ui::Touch& touch) override;
    // Every pair of the strip's recognizers may recognize together.
    bool shouldRecognizeSimultaneously(platform::ui::GestureRecognizer&, platform::ui::GestureRecognizer&) { return true; }
    void panWidgetGesture(platform::ui::GestureRecognizer& recognizer);
    void tapGesture(platform::ui::GestureRecognizer& recognizer);
    void doubleTapGesture(platform::ui::GestureRecognizer& recognizer);
    void longPressGesture(platform::ui::GestureRecognizer& recognizer);
    void carefulWidgetGesture(platform::ui::GestureRecognizer& recognizer);
    // Disables the eight tap recognizers and the double tap, then enables them again in the same
    // order: taps under way are cancelled.
    void resetTapGestureRecognizers();
    bool hasActiveTouches() override;

    // Widget delegates and engine calls (ZVControllersViewControllerControls.cpp).
    void voiceOn(int voice, float note, float velocity) override;
    void voiceOff(int voice) override;
    void noteForVoice(int voice, float note) override;
    void pressureForVoice(int voice, float value) override;
    void timbreForVoice(int voice, float value) override;
    void angleForVoice(int voice, float value) override;
    void allVoicesOff() override;
    // Pitch wheel: pitch bend and MIDI pitch bend; modulation wheel: mod wheel and controller 1.
    void wheelWidgetValueChanged(ZVWheelWidget& wheel) override;
    void wheelWidgetAction(ZVWheelWidget& wheel) override;
    // Releasing the modulation wheel stores the patch.
    void wheelWidgetReleased(ZVWheelWidget& wheel) override;
    // Two fingers on a knob or wheel move it in fine steps.
    bool fineControlEnabled(ZVWheelGestureRecognizer& recognizer) override;
    bool fineControlEnabled(platform::ui::GestureRecognizer& recognizer) override;
    void knobWidgetValueChanged(ZVKnobWidget& knob, ZVValueChangeType type) override;
    bool knobWidgetAction(ZVKnobWidget& knob) override;
    void knobWidgetTapped(ZVKnobWidget& knob) override;
    void switchWidgetValueChanged(ZVSwitchWidget& sw) override;
    // The switch gate: true when the engine gets the switch's value.
    bool switchWidgetAction(ZVSwitchWidget& sw) override;
    void sliderWidgetValueChanged(ZVSliderWidget& slider) override;
    void ribbonValueChanged(ZVRibbonWidget& ribbon) override;
    void tapWidgetDown(ZVTapWidget& zone) override;
    void tapWidgetUp(ZVTapWidget& zone) override;
    void panWidgetChanged(ZVPanWidget& zone) override;
    void panWidgetEnded(ZVPanWidget& zone) override;

    // Ends every note of the shown keyboard (a strip without a keyboard does nothing).
    void panic() override;
    void resetKeyboard() { panic(); }
    // The ribbon and its second value back to 0, reported to the engine.
    void resetRibbon() override;
    // Shows or hides "midi_learn" of every root, landscape and portrait.
    void enableMidiLearn(bool enable) override;
    // Step knobs: pitches when set, velocities when clear.
    void updateArpVelocityPitchSwitch(bool pitch);
    // The gap between the arpeggiator menu key and the close key under it, in points.
    static constexpr double kArpeggiatorKeyGap = 8;
    void arpeggiatorMenuButtonPressed(platform::ui::Button& button);
    void showArpeggiatorMenuPanel();
    void hideArpeggiatorMenuPanel();
    void showTopControllerCompleted();
    // Asks the main screen to hide the top strip.
    void hideControllerTop();

protected:
    // The strip as a shared pointer of one of its delegate interfaces; none when it is not one.
    template <class Delegate>
    std::shared_ptr<Delegate> selfAs() {
        return std::dynamic_pointer_cast<Delegate>(shared_from_this());
    }
    // The renderer's root widget of that name; none without a renderer or such a root.
    std::shared_ptr<ZVWidget> rootWidgetNamed(const std::string& name) const;
    // Gives every recognizer the widget owns the strip as delegate and adds it to the Metal view.
    void attachWidgetRecognizers(ZVWidget& widget);

private:
    // Touch routing and controls helpers (own files).
    CGPoint contentPointOf(platform::ui::Point inHostView) const;
    std::shared_ptr<ZVWidget> widgetUnder(const platform::ui::GestureRecognizer& recognizer) const;
    std::shared_ptr<ZVWidget> widgetAtContent(CGPoint content) const;
    bool inFrameOfNamed(const char* name, CGPoint content) const;
    void forwardPan(ZVWidget& owner, platform::ui::GestureRecognizer& recognizer);
    void moveRibbonAux(double dx);

    void makeRecognizers();
    void placeArpeggiatorMenuButton();
    // Both keyboard families: the Plexa keyboard adds its scale, correction and key width.
    void synchronizeKeyboard(bool plexa, bool big);
    void removeObservers();

    std::string location_;
    uint32_t type_ = 0;
    bool expandedKeyboard_ = false;
    double stripRoom_ = -1;
    std::shared_ptr<ZVMetalViewRenderer> renderer_;
    std::weak_ptr<ZVMetalView> metalView_;
    std::shared_ptr<ZVMetalView> ownMetalView_;  // the view the strip's own view tree shows
    std::shared_ptr<platform::DisplayLink> timer_;
    bool renderLoopPaused_ = true;
    bool setKeyboardPitchCV_ = false;
    std::shared_ptr<ZVKeyboardGestureRecognizer> keyboardGestureRecognizer_;
    std::weak_ptr<ZVWidget> currentlyPannedWidget_, currentlyLongPressedWidget_;
    CGRect frame_{};
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::weak_ptr<ZVWidgetIntegrationProtocol> wip_;

    std::weak_ptr<ZVStripArpeggiatorToolbar> arpeggiatorToolbarPanel_;
    std::weak_ptr<platform::ui::Button> arpeggiatorMenuExpandButton_, arpeggiatorCloseButton_;
    std::weak_ptr<ZVArpeggiosTableViewManager> arpeggiosTableViewManager_;
    std::weak_ptr<platform::ui::LayoutConstraint> arpeggiatorMenuButtonHeight_, arpeggiatorMenuButtonTop_,
        arpeggiatorMenuButtonTrailing_;

    std::shared_ptr<platform::ui::PanGestureRecognizer> panGestureRecognizer_;
    TapRecognizers tapGestureRecognizers_;
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> carefulWidgetGestureRecognizer_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> doubleTapGestureRecognizer_;
    std::shared_ptr<platform::ui::LongPressGestureRecognizer> longPressGestureRecognizer_;

    // Observers: the process-wide centre's, and the main screen's centre with its tokens.
    std::vector<platform::NotificationCenter::Token> processObservers_;
    platform::NotificationCenter* screenCentre_ = nullptr;
    std::vector<platform::NotificationCenter::Token> screenObservers_;
};
