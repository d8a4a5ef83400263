// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A multi-line text input. Like the text field it edits while it is first responder and takes
// typing as replacements of a character range, each offered to the delegate first; unlike it, the
// text keeps new lines, there is a selection (the cursor is an empty one) that typing replaces, the
// text scrolls (a content offset) and every accepted change is reported to the delegate afterwards.
// Setting the text from code tells the delegate nothing. Main thread only.
//
// Drawn as its text wrapped to the width inside the insets, from the top, moved by the content
// offset and clipped to the bounds.

#include <optional>
#include <string>

#include "ui/text/Font.h"
#include "ui/text/Label.h"
#include "ui/views/TextField.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {

class TextView;

// Every operation is optional; the defaults let everything happen.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool textViewShouldChangeTextInRange(TextView&, TextRange, const std::string& /*replacement*/) {
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
};

class TextView : public ViewNode {
public:
    // Room between the bounds and the text: on the left and right, and above and below.
    static constexpr double kTextInsetX = 5;
    static constexpr double kTextInsetY = 8;

    explicit TextView(Rect frame = {}) : ViewNode(frame) {}

    const std::string& text() const { return text_; }
    // Puts the cursor at the end.
    void setText(std::string text);
    // Characters (code points) of the text.
    size_t length() const;

    // None: the label default font.
    std::optional<Font> font() const { return font_; }
    void setFont(std::optional<Font> font);
    // None: opaque black.
    std::optional<Color> textColor() const { return colour_; }
    void setTextColor(std::optional<Color> colour);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);

    // A text view that is not editable never takes the focus.
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    // Clamped to the text.
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange range);

    Point contentOffset() const { return offset_; }
    // Offsets that are not finite are ignored.
    void setContentOffset(Point offset);

    // The delegate is held weakly by contract: it outlives the view or clears itself first.
    TextViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TextViewDelegate* delegate) { delegate_ = delegate; }

    bool isEditing() const { return isFirstResponder(); }
    bool canBecomeFirstResponder() const override { return editable_; }
    // Ends editing; with `force` the delegate cannot keep it going. True when not editing after.
    bool endEditing(bool force);

    // Typing, only while editing. A range past the end is cut at the end. False when not editing,
    // the delegate refuses or nothing would change. The cursor ends after the replacement.
    bool replaceCharacters(TextRange range, const std::string& replacement);
    bool insertText(const std::string& text);  // replaces the selection
    bool deleteBackward();                     // the selection, else the character before the cursor

    void draw(Canvas& canvas, Rect dirty) override;

protected:
    // The focus steps ask and tell the delegate; a forced end does not ask.
    bool shouldBeginFocus() override { return !delegate_ || delegate_->textViewShouldBeginEditing(*this); }
    void didBeginFocus() override {
        if (delegate_) delegate_->textViewDidBeginEditing(*this);
    }
    bool shouldEndFocus() override { return forcingEnd_ || !delegate_ || delegate_->textViewShouldEndEditing(*this); }
    void didEndFocus() override {
        if (delegate_) delegate_->textViewDidEndEditing(*this);
    }

private:
    bool forcingEnd_ = false;
    std::string text_;
    std::optional<Font> font_;
    std::optional<Color> colour_;
    TextAlignment alignment_ = TextAlignment::Left;
    bool editable_ = true;
    TextRange selection_;
    Point offset_;
    TextViewDelegate* delegate_ = nullptr;
};

}  // namespace platform::ui
