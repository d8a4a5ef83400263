// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A text that may be taller than its frame, dragged up and down inside it: a scroll widget holding
// one text widget that fills its width (and grows to its wrapped text in paragraph mode), two masks
// above and below the frame that hide the scrolled-out text, and an optional vertical bar.
//
// Unlike the scroll widget, totalOffsetY here is the text's displacement from its resting place:
// between -(text height - frame height) and 0. Main thread only.

#include <memory>
#include <string>

#include "ZVScrollWidget.h"
#include "ui/text/AttributedString.h"
#include "ui/text/Label.h"

class ZVImageWidget;
class ZVTextWidget;

class ZVScrollableTextWidget : public ZVScrollWidget {
public:
    explicit ZVScrollableTextWidget(WipRef wip = {});
    ~ZVScrollableTextWidget() override;

    // The layout element factory ("ScrollableText").
    static std::shared_ptr<ZVWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    void initWithXMLAttributes(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer) override;
    // Makes the two masks from the widget's attributes.
    void setupMask(const ZVAttributes& attributes);

    // Text; a new text always starts at the top.
    void setText(const std::string& text);
    void setAttributedText(const platform::ui::AttributedString& text);
    // Forwarded to the text widget.
    void setParagraphStyle(const platform::ui::ParagraphStyle& style);
    void setStyle(const std::string* name);
    void setStyle(const std::string& name) { setStyle(&name); }
    std::string getStyle() const;
    int getFontSize() const;
    void setFrameForWidgetFrame(const CGRect& ownerFrame);
    // The text's opacity; the container's own alpha is left alone.
    void setAlpha(float alpha) override;

    // Scrolling moves only the text, within its overflow; the step follows the finger whatever the
    // natural-direction setting.
    void handleScrollingX(double a, double b) override;
    void refreshScrollBars() override;
    // Back to the start: the text at the top, masks and bar placed again.
    void returnToOrigin() override;
    void framesUpdated() override;

    std::shared_ptr<ZVTextWidget> textWidget() const { return textWidget_; }
    std::shared_ptr<ZVImageWidget> maskTop() const { return maskTop_.lock(); }
    std::shared_ptr<ZVImageWidget> maskBottom() const { return maskBottom_.lock(); }
    double yOrigin() const { return yOrigin_; }

private:
    std::shared_ptr<ZVTextWidget> textWidget_;
    double yOrigin_ = 0;
    std::weak_ptr<ZVImageWidget> maskTop_, maskBottom_;
};
