// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A row of a table view: a content view holding a text label (and, in the styles that have one, a
// detail label), an accessory mark, the selected and highlighted states, and a selected-background
// view shown behind the content while the cell is selected or highlighted. Cells are kept by the
// table for reuse under their reuse identifier. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "ui/text/Font.h"
#include "ui/text/Label.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {

enum class TableViewCellStyle { normal, value1, value2, subtitle };
enum class TableViewCellAccessoryType { none, disclosureIndicator, detailDisclosureButton, checkmark, detailButton };
enum class TableViewCellSelectionStyle { none, normal };

// The text of a cell: while highlighted (the cell is selected or highlighted) it shows the
// highlighted text colour when it has one. Drawn on one line, vertically centred in its frame.
class TableViewCellLabel : public ViewNode {
public:
    using ViewNode::ViewNode;

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text), setNeedsDisplay(); }
    // None: the style's font (a subtitle is smaller than the text above it).
    std::optional<Font> font() const { return font_; }
    void setFont(std::optional<Font> font) { font_ = std::move(font), setNeedsDisplay(); }
    std::optional<Color> textColor() const { return colour_; }
    void setTextColor(std::optional<Color> colour) { colour_ = colour, setNeedsDisplay(); }
    std::optional<Color> highlightedTextColor() const { return highlightedColour_; }
    void setHighlightedTextColor(std::optional<Color> colour) { highlightedColour_ = colour, setNeedsDisplay(); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment, setNeedsDisplay(); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted, setNeedsDisplay(); }

    // The colour the text is drawn in now (none: the default text colour).
    std::optional<Color> currentTextColor() const {
        return highlighted_ && highlightedColour_ ? highlightedColour_ : colour_;
    }

    void draw(Canvas& canvas, Rect dirty) override;

private:
    friend class TableViewCell;

    std::string text_;
    std::optional<Font> font_;
    std::optional<Font> styleFont_;  // set by the cell; none: the label default
    std::optional<Color> colour_;
    std::optional<Color> highlightedColour_;
    TextAlignment alignment_ = TextAlignment::Left;
    bool highlighted_ = false;
};

class TableViewCell : public ViewNode {
public:
    // Left and right margin of the labels in the content view, and the room an accessory takes.
    static constexpr double kLabelMargin = 15.0;
    static constexpr double kAccessoryWidth = 38.0;
    // The point size of a subtitle cell's detail text when it has no font of its own.
    static constexpr double kSubtitleFontSize = 12.0;

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::normal, std::string reuseIdentifier = {});

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle style() const { return style_; }

    const std::shared_ptr<ViewNode>& contentView() const { return content_; }
    TableViewCellLabel* textLabel() const { return text_.get(); }
    // None in the normal style.
    TableViewCellLabel* detailTextLabel() const { return detail_.get(); }

    TableViewCellAccessoryType accessoryType() const { return accessory_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    // Shown behind the content view, sized to the cell, while the cell is selected or highlighted
    // (never with the selection style none). None: nothing is shown.
    const std::shared_ptr<ViewNode>& selectedBackgroundView() const { return selectedBackground_; }
    void setSelectedBackgroundView(std::shared_ptr<ViewNode> view);

    // Called by the table before it hands the cell out again.
    virtual void prepareForReuse() {}

    // Content view over the cell (less the accessory), labels inside its margins.
    void layoutSubviews() override;

private:
    void updateStateViews();

    std::string reuseIdentifier_;
    TableViewCellStyle style_;
    std::shared_ptr<ViewNode> content_;
    std::shared_ptr<TableViewCellLabel> text_;
    std::shared_ptr<TableViewCellLabel> detail_;
    std::shared_ptr<ViewNode> selectedBackground_;
    TableViewCellAccessoryType accessory_ = TableViewCellAccessoryType::none;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::normal;
    bool selected_ = false;
    bool highlighted_ = false;
};

}  // namespace platform::ui
