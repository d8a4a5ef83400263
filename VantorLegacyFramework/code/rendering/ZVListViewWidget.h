// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scrolling list of text lines drawn in the Metal scene: single or multiple selection with a
// highlight behind selected lines, optional separators, an "Empty" placeholder, a background, a
// border and, for the switch styles, a shadow. The scroll widget gathers drags and momentum; the
// list overrides the scroll step to add a rubber-band bounce at both ends and recycles a fixed set
// of numRows + 1 row widgets as lines scroll past (rows are never shifted by the step: their
// places come from totalOffsetY and lineOffset alone).
//
// The owning screen fills it with setItems, forwards taps, double taps and long presses, and
// learns about selection changes through the weak delegate. Main thread only.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ZVScrollWidget.h"

class ZVListViewWidget;
class ZVImageWidget;
class ZVTextWidget;
class ZVFixedColorWidget;
class ZVButtonGlowWidget;

// What a list tells its owner. Lines are item indices.
class ZVListViewWidgetDelegate {
public:
    virtual ~ZVListViewWidgetDelegate() = default;
    // The selection changed through a tap or a notifying setSelectedLine.
    virtual void listViewWidgetHasChanged(ZVListViewWidget& list) = 0;
    // A double tap selected a line; only sent when takesDoubleTap() answers true.
    virtual bool takesDoubleTap() const { return false; }
    virtual void doubleTapGestureReceived(ZVListViewWidget&) {}
    virtual void longerPressGestureDown(ZVListViewWidget& list, int line) = 0;
    virtual void longerPressGestureUp(ZVListViewWidget& list, int line) = 0;
    virtual void longerPressGestureCancelled(ZVListViewWidget& list, int line) = 0;
};

class ZVListViewWidget : public ZVScrollWidget {
public:
    // One line: its "text" entry is shown; other entries are the owner's.
    using Item = std::map<std::string, std::string>;

    explicit ZVListViewWidget(WipRef wip = {});
    ~ZVListViewWidget() override;

    // A list from a "ListView" element's attributes.
    static std::shared_ptr<ZVWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;

    void setItems(const std::vector<Item>& items, bool clearSelection);
    const std::vector<Item>& getItems() const { return items_; }
    const std::vector<std::shared_ptr<ZVWidget>>& getRows() const { return rowWidgets_; }

    // Selects a line (toggling, limits and scrolling as configured); a line outside the items
    // selects nothing and scrolls back to the top.
    void setSelectedLine(int line, bool notify);
    // The latest selected line; logs a warning first when several lines can be selected.
    int getSelectedLine() const;
    int getLatestSelectedLine() const { return latestSelectedLine_; }
    const std::set<int>& getSelectedLines() const { return selectedItems_; }
    bool isSelected(int line) const { return selectedItems_.count(line) != 0; }
    void clearSelection() { selectedItems_.clear(); }
    bool isLastestSelectionVisible() const;
    void scrollToIndex(int index);
    int getSideSpacing() const { return sideSpacing_; }

    std::shared_ptr<ZVListViewWidgetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZVListViewWidgetDelegate>& d) { delegate_ = d; }
    bool allowSelectionToggle() const { return allowSelectionToggle_; }
    void setAllowSelectionToggle(bool v) { allowSelectionToggle_ = v; }
    bool supportsLongerPress() const { return supportsLongerPress_; }

    // Gesture entry points (the screen's recognizers call them with their gesture).
    void tapGesture(const platform::ui::GestureRecognizer& gesture);
    void doubleTapGesture(const platform::ui::GestureRecognizer& gesture);
    void longerPressGestureDown(const platform::ui::GestureRecognizer& gesture);
    void longerPressGestureUp(const platform::ui::GestureRecognizer& gesture);
    void longerPressGestureCancelled(const platform::ui::GestureRecognizer& gesture);
    void handleTap(const platform::ui::GestureRecognizer& gesture);
    int selectionFromTapGesture(const platform::ui::GestureRecognizer& gesture);
    // The line under a point of the Metal view (points).
    int selectionFromLocation(CGPoint locationInMetalView);
    void selectedLineHasChanged();

    void setHidden(bool hidden) override;
    void handleScrollingX(double a, double b) override;
    void framesUpdated() override;

    // State, for the owner and tests.
    int lineOffset() const { return lineOffset_; }
    int prevLineOffset() const { return prevLineOffset_; }
    int numRows() const { return numRows_; }
    double lineHeight() const { return lineHeight_; }
    double lineHeightPercent() const { return lineHeightPercent_; }
    const std::string& lineHeightPercentString() const { return lineHeightPercentString_; }
    int maxSelections() const { return maxSelections_; }
    const std::string& selectColor() const { return selectColor_; }
    std::shared_ptr<ZVImageWidget> maskTop() const { return maskTop_.lock(); }
    std::shared_ptr<ZVImageWidget> maskBottom() const { return maskBottom_.lock(); }
    std::shared_ptr<ZVTextWidget> noItemsLabel() const { return noItemsLabel_.lock(); }
    std::shared_ptr<ZVButtonGlowWidget> glow() const { return glow_.lock(); }
    std::shared_ptr<ZVImageWidget> backgroundFrame() const { return backgroundFrame_.lock(); }
    std::shared_ptr<ZVImageWidget> borderFrame() const { return borderFrame_.lock(); }
    std::vector<std::shared_ptr<ZVFixedColorWidget>> selectionOverlays() const;

protected:
    void buildRows();
    void loadRows();
    void refreshRows();
    void refreshSelectionOverlay();
    void buildRowContent(const std::shared_ptr<ZVWidget>& row, int j);
    void refreshRowContent(ZVWidget& row, int line);
    void setupMask(const ZVAttributes& attributes);

private:
    bool lineExists(int line) const { return line >= 0 && line < int(items_.size()); }
    // Row i's place for the current offsets.
    void placeRow(ZVWidget& row, int i);
    std::shared_ptr<ZVTextWidget> rowLabel(ZVWidget& row) const;

    std::vector<std::shared_ptr<ZVWidget>> rowWidgets_;
    bool autoMask_ = false;
    std::weak_ptr<ZVImageWidget> maskTop_, maskBottom_;
    std::weak_ptr<ZVTextWidget> noItemsLabel_;
    std::weak_ptr<ZVButtonGlowWidget> glow_;
    int lineOffset_ = 0;
    int prevLineOffset_ = 0;
    int numRows_ = 8;
    int sideSpacing_ = 10;
    double lineHeight_ = 20;
    double lineHeightPercent_ = 12.5;
    std::string lineHeightPercentString_;
    bool singleTapSelect_ = true;
    bool listLines_ = true;
    int longPressSelection_ = -1;
    float labelOffsetX_ = 0;
    CGRect currentFrame_{};
    bool haveCurrentFrame_ = false;
    std::weak_ptr<ZVImageWidget> backgroundFrame_, borderFrame_;
    std::vector<std::weak_ptr<ZVFixedColorWidget>> selectionOverlays_;
    std::vector<Item> items_;
    std::set<int> selectedItems_;
    std::string selectColor_;
    float selectAlpha_ = 0.5f;
    int maxSelections_ = 1;
    int latestSelectedLine_ = -1;
    std::string textStyleDeselected_ = "ListViewItem";
    std::string textStyleSelected_ = "ListViewItemDark";
    bool textStyleToggle_ = false;
    bool allowSelectionToggle_ = false;
    bool supportsLongerPress_ = false;
    std::weak_ptr<ZVListViewWidgetDelegate> delegate_;
};
