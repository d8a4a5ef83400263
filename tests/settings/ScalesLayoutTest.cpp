// SPDX-License-Identifier: GPL-3.0-or-later
// The scales page's layout constants by device type, orientation and plug-in operation, the
// views placed from them, and the two drawn toggles' faces (recorded).

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ZVDevice.h"
#include "ZVScaleButtons.h"
#include "ZVScalesViewController.h"
#include "ui/canvas/RecordingCanvas.h"

using platform::ui::CanvasOp;
using platform::ui::Rect;

namespace {

using Constraints = ZVScalesPanel::Constraints;

// The constants by name.
std::map<std::string, double> constantsOf(const Constraints& c) {
    // Both the case table and the unchanged-constants test read the constraints through this map.
    // A case looks its constants up with at(), which throws on an unknown key, so a constant added
    // to a case needs its entry here too.
    return {{"noteCTop", c.noteCTop->constant()},
            {"noteCLeading", c.noteCLeading->constant()},
            {"noteCWidth", c.noteCWidth->constant()},
            {"noteCHeight", c.noteCHeight->constant()},
            {"scaleLabelTop", c.scaleLabelTop->constant()},
            {"scaleLabelLeading", c.scaleLabelLeading->constant()},
            {"scaleLabelWidth", c.scaleLabelWidth->constant()},
            {"scaleLabelHeight", c.scaleLabelHeight->constant()},
            {"scaleButtonWidth", c.scaleButtonWidth->constant()},
            {"rootNoteLabelLeading", c.rootNoteLabelLeading->constant()},
            {"rootNoteLabelWidth", c.rootNoteLabelWidth->constant()},
            {"rootNoteButtonWidth", c.rootNoteButtonWidth->constant()},
            {"lockLabelLeading", c.lockLabelLeading->constant()},
            {"lockLabelWidth", c.lockLabelWidth->constant()},
            {"lockButtonWidth", c.lockButtonWidth->constant()},
            {"scalesTableHeight", c.scalesTableHeight->constant()},
            {"rootNotesTableHeight", c.rootNotesTableHeight->constant()}};
}

// One context and the constants it must produce. A case lists just the constants it is about;
// those it leaves out go unchecked, so a passing case says nothing about them.
struct LayoutCase {
    const char* name;
    ZVScalesLayoutContext context;
    std::map<std::string, double> expected;  // the constants a case checks
    int portraitPair;                        // 1 active, 0 inactive, -1 not checked
};

// Builds a context in the order type, portrait, plug-in, width, height. The ratio comes last and
// defaults to 1, so a case names it only when its lengths are scaled.
ZVScalesLayoutContext layoutContext(ZVDeviceType type, bool portrait, bool plugin, double w, double h, double r = 1) {
    ZVScalesLayoutContext x;
    x.type = type;
    x.portrait = portrait;
    x.plugin = plugin;
    x.ratio = r;
    x.width = w;
    x.height = h;
    return x;
}

}  // namespace

// Runs the static constant calculation with no view or layout pass, so a failure here is in the
// numbers and not in how the views are placed.
TEST(ScalesLayout, ConstantsByDeviceTypeOrientationAndPlugin) {
    // Factors for types 14 and 16. The expectations are written as products with them, such as 50
    // * k14 (about 48.56) for the note width, to show the plain width each one starts from.
    const double k14 = 135.0 / 139.0, k16 = 1.0737410;
    // The note row is centred with gaps of 7, five of them (35) between six buttons and eleven
    // (77) between twelve. Type 4 upright at width 375 gives (375 - 35 - 6 * 45) / 2 = 35, and
    // turned at 812 it gives (812 - 77 - 12 * 45) / 2 = 97.5. At ratio 1.1 the buttons grow to
    // 49.5 but the gaps stay 7, so type 8 at width 414 starts at (414 - 35 - 297) / 2 = 41, and
    // its scale label 15 before that, at 26.
    const LayoutCase cases[] = {
        {"type 4 portrait, tall: the height's upper clamp",
         layoutContext(4, true, false, 375, 600),
         {{"noteCHeight", 169}, {"noteCLeading", 35}, {"scaleLabelLeading", 20}, {"noteCWidth", 45}, {"noteCTop", 108},
          {"scalesTableHeight", 491}, {"rootNotesTableHeight", 434}, {"lockLabelWidth", 0}},
         1},
        {"type 4 portrait, short: the lower clamp and tables cut to the room",
         layoutContext(4, true, false, 375, 300),
         {{"noteCHeight", 75}, {"scalesTableHeight", 300 - 49}, {"rootNotesTableHeight", 300 - 49}},
         1},
        {"type 4 landscape: one row of twelve",
         layoutContext(4, false, false, 812, 300),
         {{"noteCHeight", 151}, {"noteCLeading", 97.5}, {"scaleLabelLeading", 95}, {"scalesTableHeight", 245},
          {"rootNotesTableHeight", 245}, {"lockLabelWidth", 44}},
         0},
        {"type 5 portrait", layoutContext(5, true, false, 414, 700), {{"noteCLeading", 54.66}, {"noteCHeight", 169}}, 1},
        {"type 6 landscape",
         layoutContext(6, false, false, 812, 360),
         {{"noteCHeight", 197}, {"noteCLeading", 97.5}, {"scalesTableHeight", 283}},
         0},
        {"type 5 plug-in portrait",
         layoutContext(5, true, true, 414, 700),
         {{"scaleLabelLeading", 29.66}, {"scaleLabelWidth", 44}, {"scaleButtonWidth", 82}, {"rootNoteLabelWidth", 80},
          {"rootNoteButtonWidth", 38}, {"lockButtonWidth", 38}, {"rootNoteLabelLeading", 8}, {"lockLabelLeading", 8}},
         1},
        {"type 8 portrait, ratio 1.1: lengths scaled, the gaps not",
         layoutContext(8, true, false, 414, 800, 1.1),
         {{"noteCWidth", 49.5}, {"noteCTop", 118.8}, {"noteCHeight", 169 * 1.1},
          {"noteCLeading", (414 - 35 - 6 * 49.5) / 2}, {"scaleLabelLeading", (414 - 35 - 6 * 49.5) / 2 - 15},
          {"scaleLabelTop", 12.1}, {"scaleLabelHeight", 41.8}, {"scalesTableHeight", 491 * 1.1}},
         1},
        {"type 10 landscape, ratio 1.1",
         layoutContext(10, false, false, 844, 390, 1.1),
         {{"noteCHeight", 197 * 1.1}, {"noteCLeading", (844 - 77 - 12 * 49.5) / 2}, {"lockLabelWidth", 48.4},
          {"scalesTableHeight", 283 * 1.1}},
         0},
        {"type 3 portrait",
         layoutContext(3, true, false, 320, 568),
         {{"noteCHeight", 150.75}, {"noteCLeading", 34.5}, {"scalesTableHeight", 440}, {"rootNotesTableHeight", 434},
          {"scaleButtonWidth", 60}, {"lockLabelWidth", 0}, {"noteCWidth", 36}},
         1},
        {"type 3 landscape",
         layoutContext(3, false, false, 568, 320),
         {{"noteCHeight", 125.5}, {"noteCLeading", 29.5}, {"scalesTableHeight", 194}, {"lockLabelWidth", 46}},
         0},
        {"type 12 standalone portrait",
         layoutContext(12, true, false, 768, 900),
         {{"noteCTop", 410.5}, {"noteCHeight", 219}, {"scaleLabelTop", 50}, {"scalesTableHeight", 789},
          {"rootNotesTableHeight", 432.5}, {"noteCLeading", (768 - 77 - 600) / 2.0}, {"scaleLabelHeight", 48}},
         0},
        {"type 13 landscape, short",
         layoutContext(13, false, false, 1024, 300),
         {{"noteCTop", 115}, {"noteCHeight", 175}, {"scaleLabelTop", 13}, {"scalesTableHeight", 226},
          {"rootNotesTableHeight", 226}},
         0},
        {"type 13 plug-in portrait takes the landscape values",
         layoutContext(13, true, true, 768, 1000),
         {{"noteCTop", 440.5}, {"noteCHeight", 219}, {"scaleLabelTop", 13}, {"rootNotesTableHeight", 432.5}},
         0},
        {"type 14: everything 135/139",
         layoutContext(14, false, false, 1080, 810),
         {{"noteCWidth", 50 * k14}, {"scaleLabelWidth", 58 * k14}, {"scaleButtonWidth", 110 * k14},
          {"rootNoteLabelWidth", 101 * k14}, {"rootNoteButtonWidth", 48 * k14}, {"lockLabelWidth", 50 * k14},
          {"lockButtonWidth", 48 * k14}, {"noteCLeading", (1080 - 77 - 600 * k14) / 2}},
         -1},
        {"type 16 landscape: widths times 1.0737410",
         layoutContext(16, false, false, 1180, 820),
         {{"noteCWidth", 50 * k16}, {"scaleButtonWidth", 110 * k16}, {"lockButtonWidth", 48 * k16}},
         -1},
        {"type 17 standalone portrait: the plain widths",
         layoutContext(17, true, false, 834, 1194),
         {{"noteCWidth", 50}, {"scaleButtonWidth", 110}},
         -1},
        {"the desktop, any orientation",
         layoutContext(19, true, false, 1024, 560),
         {{"noteCTop", 220.5}, {"noteCHeight", 219}, {"scaleLabelTop", 13}, {"scalesTableHeight", 476},
          {"rootNotesTableHeight", 432.5}, {"noteCLeading", 173.5}, {"scaleLabelLeading", 171}},
         0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The update writes into the constraints it is given, so each case starts from a fresh
        // default set and can't pass on values left by the case before it.
        Constraints constraints = Constraints::makeDefault();
        ZVScalesPanel::updateConstraintConstants(constraints, c.context);
        const auto got = constantsOf(constraints);
        // The tolerance leaves room for expectations written as rounded decimals and for the
        // rounding in the scaled products.
        for (const auto& [name, value] : c.expected) EXPECT_NEAR(got.at(name), value, 1e-3) << name;
        // A case with -1 is about widths alone and leaves the row arrangement open.
        if (c.portraitPair >= 0) {
            EXPECT_EQ(constraints.portraitPairActive, c.portraitPair == 1);
        }
    }
}

// Calls the update with types just outside the handled range, 2 and 20, and with 0 and 1, and
// expects it to leave the constraints as they were.
TEST(ScalesLayout, TypesOutsideThreeToNineteenChangeNothing) {
    for (ZVDeviceType type : {0, 1, 2, 20}) {
        Constraints constraints = Constraints::makeDefault();
        // Taken before the call and compared whole afterwards, so a change to any constant in the
        // map fails the test, with no tolerance.
        const auto before = constantsOf(constraints);
        // Upright and plug-in are both set because a handled phone type, such as 5, turns the
        // portrait pair on in that context. An unhandled type must still leave it off.
        ZVScalesPanel::updateConstraintConstants(constraints, layoutContext(type, true, true, 300, 300));
        EXPECT_EQ(constantsOf(constraints), before) << type;
        EXPECT_FALSE(constraints.portraitPairActive) << type;
    }
}

// The panel placed through ZVDevice's facts: a phone switches to two rows of six when turned, a
// tablet never does.
TEST(ScalesLayout, TurningAPhoneSwitchesTheRowsATabletKeepsOne) {
    struct Case {
        ZVDeviceType type;
        bool twoRowsInPortrait;
    };
    // Type 4 stands for the phones and type 12 for the tablets. Each gets one page that is turned
    // in place, so the constraints carry over from one orientation to the next.
    for (const Case& c : {Case{4, true}, Case{12, false}}) {
        SCOPED_TRACE(c.type);
        ZVScalesViewController page;
        platform::ui::ViewNode& root = *page.view();
        ZVScalesPanel& panel = *page.scalesPanel();
        // Starts and ends in landscape: the last turn checks that the two-row arrangement is
        // undone again, not just that it can be switched on.
        for (bool portrait : {false, true, false}) {
            ZVDeviceFacts facts;
            facts.deviceType = c.type;
            // The orientation has to come from these bounds. The page itself is 400 high in both
            // positions, so at 768 by 400 it is wider than tall even when the device is upright.
            facts.screenBounds = portrait ? CGSize{768, 1024} : CGSize{1024, 768};
            ZVDevice::setFacts(facts);
            ZVDevice::setType(c.type);
            root.setFrame(Rect{{0, 0}, facts.screenBounds.width, 400});
            // The facts and the new frame must be in place before this call, since the layout pass
            // is what recalculates the constants and moves the buttons.
            page.layoutViewIfNeeded();
            const bool twoRows = portrait && c.twoRowsInPortrait;
            EXPECT_EQ(panel.constraints().portraitPairActive, twoRows) << portrait;
            // Buttons are indexed by semitone from C, so 5 and 6 are the neighbours F and F# where
            // the row is split, and 11 is B, the last one.
            const Rect noteC = panel.findNoteButton(0)->frame(), f = panel.findNoteButton(5)->frame(),
                       fSharp = panel.findNoteButton(6)->frame(), b = panel.findNoteButton(11)->frame();
            if (twoRows) {
                // The second row starts straight below C, with the same gap of 7 that separates
                // neighbours within a row.
                EXPECT_DOUBLE_EQ(fSharp.minX(), noteC.minX());
                EXPECT_DOUBLE_EQ(fSharp.minY(), noteC.maxY() + 7);
            } else {
                // In a single row F# simply follows F, one gap of 7 further on and at the same
                // height as C.
                EXPECT_DOUBLE_EQ(fSharp.minX(), f.maxX() + 7);
                EXPECT_DOUBLE_EQ(fSharp.minY(), noteC.minY());
            }
            // B shares a row with F# in either arrangement, so this and the width check hold for
            // both branches.
            EXPECT_DOUBLE_EQ(b.minY(), fSharp.minY());
            EXPECT_DOUBLE_EQ(b.width, noteC.width);
        }
    }
    // The facts are shared state that outlives the test, so the defaults go back for whichever
    // test runs next.
    ZVDevice::setFacts(ZVDeviceFacts{});
}

// The top row: each label with its control right after it, the tables under their buttons.
TEST(ScalesLayout, TheDesktopPanelPlacesTheTopRowAndTheTablesFromTheConstants) {
    ZVDeviceFacts facts;
    facts.deviceType = ZVDeviceTypes::Mac;
    ZVDevice::setFacts(facts);
    ZVScalesViewController page;
    // The same size as the desktop case in the constants table, so the frames below can be checked
    // against that case's numbers: 171 and 13 for the label, 476 and 432.5 for the tables.
    page.view()->setFrame(Rect{{0, 0}, 1024, 560});
    page.layoutViewIfNeeded();
    ZVScalesPanel& panel = *page.scalesPanel();
    const Rect label = panel.scaleLabel()->frame(), scale = panel.scaleButton()->frame(),
               root = panel.rootButton()->frame(), lock = panel.lockButton()->frame();
    EXPECT_DOUBLE_EQ(label.minX(), 171);
    EXPECT_DOUBLE_EQ(label.minY(), 13);
    EXPECT_DOUBLE_EQ(scale.minX(), label.minX() + 58);  // the label's width, its text a little short of it
    EXPECT_DOUBLE_EQ(scale.width, 110);
    EXPECT_DOUBLE_EQ(root.width, 48);
    EXPECT_DOUBLE_EQ(lock.width, 48);
    EXPECT_DOUBLE_EQ(lock.height, 48);
    // Each table hangs from its button: this one starts at the scale button's bottom edge, and the
    // root table lines up with the root button's left edge.
    EXPECT_DOUBLE_EQ(panel.scalesTable()->frame().minY(), scale.maxY());
    EXPECT_DOUBLE_EQ(panel.scalesTable()->frame().height, 476);
    EXPECT_DOUBLE_EQ(panel.rootsTable()->frame().minX(), root.minX());
    EXPECT_DOUBLE_EQ(panel.rootsTable()->frame().height, 432.5);
    // The row of twelve is centred.
    EXPECT_DOUBLE_EQ(panel.findNoteButton(0)->frame().minX(), 1024 - panel.findNoteButton(11)->frame().maxX());
    // With 50-point buttons the row is 12 * 50 + 77 = 677 wide, which leaves 173.5 on either side
    // of it in 1024. The shared facts are then put back to their defaults.
    ZVDevice::setFacts(ZVDeviceFacts{});
}

// Draws the button into a recording canvas and checks the recorded operations: a stroked frame in
// both states, a white fill only when selected, and the title in a band at the bottom.
TEST(ScalesButtons, TheNoteButtonsFaceByDeviceType) {
    struct Case {
        ZVDeviceType type;
        double w, h;
        bool selected;
        Rect fill, title;
        double fontSize;
    };
    // The inset is 3 on the small faces and 5 on type 19, and it also separates the fill from the
    // title. For type 19 at 50 by 219 the title band is 24 high, so it starts at 219 - 5 - 24 =
    // 190, and the fill runs from 5 to 185, a height of 180. The unselected case has no fill, so
    // its fill rectangle stays empty and is not read.
    const Case cases[] = {
        {4, 60, 120, true, Rect{{3, 3}, 54, 92}, Rect{{3, 98}, 54, 19}, 12},
        {3, 36, 150.75, true, Rect{{3, 3}, 30, 150.75 - 17.5 - 9}, Rect{{3, 150.75 - 20.5}, 30, 17.5}, 10.5},
        {19, 50, 219, true, Rect{{5, 5}, 40, 180}, Rect{{5, 190}, 40, 24}, 17},
        {9, 40, 100, false, Rect{}, Rect{{3, 79.5}, 34, 17.5}, 10.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ZVDeviceFacts facts;
        facts.deviceType = c.type;
        // The face depends on the device type, so the facts are set before the button is made and
        // drawn.
        ZVDevice::setFacts(facts);
        // Starts at 30, a value drawing would not leave there, so finding 7 afterwards shows that
        // the draw itself wrote the constant.
        auto leading = std::make_shared<platform::ui::LayoutConstraint>(30);
        ZVScaleNoteButton button(Rect{{0, 0}, c.w, c.h});
        button.setTitle("G#");
        button.setNoteLeading(leading);
        button.setSelected(c.selected);
        platform::ui::RecordingCanvas canvas;
        button.draw(canvas, button.bounds());

        const auto strokes = canvas.ops(CanvasOp::stroke);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0].colour, ZVScaleNoteButton::kFrameColour);
        EXPECT_EQ(strokes[0].lineWidth, 2);
        const auto fills = canvas.ops(CanvasOp::fill);
        // Stops the test on a wrong count, because the checks below index into the list.
        ASSERT_EQ(fills.size(), c.selected ? 1u : 0u);
        if (c.selected) {
            ASSERT_EQ(fills[0].path.size(), 1u);
            const Rect r = fills[0].path[0].rect;
            EXPECT_EQ(fills[0].colour, platform::ui::Color::white());
            EXPECT_DOUBLE_EQ(r.origin.x, c.fill.origin.x);
            EXPECT_DOUBLE_EQ(r.origin.y, c.fill.origin.y);
            EXPECT_DOUBLE_EQ(r.width, c.fill.width);
            EXPECT_DOUBLE_EQ(r.height, c.fill.height);
        }
        const auto texts = canvas.ops(CanvasOp::text);
        // One text only: the button draws its own title, and the standard one is kept transparent
        // so the name does not appear twice.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, "G#");
        EXPECT_EQ(texts[0].alignment, platform::ui::TextAlignment::Center);
        EXPECT_EQ(texts[0].colour, platform::ui::Color::white());
        EXPECT_EQ(texts[0].font->pointSize(), c.fontSize);
        EXPECT_EQ(texts[0].font->name(), "Futura");  // served by the sans face
        EXPECT_DOUBLE_EQ(texts[0].rect.origin.y, c.title.origin.y);
        EXPECT_DOUBLE_EQ(texts[0].rect.width, c.title.width);
        EXPECT_DOUBLE_EQ(texts[0].rect.height, c.title.height);
        // Drawing sets the gap before the button; the standard title stays clear.
        EXPECT_EQ(leading->constant(), 7);
        EXPECT_EQ(button.currentTitleColor().alpha, 0);
    }
    ZVDevice::setFacts(ZVDeviceFacts{});
}

// The two flags act on different parts: selected picks the padlock, open or closed, while
// highlighted picks the frame colour and, when set, overrides the background of either state.
TEST(ScalesButtons, TheLockFaceByState) {
    struct Case {
        const char* name;
        bool selected, highlighted;
        bool backgroundFilled;
        platform::ui::Color background, frame, padlock;
    };
    // The open, unpressed lock is the one state with no background fill, so its background colour
    // is left empty and never compared.
    const Case cases[] = {
        {"open", false, false, false, {}, ZVScaleLockButton::kFrameColour, ZVScaleLockButton::kOpenPadlock},
        {"locked", true, false, true, ZVScaleLockButton::kSelectedBackground, ZVScaleLockButton::kFrameColour,
         ZVScaleLockButton::kClosedPadlock},
        {"locked and pressed", true, true, true, ZVScaleLockButton::kHighlightedBackground,
         ZVScaleLockButton::kHighlightedFrameColour, ZVScaleLockButton::kClosedPadlock},
        {"open and pressed", false, true, true, ZVScaleLockButton::kHighlightedBackground,
         ZVScaleLockButton::kHighlightedFrameColour, ZVScaleLockButton::kOpenPadlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVScaleLockButton lock(Rect{{0, 0}, 48, 48});
        lock.setSelected(c.selected);
        lock.setHighlighted(c.highlighted);
        platform::ui::RecordingCanvas canvas;
        lock.draw(canvas, lock.bounds());
        auto fills = canvas.ops(CanvasOp::fill);
        const auto strokes = canvas.ops(CanvasOp::stroke);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0].colour, c.frame);
        // Index of the first padlock fill: 0 when nothing is painted behind it, 1 when the
        // background comes first.
        size_t next = 0;
        if (c.backgroundFilled) {
            ASSERT_GE(fills.size(), 1u);
            EXPECT_EQ(fills[0].colour, c.background);
            // The background covers the button's full width, unlike the padlock, which is inset.
            EXPECT_EQ(fills[0].path[0].rect.width, 48);
            next = 1;
        }
        // The shackle and the body, in the padlock's colour, inside the 13-point inset.
        ASSERT_EQ(fills.size(), next + 2);
        for (size_t i = next; i < fills.size(); ++i) {
            EXPECT_EQ(fills[i].colour, c.padlock);
            // The padlock's paths are placed by a transform. An inset of 13 on both sides of 48
            // leaves 48 - 26 = 22 points, so a length of 100 in path units must come out as 22, a
            // scale of 0.22.
            const auto& t = fills[i].transform;
            EXPECT_DOUBLE_EQ(t.tx, 13);
            EXPECT_DOUBLE_EQ(t.a * 100, 22);
        }
    }
}
