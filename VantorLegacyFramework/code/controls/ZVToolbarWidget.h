// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tab bar of a layout (layout element `Toolbar`). Its toolbar-item children are the tabs;
// choosing one shows the panel the owner mapped to its name and hides the panels of the others.
// The owner may register switches as extra panel switches (a tab that is not an item: while on,
// no item looks selected and only the switch's panel shows) and cancel switches (back to the
// selected item). The toolbar does not arrange its items: each sits where its layout attributes
// put it, and the order of addition only decides which of two overlapping items a tap chooses.
// It also relays tooltips to its preset item, hiding them 60 frames after they were let go.
//
// Main thread only. Items, switches, the preset item and the panels are held weakly: the layout
// tree owns them.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZVSwitchWidget.h"
#include "ZVToolbarItemWidget.h"

class ZVToolbarPresetWidget;
class ZVToolbarPresetWidgetDelegate;

// The owner of the layout.
class ZVToolbarWidgetDelegate {
public:
    virtual ~ZVToolbarWidgetDelegate() = default;
    // An item was chosen (also one without a panel); the name is the item's.
    virtual void toolbarPanelSelected(const std::string& name) = 0;
    // A panel switch was turned on.
    virtual void toolbarSwitchSelected(const std::string& name) = 0;
};

class ZVToolbarWidget : public ZVWidget, public ZVToolbarItemWidgetDelegate, public ZVSwitchWidgetDelegate {
public:
    using ZVWidget::ZVWidget;
    // Frames a tooltip stays up after it was let go (engine tooltips on).
    static constexpr int kTooltipHideFrames = 60;

    static std::shared_ptr<ZVToolbarWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    // Items join the tab list (the one named by "initialSelection" selected), the preset item is
    // recorded.
    void addSubWidget(const std::shared_ptr<ZVWidget>& child) override;

    // The map from item and switch names to panels.
    void setWidgetDict(const std::map<std::string, std::shared_ptr<ZVWidget>>& panels);
    void setPresetDelegate(const std::weak_ptr<ZVToolbarPresetWidgetDelegate>& delegate);

    // Selection. currentSelectionKey is empty while nothing is selected.
    const std::string& currentSelectionKey() const;
    void selectedItemWithKey(const std::string& key);
    std::shared_ptr<ZVWidget> selectedWidget() const;
    void selectPanelWithWidget(const std::shared_ptr<ZVWidget>& panel);
    void selectPanel(const std::shared_ptr<ZVToolbarItemWidget>& item);
    void selectPreviousPanel();
    // A tap in the Metal view chooses the first item (in order of addition) under it.
    void tapGesture(platform::ui::GestureRecognizer& recognizer) override;

    // Switches.
    void addPanelSwitch(const std::shared_ptr<ZVSwitchWidget>& sw);
    void addCancelSwitch(const std::shared_ptr<ZVSwitchWidget>& sw);
    void switchWidgetValueChanged(ZVSwitchWidget& sw) override;
    bool switchWidgetAction(ZVSwitchWidget& sw) override;

    // Tooltips, relayed to the preset item.
    void showTooltip();
    void hideTooltip();
    void updateTooltip();

    void refreshBeforeRender(uint64_t frameIndex) override;

    std::shared_ptr<ZVToolbarWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ZVToolbarWidgetDelegate> d) { delegate_ = std::move(d); }

    // State, for the owner and tests.
    std::shared_ptr<ZVToolbarItemWidget> selectedItem() const { return selectedItem_.lock(); }
    std::shared_ptr<ZVToolbarItemWidget> previousSelectedItem() const { return previousSelectedItem_.lock(); }
    std::shared_ptr<ZVToolbarPresetWidget> presetItem() const { return presetItem_.lock(); }
    std::vector<std::shared_ptr<ZVToolbarItemWidget>> toolbarItems() const;
    int counterTooltip() const { return counterTooltip_; }
    bool tooltipShown() const { return showTooltip_; }

private:
    // The panel of a name; none when the map has no entry or the panel is gone.
    std::shared_ptr<ZVWidget> panelOf(const std::string& name) const;
    void setPanelHidden(const std::string& name, bool hidden) const;
    // `toggle` applies the item's toggleSelection; re-showing the selected item after a panel
    // switch goes off does not.
    void choose(const std::shared_ptr<ZVToolbarItemWidget>& item, bool toggle);

    std::optional<std::string> currentSelection_;
    std::vector<std::weak_ptr<ZVToolbarItemWidget>> toolbarItems_;
    std::vector<std::weak_ptr<ZVSwitchWidget>> switchItems_;
    std::vector<std::weak_ptr<ZVSwitchWidget>> cancelSwitches_;
    std::weak_ptr<ZVToolbarItemWidget> previousSelectedItem_;
    int counterTooltip_ = 0;
    bool showTooltip_ = false;
    std::weak_ptr<ZVToolbarItemWidget> selectedItem_;
    std::weak_ptr<ZVToolbarPresetWidget> presetItem_;
    std::map<std::string, std::weak_ptr<ZVWidget>> widgetDict_;
    std::weak_ptr<ZVToolbarWidgetDelegate> delegate_;
};
