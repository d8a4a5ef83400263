#include "ZVMidiSettingsViews.h"

#include "ZVPanelColours.h"
#include "ui/text/Font.h"

using platform::ui::Button;
using platform::ui::Color;
using platform::ui::LabelView;

namespace ZVMidiSettingsViews {

namespace {
constexpr const char* kButtonFont = "TradeGothicLTCom-BdCn20";
constexpr double kButtonFontSize = 15;

// A toggle shows its selected state as a light fill under dark text.
class ZVMidiToggle : public Button {
protected:
    void stateDidChange() override {
        Button::stateDidChange();
        setBackgroundColor(isSelected() ? Color{0.93, 0.93, 0.93, 1} : Color{0.157, 0.157, 0.165, 1});
    }
};

}  // namespace

void styleButton(Button& button, const std::string& title) {
    button.setTitle(title);
    button.setTitleFont(platform::ui::Font::namedOrFallback(kButtonFont, kButtonFontSize));
    button.setTitleColor(Color::white());
    button.setBackgroundColor(Color{0.157, 0.157, 0.165, 1});
    button.setBorderColor(Color{0.494, 0.486, 0.478, 1});
    button.setBorderWidth(1);
}

std::shared_ptr<Button> makeButton(const std::string& title) {
    auto button = std::make_shared<Button>();
    styleButton(*button, title);
    return button;
}

std::shared_ptr<Button> makeToggle(const std::string& title) {
    auto button = std::make_shared<ZVMidiToggle>();
    styleButton(*button, title);
    button->setTitleColor(ZVPanelColours::cellHighlightedText, platform::ui::ControlStateSelected);
    return button;
}

std::shared_ptr<LabelView> makeLabel(const std::string& text) {
    auto label = std::make_shared<LabelView>();
    label->setText(text);
    label->setFont(platform::ui::Font::namedOrFallback("Futura", 14));
    label->setTextColor(ZVPanelColours::softWhite);
    return label;
}

}  // namespace ZVMidiSettingsViews
