// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sidebar beside the modular panel: a stack of drawn buttons at its top (settings, keys, Plexa
// keys, arpeggiator, ribbon), the panel's overview navigator below them and, at its foot, the
// presets, previous-preset and undo buttons. It decides its own
// side, width, height and button heights from the device type, the orientation, plug-in operation,
// handedness and the heights of the toolbar and the controller strips; the buttons' actions are
// the main screen's.
//
// Relations of the constraints (W x H: the superview's size): x = sidebarLeading (when active) or
// W - width - sidebarTrailing; y = the visible toolbar height; width = sidebarWidth; height =
// H + sidebarHeight; the buttons stacked from the top at their heights; the navigator under them,
// H + sidebarHeight + navigationHeight high. Main thread only.

#include <array>
#include <memory>

#include "ui/controllers/ViewController.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"
#include "ui/views/ViewNode.h"

class ZVWidgetIntegrationProtocol;

// A sidebar button: a dark field with a one-point frame. Stacked buttons without their own top
// edge share the line of the button above. The caption is a ZVSidebarButtonLabel inside it.
class ZVSidebarButton : public platform::ui::Button, public platform::ui::AwakeFromNib {
public:
    using Color = platform::ui::Color;
    static constexpr Color kBorderColor{0.302, 0.302, 0.302, 1}, kBorderPressedColor{0.502, 0.502, 0.502, 1};
    static constexpr Color kFillColor{0.102, 0.102, 0.102, 1}, kFillPressedColor{0.202, 0.202, 0.202, 1};
    static constexpr double kDisabledCaptionAlpha = 0.3;

    explicit ZVSidebarButton(platform::ui::Rect frame = {});
    // The normal title colour goes transparent; the button draws its top border.
    void awakeFromNib() override;
    void layoutSubviews() override { setNeedsDisplay(); }
    void draw(platform::ui::Canvas& canvas, platform::ui::Rect dirty) override;
    // A disabled button (undo with nothing to undo) shows its caption greyed.
    void stateDidChange() override;

    bool drawTopBorder() const { return drawTopBorder_; }
    void setDrawTopBorder(bool draw) {
        drawTopBorder_ = draw;
        setNeedsDisplay();
    }

private:
    bool drawTopBorder_ = false;
};

// The caption of a sidebar button.
class ZVSidebarButtonLabel : public platform::ui::LabelView, public platform::ui::AwakeFromNib {
public:
    static constexpr const char* kFontName = "TradeGothicLTCom-BdCn20";
    explicit ZVSidebarButtonLabel(platform::ui::Rect frame = {});
    // 9 points on the phones of types 5 to 8, 10 and 11, 11 points elsewhere.
    void awakeFromNib() override;
};

class ZVSidebar : public platform::ui::ViewNode, public platform::ui::AwakeFromNib {
public:
    enum Button : size_t { settings = 0, keys, plexa, arp, ribbon, presets, previous, undo };
    // The stack at the top is the first kStackCount buttons; the rest stand at the foot.
    static constexpr size_t kStackCount = 5;
    static constexpr size_t kButtonCount = 8;

    // 49 points on device types 5 to 11, 56 on all others.
    static double getSidebarWidth();

    explicit ZVSidebar(platform::ui::Rect frame = {});

    // Only the settings button draws its top border in the stack; at the foot the presets and the
    // undo buttons do.
    void awakeFromNib() override;
    // Marks the sidebar and its navigator for redrawing.
    void setNeedsDisplay();
    void updateConstraints();
    void layoutSubviews() override;
    // On the desktop, when the shown strips leave too little height under the toolbar for the
    // whole stack and its foot, the sidebar runs down beside the strips to the window's foot and
    // the strips narrow by its width (the main screen asks this after updateConstraints).
    bool besideStrips() const { return besideStrips_; }
    // The height of the stack and the foot together.
    double stackHeight() const;

    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }
    void setWip(std::weak_ptr<ZVWidgetIntegrationProtocol> wip) { wip_ = std::move(wip); }
    void setControllerContainers(std::weak_ptr<platform::ui::ViewNode> top, std::weak_ptr<platform::ui::ViewNode> bottom) {
        controllerContainerTop_ = std::move(top);
        controllerContainerBottom_ = std::move(bottom);
    }
    // The overview navigator: placed under the button stack (added to the sidebar when it is not
    // in it yet).
    std::shared_ptr<platform::ui::ViewNode> navigation() const { return navigation_.lock(); }
    void setNavigation(const std::shared_ptr<platform::ui::ViewNode>& navigation);

    const std::shared_ptr<ZVSidebarButton>& button(Button which) const { return buttons_[which]; }
    const std::shared_ptr<ZVSidebarButton>& settingsButton() const { return buttons_[settings]; }
    const std::shared_ptr<ZVSidebarButton>& keysButton() const { return buttons_[keys]; }
    const std::shared_ptr<ZVSidebarButton>& plexaButton() const { return buttons_[plexa]; }
    const std::shared_ptr<ZVSidebarButton>& arpButton() const { return buttons_[arp]; }
    const std::shared_ptr<ZVSidebarButton>& ribbonButton() const { return buttons_[ribbon]; }
    const std::shared_ptr<ZVSidebarButton>& presetsButton() const { return buttons_[presets]; }
    const std::shared_ptr<ZVSidebarButton>& previousButton() const { return buttons_[previous]; }
    const std::shared_ptr<ZVSidebarButton>& undoButton() const { return buttons_[undo]; }

    struct Constraints {
        platform::ui::LayoutConstraint settingsButtonHeight{0}, keysButtonHeight{48}, plexaButtonHeight{47},
            arpButtonHeight{47}, ribbonButtonHeight{47}, presetsButtonHeight{25}, previousButtonHeight{0},
            undoButtonTop{4}, sidebarWidth{56}, sidebarHeight{0}, sidebarLeading{0}, sidebarTrailing{0},
            navigationHeight{-4 - 48 - 3 * 47};
        bool sidebarLeadingActive = false, sidebarTrailingActive = true;
    };
    const Constraints& constraints() const { return c_; }

private:
    std::weak_ptr<ZVWidgetIntegrationProtocol> wip_;
    std::weak_ptr<platform::ui::ViewNode> controllerContainerTop_, controllerContainerBottom_;
    std::weak_ptr<platform::ui::ViewNode> navigation_;
    std::array<std::shared_ptr<ZVSidebarButton>, kButtonCount> buttons_;
    Constraints c_;
    bool besideStrips_ = false;
};
