// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVTapTempoButton.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <map>

#include "Notifications.h"
#include "ScreenNotifications.h"
#include "Utils.h"
#include "ZVEngineFacade.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/ApplicationNotifications.h"
#include "foundation/DeviceInfo.h"
#include "foundation/MainQueue.h"
#include "foundation/UndoManager.h"
#include "ui/canvas/Canvas.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/text/Label.h"
#include "ui/text/TextUtf8.h"

using platform::ui::AttributedString;
using platform::ui::Color;
using platform::ui::GestureState;
using platform::ui::Point;
using platform::ui::Rect;

// What deferred work and the link reach: the control while it lives, nothing after.
struct ZVTapTempoButton::Handle {
    // Set when the button is built and nulled in its destructor. Callbacks lock the Handle first
    // and then test this pointer, because a lock can succeed while the button is already going
    // away.
    ZVTapTempoButton* button;
};

namespace {

// Answers of an absent engine (before set-up), as the facade gives them.
constexpr float kTapButtonIdleTempo = 120.0f;

// Controls registered with the tempo link, by token: the link carries only the token, so a
// callback that arrives after its control is gone finds nothing. Main thread only.
std::map<uintptr_t, std::weak_ptr<ZVTapTempoButton::Handle>>& tapButtonLinkRegistry() {
    // Entries hold weak pointers, so being registered keeps no Handle alive; withdrawLink() erases
    // the entry.
    static std::map<uintptr_t, std::weak_ptr<ZVTapTempoButton::Handle>> registry;
    return registry;
}
// Starts at 1 because 0 means "no token", both in linkToken_ and in gTapButtonRegisteredLinkToken.
uintptr_t gTapButtonNextLinkToken = 1;
// The token the engine holds now (it keeps one callback, the last registered).
uintptr_t gTapButtonRegisteredLinkToken = 0;

// A cancelled or failed drag counts as over too: handleTempoPan() then keeps the tempo reached
// instead of going back to the starting one.
bool tapButtonGestureOver(GestureState s) {
    return s == GestureState::ended || s == GestureState::cancelled || s == GestureState::failed;
}

// The leading number of a text, read in the C locale whatever the user's locale says; text that
// does not begin with a number, and "nan", read 0.
double tapButtonLeadingNumber(const std::string& text) {
    // Made once and kept for the life of the process. In a locale with a decimal comma, plain
    // strtod would stop at the point and read "120.50" as 120; it serves as the fallback if
    // newlocale fails.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const double value = cLocale ? strtod_l(text.c_str(), nullptr, cLocale) : std::strtod(text.c_str(), nullptr);
    // NaN has to stop here, since std::clamp compares false against it and would hand it through.
    // Infinity does pass: tapButtonBounded() brings it to a bound, and handleTempoPan() tests for
    // it.
    return std::isnan(value) ? 0.0 : value;
}

float tapButtonBounded(double bpm) {
    // Clamped as a double and narrowed afterwards, so a huge typed number becomes kMaximumTempo
    // and never an overflowed float.
    return float(std::clamp(bpm, double(ZVTapTempoButton::kMinimumTempo), double(ZVTapTempoButton::kMaximumTempo)));
}

// A touch on the button counts at touch-down; the recogniser never recognises, so the button's
// own highlight tracking and other recognisers go on as usual.
class TapTempoTouchDown : public platform::ui::GestureRecognizer {
public:
    explicit TapTempoTouchDown(std::function<void()> onDown) : onDown_(std::move(onDown)) {}
    void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::TouchEvent&) override {
        // One tap per finger that lands; a second finger of the same hand is a tap of its own.
        for (size_t i = 0; i < touches.size(); ++i)
            if (onDown_) onDown_();
    }

private:
    std::function<void()> onDown_;
};

// Holds the tempo control's views and places them from the dialog's constraints. The dialog hangs
// below the view's bottom edge, so hits there reach it while it is shown.
class TempoControlView : public platform::ui::ViewNode {
public:
    using ViewNode::ViewNode;
    ZVTempoControl parts;

    void layoutSubviews() override {
        // The button is a square as high as the view, then comes a gap of 4, and the display takes
        // the rest. For a view of 160 by 30 the button covers x 0 to 30, the display 34 to 160,
        // and the close button 130 to 160, over the display's right end.
        const double w = frame().width, h = frame().height;
        const double display = std::max(0.0, w - h - 4);
        if (parts.button) parts.button->setFrame({{0, 0}, h, h});
        if (parts.bpmArea) parts.bpmArea->setFrame({{h + 4, 0}, display, h});
        if (parts.label) parts.label->setFrame({{0, 0}, display, h});
        if (parts.bracket) parts.bracket->setFrame({{h + 4, 0}, display, h + ZVTapTempoButton::kDialogOverlap});
        if (parts.closeButton) parts.closeButton->setFrame({{w - h, 0}, h, h});
        // The two constraint constants are the source of the dialog's place; a frame set on the
        // dialog directly would be lost at the next layout. To move the dialog, change a constant
        // and lay this view out again.
        const double top = parts.dialogTop ? parts.dialogTop->constant() : 0;
        const double height = parts.dialogHeight ? parts.dialogHeight->constant() : 0;
        if (parts.dialog) parts.dialog->setFrame({{h + 4, h + top}, display, std::max(0.0, height)});
        // Placed in the dialog's own coordinates, with a margin of 8 at the sides and 6 above and
        // below.
        if (parts.field) parts.field->setFrame({{8, 6}, std::max(0.0, display - 16), std::max(0.0, height - 12)});
    }
    bool hitTest(Point local) const override {
        if (bounds().contains(local)) return true;
        auto dialog = parts.dialog;
        // The dialog's frame is in this view's coordinates, as the point is, so no conversion is
        // needed. A hidden dialog takes no hits, which leaves the area below the toolbar to
        // whatever lies there.
        return dialog && !dialog->isHidden() && dialog->frame().contains(local);
    }
};

// The bracket that joins the display to the open dialog: two sides and the top, open below.
class TempoDialogBracket : public platform::ui::ViewNode {
public:
    using ViewNode::ViewNode;
    void draw(platform::ui::Canvas& canvas, Rect) override {
        const Rect b = bounds();
        canvas.setStrokeColor(Color{0.176, 0.18, 0.188, 1});
        canvas.setLineWidth(4);
        // The line is 4 wide and centred on its path, so a path 2 in from the edges keeps the
        // whole stroke inside the bounds.
        canvas.beginPath();
        canvas.moveTo({2, b.height});
        canvas.lineTo({2, 2});
        canvas.lineTo({b.width - 2, 2});
        canvas.lineTo({b.width - 2, b.height});
        canvas.strokePath();
    }
};

}  // namespace

// ---- the tempo display label --------------------------------------------------------------------

void ZVTempoValueLabel::setTempoText(const std::string& text) { setAttributedTempoText(AttributedString(text)); }

void ZVTempoValueLabel::setAttributedTempoText(AttributedString text) {
    // The plain text and the attributed copy are set together because draw() compares them. If
    // someone later calls setText() alone, the two differ and the old colours are not used.
    setText(text.string());
    attributed_ = std::move(text);
    setNeedsDisplay();
}

void ZVTempoValueLabel::draw(platform::ui::Canvas& canvas, Rect dirty) {
    // Without colours, or with colours that belong to an earlier text, the ordinary label drawing
    // does the work.
    if (attributed_.string() != text() || !attributed_.hasAttributes()) {
        LabelView::draw(canvas, dirty);
        return;
    }
    // One colour per character, later runs winning; then the text is drawn piece by piece, each
    // piece placed after the width of the text before it, the whole aligned as the label says.
    const std::string& s = attributed_.string();
    const Color base = textColor().value_or(Color::black());
    const size_t count = platform::ui::detail::characterCount(s);
    // Indexed by character, not by byte, as the runs are; byteOffsetOfCharacter() turns an index
    // into a byte position when a piece is cut out. Runs reaching past the end are cut at count.
    std::vector<Color> colours(count, base);
    for (const auto& run : attributed_.runs())
        if (run.attributes.foregroundColor)
            for (size_t i = run.location; i < std::min(count, run.location + run.length); ++i) colours[i] = *run.attributes.foregroundColor;
    const platform::ui::Font f = font();
    auto width = [&](const std::string& piece) {
        return platform::ui::measureText(AttributedString(piece), f, {}, 0, 1e6).width;
    };
    const Rect b = bounds();
    const double total = width(s);
    double x = textAlignment() == platform::ui::TextAlignment::Center ? (b.width - total) / 2
               : textAlignment() == platform::ui::TextAlignment::Right ? b.width - total
                                                                        : 0;
    size_t begin = 0, byteBegin = 0;
    while (begin < count) {
        // Neighbouring characters of one colour go out as one piece. "120.00" with its first five
        // characters white and the last one dim is drawn in two calls, "120.0" and "0".
        size_t end = begin + 1;
        while (end < count && colours[end] == colours[begin]) ++end;
        const size_t byteEnd = platform::ui::detail::byteOffsetOfCharacter(s, end);
        const std::string piece = s.substr(byteBegin, byteEnd - byteBegin);
        const double w = width(piece);
        // The rectangle is one unit wider than the measured piece, but x moves on by the bare
        // width, so the pieces stay adjacent.
        canvas.drawText(piece, f, colours[begin], Rect{{x, 0}, w + 1, b.height}, platform::ui::TextAlignment::Left, 1);
        x += w;
        begin = end;
        byteBegin = byteEnd;
    }
}

// ---- the control ------------------------------------------------------------------------------

ZVTapTempoButton::ZVTapTempoButton(Rect frame) : Button(frame), handle_(std::make_shared<Handle>(Handle{this})) {
    // The title never shows: the button draws itself.
    setTitleColor(Color{0, 0, 0, 0}, platform::ui::ControlStateNormal);
    setTitleColor(Color{0, 0, 0, 0}, platform::ui::ControlStateHighlighted);
    // The closures reach the button through the handle instead of capturing this, so one that runs
    // late finds nothing and returns.
    std::weak_ptr<Handle> weak = handle_;
    addGestureRecognizer(std::make_shared<TapTempoTouchDown>([weak] {
        if (auto h = weak.lock(); h && h->button) h->button->tempoTap();
    }));
    // A drag across the button steps the tempo (its touch-down has tapped already).
    auto pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    pan->addTarget([weak](platform::ui::GestureRecognizer& g) {
        if (auto h = weak.lock(); h && h->button) h->button->handleTempoPanGesture(static_cast<platform::ui::PanGestureRecognizer&>(g));
    });
    addGestureRecognizer(pan);
}

ZVTapTempoButton::~ZVTapTempoButton() {
    // Whatever was registered elsewhere under this button's address is taken back here: observers,
    // the link callback, undo steps and the field's delegate. A new registration that passes this
    // must be undone here as well.
    removeObservers();
    withdrawLink();
    // Undo steps that would set the tempo through this control go with it.
    if (auto uip = uip_.lock())
        if (auto* undo = uip->mainUndoManager()) undo->removeAllActions(this);
    // The field may have been given another delegate since; that one is left in place.
    if (auto field = tempoField_.lock())
        if (field->delegate() == this) field->setDelegate(nullptr);
    handle_->button = nullptr;
}

std::string ZVTapTempoButton::formatTempo(float bpm) {
    char buf[64];
    // Two decimals match the finest drag level, hundredths, so no step is lost when
    // handleTempoPan() reads the text back. The buffer holds even the largest float, which has 39
    // digits before the point.
    std::snprintf(buf, sizeof buf, "%.2f", double(bpm));
    return buf;
}

ZVEngineFacade* ZVTapTempoButton::engine() const {
    // Null once the screen is gone or while it has no engine, so callers test the result each time
    // and do not keep it.
    auto uip = uip_.lock();
    return uip ? uip->vizer() : nullptr;
}

float ZVTapTempoButton::engineTempo() const {
    auto* e = engine();
    return e ? e->getTempo() : kTapButtonIdleTempo;
}

void ZVTapTempoButton::setup() {
    // With the count at 0 the next tap opens a new run, whatever tempoTapLast_ holds.
    tapTempo_.reset();
    tapCount_ = 0;
    tempoTapLast_ = 0;
    tempoPanLastUpdate_ = 0;
    isTracking_ = false;
    setTitleColor(Color{0, 0, 0, 0}, platform::ui::ControlStateNormal);
    setTitleColor(Color{0, 0, 0, 0}, platform::ui::ControlStateHighlighted);
    if (auto dialog = tempoDialogView_.lock()) {
        dialog->setClipsToBounds(false);
        dialog->setBorderColor(Color{0.176, 0.18, 0.188, 1});
        dialog->setBorderWidth(4);
        dialog->setShadowColor(Color::black());
        dialog->setShadowOffset({0, 5});
        dialog->setShadowOpacity(1);
        dialog->setShadowRadius(5);
    }
    if (auto field = tempoField_.lock()) field->setDelegate(this);

    // Lets setup() run more than once: the old registrations go before the new ones are made, or a
    // notification would arrive twice.
    removeObservers();
    std::weak_ptr<Handle> weak = handle_;
    // Builds an observer from a member function that takes no arguments. The observer checks the
    // handle before it calls, so a notification that comes after the button's end does nothing.
    auto call = [weak](void (ZVTapTempoButton::*method)()) {
        return [weak, method](const platform::Notification&) {
            if (auto h = weak.lock(); h && h->button) (h->button->*method)();
        };
    };
    auto uip = uip_.lock();
    if (auto* centre = uip ? uip->notificationCenter() : nullptr) {
        // Remembered so that removeObservers() can tell whether the screen still has the centre
        // the tokens came from.
        observedCentre_ = centre;
        appRunningToken_ = centre->addObserver(ZVAppFullyRunning, call(&ZVTapTempoButton::setupLink));
        // The session turned on or off while the program runs: attach, or let it go.
        linkChangedToken_ = centre->addObserver(ZVLinkSessionChangedNotification, [weak](const platform::Notification&) {
            auto h = weak.lock();
            if (!h || !h->button) return;
            auto* e = h->button->engine();
            // setupLink() may run again while already attached, as it keeps its token;
            // withdrawLink() does nothing when there is none.
            if (e && e->getLinkRef()) h->button->setupLink();
            else h->button->withdrawLink();
        });
        tempoChangedToken_ = centre->addObserver(ZVTempoChangedNotification, call(&ZVTapTempoButton::tempoChanged));
    }
    // This one uses the default centre, so it is registered even with no screen, and removed apart
    // from the others.
    orientationToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::ApplicationDidChangeStatusBarOrientationNotification, call(&ZVTapTempoButton::orientationChanged));
}

void ZVTapTempoButton::removeObservers() {
    // The private centre belongs to the screen: when the screen is gone, so are its observers.
    auto uip = uip_.lock();
    // observedCentre_ is a raw pointer that may outlive its centre. It is compared with the live
    // screen's centre first and followed only when they match.
    if (observedCentre_ && uip && uip->notificationCenter() == observedCentre_) {
        observedCentre_->removeObserver(appRunningToken_);
        observedCentre_->removeObserver(linkChangedToken_);
        observedCentre_->removeObserver(tempoChangedToken_);
    }
    // Pointer and tokens are cleared so that a second call, such as the destructor's after one
    // from setup(), removes nothing twice.
    observedCentre_ = nullptr;
    appRunningToken_ = tempoChangedToken_ = linkChangedToken_ = 0;
    if (orientationToken_) platform::NotificationCenter::defaultCenter().removeObserver(orientationToken_);
    orientationToken_ = 0;
}

// ---- tap tempo ----------------------------------------------------------------------------------

void ZVTapTempoButton::registerUndo(float bpm) {
    auto uip = uip_.lock();
    auto* undo = uip ? uip->mainUndoManager() : nullptr;
    if (!undo) return;
    std::weak_ptr<Handle> weak = handle_;
    // Registered with this as the target, which is how the destructor finds these steps to remove
    // them. Running one calls internalSetTempo(), and that registers the opposite step in turn.
    undo->registerUndo(this, [weak, bpm] {
        if (auto h = weak.lock(); h && h->button) h->button->internalSetTempo(bpm);
    });
}

void ZVTapTempoButton::tempoTap() {
    // Read before the field resigns, because textFieldDidEndEditing() uses startingTempo_ for its
    // undo step and then sets the typed tempo.
    startingTempo_ = engineTempo();
    // A tap while typing applies what was typed (and closes the dialog).
    if (auto field = tempoField_.lock(); field && field->isFirstResponder()) field->resignFirstResponder();

    const double now = getTime();
    const double gap = now - tempoTapLast_;
    tempoTapLast_ = now;
    // The very first tap starts a run whatever the clock reads: there is no earlier tap to measure.
    if (gap > kTapRunGap || tapCount_ == 0) {
        // The first tap, or one after a pause longer than kTapRunGap, has no interval to go by, so
        // it just starts the count and leaves the tempo alone.
        tapCount_ = 1;
        return;
    }
    if (!tapTempo_) {
        tapTempo_ = std::make_unique<LeakyIntegrator>();
        if (auto* e = engine()) tapTempo_->globals = e->globals();
    }
    // Two taps at one instant are as fast as taps go (60 / 0 is the upper bound).
    const float target = gap > 0 ? float(60.0 / gap) : kMaximumTempo;
    // A gap of 0.5 s asks for 60 / 0.5 = 120. A gap of zero or less has already become
    // kMaximumTempo, so there is no division by zero.
    tapTempo_->target = std::clamp(target, kMinimumTempo, kMaximumTempo);
    // The weight of a new interval falls as the run goes on: 1 at the second tap, 1/2 at the
    // third, 1/3 at the fourth, and 1/8 from the ninth on. Long runs settle but still follow a
    // change.
    tapTempo_->coefficient = 1.0f / std::clamp(float(tapCount_), 1.0f, 8.0f);
    tapTempo_->step();
    const int32_t before = tapCount_;
    // Stops at the top value, as one more would overflow a signed integer.
    if (tapCount_ < INT32_MAX) ++tapCount_;
    // The second tap has fed the integrator but sets nothing yet; the third tap of a run is the
    // first to change the tempo.
    if (before < 2) return;

    registerUndo(startingTempo_);
    if (auto uip = uip_.lock())
        if (auto* undo = uip->mainUndoManager()) undo->setActionName(kUndoActionName);
    // Tapped tempos are whole numbers. setTempo() does not touch the display, so displayTempo()
    // has to follow it.
    const float bpm = std::round(tapTempo_->value);
    setTempo(bpm);
    displayTempo(bpm);
}

// ---- drag -------------------------------------------------------------------------------------

void ZVTapTempoButton::handleTempoPanGesture(platform::ui::PanGestureRecognizer& recognizer) {
    // Measured in the view the recogniser sits on, which may be this button or the tempo display:
    // both send their drags here.
    handleTempoPan(recognizer.state(), recognizer.translationInView(recognizer.view()),
                   recognizer.velocityInView(recognizer.view()));
}

void ZVTapTempoButton::handleTempoPan(GestureState state, Point translation, Point velocity) {
    if (state == GestureState::began) {
        // While this is set, tempoChanged() and linkTempoArrived() return at once, so neither
        // overwrites the tempo or the coloured digits under the finger.
        isTracking_ = true;
        startingTempo_ = engineTempo();
    }
    auto label = tempoValueLabel_.lock();
    // The tempo on display; a display that shows no number yet counts as the engine's tempo.
    float current = engineTempo();
    if (label && !label->text().empty()) {
        // Steps build on the number shown. Text with no leading number reads 0 and fails the test
        // below, as infinity does, and the engine's tempo stays in use.
        const double shown = tapButtonLeadingNumber(label->text());
        if (std::isfinite(shown) && shown > 0) current = float(shown);
    }
    const double tx = translation.x;
    const double ty = std::isfinite(translation.y) ? translation.y : 0.0;
    // Vertical distance picks the precision: under 50 units from the start gives whole steps, from
    // 50 tenths, from 100 hundredths. Up and down count alike, and the cap of 3 also keeps the
    // conversion to int in range.
    const int level = int(std::min(std::fabs(ty * 0.02) + 1.0, 3.0));
    const double unit = level == 1 ? 1.0 : level == 2 ? 0.1 : 0.01;

    // A step needs more than 3 units of sideways travel since the last one, so a trembling finger
    // changes nothing.
    if (std::isfinite(tx) && std::fabs(tempoPanLastUpdate_ - tx) > 3) {
        const double direction = float(tx - tempoPanLastUpdate_) < 0 ? -1.0 : 1.0;
        // A fling faster than any finger still ends at a bound, not at infinity.
        const double speed = std::isfinite(velocity.x) ? std::min(std::fabs(velocity.x) * 0.01, 1e6) : 1.0;
        // At least one unit per step, more when the finger is fast: a velocity of 400 gives 4,
        // which at the tenths level moves the tempo by 0.4.
        const double step = std::max(speed, 1.0) * direction;
        const float candidate = float(double(current) + step * unit);
        // Rounded to the level's own precision, so finer digits left from before are dropped. At
        // the tenths level 120.37 + 0.1 = 120.47 becomes 120.5; at the whole level 120.5 + 1 =
        // 121.5 becomes 122.
        double rounded;
        if (level == 1)
            rounded = std::trunc(double(candidate) + 0.5);
        else if (level == 2)
            rounded = std::trunc(double(candidate) * 10 + 0.5) * 0.1;
        else
            rounded = std::trunc(double(candidate) * 100 + 0.5) * 0.01;
        current = tapButtonBounded(rounded);
        // Moves on only when a step was taken, so slow travel adds up until it passes the
        // threshold.
        tempoPanLastUpdate_ = tx;
    }

    if (tapButtonGestureOver(state)) {
        // Moves during the drag register no undo, so the whole drag is one step back to the tempo
        // it began with.
        registerUndo(startingTempo_);
        if (auto uip = uip_.lock())
            if (auto* undo = uip->mainUndoManager()) undo->setActionName(kUndoActionName);
        isTracking_ = false;
        startingTempo_ = 0;
        // Shown as plain text again, which drops the dimming used during the drag.
        displayTempo(current);
        setTempo(current);
        return;
    }
    const std::string text = formatTempo(current);
    AttributedString shown(text);
    // The digits up to the level's: counted from the point (the whole part has 1 to 3 digits).
    const size_t point = std::min(text.find('.'), text.size());
    // In "120.00" the point is at 3, so the whole level lights "120", tenths "120.0" and
    // hundredths all six characters.
    const size_t lit = point + (level == 1 ? 0 : level == 2 ? 2 : 3);
    // Guards the subtraction below: if lit were past the end, the unsigned length would wrap round
    // to a huge number.
    if (text.size() >= lit) {
        Color dim = label && label->textColor() ? *label->textColor() : Color::white();
        dim.alpha = 0.2;
        shown.addAttributes(0, lit, platform::ui::TextAttributes{std::nullopt, Color::white(), std::nullopt});
        shown.addAttributes(lit, text.size() - lit, platform::ui::TextAttributes{std::nullopt, dim, std::nullopt});
    }
    showText(shown);
    // The engine follows the finger at each move, not just when the drag ends.
    setTempo(current);
}

// ---- tempo ----------------------------------------------------------------------------------

void ZVTapTempoButton::setTempo(float bpm) {
    auto* e = engine();
    // With no engine the tempo goes nowhere, yet callers still show it through displayTempo().
    if (!e) return;
    e->changeTempo(bpm);
    e->writePatchState();
}

void ZVTapTempoButton::internalSetTempo(float bpm) {
    // The inverse first, with the tempo this replaces: it becomes the redo (or the undo again).
    registerUndo(engineTempo());
    // Undoing a change from 120 to 140 has registered 140 by now and sets 120 here. In the other
    // order the step would record 120 itself and redo would do nothing.
    if (auto* e = engine()) e->changeTempo(bpm);
    displayTempo(bpm);
}

void ZVTapTempoButton::showText(const AttributedString& text) {
    if (auto label = tempoValueLabel_.lock()) label->setAttributedTempoText(text);
    // The field gets the same digits without colours, so the entry dialog opens on the tempo on
    // display.
    if (auto field = tempoField_.lock()) field->setText(text.string());
}

void ZVTapTempoButton::displayTempo(float bpm) { showText(AttributedString(formatTempo(bpm))); }

void ZVTapTempoButton::layoutSubviews() {
    Button::layoutSubviews();
    auto* e = engine();
    // Each layout also refreshes the number, so the label has a text before any notification has
    // come.
    displayTempo(e ? e->getEffectiveTempo() : kTapButtonIdleTempo);
    setNeedsDisplay();
}

// ---- following the engine and the link ----------------------------------------------------------

void ZVTapTempoButton::tempoChanged() {
    if (isTracking_) return;
    std::weak_ptr<Handle> weak = handle_;
    platform::MainQueue::shared().async([weak] {
        auto h = weak.lock();
        if (!h || !h->button) return;
        // The tempo is read when the block runs, not when the notification came, so of several
        // queued blocks the last shows the newest value.
        auto* e = h->button->engine();
        h->button->displayTempo(e ? e->getEffectiveTempo() : kTapButtonIdleTempo);
    });
}

void ZVTapTempoButton::setupLink() {
    auto* e = engine();
    if (!e || !e->getLinkRef()) return;
    displayTempo(e->getTempo());
    // A button that is already attached keeps its token, and its registry entry is simply written
    // again.
    if (!linkToken_) linkToken_ = gTapButtonNextLinkToken++;
    tapButtonLinkRegistry()[linkToken_] = handle_;
    gTapButtonRegisteredLinkToken = linkToken_;
    // The context is a number dressed as a pointer and must not be dereferenced;
    // onSessionTempoChanged() turns it back into the token.
    e->setLinkSessionTempoCallback(&ZVTapTempoButton::onSessionTempoChanged, reinterpret_cast<void*>(linkToken_));
}

void ZVTapTempoButton::withdrawLink() {
    if (!linkToken_) return;
    tapButtonLinkRegistry().erase(linkToken_);
    // Two buttons may have attached, say with tokens 1 and 2. When the first leaves, the engine
    // holds token 2, and clearing the callback would cut off the second.
    if (gTapButtonRegisteredLinkToken == linkToken_) {
        gTapButtonRegisteredLinkToken = 0;
        if (auto* e = engine()) e->setLinkSessionTempoCallback(nullptr, nullptr);
    }
    // The next setupLink() takes a fresh number, so a callback still queued under the old token
    // finds no entry.
    linkToken_ = 0;
}

void ZVTapTempoButton::onSessionTempoChanged(double tempo, void* context) {
    const uintptr_t token = reinterpret_cast<uintptr_t>(context);
    // The registry belongs to the main thread, so the lookup waits until the block runs there; out
    // here only the two plain values are touched.
    platform::MainQueue::shared().async([tempo, token] {
        auto& registry = tapButtonLinkRegistry();
        auto it = registry.find(token);
        if (it == registry.end()) return;
        if (auto h = it->second.lock(); h && h->button) h->button->linkTempoArrived(tempo);
    });
}

void ZVTapTempoButton::linkTempoArrived(double tempo) {
    if (isTracking_) return;
    // A session tempo that no float holds is no tempo.
    if (!std::isfinite(tempo) || std::fabs(tempo) > double(FLT_MAX)) return;
    auto* e = engine();
    // A session that reports the tempo already in force changes nothing, so the engine is not told
    // again.
    if (tempo == double(e ? e->getEffectiveTempo() : kTapButtonIdleTempo)) return;
    // A tempo from the session goes in by setActiveTempo() and, unlike a tap or a drag, leaves no
    // undo step and does not call writePatchState().
    if (e) e->setActiveTempo(float(tempo));
    displayTempo(float(tempo));
}

bool ZVTapTempoButton::isPhonePortrait() {
    const platform::DeviceInfo info = platform::deviceInfo();
    // A square screen does not count as portrait.
    return info.idiom == platform::UserInterfaceIdiom::phone && info.mainScreen.height > info.mainScreen.width;
}

void ZVTapTempoButton::orientationChanged() {
    // Closed without animation; the completion step also hides the display area, which phone
    // portrait does not show.
    if (isPhonePortrait()) hideTempoDialogImmediately();
}

// ---- entry dialog -------------------------------------------------------------------------------

namespace {
// The dialog's constraints are read by the view that holds it.
void tapButtonLayOutDialog(const std::shared_ptr<platform::ui::ViewNode>& dialog) {
    if (!dialog) return;
    if (auto* holder = dialog->superview()) {
        // A changed constant moves nothing until the holder lays itself out. Forcing that at once
        // fixes the starting place before an animation and, inside an animation block, makes the
        // slide part of it.
        holder->setNeedsLayout();
        holder->layoutIfNeeded();
    }
}
}  // namespace

bool ZVTapTempoButton::tempoDialogShown() const {
    auto dialog = tempoDialogView_.lock();
    // Still true while the dialog slides shut, because it is hidden only at the end of that
    // animation.
    return dialog && !dialog->isHidden();
}

void ZVTapTempoButton::handleTempoDialogTapGesture(platform::ui::GestureRecognizer&) {
    if (tempoDialogShown())
        hideTempoDialog();
    else
        showTempoDialog();
}

void ZVTapTempoButton::showTempoDialog() {
    auto uip = uip_.lock();
    if (auto* centre = uip ? uip->notificationCenter() : nullptr) {
        centre->post(ZVHidePresetsPanelNotification);
        centre->post(ZVHideSettingsPanelNotification);
    }
    auto dialog = tempoDialogView_.lock();
    auto top = tempoDialogTop_.lock();
    auto height = tempoDialogHeight_.lock();
    auto area = bpmArea_.lock();
    auto close = closeTempoDialogButton_.lock();
    auto bracket = tempoDialogBracket_.lock();
    const double h = height ? height->constant() : 0;
    // Starts with the dialog's bottom edge kDialogOverlap above the view's bottom edge, tucked
    // behind the display. It is laid out there before the animation begins, so the slide has a
    // place to start from.
    if (top) top->setConstant(-(kDialogOverlap + h));
    if (dialog) dialog->setHidden(false);
    if (area) area->setHidden(false), area->setAlpha(1);
    if (close) close->setHidden(false), close->setAlpha(0);
    if (bracket) bracket->setHidden(false), bracket->setAlpha(0);
    tapButtonLayOutDialog(dialog);
    std::weak_ptr<Handle> weak = handle_;
    platform::ui::ViewNode::animate(
        kDialogAnimationSeconds,
        [=] {
            // Only the overlap stays tucked in now. The display area fades out as the close button
            // and the bracket fade in.
            if (top) top->setConstant(-kDialogOverlap);
            tapButtonLayOutDialog(dialog);
            if (area) area->setAlpha(0);
            if (close) close->setAlpha(1);
            if (bracket) bracket->setAlpha(1);
        },
        [weak](bool finished) {
            auto h = weak.lock();
            // If a hide cut this animation short, the display area is wanted again and must not be
            // hidden here.
            if (!finished || !h || !h->button) return;
            if (auto a = h->button->bpmArea_.lock()) a->setHidden(true);
        });
}

void ZVTapTempoButton::hideTempoDialog() {
    // Hiding has three parts, begin, animation and completion, which hideTempoDialogImmediately()
    // runs too; a change to one of them applies to both ways of closing.
    hideTempoDialogBegin();
    std::weak_ptr<Handle> weak = handle_;
    platform::ui::ViewNode::animate(
        kDialogAnimationSeconds,
        [weak] {
            if (auto h = weak.lock(); h && h->button) {
                h->button->hideTempoDialogAnimation();
                tapButtonLayOutDialog(h->button->tempoDialogView_.lock());
            }
        },
        [weak](bool finished) {
            // A hide cut short by another show or hide leaves the end to that one.
            if (auto h = weak.lock(); finished && h && h->button) h->button->hideTempoDialogCompletion();
        });
}

void ZVTapTempoButton::hideTempoDialogImmediately() {
    hideTempoDialogBegin();
    hideTempoDialogAnimation();
    tapButtonLayOutDialog(tempoDialogView_.lock());
    hideTempoDialogCompletion();
}

void ZVTapTempoButton::hideTempoDialogBegin() {
    // Closing with the field still in use ends the edit, so a typed tempo is applied through
    // textFieldDidEndEditing() and not dropped.
    if (auto field = tempoField_.lock(); field && field->isFirstResponder()) field->resignFirstResponder();
    if (isPhonePortrait())
        if (auto area = bpmArea_.lock()) area->setHidden(true);
}

void ZVTapTempoButton::hideTempoDialogAnimation() {
    auto height = tempoDialogHeight_.lock();
    // The same closed position that showTempoDialog() starts from; keep the two formulas alike or
    // the dialog will jump when it opens.
    if (auto top = tempoDialogTop_.lock()) top->setConstant(-(kDialogOverlap + (height ? height->constant() : 0)));
    if (auto area = bpmArea_.lock()) area->setAlpha(1);
    if (auto close = closeTempoDialogButton_.lock()) close->setAlpha(0);
    if (auto bracket = tempoDialogBracket_.lock()) bracket->setAlpha(0);
}

void ZVTapTempoButton::hideTempoDialogCompletion() {
    // Hidden last, once out of sight. From then on tempoDialogShown() is false and the holder's
    // hit test no longer reaches below its edge.
    if (auto dialog = tempoDialogView_.lock()) dialog->setHidden(true);
    if (auto close = closeTempoDialogButton_.lock()) close->setHidden(true);
    if (auto bracket = tempoDialogBracket_.lock()) bracket->setHidden(true);
    if (auto area = bpmArea_.lock()) area->setHidden(isPhonePortrait());
}

// ---- typed entry --------------------------------------------------------------------------------

void ZVTapTempoButton::textFieldDidBeginEditing(platform::ui::TextField& field) {
    // Kept for the undo step that textFieldDidEndEditing() registers.
    startingTempo_ = engineTempo();
    // Keys go to the field, not to the keyboard's notes, while it is edited.
    if (auto uip = uip_.lock()) uip->focusTextInput(&field);
}

bool ZVTapTempoButton::textFieldShouldChangeCharactersInRange(platform::ui::TextField& field, platform::ui::TextRange,
                                                              const std::string& replacement) {
    if (replacement.find('.') != std::string::npos && field.text().find('.') != std::string::npos) return false;
    // A deletion comes as an empty replacement and passes, since it contains no unwanted
    // character.
    return replacement.find_first_not_of("0123456789.") == std::string::npos;
}

bool ZVTapTempoButton::textFieldShouldReturn(platform::ui::TextField& field) {
    // Return only ends the edit; the tempo is applied in textFieldDidEndEditing(), the same way as
    // when the field loses focus otherwise.
    field.resignFirstResponder();
    return true;
}

void ZVTapTempoButton::textFieldDidEndEditing(platform::ui::TextField& field) {
    auto uip = uip_.lock();
    if (uip) uip->focusTextInput(nullptr);
    const double typed = tapButtonLeadingNumber(field.text());
    registerUndo(startingTempo_);
    if (auto* undo = uip ? uip->mainUndoManager() : nullptr) undo->setActionName(kUndoActionName);
    // An empty field reads 0 and so gives kMinimumTempo; a number above the range gives
    // kMaximumTempo. The display is then rewritten with the tempo really used.
    const float bpm = tapButtonBounded(typed);
    setTempo(bpm);
    displayTempo(bpm);
    hideTempoDialog();
}

// ---- drawing --------------------------------------------------------------------------------------

void ZVTapTempoButton::draw(platform::ui::Canvas& canvas, Rect dirty) {
    const bool lit = isHighlighted();
    const Rect b = bounds();
    canvas.save();
    canvas.setLineWidth(1);
    canvas.setStrokeColor(Color{1, 1, 1, lit ? 0.317 : 0.217});
    canvas.strokeRect(b);
    canvas.setFillColor(Color{1, 1, 1, lit ? 0.18 : 0.08});
    // The fill sits 2 inside the outline on each side, and the size stops at zero for a very small
    // button.
    canvas.fillRect(Rect{{b.origin.x + 2, b.origin.y + 2}, std::max(0.0, b.width - 4), std::max(0.0, b.height - 4)});

    const double symbol = lit ? 0.74 : 0.64;
    const Point centre{b.origin.x + b.width / 2, b.origin.y + b.height / 2};
    // Both are diameters, halved for the arcs. At a width of 30 the ring is 14 across and the dot
    // 7.5; at 12 the minimums apply, giving 7 and 4.
    const double ring = std::max(b.width * 0.5, 8.0) - 1;
    const double dot = std::max(b.width * 0.25, 4.0);
    canvas.setStrokeColor(Color{1, 1, 1, symbol});
    canvas.setFillColor(Color{1, 1, 1, symbol});
    canvas.beginPath();
    canvas.addArc(centre, ring / 2, 0, 2 * M_PI, true);
    canvas.closePath();
    canvas.strokePath();
    canvas.beginPath();
    canvas.addArc(centre, dot / 2, 0, 2 * M_PI, true);
    canvas.closePath();
    canvas.fillPath();
    // Line width and colours go back to what they were before the base class draws, whose title is
    // in a clear colour.
    canvas.restore();
    Button::draw(canvas, dirty);
}

// ---- the control as a toolbar places it -----------------------------------------------------------

ZVTempoControl makeTempoControl(Rect frame) {
    using namespace platform::ui;
    auto holder = std::make_shared<TempoControlView>(frame);
    // A reference into the holder, so filling c also gives the holder's layout the views it
    // places.
    ZVTempoControl& c = holder->parts;
    c.view = nullptr;  // set below; the holder keeps no reference to itself
    c.button = std::make_shared<ZVTapTempoButton>();
    c.bpmArea = std::make_shared<ViewNode>();
    c.label = std::make_shared<ZVTempoValueLabel>();
    c.dialog = std::make_shared<ViewNode>();
    c.field = std::make_shared<TextField>();
    c.closeButton = std::make_shared<Button>();
    c.bracket = std::make_shared<TempoDialogBracket>();
    c.dialogTop = std::make_shared<LayoutConstraint>(0);
    // 1.2 times the toolbar height but at least 40: a height of 30 gives 40, one of 50 gives 60.
    c.dialogHeight = std::make_shared<LayoutConstraint>(std::max(40.0, frame.height * 1.2));

    const double fontSize = std::max(10.0, frame.height * 0.55);
    c.label->setFont(Font::namedOrFallback("TradeGothicLTCom-BdCn20", fontSize));
    c.label->setTextColor(Color{0.72, 0.74, 0.74, 1});
    c.label->setTextAlignment(TextAlignment::Center);
    c.label->setNumberOfLines(1);
    c.bpmArea->setBackgroundColor(Color{1, 1, 1, 0.08});
    c.bpmArea->addSubview(c.label);

    c.dialog->setBackgroundColor(Color{0.07, 0.08, 0.09, 0.95});
    c.field->setFont(Font::namedOrFallback("TradeGothicLTCom-BdCn20", fontSize));
    c.field->setTextColor(Color::white());
    c.field->setTextAlignment(TextAlignment::Center);
    c.field->setKeyboardType(KeyboardType::decimalPad);
    c.dialog->addSubview(c.field);
    c.dialog->setHidden(true);

    c.closeButton->setTitle("\u2715");
    c.closeButton->setTitleColor(Color{0.72, 0.74, 0.74, 1});
    c.closeButton->setHidden(true);
    c.bracket->setHidden(true);
    // It lies over the dialog's upper strip, so it has to let touches through to what is below.
    c.bracket->setUserInteractionEnabled(false);

    // Behind the display: the dialog slides out from under the toolbar's edge.
    holder->addSubview(c.dialog);
    holder->addSubview(c.bracket);
    holder->addSubview(c.bpmArea);
    holder->addSubview(c.button);
    // Added last to be on top, as it covers the right end of the display area.
    holder->addSubview(c.closeButton);

    // The button keeps weak references to these parts; the holder's subviews and parts keep them
    // alive. setup(), which is not called here, makes the button the field's delegate and adds the
    // observers.
    auto& b = *c.button;
    b.setTempoValueLabel(c.label);
    b.setBpmArea(c.bpmArea);
    b.setTempoDialogView(c.dialog);
    b.setTempoField(c.field);
    b.setTempoDialogTop(c.dialogTop);
    b.setTempoDialogHeight(c.dialogHeight);
    b.setCloseTempoDialogButton(c.closeButton);
    b.setTempoDialogBracket(c.bracket);
    // Starts in the closed position, matching the hidden dialog.
    c.dialogTop->setConstant(-(ZVTapTempoButton::kDialogOverlap + c.dialogHeight->constant()));

    ZVAttachTempoDisplayGestures(*c.bpmArea, c.button);
    std::weak_ptr<ZVTapTempoButton> weak = c.button;
    c.closeButton->addTarget(ControlEvent::touchUpInside, [weak](Control&) {
        if (auto button = weak.lock()) button->hideTempoDialog();
    });

    // A copy, so the holder goes into the caller's struct alone; stored in its own parts it would
    // keep itself alive for ever.
    ZVTempoControl out = c;
    out.view = holder;
    return out;
}

void ZVAttachTempoDisplayGestures(platform::ui::ViewNode& display, const std::shared_ptr<ZVTapTempoButton>& button) {
    using namespace platform::ui;
    // Weak, because the display may outlive the button; gestures then do nothing.
    std::weak_ptr<ZVTapTempoButton> weak = button;
    auto pan = std::make_shared<PanGestureRecognizer>();
    pan->addTarget([weak](GestureRecognizer& g) {
        // The cast holds because this target is added to a pan recogniser and to nothing else.
        if (auto b = weak.lock()) b->handleTempoPanGesture(static_cast<PanGestureRecognizer&>(g));
    });
    display.addGestureRecognizer(pan);
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget([weak](GestureRecognizer& g) {
        // Acts once, when the tap is complete; reacting to other states as well could open the
        // dialog and close it again.
        if (auto b = weak.lock(); b && g.state() == GestureState::ended) b->handleTempoDialogTapGesture(g);
    });
    display.addGestureRecognizer(tap);
}
