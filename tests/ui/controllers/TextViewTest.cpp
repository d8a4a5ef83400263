// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ui/views/TextView.h"

using namespace platform::ui;

namespace {

using Log = std::vector<std::string>;

// Records the calls, with the text as the delegate sees it, and refuses what it is told to.
struct Recorder : TextViewDelegate {
    Log log;
    bool allowBegin = true, allowEnd = true, allowChange = true;
    bool textViewShouldBeginEditing(TextView&) override {
        log.push_back("shouldBegin");
        return allowBegin;
    }
    void textViewDidBeginEditing(TextView&) override { log.push_back("didBegin"); }
    bool textViewShouldEndEditing(TextView&) override {
        log.push_back("shouldEnd");
        return allowEnd;
    }
    void textViewDidEndEditing(TextView& view) override { log.push_back("didEnd " + view.text()); }
    bool textViewShouldChangeTextInRange(TextView&, TextRange range, const std::string& replacement) override {
        log.push_back("shouldChange " + std::to_string(range.location) + "+" + std::to_string(range.length) + " '" +
                      replacement + "'");
        return allowChange;
    }
    void textViewDidChange(TextView& view) override { log.push_back("didChange " + view.text()); }
};

class TextViewEditing : public ::testing::Test {
protected:
    void SetUp() override { view.setDelegate(&delegate); }
    void TearDown() override { view.endEditing(true); }
    Recorder delegate;
    TextView view{Rect{{0, 0}, 200, 80}};
};

}  // namespace

TEST_F(TextViewEditing, EditsOnlyWhileFocusedAndTellsTheDelegateAroundEveryStep) {
    view.setText("old");
    EXPECT_TRUE(delegate.log.empty()) << "text set from code is not an edit";
    EXPECT_FALSE(view.insertText("x"));

    delegate.allowBegin = false;
    EXPECT_FALSE(view.becomeFirstResponder());
    delegate.allowBegin = true;
    ASSERT_TRUE(view.becomeFirstResponder());
    EXPECT_TRUE(view.isEditing());
    EXPECT_TRUE(view.insertText("!"));
    delegate.allowChange = false;
    EXPECT_FALSE(view.insertText("?"));
    delegate.allowChange = true;

    delegate.allowEnd = false;
    EXPECT_FALSE(view.resignFirstResponder());
    EXPECT_FALSE(view.endEditing(false));
    EXPECT_TRUE(view.isEditing());
    EXPECT_TRUE(view.endEditing(true)) << "a forced end does not ask";
    EXPECT_FALSE(view.isEditing());
    const Log expected = {"shouldBegin", "shouldBegin", "didBegin", "shouldChange 3+0 '!'", "didChange old!",
                          "shouldChange 4+0 '?'", "shouldEnd", "shouldEnd", "didEnd old!"};
    EXPECT_EQ(delegate.log, expected);

    // A view that may not be edited never takes the focus, and loses it when it stops being editable.
    delegate.allowEnd = true;
    ASSERT_TRUE(view.becomeFirstResponder());
    view.setEditable(false);
    EXPECT_FALSE(view.isEditing());
    EXPECT_FALSE(view.becomeFirstResponder());
}

TEST_F(TextViewEditing, TypingReplacesTheSelectionAndLeavesTheCursorAfterIt) {
    ASSERT_TRUE(view.becomeFirstResponder());
    view.setText("h\xC3\xA9llo\nworld");  // 11 characters, the second one two bytes long
    EXPECT_EQ(view.length(), 11u);
    EXPECT_EQ(view.selectedRange().location, 11u);
    struct Step {
        TextRange selection;
        const char* typed;  // null: backspace
        const char* text;
        size_t cursor;
    };
    const Step steps[] = {
        {{1, 4}, "ey", "hey\nworld", 3},          // a selection across a multi-byte character
        {{3, 0}, nullptr, "he\nworld", 2},         // backspace before the cursor
        {{2, 1}, nullptr, "heworld", 2},           // backspace takes the selection
        {{0, 0}, nullptr, "heworld", 0},           // nothing before the cursor
        {{7, 5}, "!", "heworld!", 8},              // a selection past the end is cut at the end
        {{50, 0}, "\n", "heworld!\n", 9},
    };
    for (const Step& s : steps) {
        view.setSelectedRange(s.selection);
        if (s.typed) view.insertText(s.typed);
        else view.deleteBackward();
        EXPECT_EQ(view.text(), s.text);
        EXPECT_EQ(view.selectedRange().location, s.cursor) << s.text;
        EXPECT_EQ(view.selectedRange().length, 0u);
    }

    view.setContentOffset({0, 30});
    view.setContentOffset({0, std::numeric_limits<double>::infinity()});
    EXPECT_EQ(view.contentOffset(), (Point{0, 30}));
}
