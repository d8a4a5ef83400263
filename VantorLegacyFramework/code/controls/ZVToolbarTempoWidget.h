// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The toolbar's tempo display (layout element `ToolbarTempo`): shows the engine tempo as
// "%06.2f" BPM and changes it by tap tempo, by dragging over it (whole, tenth or hundredth BPM by
// how far the finger travels vertically) or by typing on the number pad of a hidden text field.
// A tap opens its dialog, made of children the layout places: a background, a close button, an
// input box with its text, and the tap button. It follows tempo changes made elsewhere: restored
// states, engine tempo changes and the tempo link shared with other applications.
//
// Main thread only, except onSessionTempoChanged, which the link calls on its own thread and which
// only hands the tempo to the main queue.

#include <cstdint>
#include <memory>
#include <string>

#include "LeakyIntegrator.h"
#include "ZVImageWidget.h"
#include "ZVSwitchWidget.h"
#include "foundation/NotificationCenter.h"
#include "ui/gestures/GestureRecognizer.h"
#include "ui/text/AttributedString.h"
#include "ui/views/TextField.h"

namespace platform::ui {
class PanGestureRecognizer;
class Toolbar;
}
class ZVEngineFacade;
class ZVTextWidget;
class ZVToolbarItemWidgetDelegate;

class ZVToolbarTempoWidget : public ZVImageWidget, public ZVSwitchWidgetDelegate, public platform::ui::TextFieldDelegate {
public:
    static constexpr float kMinimumTempo = 20.0f;
    static constexpr float kMaximumTempo = 360.0f;
    // Taps further apart than this start a new series.
    static constexpr double kTapSeriesGap = 4.0;

    explicit ZVToolbarTempoWidget(WipRef wip = {});
    ~ZVToolbarTempoWidget() override;

    static std::shared_ptr<ZVToolbarTempoWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // A tempo as the display shows it: "%06.2f" (95.5 -> "095.50").
    static std::string formatTempo(float bpm);

    // Notifications and the tempo link.
    void setupLink();
    void savedStateRestored();
    void tempoChanged();
    // The link's tempo callback; any thread. The context is the widget's link token.
    static void onSessionTempoChanged(double tempo, void* context);

    // Display.
    void displayTempo(float bpm);
    void setTempoText(const std::string& text);
    void setTempoAttributedText(const platform::ui::AttributedString& text);

    // Writes the tempo to the engine and saves the patch.
    void setTempo(float bpm);
    void handleTempoTap();

    // Dialog.
    void open();
    void close();
    bool isOpen() const { return open_; }

    // Gestures forwarded by the owner. The tap opens the dialog, or, while open, starts typing
    // (inside the input box) or closes it.
    void tapGesture(platform::ui::GestureRecognizer& recognizer);
    void tapInContent(CGPoint point);
    bool panGesture(platform::ui::PanGestureRecognizer& recognizer);
    // The same with the gesture's facts (translation and velocity in the recognizer's view).
    bool panGesture(platform::ui::GestureState state, CGPoint translation, CGPoint velocity);

    // ZVSwitchWidgetDelegate: the close and tap buttons.
    void switchWidgetValueChanged(ZVSwitchWidget& sw) override;
    bool switchWidgetAction(ZVSwitchWidget&) override { return true; }

    // Typing on the number pad of the hidden field (made on the first framesUpdated, and put in
    // the host view of the Metal view the widget is shown in; it leaves with the widget).
    void handleKeyboardInput();
    void cancelNumberPad();
    void doneWithNumberPad();
    void textFieldUpdated();
    bool textFieldShouldBeginEditing(platform::ui::TextField& field) override;
    bool textFieldShouldChangeCharactersInRange(platform::ui::TextField& field, platform::ui::TextRange range,
                                                const std::string& replacement) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    void textFieldDidEndEditing(platform::ui::TextField& field) override;
    bool textFieldShouldClear(platform::ui::TextField&) override { return true; }
    bool textFieldShouldEndEditing(platform::ui::TextField&) override { return true; }
    const std::shared_ptr<platform::ui::TextField>& hiddenField() const { return hiddenField_; }
    const std::shared_ptr<platform::ui::Toolbar>& numberToolbar() const { return numberToolbar_; }

    // Toolbar-item look-alikes; the tempo display is never a selected item and nothing calls its
    // delegate.
    bool selected() const { return false; }
    void setSelected(bool) {}
    std::shared_ptr<ZVToolbarItemWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZVToolbarItemWidgetDelegate>& d) { delegate_ = d; }

    // State, for the owner and tests.
    const LeakyIntegrator* tapTempo() const { return tapTempo_.get(); }
    int tapCount() const { return tapCount_; }
    bool isTracking() const { return isTracking_; }
    float startingTempo() const { return startingTempo_; }
    double tempoPanLastUpdate() const { return tempoPanLastUpdate_; }
    std::shared_ptr<ZVImageWidget> openRect() const { return openRect_.lock(); }
    std::shared_ptr<ZVSwitchWidget> hideButton() const { return hideButton_.lock(); }
    std::shared_ptr<ZVImageWidget> inputRect() const { return inputRect_.lock(); }
    std::shared_ptr<ZVTextWidget> inputText() const { return inputText_.lock(); }
    std::shared_ptr<ZVSwitchWidget> tapButton() const { return tapButton_.lock(); }

    // ZVWidget.
    void configure(ZVMetalViewRenderer* renderer) override;
    void framesUpdated() override;

private:
    ZVEngineFacade* engine() const;
    // Writes the tempo to the engine without saving the patch (drag steps).
    void sendTempo(float bpm);
    void showDialogChildren(bool shown);
    void removeObservers();
    void linkTempoArrived(double tempo);

    void makeKeyboardPlumbing();
    void attachHiddenField();

    std::unique_ptr<LeakyIntegrator> tapTempo_;
    std::shared_ptr<platform::ui::TextField> hiddenField_;
    std::shared_ptr<platform::ui::Toolbar> numberToolbar_;
    std::weak_ptr<ZVImageWidget> openRect_;
    std::weak_ptr<ZVSwitchWidget> hideButton_;
    std::weak_ptr<ZVImageWidget> inputRect_;
    std::weak_ptr<ZVTextWidget> inputText_;
    std::weak_ptr<ZVSwitchWidget> tapButton_;
    bool open_ = false;
    float startingTempo_ = 0.0f;
    double tempoTapLast_ = 0.0;
    int tapCount_ = 0;
    bool isTracking_ = false;
    double tempoPanLastUpdate_ = 0.0;
    std::weak_ptr<ZVToolbarItemWidgetDelegate> delegate_;

    // Observers on the screen's centre (kept to remove them with the widget).
    platform::NotificationCenter* observedCentre_ = nullptr;
    platform::NotificationCenter::Token appRunningToken_ = 0, restoredToken_ = 0, tempoChangedToken_ = 0;
    // The hidden field's text-change observer on the process-wide centre.
    platform::NotificationCenter::Token textChangeToken_ = 0;
    // The token the link callback carries as its context; 0 while unregistered.
    uintptr_t linkToken_ = 0;
};
