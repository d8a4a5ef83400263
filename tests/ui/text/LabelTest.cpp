// SPDX-License-Identifier: GPL-3.0-or-later
// Labels laid out with Pango and rendered into RGBA images and textures.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gpu/Gpu.h"
#include "gpu/Image.h"
#include "ui/text/Label.h"

using namespace platform::ui;
using platform::gpu::ImageRGBA;

// Fontconfig's configuration and the fonts Pango's per-thread font map keeps (fontconfig patterns,
// Cairo font faces) are caches meant to live until exit; neither library can be shut down safely
// while the other still holds references. Only allocations made inside fontconfig are exempt from
// leak checking (the fast unwinder stops inside the library, so its name is what a stack shows);
// with fast_unwind_on_malloc=0 the full stacks show them all coming from the font map caches and
// the configuration load.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// An inclusive pixel rectangle, so its width is right - left + 1 and a single pixel has left ==
// right. The default values already form the empty box.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
    bool empty() const { return right < left; }
    // The midpoint of pixel indices, not of edges: columns 0 to 9 give 4.5, while the midpoint
    // measured along the image is 5. The tolerances of the centring checks have to absorb that
    // half pixel.
    double centerX() const { return (left + right) / 2.0; }
    double centerY() const { return (top + bottom) / 2.0; }
};

// Rows are packed without padding, four bytes per pixel: in an image 200 wide, pixel (3, 2) starts
// at byte (2 * 200 + 3) * 4 = 1612. Coordinates are not checked, and the pointer is good only
// while the image's pixel vector lives and keeps its storage.
const uint8_t* px(const ImageRGBA& image, int x, int y) { return &image.pixels[(size_t(y) * image.width + x) * 4]; }

// Bounding box of the pixels whose alpha is at least `threshold`.
Box inkBox(const ImageRGBA& image, int threshold = 1) {
    // Starts inside out, so the first matching pixel sets all four sides through min and max.
    Box box{int(image.width), int(image.height), -1, -1};
    for (int y = 0; y < int(image.height); ++y)
        for (int x = 0; x < int(image.width); ++x)
            if (px(image, x, y)[3] >= threshold) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    // With no match, left and top still hold the image's size. Returning the default box instead
    // gives callers one fixed empty value.
    if (box.right < 0) return Box{};
    return box;
}

// The predicate receives a pointer to a pixel's first byte and may read p[0] to p[3], with alpha
// at p[3].
size_t countPixels(const ImageRGBA& image, auto predicate) {
    size_t n = 0;
    for (int y = 0; y < int(image.height); ++y)
        for (int x = 0; x < int(image.width); ++x) n += predicate(px(image, x, y)) ? 1 : 0;
    return n;
}

Font fontOf(const char* name, double size) {
    auto font = Font::named(name, size);
    // A missing font is recorded as a failure without leaving the function, because gtest's fatal
    // ASSERT macros can't be used where a value is returned. The test then goes on with the
    // default label font.
    EXPECT_TRUE(font) << name;
    return font ? *font : defaultLabelFont();
}

// Collects the text log's messages for as long as it is in scope. The handler is one global
// setting and the destructor doesn't put an earlier one back, so captures must not overlap.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        // The handler keeps this object's address, so a capture must stay where it was constructed
        // and not be copied or moved. Each message is copied, since a string_view doesn't own its
        // characters.
        setTextLogHandler([this](std::string_view m) { lines.emplace_back(m); });
    }
    ~LogCapture() { setTextLogHandler(nullptr); }
};

}  // namespace

// Truncation comes after scaling: 10.7 at scale 2 is 21.4, so 21, where truncating first would
// give 20. One side that comes to nothing empties both, as 0.4 x 20 shows. The upper limit applies
// to pixels and not points: 10000 wide is refused at scale 2, as 20000 is at scale 1.
TEST(LabelGeometry, PixelSizeIsTheBoxTimesTheScaleTruncated) {
    struct Case {
        double width, height, scale;
        PixelSize expected;
    } cases[] = {
        {100, 20, 1, {100, 20}},  {100, 20, 2, {200, 40}},     {10.7, 5.5, 1, {10, 5}},
        {10.7, 5.5, 2, {21, 11}}, {0.4, 20, 2, {0, 0}},        {-5, 20, 1, {0, 0}},
        {NAN, 20, 1, {0, 0}},     {100, INFINITY, 1, {0, 0}},  {100, 20, 0, {0, 0}},
        {100, 20, NAN, {0, 0}},   {20000, 20, 1, {0, 0}},      {10000, 20, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        Label label;
        label.setSize(c.width, c.height);
        label.setText("Size");
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " @" << c.scale);
        EXPECT_EQ(label.pixelSize(c.scale), c.expected);
        auto image = label.render(c.scale);
        // Testing the width alone is enough, because every refused case in the table expects 0 for
        // both sides.
        if (c.expected.width == 0) {
            EXPECT_FALSE(image);
        } else {
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width, c.expected.width);
            EXPECT_EQ(image->height, c.expected.height);
            // The exact byte count shows that rows have no padding, which px() relies on.
            EXPECT_EQ(image->pixels.size(), size_t(c.expected.width) * c.expected.height * 4);
        }
    }
}

TEST(LabelRendering, GlyphPixelsLieWhereTheTextIsAndNowhereElse) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        Label label;
        label.setSize(200, 40);
        label.setFont(fontOf("FuturaBT-Book", 16));
        label.setText("Hello");
        auto image = label.render(scale);
        ASSERT_TRUE(image);
        const Box ink = inkBox(*image);
        // Must be fatal: an empty box has left 0 and right -1 and would pass both edge checks that
        // follow.
        ASSERT_FALSE(ink.empty());
        // Left aligned, a short word: ink starts at the left edge and stops well before the middle.
        EXPECT_LE(ink.left, 3 * scale);
        EXPECT_LT(ink.right, 60 * scale);
        // Centred vertically, about as tall as the font's capitals (not clipped, not a blur).
        EXPECT_NEAR(ink.centerY(), image->height / 2.0, 3 * scale);
        // The + 1 turns inclusive rows into a height. At scale 2 the accepted range is 20 to 32
        // pixels.
        EXPECT_GE(ink.bottom - ink.top + 1, 10 * scale);
        EXPECT_LE(ink.bottom - ink.top + 1, 16 * scale);
        // Anti-aliased: solid stems and partly covered edges.
        EXPECT_GT(countPixels(*image, [](const uint8_t* p) { return p[3] == 255; }), 20u * scale);
        // Alpha strictly between 0 and 255 occurs only where coverage is partial, so glyphs drawn
        // without smoothing would fail here.
        EXPECT_GT(countPixels(*image, [](const uint8_t* p) { return p[3] > 0 && p[3] < 255; }), 20u * scale);
    }
}

TEST(LabelRendering, ScaleTwoDrawsTheSameTextTwiceAsLarge) {
    Label label;
    label.setSize(150, 30);
    label.setFont(fontOf("FuturaBT-Book", 14));
    label.setTextAlignment(TextAlignment::Center);
    label.setText("Cutoff 440 Hz");
    auto one = label.render(1), two = label.render(2);
    ASSERT_TRUE(one && two);
    // A threshold of half coverage leaves out the faint rim, which stays about a pixel wide at
    // either scale and would blur the comparison of sizes.
    const Box a = inkBox(*one, 128), b = inkBox(*two, 128);
    EXPECT_NEAR((b.right - b.left), 2.0 * (a.right - a.left), 4);
    // Doubling an index is only approximate: pixel 10 at scale 1 becomes pixels 20 and 21 at scale
    // 2, whose centre is 20.5. The tolerance covers this as well as differences in glyph
    // placement.
    EXPECT_NEAR(b.centerX(), 2 * a.centerX(), 3);
    EXPECT_NEAR(b.centerY(), 2 * a.centerY(), 3);
}

TEST(LabelRendering, AlignmentMovesTheInk) {
    const double width = 240;
    struct Case {
        TextAlignment alignment;
        double expectedCenter;  // of the ink, in pixels; the text is about 40 wide
    } cases[] = {{TextAlignment::Left, 20}, {TextAlignment::Center, width / 2}, {TextAlignment::Right, width - 20}};
    // Filled in the order of the cases, so index 0 is left aligned and index 2 right aligned. A
    // failed render leaves the test before the boxes are indexed.
    std::vector<Box> boxes;
    for (const Case& c : cases) {
        Label label;
        label.setSize(width, 30);
        label.setFont(fontOf("FuturaBT-Book", 14));
        label.setTextAlignment(c.alignment);
        label.setText("Level");
        auto image = label.render();
        ASSERT_TRUE(image);
        boxes.push_back(inkBox(*image));
        // The expected centres are 20, 120 and 220, so a tolerance of 12 can't mistake one
        // alignment for another.
        EXPECT_NEAR(boxes.back().centerX(), c.expectedCenter, 12) << int(c.alignment);
    }
    EXPECT_LE(boxes[0].left, 2);
    EXPECT_GE(boxes[2].right, width - 4);
    // Same glyphs, only moved.
    EXPECT_EQ(boxes[0].right - boxes[0].left, boxes[2].right - boxes[2].left);
}

TEST(LabelLayout, LineCountAndWrappingInAFixedWidth) {
    const std::string words = "one two three four five six seven eight nine ten eleven twelve";
    struct Case {
        std::string text;
        int lines;
        // A negative value marks the case whose exact count isn't fixed and is only required to
        // exceed 3.
        int expected;
    } cases[] = {
        {words, 0, -1},  // unlimited: however many it takes, more than 3
        {words, 3, 3},      {words, 2, 2}, {words, 1, 1}, {"short", 0, 1}, {"short", 3, 1},
        {"first\nsecond", 2, 2}, {"first\nsecond", 1, 1}, {"a\nb\nc\nd", 0, 4}, {"", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" lines " << c.lines);
        Label label;
        // At about 14 points a line, a height of 200 has room for some 14 lines, so the narrow
        // width and the line limit are what these cases exercise.
        label.setSize(100, 200);
        label.setFont(fontOf("FuturaBT-Book", 12));
        label.setNumberOfLines(c.lines);
        label.setText(c.text);
        if (c.expected < 0)
            EXPECT_GT(label.lineCount(), 3);
        else
            EXPECT_EQ(label.lineCount(), c.expected);
        // Every laid-out line fits the width and the height grows with the lines.
        const TextSize size = label.textSize();
        EXPECT_LE(size.width, 100.0);
        // Dividing by the count checks that textSize() and lineCount() describe the same layout.
        // For four lines it accepts 46 to 66 points.
        EXPECT_NEAR(size.height / label.lineCount(), 14, 2.5);
    }
}

TEST(LabelLayout, LimitedLinesEndWithAnEllipsisAndKeepTheirInkInTheBox) {
    Label label;
    label.setSize(100, 60);
    label.setFont(fontOf("FuturaBT-Book", 12));
    label.setNumberOfLines(2);
    label.setText("one two three four five six seven eight nine ten eleven twelve");
    // Drawn at scale 2, so ink rows are halved to compare with points. The accepted ink height of
    // 20 to 32 points fits two lines, while one would stay near 14 and three would come to about
    // 40.
    auto image = label.render(2);
    ASSERT_TRUE(image);
    const Box ink = inkBox(*image);
    // Two lines of about 14 points, centred in 60.
    EXPECT_NEAR((ink.bottom - ink.top + 1) / 2.0, 26, 6);
    EXPECT_NEAR(ink.centerY(), image->height / 2.0, 6);
    // Asking for the size at the label's own width has to give the same height as the layout just
    // drawn, line limit included.
    EXPECT_EQ(label.sizeThatFits(100).height, label.textSize().height);
    // Unlimited width: one line of everything.
    label.setNumberOfLines(0);
    // A width of 0 means no width limit here, so the text stays on one line although the label is
    // only 100 wide.
    EXPECT_GT(label.sizeThatFits(0).width, 300);
    EXPECT_NEAR(label.sizeThatFits(0).height, 14, 2.5);
}

TEST(LabelFonts, NamesResolveAndUnknownNamesFallBackLoggedOnce) {
    for (const char* name : {"FuturaBT-Book", "futurabt-book", "DejaVu Sans", "DejaVu Sans Mono", "DejaVuSans-Bold",
                             "DejaVu Serif Bold"}) {
        auto font = Font::named(name, 12);
        ASSERT_TRUE(font) << name;
        // The font reports the name as it was asked for, lower case included, while
        // faceDescription() tells which face was found. Here even the Futura names resolve to a
        // DejaVu face.
        EXPECT_EQ(font->name(), name);
        EXPECT_EQ(font->pointSize(), 12);
        EXPECT_NE(font->faceDescription().find("DejaVu"), std::string::npos) << font->faceDescription();
    }
    EXPECT_NE(Font::named("DejaVuSans-Bold", 12)->faceDescription().find("Bold"), std::string::npos);
    // A family's first word alone is not accepted as a match, and neither is the empty name.
    for (const char* name : {"", "NoSuchFont-Regular", "DejaVu"}) EXPECT_FALSE(Font::named(name, 12)) << name;
    // A size that is NaN or negative becomes 0 and the font is still returned, so a bad size isn't
    // confused with an unknown name.
    EXPECT_EQ(Font::named("FuturaBT-Book", NAN)->pointSize(), 0);
    EXPECT_EQ(Font::named("FuturaBT-Book", -3)->pointSize(), 0);

    // Two requests at different sizes must give a single message, so the size plays no part in
    // what counts as already reported. Keep this name out of other tests, as a report made there
    // could use up the one expected here.
    LogCapture log;
    const Font a = Font::namedOrFallback("Corvan-Unknown-Face", 15);
    const Font b = Font::namedOrFallback("Corvan-Unknown-Face", 20);
    EXPECT_EQ(a.name(), kFallbackFontName);
    EXPECT_EQ(a.pointSize(), 15);
    EXPECT_EQ(b.pointSize(), 20);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Corvan-Unknown-Face"), std::string::npos);
    // A name that resolves adds no message, so the count stays at one.
    Font::namedOrFallback("FuturaBT-Book", 15);
    EXPECT_EQ(log.lines.size(), 1u);

    // The fallback draws exactly as the named fallback font does.
    Label fallback, named;
    for (Label* l : {&fallback, &named}) l->setSize(120, 24), l->setText("Fallback");
    fallback.setFont(a);
    named.setFont(fontOf(kFallbackFontName, 15));
    EXPECT_EQ(fallback.render()->pixels, named.render()->pixels);
}

TEST(LabelColours, TextColourDefaultAndAlphaModes) {
    Label label;
    label.setSize(120, 30);
    label.setFont(fontOf("FuturaBT-Book", 18));
    label.setText("Colour");
    // Default: black.
    auto black = label.render();
    ASSERT_TRUE(black);
    // Or-ing the channels gives nonzero if any of them is, so this demands pure black even on the
    // partly covered edges.
    EXPECT_EQ(countPixels(*black, [](const uint8_t* p) { return p[3] > 0 && (p[0] | p[1] | p[2]) != 0; }), 0u);

    label.setTextColor(Color{1, 0.5, 0, 1});
    auto straight = label.render(1, AlphaMode::Straight);
    auto premultiplied = label.render(1, AlphaMode::Premultiplied);
    ASSERT_TRUE(straight && premultiplied);
    size_t edges = 0;
    // Steps one pixel at a time. Both images come from the same label and scale, so the same
    // offset is the same pixel in each.
    for (size_t i = 0; i < straight->pixels.size(); i += 4) {
        const uint8_t* s = &straight->pixels[i];
        const uint8_t* p = &premultiplied->pixels[i];
        EXPECT_EQ(s[3], p[3]);
        if (s[3] == 0) {
            EXPECT_EQ(s[0] | s[1] | s[2], 0);
            continue;
        }
        // Straight alpha keeps the colour at every coverage; premultiplied scales it by coverage.
        if (s[3] >= 16) {
            EXPECT_NEAR(s[0], 255, 8);
            EXPECT_NEAR(s[1], 128, 10);
            EXPECT_LE(s[2], 8);
        }
        // Red is at full strength, so premultiplied red can reach the alpha but not pass it.
        EXPECT_LE(p[0], p[3]);
        // Counts partly covered pixels, the fully transparent ones having been skipped above.
        // Solid pixels look alike in both modes, so without enough edges the loop would prove
        // little.
        edges += s[3] < 255;
    }
    EXPECT_GT(edges, 10u);

    // A translucent colour caps the coverage.
    label.setTextColor(Color{1, 1, 1, 0.5});
    auto half = label.render();
    // The text and font are unchanged, so a different colour must leave the ink's right edge where
    // the black rendering had it.
    EXPECT_NEAR(inkBox(*half, 1).right, inkBox(*black, 1).right, 1);
    // Half of 255 is 127.5, so solid strokes land near 128 and the bound of 129 leaves a step for
    // rounding.
    EXPECT_EQ(countPixels(*half, [](const uint8_t* p) { return p[3] > 129; }), 0u);
}

TEST(LabelColours, BackgroundHighlightFillsTheLineBehindTheText) {
    Label label;
    label.setSize(200, 40);
    label.setFont(fontOf("FuturaBT-Book", 14));
    label.setTextColor(Color::black());
    TextAttributes highlight;
    highlight.backgroundColor = Color::white();
    label.setAttributedText(AttributedString("Highlighted", highlight));
    auto image = label.render();
    ASSERT_TRUE(image);
    // The highlight is the opaque box of the text's line: white pixels around black glyphs.
    const Box box = inkBox(*image, 255);
    EXPECT_LE(box.left, 1);
    EXPECT_GT(box.right, 60);
    EXPECT_LT(box.right, 120);  // as wide as the text, not the label
    EXPECT_NEAR(box.bottom - box.top + 1, 17, 3);
    EXPECT_NEAR(box.centerY(), 20, 2);
    size_t white = 0, dark = 0;
    for (int y = box.top; y <= box.bottom; ++y)
        for (int x = box.left; x <= box.right; ++x) {
            const uint8_t* p = px(*image, x, y);
            // Glyph edges must blend into the white and not into transparency, so each pixel of
            // the box stays opaque.
            EXPECT_EQ(p[3], 255);
            // Adds comparison results as 0 or 1. Grey pixels on the glyph edges fall into neither
            // count, so the two don't add up to the area.
            white += p[0] == 255 && p[1] == 255 && p[2] == 255;
            dark += p[0] < 64;
        }
    EXPECT_GT(white, dark);
    EXPECT_GT(dark, 30u);
    // Nothing outside the highlight but its anti-aliased rim.
    for (int y = 0; y < int(image->height); ++y)
        for (int x = 0; x < int(image->width); ++x)
            if (px(*image, x, y)[3] > 0 && (x < box.left - 1 || x > box.right + 1 || y < box.top - 1 || y > box.bottom + 1))
                ADD_FAILURE() << "ink outside the highlight at " << x << "," << y;
}

TEST(LabelAttributes, RangesColourTheirCharactersLaterRunsWin) {
    Label label;
    label.setSize(200, 30);
    label.setFont(fontOf("FuturaBT-Book", 16));
    label.setTextColor(Color::black());
    // Characters 0 to 5 are the first word, 6 is the space and 7 to 12 the second word. With equal
    // words, the middle of the ink falls in the gap between them.
    AttributedString text("HHHHHH HHHHHH");
    TextAttributes red, blue, green;
    red.foregroundColor = Color{1, 0, 0, 1};
    blue.foregroundColor = Color{0, 0, 1, 1};
    green.foregroundColor = Color{0, 1, 0, 1};
    text.addAttributes(0, 6, red);
    text.addAttributes(7, 100, blue);   // runs past the end: cut at the end
    text.addAttributes(500, 3, green);  // starts past the end: ignored
    text.addAttributes(3, 0, green);    // empty: adds nothing
    text.addAttributes(0, 2, green);    // over the red run: wins there
    EXPECT_EQ(text.runs().size(), 4u);
    label.setAttributedText(text);
    auto image = label.render();
    ASSERT_TRUE(image);
    const Box ink = inkBox(*image);
    const int middle = int(ink.centerX());
    // Counts clearly visible pixels in columns x0 up to but not including x1 where the given
    // channel is strong and both others are weak. The remainders pick the other two: channel 2 is
    // compared with 0 and 1.
    auto colourAt = [&](int x0, int x1, int channel) {
        size_t n = 0;
        for (int y = 0; y < int(image->height); ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = px(*image, x, y);
                n += p[3] > 128 && p[channel] > 200 && p[(channel + 1) % 3] < 60 && p[(channel + 2) % 3] < 60;
            }
        return n;
    };
    // One third of the first half of the ink, which is about two of the first word's six letters
    // and so matches the green range.
    const int quarter = (middle - ink.left) / 3;
    EXPECT_GT(colourAt(ink.left, ink.left + quarter, 1), 10u);     // green first two letters
    EXPECT_EQ(colourAt(ink.left, ink.left + quarter, 0), 0u);
    EXPECT_GT(colourAt(middle - quarter, middle, 0), 10u);           // then red
    // ink.right is inclusive and the lambda's end is not, hence the + 1.
    EXPECT_GT(colourAt(middle + 1, ink.right + 1, 2), 30u);          // blue second word
    EXPECT_EQ(colourAt(middle + 1, ink.right + 1, 0), 0u);
    EXPECT_EQ(countPixels(*image, [](const uint8_t* p) { return p[3] > 128 && p[0] < 60 && p[1] < 60 && p[2] < 60; }),
              0u);  // no character kept the label's black
}

TEST(LabelAttributes, FontRangesAndCharacterCounting) {
    Label label;
    label.setSize(300, 60);
    label.setFont(fontOf("FuturaBT-Book", 12));
    // Ranges count characters: the two-byte "é" is one character, so the range covers "big".
    AttributedString text("é big small");
    TextAttributes big;
    big.font = fontOf("DejaVu Sans Bold", 30);
    // Counted in bytes, positions 2 to 4 would be the space, the b and the i, because "é" takes
    // two bytes.
    text.addAttributes(2, 3, big);
    label.setAttributedText(text);
    const TextSize size = label.textSize();
    // A 12 point line is about 14 high, so by proportion a 30 point line is about 35.
    EXPECT_NEAR(size.height, 35, 4);  // the line grows to the big run
    auto image = label.render();
    ASSERT_TRUE(image);
    EXPECT_GE(inkBox(*image).bottom - inkBox(*image).top, 20);

    // The same text without the large range, as a control: it must be narrower and keep the
    // ordinary line height.
    Label plain;
    plain.setSize(300, 60);
    plain.setFont(fontOf("FuturaBT-Book", 12));
    plain.setText("é big small");
    EXPECT_LT(plain.textSize().width, size.width);
    EXPECT_NEAR(plain.textSize().height, 14, 2.5);
}

TEST(LabelBadInput, EmptyHugeAndInvalidTextStayBounded) {
    Label label;
    label.setSize(64, 16);
    label.setText("");
    auto empty = label.render(2);
    // Empty text is not a failure: the image has its full size, 64 * 2 = 128 wide, and is wholly
    // transparent. Only an unusable pixel size gives no image.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width, 128u);
    EXPECT_TRUE(inkBox(*empty).empty());
    EXPECT_EQ(label.lineCount(), 1);

    // The 44-byte sentence is repeated until the text reaches 102400 bytes, which takes 2328
    // copies.
    std::string huge;
    while (huge.size() < 100 * 1024) huge += "A fairly long sentence of words that wraps. ";
    label.setSize(300, 200);
    label.setFont(fontOf("FuturaBT-Book", 12));
    label.setText(huge);
    // With three lines or no limit, the image keeps the label's 600 x 400 pixels. Text far taller
    // than the box must still leave some ink inside it.
    for (int lines : {3, 0}) {
        label.setNumberOfLines(lines);
        auto image = label.render(2);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 600u);
        EXPECT_EQ(image->height, 400u);
        EXPECT_FALSE(inkBox(*image).empty());
    }
    label.setNumberOfLines(3);
    EXPECT_EQ(label.lineCount(), 3);
    label.setNumberOfLines(0);
    // lineCount() reports the lines laid out, not those that fit: 200 points hold only about 14
    // lines of this font.
    EXPECT_GT(label.lineCount(), 1000);

    // Degenerate and absurd font sizes draw something bounded or nothing, never fail.
    for (double size : {0.0, 1e9}) {
        Label sized;
        sized.setSize(200, 50);
        sized.setFont(fontOf("FuturaBT-Book", size));
        sized.setText("Size");
        auto image = sized.render(2);
        ASSERT_TRUE(image) << size;
        EXPECT_EQ(image->width, 400u);
    }

    // Invalid UTF-8 and NUL bytes are drawn as replacement characters; ranges still line up.
    AttributedString bad(std::string("ok\xff\xfe" "a\0b", 7));
    TextAttributes red;
    red.foregroundColor = Color{1, 0, 0, 1};
    bad.addAttributes(0, 1000, red);
    label.setAttributedText(bad);
    label.setNumberOfLines(1);
    auto image = label.render();
    ASSERT_TRUE(image);
    EXPECT_FALSE(inkBox(*image).empty());
    // Each invalid byte and the NUL count as one character, so o, k, two bad bytes, a, NUL and b
    // make 7.
    EXPECT_EQ(AttributedString(std::string("ok\xff\xfe" "a\0b", 7), red).runs()[0].length, 7u);
}

TEST(LabelMeasure, MeasuringInAFixedWidthBox) {
    const Font font = fontOf("FuturaBT-Book", 12);
    const AttributedString text("one two three four five six seven eight nine ten eleven twelve");
    // The last argument limits the height. 9999 keeps it out of the way here, while the check with
    // 20 below shows the result being cut to it.
    const TextSize wide = measureText(text, font, {}, 1000, 9999);
    const TextSize narrow = measureText(text, font, {}, 100, 9999);
    EXPECT_NEAR(wide.height, 14, 2.5);
    EXPECT_LE(narrow.width, 100);
    EXPECT_GT(narrow.height, 3 * wide.height);
    // fmod accepts a height at or just above a whole multiple of one line. One just below leaves
    // nearly a full line as the remainder: 55.9 over 14 gives 13.9.
    EXPECT_NEAR(std::fmod(narrow.height, wide.height), 0, 0.5);
    ParagraphStyle spaced;
    spaced.lineSpacing = 4;
    const TextSize spacedSize = measureText(text, font, spaced, 100, 9999);
    const double lines = std::round(narrow.height / wide.height);
    // Spacing goes between lines and not after the last, so five lines gain 4 * 4 = 16 points.
    EXPECT_NEAR(spacedSize.height, narrow.height + 4 * (lines - 1), 0.5);
    EXPECT_EQ(measureText(text, font, {}, 100, 20).height, 20);
    // A NaN width has to act exactly like a width of 0.
    EXPECT_EQ(measureText(text, font, {}, NAN, 9999), measureText(text, font, {}, 0, 9999));
    EXPECT_EQ(measureText(AttributedString(), font, {}, 100, 9999).width, 0);
}

TEST(LabelSnapshot, TextureHasThePixelSizeAndStrengthenedEdges) {
    auto device = platform::gpu::Device::createSystemDefaultDevice();
    Label label;
    // Fractional sides show that the texture truncates after scaling, as pixelSize() does: 90.6
    // gives 90 at scale 1 and 181 at scale 2.
    label.setSize(90.6, 20.2);
    label.setFont(fontOf("FuturaBT-Book", 14));
    label.setTextColor(Color::white());
    label.setTextAlignment(TextAlignment::Center);
    label.setText("Snapshot");
    for (double scale : {1.0, 2.0}) {
        auto texture = label.takeTextureSnapshot(*device, scale);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->pixelFormat(), platform::gpu::PixelFormat::RGBA8Unorm);
        EXPECT_EQ(texture->mipmapLevelCount(), 1u);
        EXPECT_EQ(texture->width(), uint32_t(90.6 * scale));
        EXPECT_EQ(texture->height(), uint32_t(20.2 * scale));
        auto snapshot = platform::gpu::textureImage(*texture);
        auto plain = label.render(scale);
        ASSERT_TRUE(snapshot && plain);
        size_t raised = 0;
        // Starts at byte 3 and steps by 4, so only alpha is compared. The same index works in both
        // images because their sizes are equal.
        for (size_t i = 3; i < plain->pixels.size(); i += 4) {
            const int a = plain->pixels[i], s = snapshot->pixels[i];
            // a + a/2 * (1 - a): empty and solid pixels stay, partial ones gain.
            const double expected = 255 * (a / 255.0 + 0.5 * a / 255.0 * (1 - a / 255.0));
            // For a = 128 the formula gives about 160, close to the largest gain it can produce,
            // 32 steps at half coverage.
            EXPECT_NEAR(s, expected, 2.5) << i;
            raised += s > a;
        }
        // Empty and solid pixels satisfy the formula without changing, so this makes sure that
        // partial ones were present and gained.
        EXPECT_GT(raised, 20u);
    }
    label.setSize(0, 20);
    EXPECT_FALSE(label.takeTextureSnapshot(*device, 1));
    // Restores a usable size, so that the next missing texture can only come from the refused
    // allocation.
    label.setSize(90, 20);
    // Refuses allocations of every size. The test doesn't remove the hook, so steps that need a
    // texture from this device belong before it.
    device->setAllocationFailureHook([](size_t) { return true; });
    EXPECT_FALSE(label.takeTextureSnapshot(*device, 1));
}

// A sheet of labels for looking at: written next to the test's temporary files.
TEST(LabelRendering, WritesASampleSheet) {
    const double scale = 2;
    const int width = 320, rowHeight = 40;
    struct Row {
        const char* font;
        double size;
        TextAlignment alignment;
        int lines;
        std::string text;
        std::optional<Color> color;
        bool highlight;
    } rows[] = {
        {"FuturaBT-Book", 13, TextAlignment::Center, 1, "CUTOFF  440 Hz", Color::white(), false},
        {"FuturaBT-Book", 11, TextAlignment::Left, 2, "A label that wraps onto a second line and then is cut short with an ellipsis because it goes on and on and on well past the end",
         Color{0.9, 0.8, 0.3, 1}, false},
        {"DejaVu Sans Bold", 16, TextAlignment::Right, 1, "Resonance", Color{0.4, 0.8, 1, 1}, false},
        {"NoSuchFont", 12, TextAlignment::Center, 1, "Highlighted fallback", Color::black(), true},
        {"DejaVu Sans Mono", 12, TextAlignment::Left, 1, "120.00 BPM  -12 dB", Color::white(), false},
    };
    ImageRGBA sheet;
    sheet.width = uint32_t(width * scale);
    // Five rows of 40 points at scale 2 make 400 pixels, and the width is 640.
    sheet.height = uint32_t(rowHeight * scale * std::size(rows));
    sheet.pixels.assign(size_t(sheet.width) * sheet.height * 4, 0);
    // An opaque backdrop. The compositing below writes only the three colour channels, so this
    // alpha of 255 remains in the finished sheet.
    for (size_t y = 0; y < sheet.height; ++y)
        for (size_t x = 0; x < sheet.width; ++x) {
            uint8_t* p = &sheet.pixels[(y * sheet.width + x) * 4];
            p[0] = 40, p[1] = 44, p[2] = 52, p[3] = 255;
        }
    // Takes the message for the row whose font doesn't exist, keeping it out of the test's output.
    LogCapture quiet;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        Label label;
        // Leaves 10 points free on each side: at scale 2 the label is 600 pixels wide and starts
        // at column 20, so it ends at 620 of 640 and can't run into the next row of pixels.
        label.setSize(width - 20, rowHeight);
        label.setFont(Font::namedOrFallback(r.font, r.size));
        label.setTextAlignment(r.alignment);
        label.setNumberOfLines(r.lines);
        label.setTextColor(r.color);
        TextAttributes attrs;
        if (r.highlight) attrs.backgroundColor = Color::white();
        label.setAttributedText(r.highlight ? AttributedString(r.text, attrs) : AttributedString(r.text));
        auto image = label.render(scale);
        ASSERT_TRUE(image);
        // Composite straight-alpha pixels over the sheet.
        const size_t ox = size_t(10 * scale), oy = size_t(i * rowHeight * scale);
        for (uint32_t y = 0; y < image->height; ++y)
            for (uint32_t x = 0; x < image->width; ++x) {
                const uint8_t* s = px(*image, int(x), int(y));
                uint8_t* d = &sheet.pixels[((oy + y) * sheet.width + ox + x) * 4];
                // Weights label and sheet by the label's alpha, and the 127 rounds to nearest.
                // White at alpha 128 over 40 gives (32640 + 5080 + 127) / 255 = 148. The bytes are
                // promoted to int, so the products don't overflow.
                for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * s[3] + d[c] * (255 - s[3]) + 127) / 255);
            }
    }
    const std::string path = ::testing::TempDir() + "corvan_label_sheet.png";
    // Only the writing is checked, and the file is kept for viewing. Its path is printed below.
    EXPECT_TRUE(platform::gpu::writePNG(path, sheet));
    std::printf("label sheet: %s\n", path.c_str());
}

TEST(LabelLayout, LayoutCounterCountsLayoutsNotSettings) {
    Label label;
    // The counter isn't tied to one label and other tests raise it too, so only differences from
    // this value mean anything.
    const uint64_t before = textLayoutCount();
    label.setSize(100, 20);
    label.setText("counted");
    label.setFont(fontOf("FuturaBT-Book", 12));
    EXPECT_EQ(label.pixelSize(2), (PixelSize{200, 40}));
    EXPECT_EQ(textLayoutCount(), before) << "settings and geometry lay out nothing";
    ASSERT_TRUE(label.render(1));
    // One render costs exactly one layout, however many settings came before it. The measurement
    // below adds one more, although no label is involved.
    EXPECT_EQ(textLayoutCount(), before + 1);
    measureText(AttributedString("m"), fontOf("FuturaBT-Book", 12), ParagraphStyle{}, 50, 100);
    EXPECT_EQ(textLayoutCount(), before + 2);
}
