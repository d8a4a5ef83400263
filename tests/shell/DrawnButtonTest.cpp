// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZVCloseButton.h"
#include "ZVDescriptionButton.h"
#include "ZVTableViewCell.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/canvas/RecordingCanvas.h"
#include "ui/controllers/Storyboard.h"

// Fontconfig's configuration and the fonts Pango's font map keeps live for the whole process; only
// allocations made inside fontconfig are exempt from leak checking.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace platform::ui;

namespace {

// The look's colours, written out here so that a wrong constant in the code shows as a raw value.
struct NamedColour {
    const char* name;
    Color colour;
};
// The values all differ, so a colour matches at most one name. The expected drawings below refer
// to these names.
const NamedColour kColours[] = {
    {"background", {0.95, 0.95, 1.0, 0.165}},
    {"backgroundHi", {0.97, 0.97, 1.0, 0.265}},
    {"border", {1.0, 0.98, 0.97, 0.494}},
    {"borderHi", {1.0, 0.99, 0.98, 0.694}},
    {"softWhite", {1.0, 1.0, 1.0, 0.7}},
    {"brightWhite", {1.0, 1.0, 1.0, 0.9}},
    {"darkInk", {0.086, 0.09, 0.102, 1.0}},
    {"red", {1, 0, 0, 1}},
    {"green", {0, 1, 0, 1}},
    {"blue", {0, 0, 1, 1}},
    {"yellow", {1, 1, 0, 1}},
};
// An unknown name marks the test as failed and gives a default colour, so the remaining cases
// still run.
Color colourNamed(const std::string& name) {
    for (const auto& c : kColours)
        if (name == c.name) return c.colour;
    ADD_FAILURE() << "no colour " << name;
    return {};
}
// Kept out of the table because it is compared directly with the cell's text colour and never
// appears in a recorded drawing.
constexpr Color kCellHighlightedText{0.063, 0.067, 0.071, 1.0};

// %g keeps six significant digits and drops trailing zeros: 13.0 becomes "13", 16.125 stays, and
// the tiny error in 0.66 * 14 vanishes to give "9.24". The expected lines depend on this form.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The comparison is exact. A colour that is only slightly off prints as its raw channels and so
// fails against the expected name.
std::string colourName(Color c) {
    for (const auto& named : kColours)
        if (named.colour == c) return named.name;
    return "rgba(" + num(c.red) + "," + num(c.green) + "," + num(c.blue) + "," + num(c.alpha) + ")";
}

std::string rectText(Rect r) { return num(r.origin.x) + "," + num(r.origin.y) + " " + num(r.width) + "x" + num(r.height); }

// One line per recorded operation: what was drawn, where, with which colour and line width.
std::vector<std::string> describe(const RecordingCanvas& canvas) {
    // The text makes a failed comparison readable, as in "stroke 0,0 60x40 w2 border". The order
    // of the lines is the order of drawing, so comparing whole lists also checks what lies on top
    // of what.
    std::vector<std::string> lines;
    for (const auto& op : canvas.ops()) {
        std::string line;
        switch (op.kind) {
            case CanvasOp::save: line = "save"; break;
            case CanvasOp::restore: line = "restore"; break;
            case CanvasOp::clip: line = "clip"; break;
            case CanvasOp::fill: line = "fill"; break;
            case CanvasOp::stroke: line = "stroke"; break;
            case CanvasOp::text: line = "text " + op.text; break;
            // Operations and path elements that are not spelled out here still leave a mark,
            // "other" or "?", so an unexpected one breaks the match instead of going unnoticed.
            default: line = "other"; break;
        }
        // A moveTo begins with a space and a lineTo with a dash, so two separate segments in one
        // path read "27,17-33,23 33,17-27,23".
        for (const auto& e : op.path) {
            switch (e.kind) {
                case PathElement::Kind::rect: line += " " + rectText(e.rect); break;
                case PathElement::Kind::moveTo: line += " " + num(e.point.x) + "," + num(e.point.y); break;
                case PathElement::Kind::lineTo: line += "-" + num(e.point.x) + "," + num(e.point.y); break;
                default: line += " ?"; break;
            }
        }
        // Only strokes have a width worth naming, and only fills and strokes get a colour; save,
        // restore, clip and text lines stay without either.
        if (op.kind == CanvasOp::stroke) line += " w" + num(op.lineWidth);
        if (op.kind == CanvasOp::fill || op.kind == CanvasOp::stroke) line += " " + colourName(op.colour);
        lines.push_back(line);
    }
    return lines;
}

// Draws in the view's own bounds, so the position in the parent does not enter the lines: a button
// placed at 100,50 still clips at 0,0.
template <typename View>
std::vector<std::string> recordDrawing(View& view) {
    RecordingCanvas canvas;
    view.draw(canvas, view.bounds());
    return describe(canvas);
}

using Lines = std::vector<std::string>;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Close button

TEST(CloseButtonTest, DrawsFieldFrameAndCrossPerStateAndSettings) {
    // The sizes, inset and flags are applied to a fresh button for each case, and the wanted lines
    // must match completely and in order.
    struct Case {
        const char* name;
        double w, h, inset;
        bool drawBorder, hasEmptyGap, highlighted, customColours;
        Lines want;
    };
    // The cross lies in the largest centred square, moved in by the inset. For 60x40 the square is
    // 40 wide and starts at x 10, so inset 17 gives x 27 to 33 and y 17 to 23. For 30x50 it starts
    // at y 10, so inset 5 gives x 5 to 25 and y 15 to 35. The empty gap moves the field in by 3 on
    // each side, from 60x40 to 54x34.
    const Case cases[] = {
        {"wide button: cross in the centred square", 60, 40, 17, true, true, false, false,
         {"save", "clip 0,0 60x40", "fill 3,3 54x34 background", "stroke 0,0 60x40 w2 border",
          "stroke 27,17-33,23 33,17-27,23 w2 softWhite", "restore"}},
        {"highlighted", 60, 40, 17, true, true, true, false,
         {"save", "clip 0,0 60x40", "fill 3,3 54x34 backgroundHi", "stroke 0,0 60x40 w2 borderHi",
          "stroke 27,17-33,23 33,17-27,23 w2 brightWhite", "restore"}},
        {"no gap: the field covers the bounds", 60, 40, 17, true, false, false, false,
         {"save", "clip 0,0 60x40", "fill 0,0 60x40 background", "stroke 0,0 60x40 w2 border",
          "stroke 27,17-33,23 33,17-27,23 w2 softWhite", "restore"}},
        {"no border: only the cross", 60, 40, 17, false, true, false, false,
         {"save", "clip 0,0 60x40", "stroke 27,17-33,23 33,17-27,23 w2 softWhite", "restore"}},
        {"tall button, smaller inset", 30, 50, 5, true, true, false, false,
         {"save", "clip 0,0 30x50", "fill 3,3 24x44 background", "stroke 0,0 30x50 w2 border",
          "stroke 5,15-25,35 25,15-5,35 w2 softWhite", "restore"}},
        {"own colours", 40, 40, 13, true, true, false, true,
         {"save", "clip 0,0 40x40", "fill 3,3 34x34 red", "stroke 0,0 40x40 w2 green",
          "stroke 13,13-27,27 27,13-13,27 w2 softWhite", "restore"}},
        {"own highlight colours", 40, 40, 13, true, true, true, true,
         {"save", "clip 0,0 40x40", "fill 3,3 34x34 blue", "stroke 0,0 40x40 w2 yellow",
          "stroke 13,13-27,27 27,13-13,27 w2 brightWhite", "restore"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = ZVCloseButton::fromNib(Rect{{100, 50}, c.w, c.h});
        button->setTitle("Close");  // as a storyboard gives it; the woken button hides it
        button->setInset(c.inset);
        button->setDrawBorder(c.drawBorder);
        button->setHasEmptyGap(c.hasEmptyGap);
        button->setHighlighted(c.highlighted);
        // All four colours are set at once, so a normal button that took a highlight colour, or
        // the reverse, would show the wrong name. The cross keeps its white either way.
        if (c.customColours) {
            button->setBackgroundColor(colourNamed("red"));
            button->setBorderColor(colourNamed("green"));
            button->setBackgroundHiliteColor(colourNamed("blue"));
            button->setBorderHiliteColor(colourNamed("yellow"));
        }
        EXPECT_EQ(recordDrawing(*button), c.want);
    }
}

// ---------------------------------------------------------------------------------------------
// Description button

TEST(DescriptionButtonTest, DrawsFrameFieldAndBarsPerState) {
    // Worked out for a 46x40 button with inset 13. The box is 20 wide and 14 high; the first and
    // third bars take 0.66 of the width, 13.2. Five bars of height 1.5 spread over 14 leave a step
    // of (14 - 1.5) / 4 = 3.125, so the tops run 13, 16.125, 19.25, 22.375, 25.5.
    const Lines lightBars = {"fill 13,13 13.2x1.5 softWhite", "fill 13,16.125 20x1.5 softWhite",
                             "fill 13,19.25 13.2x1.5 softWhite", "fill 13,22.375 20x1.5 softWhite",
                             "fill 13,25.5 20x1.5 softWhite"};
    // The same geometry in the ink colour: selection changes only the colour of the bars, not
    // their place.
    const Lines darkBars = {"fill 13,13 13.2x1.5 darkInk", "fill 13,16.125 20x1.5 darkInk",
                            "fill 13,19.25 13.2x1.5 darkInk", "fill 13,22.375 20x1.5 darkInk",
                            "fill 13,25.5 20x1.5 darkInk"};
    // Puts the frame and field lines, if there are any, before the bars and wraps both in the
    // save, clip and restore that each state shares. Passing an empty field stands for a button
    // without a border.
    auto drawing = [](Lines field, const Lines& bars) {
        Lines all = {"save", "clip 0,0 46x40"};
        all.insert(all.end(), field.begin(), field.end());
        all.insert(all.end(), bars.begin(), bars.end());
        all.push_back("restore");
        return all;
    };
    struct Case {
        const char* name;
        bool drawBorder, highlighted, selected;
        Lines want;
    };
    // Selection is decided before highlighting, and the bars turn dark only when selected. Here
    // the frame comes before the field, the reverse of the close button. Without a border both are
    // left out, but a selected button still has dark bars.
    const Case cases[] = {
        {"normal", true, false, false,
         drawing({"stroke 0,0 46x40 w2 border", "fill 3,3 40x34 background"}, lightBars)},
        {"highlighted", true, true, false,
         drawing({"stroke 0,0 46x40 w2 borderHi", "fill 3,3 40x34 backgroundHi"}, lightBars)},
        {"selected: dark bars on a light field", true, false, true,
         drawing({"stroke 0,0 46x40 w2 softWhite", "fill 3,3 40x34 softWhite"}, darkBars)},
        {"selected wins over highlighted", true, true, true,
         drawing({"stroke 0,0 46x40 w2 softWhite", "fill 3,3 40x34 softWhite"}, darkBars)},
        {"no border", false, false, false, drawing({}, lightBars)},
        {"no border, selected", false, false, true, drawing({}, darkBars)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = ZVDescriptionButton::fromNib(Rect{{5, 5}, 46, 40});
        button->setTitle("Description");
        button->setDrawBorder(c.drawBorder);
        button->setHighlighted(c.highlighted);
        button->setSelected(c.selected);
        EXPECT_EQ(recordDrawing(*button), c.want);
    }
}

// Checks the rule behind the bars rather than fixed numbers, so it holds for sizes other than the
// 46x40 used above.
TEST(DescriptionButtonTest, BarsSpanTheInsetBoxWhateverTheSize) {
    struct Case {
        double w, h;
        float inset;
    };
    // The insets are floats, and 13, 10, 8.5 and 20 are all exact in that type, so they can be
    // compared with doubles without a tolerance.
    for (const Case c : {Case{46, 40, 13}, Case{100, 30, 10}, Case{64, 64, 8.5f}, Case{200, 120, 20}}) {
        SCOPED_TRACE(num(c.w) + "x" + num(c.h) + " inset " + num(c.inset));
        ZVDescriptionButton button(Rect{{0, 0}, c.w, c.h});
        // Without the border no field is filled, so the fills that remain are exactly the five
        // bars.
        button.setDrawBorder(false);
        button.setInset(c.inset);
        RecordingCanvas canvas;
        button.draw(canvas, button.bounds());
        const auto fills = canvas.ops(CanvasOp::fill);
        ASSERT_EQ(fills.size(), 5u);
        // For 200x120 with inset 20 this is 160, and the two short bars are 105.6 wide.
        const double full = c.w - 2 * c.inset;
        for (size_t k = 0; k < fills.size(); ++k) {
            const Rect r = fills[k].path.at(0).rect;
            EXPECT_DOUBLE_EQ(r.minX(), c.inset);
            EXPECT_DOUBLE_EQ(r.height, 1.5);
            // Bars 0 and 2 are the short ones. The tolerance takes up the rounding in the 0.66
            // product.
            EXPECT_NEAR(r.width, (k == 0 || k == 2) ? 0.66 * full : full, 1e-9) << "bar " << k;
            if (k > 0) {
                EXPECT_GT(r.minY(), fills[k - 1].path.at(0).rect.minY());
            }
        }
        // The first bar starts at the top of the inset box and the last one ends at its bottom:
        // for 100x30 with inset 10, from y 10 to y 20.
        EXPECT_DOUBLE_EQ(fills.front().path.at(0).rect.minY(), c.inset);
        EXPECT_NEAR(fills.back().path.at(0).rect.maxY(), c.h - c.inset, 1e-9);
    }
}

// ---------------------------------------------------------------------------------------------
// Waking and redrawing

TEST(DrawnButtonWakeTest, InterfaceBuildersWakeButtonsWithTheirDefaultsAndAnInvisibleTitle) {
    std::shared_ptr<ZVCloseButton> close;
    std::shared_ptr<ZVDescriptionButton> description;
    // The builder stores the two buttons in the test's own pointers, which keep them alive after
    // the panel is gone. It sets values that differ from the defaults, so the checks below can
    // tell that waking replaced them.
    Nib::registerNib("PresetsPanel", [&](Responder*) {
        auto panel = std::make_shared<ViewNode>(Rect{{0, 0}, 300, 200});
        close = std::make_shared<ZVCloseButton>(Rect{{240, 0}, 60, 60});
        close->setTitle("Close");
        description = std::make_shared<ZVDescriptionButton>(Rect{{0, 0}, 46, 40});
        description->setTitle("Info");
        description->setDrawBorder(false);
        description->setInset(4);
        panel->addSubview(close);
        panel->addSubview(description);
        return std::vector<std::shared_ptr<ViewNode>>{panel};
    });
    ASSERT_EQ(Nib::loadNibNamed("PresetsPanel", nullptr).size(), 1u);
    // The builder refers to local variables, so it must not stay registered once the test returns.
    Nib::unregister("PresetsPanel");
    // The checks below use both pointers directly, so the test stops here if the builder did not
    // run.
    ASSERT_TRUE(close && description);

    EXPECT_EQ(close->backgroundColor(), colourNamed("background"));
    EXPECT_EQ(close->borderColor(), colourNamed("border"));
    EXPECT_EQ(close->backgroundHiliteColor(), colourNamed("backgroundHi"));
    EXPECT_EQ(close->borderHiliteColor(), colourNamed("borderHi"));
    EXPECT_TRUE(close->drawBorder());
    EXPECT_TRUE(close->hasEmptyGap());
    EXPECT_EQ(close->inset(), 17.0);
    // Waking sets the frame and inset whatever the builder left.
    EXPECT_TRUE(description->drawBorder());
    EXPECT_EQ(description->inset(), 13.0f);
    // The view itself has no background or border: the button draws its look.
    EXPECT_FALSE(static_cast<ViewNode&>(*close).backgroundColor());
    EXPECT_EQ(static_cast<ViewNode&>(*close).borderWidth(), 0.0);

    // The titles stay set but are clear in every state, so no text is drawn.
    for (Button* button : {static_cast<Button*>(close.get()), static_cast<Button*>(description.get())}) {
        EXPECT_TRUE(button->title());
        for (unsigned state : {unsigned(ControlStateNormal), unsigned(ControlStateHighlighted), unsigned(ControlStateSelected)})
            EXPECT_EQ(button->titleColor(state).alpha, 0.0) << "state " << state;
        // Highlighted and selected together is a state that the loop above does not ask about, so
        // the drawing itself is checked for text.
        button->setHighlighted(true);
        button->setSelected(true);
        RecordingCanvas canvas;
        button->draw(canvas, button->bounds());
        EXPECT_TRUE(canvas.ops(CanvasOp::text).empty());
        // A save without its restore would leave the button's clip in force for whatever is drawn
        // next.
        EXPECT_EQ(canvas.ops(CanvasOp::save).size(), canvas.ops(CanvasOp::restore).size());
    }
}

// A drawing made for the old size would otherwise remain after a resize, so a layout pass has to
// request a new one. The test counts the requests and then looks at the drawing.
TEST(DrawnButtonWakeTest, EveryLayoutPassAsksForARedrawAndTheDrawingFollowsTheSize) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Button>(Rect)> make;
        Lines firstLinesAfterResize;
    };
    // The wanted lines are for the size after the resize, 40x60. The square is then 40 wide and
    // starts at y 10, so the cross runs over x 17 to 23 and y 27 to 33. The description's box is
    // 14 wide, which makes its first bar 0.66 * 14 = 9.24.
    const Case cases[] = {
        {"close", [](Rect r) { return ZVCloseButton::fromNib(r); },
         {"save", "clip 0,0 40x60", "fill 3,3 34x54 background", "stroke 0,0 40x60 w2 border",
          "stroke 17,27-23,33 23,27-17,33 w2 softWhite"}},
        {"description", [](Rect r) { return ZVDescriptionButton::fromNib(r); },
         {"save", "clip 0,0 40x60", "stroke 0,0 40x60 w2 border", "fill 3,3 34x54 background",
          "fill 13,13 9.24x1.5 softWhite"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewNode panel(Rect{{0, 0}, 200, 200});
        auto button = c.make(Rect{{10, 10}, 60, 40});
        panel.addSubview(button);
        // Building and waking the button may already have asked for a redraw, so the test compares
        // with this count and not with zero.
        const auto beforeFirst = button->displayRequests();
        panel.layoutIfNeeded();
        const auto afterFirst = button->displayRequests();
        EXPECT_EQ(afterFirst, beforeFirst + 1);

        // A pass without a change of size still asks.
        button->setNeedsLayout();
        panel.layoutIfNeeded();
        EXPECT_EQ(button->displayRequests(), afterFirst + 1);
        panel.layoutIfNeeded();  // nothing marked: no pass, no request
        EXPECT_EQ(button->displayRequests(), afterFirst + 1);

        // Swapping width and height changes every coordinate in the frame, field and cross, so a
        // shape left from the old size cannot match.
        button->setFrame(Rect{{10, 10}, 40, 60});
        panel.layoutIfNeeded();
        EXPECT_EQ(button->displayRequests(), afterFirst + 2);
        const Lines drawn = recordDrawing(*button);
        // Only the leading lines are compared, and this guard keeps the range below from running
        // past the end of a shorter drawing.
        ASSERT_GE(drawn.size(), c.firstLinesAfterResize.size());
        EXPECT_EQ(Lines(drawn.begin(), drawn.begin() + long(c.firstLinesAfterResize.size())), c.firstLinesAfterResize);
    }
}

// ---------------------------------------------------------------------------------------------
// Table cell

TEST(ZVTableViewCellTest, TextInItsColourAndASelectedRowAsDarkTextOnABarOfThatColour) {
    // Each case builds the cell with a different constructor and gives the colour expected both
    // for its text and, when selected, for its bar.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ZVTableViewCell>()> make;
        Color text;
    };
    // All the channels differ, so a swapped pair would show in the pixel check.
    const Color teal{0.2, 0.6, 0.7, 1};
    const Case cases[] = {
        {"reuse identifier only: white text", [] { return std::make_shared<ZVTableViewCell>("Setting"); },
         Color::white()},
        {"own text colour", [&] { return std::make_shared<ZVTableViewCell>("Setting", teal); }, teal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = c.make();
        cell->setFrame(Rect{{0, 0}, 200, 44});
        EXPECT_EQ(cell->reuseIdentifier(), "Setting");
        EXPECT_EQ(cell->style(), TableViewCellStyle::normal);
        // The background is optional: it has to be present and fully clear, which is not the same
        // as being unset.
        ASSERT_TRUE(cell->backgroundColor());
        EXPECT_EQ(cell->backgroundColor()->alpha, 0.0);
        ASSERT_TRUE(cell->selectedBackgroundView());
        EXPECT_EQ(cell->selectedBackgroundView()->backgroundColor(), c.text);

        // Unselected: text in its colour over nothing.
        EXPECT_EQ(cell->textLabel()->currentTextColor(), c.text);
        auto image = renderView(*cell);
        ASSERT_TRUE(image);
        // The index is for row 22, column 100 of an image 200 pixels wide, with four bytes to a
        // pixel; adding 3 picks the alpha. That is the middle of the cell, and no text has been
        // set that could cover it.
        EXPECT_EQ(image->pixels[(22 * 200 + 100) * 4 + 3], 0) << "an unselected row is transparent";

        struct State {
            const char* name;
            bool selected, highlighted;
        };
        // Either flag alone must bring up the bar and the dark text, so the two are tried
        // separately.
        for (const State s : {State{"selected", true, false}, State{"highlighted", false, true}}) {
            SCOPED_TRACE(s.name);
            cell->setSelected(s.selected);
            cell->setHighlighted(s.highlighted);
            EXPECT_EQ(cell->textLabel()->currentTextColor(), kCellHighlightedText);
            EXPECT_FALSE(cell->selectedBackgroundView()->isHidden());
            image = renderView(*cell);
            ASSERT_TRUE(image);
            const uint8_t* p = &image->pixels[(22 * 200 + 100) * 4];
            for (int k = 0; k < 4; ++k) {
                const double want = k == 0 ? c.text.red : k == 1 ? c.text.green : k == 2 ? c.text.blue : c.text.alpha;
                // The tolerance of one step covers rounding: teal's blue is 0.7 * 255 = 178.5,
                // which may be stored as 178 or 179.
                EXPECT_NEAR(p[k], want * 255, 1.0) << "channel " << k << ": the bar has the text colour";
            }
            // Both flags are cleared so the next state starts from a plain cell. The checks after
            // the loop rely on this to see the text colour return and the bar hide.
            cell->setSelected(false);
            cell->setHighlighted(false);
        }
        EXPECT_EQ(cell->textLabel()->currentTextColor(), c.text);
        EXPECT_TRUE(cell->selectedBackgroundView()->isHidden());
    }
}

// The width left for the label is the cell's 320 less the margins on both sides, or less the
// accessory's width when there is one.
TEST(ZVTableViewCellTest, EmptyMarginsLetTheLabelFillTheContentView) {
    struct Case {
        const char* name;
        bool emptyMargins;
        TableViewCellAccessoryType accessory;
        Rect wantLabel;
    };
    const Case cases[] = {
        {"margins", false, TableViewCellAccessoryType::none,
         {{TableViewCell::kLabelMargin, 0}, 320 - 2 * TableViewCell::kLabelMargin, 44}},
        {"no margins", true, TableViewCellAccessoryType::none, {{0, 0}, 320, 44}},
        {"no margins beside an accessory", true, TableViewCellAccessoryType::checkmark,
         {{0, 0}, 320 - TableViewCell::kAccessoryWidth, 44}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZVTableViewCell cell("Setting");
        EXPECT_FALSE(cell.emptyMargins());
        cell.setFrame(Rect{{0, 0}, 320, 44});
        cell.setAccessoryType(c.accessory);
        cell.layoutIfNeeded();
        // Changed after a first layout: the next pass follows it.
        cell.setEmptyMargins(c.emptyMargins);
        // A pass only happens when layout is marked as needed, so this also shows that changing
        // the margins marks it.
        cell.layoutIfNeeded();
        // Compared as text, which gives a readable failure and ignores differences beyond six
        // significant digits.
        EXPECT_EQ(rectText(cell.textLabel()->frame()), rectText(c.wantLabel));
    }
}

// ---------------------------------------------------------------------------------------------
// Snapshot

namespace {

// Has no alpha because it stands for a colour already blended onto something opaque.
struct Rgb {
    double r, g, b;
};
// A translucent colour over an opaque one.
Rgb over(Color top, Rgb below) {
    // Each channel is weighted by the top colour's alpha. The border's red over the dark panel is
    // 1.0 * 0.494 + 0.1 * 0.506 = 0.5446, which is about 139 of 255.
    return {top.red * top.alpha + below.r * (1 - top.alpha), top.green * top.alpha + below.g * (1 - top.alpha),
            top.blue * top.alpha + below.b * (1 - top.alpha)};
}

void expectPixel(const platform::gpu::ImageRGBA& image, double scale, Point at, Rgb want, const char* what) {
    const uint32_t x = uint32_t(at.x * scale), y = uint32_t(at.y * scale);
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    // Two steps of tolerance, since several translucent layers may each have been rounded to whole
    // bytes.
    EXPECT_NEAR(p[0], want.r * 255, 2.0) << what;
    EXPECT_NEAR(p[1], want.g * 255, 2.0) << what;
    EXPECT_NEAR(p[2], want.b * 255, 2.0) << what;
    // The panel below is opaque, so the result must be exactly opaque too.
    EXPECT_EQ(p[3], 255) << what;
}

}  // namespace

// Both buttons in their states over a dark panel, drawn by Cairo and written as PNG for a look.
TEST(DrawnButtonSnapshotTest, ButtonsInTheirStatesOverAPanel) {
    // The panel's colour is known and opaque, so every expected pixel can be worked out by
    // blending onto it.
    const Rgb dark{0.1, 0.11, 0.13};
    auto root = std::make_shared<ViewNode>(Rect{{0, 0}, 400, 140});
    root->setBackgroundColor(Color{dark.r, dark.g, dark.b, 1});

    // Top row: close buttons; x positions 10, 90, 170, 250, 330.
    auto closeAt = [&](double x, double w) {
        // The button is added to the panel at once and returned, so the caller can change its
        // state before the single rendering below.
        auto b = ZVCloseButton::fromNib(Rect{{x, 10}, w, 40});
        b->setTitle("Close");
        root->addSubview(b);
        return b;
    };
    auto closeNormal = closeAt(10, 60);
    auto closeHighlighted = closeAt(90, 60);
    closeHighlighted->setHighlighted(true);
    auto closeNoGap = closeAt(170, 60);
    closeNoGap->setHasEmptyGap(false);
    auto closeNoBorder = closeAt(250, 60);
    closeNoBorder->setDrawBorder(false);
    auto closeSmall = closeAt(330, 40);
    closeSmall->setInset(13);

    // Bottom row: description buttons.
    auto descriptionAt = [&](double x) {
        auto b = ZVDescriptionButton::fromNib(Rect{{x, 80}, 46, 40});
        b->setTitle("Info");
        root->addSubview(b);
        return b;
    };
    auto descNormal = descriptionAt(10);
    auto descHighlighted = descriptionAt(90);
    descHighlighted->setHighlighted(true);
    auto descSelected = descriptionAt(170);
    descSelected->setSelected(true);
    auto descNoBorder = descriptionAt(250);
    descNoBorder->setDrawBorder(false);

    // Only one point of the frame's width lies inside the button; at scale 2 that gives two
    // pixels, enough to sample its colour away from the edge.
    constexpr double kScale = 2;
    const auto image = renderView(*root, kScale);
    ASSERT_TRUE(image);
    // The directory macro has to be a string literal, since it is joined to the file name by
    // placing the two side by side.
    const std::string path = DRAWN_BUTTON_SNAPSHOT_DIR "/drawn_buttons.png";
    // Written before the pixel checks and without stopping on failure, so the picture is there to
    // look at when one of them fails.
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());

    const Color background = colourNamed("background"), border = colourNamed("border");
    const Color backgroundHi = colourNamed("backgroundHi"), borderHi = colourNamed("borderHi");
    const Color soft = colourNamed("softWhite"), bright = colourNamed("brightWhite");
    // The field is blended onto the panel first; the cross and the light bars are then blended
    // onto that result, in the order they are drawn.
    const Rgb field = over(background, dark), fieldHi = over(backgroundHi, dark);
    // The dark ink has alpha 1, so it covers what lies below and needs no blending.
    const Rgb ink{0.086, 0.09, 0.102};

    // Close, normal: the frame's inner half, the empty gap, the field and the cross.
    expectPixel(*image, kScale, {10.25, 30}, over(border, dark), "close frame");
    // Two points in from the button's left edge at x 10. The frame covers the first point and the
    // field starts at the third, so the bare panel shows between them.
    expectPixel(*image, kScale, {12, 30}, dark, "close gap");
    expectPixel(*image, kScale, {20, 30}, field, "close field");
    // In the button's own coordinates one stroke of the cross runs from 27,17 to 33,23. This spot
    // is 1.75 along it on both axes, so it is on the line but clear of the crossing.
    expectPixel(*image, kScale, {10 + 28.75, 10 + 18.75}, over(soft, field), "close cross");
    // Both strokes belong to one path, so the translucent white is applied once where they meet.
    // Two separate strokes would make this spot brighter.
    expectPixel(*image, kScale, {10 + 30, 10 + 20}, over(soft, field), "close crossing, painted once");
    // The frame's stroke is centred on the edge and would reach out to x 9; the clip cuts off that
    // outer half.
    expectPixel(*image, kScale, {9.5, 30}, dark, "nothing outside the button");
    // Highlighted.
    expectPixel(*image, kScale, {90.25, 30}, over(borderHi, dark), "highlighted frame");
    expectPixel(*image, kScale, {100, 30}, fieldHi, "highlighted field");
    expectPixel(*image, kScale, {90 + 28.75, 10 + 18.75}, over(bright, fieldHi), "highlighted cross");
    // No gap: the field reaches the frame.
    expectPixel(*image, kScale, {172, 30}, field, "no gap");
    // No border: only the cross.
    expectPixel(*image, kScale, {260, 30}, dark, "no border: no field");
    // With no field below it, the cross is blended straight onto the panel.
    expectPixel(*image, kScale, {250 + 28.75, 10 + 18.75}, over(soft, dark), "no border: cross");
    // Square button, inset 13: the cross runs from (13,13) to (27,27).
    expectPixel(*image, kScale, {330 + 14.75, 10 + 14.75}, over(soft, field), "small cross");
    // Past the frame and the gap, which end at 3, and before the cross, which starts at 13.
    expectPixel(*image, kScale, {330 + 8, 10 + 20}, field, "small field left of the cross");

    // Description: field and a bar (bars at y 13..14.5, x from 13).
    expectPixel(*image, kScale, {10 + 20, 80 + 8}, field, "description field");
    // The first bar is a short one and ends at x 26.2, so x 15 is well inside it.
    expectPixel(*image, kScale, {10 + 15, 80 + 13.5}, over(soft, field), "description bar");
    // The first bar ends at y 14.5 and the second starts at 16.125, so the field shows through at
    // 15.
    expectPixel(*image, kScale, {10 + 15, 80 + 15}, field, "description between bars");
    expectPixel(*image, kScale, {90 + 20, 80 + 8}, fieldHi, "highlighted description field");
    // Selected: dark bars on a soft-white field.
    const Rgb light = over(soft, dark);
    // The soft white is itself translucent, so the selected field is a blend with the panel and
    // not pure white.
    expectPixel(*image, kScale, {170 + 20, 80 + 8}, light, "selected field");
    expectPixel(*image, kScale, {170 + 15, 80 + 13.5}, ink, "selected bar");
    // The last bar covers y 25.5 to 27, so this spot shows that the dark colour holds down to the
    // bottom bar.
    expectPixel(*image, kScale, {170 + 15, 80 + 25.75}, ink, "selected last bar");
    // Without a border the bars lie on the panel.
    expectPixel(*image, kScale, {250 + 20, 80 + 8}, dark, "no border description");
    // No field is drawn here, so the bar blends with the panel instead of the field colour
    // expected for the normal button.
    expectPixel(*image, kScale, {250 + 15, 80 + 13.5}, over(soft, dark), "no border bar");
}
