// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The flat, dark controls of the settings pages and the other option pages (settings tabs, manual,
// scales, MIDI, share, arpeggiator options): buttons, toggles, tab headers, labels and selection
// tables that draw their own look with fixed colours and take their font size from the device type.
// They have no behaviour beyond their looks; taps reach the owning page through target-action.
// Builders make them and wake them (awakeFromNib), as an interface file would. Main thread only.

#include <memory>

#include "ZVPanelColours.h"
#include "ui/controllers/ViewController.h"
#include "ui/tables/TableView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"

namespace ZVSettingsColours {
using Color = platform::ui::Color;
inline constexpr Color borderNormal{0.494, 0.486, 0.478, 1};
inline constexpr Color borderPressed{0.694, 0.686, 0.678, 1};
inline constexpr Color borderDisabled{0.294, 0.286, 0.278, 1};
inline constexpr Color fillNormal{0.157, 0.157, 0.165, 1};
inline constexpr Color fillPressed{0.257, 0.257, 0.265, 1};
inline constexpr Color fillDisabled{0.057, 0.057, 0.065, 1};
// The dark text of a selected toggle: the same ink as a highlighted list cell.
inline constexpr Color toggleTitleSelected = ZVPanelColours::cellHighlightedText;
inline constexpr Color headerFillPressed{0.202, 0.202, 0.202, 1};
}  // namespace ZVSettingsColours

// The font names of the settings controls.
inline constexpr const char* kZVSettingsButtonFontName = "TradeGothicLTCom-BdCn20";
inline constexpr const char* kZVSettingsLabelFontName = "Futura";

// A push button: a frame of width 2 around a fill inset by 3, in the normal, pressed or disabled pair.
class ZVSettingsButton : public platform::ui::Button, public platform::ui::AwakeFromNib {
public:
    explicit ZVSettingsButton(platform::ui::Rect frame = {});
    static std::shared_ptr<ZVSettingsButton> fromNib(platform::ui::Rect frame, const std::string& title = {});
    // The title font for the device type.
    void awakeFromNib() override;
    void layoutSubviews() override;
    void draw(platform::ui::Canvas& canvas, platform::ui::Rect dirty) override;
    // Title size in points for a device type.
    static double titleSizeFor(unsigned deviceType);
};

// A toggle: white fill with dark text while selected, a grey frame with white text otherwise.
// Pressing does not change its look.
class ZVSettingsToggleButton : public platform::ui::Button, public platform::ui::AwakeFromNib {
public:
    explicit ZVSettingsToggleButton(platform::ui::Rect frame = {});
    static std::shared_ptr<ZVSettingsToggleButton> fromNib(platform::ui::Rect frame, const std::string& title = {});
    void awakeFromNib() override;
    void layoutSubviews() override;
    void draw(platform::ui::Canvas& canvas, platform::ui::Rect dirty) override;
};

// A tab header: pressed grey while a finger is on it, white with black text when it is the selected
// tab, transparent with white text otherwise. Its font and left/right insets follow the device type
// and orientation on every constraint pass.
class ZVSettingsHeaderButton : public platform::ui::Button, public platform::ui::AwakeFromNib {
public:
    explicit ZVSettingsHeaderButton(platform::ui::Rect frame = {});
    static std::shared_ptr<ZVSettingsHeaderButton> fromNib(platform::ui::Rect frame, const std::string& title = {});
    void awakeFromNib() override;
    // Redraws and runs the constraint pass.
    void layoutSubviews() override;
    // Sets font and insets for the current device type and orientation (types without a row keep
    // the values the builder gave).
    void updateConstraints();
    void draw(platform::ui::Canvas& canvas, platform::ui::Rect dirty) override;

    // The space left and right of the title, for the owning page's layout (top and bottom are 0).
    double contentInsetLeftRight() const { return inset_; }
    void setContentInsetLeftRight(double inset) { inset_ = inset; }
    // The width the title needs with its insets.
    double fittingWidth() const;

    struct Metrics {
        double fontSize;
        double inset;
    };
    // Font size and inset for a device type and orientation; none where the layout file's stay.
    static std::optional<Metrics> metricsFor(unsigned deviceType, bool portrait);

private:
    double inset_ = 0;
};

// A label in the labels' font at the device type's size.
class ZVSettingsLabel : public platform::ui::LabelView, public platform::ui::AwakeFromNib {
public:
    explicit ZVSettingsLabel(platform::ui::Rect frame = {});
    static std::shared_ptr<ZVSettingsLabel> fromNib(platform::ui::Rect frame, const std::string& text = {});
    void awakeFromNib() override;
    void layoutSubviews() override;
    static double textSizeFor(unsigned deviceType);
};

// A selection table framed by a 1-point border in the buttons' normal border colour.
class ZVDeviceSelectionTable : public platform::ui::TableView, public platform::ui::AwakeFromNib {
public:
    explicit ZVDeviceSelectionTable(platform::ui::Rect frame = {});
    static std::shared_ptr<ZVDeviceSelectionTable> fromNib(platform::ui::Rect frame);
    void awakeFromNib() override;
};
