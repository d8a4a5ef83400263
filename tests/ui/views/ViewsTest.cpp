// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/NotificationCenter.h"
#include "ui/views/TextField.h"
#include "ui/views/Toolbar.h"
#include "ui/views/ViewNode.h"

using namespace platform::ui;

namespace {

// Checks the view tree, text field editing and the toolbar by driving real objects and comparing
// what they report with exact expected values. Two helpers turn callbacks into ordered strings:
// one writes its name when laid out, the other writes down each question or notice a text field
// sends its delegate and answers from flags the test sets. Focus is shared through
// ViewNode::currentFirstResponder() and text changes go through the default notification centre,
// so tests that use them give up the focus or remove their observer before they end.
struct LayoutProbe : ViewNode {
    using ViewNode::ViewNode;
    // Must be set before any layout pass, because layoutSubviews() dereferences it unchecked.
    // Probes that share one log show their relative order.
    std::vector<std::string>* log = nullptr;
    std::string name;
    void layoutSubviews() override { log->push_back(name); }
};

// Records the calls and refuses what it is told to refuse.
struct RecordingDelegate : TextFieldDelegate {
    std::vector<std::string> calls;
    bool allowBegin = true, allowEnd = true;
    std::string allowedCharacters;  // empty: everything
    // Makes the end notice call back into the field, to exercise a nested resign.
    bool resignOnEnd = false;

    bool textFieldShouldBeginEditing(TextField&) override {
        calls.push_back("shouldBegin");
        return allowBegin;
    }
    void textFieldDidBeginEditing(TextField&) override { calls.push_back("didBegin"); }
    bool textFieldShouldEndEditing(TextField&) override {
        calls.push_back("shouldEnd");
        return allowEnd;
    }
    void textFieldDidEndEditing(TextField& field) override {
        calls.push_back("didEnd");
        if (resignOnEnd) field.resignFirstResponder();
    }
    bool textFieldShouldChangeCharactersInRange(TextField&, TextRange range, const std::string& s) override {
        // Recorded before the filter decides, so refused edits appear in the calls too.
        calls.push_back("change " + std::to_string(range.location) + "," + std::to_string(range.length) + " '" + s +
                        "'");
        if (allowedCharacters.empty()) return true;
        // One character outside the set refuses the whole string. An empty replacement, as in a
        // deletion, has no such character and passes.
        return s.find_first_not_of(allowedCharacters) == std::string::npos;
    }
    bool textFieldShouldReturn(TextField&) override {
        calls.push_back("return");
        return false;
    }
};

}  // namespace

TEST(ViewNodeTest, TreeConvertsCoordinatesAndFindsTheFrontmostView) {
    auto root = std::make_shared<ViewNode>(Rect{{10, 20}, 300, 200});
    auto back = std::make_shared<ViewNode>(Rect{{0, 0}, 100, 100});
    auto front = std::make_shared<ViewNode>(Rect{{50, 50}, 100, 100});
    auto inner = std::make_shared<ViewNode>(Rect{{10, 10}, 20, 20});
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(inner);

    // The origins add up along the chain: x is 10 + 50 + 10 = 70 and y is 20 + 50 + 10 = 80.
    EXPECT_EQ(inner->convertToWindow({0, 0}), (Point{70, 80}));
    EXPECT_EQ(inner->convertFromWindow({75, 85}), (Point{5, 5}));

    EXPECT_EQ(root->viewAt({11, 21}), back.get());
    EXPECT_EQ(root->viewAt({70, 80}), inner.get());  // the later subview is on top
    // This is (55, 55) in the root, where back and front overlap, and (5, 5) in front, just short
    // of inner at (10, 10).
    EXPECT_EQ(root->viewAt({65, 75}), front.get());
    EXPECT_EQ(root->viewAt({5, 5}), nullptr);

    inner->setUserInteractionEnabled(false);
    EXPECT_EQ(root->viewAt({70, 80}), front.get());
    // Hiding front takes its whole subtree out of the search, so the point, (60, 60) in the root,
    // falls through to back.
    front->setHidden(true);
    EXPECT_EQ(root->viewAt({70, 80}), back.get());

    // Moving a view to another superview takes it out of the first.
    back->addSubview(inner);
    EXPECT_EQ(inner->superview(), back.get());
    EXPECT_TRUE(front->subviews().empty());
    inner->removeFromSuperview();
    EXPECT_EQ(inner->superview(), nullptr);
    EXPECT_TRUE(back->subviews().empty());
}

TEST(ViewNodeTest, LayoutRunsForMarkedViewsParentsFirst) {
    std::vector<std::string> log;
    auto parent = std::make_shared<LayoutProbe>(Rect{{0, 0}, 100, 100});
    auto child = std::make_shared<LayoutProbe>(Rect{{0, 0}, 10, 10});
    parent->log = child->log = &log;
    parent->name = "parent";
    child->name = "child";
    parent->addSubview(child);

    parent->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"parent", "child"}));
    log.clear();
    parent->layoutIfNeeded();
    EXPECT_TRUE(log.empty());
    child->setFrame(Rect{{5, 5}, 10, 10});  // a move alone needs no layout
    parent->layoutIfNeeded();
    EXPECT_TRUE(log.empty());
    // The width goes from 10 to 20, which marks the child alone; the pass started at the parent
    // still reaches it without laying out the parent again.
    child->setFrame(Rect{{5, 5}, 20, 10});
    parent->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"child"}));
}

TEST(TextFieldTest, FocusAsksTheDelegateAndEndsAfterTheFocusIsGone) {
    TextField field;
    RecordingDelegate d;
    field.setDelegate(&d);

    d.allowBegin = false;
    EXPECT_FALSE(field.becomeFirstResponder());
    EXPECT_FALSE(field.isEditing());
    d.allowBegin = true;
    EXPECT_TRUE(field.becomeFirstResponder());
    EXPECT_TRUE(field.isEditing());
    EXPECT_EQ(ViewNode::currentFirstResponder(), &field);

    d.allowEnd = false;
    EXPECT_FALSE(field.resignFirstResponder());
    EXPECT_TRUE(field.isEditing());
    d.allowEnd = true;
    d.resignOnEnd = true;  // a delegate that resigns again while told about the end
    d.calls.clear();
    EXPECT_TRUE(field.resignFirstResponder());
    EXPECT_FALSE(field.isEditing());
    // Exactly one pair: the nested resign from didEnd finds the focus already gone and asks or
    // tells the delegate nothing more.
    EXPECT_EQ(d.calls, (std::vector<std::string>{"shouldEnd", "didEnd"}));

    // A second field taking the focus ends the first one's edit.
    TextField other;
    EXPECT_TRUE(field.becomeFirstResponder());
    EXPECT_TRUE(other.becomeFirstResponder());
    EXPECT_FALSE(field.isEditing());
    EXPECT_EQ(d.calls.back(), "didEnd");
    {
        TextField gone;
        // Takes the focus from other and is destroyed while holding it; the first responder must
        // not be left pointing at a dead field.
        gone.becomeFirstResponder();
    }
    EXPECT_EQ(ViewNode::currentFirstResponder(), nullptr);
}

TEST(TextFieldTest, TypingIsFilteredByTheDelegateAndPostsTheFieldsChanges) {
    TextField field, other;
    RecordingDelegate d;
    d.allowedCharacters = "0123456789.";
    field.setDelegate(&d);
    std::vector<int> changed;
    auto& centre = platform::NotificationCenter::defaultCenter();
    auto token = centre.addObserver(kTextFieldTextDidChangeNotification, [&](const platform::Notification& n) {
        // The notification carries the field's identifier as an int; std::get throws if it holds
        // another type.
        changed.push_back(std::get<int>(n.object));
    });

    EXPECT_FALSE(field.insertText("1"));  // not editing
    ASSERT_TRUE(field.becomeFirstResponder());
    EXPECT_TRUE(field.insertText("12"));
    EXPECT_FALSE(field.insertText("a"));
    EXPECT_TRUE(field.insertText(".5"));
    EXPECT_EQ(field.text(), "12.5");
    EXPECT_TRUE(field.deleteBackward());
    EXPECT_EQ(field.text(), "12.");
    EXPECT_TRUE(field.replaceCharacters({0, 99}, "7"));  // a range past the end is cut
    EXPECT_EQ(field.text(), "7");
    // The text was "12.", so {0, 99} had become {0, 3} before the delegate was asked.
    EXPECT_EQ(d.calls.back(), "change 0,3 '7'");
    EXPECT_TRUE(field.clearText());
    EXPECT_EQ(field.text(), "");
    EXPECT_FALSE(field.deleteBackward());
    // Five posts: "12", ".5", the deletion, the replacement and the clearing. Refused edits and
    // deleting from empty text post none.
    EXPECT_EQ(changed, (std::vector<int>{field.identifier(), field.identifier(), field.identifier(),
                                         field.identifier(), field.identifier()}));
    EXPECT_NE(field.identifier(), other.identifier());

    EXPECT_FALSE(field.pressReturn());  // the delegate's answer
    // With no delegate set, the answer is true.
    EXPECT_TRUE(other.pressReturn());
    // The observer captures a local vector by reference and the centre outlives this test, so it
    // has to go first.
    centre.removeObserver(token);
    field.resignFirstResponder();
}

TEST(TextFieldTest, RangesCountCharactersNotBytes) {
    TextField field;
    field.setAttributedText(AttributedString("a\xC3\xA9z", TextAttributes{}));
    ASSERT_TRUE(field.becomeFirstResponder());
    EXPECT_EQ(field.length(), 3u);
    // The middle character takes two bytes, C3 A9. Counting bytes would replace only the first and
    // leave a broken sequence.
    EXPECT_TRUE(field.replaceCharacters({1, 1}, "e"));
    EXPECT_EQ(field.text(), "aez");
    // Removes the "z" at the end of the text, not the "e" just put in.
    EXPECT_TRUE(field.deleteBackward());
    EXPECT_EQ(field.text(), "ae");
    field.resignFirstResponder();
}

TEST(BarButtonToolbarTest, ItemsRunTheirActionsByTitle) {
    Toolbar bar(Rect{{0, 0}, 320, 50});
    std::vector<std::string> ran;
    bar.setItems({BarButtonItem::button("Cancel", BarButtonItemStyle::done, [&] { ran.push_back("cancel"); }),
                  BarButtonItem::flexibleSpace(),
                  BarButtonItem::button("Apply", BarButtonItemStyle::done, [&] { ran.push_back("apply"); })});
    bar.sizeToFit();
    EXPECT_EQ(bar.frame().width, 320);
    EXPECT_EQ(bar.frame().height, Toolbar::kHeight);
    EXPECT_TRUE(bar.tapItem("Apply"));
    EXPECT_TRUE(bar.tapItem("Cancel"));
    EXPECT_FALSE(bar.tapItem("Done"));
    EXPECT_FALSE(bar.tapItem(""));  // the flexible space is no button
    // The order is that of the taps, not of the items, and the two failed taps add nothing.
    EXPECT_EQ(ran, (std::vector<std::string>{"apply", "cancel"}));
}
