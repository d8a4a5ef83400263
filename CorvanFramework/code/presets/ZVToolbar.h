// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bar across the top of the main screen: bank and preset names with the previous and next
// keys, the tempo area, undo, redo and settings keys, and the tooltip of the control being touched,
// which cross-fades with the preset display.
//
// The toolbar's own work: its height for the device and orientation, its per-device layout on
// every constraint pass (ZVToolbarLayout.cpp), its background picture, and the tooltip cross-fade
// with its 1-second hold. The other components write into its subviews through their own
// references (the preset library the names, the tempo control the tempo, the main screen the
// undo and redo keys); its keys' actions are the main screen's, connected by the interface
// description (ZVToolbarInterface.cpp). Main thread only.
//
// Views here are laid out by hand: the layout pass writes the constants of the constraint
// outlets, then places the subviews from them (layoutSubviews). Every outlet may be missing; an
// operation on a missing view or constraint does nothing.

#include <array>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ZVDevice.h"
#include "ZVMainScreenParts.h"
#include "foundation/Timer.h"
#include "ui/canvas/Image.h"
#include "ui/controllers/ViewController.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"
#include "ui/views/ViewNode.h"

class ZVToolbarButton;
class ZVWidgetIntegrationProtocol;
namespace platform::ui {
class TextField;
}

class ZVToolbar : public platform::ui::ViewNode, public ZVMainToolbar, public platform::ui::AwakeFromNib {
public:
    using ViewNode = platform::ui::ViewNode;
    using LabelView = platform::ui::LabelView;
    using Constraint = platform::ui::LayoutConstraint;
    template <class T>
    using Outlet = std::weak_ptr<T>;

    // The cross-fade and its hold.
    static constexpr double kTooltipFadeSeconds = 0.2;
    static constexpr double kTooltipHoldSeconds = 1.0;

    explicit ZVToolbar(platform::ui::Rect frame = {});
    ~ZVToolbar() override;

    // ---- the height rule and the background
    // The toolbar's height in points for a device type and orientation; for the device in force.
    static double toolbarHeight(ZVDeviceType type, bool landscape);
    double getToolbarHeight() override;
    // The background picture's name for a device type and orientation; none for a type without one.
    static std::optional<std::string> backgroundImageName(ZVDeviceType type, bool landscape);
    static constexpr const char* kMacLeftEndImage = "menubar-landscape-mac-left";
    static constexpr const char* kMacRightEndImage = "menubar-landscape-mac-right";

    // Subviews are not clipped, undo and redo are disabled, no hide timer is pending.
    void awakeFromNib() override;

    // ---- ZVMainToolbar
    void setUndoEnabled(bool enabled) override;
    void setRedoEnabled(bool enabled) override;
    void showTooltip() override;
    void hideTooltip() override;
    void updateTooltip() override;
    // The 1-second timer's action: fades the preset display back in.
    void hideTooltipAnimation();
    // A pending or fired hide timer; none after showTooltip or hideTooltip cleared it.
    const std::shared_ptr<platform::Timer>& tooltipHideTimer() const { return tooltipHideTimer_; }

    // ---- layout
    // The per-device constraint pass (ZVToolbarLayout.cpp), then the toolbar's own frame in its
    // superview from toolbarTop and toolbarHeight across the superview's width.
    void updateConstraints();
    // There is no deferred constraint pass here: the pass runs now and the subviews are placed at
    // the next layout.
    void setNeedsUpdateConstraints() override;
    // Places the subviews from the constraints' constants.
    void layoutSubviews() override;
    // The open tempo entry dialog hangs below the bar and takes its touches there.
    bool hitTest(platform::ui::Point local) const override;

    // ---- drawing
    void draw(platform::ui::Canvas& canvas, platform::ui::Rect dirty) override;
    // The picture of that name in the framework's resources (cached); none when it is missing.
    std::optional<platform::ui::Image> bundleImage(const std::string& name);

    // ---- outlets (weak: the view tree owns the views)
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }
    void setWip(const std::shared_ptr<ZVWidgetIntegrationProtocol>& wip) { wip_ = wip; }

    struct Views {
        Outlet<ViewNode> tooltipArea, bankPresetArea, previousNextButtonBracket, bpmArea, tempoButtonBracket,
            undoRedoButtonBracket, settingsButtonBracket;
        Outlet<LabelView> bankNameLabel, presetNameLabel, tempoHeaderLabel, tempoValueLabel;
        Outlet<ZVToolbarButton> previousButton, nextButton, undoButton, redoButton, settingsButton,
            closeTempoDialogButton;
        // The tempo control (the tap key) in the tempo area and the tempo entry dialog's bracket
        // (the tempo control drives both).
        Outlet<ViewNode> tapTempoButton, tempoDialogBracket;
        // The tempo entry dialog below the tempo area and its entry field.
        Outlet<ViewNode> tempoDialogView;
        Outlet<platform::ui::TextField> tempoField;
    };
    // The free stretch of the bar between the tempo area and the undo key, in the bar's points.
    platform::ui::Rect statusSlot() const;
    Views& views() { return views_; }
    const Views& views() const { return views_; }

    // The layout constraints the pass writes (owned by the toolbar; none = not connected).
    struct Constraints {
        std::shared_ptr<Constraint> toolbarHeight, toolbarTop;
        std::shared_ptr<Constraint> presetBankAreaLeadingSpace, presetBankAreaWidth, presetBankAreaTop,
            presetBankAreaHeight;
        std::shared_ptr<Constraint> bankNameHeight, presetNameHeight, presetNameAlignCenterY;
        std::shared_ptr<Constraint> previousButtonLeadingSpace, previousNextButtonSpacing;
        std::shared_ptr<Constraint> previousNextButtonBracketLeadingSpace, previousNextButtonBracketWidth,
            previousNextButtonBracketHeight;
        std::shared_ptr<Constraint> bpmAreaLeadingSpace, bpmAreaWidth;
        std::shared_ptr<Constraint> tempoHeaderHeight, tempoHeaderWidth;
        std::shared_ptr<Constraint> tempoValueHeight, tempoValueWidth, tempoValueAlignCenterY;
        std::shared_ptr<Constraint> tapTempoHeight, tapTempoAlignCenterY;
        std::shared_ptr<Constraint> tempoBracketTrailingSpace, tempoBracketWidth;
        std::shared_ptr<Constraint> tempoDialogBracketHeight;
        // The entry dialog's top, measured from the toolbar's bottom edge, and its height.
        std::shared_ptr<Constraint> tempoDialogTop, tempoDialogHeight;
        std::shared_ptr<Constraint> undoButtonLeadingSpace, undoButtonWidth, undoButtonHeight, undoButtonAlignCenterY;
        std::shared_ptr<Constraint> undoRedoButtonSpacing;
        std::shared_ptr<Constraint> undoRedoButtonBracketLeadingSpace, undoRedoButtonBracketWidth;
        std::shared_ptr<Constraint> settingsButtonBracketLeadingSpace;
        std::shared_ptr<Constraint> tooltipAreaTop, tooltipAreaWidth, tooltipAreaHeight;
    };
    Constraints& constraints() { return constraints_; }
    const Constraints& constraints() const { return constraints_; }

    // Puts the tempo control into its slot of the tempo area, beside the value (replacing the
    // slot's previous view).
    void setTapTempoButton(const std::shared_ptr<ViewNode>& button);

    // Gap between the redo and the settings key, in points.
    static constexpr double kSettingsButtonGap = 24;
    // Room kept between the tempo area and the undo key, for the silence warning at least.
    static constexpr double kStatusSlotMinimum = 84;
    // Gap between the tempo value and the tap key, in points.
    static constexpr double kTempoKeyGap = 4;
    // The desktop's name area, in points: this wide where the bar has the room, so the keys after
    // it stand still while the user steps through presets of common name lengths; wider for a
    // longer bank or preset name, up to what the bar leaves free (the undo key keeps its place
    // and the status slot its least width); never narrower than the table's width.
    static constexpr double kDesktopNameWidth = 320;
    // Kept beyond a name's measured width: text drawn at another scale may come out a little wider.
    static constexpr double kNameSlack = 4;
    // The width the desktop's names would take with all the room they want.
    double desktopNameWidth() const;
    // How much wider than the table's width the desktop's name area is in this bar.
    double desktopNameGrowth() const;

    // What the tempo control does for the space bar's tap and for closing its entry dialog.
    void setTempoActions(std::function<void()> tap, std::function<void()> hideDialog) {
        tapTempoAction_ = std::move(tap);
        hideTempoDialogAction_ = std::move(hideDialog);
    }
    void tapTempo() override {
        if (tapTempoAction_) tapTempoAction_();
    }
    void hideTempoDialog() override {
        if (hideTempoDialogAction_) hideTempoDialogAction_();
    }

private:
    std::function<void()> tapTempoAction_, hideTempoDialogAction_;
    // Cuts the running fades of the preset views and the tooltip short where they are on screen,
    // then fades the preset views to `presetAlpha` and the tooltip to 1 - presetAlpha.
    void crossFade(double presetAlpha, bool fromScreen);
    void invalidateHideTimer();

    Outlet<ZVWidgetIntegrationProtocol> wip_;
    Views views_;
    Constraints constraints_;
    std::shared_ptr<platform::Timer> tooltipHideTimer_;
    std::map<std::string, std::optional<platform::ui::Image>> images_;
};
