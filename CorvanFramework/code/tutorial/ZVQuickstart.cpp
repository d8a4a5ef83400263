// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVQuickstart.h"

#include <algorithm>
#include <cmath>

#include "ZVCorvanViewController.h"
#include "ZVGestureViews.h"
#include "ZVLog.h"
#include "ZVSettingsControls.h"
#include "foundation/UserDefaults.h"
#include "ui/text/AttributedString.h"
#include "ui/text/Label.h"

using platform::ui::Color;
using platform::ui::Font;
using platform::ui::LabelView;
using platform::ui::Rect;
using platform::ui::ViewNode;

namespace {

// Builds the quick-start overlay, lays it out and puts it on the main screen. A table of six
// steps, chosen by device type, supplies the pictures and texts when the boxes are made, and the
// layout pass reads it again to measure the texts and size the pictures, so box order and table
// order must agree. The view tree owns the shown overlay while the presenter only watches it
// through a weak pointer. Closing fades the overlay out and then takes it from its parent, after
// which a new request builds a fresh one.
struct QuickstartStepText {
    ZVGesture gesture;
    bool flipped;
    const char* headline;
    const char* text;
};

// In reading order: playing the controls first, then finding one's way round the panel.
constexpr QuickstartStepText kQuickstartSteps[ZVQuickstartView::kSteps] = {
    {ZVGesture::oneFingerTap, false, "TAP", "Flip a switch or press a button on the panel."},
    {ZVGesture::oneFingerSwipeDown, false, "DRAG UP AND DOWN", "Turn a knob. Drag from a jack to patch a cable."},
    {ZVGesture::oneFingerSwipeLeft, true, "SWIPE IN FROM THE EDGE",
     "From the left edge of the screen: the keyboard and controllers."},
    {ZVGesture::twoFingerPinch, false, "PINCH", "Zoom out to see the whole panel."},
    {ZVGesture::twoFingerSpread, false, "SPREAD", "Zoom in on a module."},
    {ZVGesture::twoFingerPan, false, "DRAG WITH TWO FINGERS", "Move around the panel."},
};
// The same steps with a mouse and a keyboard: what the desktop program turns into each gesture.
constexpr QuickstartStepText kQuickstartDesktopSteps[ZVQuickstartView::kSteps] = {
    {ZVGesture::oneFingerTap, false, "CLICK", "Flip a switch or press a button on the panel."},
    {ZVGesture::oneFingerSwipeDown, false, "DRAG UP AND DOWN", "Turn a knob. Drag from a jack to patch a cable."},
    {ZVGesture::oneFingerSwipeLeft, true, "LEFT EDGE OR SIDEBAR",
     "Drag in from the left edge or click a sidebar key: the keyboard and controllers."},
    {ZVGesture::twoFingerPinch, false, "CTRL + WHEEL DOWN", "Zoom out to see the whole panel."},
    {ZVGesture::twoFingerSpread, false, "CTRL + WHEEL UP", "Zoom in on a module."},
    {ZVGesture::twoFingerPan, false, "WHEEL", "Move around the panel; tilt the wheel to go sideways."},
};

// Returns a reference to the whole array rather than a pointer, so the length stays in the type
// and callers can loop over it directly.
const QuickstartStepText (&quickstartSteps())[ZVQuickstartView::kSteps] {
    return ZVDevice::type() == ZVDeviceTypes::Mac ? kQuickstartDesktopSteps : kQuickstartSteps;
}

const Color kQuickstartScrim{0.03, 0.03, 0.035, 0.9};
const Color kQuickstartBoxFill{0.12, 0.12, 0.13, 0.97};
const Color kQuickstartText{0.80, 0.80, 0.79, 1};

// The lambda is templated on the concrete view class because setFlipped() belongs to those classes
// and has to be called before the cast to ViewNode. A new gesture needs its own case here: the
// result after the switch is null, and makeQuickstartView() adds whatever it gets to the box
// without a check.
std::shared_ptr<ViewNode> makeQuickstartGestureView(ZVGesture gesture, bool flipped) {
    auto make = [flipped]<class V>() {
        auto view = std::make_shared<V>();
        view->setFlipped(flipped);
        view->setUserInteractionEnabled(false);
        return std::static_pointer_cast<ViewNode>(view);
    };
    switch (gesture) {
        case ZVGesture::oneFingerTap: return make.operator()<ZVOneFingerTapGestureView>();
        case ZVGesture::oneFingerSwipeDown: return make.operator()<ZVOneFingerSwipeDownGestureView>();
        case ZVGesture::oneFingerSwipeLeft: return make.operator()<ZVOneFingerSwipeLeftGestureView>();
        case ZVGesture::twoFingerPinch: return make.operator()<ZVTwoFingerPinchGestureView>();
        case ZVGesture::twoFingerSpread: return make.operator()<ZVTwoFingerSpreadGestureView>();
        case ZVGesture::twoFingerPan: return make.operator()<ZVTwoFingerPanGestureView>();
    }
    return nullptr;
}

std::shared_ptr<LabelView> makeQuickstartLabel(Color colour) {
    auto label = std::make_shared<LabelView>();
    label->setTextColor(colour);
    label->setBackgroundColor(Color{0, 0, 0, 0});
    label->setUserInteractionEnabled(false);
    return label;
}

}  // namespace

// ---- a box

void ZVQuickstartStepView::awakeFromNib() {
    setBorderColor(Color{0.729, 0.725, 0.745, 1.0});
    setBorderWidth(2.0);
    setShadowColor(Color{0.07, 0.08, 0.09, 0.93});
    // With no offset the shadow spreads equally to all sides, which makes it a halo and not a drop
    // shadow.
    setShadowOffset({0, 0});
    setShadowOpacity(1.0);
    setShadowRadius(5.0);
}

void ZVQuickstartStepView::layoutSubviews() {
    ViewNode::layoutSubviews();
    const Rect f = frame();
    // In the box's own coordinates: a 270 by 210 box gets an outline of 280 by 220 that starts at
    // (-5, -5).
    shadowPath_ = Rect{{-5, -5}, f.width + 10, f.height + 10};
}

// ---- the overlay

ZVQuickstartLayout ZVQuickstartView::layoutFor(ZVDeviceType type) {
    // The values follow the field order of ZVQuickstartLayout, so a field added in the middle of
    // the struct shifts all three lists. The phone test is a range, so a type whose value lies
    // between the two ends gets the phone sizes too.
    if (type >= ZVDeviceTypes::iPhoneSmall && type <= ZVDeviceTypes::iPhone12Max)
        return {3, 200, 128, 48, 8, 18, 13, 11, 190, 32};
    if (type == ZVDeviceTypes::Mac) return {3, 300, 232, 120, 20, 30, 19, 15, 250, 42};
    // The pads, and a screen not classified yet.
    return {3, 270, 210, 108, 16, 26, 17, 14, 230, 40};
}

// Settles the column count and scale first, then the font sizes, then the frames from top to
// bottom. `base` keeps the device's full sizes and `l` the fitted ones; the title, the button
// height and the gaps around the grid stay at full size, and only the gaps between boxes shrink.
void ZVQuickstartView::layoutSubviews() {
    ViewNode::layoutSubviews();
    const double w = bounds().width, h = bounds().height;
    const ZVQuickstartLayout base = layoutFor(ZVDevice::type());
    const double margin = 12;
    const double titleHeight = std::ceil(base.titleSize * 1.5);

    // The most columns that keep the boxes near their size; a narrow screen takes fewer.
    ZVQuickstartLayout l = base;
    double scale = 0;
    // Fewer columns are taken only if they enlarge the boxes by more than 0.05 of full size, and
    // the search ends at 0.9. On a phone view of 390 by 844, three columns give 366 / 616 = 0.59
    // and two give 366 / 408 = 0.897. One column would reach 0.91, too small a gain, so two
    // columns stay.
    for (int columns = base.columns; columns >= 1; --columns) {
        const int rows = (kSteps + columns - 1) / columns;
        const double gridWidth = columns * base.boxWidth + (columns - 1) * base.gap;
        const double gridHeight = rows * base.boxHeight + (rows - 1) * base.gap;
        // The three gaps are the one under the title and the double one above the buttons; `total`
        // below has to add up the same parts.
        const double free = h - 2 * margin - titleHeight - base.buttonHeight - 3 * base.gap;
        const double s = std::min({1.0, (w - 2 * margin) / gridWidth, free / gridHeight});
        if (s > scale + 0.05) {
            scale = s;
            l.columns = columns;
        }
        if (scale >= 0.9) break;
    }
    // A view that is very small or has no size yet can leave the scale at zero, since no candidate
    // is then large enough to be taken. The lower limit keeps the box sizes positive, at the price
    // of a grid that may run past the view.
    scale = std::max(scale, 0.3);
    // Rounding down gives whole sizes and cannot make the grid larger than the space the scale was
    // computed for.
    l.boxWidth = std::floor(base.boxWidth * scale);
    l.boxHeight = std::floor(base.boxHeight * scale);
    l.pictureHeight = std::floor(base.pictureHeight * scale);
    l.gap = std::floor(base.gap * scale);
    // Stored before the fitting is finished. The headline and text sizes, picture height and
    // button width are copied in later as each is settled, so another field fitted further down
    // needs its own copy as well.
    applied_ = l;

    const int rows = (kSteps + l.columns - 1) / l.columns;
    const double gridWidth = l.columns * l.boxWidth + (l.columns - 1) * l.gap;
    const double gridHeight = rows * l.boxHeight + (rows - 1) * l.gap;
    const double total = titleHeight + base.gap + gridHeight + 2 * base.gap + l.buttonHeight;
    // Centres the whole block, but never starts above the margin: content that is too tall runs
    // over at the bottom and the title stays in view.
    double y = std::max(margin, std::floor((h - total) / 2));

    title_->setFont(Font::namedOrFallback(kZVSettingsButtonFontName, l.titleSize));
    title_->setFrame(Rect{{0, y}, w, titleHeight});
    y += titleHeight + base.gap;

    const double left = std::floor((w - gridWidth) / 2);
    // A full-size pad box, 210 high, gets 12. A phone box of 128 gets floor(7.3) = 7 at full
    // scale, and no box gets less than 6.
    const double pad = std::max(6.0, std::floor(12 * scale * base.boxHeight / 210));
    // One headline size and one text size for all boxes: the largest up to the device's that puts
    // every headline on one line and every text whole in the room under it. Where even the
    // smallest does not fit, the pictures give up height to the text.
    const double textWidth = l.boxWidth - 2 * pad;
    // `member` is a pointer to one of the step's strings, so the caller chooses which one is
    // measured. The result is the widest over all six steps, because they share one font size.
    auto widest = [](const Font& font, auto member) {
        double most = 0;
        for (const QuickstartStepText& step : quickstartSteps())
            most = std::max(most, platform::ui::measureText(platform::ui::AttributedString(step.*member), font, {}, 0, 1e6).width);
        return most;
    };
    // Measured with the width the text labels are given below, so the height includes the wrapped
    // lines.
    auto tallest = [textWidth](const Font& font) {
        double most = 0;
        for (const QuickstartStepText& step : quickstartSteps())
            most = std::max(most, platform::ui::measureText(platform::ui::AttributedString(step.text), font, {}, textWidth, 1e6).height);
        return most;
    };
    constexpr double kSmallestText = 10;
    while (l.headlineSize > kSmallestText &&
           widest(Font::namedOrFallback(kZVSettingsButtonFontName, l.headlineSize), &QuickstartStepText::headline) > textWidth)
        l.headlineSize -= 1;
    const double headlineHeight = std::ceil(l.headlineSize * 1.3);
    // The height left for the text under the picture and the headline. It repeats the sums behind
    // `top` and the text label's frame in the loop below, so both must change together. For a
    // full-size pad box: 210 - (12 + 2 + 108 + 9) - 23 - 6 = 50.
    auto textRoom = [&](double pictureHeight) {
        return l.boxHeight - (pad + 2 + pictureHeight + std::floor(pad * 0.75)) - headlineHeight - pad / 2;
    };
    while (l.textSize > kSmallestText &&
           tallest(Font::namedOrFallback(platform::ui::kFallbackFontName, l.textSize)) > textRoom(l.pictureHeight))
        l.textSize -= 1;
    const double textHeight = std::ceil(tallest(Font::namedOrFallback(platform::ui::kFallbackFontName, l.textSize)));
    // The picture loses exactly what the text lacks: for a text 60 high in a room of 50, a picture
    // of 108 drops to 98. It stops at zero.
    if (textHeight > textRoom(l.pictureHeight))
        l.pictureHeight = std::max(0.0, l.pictureHeight - (textHeight - textRoom(l.pictureHeight)));
    applied_.headlineSize = l.headlineSize;
    applied_.textSize = l.textSize;
    applied_.pictureHeight = l.pictureHeight;
    const Font headlineFont = Font::namedOrFallback(kZVSettingsButtonFontName, l.headlineSize);
    const Font textFont = Font::namedOrFallback(platform::ui::kFallbackFontName, l.textSize);
    for (int i = 0; i < kSteps; ++i) {
        const Step& step = steps_[i];
        const double bw = l.boxWidth, bh = l.boxHeight;
        // Fills the grid row by row: with two columns, i = 3 goes to the second column of the
        // second row.
        step.box->setFrame(Rect{{left + (i % l.columns) * (bw + l.gap), y + (i / l.columns) * (bh + l.gap)}, bw, bh});
        const ZVGesturePicture& picture = ZVGesturePictureFor(quickstartSteps()[i].gesture);
        // The width comes from the design proportions because the drawing code stretches to any
        // bounds; another ratio here would distort the hand.
        const double ph = l.pictureHeight, pw = std::round(ph * picture.designWidth / picture.designHeight);
        step.headline->setFont(headlineFont);
        step.text->setFont(textFont);
        step.picture->setFrame(Rect{{std::floor((bw - pw) / 2), pad + 2}, pw, ph});
        const double top = pad + 2 + ph + std::floor(pad * 0.75);
        step.headline->setTextAlignment(platform::ui::TextAlignment::Center);
        step.text->setTextAlignment(platform::ui::TextAlignment::Center);
        step.headline->setFrame(Rect{{pad, top}, textWidth, headlineHeight});
        step.text->setFrame(Rect{{pad, top + headlineHeight}, textWidth, bh - top - headlineHeight - pad / 2});
    }
    y += gridHeight + 2 * base.gap;

    // Side by side, narrowed on a narrow screen.
    l.buttonWidth = std::min(base.buttonWidth, std::floor((w - 2 * margin - base.gap) / 2));
    applied_.buttonWidth = l.buttonWidth;
    const double buttonsWidth = 2 * l.buttonWidth + base.gap;
    const double bx = std::floor((w - buttonsWidth) / 2);
    closeButton_->setFrame(Rect{{bx, y}, l.buttonWidth, l.buttonHeight});
    preventButton_->setFrame(Rect{{bx + l.buttonWidth + base.gap, y}, l.buttonWidth, l.buttonHeight});
}

void ZVQuickstartView::close(bool preventAtStart) {
    // Both buttons stay in place during the fade. Once one has been pressed the other has no
    // effect, so pressing the second button after the first does not store the preference.
    if (closing_) return;
    closing_ = true;
    // Stored before the parent is looked up, so the choice is kept even if the view is in no tree.
    if (preventAtStart) platform::UserDefaults::standardUserDefaults()->setBool(true, PREF_PREVENT_QUICKSTART);
    ViewNode* parent = superview();
    if (!parent) return;
    // Held by the fade's completion, so the view lives until it has left the tree.
    std::shared_ptr<ViewNode> self;
    // Only `this` is at hand here, so the shared pointer that owns the view is found among the
    // parent's children.
    for (const auto& child : parent->subviews())
        if (child.get() == this) self = child;
    ViewNode::animate(
        kFadeOutSeconds, [this] { setAlpha(0); }, [self](bool) { self->removeFromSuperview(); });
}

std::shared_ptr<ZVQuickstartView> makeQuickstartView() {
    auto view = std::make_shared<ZVQuickstartView>();
    view->setBackgroundColor(kQuickstartScrim);

    view->title_ = makeQuickstartLabel(Color{1, 1, 1, 1});
    view->title_->setText("QUICK START");
    view->title_->setTextAlignment(platform::ui::TextAlignment::Center);
    view->addSubview(view->title_);

    const QuickstartStepText (&texts)[ZVQuickstartView::kSteps] = quickstartSteps();
    for (int i = 0; i < ZVQuickstartView::kSteps; ++i) {
        ZVQuickstartView::Step& step = view->steps_[i];
        step.box = std::make_shared<ZVQuickstartStepView>();
        step.box->setBackgroundColor(kQuickstartBoxFill);
        // The tree is built in code, so the box is woken by hand; this call gives it its border
        // and halo.
        step.box->awakeFromNib();
        step.picture = makeQuickstartGestureView(texts[i].gesture, texts[i].flipped);
        step.headline = makeQuickstartLabel(Color{1, 1, 1, 1});
        step.headline->setText(texts[i].headline);
        step.text = makeQuickstartLabel(kQuickstartText);
        step.text->setText(texts[i].text);
        step.text->setNumberOfLines(3);
        step.box->addSubview(step.picture);
        step.box->addSubview(step.headline);
        step.box->addSubview(step.text);
        view->addSubview(step.box);
    }

    // The overlay owns the buttons and the buttons keep their handlers. A shared pointer captured
    // there would close a cycle and the overlay would never be freed.
    std::weak_ptr<ZVQuickstartView> weak = view;
    // Both buttons start with an empty frame; layoutSubviews() gives them their place.
    view->closeButton_ = ZVSettingsButton::fromNib(Rect{}, "START PLAYING");
    view->closeButton_->addTarget(platform::ui::ControlEvent::touchUpInside, [weak](platform::ui::Control&) {
        if (auto v = weak.lock()) v->close(false);
    });
    view->preventButton_ = ZVSettingsButton::fromNib(Rect{}, "DON'T SHOW AT START");
    view->preventButton_->addTarget(platform::ui::ControlEvent::touchUpInside, [weak](platform::ui::Control&) {
        if (auto v = weak.lock()) v->close(true);
    });
    view->addSubview(view->closeButton_);
    view->addSubview(view->preventButton_);
    return view;
}

// ---- the main screen's part

std::shared_ptr<ZVQuickstartView> ZVQuickstartPresenter::quickstartView() const {
    std::shared_ptr<ZVQuickstartView> view = view_.lock();
    // An overlay that has left the tree counts as gone even if something still holds it. One that
    // is fading out is still in the tree and is returned, which is why showQuickstart() asks
    // closing() too.
    return view && view->superview() ? view : nullptr;
}

void ZVQuickstartPresenter::showQuickstart() {
    std::shared_ptr<ZVCorvanViewController> screen = screen_.lock();
    if (!screen) return;
    // The plug-in's host owns the screen around it; the gestures are the application's to teach.
    if (ZVDevice::operatesAsPlugin()) {
        zvLog("Quick start: not shown inside the plug-in");
        return;
    }
    // Done before the check for an overlay already shown, so a repeated request still closes these
    // panels.
    screen->hidePresets();
    screen->hideSettings();
    // A second request while the overlay is up shows the same overlay, not a copy beneath it.
    if (std::shared_ptr<ZVQuickstartView> shown = quickstartView(); shown && !shown->closing()) return;

    std::shared_ptr<ZVQuickstartView> overlay = makeQuickstartView();
    view_ = overlay;
    // Hidden while it is inserted and sized, then unhidden at alpha 0, so it cannot show at full
    // strength before the fade starts.
    overlay->setHidden(true);
    ViewNode& root = *screen->view();
    root.insertSubviewAbove(overlay, screen->parts().toolbarView.get());
    overlay->setFrame(root.bounds());
    overlay->setAlpha(0);
    overlay->setHidden(false);
    // A plain pointer is enough for the block: the root view holds the overlay by now and keeps it
    // alive after the local pointer is gone.
    ViewNode* faded = overlay.get();
    ViewNode::animate(kFadeInSeconds, [faded] { faded->setAlpha(1.0); });
}

void ZVQuickstartPresenter::setNeedsUpdateConstraints() {
    std::shared_ptr<ZVQuickstartView> view = quickstartView();
    if (!view) return;
    // Not checked for null, because quickstartView() returns only an overlay that has a parent.
    ViewNode* root = view->superview();
    const Rect want = root->bounds(), have = view->frame();
    if (have.origin.x != want.origin.x || have.origin.y != want.origin.y || have.width != want.width ||
        have.height != want.height)
        view->setFrame(want);
}
