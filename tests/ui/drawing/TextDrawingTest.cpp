// SPDX-License-Identifier: GPL-3.0-or-later
// Text inputs and table cells drawn through the compositor: recorded drawing for the rules, and
// one Cairo snapshot of them together.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/Image.h"
#include "ui/canvas/CairoCanvas.h"
#include "ui/canvas/Compositor.h"
#include "ui/canvas/RecordingCanvas.h"
#include "ui/tables/TableViewCell.h"
#include "ui/views/TextField.h"
#include "ui/views/TextView.h"

// Fontconfig's configuration and the fonts Pango's font map keeps live for the whole process; only
// allocations made inside fontconfig are exempt from leak checking.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace platform::ui;

namespace {

// Differs from kBlack, the colour cell titles are expected to have when none is set, so finding it
// in a recorded op shows that the colour set on the view reached the canvas.
constexpr Color kInk{0.1, 0.2, 0.6, 1};
constexpr Color kBlack{0, 0, 0, 1};

// Lays the view out first because the drawing depends on frames that layout settles, such as those
// of a cell's labels. The ops are returned by value, so they outlive the local canvas. They cover
// what is drawn inside subviews too: the cell tests find their labels' text here, placed by each
// op's transform.
std::vector<RecordedOp> recordedDrawing(ViewNode& view) {
    view.layoutIfNeeded();
    RecordingCanvas canvas;
    drawViewContents(canvas, view);
    return canvas.ops();
}

// Copies keep the drawing order, so the first element is the first op of that kind to be drawn and
// the last element the latest. An empty result means that nothing of the kind was drawn, which
// several tests assert.
std::vector<RecordedOp> opsOf(const std::vector<RecordedOp>& ops, CanvasOp kind) {
    std::vector<RecordedOp> out;
    for (const auto& op : ops)
        if (op.kind == kind) out.push_back(op);
    return out;
}

// The caret is the only fill a text field makes.
std::optional<Rect> caretOf(const std::vector<RecordedOp>& ops) {
    // An empty optional stands for no caret, so a test can check for its absence as easily as for
    // its place.
    const auto fills = opsOf(ops, CanvasOp::fill);
    if (fills.empty()) return std::nullopt;
    return fills.back().path.at(0).rect;
}

// The infinite limit keeps the text from wrapping, so the result is the width of the whole string
// on one line.
double textWidth(const std::string& text, const Font& font) {
    return measureText(AttributedString(text), font, {}, 0, INFINITY).width;
}

// Rows of the image that hold any ink (alpha) between columns x0 and x1.
std::vector<uint32_t> inkedRows(const platform::gpu::ImageRGBA& image, uint32_t x0, uint32_t x1, uint32_t y0,
                                uint32_t y1) {
    // Rows are collected from the top down, so front() is the topmost inked row and back() the
    // lowest. The ranges leave out x1 and y1, and neither may exceed the image's size, as nothing
    // here checks them.
    std::vector<uint32_t> rows;
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            // Four bytes a pixel with alpha last: in an image 160 wide, x = 3 and y = 2 give (2 *
            // 160 + 3) * 4 + 3 = 1295. Only alpha above 128, about half coverage, counts, so faint
            // antialiased edges are ignored. This works only where the background is transparent;
            // an opaque one would make each row count as inked.
            if (image.pixels[(size_t(y) * image.width + x) * 4 + 3] > 128) {
                rows.push_back(y);
                // One inked pixel settles the row; going on would add the same row again.
                break;
            }
        }
    }
    return rows;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Text fields

TEST(TextFieldDrawingTest, ShowsTextOrPlaceholderClippedToItsBounds) {
    AttributedString dimPlaceholder("120.0");
    dimPlaceholder.addAttributes(0, 5, TextAttributes{std::nullopt, Color{1, 1, 1, 0.5}, std::nullopt});
    AttributedString tintedText("abc");
    tintedText.addAttributes(0, 3, TextAttributes{std::nullopt, Color{0, 1, 0, 1}, std::nullopt});
    AttributedString mixedText("abc");
    mixedText.addAttributes(0, 3, TextAttributes{std::nullopt, Color{0, 1, 0, 1}, std::nullopt});
    // The two numbers are a start and a length, so only the "b" turns red. The string then has two
    // colours, and no single one can stand for all of it.
    mixedText.addAttributes(1, 1, TextAttributes{std::nullopt, Color{1, 0, 0, 1}, std::nullopt});

    struct Case {
        const char* name;
        AttributedString text;
        AttributedString placeholder;
        bool secure;
        std::string shown;
        Color colour;
    };
    // Each case pairs a text and a placeholder with the one string and colour expected on the
    // canvas. In the secure case "pä55" has four characters but five bytes in UTF-8, as "ä" takes
    // two; four bullets show that characters are counted, not bytes.
    const std::vector<Case> cases = {
        {"text in the field's colour", AttributedString("hello"), AttributedString("Name"), false, "hello", kInk},
        {"placeholder when empty, lighter", AttributedString(), AttributedString("Name"), false, "Name",
         TextField::kPlaceholderColor},
        {"a placeholder's own colour", AttributedString(), dimPlaceholder, false, "120.0", Color{1, 1, 1, 0.5}},
        {"a shown value's own colour", tintedText, AttributedString(), false, "abc", Color{0, 1, 0, 1}},
        {"mixed colours fall back to the field's", mixedText, AttributedString(), false, "abc", kInk},
        {"secure entry: a bullet per character", AttributedString("pä55"), AttributedString("Password"), true,
         "\u2022\u2022\u2022\u2022", kInk},
        {"secure and empty: the placeholder", AttributedString(), AttributedString("Password"), true, "Password",
         TextField::kPlaceholderColor},
    };
    const Font font = defaultLabelFont().withSize(14);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The origin is deliberately not zero: the text box is later expected at (0, 0), which
        // shows that it is given in the field's own coordinates and not in its parent's.
        TextField field(Rect{{20, 30}, 160, 32});
        field.setFont(font);
        field.setTextColor(kInk);
        field.setTextAlignment(TextAlignment::Center);
        // The font and colour set above belong to the field as a whole; attributes in the string
        // may override the colour, as the cases with their own colours expect.
        field.setAttributedText(c.text);
        field.setAttributedPlaceholder(c.placeholder);
        field.setSecureTextEntry(c.secure);
        const auto ops = recordedDrawing(field);
        const auto texts = opsOf(ops, CanvasOp::text);
        // Exactly one text op means that the text and the placeholder are never both drawn in
        // these cases. It is an ASSERT because the lines below index texts[0].
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, c.shown);
        EXPECT_EQ(texts[0].colour, c.colour);
        EXPECT_EQ(texts[0].font, font);
        EXPECT_EQ(texts[0].alignment, TextAlignment::Center);
        EXPECT_EQ(texts[0].lines, 1);
        // The whole bounds as the label box: the label layout centres the line vertically.
        EXPECT_EQ(texts[0].rect.origin, (Point{0, 0}));
        EXPECT_EQ(texts[0].rect.width, 160);
        EXPECT_EQ(texts[0].rect.height, 32);
        const auto clips = opsOf(ops, CanvasOp::clip);
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0].path.at(0).rect.width, 160);
        EXPECT_EQ(clips[0].path.at(0).rect.height, 32);
        EXPECT_FALSE(caretOf(ops)) << "no caret while not editing";
    }

    TextField empty(Rect{{0, 0}, 100, 30});
    EXPECT_TRUE(opsOf(recordedDrawing(empty), CanvasOp::text).empty()) << "nothing to show, nothing drawn";
}

TEST(TextFieldDrawingTest, TheFocusedFieldShowsACaretAfterItsText) {
    const Font font = defaultLabelFont().withSize(16);
    // Measured with the same font the fields use, since the expected caret positions are worked
    // out from it.
    const double width = textWidth("hello", font);
    struct Case {
        TextAlignment alignment;
        std::string text;
        double caretX;
    };
    // Centred text of width w starts at (200 - w) / 2 and ends at (200 + w) / 2: a width of 40
    // would put the caret at 120. Right-aligned text ends at the field's edge, where a caret would
    // fall outside, so it is pulled back by its own width. With no text the caret stands where
    // typing would begin: 0 on the left, 100 in the centre.
    const std::vector<Case> cases = {
        {TextAlignment::Left, "hello", width},
        {TextAlignment::Center, "hello", (200 + width) / 2},
        {TextAlignment::Right, "hello", 200 - TextField::kCaretWidth},
        {TextAlignment::Left, "", 0},
        {TextAlignment::Center, "", 100},
        // Longer than the field: the caret stays inside it.
        {TextAlignment::Left, std::string(80, 'w'), 200 - TextField::kCaretWidth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " aligned " + std::to_string(int(c.alignment)));
        TextField field(Rect{{0, 0}, 200, 40});
        field.setFont(font);
        field.setTextAlignment(c.alignment);
        field.setText(c.text);
        // The placeholder matters in the empty cases: the caret's expected place ignores its
        // width, so it must not be treated as entered text.
        field.setPlaceholder("Search");
        // The caret depends on focus, so the field has to accept it before the drawing is
        // recorded.
        ASSERT_TRUE(field.becomeFirstResponder());
        const auto caret = caretOf(recordedDrawing(field));
        ASSERT_TRUE(caret);
        EXPECT_NEAR(caret->origin.x, c.caretX, 0.01);
        EXPECT_EQ(caret->width, TextField::kCaretWidth);
        // As tall as a line of the font, centred like the text.
        EXPECT_GT(caret->height, 16);
        EXPECT_LT(caret->height, 40);
        // Half the field's height of 40 is 20, so the caret's middle is checked without fixing its
        // exact height, which depends on the font.
        EXPECT_NEAR(caret->origin.y + caret->height / 2, 20, 0.01);
        // The same field is drawn again with its text unchanged, so the caret's disappearance can
        // only come from losing focus.
        field.resignFirstResponder();
        EXPECT_FALSE(caretOf(recordedDrawing(field)));
    }
}

// ---------------------------------------------------------------------------------------------
// Text views

TEST(TextViewDrawingTest, WrappedTextFromTheTopMovedByTheContentOffset) {
    const Font font = defaultLabelFont().withSize(15);
    TextView view(Rect{{0, 0}, 200, 300});
    view.setFont(font);
    view.setTextColor(kInk);
    view.setText("one line");
    auto text = opsOf(recordedDrawing(view), CanvasOp::text).at(0);
    EXPECT_EQ(text.lines, 0) << "no line limit";
    EXPECT_EQ(text.colour, kInk);
    EXPECT_EQ(text.rect.origin, (Point{TextView::kTextInsetX, TextView::kTextInsetY}));
    EXPECT_EQ(text.rect.width, 200 - 2 * TextView::kTextInsetX);
    // Kept as the yardstick for the wrapped text below, so that the test needs no exact line
    // height.
    const double oneLine = text.rect.height;
    // The box is as tall as the text, not the view: the centring label layout starts it at the top.
    EXPECT_LT(oneLine, 30);

    // Holds both kinds of line break: the long first paragraph has to wrap at the view's width,
    // and the newline starts a second one.
    view.setText("several words that cannot all fit on a single line of this narrow view\nand a second paragraph");
    view.setContentOffset({0, 25});
    const auto ops = recordedDrawing(view);
    text = opsOf(ops, CanvasOp::text).at(0);
    EXPECT_GT(text.rect.height, 3 * oneLine);
    // Scrolling down by 25 moves the text box up by 25, while the clip checked below keeps the
    // view's full size.
    EXPECT_EQ(text.rect.origin.y, TextView::kTextInsetY - 25);
    const auto clip = opsOf(ops, CanvasOp::clip).at(0).path.at(0).rect;
    EXPECT_EQ(clip.width, 200);
    EXPECT_EQ(clip.height, 300);

    TextView empty(Rect{{0, 0}, 200, 100});
    EXPECT_TRUE(opsOf(recordedDrawing(empty), CanvasOp::text).empty());
}

TEST(TextViewDrawingTest, PixelsStartAtTheTopOfATallView) {
    TextView view(Rect{{0, 0}, 160, 240});
    view.setFont(defaultLabelFont().withSize(14));
    view.setText("top");
    // Drawn at one pixel a point, so the row numbers below compare directly with insets and
    // heights in points.
    const auto image = renderView(view);
    ASSERT_TRUE(image);
    const auto rows = inkedRows(*image, 0, 160, 0, 240);
    ASSERT_FALSE(rows.empty());
    // No background is set on the view, so the alpha found by inkedRows comes from the glyphs
    // alone.
    EXPECT_GE(rows.front(), uint32_t(TextView::kTextInsetY));
    EXPECT_LT(rows.back(), 30u) << "the line sits at the top, not in the middle";

    // Scrolled by one line's worth, the first line moves up out of the bounds.
    view.setText("first\nsecond\nthird");
    view.setContentOffset({0, 40});
    const auto scrolled = renderView(view);
    ASSERT_TRUE(scrolled);
    const auto scrolledRows = inkedRows(*scrolled, 0, 160, 0, 240);
    ASSERT_FALSE(scrolledRows.empty());
    // Ink above the inset is possible only once the text has moved up, since unscrolled text
    // starts at or below it. The later lines supply that ink after the first has left.
    EXPECT_LT(scrolledRows.front(), uint32_t(TextView::kTextInsetY));
}

// ---------------------------------------------------------------------------------------------
// Table cells

TEST(TableViewCellDrawingTest, LabelsDrawInsideTheCellInsetsInTheirStyles) {
    struct Case {
        TableViewCellStyle style;
        bool hasDetail;
        TextAlignment detailAlignment;
        double detailSize;  // 0: the label default
    };
    const std::vector<Case> cases = {
        {TableViewCellStyle::normal, false, TextAlignment::Left, 0},
        {TableViewCellStyle::value1, true, TextAlignment::Right, 0},
        {TableViewCellStyle::value2, true, TextAlignment::Left, 0},
        {TableViewCellStyle::subtitle, true, TextAlignment::Left, TableViewCell::kSubtitleFontSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.style));
        TableViewCell cell(c.style);
        cell.setFrame(Rect{{0, 0}, 320, 44});
        cell.textLabel()->setText("Title");
        if (c.hasDetail) cell.detailTextLabel()->setText("Detail");
        // The title is drawn before the detail, so texts[0] and texts[1] can be told apart by
        // position.
        const auto texts = opsOf(recordedDrawing(cell), CanvasOp::text);
        ASSERT_EQ(texts.size(), c.hasDetail ? 2u : 1u);
        const auto& title = texts[0];
        EXPECT_EQ(title.text, "Title");
        EXPECT_EQ(title.alignment, TextAlignment::Left);
        EXPECT_EQ(title.lines, 1);
        EXPECT_EQ(title.colour, kBlack);
        EXPECT_EQ(title.font, defaultLabelFont());
        // Placed by the label's frame: inside the left margin, the box spanning the label.
        EXPECT_EQ(title.transform.tx, TableViewCell::kLabelMargin);
        EXPECT_EQ(title.rect.origin, (Point{0, 0}));
        // The box is in the label's coordinates and the transform carries the label's place in the
        // cell, so their sum is the right edge in cell coordinates. With the cell 320 wide, that
        // edge must stay a margin short of 320.
        EXPECT_LE(title.transform.tx + title.rect.width, 320 - TableViewCell::kLabelMargin);
        if (!c.hasDetail) continue;
        const auto& detail = texts[1];
        EXPECT_EQ(detail.text, "Detail");
        EXPECT_EQ(detail.alignment, c.detailAlignment);
        EXPECT_EQ(detail.font->pointSize(), c.detailSize ? c.detailSize : defaultLabelFont().pointSize());
        // The tiny allowance absorbs floating-point rounding when a label ends exactly on the
        // limit.
        EXPECT_LE(detail.transform.tx + detail.rect.width, 320 - TableViewCell::kLabelMargin + 1e-9);
        EXPECT_LE(detail.transform.ty + detail.rect.height, 44 + 1e-9);
    }
}

TEST(TableViewCellDrawingTest, OwnFontsAndTheHighlightedColourWin) {
    TableViewCell cell(TableViewCellStyle::subtitle);
    cell.setFrame(Rect{{0, 0}, 300, 60});
    cell.setAccessoryType(TableViewCellAccessoryType::checkmark);
    cell.textLabel()->setText("Row");
    cell.textLabel()->setTextColor(kInk);
    cell.textLabel()->setHighlightedTextColor(Color{1, 1, 1, 1});
    cell.detailTextLabel()->setText("small print");
    cell.detailTextLabel()->setFont(defaultLabelFont().withSize(10));
    // Selecting the cell is what makes the title use its highlighted colour instead of kInk.
    cell.setSelected(true);
    const auto texts = opsOf(recordedDrawing(cell), CanvasOp::text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].colour, (Color{1, 1, 1, 1}));
    EXPECT_EQ(texts[1].font->pointSize(), 10);
    // The accessory's room is left free.
    EXPECT_LE(texts[0].transform.tx + texts[0].rect.width,
              300 - TableViewCell::kAccessoryWidth - TableViewCell::kLabelMargin + 1e-9);
    // The ordinary colour must survive the selection, so the same cell is drawn again after being
    // deselected.
    cell.setSelected(false);
    EXPECT_EQ(opsOf(recordedDrawing(cell), CanvasOp::text).at(0).colour, kInk);
}

// ---------------------------------------------------------------------------------------------
// All together in pixels

TEST(TextDrawingSnapshotTest, FieldsTextViewAndCells) {
    auto root = std::make_shared<ViewNode>(Rect{{0, 0}, 360, 470});
    root->setBackgroundColor(Color{0.94, 0.94, 0.96, 1});

    auto field = std::make_shared<TextField>(Rect{{16, 16}, 328, 36});
    field->setBackgroundColor(Color{1, 1, 1, 1});
    field->setFont(defaultLabelFont().withSize(16));
    field->setText("Warm Pad 2");
    root->addSubview(field);

    auto placeholder = std::make_shared<TextField>(Rect{{16, 60}, 160, 36});
    placeholder->setBackgroundColor(Color{1, 1, 1, 1});
    placeholder->setFont(defaultLabelFont().withSize(16));
    placeholder->setPlaceholder("Patch name");
    root->addSubview(placeholder);

    auto secure = std::make_shared<TextField>(Rect{{184, 60}, 160, 36});
    secure->setBackgroundColor(Color{1, 1, 1, 1});
    secure->setFont(defaultLabelFont().withSize(16));
    secure->setTextAlignment(TextAlignment::Right);
    secure->setSecureTextEntry(true);
    secure->setText("secret");
    root->addSubview(secure);

    auto text = std::make_shared<TextView>(Rect{{16, 108}, 328, 120});
    text->setBackgroundColor(Color{1, 1, 1, 1});
    text->setFont(defaultLabelFont().withSize(14));
    text->setTextColor(Color{0.15, 0.15, 0.2, 1});
    text->setText(
        "A slow pad with two detuned oscillators through a low-pass filter; the envelope opens over four "
        "seconds.\nPlay it with the sustain pedal down.");
    root->addSubview(text);

    // A null second string marks a row without a detail text; the loop below tests for it before
    // setting the label.
    const std::vector<std::pair<TableViewCellStyle, std::pair<const char*, const char*>>> rows = {
        {TableViewCellStyle::normal, {"Oscillators", nullptr}},
        {TableViewCellStyle::value1, {"Voices", "8"}},
        {TableViewCellStyle::subtitle, {"Filter", "Low-pass, 24 dB per octave"}},
        {TableViewCellStyle::value2, {"Tempo", "120 BPM"}},
    };
    double y = 240;
    for (const auto& [style, labels] : rows) {
        auto cell = std::make_shared<TableViewCell>(style);
        cell->setFrame(Rect{{0, y}, 360, 52});
        cell->setBackgroundColor(Color{1, 1, 1, 1});
        cell->textLabel()->setText(labels.first);
        if (labels.second) cell->detailTextLabel()->setText(labels.second);
        if (style == TableViewCellStyle::value1) cell->setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
        root->addSubview(cell);
        // Cells are 52 high, so a step of 53 leaves a one-point strip of the root's background
        // between them. They start at 240, 293, 346 and 399, and the last ends at 451, inside the
        // root's 470.
        y += 53;
    }
    // Focus is taken before rendering so that the picture includes the caret.
    ASSERT_TRUE(field->becomeFirstResponder());

    const auto image = renderView(*root, 2.0);
    ASSERT_TRUE(image);
    field->resignFirstResponder();
    const std::filesystem::path dir = UI_SNAPSHOT_DIR;
    std::filesystem::create_directories(dir);
    // The picture is written out but not compared with a stored one; the checks that follow count
    // dark rows in memory.
    EXPECT_TRUE(platform::gpu::writePNG((dir / "text_inputs_and_cells.png").string(), *image));

    // Every text box got ink, at 2 pixels a point (the root's background is opaque, so ink is dark).
    auto darkRows = [&](Rect r) {
        int rowsWithInk = 0;
        // Frames of the root's direct children are already in root coordinates, so doubling them
        // gives pixels: a field from y = 16 to 52 covers rows 32 to 103.
        for (uint32_t py = uint32_t(r.minY() * 2); py < uint32_t(r.maxY() * 2); ++py) {
            for (uint32_t px = uint32_t(r.minX() * 2); px < uint32_t(r.maxX() * 2); ++px) {
                const uint8_t* p = image->pixels.data() + (size_t(py) * image->width + px) * 4;
                // The three colour bytes are added as ints, so a pixel is dark when its channels
                // average below 200. White adds up to 765 and the root's grey to about 720, so
                // neither background counts.
                if (p[0] + p[1] + p[2] < 3 * 200) {
                    ++rowsWithInk;
                    break;
                }
            }
        }
        return rowsWithInk;
    };
    EXPECT_GT(darkRows(field->frame()), 10);
    EXPECT_GT(darkRows(placeholder->frame()), 10);
    // Bullets are much shorter than letters, hence the lower threshold.
    EXPECT_GT(darkRows(secure->frame()), 4);
    // Type of 14 points is about 28 pixels tall at this scale, so more than 60 inked rows cannot
    // come from a single line.
    EXPECT_GT(darkRows(text->frame()), 60) << "several lines";
    // Repeats the start and step of the loop that placed the cells, so the two must change
    // together.
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_GT(darkRows(Rect{{0, 240 + 53.0 * i}, 360, 52}), 10);
}
