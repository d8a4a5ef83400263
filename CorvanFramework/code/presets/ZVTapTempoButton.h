// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tempo field of the top toolbar: shows the engine tempo as "%06.2f" BPM and sets it by tap
// tempo (a touch on the button counts at touch-down), by dragging across the button or over the
// tempo display (whole, tenth or hundredth BPM by how far the finger has moved vertically) and by typing into a small
// entry dialog that slides out below the toolbar. It follows tempo changes made elsewhere: the
// engine's "ZV:TempoChanged" and the tempo of a tempo-link session. Every tempo the user sets can
// be undone ("tempo change").
//
// The button draws itself (a framed tap symbol); the label, the display area, the dialog with its
// entry field, close button and bracket are separate views connected as outlets.
// makeTempoControl builds the whole group as one view for a toolbar to place.
//
// Main thread only, except onSessionTempoChanged, which the link calls on its own thread and
// which only hands the tempo to the main queue.

#include <cstdint>
#include <memory>
#include <string>

#include "LeakyIntegrator.h"
#include "foundation/NotificationCenter.h"
#include "ui/gestures/GestureRecognizer.h"
#include "ui/text/AttributedString.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"
#include "ui/views/TextField.h"

namespace platform::ui {
class PanGestureRecognizer;
}
class ZVEngineFacade;
class ZVUIIntegrationProtocol;

// The tempo display: a label whose text may carry a foreground colour per range (the drag lights
// the digits it changes and dims the rest).
class ZVTempoValueLabel : public platform::ui::LabelView {
public:
    using LabelView::LabelView;
    // Plain text: the label's colour throughout.
    void setTempoText(const std::string& text);
    void setAttributedTempoText(platform::ui::AttributedString text);
    const platform::ui::AttributedString& attributedTempoText() const { return attributed_; }
    void draw(platform::ui::Canvas& canvas, platform::ui::Rect dirty) override;

private:
    platform::ui::AttributedString attributed_;
};

class ZVTapTempoButton : public platform::ui::Button, public platform::ui::TextFieldDelegate {
public:
    static constexpr float kMinimumTempo = 20.0f;
    static constexpr float kMaximumTempo = 360.0f;
    // Taps further apart start a new run.
    static constexpr double kTapRunGap = 4.0;
    static constexpr const char* kUndoActionName = "tempo change";
    // The dialog's rim overlaps the toolbar by this much when shown.
    static constexpr double kDialogOverlap = 4.0;
    static constexpr double kDialogAnimationSeconds = 0.1;

    explicit ZVTapTempoButton(platform::ui::Rect frame = {});
    ~ZVTapTempoButton() override;

    // "%06.2f": 95.5 -> "095.50".
    static std::string formatTempo(float bpm);

    // ---- outlets (weak), connected before setup()
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) { uip_ = uip; }
    void setTempoValueLabel(const std::shared_ptr<ZVTempoValueLabel>& v) { tempoValueLabel_ = v; }
    void setBpmArea(const std::shared_ptr<platform::ui::ViewNode>& v) { bpmArea_ = v; }
    void setTempoDialogView(const std::shared_ptr<platform::ui::ViewNode>& v) { tempoDialogView_ = v; }
    void setTempoField(const std::shared_ptr<platform::ui::TextField>& v) { tempoField_ = v; }
    void setTempoDialogTop(const std::shared_ptr<platform::ui::LayoutConstraint>& c) { tempoDialogTop_ = c; }
    void setTempoDialogHeight(const std::shared_ptr<platform::ui::LayoutConstraint>& c) { tempoDialogHeight_ = c; }
    void setCloseTempoDialogButton(const std::shared_ptr<platform::ui::Button>& v) { closeTempoDialogButton_ = v; }
    void setTempoDialogBracket(const std::shared_ptr<platform::ui::ViewNode>& v) { tempoDialogBracket_ = v; }
    std::shared_ptr<ZVTempoValueLabel> tempoValueLabel() const { return tempoValueLabel_.lock(); }
    std::shared_ptr<platform::ui::ViewNode> bpmArea() const { return bpmArea_.lock(); }
    std::shared_ptr<platform::ui::ViewNode> tempoDialogView() const { return tempoDialogView_.lock(); }
    std::shared_ptr<platform::ui::TextField> tempoField() const { return tempoField_.lock(); }
    std::shared_ptr<platform::ui::LayoutConstraint> tempoDialogTop() const { return tempoDialogTop_.lock(); }
    std::shared_ptr<platform::ui::LayoutConstraint> tempoDialogHeight() const { return tempoDialogHeight_.lock(); }
    std::shared_ptr<platform::ui::Button> closeTempoDialogButton() const { return closeTempoDialogButton_.lock(); }
    std::shared_ptr<platform::ui::ViewNode> tempoDialogBracket() const { return tempoDialogBracket_.lock(); }

    // Set-up once the outlets are connected: counters cleared, the dialog's look, the field's
    // delegate, the observers ("ZV:AppFullyRunning", "ZV:TempoChanged" on uip's centre, the
    // orientation change on the process-wide centre). A second call replaces the observers.
    void setup();

    // ---- tempo
    // One tap (touch-down on the button, the main screen's tap-tempo key).
    void tempoTap();
    // One event of the pan recogniser, and the same with its facts (translation and velocity in
    // points, in the recogniser's view).
    void handleTempoPanGesture(platform::ui::PanGestureRecognizer& recognizer);
    void handleTempoPan(platform::ui::GestureState state, platform::ui::Point translation, platform::ui::Point velocity);
    // Sets the engine tempo and saves the patch.
    void setTempo(float bpm);
    // The undo and redo action: registers its own inverse, sets and shows the tempo (no save).
    void internalSetTempo(float bpm);
    // The label and the entry field show "%06.2f" of the tempo.
    void displayTempo(float bpm);

    // ---- entry dialog
    // Shows the dialog when it is hidden, else hides it.
    void handleTempoDialogTapGesture(platform::ui::GestureRecognizer& recognizer);
    void showTempoDialog();
    void hideTempoDialog();
    void hideTempoDialogImmediately();
    void hideTempoDialogBegin();
    void hideTempoDialogAnimation();
    void hideTempoDialogCompletion();
    bool tempoDialogShown() const;

    // ---- following the engine and the link
    void setupLink();
    void tempoChanged();
    void orientationChanged();
    // The link's callback; any thread. The context is the control's link token, never its address.
    static void onSessionTempoChanged(double tempo, void* context);

    // ---- text field delegate (the entry field)
    void textFieldDidBeginEditing(platform::ui::TextField& field) override;
    bool textFieldShouldChangeCharactersInRange(platform::ui::TextField& field, platform::ui::TextRange range,
                                                const std::string& replacement) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    void textFieldDidEndEditing(platform::ui::TextField& field) override;

    // ---- state
    // YES while a drag is in progress (not the control's touch tracking, which Control tracks).
    bool isTracking() const { return isTracking_; }
    const LeakyIntegrator* tapTempo() const { return tapTempo_.get(); }
    int tapCount() const { return tapCount_; }
    double tempoTapLast() const { return tempoTapLast_; }
    double tempoPanLastUpdate() const { return tempoPanLastUpdate_; }
    float startingTempo() const { return startingTempo_; }

    // ---- view
    // Shows the effective tempo (a preset's tempo arrives this way) and redraws.
    void layoutSubviews() override;
    void draw(platform::ui::Canvas& canvas, platform::ui::Rect dirty) override;

    // What deferred work, undo steps and the link hold: the control while it lives, nothing after.
    struct Handle;

private:
    ZVEngineFacade* engine() const;
    float engineTempo() const;
    void removeObservers();
    void withdrawLink();
    void linkTempoArrived(double tempo);
    void registerUndo(float bpm);
    void showText(const platform::ui::AttributedString& text);
    static bool isPhonePortrait();

    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::weak_ptr<ZVTempoValueLabel> tempoValueLabel_;
    std::weak_ptr<platform::ui::ViewNode> bpmArea_;
    std::weak_ptr<platform::ui::ViewNode> tempoDialogView_;
    std::weak_ptr<platform::ui::TextField> tempoField_;
    std::weak_ptr<platform::ui::LayoutConstraint> tempoDialogTop_;
    std::weak_ptr<platform::ui::LayoutConstraint> tempoDialogHeight_;
    std::weak_ptr<platform::ui::Button> closeTempoDialogButton_;
    std::weak_ptr<platform::ui::ViewNode> tempoDialogBracket_;

    std::unique_ptr<LeakyIntegrator> tapTempo_;
    int32_t tapCount_ = 0;
    double tempoTapLast_ = 0.0;
    double tempoPanLastUpdate_ = 0.0;
    float startingTempo_ = 0.0f;
    bool isTracking_ = false;

    // Deferred work and the link reach the control through this; it dies with the control.
    std::shared_ptr<Handle> handle_;
    platform::NotificationCenter* observedCentre_ = nullptr;
    platform::NotificationCenter::Token appRunningToken_ = 0, tempoChangedToken_ = 0, orientationToken_ = 0,
                                        linkChangedToken_ = 0;
    uintptr_t linkToken_ = 0;
};

// The tempo control as a toolbar places it: one view holding the display area with the label,
// the tap button, the close button and bracket (shown while the dialog is open) and the dialog
// below the view's bottom edge. The recognisers are attached: a touch on the button taps, a drag
// across the button or over the display steps the tempo, a tap on the display toggles the dialog, the close button
// hides it. The caller sets the button's uip and calls setup().
struct ZVTempoControl {
    std::shared_ptr<platform::ui::ViewNode> view;
    std::shared_ptr<ZVTapTempoButton> button;
    std::shared_ptr<ZVTempoValueLabel> label;
    std::shared_ptr<platform::ui::ViewNode> bpmArea;
    std::shared_ptr<platform::ui::ViewNode> dialog;
    std::shared_ptr<platform::ui::TextField> field;
    std::shared_ptr<platform::ui::Button> closeButton;
    std::shared_ptr<platform::ui::ViewNode> bracket;
    std::shared_ptr<platform::ui::LayoutConstraint> dialogTop;
    std::shared_ptr<platform::ui::LayoutConstraint> dialogHeight;
};
// `frame`: the control's place in the toolbar; the button is a square of the frame's height at
// its left, the display fills the rest.
ZVTempoControl makeTempoControl(platform::ui::Rect frame);
// Makes `display` the control's tempo display: a drag over it steps the tempo, a tap on it opens
// or closes the entry dialog.
void ZVAttachTempoDisplayGestures(platform::ui::ViewNode& display, const std::shared_ptr<ZVTapTempoButton>& button);
