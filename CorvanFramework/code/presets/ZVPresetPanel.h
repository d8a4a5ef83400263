// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The presets panel: the overlay of the main screen with the bank and preset lists side by side,
// the action buttons (new, save and delete preset, new and delete bank), the current preset's
// description and the close and description buttons. It is a view and a passive host: the lists'
// contents, the selection, the file operations and their alerts are the preset library's
// (ZVPresetTableViewManager). The panel owns its layout for every device class (the layout pass,
// ZVPresetPanelLayout.cpp), the description's placeholder and showing, rearranging presets by long
// press and drag, the fade mask of the lists, and two answers to the main screen: its preferred
// height and where a preview of the modular panel fits beside the lists.
//
// Views here are laid out by hand: the layout pass sets the constants of the panel's constraints
// and then places every view by them. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVMainScreenParts.h"
#include "foundation/NotificationCenter.h"
#include "ui/gestures/LongPressGestureRecognizer.h"
#include "ui/tables/TableView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"
#include "ui/views/TextView.h"
#include "ui/views/ViewNode.h"

class ZVCloseButton;
class ZVDescriptionButton;
class ZVPresetSearchField;
class ZVPresetTableViewManager;
class ZVScreenOverlay;
class ZVUIIntegrationProtocol;
class ZVWidgetIntegrationProtocol;

// Posted on the process-wide centre by whoever shows a software keyboard; object: none, the
// keyboard's end frame height in the "height" entry of the user info (a number, points).
extern const char* const ZVKeyboardWillShowNotification;  // "ZV:KeyboardWillShow"
extern const char* const ZVKeyboardWillHideNotification;  // "ZV:KeyboardWillHide"

// The device class whose constants a layout pass uses, with the orientation it lays out for.
struct ZVPresetPanelLayoutClass {
    int64_t type = 0;
    bool landscape = true;
    friend bool operator==(const ZVPresetPanelLayoutClass&, const ZVPresetPanelLayoutClass&) = default;
};

// The fade mask of the two lists, in the coordinates of the view holding them: opaque rectangles
// and vertical gradients (from the first alpha at the top to the second at the bottom). Rows show
// at the mask's alpha: they fade in over the top of each list and out above its left-out foot.
struct ZVPresetPanelMask {
    struct Gradient {
        platform::ui::Rect rect;
        double topAlpha = 0, bottomAlpha = 1;
    };
    std::vector<platform::ui::Rect> opaque;
    std::vector<Gradient> gradients;
    // The mask's alpha at a point (the largest of the shapes covering it; 0 outside them).
    double alphaAt(platform::ui::Point p) const;
};

class ZVPresetPanel : public platform::ui::ViewNode, public ZVOverlayPanel {
public:
    // Rows fade in and out over this height at the ends of each list.
    static constexpr double kMaskFadeHeight = 107;
    // Where the lists' first rows rest, below the top of the fade.
    static constexpr double kListTopInset = 80;
    // The drag picture's look and the settle time of a drag.
    static constexpr double kDragScale = 1.05;
    static constexpr double kDragAlpha = 0.98;
    static constexpr double kDragAnimationSeconds = 0.25;
    static constexpr const char* kPlaceholderText = "NO PRESET DESCRIPTION";
    static constexpr const char* kNoSearchResultsText = "NO PRESET FOUND";
    // Never shorter than this, whatever space the main screen reports.
    static constexpr double kMinimumPanelHeight = 290;
    // The lists end this far above the panel's foot; the top row's names start this far in.
    static constexpr double kListsBottomMargin = 8;
    static constexpr double kLabelsLeft = 16;
    // The search field's width where it does not line up with the keys' column (at most half the
    // top row: the current names keep the rest, and a short panel's row is narrow), and its height.
    static constexpr double kSearchFieldWidth = 120;
    static constexpr double kSearchFieldHeight = 28;
    // The results' first row stands this far below the top of their place.
    static constexpr double kSearchResultsTopInset = 8;

    // Where the desktop puts its preset and bank keys in a panel of this width and height: a column
    // right of the lists, stacked closer from the top row when the panel is short.
    struct DesktopKeys {
        double width = 256, height = 36, trailing = 120;
        double presetNewTop = 50, smallGap = 10, groupGap = 20, bankNewTop = 254;
        bool compact = false;
    };
    static DesktopKeys desktopKeys(double width, double height);
    // The desktop panel's least height: its keys stacked from the top row.
    static double desktopMinimumHeight();

    explicit ZVPresetPanel(platform::ui::Rect frame = {});
    ~ZVPresetPanel() override;

    // ---- outlets: the screen and the library are held weakly, the views are the panel's subviews
    struct Views {
        std::shared_ptr<platform::ui::TableView> bankTable, presetTable;
        std::shared_ptr<platform::ui::ViewNode> bankPresetLists, bankPresetListsContainer;
        std::shared_ptr<ZVCloseButton> closeButton;
        std::shared_ptr<ZVDescriptionButton> descriptionButton;
        std::shared_ptr<platform::ui::Button> presetNewButton, presetSaveButton, presetDeleteButton, bankNewButton,
            bankDeleteButton;
        std::shared_ptr<platform::ui::TextView> descriptionView;
        std::shared_ptr<platform::ui::ViewNode> bankSeperator, presetSeperator;
        // The list headers and the current bank and preset (the library fills the last two).
        std::shared_ptr<platform::ui::LabelView> bankHeader, presetHeader, bankNameLabel, presetNameLabel;
        // Paints the fade mask over the lists (see generateMaskLayer).
        std::shared_ptr<platform::ui::ViewNode> maskView;
        // The search field at the end of the top row, and its results, shown over the lists'
        // place while a query is in force.
        std::shared_ptr<ZVPresetSearchField> searchField;
        std::shared_ptr<platform::ui::TableView> searchTable;
        // Says so in the results' place when the query finds nothing.
        std::shared_ptr<platform::ui::LabelView> searchEmptyLabel;
    };
    Views& views() { return views_; }
    const Views& views() const { return views_; }

    std::shared_ptr<ZVUIIntegrationProtocol> uip() const { return uip_.lock(); }
    void setUip(const std::shared_ptr<ZVUIIntegrationProtocol>& uip) { uip_ = uip; }
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }
    void setWip(const std::shared_ptr<ZVWidgetIntegrationProtocol>& wip) { wip_ = wip; }
    std::shared_ptr<platform::ui::ViewNode> screenOverlay() const { return screenOverlay_.lock(); }
    void setScreenOverlay(const std::shared_ptr<platform::ui::ViewNode>& overlay) { screenOverlay_ = overlay; }
    std::shared_ptr<ZVPresetTableViewManager> tableViewManager() const { return tableViewManager_.lock(); }
    void setTableViewManager(const std::shared_ptr<ZVPresetTableViewManager>& manager) { tableViewManager_ = manager; }

    // ---- the constraints whose constants the layout pass sets (placement in ZVPresetPanelLayout.cpp)
    struct Constraints {
        platform::ui::LayoutConstraint descriptionWidth, descriptionHeight, descriptionLeading, descriptionTop;
        platform::ui::LayoutConstraint descriptionZoomedWidth, descriptionZoomedHeight, descriptionZoomedLeading,
            descriptionZoomedTop;
        platform::ui::LayoutConstraint closeButtonTrailing, closeButtonTop, closeButtonHeight;
        platform::ui::LayoutConstraint descriptionButtonTrailing, descriptionButtonTop;
        platform::ui::LayoutConstraint panelHeight;
        platform::ui::LayoutConstraint presetNewTrailing, presetNewTop, presetNewWidth, presetNewHeight;
        platform::ui::LayoutConstraint presetSaveTrailing, presetSaveTop, presetDeleteTrailing, presetDeleteTop;
        platform::ui::LayoutConstraint bankNewTrailing, bankNewTop;
        platform::ui::LayoutConstraint bankPresetListsWidth, bankPresetListsContainerWidth;
        platform::ui::LayoutConstraint bankListTop, bankListLeading, bankListWidth, bankListHeight,
            bankListSeperatorHeight;
        platform::ui::LayoutConstraint presetListWidth, presetListHeight;
        // Which description frame is in force: the zoomed one while a phone's keyboard is up.
        bool zoomedDescription = false;
    };
    Constraints& constraints() { return constraints_; }
    const Constraints& constraints() const { return constraints_; }

    // ---- set-up (after the interface builder made and connected the views)
    void awakeFromNib();

    // ---- called by the library
    // Hides the placeholder while editing or while the description holds text.
    void updateDescriptionPlaceholder(bool editing);
    // Cancels a long press in progress (a drag ends as if released over no bank).
    void cancelRearrangeGestureRecognizer();

    // ---- called by the main screen
    unsigned getPreferredHeight() override;
    double modularPreviewX(double previewWidth);
    void showDescription();
    void hideDescription();
    // The keyboard focus into the search field; false when it cannot take it (hidden).
    bool focusSearchField();
    // After hiding or showing, the description ends editing; hidden, the search field lets the
    // keys go.
    void setHidden(bool hidden) override;

    // ---- actions
    void descriptionButtonPressed();
    void keyboardWillShow(const platform::Notification& note);
    void keyboardWillHide(const platform::Notification& note);
    void longPressGestureRecognized(platform::ui::GestureRecognizer& recognizer);
    // What a drag asks of the library beyond the manager's own answers: moving the dragged preset
    // (its row) into the bank of a bank row, true when it left the list; and refreshing the preset
    // list (the flag: scroll to the current preset). Connected to the library (ZVPresetPanelLists.h).
    std::function<bool(long presetRow, long bankRow)> movePresetToBank;
    std::function<void(bool scroll)> refreshCurrentPresets;
    // A picture of the view with a shadow, for dragging.
    std::shared_ptr<platform::ui::ViewNode> customSnapshotFromView(platform::ui::ViewNode& view);

    // ---- layout (ZVPresetPanelLayout.cpp)
    static ZVPresetPanelLayoutClass resolveLayoutClass(int64_t deviceType, bool landscape, bool plugin, double width);
    // The layout pass: visibility, constraint constants, mask offsets; queues the mask.
    void updateConstraints();
    // Runs the layout pass, then places every view by the constants.
    void layoutSubviews() override;
    // Rebuilds the fade mask from the lists' frames (none when the layout has no mask).
    void generateMaskLayer();

    // ---- state
    platform::ui::LongPressGestureRecognizer* longPress() const { return longPress_.get(); }
    const std::shared_ptr<platform::ui::ViewNode>& longPressSnapshot() const { return longPressSnapshot_; }
    std::optional<platform::ui::IndexPath> longPressSourceIndexPath() const { return longPressSourceIndexPath_; }
    platform::ui::LabelView* descriptionPlaceholder() const { return descriptionPlaceholder_.get(); }
    const std::optional<ZVPresetPanelMask>& maskLayer() const { return maskLayer_; }
    double bankMaskHeightOffset() const { return bankMaskHeightOffset_; }
    double presetMaskHeightOffset() const { return presetMaskHeightOffset_; }
    bool presetMaskHidden() const { return presetMaskHidden_; }
    // The class the last layout pass used (none below device type 3).
    std::optional<ZVPresetPanelLayoutClass> layoutClass() const { return layoutClass_; }

    // The panel's look.
    static const platform::ui::Color& backgroundColour();

private:
    void placeViews();
    void layoutDesktop(double width, double height);
    void dragEnded(platform::ui::Point finger);

    Views views_;
    Constraints constraints_;
    std::weak_ptr<ZVUIIntegrationProtocol> uip_;
    std::weak_ptr<ZVWidgetIntegrationProtocol> wip_;
    std::weak_ptr<platform::ui::ViewNode> screenOverlay_;
    std::weak_ptr<ZVPresetTableViewManager> tableViewManager_;

    std::shared_ptr<platform::ui::LongPressGestureRecognizer> longPress_;
    std::shared_ptr<platform::ui::ViewNode> longPressSnapshot_;
    std::optional<platform::ui::IndexPath> longPressSourceIndexPath_;
    std::shared_ptr<platform::ui::LabelView> descriptionPlaceholder_;
    std::optional<ZVPresetPanelMask> maskLayer_;
    double bankMaskHeightOffset_ = 0;
    double presetMaskHeightOffset_ = 0;
    bool presetMaskHidden_ = false;
    std::optional<ZVPresetPanelLayoutClass> layoutClass_;
    std::vector<platform::NotificationCenter::Token> keyboardObservers_;
    // Lets queued work see that the panel is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The panel's interface description: makes the panel with its views, fonts, colours, titles and
// the constants the layout pass leaves alone, connects the outlets, and wakes it. The buttons'
// presses are wired by whoever connects the library (ZVPresetPanelLists.h).
std::shared_ptr<ZVPresetPanel> makePresetPanel();
