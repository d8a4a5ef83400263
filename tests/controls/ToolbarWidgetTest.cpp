// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar and its items, loaded from Toolbar.xml: tab and panel selection, taps in the Metal
// view, panel and cancel switches, the tooltip countdown, and how an item shows its selection.

#include <gtest/gtest.h>

#include <functional>

#include "ToolbarRig.h"
#include "ZVLayoutElements.h"
#include "ZVTexturedRect.h"
#include "ui/gestures/TapGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

// Fontconfig and Pango keep their caches until exit (see tests/ui/text/LabelTest.cpp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using Strings = std::vector<std::string>;
using platform::ui::Point;

namespace {

std::string nameOf(const std::shared_ptr<ZVToolbarItemWidget>& item) { return item ? item->name() : "none"; }

// The state after a step: selected and previous item, panels shown, items that look selected.
void expectState(ToolbarRig& rig, const std::string& selected, const std::string& previous, const Strings& panels,
                 const Strings& looks) {
    auto bar = rig.bar();
    EXPECT_EQ(nameOf(bar->selectedItem()), selected);
    EXPECT_EQ(nameOf(bar->previousSelectedItem()), previous);
    EXPECT_EQ(rig.shownPanels(), panels);
    EXPECT_EQ(rig.selectedLooks(), looks);
}

}  // namespace

TEST(ToolbarWidget, LoadingCollectsTheItemsAndSelectsTheInitialOne) {
    ToolbarRig rig;
    auto bar = rig.bar();
    ASSERT_TRUE(bar);
    for (const char* element : {"Toolbar", "ToolbarItem", "ToolbarPreset"})
        EXPECT_TRUE(ZVLayoutElements::xmlElementToClass().at(element).factory) << element;

    Strings names;
    for (auto& item : bar->toolbarItems()) {
        names.push_back(item->name());
        EXPECT_EQ(item->delegate().get(), static_cast<ZVToolbarItemWidgetDelegate*>(bar.get())) << item->name();
        EXPECT_TRUE(item->userInteractionEnabled());
        EXPECT_TRUE(item->canHighlight());
    }
    EXPECT_EQ(names, (Strings{"osc", "filter", "fx", "preset"}));
    EXPECT_EQ(bar->presetItem(), rig.preset());
    EXPECT_EQ(bar->currentSelectionKey(), "osc");
    expectState(rig, "osc", "osc", {"panelOsc"}, {"osc"});
    EXPECT_EQ(rig.item("osc")->associatedWidget(), "panelOsc");
    EXPECT_TRUE(rig.item("fx")->toggleSelection());
    EXPECT_FALSE(rig.item("osc")->toggleSelection());

    // Sprites follow the look; the vector tab's label takes its off style.
    EXPECT_EQ(rig.item("osc")->imageName(), "tab_osc_on");
    EXPECT_EQ(rig.item("filter")->imageName(), "tab_filter_off");
    auto fxLabel = std::dynamic_pointer_cast<ZVTextWidget>(rig.item("fx")->textWidget());
    ASSERT_TRUE(fxLabel);
    EXPECT_EQ(fxLabel->getStyle(), "TabOff");
    EXPECT_FALSE(rig.item("fx")->animate());
    // No map yet: no panel.
    EXPECT_EQ(bar->selectedWidget(), nullptr);
}

TEST(ToolbarWidget, ChoosingItemsFollowsTheSelectionRules) {
    ToolbarRig rig;
    rig.ownFixture();
    auto bar = rig.bar();
    auto choose = [](const char* name) { return [=](ToolbarRig& r) { r.bar()->selectPanel(r.item(name)); }; };
    struct Step {
        const char* what;
        std::function<void(ToolbarRig&)> act;
        const char *selected, *previous;
        Strings panels, looks, heard;
    } steps[] = {
        {"choose filter", choose("filter"), "filter", "osc", {"panelFilter"}, {"filter"}, {"panel filter"}},
        {"an item without panel only tells its name", choose("preset"), "filter", "osc", {"panelFilter"}, {"filter"}, {"panel preset"}},
        {"previous", [](ToolbarRig& r) { r.bar()->selectPreviousPanel(); }, "osc", "filter", {"panelOsc"}, {"osc"}, {"panel osc"}},
        {"previous again returns", [](ToolbarRig& r) { r.bar()->selectPreviousPanel(); }, "filter", "osc", {"panelFilter"}, {"filter"},
         {"panel filter"}},
        {"the selected item again is re-selected", choose("filter"), "filter", "filter", {"panelFilter"}, {"filter"}, {"panel filter"}},
        {"choose fx", choose("fx"), "fx", "filter", {"panelFx"}, {"fx"}, {"panel fx"}},
        {"fx again toggles back", choose("fx"), "filter", "fx", {"panelFilter"}, {"filter"}, {"panel filter"}},
        {"by key", [](ToolbarRig& r) { r.bar()->selectedItemWithKey("osc"); }, "osc", "filter", {"panelOsc"}, {"osc"}, {"panel osc"}},
        {"a key without panel", [](ToolbarRig& r) { r.bar()->selectedItemWithKey("nothing"); }, "osc", "filter", {"panelOsc"}, {"osc"},
         {}},
        {"a widget no item shows", [](ToolbarRig& r) { r.bar()->selectPanelWithWidget(r.widget("background")); }, "osc", "filter",
         {"panelOsc"}, {"osc"}, {}},
        {"by panel", [](ToolbarRig& r) { r.bar()->selectPanelWithWidget(r.widget("panelFx")); }, "fx", "osc", {"panelFx"}, {"fx"},
         {"panel fx"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act(rig);
        expectState(rig, s.selected, s.previous, s.panels, s.looks);
        EXPECT_EQ(rig.owner->take(), s.heard);
        EXPECT_EQ(bar->currentSelectionKey(), s.selected);
    }
    EXPECT_EQ(bar->selectedWidget(), rig.widget("panelFx"));
    // Looks: sprites swap, the vector tab switches style and animation.
    EXPECT_EQ(rig.item("osc")->imageName(), "tab_osc_off");
    EXPECT_EQ(std::dynamic_pointer_cast<ZVTextWidget>(rig.item("fx")->textWidget())->getStyle(), "TabOn");
    EXPECT_TRUE(rig.item("fx")->animate());
}

TEST(ToolbarWidget, ATapChoosesTheFirstItemWhoseTouchFrameHoldsIt) {
    ToolbarRig rig;
    rig.ownFixture();
    platform::ui::TouchDriver driver;
    platform::ui::SimpleView view{platform::ui::Rect{{0, 0}, 400, 200}};
    auto tap = std::make_shared<platform::ui::TapGestureRecognizer>();
    // The screen sends taps on the bar to the toolbar, taps on an item to the item; `viaItem`
    // picks the item that forwards.
    std::string viaItem;
    tap->addTarget([&](platform::ui::GestureRecognizer& g) {
        if (viaItem.empty())
            rig.bar()->tapGesture(g);
        else
            rig.item(viaItem)->tapGesture(g);
    });
    view.addGestureRecognizer(tap);
    driver.addView(&view);
    struct Case {
        const char* what;
        Point at;
        const char* via;
        const char* selected;
        Strings heard;
    } cases[] = {
        {"outside every item", {200, 120}, "", "osc", {}},
        {"on the filter tab", {80, 20}, "", "filter", {"panel filter"}},
        {"where the oscillator and the filter's outset overlap: the first added", {50, 20}, "", "osc", {"panel osc"}},
        {"the filter's outset alone", {54, 20}, "", "filter", {"panel filter"}},
        {"forwarded by an item: the toolbar decides by place", {130, 20}, "filter", "fx", {"panel fx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        viaItem = c.via;
        driver.tap({c.at});
        driver.advance(1);
        EXPECT_EQ(nameOf(rig.bar()->selectedItem()), c.selected);
        EXPECT_EQ(rig.owner->take(), c.heard);
    }
    driver.removeView(&view);
}

TEST(ToolbarWidget, APanelSwitchIsATabThatIsNoItem) {
    ToolbarRig rig;
    rig.ownFixture();
    auto bar = rig.bar();
    auto settings = rig.sw("toolbar.settings");
    bar->selectPanel(rig.item("filter"));
    rig.owner->take();

    // On: no item looks selected, only the switch's panel shows; the selected item stays.
    settings->setRatioValue(1);
    expectState(rig, "filter", "filter", {"panelSettings"}, {});
    EXPECT_EQ(rig.item("filter")->imageName(), "tab_filter_off");
    EXPECT_EQ(rig.owner->take(), (Strings{"switch settings"}));

    // Off: back to the selected item's panel.
    settings->setRatioValue(0);
    expectState(rig, "filter", "filter", {"panelFilter"}, {"filter"});
    EXPECT_EQ(rig.owner->take(), (Strings{"panel filter"}));

    // Choosing an item turns the switch off and hides its panel.
    settings->setRatioValue(1);
    rig.owner->take();
    bar->selectPanel(rig.item("osc"));
    EXPECT_EQ(settings->ratioValue(), 0);
    expectState(rig, "osc", "filter", {"panelOsc"}, {"osc"});
    EXPECT_EQ(rig.owner->take(), (Strings{"panel osc"}));
}

// Turning a panel switch off once cleared the selected item's toggle rule for good, so a tab that
// goes back when chosen again stopped doing so after the first visit to a switch's panel.
TEST(ToolbarWidget, TurningAPanelSwitchOffKeepsTheItemsToggleRule) {
    ToolbarRig rig;
    rig.ownFixture();
    auto bar = rig.bar();
    auto settings = rig.sw("toolbar.settings");
    bar->selectPanel(rig.item("filter"));
    bar->selectPanel(rig.item("fx"));
    rig.owner->take();

    settings->setRatioValue(1);
    settings->setRatioValue(0);
    // Off shows the selected tab again (not the one before it) ...
    expectState(rig, "fx", "fx", {"panelFx"}, {"fx"});
    EXPECT_EQ(rig.owner->take(), (Strings{"switch settings", "panel fx"}));
    EXPECT_TRUE(rig.item("fx")->toggleSelection());
    // ... and choosing it again still goes back.
    bar->selectPanel(rig.item("filter"));
    bar->selectPanel(rig.item("fx"));
    bar->selectPanel(rig.item("fx"));
    expectState(rig, "filter", "fx", {"panelFilter"}, {"filter"});
}

TEST(ToolbarWidget, ACancelSwitchReturnsToTheSelectedItem) {
    ToolbarRig rig;
    rig.ownFixture();
    auto bar = rig.bar();
    auto close = rig.sw("close");
    bar->addCancelSwitch(close);
    EXPECT_EQ(close->delegate().get(), static_cast<ZVSwitchWidgetDelegate*>(bar.get()));
    rig.sw("toolbar.settings")->setRatioValue(1);
    rig.owner->take();

    // A momentary tap: the press returns to the item; the release re-shows it.
    close->tapGesture();
    EXPECT_EQ(close->ratioValue(), 0);
    EXPECT_EQ(rig.sw("toolbar.settings")->ratioValue(), 0);
    expectState(rig, "osc", "osc", {"panelOsc"}, {"osc"});
    EXPECT_EQ(rig.owner->take(), (Strings{"panel osc", "panel osc"}));
}

// Missing pieces are no-ops: no map, no delegate, no selection, no preset item, items gone.
TEST(ToolbarWidget, MissingPiecesChangeNothing) {
    ToolbarRig rig(R"(<UI><View name="screen" x="0" y="0" width="200" height="100"><Toolbar name="toolbar" x="0" y="0" width="200" height="40">
        <ToolbarItem name="a" x="0" y="0" width="40" height="40" imageName="tab_plain"/>
        <Switch name="s" x="50" y="0" width="24" height="32" imagePatternName="gear_%@" imageValues="off;on" midiLearnDisabled="YES"/>
      </Toolbar></View></UI>)");
    auto bar = rig.bar();
    ASSERT_TRUE(bar);
    bar->setDelegate({});
    EXPECT_EQ(bar->selectedItem(), nullptr);
    EXPECT_EQ(bar->currentSelectionKey(), "");
    EXPECT_EQ(bar->presetItem(), nullptr);
    EXPECT_FALSE(rig.item("a")->isSelected());

    bar->selectPanel(rig.item("a"));  // no map entry, no delegate
    bar->selectPanel(nullptr);
    bar->selectPreviousPanel();
    bar->addPanelSwitch(nullptr);
    bar->addCancelSwitch(nullptr);
    bar->addPanelSwitch(rig.sw("toolbar.s"));
    rig.sw("toolbar.s")->setRatioValue(1);
    rig.sw("toolbar.s")->setRatioValue(0);  // back to no selected item
    bar->showTooltip();
    bar->hideTooltip();
    bar->updateTooltip();
    bar->setPresetDelegate(rig.owner);
    EXPECT_FALSE(bar->tooltipShown());
    EXPECT_EQ(bar->selectedItem(), nullptr);
    EXPECT_FALSE(rig.item("a")->isSelected());

    // A panel that went away is no panel; an item that went away is skipped.
    auto panel = ZVWidget::createWithFrame(CGRectMake(0, 50, 10, 10), rig.screen);
    bar->setWidgetDict({{"a", panel}});
    panel.reset();
    bar->selectPanel(rig.item("a"));
    EXPECT_EQ(nameOf(bar->selectedItem()), "a");
    EXPECT_EQ(bar->selectedWidget(), nullptr);
    rig.item("a")->removeFromSuperwidget();
    EXPECT_TRUE(bar->toolbarItems().empty());
    EXPECT_EQ(bar->selectedItem(), nullptr);
    bar->selectPreviousPanel();
}

TEST(ToolbarWidget, ALetGoTooltipHidesOnTheSixtiethRefreshWhenTooltipsAreOn) {
    ToolbarRig rig;
    auto bar = rig.bar();
    auto legend = rig.preset()->tooltipLegendText();
    ASSERT_TRUE(legend);
    auto refresh = [&](int frames) {
        for (int i = 0; i < frames; ++i) rig.refresh();
    };

    // Engine tooltips off: letting go leaves the tooltip up.
    rig.screen->facade.tooltips = false;
    bar->showTooltip();
    EXPECT_TRUE(bar->tooltipShown());
    EXPECT_FALSE(legend->isHidden());
    bar->hideTooltip();
    EXPECT_FALSE(bar->tooltipShown());
    EXPECT_EQ(bar->counterTooltip(), 0);
    refresh(200);
    EXPECT_FALSE(legend->isHidden());

    // On: 59 refreshes keep it, the 60th hides it.
    rig.screen->facade.tooltips = true;
    bar->showTooltip();
    bar->hideTooltip();
    EXPECT_EQ(bar->counterTooltip(), 60);
    refresh(59);
    EXPECT_FALSE(legend->isHidden());
    refresh(1);
    EXPECT_TRUE(legend->isHidden());
    EXPECT_FALSE(rig.presetName()->isHidden());

    // Shown again mid-countdown: the count holds until the next let-go, which starts it from 60.
    bar->showTooltip();
    bar->hideTooltip();
    refresh(30);
    bar->showTooltip();
    refresh(100);
    EXPECT_EQ(bar->counterTooltip(), 30);
    EXPECT_FALSE(legend->isHidden());
    bar->hideTooltip();
    EXPECT_EQ(bar->counterTooltip(), 60);
    refresh(59);
    EXPECT_FALSE(legend->isHidden());
    refresh(1);
    EXPECT_TRUE(legend->isHidden());

    // Without an engine facade there is no countdown either.
    rig.screen->hasFacade = false;
    bar->showTooltip();
    bar->hideTooltip();
    EXPECT_EQ(bar->counterTooltip(), 0);
}

// An image pattern needs an unselected and a selected entry; with fewer the item keeps the image
// name of its layout in both looks.
TEST(ToolbarItemWidget, ThePatternNeedsTwoValuesElseTheLayoutImageStays) {
    ToolbarRig rig;
    struct Case {
        const char* values;  // nullptr: no "imageValues"
        const char *off, *on;
    } cases[] = {
        {nullptr, "tab_plain", "tab_plain"},
        {"", "tab_plain", "tab_plain"},
        {"on", "tab_plain", "tab_plain"},
        {"off;on", "tab_osc_off", "tab_osc_on"},
        {"off;on;extra", "tab_osc_off", "tab_osc_on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values ? c.values : "(none)");
        ZVAttributes a{{"name", "t"}, {"x", "0"}, {"y", "0"}, {"width", "48"}, {"height", "32"}, {"imageName", "tab_plain"},
                       {"imagePatternName", "tab_osc_%@"}};
        if (c.values) a["imageValues"] = c.values;
        auto item = ZVToolbarItemWidget::create(a, rig.renderer.get(), rig.screen);
        ASSERT_TRUE(item);
        item->configure(rig.renderer.get());
        EXPECT_EQ(item->imageName(), c.off);
        ASSERT_TRUE(item->texturedRect());
        EXPECT_TRUE(item->texturedRect()->texture());
        item->selected(true);
        EXPECT_EQ(item->imageName(), c.on);
        item->selected(false);
        EXPECT_EQ(item->imageName(), c.off);
    }
}

TEST(ToolbarItemWidget, AVectorItemWithoutToggleStyleDimsItsLabel) {
    ToolbarRig rig;
    auto item = ZVToolbarItemWidget::create({{"name", "t"}, {"vectorStyle", "rect_tab"}, {"text", "LFO"}, {"textStyle", "TabOn"}},
                                            rig.renderer.get(), rig.screen);
    ASSERT_TRUE(item);
    auto label = std::dynamic_pointer_cast<ZVTextWidget>(item->textWidget());
    ASSERT_TRUE(label);
    for (bool flag : {false, true, false}) {
        item->selected(flag);
        EXPECT_EQ(item->isSelected(), flag);
        EXPECT_FLOAT_EQ(label->textAlpha(), flag ? 1.0f : 0.5f);
        EXPECT_EQ(label->getStyle(), "TabOn");
        EXPECT_FALSE(item->animate());
    }
    // A toggle style without "textStyle" goes back to the label's own style.
    auto toggling = ZVToolbarItemWidget::create({{"name", "u"}, {"vectorStyle", "rect_tab"}, {"text", "ENV"}, {"textToggleStyle", "TabOn"}},
                                                rig.renderer.get(), rig.screen);
    auto toggleLabel = std::dynamic_pointer_cast<ZVTextWidget>(toggling->textWidget());
    const std::string own = toggleLabel->getStyle();
    toggling->selected(true);
    EXPECT_EQ(toggleLabel->getStyle(), "TabOn");
    toggling->selected(false);
    EXPECT_EQ(toggleLabel->getStyle(), own);
}
