// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A one-line text input. It edits while it is first responder; typing arrives as replacements of a
// character range (scripted by tests, or by the desktop program's keyboard), each first offered to
// the delegate, and every accepted change posts kTextFieldTextDidChangeNotification on the
// process-wide notification centre with the field's identifier as object. Main thread only.
//
// Drawn on one line, vertically centred and clipped to the bounds: the text in the field's font,
// colour and alignment (bullets in place of the characters for secure entry), or when it is empty
// the placeholder in a lighter colour (its own colour when it carries one); while editing, a caret
// after the text.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "ui/text/AttributedString.h"
#include "ui/text/Label.h"
#include "ui/views/KeyboardType.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {

inline constexpr const char* kTextFieldTextDidChangeNotification = "TextFieldTextDidChange";

// A range of characters (code points) of the field's text.
struct TextRange {
    size_t location = 0;
    size_t length = 0;
};

class TextField;

// Every operation is optional; the defaults let everything happen.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool textFieldShouldChangeCharactersInRange(TextField&, TextRange, const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public ViewNode {
public:
    explicit TextField(Rect frame = {});

    // Unique within the process; the object of the field's text-change notifications.
    int identifier() const { return identifier_; }

    const std::string& text() const { return text_.string(); }
    const AttributedString& attributedText() const { return text_; }
    void setText(std::string text) { setAttributedText(AttributedString(std::move(text))); }
    void setAttributedText(AttributedString text);
    const AttributedString& attributedPlaceholder() const { return placeholder_; }
    void setPlaceholder(std::string text) { setAttributedPlaceholder(AttributedString(std::move(text))); }
    void setAttributedPlaceholder(AttributedString text);

    // None: the label default font.
    std::optional<Font> font() const { return font_; }
    void setFont(std::optional<Font> font);
    // None: opaque black.
    std::optional<Color> textColor() const { return colour_; }
    void setTextColor(std::optional<Color> colour);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // Shows a bullet per character in place of the text (passwords).
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);
    bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
    void setAdjustsFontSizeToFitWidth(bool adjust) { adjustsFont_ = adjust; }
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType type) { keyboard_ = type; }

    // The delegate is held weakly by contract: it owns the field or clears itself before it goes.
    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

    // The bar shown above the keyboard while the field edits.
    const std::shared_ptr<ViewNode>& inputAccessoryView() const { return accessory_; }
    void setInputAccessoryView(std::shared_ptr<ViewNode> view) { accessory_ = std::move(view); }

    bool isEditing() const { return isFirstResponder(); }
    bool canBecomeFirstResponder() const override { return true; }

    // Typing, only while editing. A range past the end is cut at the end. False when the field is
    // not editing, the delegate refuses or nothing would change.
    bool replaceCharacters(TextRange range, const std::string& replacement);
    bool insertText(const std::string& text);  // at the end
    bool deleteBackward();                     // the last character
    bool clearText();                          // asks textFieldShouldClear
    // The whole text selected (Ctrl+A, or a search field focused again): the next character typed
    // or a backspace replaces all of it; any other change ends the selection. Only while editing
    // a field that holds text.
    void selectAll();
    bool isAllSelected() const { return allSelected_ && isEditing(); }
    // The return key (or a bar's done button): the delegate's answer; true without a delegate.
    bool pressReturn();

    // Characters (code points) of the text.
    size_t length() const;

    // The colour an empty field's placeholder is drawn in when it carries none of its own.
    static constexpr Color kPlaceholderColor{0.70, 0.70, 0.72, 1};
    static constexpr double kCaretWidth = 2;
    static constexpr Color kSelectionColor{0.25, 0.45, 0.85, 0.55};

    void draw(Canvas& canvas, Rect dirty) override;

protected:
    // The focus steps ask and tell the delegate.
    bool shouldBeginFocus() override { return !delegate_ || delegate_->textFieldShouldBeginEditing(*this); }
    void didBeginFocus() override {
        setNeedsDisplay();  // the caret
        if (delegate_) delegate_->textFieldDidBeginEditing(*this);
    }
    bool shouldEndFocus() override { return !delegate_ || delegate_->textFieldShouldEndEditing(*this); }
    void didEndFocus() override {
        allSelected_ = false;
        setNeedsDisplay();
        if (delegate_) delegate_->textFieldDidEndEditing(*this);
    }

private:
    int identifier_;
    AttributedString text_;
    AttributedString placeholder_;
    std::optional<Font> font_;
    std::optional<Color> colour_;
    TextAlignment alignment_ = TextAlignment::Left;
    bool adjustsFont_ = false;
    bool secure_ = false;
    bool allSelected_ = false;
    KeyboardType keyboard_ = KeyboardType::normal;
    TextFieldDelegate* delegate_ = nullptr;
    std::shared_ptr<ViewNode> accessory_;
};

}  // namespace platform::ui
