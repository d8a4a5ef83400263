// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings overlay's root view: one row (or column) of tab headers, the six pages behind them
// (configuration, MIDI, share, scales, manual, about), the close button and the about page itself
// (version, rate and contact buttons, the logo; a desktop plug-in has no rate button). A header press
// shows exactly its page; the constraint pass arranges headers and pages for the device type and
// orientation.
//
// Views are laid out by hand here: each named constraint below is a constant (and an active flag
// where two constraints compete), updateConstraints sets them and layoutSubviews places the views
// by them. Relations, as the panel's own layout file would give them (W x H: the panel's size):
// - close button: a square of side closeButtonHeight, its right edge closeButtonTrailing from the
//   right, its top at closeButtonTop;
// - phone header backdrop: full width, top iPhoneBackgroundTop, height iPhoneBackgroundHeight;
// - header group: at sectionHeadersLeading from the left, or centred (sectionHeadersCenterX active),
//   top sectionHeadersTop, width sectionHeadersWidth, height sectionHeadersHeightAbsolute or (the
//   relative one active) H minus its constant; each header at its leading and top in the group,
//   buttonWidth wide and configurationButtonHeight high;
// - page area: at (sectionPanelsLeading, sectionPanelsTop), W minus sectionPanelsWidth wide and
//   H minus sectionPanelsHeight high (less the close button's column, trailing plus side, when the
//   area reaches up beside the button); every page fills it, a scrolling page's content is as high
//   as its container height;
// - the separator: a line down the right edge of the header column.
//
// The panel talks to the main screen only through notifications on its `uip`'s private centre.
// Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZVSettingsControls.h"
#include "foundation/NotificationCenter.h"
#include "ui/controllers/ViewController.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"
#include "ui/views/ScrollView.h"
#include "ui/views/ViewNode.h"

class ZVCloseButton;
class ZVUIIntegrationProtocol;

// The tabs in their order on screen: the header row runs left to right, the column top to bottom.
enum class ZVSettingsTab : int { configuration = 0, midi, share, scales, manual, about };
inline constexpr std::array<ZVSettingsTab, 6> kZVSettingsTabs = {ZVSettingsTab::configuration, ZVSettingsTab::midi,
                                                                 ZVSettingsTab::share,         ZVSettingsTab::scales,
                                                                 ZVSettingsTab::manual,        ZVSettingsTab::about};
inline constexpr size_t kZVSettingsTabCount = kZVSettingsTabs.size();

// A constraint of the panel: its constant and whether it takes part in the layout.
class ZVSettingsConstraint : public platform::ui::LayoutConstraint {
public:
    ZVSettingsConstraint(double constant = 0, bool active = true)
        : LayoutConstraint(constant), active_(active) {}
    bool isActive() const { return active_; }
    void setActive(bool active) { active_ = active; }

private:
    bool active_;
};

class ZVSettingsPanel : public platform::ui::ViewNode, public platform::ui::AwakeFromNib {
public:
    using Button = platform::ui::Button;
    using ScrollView = platform::ui::ScrollView;
    using ViewNode = platform::ui::ViewNode;

    // The program's version and build number as the about page shows them.
    static const char* shortVersion();
    static const char* buildNumber();
    // Title text to header edge in the width of a header.
    static constexpr double kHeaderSpacing = 10.0 / 3.0;
    // Below this width the desktop's tab column narrows to kNarrowHeadersWidth.
    static constexpr double kNarrowWidth = 1024, kNarrowHeadersWidth = 140;
    static double desktopHeadersWidth(double panelWidth);

    // The named constraints (values of the layout file until updateConstraints changes them).
    // The three per header, configurationButtonWidth ... aboutButtonTop, are indexed by tab.
    struct Constraints {
        ZVSettingsConstraint iPhoneBackgroundTop{-50}, iPhoneBackgroundHeight{115};
        ZVSettingsConstraint closeButtonTrailing{15}, closeButtonTop{13}, closeButtonHeight{48};
        ZVSettingsConstraint sectionHeadersLeading{0}, sectionHeadersCenterX{0, false}, sectionHeadersTop{40},
            sectionHeadersWidth{312}, sectionHeadersHeightRelative{40}, sectionHeadersHeightAbsolute{53, false};
        ZVSettingsConstraint sectionPanelsLeading{312}, sectionPanelsTop{0}, sectionPanelsWidth{312},
            sectionPanelsHeight{0};
        ZVSettingsConstraint configurationButtonHeight{48};
        std::array<ZVSettingsConstraint, kZVSettingsTabCount> buttonWidth{
            ZVSettingsConstraint{312}, ZVSettingsConstraint{312}, ZVSettingsConstraint{312},
            ZVSettingsConstraint{312}, ZVSettingsConstraint{312}, ZVSettingsConstraint{312}};
        std::array<ZVSettingsConstraint, kZVSettingsTabCount> buttonLeading{};
        std::array<ZVSettingsConstraint, kZVSettingsTabCount> buttonTop{
            ZVSettingsConstraint{0},  ZVSettingsConstraint{48},  ZVSettingsConstraint{96},
            ZVSettingsConstraint{144}, ZVSettingsConstraint{192}, ZVSettingsConstraint{240}};
        // About page: the rate button's right edge aboutRateLeading left of the page's centre and the
        // contact button's left edge aboutContactTrailing right of it, the contact top aboutContactTop
        // below the rate top (side by side); or both centred, the contact button
        // aboutContactVerticalSpacing below the rate button (stacked).
        ZVSettingsConstraint aboutRateLeading{10, false}, aboutRateCenterX{0}, aboutContactTrailing{10, false},
            aboutContactCenterX{0}, aboutContactTop{0, false}, aboutContactVerticalSpacing{16};
        // Content heights of the scrolling pages.
        ZVSettingsConstraint configurationContainerHeight{474}, midiContainerHeight{532}, shareContainerHeight{370},
            manualContainerHeight{254};
    };

    explicit ZVSettingsPanel(platform::ui::Rect frame = {});
    ~ZVSettingsPanel() override;

    // ---- the integration object: the panel follows four notifications of its centre
    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip);

    // Selects the first tab, fills the version label, gives the scrolling pages white indicators.
    void awakeFromNib() override;

    // ---- tabs
    // The action of all six headers: exactly the pressed header selected and its page shown
    // (pressing the MIDI header also posts ZVShowMIDIPanelNotification), then the indicators flash.
    void settingsHeaderPressed(const Button* sender);
    // The tab whose page shows (the first page found shown in tab order).
    ZVSettingsTab selectedTab() const;
    // On the next pass of the main queue, flashes the indicators of the three scrolling pages.
    void flashScrollIndicators();
    void showScales();
    void resetMidiScrollView();
    bool isScalesPanelVisible() const;
    // Title width in the title font, plus 1, plus the left and right content insets (a header's).
    static double buttonContentWidth(const Button& button);

    // ---- actions of the close button and the about page
    void hideSettings();
    void ratePressed();
    void contactPressed();
    void logoPressed();

    // ---- layout
    // Lets the headers take their fonts and insets, sets the constraints for the device type,
    // orientation and plug-in mode, then asks the scales page for a layout pass.
    void updateConstraints();
    void layoutSubviews() override;
    const Constraints& constraints() const { return c_; }
    Constraints& constraints() { return c_; }

    // ---- the views of the layout file
    const std::shared_ptr<ZVSettingsHeaderButton>& header(ZVSettingsTab tab) const { return headers_[index(tab)]; }
    // The page of a tab: a scroll view for configuration, MIDI, share and manual; a plain view for
    // scales and about.
    const std::shared_ptr<ViewNode>& page(ZVSettingsTab tab) const { return pages_[index(tab)]; }
    // Where an embedded page controller's view goes: a scrolling page's content view, else the page.
    std::shared_ptr<ViewNode> pageContainer(ZVSettingsTab tab) const;
    std::shared_ptr<ScrollView> configurationScrollView() const { return scrollPage(ZVSettingsTab::configuration); }
    std::shared_ptr<ScrollView> midiScrollView() const { return scrollPage(ZVSettingsTab::midi); }
    std::shared_ptr<ScrollView> shareScrollView() const { return scrollPage(ZVSettingsTab::share); }
    std::shared_ptr<ScrollView> manualScrollView() const { return scrollPage(ZVSettingsTab::manual); }
    const std::shared_ptr<ViewNode>& scalesPanel() const { return page(ZVSettingsTab::scales); }
    const std::shared_ptr<ViewNode>& aboutPanel() const { return page(ZVSettingsTab::about); }
    const std::shared_ptr<ZVCloseButton>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ZVSettingsButton>& aboutPanelRateButton() const { return rateButton_; }
    const std::shared_ptr<ZVSettingsButton>& aboutPanelContactButton() const { return contactButton_; }
    const std::shared_ptr<Button>& logoButton() const { return logoButton_; }
    const std::shared_ptr<ZVSettingsLabel>& versionLabel() const { return versionLabel_; }
    const std::shared_ptr<ViewNode>& iPhoneBackground() const { return iPhoneBackground_; }
    const std::shared_ptr<ViewNode>& sectionHeadersSeperator() const { return separator_; }
    const std::shared_ptr<ViewNode>& sectionHeaders() const { return headerGroup_; }
    const std::shared_ptr<ViewNode>& sectionPanels() const { return pageArea_; }

    static size_t index(ZVSettingsTab tab) { return static_cast<size_t>(tab); }

private:
    std::shared_ptr<ScrollView> scrollPage(ZVSettingsTab tab) const;
    void post(const char* name) const;
    void removeObservers();
    void updatePhoneConstraints(int64_t type, bool portrait, bool plugin);
    void updateTabletConstraints(bool portrait);
    void updateColumnConstraints(double headersWidth);
    void layoutAboutPage();

    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    platform::NotificationCenter* observedCentre_ = nullptr;
    std::vector<platform::NotificationCenter::Token> observers_;
    // Lives as long as the panel: deferred work checks it before touching the panel.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    Constraints c_;
    std::array<std::shared_ptr<ZVSettingsHeaderButton>, kZVSettingsTabCount> headers_;
    std::array<std::shared_ptr<ViewNode>, kZVSettingsTabCount> pages_;
    std::shared_ptr<ViewNode> headerGroup_, pageArea_, iPhoneBackground_, separator_;
    std::shared_ptr<ZVCloseButton> closeButton_;
    std::shared_ptr<ZVSettingsButton> rateButton_, contactButton_;
    std::shared_ptr<Button> logoButton_;
    std::shared_ptr<ZVSettingsLabel> versionLabel_;
};
