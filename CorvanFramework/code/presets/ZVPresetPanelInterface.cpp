// SPDX-License-Identifier: GPL-3.0-or-later
// The presets panel's interface description: its views, their fonts, colours and titles, and the
// constants the layout pass leaves alone (how the constraints tie the views together is described
// in ZVPresetPanelLayout.cpp).

#include "ZVCloseButton.h"
#include "ZVDescriptionButton.h"
#include "ZVPresetPanel.h"
#include "ZVPresetSearchField.h"
#include "ZVPresetTableViewCell.h"

using platform::ui::Color;
using platform::ui::Rect;
using platform::ui::ViewNode;

namespace {

// Builds the panel's view tree in code and hands it back ready for its first layout pass. Three
// small factories give the keys, lists and name labels a shared look, and makePresetPanel creates
// the views, stores them in the panel's Views and adds them as subviews. No view but the panel and
// the two round-trip buttons gets a frame here: placeViews computes the rest from the constraint
// constants. The constants therefore have to be in place before the panel is first laid out.
constexpr const char* kPresetPanelBoldFont = "TradeGothicLTCom-BdCn20";
const Color kPresetPanelLineColour{0.244, 0.236, 0.228, 1};
const Color kPresetPanelButtonColour{0.176, 0.180, 0.188, 1};

std::shared_ptr<platform::ui::Button> makePresetPanelButton(const std::string& title) {
    auto button = std::make_shared<platform::ui::Button>();
    button->setTitle(title);
    button->setTitleFont(platform::ui::Font::namedOrFallback(kPresetPanelBoldFont, 15));
    button->setTitleColor(Color{1, 1, 1, 1});
    button->setBackgroundColor(kPresetPanelButtonColour);
    button->setBorderWidth(1);
    button->setBorderColor(kPresetPanelLineColour);
    return button;
}

// Bank, preset and result lists differ only in their tag. The clear background lets the panel's
// colour show behind the rows, and the row height also sizes the label shown for an empty search.
std::shared_ptr<platform::ui::TableView> makePresetPanelList(int tag) {
    auto table = std::make_shared<platform::ui::TableView>();
    table->setTag(tag);
    table->setRowHeight(44);
    table->setBackgroundColor(Color{0, 0, 0, 0});
    return table;
}

std::shared_ptr<platform::ui::LabelView> makePresetPanelLabel(Color colour) {
    auto label = std::make_shared<platform::ui::LabelView>();
    label->setFont(platform::ui::Font::namedOrFallback(kPresetPanelBoldFont, 20));
    label->setTextColor(colour);
    label->setBackgroundColor(Color{0, 0, 0, 0});
    label->setUserInteractionEnabled(false);
    return label;
}

}  // namespace

std::shared_ptr<ZVPresetPanel> makePresetPanel() {
    auto panel = std::make_shared<ZVPresetPanel>(Rect{{0, 0}, 1024, 550});
    panel->setBackgroundColor(ZVPresetPanel::backgroundColour());
    panel->setClipsToBounds(true);
    // A reference, so each assignment below connects the panel's own outlet.
    ZVPresetPanel::Views& v = panel->views();

    v.bankPresetListsContainer = std::make_shared<ViewNode>();
    // On a phone the lists' view is twice as wide as this container, so clipping hides the list
    // that is slid out of view. It also bounds the tables, whose own clipping the layout pass
    // mostly turns off.
    v.bankPresetListsContainer->setClipsToBounds(true);
    v.bankPresetLists = std::make_shared<ViewNode>();
    v.bankTable = makePresetPanelList(ZVPresetTableViewCell::kBankTag);
    v.presetTable = makePresetPanelList(ZVPresetTableViewCell::kPresetTag);
    v.bankSeperator = std::make_shared<ViewNode>();
    v.presetSeperator = std::make_shared<ViewNode>();
    for (auto& line : {v.bankSeperator, v.presetSeperator}) {
        line->setBackgroundColor(kPresetPanelLineColour);
        // Each line lies on the last point of its list's width, so it must let touches through to
        // the rows.
        line->setUserInteractionEnabled(false);
    }
    v.bankPresetLists->addSubview(v.bankTable);
    v.bankPresetLists->addSubview(v.presetTable);
    // Added after the tables so that the lines draw over them.
    v.bankPresetLists->addSubview(v.bankSeperator);
    v.bankPresetLists->addSubview(v.presetSeperator);
    v.bankPresetListsContainer->addSubview(v.bankPresetLists);
    panel->addSubview(v.bankPresetListsContainer);

    // The results take the lists' place (tag 2, the library's search list).
    v.searchTable = makePresetPanelList(2);
    // Hidden until placeViews finds a search in force; it then hides the lists' container instead.
    v.searchTable->setHidden(true);
    panel->addSubview(v.searchTable);
    v.searchEmptyLabel = std::make_shared<platform::ui::LabelView>();
    panel->addSubview(v.searchEmptyLabel);
    v.searchField = std::make_shared<ZVPresetSearchField>();
    panel->addSubview(v.searchField);

    v.bankNameLabel = makePresetPanelLabel(Color{1, 1, 1, 0.55});
    v.presetNameLabel = makePresetPanelLabel(Color{1, 1, 1, 1});
    panel->addSubview(v.bankNameLabel);
    panel->addSubview(v.presetNameLabel);

    v.presetNewButton = makePresetPanelButton("NEW PRESET");
    v.presetSaveButton = makePresetPanelButton("SAVE PRESET");
    v.presetDeleteButton = makePresetPanelButton("DELETE PRESET");
    v.bankNewButton = makePresetPanelButton("NEW BANK");
    v.bankDeleteButton = makePresetPanelButton("DELETE BANK");
    for (auto& button : {v.presetNewButton, v.presetSaveButton, v.presetDeleteButton, v.bankNewButton, v.bankDeleteButton})
        panel->addSubview(button);

    v.closeButton = ZVCloseButton::fromNib(Rect{{0, 0}, 34, 34});
    v.closeButton->setBackgroundColor(kPresetPanelButtonColour);
    v.closeButton->setBorderColor(kPresetPanelLineColour);
    v.closeButton->setBackgroundHiliteColor(Color{1, 1, 1, 1});
    v.closeButton->setBorderHiliteColor(Color{1, 1, 1, 1});
    v.descriptionButton = ZVDescriptionButton::fromNib(Rect{{0, 0}, 34, 34});
    // The cross and the bars sized for the 34-point buttons (the phones' layout sets its own).
    v.closeButton->setInset(10);
    v.descriptionButton->setInset(9);
    panel->addSubview(v.closeButton);
    panel->addSubview(v.descriptionButton);

    v.descriptionView = std::make_shared<platform::ui::TextView>();
    v.descriptionView->setBackgroundColor(ZVPresetPanel::backgroundColour());
    v.descriptionView->setTextColor(Color{1, 1, 1, 1});
    v.descriptionView->setFont(platform::ui::Font::namedOrFallback(platform::ui::kFallbackFontName, 15));
    v.descriptionView->setEditable(true);
    panel->addSubview(v.descriptionView);

    // The constants the layout pass does not set (pads and the desktop keep most of them).
    ZVPresetPanel::Constraints& c = panel->constraints();
    c.closeButtonTrailing.setConstant(8);
    c.closeButtonTop.setConstant(12);
    c.closeButtonHeight.setConstant(34);
    // With the top at -34 the button shares the close button's line: 12 + 34 - 34 = 12. Its left
    // edge is 1024 - 8 - 34 - 10 - 34 = 938.
    c.descriptionButtonTrailing.setConstant(10);
    c.descriptionButtonTop.setConstant(-34);
    c.panelHeight.setConstant(550);
    // At 1024 points the keys run from 1024 - 120 - 256 = 648 to 904, 16 points right of the
    // 632-point lists.
    c.presetNewTrailing.setConstant(120);
    c.presetNewTop.setConstant(50);
    c.presetNewWidth.setConstant(256);
    // The phones' portrait layout reads this height and the Save gap without setting them: its
    // block of keys is 2 * (10 + 36) = 92 points.
    c.presetNewHeight.setConstant(36);
    // No layout branch sets this one, so Save Preset stays aligned with New Preset.
    c.presetSaveTrailing.setConstant(0);
    // Also the gap between New Bank and the bank delete button.
    c.presetSaveTop.setConstant(10);
    c.presetDeleteTrailing.setConstant(0);
    c.presetDeleteTop.setConstant(20);
    c.bankNewTrailing.setConstant(120);
    c.bankNewTop.setConstant(254);
    // Only the phones' branch changes this. Here the lists get 550 - 50 - 8 = 492 points.
    c.bankListTop.setConstant(50);
    c.bankListLeading.setConstant(0);
    c.bankListWidth.setConstant(312);
    // An amount taken off, not a height: the bank list is 492 - 94 = 398 points tall.
    c.bankListHeight.setConstant(94);
    c.bankListSeperatorHeight.setConstant(0);
    c.presetListWidth.setConstant(320);
    // The phones' branch leaves this alone, so their preset list keeps the full height.
    c.presetListHeight.setConstant(0);
    // The sum of both list widths, 312 + 320; a change to either must be carried over here and to
    // the container.
    c.bankPresetListsWidth.setConstant(632);
    c.bankPresetListsContainerWidth.setConstant(632);
    c.descriptionWidth.setConstant(256);
    // From New Preset's top at 50 it reaches 302, over New Bank as well. Device class 18 relies on
    // this value.
    c.descriptionHeight.setConstant(252);
    c.descriptionLeading.setConstant(0);
    c.descriptionTop.setConstant(0);

    // Comes after the outlets and constants, which waking the panel expects to be connected.
    panel->awakeFromNib();
    panel->hideDescription();
    // The screen, overlay and library are still unset; until a screen is attached the layout pass
    // counts the toolbar as 0.
    return panel;
}
