// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVSettingsPanel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CorvanVersion.h"
#include "Notifications.h"
#include "ScreenNotifications.h"
#include "ZVCloseButton.h"
#include "ZVDevice.h"
#include "ZVPanelColours.h"
#include "ZVUIIntegrationProtocol.h"
#include "foundation/MainQueue.h"
#include "ui/text/AttributedString.h"
#include "ui/text/Label.h"

using platform::ui::Button;
using platform::ui::Color;
using platform::ui::ControlEvent;
using platform::ui::Rect;
using platform::ui::ScrollView;
using platform::ui::ViewNode;

namespace {

// The header calls `kZVSettingsButtonFontName` by the same value; a change of face has to be made
// in both places, or the CORVAN logo and the settings buttons drift apart.
constexpr const char* kSettingsButtonFont = "TradeGothicLTCom-BdCn20";
constexpr Color kSettingsBackground{0.086, 0.09, 0.102, 1.0};
constexpr Color kSeparatorColour{0.302, 0.302, 0.302, 1.0};
// The about page's parts.
constexpr double kLogoTop = 36, kLogoHeight = 64, kVersionGap = 8, kVersionHeight = 24;
// A gap below the version line, not a position on the page. The column adds up to 36 + 64 + 8 =
// 108 for the version line and 108 + 24 + 44 = 176 for the top of the first button.
constexpr double kAboutButtonTop = 44, kAboutButtonWidth = 220, kAboutButtonHeight = 44;

// The text is what the user sees, so the configuration tab reads AUDIO. The empty string after the
// switch serves a value outside the listed tabs.
const char* headerTitle(ZVSettingsTab tab) {
    switch (tab) {
        case ZVSettingsTab::configuration: return "AUDIO";
        case ZVSettingsTab::midi: return "MIDI";
        case ZVSettingsTab::share: return "SHARE";
        case ZVSettingsTab::scales: return "SCALES";
        case ZVSettingsTab::manual: return "MANUAL";
        case ZVSettingsTab::about: return "ABOUT";
    }
    return "";
}

// The phone and tablet ranges must not overlap, since updateConstraints tests the phone first.
// Types 18 and 19 lie outside both and are handled by name there.
bool isPhone(int64_t type) { return type >= 3 && type <= 11; }
bool isTablet(int64_t type) { return type >= 12 && type <= 17; }

}  // namespace

// Builds the whole view tree and wires the taps, but gives nothing a frame and selects no tab.
// Frames come from layoutSubviews, and the first page appears when awakeFromNib runs.
ZVSettingsPanel::ZVSettingsPanel(Rect frame) : ViewNode(frame) {
    setBackgroundColor(kSettingsBackground);
    setClipsToBounds(true);

    iPhoneBackground_ = std::make_shared<ViewNode>();
    iPhoneBackground_->setBackgroundColor(Color{0.05, 0.05, 0.06, 1});
    iPhoneBackground_->setHidden(true);
    addSubview(iPhoneBackground_);

    pageArea_ = std::make_shared<ViewNode>();
    addSubview(pageArea_);
    // Scales and about get plain views and the other tabs get scroll views. scrollPage and
    // pageContainer find out which kind a page is by casting, so changing a page's type here
    // changes what they return.
    for (ZVSettingsTab tab : kZVSettingsTabs) {
        std::shared_ptr<ViewNode> page;
        if (tab == ZVSettingsTab::scales || tab == ZVSettingsTab::about)
            page = std::make_shared<ViewNode>();
        else
            page = std::make_shared<ScrollView>();
        // Pages start hidden because the selected tab is read back from which page is visible;
        // settingsHeaderPressed reveals the chosen one.
        page->setHidden(true);
        pageArea_->addSubview(page);
        pages_[index(tab)] = page;
    }

    separator_ = std::make_shared<ViewNode>();
    separator_->setBackgroundColor(kSeparatorColour);
    addSubview(separator_);

    headerGroup_ = std::make_shared<ViewNode>();
    addSubview(headerGroup_);
    for (ZVSettingsTab tab : kZVSettingsTabs) {
        auto header = ZVSettingsHeaderButton::fromNib({}, headerTitle(tab));
        // The handler passes on the tapped control itself, as settingsHeaderPressed recognises the
        // tab by comparing addresses with headers_, not by title or index.
        header->addTarget(ControlEvent::touchUpInside,
                          [this](platform::ui::Control& sender) { settingsHeaderPressed(dynamic_cast<Button*>(&sender)); });
        headerGroup_->addSubview(header);
        headers_[index(tab)] = header;
    }

    // The about page.
    const auto& about = aboutPanel();
    logoButton_ = std::make_shared<Button>();
    logoButton_->setTitle(std::string("CORVAN"));
    logoButton_->setTitleFont(platform::ui::Font::namedOrFallback(kSettingsButtonFont, 48));
    logoButton_->addTarget(ControlEvent::touchUpInside, [this](platform::ui::Control&) { logoPressed(); });
    about->addSubview(logoButton_);
    versionLabel_ = ZVSettingsLabel::fromNib({});
    versionLabel_->setTextColor(ZVPanelColours::softWhite);
    versionLabel_->setTextAlignment(platform::ui::TextAlignment::Center);
    about->addSubview(versionLabel_);
    rateButton_ = ZVSettingsButton::fromNib({}, "RATE CORVAN");
    rateButton_->addTarget(ControlEvent::touchUpInside, [this](platform::ui::Control&) { ratePressed(); });
    about->addSubview(rateButton_);
    contactButton_ = ZVSettingsButton::fromNib({}, "CONTACT US");
    contactButton_->addTarget(ControlEvent::touchUpInside, [this](platform::ui::Control&) { contactPressed(); });
    about->addSubview(contactButton_);

    // Added after the page area and the header group, which can reach into the same corner.
    // layoutSubviews also keeps a column free for it where the pages start higher than its bottom
    // edge.
    closeButton_ = std::make_shared<ZVCloseButton>();
    closeButton_->addTarget(ControlEvent::touchUpInside, [this](platform::ui::Control&) { hideSettings(); });
    addSubview(closeButton_);
}

// The observers hold a bare pointer to this panel, so they have to be unregistered before it goes
// away.
ZVSettingsPanel::~ZVSettingsPanel() { removeObservers(); }

// ---- integration

void ZVSettingsPanel::removeObservers() {
    // The centre belongs to the integration object: when that is gone, so are the observers.
    if (observedCentre_ && uip_.lock())
        for (auto token : observers_) observedCentre_->removeObserver(token);
    // The tokens are dropped even when the centre could not be reached, so a second call finds
    // nothing to remove.
    observers_.clear();
    observedCentre_ = nullptr;
}

// Can be called again with another integration object, or with null to detach. The old observers
// must go before uip_ is replaced: removeObservers asks the old uip_ whether the old centre still
// exists, and with the new object in place it would get the answer for the wrong centre.
void ZVSettingsPanel::setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) {
    removeObservers();
    uip_ = uip;
    platform::NotificationCenter* centre = uip ? uip->notificationCenter() : nullptr;
    if (!centre) return;
    observedCentre_ = centre;
    // Registers one member function and keeps its token. The stored closure copies the handler and
    // the bare this pointer, which is why each token must end up in observers_ for removeObservers
    // to find.
    auto on = [&](const char* name, void (ZVSettingsPanel::*handler)()) {
        observers_.push_back(centre->addObserver(name, [this, handler](const platform::Notification&) { (this->*handler)(); }));
    };
    // ZVShowMIDIPanelNotification is also posted by this panel when the MIDI header is tapped, so
    // that tap comes back through the centre and returns the MIDI page to its top.
    on(ZVShowSettingsPanelNotification, &ZVSettingsPanel::flashScrollIndicators);
    on(ZVShowScalesNotification, &ZVSettingsPanel::showScales);
    on(ZVShowMIDIPanelNotification, &ZVSettingsPanel::resetMidiScrollView);
    on(ZVShowCCMapsPanelNotification, &ZVSettingsPanel::resetMidiScrollView);
}

// Without an integration object or a centre the notification is dropped silently. The locked
// pointer keeps the integration object, and with it the centre, alive while the post runs.
void ZVSettingsPanel::post(const char* name) const {
    auto integration = uip_.lock();
    if (platform::NotificationCenter* centre = integration ? integration->notificationCenter() : nullptr)
        centre->post(name);
}

// Selects the first tab through the same path as a tap, so header, page and scroll indicators
// start out in agreement. It needs the finished tree from the constructor.
void ZVSettingsPanel::awakeFromNib() {
    settingsHeaderPressed(header(ZVSettingsTab::configuration).get());
    versionLabel_->setText(std::string("Version ") + shortVersion() + " build " + buildNumber());
    for (ZVSettingsTab tab : {ZVSettingsTab::configuration, ZVSettingsTab::midi, ZVSettingsTab::share})
        if (auto scroll = scrollPage(tab)) scroll->setIndicatorStyle(platform::ui::ScrollIndicatorStyle::white);
}

// ---- tabs

std::shared_ptr<ScrollView> ZVSettingsPanel::scrollPage(ZVSettingsTab tab) const {
    // Null for the scales and about tabs, whose pages are plain views, so callers test the result.
    return std::dynamic_pointer_cast<ScrollView>(pages_[index(tab)]);
}

// The view that embedded pages are added to: the content view of a scrolling page, or the page
// itself. layoutSubviews stretches the children of this view, so a page added anywhere else would
// get no frame.
std::shared_ptr<ViewNode> ZVSettingsPanel::pageContainer(ZVSettingsTab tab) const {
    if (auto scroll = scrollPage(tab)) return scroll->contentView();
    return pages_[index(tab)];
}

// Makes one header selected and its page visible, and clears the rest in the same pass. A null
// sender, or a button that is not one of the headers, matches nothing and leaves every page
// hidden.
void ZVSettingsPanel::settingsHeaderPressed(const Button* sender) {
    auto select = [&](ZVSettingsTab tab) {
        const auto& button = header(tab);
        const bool selected = button && button.get() == sender;
        if (button) button->setSelected(selected);
        if (const auto& shown = page(tab)) shown->setHidden(!selected);
    };
    select(ZVSettingsTab::configuration);
    // Posted before the loop below reveals the MIDI page, and only for the MIDI header; the other
    // tabs announce nothing.
    if (sender && sender == header(ZVSettingsTab::midi).get()) post(ZVShowMIDIPanelNotification);
    for (ZVSettingsTab tab : {ZVSettingsTab::midi, ZVSettingsTab::scales, ZVSettingsTab::manual, ZVSettingsTab::about,
                              ZVSettingsTab::share})
        select(tab);
    flashScrollIndicators();
}

// The selection is not stored but read from the pages: the first visible one in tab order wins.
// With none visible the answer is configuration, so that result alone does not prove its page is
// showing.
ZVSettingsTab ZVSettingsPanel::selectedTab() const {
    for (ZVSettingsTab tab : kZVSettingsTabs)
        if (page(tab) && !page(tab)->isHidden()) return tab;
    return ZVSettingsTab::configuration;
}

void ZVSettingsPanel::flashScrollIndicators() {
    // After the page just shown has been laid out; a page that is gone by then is skipped.
    std::weak_ptr<int> alive = alive_;
    // Weak pointers, so the queued block does not prolong the life of the pages. The alive token
    // is checked first and covers the panel itself being destroyed before the block runs.
    std::array<std::weak_ptr<ScrollView>, 3> scrolls = {configurationScrollView(), midiScrollView(), shareScrollView()};
    platform::MainQueue::shared().async([alive, scrolls] {
        if (!alive.lock()) return;
        for (const auto& weak : scrolls)
            if (auto scroll = weak.lock()) scroll->flashScrollIndicators();
    });
}

// Goes through the header so that the previous page is hidden and the header is marked. Without a
// header the scales page is just revealed, and no other page is hidden.
void ZVSettingsPanel::showScales() {
    if (const auto& button = header(ZVSettingsTab::scales)) {
        settingsHeaderPressed(button.get());
        return;
    }
    if (const auto& scales = scalesPanel()) scales->setHidden(false);
}

// The top of the content lies at minus the top inset: with an inset of 20 the offset is -20, while
// an offset of 0 would leave the first 20 points of that margin scrolled away.
void ZVSettingsPanel::resetMidiScrollView() {
    if (auto scroll = midiScrollView()) scroll->setContentOffset({0, -scroll->contentInset().top}, true);
}

// Both flags count, because the scales page stays unhidden while the panel as a whole is hidden.
// Views above the panel are not asked.
bool ZVSettingsPanel::isScalesPanelVisible() const {
    return !isHidden() && scalesPanel() && !scalesPanel()->isHidden();
}

// The title's width on one unbroken line plus one point, and for a header its inset on both sides:
// a 40-point title with an inset of 10 gives 40 + 1 + 20 = 61. Font and insets are read as they
// stand, so updateConstraints must refresh the headers before calling the code that uses this.
double ZVSettingsPanel::buttonContentWidth(const Button& button) {
    const std::string title = button.currentTitle().value_or("");
    const double text =
        platform::ui::measureText(platform::ui::AttributedString(title), button.titleFont(), {}, 0,
                                  std::numeric_limits<double>::max())
            .width;
    const auto* header = dynamic_cast<const ZVSettingsHeaderButton*>(&button);
    return text + 1 + (header ? 2 * header->contentInsetLeftRight() : 0);
}

// ---- actions

void ZVSettingsPanel::hideSettings() { post(ZVHideSettingsPanelNotification); }

void ZVSettingsPanel::ratePressed() {
    post(ZVHideSettingsPanelNotification);
    post(ZVLeaveReviewRatingNotification);
}

void ZVSettingsPanel::contactPressed() {
    post(ZVHideSettingsPanelNotification);
    post(ZVLeaveReviewFeedbackNotification);
}

void ZVSettingsPanel::logoPressed() {
    // In a plug-in the logo does nothing at all; the settings stay open too.
    if (ZVDevice::operatesAsPlugin()) return;
    post(ZVHideSettingsPanelNotification);
    post(ZVShowReviewPopupNotification);
}

// ---- constraints

void ZVSettingsPanel::updateConstraints() {
    // The headers' fonts and insets first: the row's widths are measured with them.
    for (const auto& header : headers_) header->updateConstraints();
    // From here on only constants and active flags change. No frame moves until layoutSubviews
    // reads them, which the setNeedsLayout at the end asks for.
    const int64_t type = ZVDevice::type();
    const bool portrait = ZVDevice::portrait();
    if (isPhone(type)) {
        updatePhoneConstraints(type, portrait, ZVDevice::operatesAsPlugin());
    } else if (isTablet(type)) {
        updateTabletConstraints(portrait);
    } else if (type == 18 || type == 19) {
        c_.closeButtonTrailing.setConstant(15);
        c_.closeButtonTop.setConstant(13);
        c_.closeButtonHeight.setConstant(48);
        iPhoneBackground_->setHidden(true);
        separator_->setHidden(false);
        c_.configurationButtonHeight.setConstant(48);
        // A narrow desktop window gives the pages the width their two columns need.
        updateColumnConstraints(type == 19 ? desktopHeadersWidth(bounds().width) : 312);
        c_.configurationContainerHeight.setConstant(type == 18 ? 584 : 474);
        c_.midiContainerHeight.setConstant(532);
        // The desktop's share page has the cloud folder's field and keys above its browsers.
        c_.shareContainerHeight.setConstant(type == 18 ? 532 : 440);
        // Only this type sets the manual page's height here; elsewhere layoutSubviews uses what
        // the constraint already holds.
        if (type == 19) c_.manualContainerHeight.setConstant(254);
    }
    // No store to rate the program in on the desktop, so no rate button; CONTACT US opens the
    // manual's help page in the web browser, which a plug-in cannot do, so a plug-in has neither.
    rateButton_->setHidden(type == 19);
    contactButton_->setHidden(type == 19 && ZVDevice::operatesAsPlugin());
    // Other types keep the layout file's values.
    if (const auto& scales = scalesPanel()) scales->setNeedsLayout();
    setNeedsLayout();
}

// Puts the headers in a row above full-width pages. Values common to all phones are written first,
// then the portrait or landscape exceptions, then the plug-in's, so later lines override earlier
// ones and their order matters.
void ZVSettingsPanel::updatePhoneConstraints(int64_t type, bool portrait, bool plugin) {
    iPhoneBackground_->setHidden(false);
    separator_->setHidden(true);
    closeButton_->setInset(13);
    c_.closeButtonTrailing.setConstant(4);
    c_.closeButtonTop.setConstant(12);
    c_.closeButtonHeight.setConstant(34);
    c_.sectionHeadersHeightAbsolute.setConstant(53);
    // Of the two height constraints only one may count: layoutSubviews looks at whether the
    // absolute one is active and otherwise uses the relative one. Each layout therefore sets both
    // flags, since the previous layout may have left them the other way round.
    c_.sectionHeadersHeightAbsolute.setActive(true);
    c_.sectionHeadersHeightRelative.setActive(false);
    c_.iPhoneBackgroundTop.setConstant(-50);
    c_.iPhoneBackgroundHeight.setConstant(115);
    c_.configurationButtonHeight.setConstant(24);
    c_.sectionHeadersTop.setConstant(4);

    if (portrait) {
        if (type == 6) {
            c_.closeButtonTop.setConstant(36);
            c_.iPhoneBackgroundTop.setConstant(-33);
            c_.sectionHeadersTop.setConstant(24);
        } else if (type == 9) {
            c_.closeButtonTop.setConstant(36);
            c_.sectionHeadersTop.setConstant(28);
            c_.iPhoneBackgroundTop.setConstant(-29);
            c_.sectionHeadersHeightAbsolute.setConstant(54);
        } else if (type == 7 || type == 8 || type == 10 || type == 11) {
            c_.closeButtonTrailing.setConstant(12);
            c_.closeButtonTop.setConstant(36);
            c_.closeButtonHeight.setConstant(34);
            c_.sectionHeadersTop.setConstant(24);
            c_.iPhoneBackgroundTop.setConstant(-29);
            c_.sectionHeadersHeightAbsolute.setConstant(54);
        }
    } else if (type >= 6) {
        c_.closeButtonTrailing.setConstant(20);
    }
    // Has to follow the per-type rows, because it overrides the 36 that several of them set in
    // portrait.
    if (plugin) c_.closeButtonTop.setConstant(12);

    // Read back after all the exceptions, so the pages begin where the header row ends: 4 + 53 =
    // 57 by default, 24 + 54 = 78 for type 7 in portrait. The same number is used as the height
    // constant, which layoutSubviews subtracts from the panel's height.
    const double panelsTop = c_.sectionHeadersTop.constant() + c_.sectionHeadersHeightAbsolute.constant();
    c_.sectionPanelsLeading.setConstant(0);
    c_.sectionPanelsTop.setConstant(panelsTop);
    c_.sectionPanelsWidth.setConstant(0);
    c_.sectionPanelsHeight.setConstant(panelsTop);

    // The header row: each title's width plus a per-device allowance, ten thirds of a point apart.
    double extra = 0;
    // Landscape, and type 5 in portrait, keep an allowance of 0; a negative one makes the header
    // narrower than its measured title.
    if (portrait && (type == 7 || type == 8 || type == 11))
        extra = 3.33;
    else if (portrait && (type == 3 || type == 4 || type == 6 || type == 9 || type == 10))
        extra = -2;
    // The header's top inside the group is base plus above: type 7 gets 6 + 12 = 18 in portrait
    // and 6 + 8 = 14 in landscape, type 8 gets 13 + 4 = 17 in portrait and 13 in landscape.
    const double base = type == 7 ? 6 : 13;
    double above = 0;
    if (portrait && (type == 6 || type == 8 || type == 10 || type == 11))
        above = 4;
    else if (type == 7)
        above = portrait ? 12 : 8;
    double leading = 0, width = 0;
    // Each header starts where the one before it ended plus the spacing. After the loop, leading
    // and width still describe the last header, so their sum is the row's full width with no
    // spacing behind it.
    for (size_t i = 0; i < kZVSettingsTabCount; ++i) {
        if (i > 0) leading += width + kHeaderSpacing;
        width = buttonContentWidth(*headers_[i]) + extra;
        c_.buttonWidth[i].setConstant(width);
        c_.buttonLeading[i].setConstant(leading);
        c_.buttonTop[i].setConstant(base + above);
    }
    c_.sectionHeadersWidth.setConstant(leading + width);

    const auto& aboutHeader = header(ZVSettingsTab::about);
    // The two orientations must set the same constraints to opposite states, as the panel can be
    // rotated either way. Landscape centres the row and puts the about buttons side by side;
    // portrait starts the row at the leading edge, hides the ABOUT header, stacks the buttons and
    // gives the scrolling pages more height.
    if (!portrait) {
        aboutHeader->setHidden(false);
        c_.sectionHeadersLeading.setActive(false);
        c_.sectionHeadersCenterX.setActive(true);
        c_.configurationContainerHeight.setConstant(592);
        c_.midiContainerHeight.setConstant(538);
        c_.shareContainerHeight.setConstant(435);
        c_.aboutRateLeading.setActive(true);
        c_.aboutContactTrailing.setActive(true);
        c_.aboutContactTop.setActive(true);
        c_.aboutRateCenterX.setActive(false);
        c_.aboutContactCenterX.setActive(false);
        c_.aboutContactVerticalSpacing.setActive(false);
    } else {
        aboutHeader->setHidden(true);
        c_.sectionHeadersCenterX.setActive(false);
        c_.sectionHeadersLeading.setActive(true);
        c_.configurationContainerHeight.setConstant(1092);
        c_.midiContainerHeight.setConstant(1064);
        c_.shareContainerHeight.setConstant(795);
        c_.aboutRateCenterX.setActive(true);
        c_.aboutContactCenterX.setActive(true);
        c_.aboutContactVerticalSpacing.setActive(true);
        c_.aboutRateLeading.setActive(false);
        c_.aboutContactTrailing.setActive(false);
        c_.aboutContactTop.setActive(false);
    }
}

// Puts the headers in a column on the left and the pages to its right at full height. A width of
// 312 on a panel 1000 wide puts the pages at x = 312 and takes 312 off their width, before any
// room for the close button.
void ZVSettingsPanel::updateColumnConstraints(double headersWidth) {
    c_.sectionHeadersCenterX.setActive(false);
    c_.sectionHeadersLeading.setActive(true);
    c_.sectionHeadersTop.setConstant(40);
    c_.sectionHeadersWidth.setConstant(headersWidth);
    c_.sectionHeadersHeightAbsolute.setActive(false);
    c_.sectionHeadersHeightRelative.setActive(true);
    // The relative height is what gets subtracted from the panel's height, so using the column's
    // top makes it end at the bottom edge: with a height of 700 it is 700 - 40 = 660.
    c_.sectionHeadersHeightRelative.setConstant(c_.sectionHeadersTop.constant());
    c_.sectionPanelsLeading.setConstant(headersWidth);
    c_.sectionPanelsTop.setConstant(0);
    c_.sectionPanelsWidth.setConstant(c_.sectionPanelsLeading.constant());
    c_.sectionPanelsHeight.setConstant(c_.sectionPanelsTop.constant());
    for (size_t i = 0; i < kZVSettingsTabCount; ++i) {
        c_.buttonWidth[i].setConstant(headersWidth);
        c_.buttonLeading[i].setConstant(0);
        // The step equals the header height of 48 that the column layouts set in
        // configurationButtonHeight, so the headers touch without overlapping. The two values have
        // to change together.
        c_.buttonTop[i].setConstant(48.0 * static_cast<double>(i));
    }
}

void ZVSettingsPanel::updateTabletConstraints(bool portrait) {
    c_.closeButtonTrailing.setConstant(15);
    c_.closeButtonTop.setConstant(13);
    c_.closeButtonHeight.setConstant(48);
    iPhoneBackground_->setHidden(true);
    c_.configurationButtonHeight.setConstant(48);
    // The separator is a vertical line at the edge of the header column, and in portrait there is
    // no column.
    separator_->setHidden(portrait);
    if (!portrait) {
        updateColumnConstraints(335);
    } else {
        c_.sectionHeadersTop.setConstant(0);
        c_.sectionHeadersHeightRelative.setActive(false);
        c_.sectionHeadersHeightAbsolute.setActive(true);
        c_.sectionHeadersHeightAbsolute.setConstant(53);
        c_.sectionPanelsLeading.setConstant(0);
        c_.sectionPanelsTop.setConstant(0 + 53);
        c_.sectionPanelsWidth.setConstant(0);
        c_.sectionPanelsHeight.setConstant(c_.sectionPanelsTop.constant());
        double leading = 0, width = 0;
        // Unlike the phone row there is no spacing or allowance here; the headers' own insets keep
        // the titles apart. Widths of 80 and 90 give leadings of 0 and 80 and a group 170 wide.
        for (size_t i = 0; i < kZVSettingsTabCount; ++i) {
            if (i > 0) leading += width;
            width = buttonContentWidth(*headers_[i]);
            c_.buttonWidth[i].setConstant(width);
            c_.buttonLeading[i].setConstant(leading);
            c_.buttonTop[i].setConstant(13);
        }
        c_.sectionHeadersWidth.setConstant(leading + width);
        c_.sectionHeadersLeading.setActive(false);
        c_.sectionHeadersCenterX.setActive(true);
    }
    c_.configurationContainerHeight.setConstant(584);
    c_.midiContainerHeight.setConstant(532);
    c_.shareContainerHeight.setConstant(428);
}

// ---- placing the views by the constraints

const char* ZVSettingsPanel::shortVersion() { return CORVAN_VERSION_STRING; }
const char* ZVSettingsPanel::buildNumber() { return CORVAN_BUILD_NUMBER_STRING; }

// The limit itself counts as wide. updateConstraints and layoutSubviews both use this function; if
// they disagreed on the width, each layout pass would rewrite the column.
double ZVSettingsPanel::desktopHeadersWidth(double width) { return width < kNarrowWidth ? kNarrowHeadersWidth : 312; }

void ZVSettingsPanel::layoutSubviews() {
    const Rect b = bounds();
    const double w = b.width, h = b.height;
    // The constraints may have been set before the panel had its width.
    if (ZVDevice::type() == 19 && c_.sectionHeadersWidth.constant() != desktopHeadersWidth(w))
        updateColumnConstraints(desktopHeadersWidth(w));
    // For sizes only: a panel 30 high with 53 taken off would give -23 and becomes 0, and a value
    // that is not finite becomes 0 too. Origins may be negative, as the phone background's top is.
    auto nonNegative = [](double v) { return std::isfinite(v) ? std::max(0.0, v) : 0.0; };

    iPhoneBackground_->setFrame(
        Rect{{0, c_.iPhoneBackgroundTop.constant()}, w, nonNegative(c_.iPhoneBackgroundHeight.constant())});

    // The close button is square, its side taken from the height constraint. On a width of 1024
    // with a trailing space of 15 and a side of 48 it starts at 961.
    const double side = nonNegative(c_.closeButtonHeight.constant());
    closeButton_->setFrame(Rect{{w - c_.closeButtonTrailing.constant() - side, c_.closeButtonTop.constant()}, side, side});

    const double groupWidth = nonNegative(c_.sectionHeadersWidth.constant());
    // When the centring constraint is active the leading one is ignored: a group 600 wide on a
    // panel of 768 starts at 84.
    const double groupX = c_.sectionHeadersCenterX.isActive() ? (w - groupWidth) / 2 + c_.sectionHeadersCenterX.constant()
                                                              : c_.sectionHeadersLeading.constant();
    const double groupY = c_.sectionHeadersTop.constant();
    const double groupHeight = c_.sectionHeadersHeightAbsolute.isActive()
                                   ? c_.sectionHeadersHeightAbsolute.constant()
                                   : h - c_.sectionHeadersHeightRelative.constant();
    headerGroup_->setFrame(Rect{{groupX, groupY}, groupWidth, nonNegative(groupHeight)});
    // One constraint, named after the configuration button, sets the height of all the headers.
    const double headerHeight = nonNegative(c_.configurationButtonHeight.constant());
    for (size_t i = 0; i < kZVSettingsTabCount; ++i)
        headers_[i]->setFrame(Rect{{c_.buttonLeading[i].constant(), c_.buttonTop[i].constant()},
                                   nonNegative(c_.buttonWidth[i].constant()), headerHeight});
    // Covers the last point inside the header column, x = 311 for a column of 312, and runs the
    // full height of the panel although the headers begin lower.
    separator_->setFrame(Rect{{groupX + groupWidth - 1, 0}, 1, h});

    // Pages that reach up beside the close button leave its column free.
    const double panelsTop = c_.sectionPanelsTop.constant();
    // On a tablet in landscape the pages start at 0, above the button's bottom of 13 + 48 = 61, so
    // 15 + 48 = 63 points are kept free on the right. On a phone with default values they start at
    // 57, below 12 + 34 = 46, and keep the full width.
    const double closeBottom = c_.closeButtonTop.constant() + side;
    const double closeColumn = panelsTop < closeBottom ? c_.closeButtonTrailing.constant() + side : 0;
    const Rect area{{c_.sectionPanelsLeading.constant(), panelsTop},
                    nonNegative(w - c_.sectionPanelsWidth.constant() - closeColumn),
                    nonNegative(h - c_.sectionPanelsHeight.constant())};
    pageArea_->setFrame(area);
    const Rect pageBounds{{0, 0}, area.width, area.height};
    // Scrolling pages have fixed content heights that may exceed the visible area; scales and
    // about take the height of the area.
    auto contentHeight = [&](ZVSettingsTab tab) {
        switch (tab) {
            case ZVSettingsTab::configuration: return c_.configurationContainerHeight.constant();
            case ZVSettingsTab::midi: return c_.midiContainerHeight.constant();
            case ZVSettingsTab::share: return c_.shareContainerHeight.constant();
            case ZVSettingsTab::manual: return c_.manualContainerHeight.constant();
            default: return area.height;
        }
    };
    for (ZVSettingsTab tab : kZVSettingsTabs) {
        const auto& shown = page(tab);
        shown->setFrame(pageBounds);
        const double height = nonNegative(contentHeight(tab));
        // The content is exactly as wide as the page, so it scrolls vertically only.
        if (auto scroll = scrollPage(tab)) scroll->setContentSize({area.width, height});
        // The embedded page's view fills its container.
        const std::shared_ptr<ViewNode> container = pageContainer(tab);
        // The about page's parts are placed one by one in layoutAboutPage; stretching them like an
        // embedded page would make each fill the whole page.
        if (tab == ZVSettingsTab::about) continue;
        for (const auto& child : container->subviews()) {
            child->setFrame(Rect{{0, 0}, area.width, height});
            // A page controller places its parts from its view's size in its own layout hooks,
            // which the tree's pass has already called by now: its view is laid out here.
            if (auto* controller = platform::ui::ViewController::controllerForView(child.get()))
                controller->layoutViewIfNeeded();
        }
    }
    // Runs after the loop because it takes its width from the about page's new frame.
    layoutAboutPage();
}

void ZVSettingsPanel::layoutAboutPage() {
    const double w = aboutPanel()->frame().width;
    logoButton_->setFrame(Rect{{0, kLogoTop}, w, kLogoHeight});
    const double versionTop = kLogoTop + kLogoHeight + kVersionGap;
    versionLabel_->setFrame(Rect{{0, versionTop}, w, kVersionHeight});
    const double rateTop = versionTop + kVersionHeight + kAboutButtonTop;
    const double centre = w / 2;
    double rateX = 0, contactX = 0, contactY = 0;
    // In the side-by-side form the constants are distances from the middle. At a width of 800 and
    // a leading constant of 20, the rate button starts at 400 - 20 - 220 = 160 and ends at 380, 20
    // points left of centre.
    if (c_.aboutRateCenterX.isActive())
        rateX = centre - kAboutButtonWidth / 2 + c_.aboutRateCenterX.constant();
    else
        rateX = centre - c_.aboutRateLeading.constant() - kAboutButtonWidth;
    if (c_.aboutContactCenterX.isActive())
        contactX = centre - kAboutButtonWidth / 2 + c_.aboutContactCenterX.constant();
    else
        contactX = centre + c_.aboutContactTrailing.constant();
    // Stacked, the contact button starts below the rate button, at 176 + 44 = 220 plus the
    // spacing; side by side it shares the top of 176, shifted by its own constant.
    if (c_.aboutContactVerticalSpacing.isActive())
        contactY = rateTop + kAboutButtonHeight + c_.aboutContactVerticalSpacing.constant();
    else
        contactY = rateTop + c_.aboutContactTop.constant();
    rateButton_->setFrame(Rect{{rateX, rateTop}, kAboutButtonWidth, kAboutButtonHeight});
    // Without the rate button the contact button stands alone, centred where the pair began.
    if (rateButton_->isHidden()) contactX = centre - kAboutButtonWidth / 2, contactY = rateTop;
    contactButton_->setFrame(Rect{{contactX, contactY}, kAboutButtonWidth, kAboutButtonHeight});
}
