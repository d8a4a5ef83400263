// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The presets panel's search field: a framed one-line text input with its placeholder, drawn in
// the panel's own fonts and colours. A click puts the keyboard focus in it. While it has the
// focus it is the first link of the responder chain, so the keys that do not type (up, down,
// Escape) reach the search before the main screen's key commands; typed keys go to the text as in
// any text field. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "ui/keys/Responder.h"
#include "ui/views/TextField.h"
#include "ui/views/ViewNode.h"

// The text input itself. A view that is also a responder: the keyboard driver starts the chain
// at it while it holds the focus, and it passes on to the controller of the view it sits in.
class ZVPresetSearchTextField : public platform::ui::TextField, public platform::ui::Responder {
public:
    using TextField::TextField;

    // What the non-typing keys do: up (-1) and down (+1), and Escape.
    std::function<void(int step)> onStep;
    std::function<void()> onEscape;
    // Told when the field gains (true) or loses the focus, after the delegate (the frame's look).
    std::function<void(bool focused)> onFocusChange;

    std::vector<platform::ui::KeyCommand> keyCommands() override;
    platform::ui::Responder* nextResponder() const override;

    // One focus: the view's (text inputs take it as views), never the responder's.
    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override { return ViewNode::becomeFirstResponder(); }
    bool resignFirstResponder() override { return ViewNode::resignFirstResponder(); }
    bool isFirstResponder() const { return ViewNode::isFirstResponder(); }

protected:
    void didBeginFocus() override;
    void didEndFocus() override;
};

// The frame around the field: the panel's button colours, a brighter line while it has the focus.
class ZVPresetSearchField : public platform::ui::ViewNode {
public:
    static constexpr const char* kPlaceholder = "SEARCH PRESETS";
    // In a frame narrower than kShortPlaceholderBelow the placeholder is the one word.
    static constexpr const char* kShortPlaceholder = "SEARCH";
    static constexpr double kShortPlaceholderBelow = 170;
    // The text's distance from the frame's left and right edges.
    static constexpr double kTextInset = 10;

    explicit ZVPresetSearchField(platform::ui::Rect frame = {});
    ~ZVPresetSearchField() override;

    const std::shared_ptr<ZVPresetSearchTextField>& textField() const { return field_; }
    // Focus in the field (true when it has it after).
    bool focus();

    void layoutSubviews() override;

private:
    void showFocus(bool focused);
    void setPlaceholder(const char* text);

    std::shared_ptr<ZVPresetSearchTextField> field_;
};
