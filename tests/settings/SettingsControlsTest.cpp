// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ZVDevice.h"
#include "ZVSettingsControls.h"
#include "gpu/Image.h"
#include "ui/canvas/Compositor.h"
#include "ui/canvas/RecordingCanvas.h"

// Fontconfig keeps its configuration and fonts for the whole process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using namespace platform::ui;

namespace {

// The look's colours, written out here so a wrong constant in the code shows as a raw value.
struct NamedColour {
    const char* name;
    Color colour;
};
// The names here are what the expected lines below spell. colourName scans from the top and takes
// the first match, so two entries with the same value would hide the later name.
const NamedColour kLook[] = {
    {"borderNormal", {0.494, 0.486, 0.478, 1}}, {"borderPressed", {0.694, 0.686, 0.678, 1}},
    {"borderDisabled", {0.294, 0.286, 0.278, 1}}, {"fillNormal", {0.157, 0.157, 0.165, 1}},
    {"fillPressed", {0.257, 0.257, 0.265, 1}},   {"fillDisabled", {0.057, 0.057, 0.065, 1}},
    {"darkTitle", {0.063, 0.067, 0.071, 1}},      {"headerPressed", {0.202, 0.202, 0.202, 1}},
    {"white", {1, 1, 1, 1}},                      {"black", {0, 0, 0, 1}},
};

// The %g format drops trailing zeros, so 80.0 prints as 80 and 6.5 stays 6.5, which keeps the
// expected lines short. It keeps six significant digits, so smaller differences don't show.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string colourName(Color c) {
    for (const auto& named : kLook)
        if (named.colour == c) return named.name;
    // A colour outside the table prints its components, so a failed comparison shows the value
    // that was drawn.
    return "rgba(" + num(c.red) + "," + num(c.green) + "," + num(c.blue) + "," + num(c.alpha) + ")";
}

// The look's fills and strokes with their rectangles, and the title's colour.
std::vector<std::string> look(ViewNode& view) {
    RecordingCanvas canvas;
    // The view is drawn straight into the recorder, without a window. Rectangles come out in the
    // view's own coordinates: a frame at 10,20 still gives 0,0.
    view.draw(canvas, view.bounds());
    std::vector<std::string> lines;
    for (const auto& op : canvas.ops()) {
        if (op.kind == CanvasOp::text) {
            // Text adds just its colour; the string and its position are not compared.
            lines.push_back("title " + colourName(op.colour));
            continue;
        }
        // Operations other than text, fills and strokes are skipped, so they can't make a
        // comparison fail.
        if (op.kind != CanvasOp::fill && op.kind != CanvasOp::stroke) continue;
        std::string line = op.kind == CanvasOp::fill ? "fill" : "stroke";
        // Each rectangle in the path is appended in path order. Other path elements add nothing,
        // so a path without rectangles gives a line with no geometry.
        for (const auto& e : op.path)
            if (e.kind == PathElement::Kind::rect)
                line += " " + num(e.rect.origin.x) + "," + num(e.rect.origin.y) + " " + num(e.rect.width) + "x" +
                        num(e.rect.height);
        if (op.kind == CanvasOp::stroke) line += " w" + num(op.lineWidth);
        line += " " + colourName(op.colour);
        lines.push_back(line);
    }
    return lines;
}

using Lines = std::vector<std::string>;

// Device type and orientation for one test, restored after it.
class DeviceScope {
public:
    DeviceScope(unsigned type, bool portrait) : saved_(ZVDevice::facts()) {
        // Starting from the saved facts leaves every field not set below as it was.
        ZVDeviceFacts facts = saved_;
        facts.deviceType = static_cast<ZVDeviceType>(type);
        // Type 0 stays unknown only without a screen to classify.
        facts.screenBounds = type == 0 ? CGSize{0, 0} : portrait ? CGSize{768, 1024} : CGSize{1024, 768};
        // Clears the mode size carried over from the saved facts, which could otherwise disagree
        // with the screen bounds just set.
        facts.preferredModeSize = CGSize{0, 0};
        ZVDevice::setFacts(facts);
        ZVDevice::setType(static_cast<ZVDeviceType>(type));
    }
    ~DeviceScope() { ZVDevice::setFacts(saved_); }

private:
    // Held by value and filled before the constructor body changes anything, so it is the state
    // from before the test.
    ZVDeviceFacts saved_;
};

}  // namespace

TEST(SettingsControlsTest, EachControlDrawsItsLookPerState) {
    struct Case {
        const char* name;
        // A factory rather than a finished button: each row gets a fresh control, and no state
        // carries over from the row before.
        std::function<std::shared_ptr<Button>()> make;
        bool enabled, highlighted, selected;
        // Compared whole and in drawing order, so an extra, missing or swapped operation fails the
        // row.
        Lines want;
    };
    // The size gives the expected numbers: a fill inset by 3 on each side starts at 3,3 and
    // measures 80 - 6 = 74 by 30 - 6 = 24.
    const Rect frame{{10, 20}, 80, 30};
    auto button = [&] { return std::static_pointer_cast<Button>(ZVSettingsButton::fromNib(frame, "OK")); };
    auto toggle = [&] { return std::static_pointer_cast<Button>(ZVSettingsToggleButton::fromNib(frame, "ON")); };
    auto header = [&] { return std::static_pointer_cast<Button>(ZVSettingsHeaderButton::fromNib(frame, "MIDI")); };
    const Case cases[] = {
        {"button", button, true, false, false,
         {"stroke 0,0 80x30 w2 borderNormal", "fill 3,3 74x24 fillNormal", "title white"}},
        {"button pressed", button, true, true, false,
         {"stroke 0,0 80x30 w2 borderPressed", "fill 3,3 74x24 fillPressed", "title white"}},
        {"button disabled", button, false, false, false,
         {"stroke 0,0 80x30 w2 borderDisabled", "fill 3,3 74x24 fillDisabled", "title white"}},
        // A finger on a disabled button changes nothing.
        {"button disabled under a finger", button, false, true, false,
         {"stroke 0,0 80x30 w2 borderDisabled", "fill 3,3 74x24 fillDisabled", "title white"}},
        {"toggle off", toggle, true, false, false, {"stroke 0,0 80x30 w2 borderNormal", "title white"}},
        {"toggle on", toggle, true, false, true, {"fill 0,0 80x30 white", "title darkTitle"}},
        {"toggle on and pressed looks on", toggle, true, true, true, {"fill 0,0 80x30 white", "title darkTitle"}},
        {"toggle off and pressed looks off", toggle, true, true, false, {"stroke 0,0 80x30 w2 borderNormal", "title white"}},
        {"header", header, true, false, false, {"title white"}},
        {"header selected", header, true, false, true, {"fill 0,0 80x30 white", "title black"}},
        {"header pressed", header, true, true, false, {"fill 0,0 80x30 headerPressed", "title white"}},
        // The selected tab under a finger shows the pressed grey, its text stays readable.
        {"header selected and pressed", header, true, true, true, {"fill 0,0 80x30 headerPressed", "title white"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = c.make();
        b->setEnabled(c.enabled);
        b->setSelected(c.selected);
        if (c.highlighted) {
            // setEnabled(false) ends a highlight; a disabled control under a finger keeps its flag.
            b->setEnabled(true);
            // For the disabled row under a finger the calls run enable, highlight, disable,
            // highlight again. The last one is needed because disabling has just cleared the flag.
            b->setHighlighted(true);
            b->setEnabled(c.enabled);
            if (!c.enabled) b->setHighlighted(true);
        }
        EXPECT_EQ(look(*b), c.want);
    }
}

TEST(SettingsControlsTest, FontsAndInsetsFollowDeviceTypeAndOrientation) {
    struct Case {
        unsigned type;
        bool portrait;
        double button, label, header, inset;
    };
    // Header 17/0: an unknown type keeps what the builder gave.
    const Case cases[] = {
        {0, false, 15, 14, 17, 0},  {3, false, 11, 11, 14, 9},  {3, true, 11, 11, 12, 5},
        {9, true, 11, 11, 12, 5},   {4, false, 12, 12, 14, 9},  {4, true, 12, 12, 14, 6.5},
        {5, true, 12, 12, 14, 9},   {8, true, 12, 12, 14, 6.5}, {11, false, 12, 12, 14, 9},
        {12, true, 15, 14, 17, 16}, {19, false, 15, 14, 17, 16}, {2, true, 15, 14, 17, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.portrait ? " portrait" : " landscape"));
        // Must stand before the controls are built, since they are made for the device type in
        // force. It ends with each pass, so rows don't affect each other.
        DeviceScope device(c.type, c.portrait);
        EXPECT_EQ(ZVSettingsButton::fromNib({})->titleFont().pointSize(), c.button);
        EXPECT_EQ(ZVSettingsToggleButton::fromNib({})->titleFont().pointSize(), c.button);
        EXPECT_EQ(ZVSettingsLabel::fromNib({})->font().pointSize(), c.label);
        auto header = ZVSettingsHeaderButton::fromNib({{0, 0}, 90, 30}, "CONFIGURATION");
        // No window runs a layout pass here, so it is called by hand before the font and insets
        // are read.
        header->layoutSubviews();
        EXPECT_EQ(header->titleFont().pointSize(), c.header);
        EXPECT_EQ(header->contentInsetLeftRight(), c.inset);
        // The width must leave room for the title beyond both insets: above 32 for an inset of 16,
        // and above zero where there is none.
        EXPECT_GT(header->fittingWidth(), 2 * c.inset);
    }
    // The fonts are the named condensed bold and the labels' face, not the fallback.
    EXPECT_EQ(ZVSettingsButton::fromNib({})->titleFont().faceDescription(), "DejaVu Sans Condensed Bold");
    EXPECT_EQ(ZVSettingsLabel::fromNib({})->font().faceDescription(), "DejaVu Sans");
}

TEST(SettingsControlsTest, SelectionTableIsFramedAndControlsReadOnTheDarkPage) {
    DeviceScope device(19, false);
    auto table = ZVDeviceSelectionTable::fromNib({{0, 0}, 100, 80});
    EXPECT_EQ(table->borderWidth(), 1);
    EXPECT_EQ(colourName(table->borderColor()), "borderNormal");

    // Every control side by side on a page's background: written for a look.
    auto page = std::make_shared<ViewNode>(Rect{{0, 0}, 560, 150});
    page->setBackgroundColor(Color{0.1, 0.1, 0.11, 1});
    // Takes the pointer by value, so a caller passing a named control keeps its own reference.
    auto add = [&](std::shared_ptr<ViewNode> view) { page->addSubview(std::move(view)); };
    add(ZVSettingsHeaderButton::fromNib({{10, 10}, 150, 34}, "CONFIGURATION"));
    auto selectedTab = ZVSettingsHeaderButton::fromNib({{160, 10}, 80, 34}, "MIDI");
    selectedTab->setSelected(true);
    add(selectedTab);
    add(ZVSettingsHeaderButton::fromNib({{240, 10}, 90, 34}, "SCALES"));
    add(ZVSettingsButton::fromNib({{10, 60}, 120, 36}, "SAVE"));
    auto disabled = ZVSettingsButton::fromNib({{140, 60}, 120, 36}, "DELETE");
    disabled->setEnabled(false);
    add(disabled);
    add(ZVSettingsToggleButton::fromNib({{270, 60}, 70, 36}, "OFF"));
    auto on = ZVSettingsToggleButton::fromNib({{350, 60}, 70, 36}, "ON");
    on->setSelected(true);
    add(on);
    add(ZVSettingsLabel::fromNib({{10, 108}, 200, 30}, "MIDI channel"));
    add(ZVDeviceSelectionTable::fromNib({{430, 60}, 120, 80}));
    page->layoutIfNeeded();
    // Two pixels per point: the 560 by 150 page becomes 1120 by 300. The pixel lookup below uses
    // the same factor, so the two must change together.
    auto image = renderView(*page, 2.0);
    // Stops the test here, as the lines below dereference the image.
    ASSERT_TRUE(image);
    // Somewhere in the selected tab is white, and the disabled button is darker than the normal one.
    auto pixel = [&](double x, double y) {
        // Rows are taken as packed, four bytes to a pixel, and the first byte is returned. Point
        // 162,12 is column 324 of row 24: (24 * 1120 + 324) * 4 = 108816.
        const size_t i = (static_cast<size_t>(y * 2) * image->width + static_cast<size_t>(x * 2)) * 4;
        return image->pixels[i];
    };
    EXPECT_EQ(pixel(162, 12), 255);
    // Both points lie 5 in from their button's left edge, past the border and inside the fill. The
    // fills' first components are 0.057 and 0.157, about 15 against 40 out of 255.
    EXPECT_LT(pixel(145, 80), pixel(15, 80));
    // The picture is for a person to look at; the check is just that it could be written, with no
    // comparison to a stored image.
    EXPECT_TRUE(platform::gpu::writePNG(SETTINGS_SNAPSHOT_DIR "/settings_controls.png", *image));
}
