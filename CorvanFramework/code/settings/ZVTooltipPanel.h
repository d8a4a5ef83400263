// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tooltip area of the top toolbar: while a control is touched it shows the control's legend
// in near-black on a light tab and its value in white below (or at the right), linked by a thin
// bracket, over the "tooltip-glitch" background picture. The texts are read from the screen at
// every drawing, so a redraw is all it needs to follow the touched control.
//
// Positions follow the drawing's own convention: x from the left; the legend, its tab and the
// value from the bottom edge (text positions are baselines); the bracket from the top.
// Main thread only.

#include <memory>
#include <optional>

#include "ui/canvas/Image.h"
#include "ui/controllers/ViewController.h"
#include "ui/text/Font.h"
#include "ui/views/ViewNode.h"

class ZVWidgetIntegrationProtocol;

class ZVTooltipPanel : public platform::ui::ViewNode, public platform::ui::AwakeFromNib {
public:
    using Color = platform::ui::Color;

    static constexpr const char* kFontName = "TradeGothicLTCom-BdCn20";
    static constexpr Color kLegendColor{8.0 / 255, 9.0 / 255, 9.0 / 255, 1};
    static constexpr Color kValueColor{1, 1, 1, 0.7};
    static constexpr Color kLegendBackgroundColor{1, 1, 1, 0.7};
    static constexpr Color kBracketColor{1, 1, 1, 0.217};
    static constexpr Color kBracketCapColor{1, 1, 1, 0.5};
    // A text's baseline below the top of its line box, as a share of the line's height.
    static constexpr double kBaselineShare = 0.8;

    explicit ZVTooltipPanel(platform::ui::Rect frame = {});

    // Loads the background, chooses the fonts and the geometry for the device type.
    void awakeFromNib() override;
    // Corrects the geometry of device types 3, 4 and 9 for the orientation, then places the
    // background picture at (backgroundPositionX, backgroundPositionY) over the whole view.
    void updateConstraints();
    void layoutSubviews() override;
    // The background picture first (the texts stand over it), then bracket, legend and value.
    void draw(platform::ui::Canvas& canvas, platform::ui::Rect dirty) override;

    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }
    void setWip(std::weak_ptr<ZVWidgetIntegrationProtocol> wip) { wip_ = std::move(wip); }

    // The background picture (none when the resources lack it) and the rectangle it is drawn in:
    // from its top-left corner at its own size, cut to that rectangle.
    const std::optional<platform::ui::Image>& background() const { return background_; }
    platform::ui::Rect backgroundFrame() const { return backgroundFrame_; }
    const platform::ui::Font& legendFont() const { return legendFont_; }
    const platform::ui::Font& valueFont() const { return valueFont_; }

    double backgroundPositionX = 0, backgroundPositionY = -4;
    double legendMarginHoriz = 5;
    double legendPositionY = 40.5;
    double legendBackgroundPositionY = 37.5;
    bool alignValueRight = false;
    double valuePositionY = 23;
    bool drawBracket = true;
    double bracketPositionY = 34.5, bracketLeading = 6, bracketHeight = 6;

private:
    std::weak_ptr<ZVWidgetIntegrationProtocol> wip_;
    std::optional<platform::ui::Image> background_;
    platform::ui::Rect backgroundFrame_;
    platform::ui::Font legendFont_, valueFont_;
};
