// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSettingsControls.h"

#include "ZVDevice.h"
#include "ui/canvas/Canvas.h"
#include "ui/text/AttributedString.h"
#include "ui/text/Label.h"

using platform::ui::Canvas;
using platform::ui::Font;
using platform::ui::Rect;
namespace colours = ZVSettingsColours;

namespace {

// Buttons and toggles share their sizes; labels are a point smaller on the large screens.
double settingsTitleSize(unsigned type) {
    // 15 also serves the types no rule names. ZVSettingsLabel::textSizeFor compares with exactly
    // this value, so the two must change together.
    if (type == 3 || type == 9) return 11;
    if ((type >= 4 && type <= 8) || type == 10 || type == 11) return 12;
    return 15;
}

template <typename T>
std::shared_ptr<T> wokenButton(Rect frame, const std::string& title) {
    // These buttons are made in code, so awakeFromNib is called by hand; without it they would
    // lack the fonts and colours it sets. An empty title leaves the button's title unset.
    auto button = std::make_shared<T>(frame);
    if (!title.empty()) button->setTitle(title);
    button->awakeFromNib();
    return button;
}

}  // namespace

// ---- settings button

ZVSettingsButton::ZVSettingsButton(Rect frame) : Button(frame) {}

std::shared_ptr<ZVSettingsButton> ZVSettingsButton::fromNib(Rect frame, const std::string& title) {
    return wokenButton<ZVSettingsButton>(frame, title);
}

double ZVSettingsButton::titleSizeFor(unsigned deviceType) { return settingsTitleSize(deviceType); }

void ZVSettingsButton::awakeFromNib() {
    // The size is chosen once, from the device type at the time the button is made.
    setTitleFont(Font::namedOrFallback(kZVSettingsButtonFontName, titleSizeFor(ZVDevice::type())));
}

void ZVSettingsButton::layoutSubviews() {
    Button::layoutSubviews();
    // The border and fill are drawn from the bounds, so a new size needs a new drawing.
    setNeedsDisplay();
}

// Draws the box first and lets Button draw over it, so the title ends up on top. Saving and
// restoring the canvas keeps the line width and colours from leaking into that second step.
void ZVSettingsButton::draw(Canvas& canvas, Rect dirty) {
    const double w = bounds().width, h = bounds().height;
    // Disabled wins over a finger on the button.
    const bool disabled = !isEnabled(), pressed = !disabled && isHighlighted();
    canvas.save();
    canvas.setLineWidth(2);
    canvas.setStrokeColor(disabled ? colours::borderDisabled : pressed ? colours::borderPressed : colours::borderNormal);
    canvas.strokeRect(Rect{{0, 0}, w, h});
    canvas.setFillColor(disabled ? colours::fillDisabled : pressed ? colours::fillPressed : colours::fillNormal);
    // The border is 2 wide and centred on the edge, so it reaches 1 point inwards; a fill starting
    // at 3 leaves a gap of 2 points. A button of 100 by 40 gets a fill of 94 by 34.
    canvas.fillRect(Rect{{3, 3}, w - 6, h - 6});
    canvas.restore();
    Button::draw(canvas, dirty);
}

// ---- toggle button

ZVSettingsToggleButton::ZVSettingsToggleButton(Rect frame) : Button(frame) {}

std::shared_ptr<ZVSettingsToggleButton> ZVSettingsToggleButton::fromNib(Rect frame, const std::string& title) {
    return wokenButton<ZVSettingsToggleButton>(frame, title);
}

void ZVSettingsToggleButton::awakeFromNib() {
    setTitleFont(Font::namedOrFallback(kZVSettingsButtonFontName, settingsTitleSize(ZVDevice::type())));
    setTitleColor(platform::ui::Color::white(), platform::ui::ControlStateNormal);
    // The selected title needs its own colour because draw fills a selected toggle with white, on
    // which the normal white title would vanish.
    setTitleColor(colours::toggleTitleSelected, platform::ui::ControlStateSelected);
    // Pressing keeps the look of the state underneath.
    setTitleColor(colours::toggleTitleSelected, platform::ui::ControlStateSelected | platform::ui::ControlStateHighlighted);
}

void ZVSettingsToggleButton::layoutSubviews() {
    Button::layoutSubviews();
    setNeedsDisplay();
}

void ZVSettingsToggleButton::draw(Canvas& canvas, Rect dirty) {
    const double w = bounds().width, h = bounds().height;
    canvas.save();
    // Only the selected state is tested, so a finger on the toggle does not change its box: filled
    // when selected, outlined when not.
    if (isSelected()) {
        canvas.setFillColor(platform::ui::Color::white());
        canvas.fillRect(Rect{{0, 0}, w, h});
    } else {
        canvas.setLineWidth(2);
        canvas.setStrokeColor(colours::borderNormal);
        canvas.strokeRect(Rect{{0, 0}, w, h});
    }
    canvas.restore();
    Button::draw(canvas, dirty);
}

// ---- tab header button

ZVSettingsHeaderButton::ZVSettingsHeaderButton(Rect frame) : Button(frame) {}

std::shared_ptr<ZVSettingsHeaderButton> ZVSettingsHeaderButton::fromNib(Rect frame, const std::string& title) {
    return wokenButton<ZVSettingsHeaderButton>(frame, title);
}

void ZVSettingsHeaderButton::awakeFromNib() {
    // The layout file's font: the condensed bold at the size of the large screens.
    setTitleFont(Font::namedOrFallback(kZVSettingsButtonFontName, 17));
    setTitleColor(platform::ui::Color::white(), platform::ui::ControlStateNormal);
    setTitleColor(platform::ui::Color::black(), platform::ui::ControlStateSelected);
    // A pressed tab is grey whatever it was: white text reads on it.
    setTitleColor(platform::ui::Color::white(), platform::ui::ControlStateSelected | platform::ui::ControlStateHighlighted);
}

// Gives the font size and side inset for a device type, or nothing for types 0 to 2 and above 19.
// Type 5 has the same values in both orientations, while the other types from 3 to 11 get tighter
// ones in portrait.
std::optional<ZVSettingsHeaderButton::Metrics> ZVSettingsHeaderButton::metricsFor(unsigned type, bool portrait) {
    if (type == 3 || type == 9) return portrait ? Metrics{12, 5} : Metrics{14, 9};
    if (type == 5) return Metrics{14, 9};
    if (type == 4 || (type >= 6 && type <= 8) || type == 10 || type == 11)
        return portrait ? Metrics{14, 6.5} : Metrics{14, 9};
    if (type >= 12 && type <= 19) return Metrics{17, 16};
    return std::nullopt;
}

void ZVSettingsHeaderButton::updateConstraints() {
    // Without metrics the font from awakeFromNib and the present inset stay as they are.
    if (auto metrics = metricsFor(ZVDevice::type(), ZVDevice::portrait())) {
        setTitleFont(Font::namedOrFallback(kZVSettingsButtonFontName, metrics->fontSize));
        inset_ = metrics->inset;
    }
}

void ZVSettingsHeaderButton::layoutSubviews() {
    Button::layoutSubviews();
    setNeedsDisplay();
    // Read again on each layout pass, because turning the device can change the metrics: type 3
    // goes from 14 and 9 in landscape to 12 and 5 in portrait.
    updateConstraints();
}

// The width the tab needs for its title with the inset on both sides: a title 60 wide with an
// inset of 16 needs 92. The title of the current state is preferred, then the plain one; with
// neither, the text is empty. The result depends on the font and inset last set by
// updateConstraints.
double ZVSettingsHeaderButton::fittingWidth() const {
    const std::string text = currentTitle().value_or(title().value_or(""));
    const platform::ui::TextSize size =
        platform::ui::measureText(platform::ui::AttributedString(text), titleFont(), {}, 0, 1e6);
    return size.width + 2 * inset_;
}

void ZVSettingsHeaderButton::draw(Canvas& canvas, Rect dirty) {
    const double w = bounds().width, h = bounds().height;
    canvas.save();
    // Pressed is tested before selected, so a selected tab turns grey under the finger. A tab that
    // is neither gets no background of its own.
    if (isHighlighted()) {
        canvas.setFillColor(colours::headerFillPressed);
        canvas.fillRect(Rect{{0, 0}, w, h});
    } else if (isSelected()) {
        canvas.setFillColor(platform::ui::Color::white());
        canvas.fillRect(Rect{{0, 0}, w, h});
    }
    canvas.restore();
    Button::draw(canvas, dirty);
}

// ---- label

ZVSettingsLabel::ZVSettingsLabel(Rect frame) : LabelView(frame) {}

std::shared_ptr<ZVSettingsLabel> ZVSettingsLabel::fromNib(Rect frame, const std::string& text) {
    auto label = std::make_shared<ZVSettingsLabel>(frame);
    // Text and colour are set here, while awakeFromNib adds only the font.
    label->setText(text);
    // The pages' labels are white on their dark background.
    label->setTextColor(platform::ui::Color::white());
    label->awakeFromNib();
    return label;
}

double ZVSettingsLabel::textSizeFor(unsigned type) {
    const double size = settingsTitleSize(type);
    // Only the large size drops, from 15 to 14; 11 and 12 pass through. The exact comparison works
    // because the value comes straight from a literal.
    return size == 15 ? 14 : size;
}

void ZVSettingsLabel::awakeFromNib() {
    setFont(Font::namedOrFallback(kZVSettingsLabelFontName, textSizeFor(ZVDevice::type())));
}

void ZVSettingsLabel::layoutSubviews() {
    LabelView::layoutSubviews();
    setNeedsDisplay();
}

// ---- selection table

ZVDeviceSelectionTable::ZVDeviceSelectionTable(Rect frame) : TableView(frame) {}

std::shared_ptr<ZVDeviceSelectionTable> ZVDeviceSelectionTable::fromNib(Rect frame) {
    auto table = std::make_shared<ZVDeviceSelectionTable>(frame);
    // Called by hand as for the buttons, since the border is set there.
    table->awakeFromNib();
    return table;
}

void ZVDeviceSelectionTable::awakeFromNib() {
    setBorderWidth(1);
    // The same colour as the normal border of the buttons, so an open table matches them.
    setBorderColor(colours::borderNormal);
}
