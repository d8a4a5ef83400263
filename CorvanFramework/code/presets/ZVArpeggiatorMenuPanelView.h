// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arpeggiator menu: a small floating panel over the main screen with the six options of the
// engine's arpeggiator, each a caption and a button titled with the option's current value.
// Pressing a button opens that option's drop-down list under it (one list open at a time);
// choosing a row goes to the option tables' manager, which sets the engine. The panel keeps the
// titles in step with the engine ("ZV:SyncSettings", "ZV:SyncArpeggio"), fades itself and its
// lists in and out, and lays itself out per device type and in plug-in operation.
//
// Layout: views are placed by hand from the constraint constants below. The panel's bottom edge
// stands `arpeggiatorMenuBottom` above its superview's bottom, its centre `arpeggiatorMenuCenterX`
// right of the superview's centre. A list's centre-Y constant is the offset of the list's centre
// below its button's centre: (list height + button height) / 2 hangs it from the button's lower
// edge, 0 centres it on the button. The step size column either follows direction in one row of
// six (`stepSizeDirectionLeading` and `stepSizeLabelTop` active) or starts a second row of three
// under sort order (`stepSizeSortOrderLeading` and `stepSizeButtonTop` active).
//
// Main thread only, except syncArpeggio.

#include <array>
#include <memory>
#include <vector>

#include "ZVArpeggiatorOptionTables.h"
#include "ZVDevice.h"
#include "ZVMainScreenParts.h"
#include "foundation/NotificationCenter.h"
#include "ui/gestures/GestureRecognizer.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {
class Button;
class LabelView;
class LayoutConstraint;
class TableView;
class TapGestureRecognizer;
}  // namespace platform::ui
class ZVWidgetIntegrationProtocol;

class ZVArpeggiatorMenuPanelView : public platform::ui::ViewNode,
                                   public ZVArpeggiatorMenuPanel,
                                   public platform::ui::GestureRecognizerDelegate,
                                   public std::enable_shared_from_this<ZVArpeggiatorMenuPanelView> {
public:
    // Posted by the arpeggio library after it loaded an arpeggio.
    static constexpr const char* kSyncArpeggioNotification = "ZV:SyncArpeggio";
    static constexpr double kFadeSeconds = 0.1;
    // Rows of the lists on an iPhone and in plug-in operation, and on the larger screens.
    static constexpr double kCompactRowHeight = 24;
    static constexpr double kRowHeight = 28;
    // Space between two columns.
    static constexpr double kColumnGap = 8;
    // The layer look of the panel and of each list.
    static constexpr platform::ui::Color kBorderColor{0.176, 0.18, 0.188, 1};
    static constexpr platform::ui::Color kListBorderColor{0.494, 0.486, 0.478, 1};
    static constexpr platform::ui::Color kBackgroundColor{0.11, 0.11, 0.118, 1};
    static constexpr platform::ui::Color kListBackgroundColor{0.157, 0.157, 0.165, 1};
    static constexpr const char* kCaptionFont = "Futura-Medium";

    // The panel as its interface description makes it: captions, buttons and lists wired to a
    // new option manager, the constraints at the large-screen values, hidden; then set up
    // (awakeFromNib) with `wip` as the screen.
    static std::shared_ptr<ZVArpeggiatorMenuPanelView> loadFromInterfaceDescription(
        std::weak_ptr<ZVWidgetIntegrationProtocol> wip);

    ZVArpeggiatorMenuPanelView();
    ~ZVArpeggiatorMenuPanelView() override;

    // Set-up once the outlets are connected: looks, fonts, the tap recognizer, the titles and the
    // observers of the screen's notification centre.
    void awakeFromNib();

    // ---- the main screen's calls (fades of kFadeSeconds; every list closes at once) ----
    void showPanel() override;
    void hidePanel() override;

    // The six titles from the engine, on a later pass of the main queue. Any thread.
    void syncArpeggio();

    // ---- actions ----
    void sortOrderPressed(platform::ui::Button& sender) { optionPressed(ZVArpeggiatorOption::sortOrder, sender); }
    void velocityModePressed(platform::ui::Button& sender) { optionPressed(ZVArpeggiatorOption::velocityMode, sender); }
    void directionPressed(platform::ui::Button& sender) { optionPressed(ZVArpeggiatorOption::direction, sender); }
    void stepSizePressed(platform::ui::Button& sender) { optionPressed(ZVArpeggiatorOption::stepSize, sender); }
    void octaveRangePressed(platform::ui::Button& sender) { optionPressed(ZVArpeggiatorOption::octaveRange, sender); }
    void patternLengthPressed(platform::ui::Button& sender) { optionPressed(ZVArpeggiatorOption::patternLength, sender); }
    // Opens the option's list with the current value's row selected, closing the others; closes
    // it when it is open.
    void optionPressed(ZVArpeggiatorOption option, platform::ui::Button& sender);
    // A tap on the panel that is not a button press or a row choice: every list closes.
    void tapGesture(platform::ui::GestureRecognizer& recognizer);
    void showMenuTable(platform::ui::TableView& table);
    void hideMenuTable(platform::ui::TableView& table);
    void decorateTable(platform::ui::TableView& table);
    // Whether the list is shown (not hidden, whatever its fade).
    bool isMenuTableOpen(ZVArpeggiatorOption option) const;

    // ---- layout ----
    // The constraint constants for the device type, then the plug-in overrides.
    void updateConstraints();
    void adaptConstraintsForPluginOperation();
    // The constraints, then the panel, captions, buttons and lists placed from them.
    void layoutSubviews() override;
    // The visible lists hanging out of the panel take touches too.
    bool hitTest(platform::ui::Point local) const override;
    // Touches on buttons and lists are theirs, not the panel's tap recognizer's.
    bool shouldReceiveTouch(platform::ui::GestureRecognizer& recognizer, const platform::ui::Touch& touch) override;

    // ---- outlets ----
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }
    void setWip(std::weak_ptr<ZVWidgetIntegrationProtocol> wip) { wip_ = std::move(wip); }
    std::shared_ptr<ZVArpeggiatorMenuTableViewManager> arpeggiatorTableViewManager() const { return manager_; }
    void setArpeggiatorTableViewManager(std::shared_ptr<ZVArpeggiatorMenuTableViewManager> manager) {
        manager_ = std::move(manager);
    }
    std::shared_ptr<platform::ui::TableView> table(ZVArpeggiatorOption option) const { return at(tables_, option).lock(); }
    void setTable(ZVArpeggiatorOption option, std::weak_ptr<platform::ui::TableView> table) {
        at(tables_, option) = std::move(table);
    }
    std::shared_ptr<platform::ui::LabelView> label(ZVArpeggiatorOption option) const { return at(labels_, option).lock(); }
    void setLabel(ZVArpeggiatorOption option, std::weak_ptr<platform::ui::LabelView> label) {
        at(labels_, option) = std::move(label);
    }
    std::shared_ptr<platform::ui::Button> button(ZVArpeggiatorOption option) const { return at(buttons_, option).lock(); }
    void setButton(ZVArpeggiatorOption option, std::weak_ptr<platform::ui::Button> button) {
        at(buttons_, option) = std::move(button);
    }

    // The layout constraints (shared with the interface description, which owns them).
    struct Constraints {
        std::shared_ptr<platform::ui::LayoutConstraint> arpeggiatorMenuWidth, arpeggiatorMenuHeight,
            arpeggiatorMenuCenterX, arpeggiatorMenuBottom;
        std::shared_ptr<platform::ui::LayoutConstraint> arpeggiatorMenuLabelWidth, arpeggiatorMenuLabelHeight,
            arpeggiatorMenuButtonWidth, arpeggiatorMenuButtonHeight;
        std::shared_ptr<platform::ui::LayoutConstraint> sortOrderLabelLeading;
        std::shared_ptr<platform::ui::LayoutConstraint> stepSizeDirectionLeading, stepSizeLabelTop,
            stepSizeSortOrderLeading, stepSizeButtonTop;
        // Per list, in option order.
        std::array<std::shared_ptr<platform::ui::LayoutConstraint>, kArpeggiatorOptionCount> tableHeight, tableCenterY;
    };
    const Constraints& constraints() const { return constraints_; }
    // The panel's background and border (the panel itself casts the shadow).
    const std::shared_ptr<platform::ui::ViewNode>& backdrop() const { return backdrop_; }
    void setConstraints(Constraints constraints) { constraints_ = std::move(constraints); }
    // The key that opens the menu: on the desktop the menu stands right above it, its right edge
    // at the key's, instead of in the middle of the screen. None: the device's place.
    void setAnchorView(std::weak_ptr<platform::ui::ViewNode> key) { anchor_ = std::move(key); }
    // Gap between the menu and its key.
    static constexpr double kAnchorGap = 8;

private:
    template <class T>
    static T& at(std::array<T, kArpeggiatorOptionCount>& items, ZVArpeggiatorOption option) {
        return items[static_cast<size_t>(option)];
    }
    template <class T>
    static const T& at(const std::array<T, kArpeggiatorOptionCount>& items, ZVArpeggiatorOption option) {
        return items[static_cast<size_t>(option)];
    }
    void syncArpeggioNow();
    void hideAllTablesAtOnce();
    void hideAllTables();
    void setTableHeights(const std::array<double, kArpeggiatorOptionCount>& heights);
    void hangTables(bool hang);
    void setStepSizeInFirstRow(bool firstRow);
    void setSize(double labelAndButtonWidth, double labelAndButtonHeight);
    void updatePhoneConstraints(ZVDeviceType type, bool portrait);
    void updateLargeScreenConstraints(ZVDeviceType type, bool portrait);
    void placeSubviews();
    // Whether a view is one of the buttons or lists, or lies inside one.
    bool belongsToButtonOrTable(const platform::ui::View* view) const;

    std::weak_ptr<ZVWidgetIntegrationProtocol> wip_;
    std::shared_ptr<ZVArpeggiatorMenuTableViewManager> manager_;
    std::array<std::weak_ptr<platform::ui::TableView>, kArpeggiatorOptionCount> tables_;
    std::array<std::weak_ptr<platform::ui::LabelView>, kArpeggiatorOptionCount> labels_;
    std::array<std::weak_ptr<platform::ui::Button>, kArpeggiatorOptionCount> buttons_;
    Constraints constraints_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tapRecognizer_;
    // Background and border, under the captions, buttons and lists.
    std::shared_ptr<platform::ui::ViewNode> backdrop_;
    // The observers on the screen's centre, withdrawn when the panel goes.
    platform::NotificationCenter* observedCentre_ = nullptr;
    std::weak_ptr<ZVWidgetIntegrationProtocol> observedScreen_;
    std::vector<platform::NotificationCenter::Token> observers_;
    std::weak_ptr<platform::ui::ViewNode> anchor_;
};
