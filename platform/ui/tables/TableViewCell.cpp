// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tables/TableViewCell.h"

#include <algorithm>

#include "ui/views/LabelView.h"

namespace platform::ui {

// Builds a table row from a content view with one or two labels, sizes them, and keeps their look
// in step with the cell's state. The constructor decides from the style whether a detail label
// exists, and layoutSubviews relies on that when it uses the label without a check. The state
// setters store their value and go through updateStateViews, which derives a single flag for the
// background view and the labels. Changes that affect frames ask for layout instead. Label text is
// drawn on one line, and a font set on the label wins over the one given by the style.
void TableViewCellLabel::draw(Canvas& canvas, Rect) {
    drawLabelText(canvas, text_, font_ ? font_ : styleFont_, currentTextColor(), bounds(), alignment_, 1);
}

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)),
      style_(style),
      content_(std::make_shared<ViewNode>()),
      text_(std::make_shared<TableViewCellLabel>()) {
    addSubview(content_);
    content_->addSubview(text_);
    if (style_ != TableViewCellStyle::normal) {
        detail_ = std::make_shared<TableViewCellLabel>();
        // In value2 the detail keeps the label's default left alignment, so its text starts where
        // its half of the row begins.
        if (style_ == TableViewCellStyle::value1) detail_->setTextAlignment(TextAlignment::Right);
        // Stored apart from font_, so font() still reports none and clearing a custom font brings
        // the subtitle size back.
        if (style_ == TableViewCellStyle::subtitle) detail_->styleFont_ = defaultLabelFont().withSize(kSubtitleFontSize);
        content_->addSubview(detail_);
    }
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    if (type == accessory_) return;
    accessory_ = type;
    setNeedsLayout();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
    selectionStyle_ = style;
    updateStateViews();
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    updateStateViews();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    updateStateViews();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<ViewNode> view) {
    if (view == selectedBackground_) return;
    if (selectedBackground_) selectedBackground_->removeFromSuperview();
    selectedBackground_ = std::move(view);
    if (selectedBackground_) {
        // Behind the content: the content view goes back on top.
        std::shared_ptr<ViewNode> content = content_;
        content->removeFromSuperview();
        addSubview(selectedBackground_);
        addSubview(content);
    }
    setNeedsLayout();
    // The new view comes with its own hidden flag; applying the state now keeps it from showing
    // behind an unselected cell.
    updateStateViews();
}

void TableViewCell::updateStateViews() {
    const bool shown = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::none;
    if (selectedBackground_) selectedBackground_->setHidden(!shown);
    text_->setHighlighted(shown);
    if (detail_) detail_->setHighlighted(shown);
    setNeedsDisplay();
}

void TableViewCell::layoutSubviews() {
    const Rect b = bounds();
    const double accessory = accessory_ == TableViewCellAccessoryType::none ? 0.0 : kAccessoryWidth;
    content_->setFrame(Rect{{0, 0}, std::max(0.0, b.width - accessory), b.height});
    if (selectedBackground_) selectedBackground_->setFrame(b);
    // A 320 point wide cell with an accessory gets a 282 point content view and w = 252; side by
    // side, each label is 126 wide and the detail starts at 141.
    const double w = std::max(0.0, content_->frame().width - 2 * kLabelMargin);
    const double h = b.height;
    switch (style_) {
        case TableViewCellStyle::normal: text_->setFrame(Rect{{kLabelMargin, 0}, w, h}); break;
        case TableViewCellStyle::value1:
        case TableViewCellStyle::value2:
            // Side by side: the text on the left half, the detail on the right half.
            text_->setFrame(Rect{{kLabelMargin, 0}, w / 2, h});
            detail_->setFrame(Rect{{kLabelMargin + w / 2, 0}, w / 2, h});
            break;
        case TableViewCellStyle::subtitle:
            text_->setFrame(Rect{{kLabelMargin, 0}, w, h * 0.6});
            detail_->setFrame(Rect{{kLabelMargin, h * 0.6}, w, h * 0.4});
            break;
    }
}

}  // namespace platform::ui
