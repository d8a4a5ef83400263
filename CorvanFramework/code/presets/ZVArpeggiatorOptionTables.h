// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The six option lists of the arpeggiator menu (sort order, velocity mode, direction, step size,
// octave range, pattern length): their fixed labels, where a row index is the engine's value, and
// the manager that is data source and delegate of the six drop-down tables. Choosing a row sets
// the engine's option, titles the option's button, saves the patch and records an undo step
// "arpeggio option"; undo re-applies the row that was selected before. Main thread only.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/tables/TableView.h"
#include "ui/tables/TableViewCell.h"

namespace platform::ui {
class Button;
}
class ZVWidgetIntegrationProtocol;

// The options in the menu's order.
enum class ZVArpeggiatorOption : size_t { sortOrder, velocityMode, direction, stepSize, octaveRange, patternLength };
inline constexpr size_t kArpeggiatorOptionCount = 6;
inline constexpr std::array<ZVArpeggiatorOption, kArpeggiatorOptionCount> kArpeggiatorOptions = {
    ZVArpeggiatorOption::sortOrder,   ZVArpeggiatorOption::velocityMode, ZVArpeggiatorOption::direction,
    ZVArpeggiatorOption::stepSize,    ZVArpeggiatorOption::octaveRange,  ZVArpeggiatorOption::patternLength,
};

// A row of an option list: light text on the panel, the selected row dark on a light bar.
class ZVArpeggiatorMenuTableViewCell : public platform::ui::TableViewCell {
public:
    static constexpr platform::ui::Color kLightGrey{0.725, 0.725, 0.737, 1};
    static constexpr platform::ui::Color kDarkText{0.157, 0.157, 0.165, 1};

    explicit ZVArpeggiatorMenuTableViewCell(std::string reuseIdentifier);

    // With empty margins the text takes the content view's whole frame (no side margins).
    bool emptyMargins() const { return emptyMargins_; }
    void setEmptyMargins(bool empty);

    void layoutSubviews() override;

private:
    bool emptyMargins_ = false;
};

class ZVArpeggiatorMenuTableViewManager : public platform::ui::TableViewDataSource,
                                          public platform::ui::TableViewDelegate,
                                          public std::enable_shared_from_this<ZVArpeggiatorMenuTableViewManager> {
public:
    static constexpr const char* kCellIdentifier = "ArpeggiatorMenuCell";
    static constexpr const char* kUndoActionName = "arpeggio option";
    // A chosen list fades out over this long, then hides.
    static constexpr double kFadeSeconds = 0.1;

    ZVArpeggiatorMenuTableViewManager();
    ~ZVArpeggiatorMenuTableViewManager() override;
    ZVArpeggiatorMenuTableViewManager(const ZVArpeggiatorMenuTableViewManager&) = delete;
    ZVArpeggiatorMenuTableViewManager& operator=(const ZVArpeggiatorMenuTableViewManager&) = delete;

    // The label lists, row index = engine value.
    const std::vector<std::string>& options(ZVArpeggiatorOption option) const {
        return options_[static_cast<size_t>(option)];
    }
    const std::vector<std::string>& sortOrderOptions() const { return options(ZVArpeggiatorOption::sortOrder); }
    const std::vector<std::string>& velocityModeOptions() const { return options(ZVArpeggiatorOption::velocityMode); }
    const std::vector<std::string>& directionOptions() const { return options(ZVArpeggiatorOption::direction); }
    const std::vector<std::string>& stepSizeOptions() const { return options(ZVArpeggiatorOption::stepSize); }
    const std::vector<std::string>& octaveRangeOptions() const { return options(ZVArpeggiatorOption::octaveRange); }
    const std::vector<std::string>& patternLengthOptions() const { return options(ZVArpeggiatorOption::patternLength); }

    // The label of an engine value; none when the value is not below the list's length.
    std::optional<std::string> getName(ZVArpeggiatorOption option, unsigned index) const;
    std::optional<std::string> getSortOrderName(unsigned index) const { return getName(ZVArpeggiatorOption::sortOrder, index); }
    std::optional<std::string> getVelocityModeName(unsigned index) const { return getName(ZVArpeggiatorOption::velocityMode, index); }
    std::optional<std::string> getDirectionName(unsigned index) const { return getName(ZVArpeggiatorOption::direction, index); }
    std::optional<std::string> getStepSizeName(unsigned index) const { return getName(ZVArpeggiatorOption::stepSize, index); }
    std::optional<std::string> getOctaveRangeName(unsigned index) const { return getName(ZVArpeggiatorOption::octaveRange, index); }
    std::optional<std::string> getPatternLengthName(unsigned index) const { return getName(ZVArpeggiatorOption::patternLength, index); }

    // Selects, in the button's table, the row whose label is the button's title (no animation,
    // scrolled to the middle); nothing when the title is not in the list or the button is none of
    // the six.
    void syncTableWithButton(const platform::ui::Button* button);

    // Data source and delegate of the six tables. Any other table has no rows.
    size_t numberOfRowsInSection(platform::ui::TableView& table, size_t section) override;
    std::shared_ptr<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                                      platform::ui::IndexPath path) override;
    // Applies the row, fades the table out and hides it; none, so the table selects nothing itself.
    std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                   platform::ui::IndexPath path) override;
    // Applies a row with undo (also the undo and redo action). None selects nothing and applies
    // row 0; a table that is none of the six only gets the selection, the undo step and the save.
    void selectIndexPath(std::optional<platform::ui::IndexPath> path, platform::ui::TableView& table);

    // ---- outlets (held weakly) ----
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }
    void setWip(std::weak_ptr<ZVWidgetIntegrationProtocol> wip) { wip_ = std::move(wip); }
    std::shared_ptr<platform::ui::ViewNode> menuPanel() const { return menuPanel_.lock(); }
    void setMenuPanel(std::weak_ptr<platform::ui::ViewNode> panel) { menuPanel_ = std::move(panel); }
    std::shared_ptr<platform::ui::TableView> table(ZVArpeggiatorOption option) const {
        return tables_[static_cast<size_t>(option)].lock();
    }
    void setTable(ZVArpeggiatorOption option, std::weak_ptr<platform::ui::TableView> table) {
        tables_[static_cast<size_t>(option)] = std::move(table);
    }
    std::shared_ptr<platform::ui::Button> button(ZVArpeggiatorOption option) const {
        return buttons_[static_cast<size_t>(option)].lock();
    }
    void setButton(ZVArpeggiatorOption option, std::weak_ptr<platform::ui::Button> button) {
        buttons_[static_cast<size_t>(option)] = std::move(button);
    }

private:
    std::optional<ZVArpeggiatorOption> optionOfTable(const platform::ui::TableView& table) const;
    void setEngineOption(ZVArpeggiatorOption option, int value) const;

    std::array<std::vector<std::string>, kArpeggiatorOptionCount> options_;
    std::weak_ptr<ZVWidgetIntegrationProtocol> wip_;
    std::weak_ptr<platform::ui::ViewNode> menuPanel_;
    std::array<std::weak_ptr<platform::ui::TableView>, kArpeggiatorOptionCount> tables_;
    std::array<std::weak_ptr<platform::ui::Button>, kArpeggiatorOptionCount> buttons_;
};
