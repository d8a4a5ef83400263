// SPDX-License-Identifier: GPL-3.0-or-later
// The top toolbar: height and background per device, the per-device layout pass, the tooltip
// cross-fade on the virtual clock, the drawn keys and brackets through the recording canvas, and
// the arpeggiator toolbar's fades and lock.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZVArpeggiatorToolbarPanel.h"
#include "ZVDevice.h"
#include "ZVToolbar.h"
#include "ZVToolbarButtons.h"
#include "ZVToolbarInterface.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/NotificationCenter.h"
#include "ui/canvas/RecordingCanvas.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using platform::ui::CanvasOp;
using platform::ui::Color;
using platform::ui::PathElement;
using platform::ui::Rect;
using platform::ui::RecordedOp;
using platform::ui::RecordingCanvas;
using platform::ui::ViewNode;

namespace {

// Device facts for a type and orientation; the resources are the build's generated ones.
void useDevice(ZVDeviceType type, bool landscape) {
    // The facts are global to the process, so each call replaces the whole set and stays in force
    // for later tests. A caller therefore also holds a DeviceReset. Toolbars that already exist
    // only take up the change at their next updateConstraints().
    ZVDeviceFacts facts;
    facts.deviceType = type;
    // Type 0 stays unrecognised only without a screen to classify (and reads as landscape).
    if (type != 0) facts.screenBounds = landscape ? CGSize{1024, 768} : CGSize{768, 1024};
    facts.frameworkResourceRoot = CORVAN_BUILD_RESOURCES;
    ZVDevice::setFacts(facts);
}

// An iPad of the largest classes, typed from its screen; more space above their known sizes.
void useLargeIPad(bool landscape, double longSidePixels) {
    // No deviceType is set here, so the class has to follow from the idiom and the sizes. The
    // short side in pixels is three quarters of the long one: 2800 gives 2800 x 2100 and 3300
    // gives 3300 x 2475. In the position table below the first stands for type 17 and the second
    // for type 18.
    ZVDeviceFacts facts;
    facts.padIdiom = true;
    facts.screenBounds = landscape ? CGSize{1366, 1024} : CGSize{1024, 1366};
    facts.preferredModeSize = CGSize{longSidePixels, longSidePixels * 0.75};
    facts.mainScreenScale = 2;
    facts.frameworkResourceRoot = CORVAN_BUILD_RESOURCES;
    ZVDevice::setFacts(facts);
}

// Puts default facts back when the scope ends, also when an ASSERT leaves the test early. Declared
// before a rig it is destroyed after it, so the toolbar never outlives the facts it was laid out
// with.
struct DeviceReset {
    ~DeviceReset() { ZVDevice::setFacts(ZVDeviceFacts{}); }
};

// A toolbar made as the screen makes it, in a screen-wide superview.
struct ToolbarRig {
    // The toolbar is put into its superview before that view gets its size. Nothing here runs the
    // layout pass: a test calls updateConstraints() itself, after choosing the device, and
    // layoutIfNeeded() on the screen when it needs the frames of the inner views.
    explicit ToolbarRig(double width = 1024) {
        screen->addSubview(toolbar);
        screen->setFrame(Rect{{0, 0}, width, 768});
    }
    // Members are initialised in this order, and v and c are references into the toolbar, so the
    // toolbar has to be declared before them. They must not be used any more once a test has reset
    // the toolbar.
    std::shared_ptr<ViewNode> screen = std::make_shared<ViewNode>();
    std::shared_ptr<ZVToolbar> toolbar = ZVLoadToolbarInterface({});
    ZVToolbar::Views& v = toolbar->views();
    ZVToolbar::Constraints& c = toolbar->constraints();
};

// Calls the view's draw directly on its full bounds, with no window or render pass. The operations
// come back in drawing order, which the tests depend on when they take the first stroke as the
// frame and the last fill as the glyph on top.
std::vector<RecordedOp> drawn(ViewNode& view) {
    RecordingCanvas canvas;
    view.draw(canvas, view.bounds());
    return canvas.ops();
}

// Keeps the relative order of the operations, so an index into the result still says what was
// drawn before what.
std::vector<RecordedOp> only(const std::vector<RecordedOp>& ops, CanvasOp kind) {
    std::vector<RecordedOp> out;
    for (const RecordedOp& op : ops)
        if (op.kind == kind) out.push_back(op);
    return out;
}

Color white(double alpha) { return Color{1, 1, 1, alpha}; }

// The bounding box of a path's points (lines and rectangles).
Rect pathBox(const std::vector<PathElement>& path) {
    // The box starts inside out, so the first point sets all four sides. An empty path keeps the
    // start values and returns a width and height of -2e9, which no expected rectangle equals.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    auto add = [&](double x, double y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    };
    for (const PathElement& e : path) {
        // Other elements, such as curves, add nothing to the box. For a glyph with rounded parts
        // it is the extent of the straight corners, and the expected boxes have to be read that
        // way.
        if (e.kind == PathElement::Kind::moveTo || e.kind == PathElement::Kind::lineTo) add(e.point.x, e.point.y);
        if (e.kind == PathElement::Kind::rect) add(e.rect.minX(), e.rect.minY()), add(e.rect.maxX(), e.rect.maxY());
    }
    return Rect{{x0, y0}, x1 - x0, y1 - y0};
}

// Yields one entry per rectangle element, not per fill, and only for an exactly equal colour. A
// glyph filled from lines and curves in the same colour gives no entry, which is how the lock test
// tells the light backing from the padlock.
std::vector<Rect> filledRects(const std::vector<RecordedOp>& ops, Color colour) {
    std::vector<Rect> out;
    for (const RecordedOp& op : only(ops, CanvasOp::fill))
        if (op.colour == colour)
            for (const PathElement& e : op.path)
                if (e.kind == PathElement::Kind::rect) out.push_back(e.rect);
    return out;
}

// The tolerance takes up floating point rounding from scaling and centring. It is far below the
// half points used in the drawings, so a real shift still shows.
bool sameRect(const Rect& a, const Rect& b) {
    return std::abs(a.minX() - b.minX()) < 1e-9 && std::abs(a.minY() - b.minY()) < 1e-9 &&
           std::abs(a.width - b.width) < 1e-9 && std::abs(a.height - b.height) < 1e-9;
}

}  // namespace

// ---- height and background

TEST(ToolbarTest, HeightAndBackgroundFollowTheDeviceTypeAndOrientation) {
    // Both answers are static functions of type and orientation, so the table needs no device
    // facts. Two rows do not follow the usual naming: type 17 uses the 10.5 inch picture in
    // portrait, and type 19 uses its landscape picture both ways. A nullptr stands for a type
    // without a picture.
    struct Case {
        ZVDeviceType type;
        double landscapeHeight, portraitHeight;
        const char* landscapeImage;
        const char* portraitImage;
    };
    const Case cases[] = {
        {0, 72, 72, nullptr, nullptr},
        {1, 72, 72, nullptr, nullptr},
        {2, 72, 72, nullptr, nullptr},
        {3, 36, 72, "menubar-landscape-iphone4inches", "menubar-portrait-iphone4inches"},
        {4, 36, 72, "menubar-landscape-iphone4_7inches", "menubar-portrait-iphone4_7inches"},
        {5, 55.2, 55.2, "menubar-landscape-iphone5inches", "menubar-portrait-iphone5inches"},
        {6, 34, 78, "menubar-landscape-iphone5_8inches", "menubar-portrait-iphone5_8inches"},
        {7, 38, 78, "menubar-landscape-iphonexr", "menubar-portrait-iphonexr"},
        {8, 38, 78, "menubar-landscape-iphonexmax", "menubar-portrait-iphonexmax"},
        {9, 34, 78, "menubar-landscape-iphone12zoomed", "menubar-portrait-iphone12zoomed"},
        {10, 38, 78, "menubar-landscape-iphone12", "menubar-portrait-iphone12"},
        {11, 38, 78, "menubar-landscape-iphone12max", "menubar-portrait-iphone12max"},
        {12, 72, 72, "menubar-landscape-ipad", "menubar-portrait-ipad"},
        {13, 72, 72, "menubar-landscape-ipad", "menubar-portrait-ipad"},
        {14, 72, 72, "menubar-landscape-ipad10_2inches", "menubar-portrait-ipad10_2inches"},
        {15, 72, 72, "menubar-landscape-ipadpro10_5inches", "menubar-portrait-ipadpro10_5inches"},
        {16, 72, 72, "menubar-landscape-ipad10_9inches", "menubar-portrait-ipad10_9inches"},
        {17, 72, 72, "menubar-landscape-ipadpro11inches", "menubar-portrait-ipadpro10_5inches"},
        {18, 72, 72, "menubar-landscape-ipadpro", "menubar-portrait-ipadpro"},
        {19, 72, 72, "menubar-landscape-mac", "menubar-landscape-mac"},
        {20, 72, 72, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(ZVToolbar::toolbarHeight(c.type, true), c.landscapeHeight);
        EXPECT_EQ(ZVToolbar::toolbarHeight(c.type, false), c.portraitHeight);
        // A std::string must not be built from a null pointer, so nullptr is turned into an empty
        // optional first.
        auto expect = [](const char* name) { return name ? std::optional<std::string>(name) : std::nullopt; };
        EXPECT_EQ(ZVToolbar::backgroundImageName(c.type, true), expect(c.landscapeImage));
        EXPECT_EQ(ZVToolbar::backgroundImageName(c.type, false), expect(c.portraitImage));
    }
    // The instance answer reads the device in force.
    DeviceReset reset;
    // Type 6 has different heights in its two orientations, 78 and 34, so a matching answer shows
    // that both the type and the orientation were taken from the current facts.
    useDevice(6, false);
    EXPECT_EQ(ZVToolbar().getToolbarHeight(), 78);
    useDevice(6, true);
    EXPECT_EQ(ZVToolbar().getToolbarHeight(), 34);
}

TEST(ToolbarTest, TheBackgroundCoversTheBarAndTheDesktopAddsItsEndPieces) {
    DeviceReset reset;
    // The expected pictures are listed in drawing order: the stretched background first, then the
    // end pieces over it. On a bar 900 wide the right piece, 12 wide, starts at 900 - 12 = 888.
    struct Case {
        ZVDeviceType type;
        bool landscape;
        std::vector<Rect> images;
    };
    const Case cases[] = {
        {19, true, {Rect{{0, 0}, 900, 72}, Rect{{0, 0}, 12, 72}, Rect{{888, 0}, 12, 72}}},
        {19, false, {Rect{{0, 0}, 900, 72}, Rect{{0, 0}, 12, 72}, Rect{{888, 0}, 12, 72}}},
        // No Linux screen is a tablet: the build draws no tablet picture, and nothing is drawn.
        {17, false, {}},
        {0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.landscape ? " landscape" : " portrait"));
        useDevice(c.type, c.landscape);
        ZVToolbar toolbar(Rect{{0, 0}, 900, 72});
        const std::vector<RecordedOp> images = only(drawn(toolbar), CanvasOp::image);
        // An ASSERT, because the loop below indexes both lists with the same k. With an empty
        // expected list it is also the whole check.
        ASSERT_EQ(images.size(), c.images.size());
        for (size_t k = 0; k < images.size(); ++k) EXPECT_TRUE(sameRect(images[k].rect, c.images[k])) << k;
    }
    // Pictures missing from the resources: nothing is drawn, nothing fails.
    ZVDeviceFacts facts;
    facts.deviceType = 19;
    // A type that has a picture name, but a resource folder that does not exist: the name is found
    // and the picture is not.
    facts.frameworkResourceRoot = "/nonexistent/corvan-resources";
    ZVDevice::setFacts(facts);
    ZVToolbar bare(Rect{{0, 0}, 900, 72});
    EXPECT_TRUE(only(drawn(bare), CanvasOp::image).empty());
}

// ---- the layout pass

TEST(ToolbarTest, RotatingAPhoneMovesTheBarUpAndFoldsTheTempoAway) {
    DeviceReset reset;
    // One rig goes through both orientations. The second pass has to overwrite everything the
    // first one set, including the hidden flags, since nothing puts the views back in between.
    useDevice(6, true);
    ToolbarRig r;
    r.toolbar->updateConstraints();
    EXPECT_EQ(r.c.toolbarHeight->constant(), 34);
    EXPECT_EQ(r.c.toolbarTop->constant(), 0);
    EXPECT_EQ(r.c.undoButtonWidth->constant(), 64);
    EXPECT_EQ(r.c.undoButtonHeight->constant(), 27);
    EXPECT_FALSE(r.v.bpmArea.lock()->isHidden());
    EXPECT_TRUE(r.v.tempoHeaderLabel.lock()->isHidden());

    // The facts alone change nothing in the toolbar; the new values appear with the
    // updateConstraints() that follows. The undo key goes from 64 x 27 to a 35 x 35 square.
    useDevice(6, false);
    r.toolbar->updateConstraints();
    EXPECT_EQ(r.c.toolbarHeight->constant(), 78);
    EXPECT_EQ(r.c.toolbarTop->constant(), -44);
    EXPECT_EQ(r.c.presetBankAreaTop->constant(), 32);
    EXPECT_EQ(r.c.presetBankAreaHeight->constant(), 40);
    EXPECT_EQ(r.c.tooltipAreaHeight->constant(), 7.33);
    EXPECT_EQ(r.c.undoButtonWidth->constant(), 35);
    EXPECT_EQ(r.c.undoButtonHeight->constant(), 35);
    EXPECT_EQ(r.c.undoButtonAlignCenterY->constant(), 18);
    EXPECT_TRUE(r.v.bpmArea.lock()->isHidden());
    EXPECT_TRUE(r.v.settingsButton.lock()->isHidden());
    EXPECT_FALSE(r.v.tempoHeaderLabel.lock()->isHidden());
    // The toolbar takes its place in the screen from its top and height.
    const Rect frame = r.toolbar->frame();
    // With its top at -44 and a height of 78 the bar reaches down to 34 in the screen's
    // coordinates. No layout call stands between the pass and this reading of the frame.
    EXPECT_EQ(frame.minY(), -44);
    EXPECT_EQ(frame.height, 78);
    EXPECT_EQ(frame.width, 1024);
}

TEST(ToolbarTest, TheRowOfPositionsFollowsTypeOrientationAndMoreSpace) {
    DeviceReset reset;
    // The device is a function because the rows set their facts in two ways: by naming the type,
    // or through a large screen from which the type and the extra space have to be worked out.
    struct Case {
        const char* name;
        std::function<void()> device;
        double width;
        double bankWidth, previous, bpm, undo, tooltip;
    };
    // The undo position goes with the width of the bar: 617 at 1024 and 793 at 1200 both leave 407
    // to the right edge. In the iPad and desktop rows the tooltip is 109 wider than the bank area,
    // for example 202 + 109 = 311 or 284 + 109 = 393, so that it also covers the arrow keys.
    const Case cases[] = {
        {"type 15 portrait", [] { useDevice(15, false); }, 768, 186.5, 217.5, 330, 459.5, 295.5},
        {"type 17 portrait, not more space", [] { useDevice(17, false); }, 768, 186.5, 217.5, 330, 459.5, 295.5},
        {"type 17 landscape, more space", [] { useLargeIPad(true, 2800); }, 1366, 284, 377, 502, 928, 393},
        {"type 18 landscape, more space", [] { useLargeIPad(true, 3300); }, 1366, 202, 283, 410, 906, 311},
        {"type 18 portrait, more space", [] { useLargeIPad(false, 3300); }, 1366, 202, 283, 410, 906, 311},
        {"type 18 portrait", [] { useDevice(18, false); }, 1024, 202, 233, 345, 617, 311},
        {"type 19", [] { useDevice(19, false); }, 1200, 202, 233, 345, 793, 311},
        {"type 9 landscape", [] { useDevice(9, true); }, 800, 166.66666667, 203.66666667, 286.66666667, 381.6, 241.66666667},
        {"type 3 portrait", [] { useDevice(3, false); }, 320, 88.5, 97.5, 212.5, 197.5, 188},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.device();
        // A new rig for each row, made after the device is set, so no constant from an earlier row
        // can make a later one pass.
        ToolbarRig r(c.width);
        r.toolbar->updateConstraints();
        // EXPECT_EQ compares doubles exactly. An expected value such as 166.66666667 is that
        // rounded decimal and would not match 500 / 3 worked out at run time.
        EXPECT_EQ(r.c.presetBankAreaWidth->constant(), c.bankWidth);
        EXPECT_EQ(r.c.previousButtonLeadingSpace->constant(), c.previous);
        EXPECT_EQ(r.c.bpmAreaLeadingSpace->constant(), c.bpm);
        EXPECT_EQ(r.c.undoButtonLeadingSpace->constant(), c.undo);
        EXPECT_EQ(r.c.tooltipAreaWidth->constant(), c.tooltip);
    }
}

TEST(ToolbarTest, FontsSizesAndVisibilityPerDeviceType) {
    DeviceReset reset;
    // Where the spacing is -1, two neighbouring keys overlap by one point and the second key of
    // the pair draws no left border, so their common edge is stroked once. A bracket's width and
    // its hidden flag are separate settings: type 8 has a width of 65 and still hides its
    // brackets.
    struct Case {
        ZVDeviceType type;
        bool landscape;
        double bankFont, presetFont, headerFont, valueFont, titleFont;
        double bpmAreaWidth, tapTempoHeight, bracketWidth, dialogBracketHeight, undoSpacing, previousSpacing;
        bool bracketsHidden, leftBorders;
    };
    const Case cases[] = {
        {3, true, 9, 11, 7, 11, 11, 57, 27, 0, 0, 4.5, 4.5, true, true},
        {3, false, 9, 11, 7, 11, 11, 57, 27, 0, 0, -1, -1, true, false},
        {4, true, 10, 18, 11, 18, 11, 78.5, 27, 0, 0, 5, 5, true, true},
        {4, false, 10, 18, 11, 18, 11, 78.5, 27, 0, 0, -1, -1, true, false},
        {5, true, 8, 14, 8, 14, 10, 73, 26, 65, 21, 11.5, 11.5, false, true},
        {8, true, 8, 16, 8, 16, 10, 81, 28.66, 65, 21, 5, 5, true, true},
        {19, true, 11, 18, 11, 18, 12, 96, 32, 80, 26, 15, 16, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.landscape ? " landscape" : " portrait"));
        useDevice(c.type, c.landscape);
        ToolbarRig r;
        r.toolbar->updateConstraints();
        EXPECT_EQ(r.v.bankNameLabel.lock()->font().pointSize(), c.bankFont);
        EXPECT_EQ(r.v.presetNameLabel.lock()->font().pointSize(), c.presetFont);
        EXPECT_EQ(r.v.tempoHeaderLabel.lock()->font().pointSize(), c.headerFont);
        EXPECT_EQ(r.v.tempoValueLabel.lock()->font().pointSize(), c.valueFont);
        // These four keys share the title size. The arrow keys are left out of the loop, as they
        // draw no title.
        for (const auto& key : {r.v.undoButton, r.v.redoButton, r.v.settingsButton, r.v.closeTempoDialogButton})
            EXPECT_EQ(key.lock()->titleFont().pointSize(), c.titleFont);
        EXPECT_EQ(r.c.bpmAreaWidth->constant(), c.bpmAreaWidth);
        EXPECT_EQ(r.c.tapTempoHeight->constant(), c.tapTempoHeight);
        EXPECT_EQ(r.c.undoRedoButtonBracketWidth->constant(), c.bracketWidth);
        EXPECT_EQ(r.c.tempoDialogBracketHeight->constant(), c.dialogBracketHeight);
        EXPECT_EQ(r.c.undoRedoButtonSpacing->constant(), c.undoSpacing);
        EXPECT_EQ(r.c.previousNextButtonSpacing->constant(), c.previousSpacing);
        for (const auto& bracket : {r.v.tempoButtonBracket, r.v.undoRedoButtonBracket, r.v.settingsButtonBracket, r.v.previousNextButtonBracket})
            EXPECT_EQ(bracket.lock()->isHidden(), c.bracketsHidden);
        // Redo and next are the right-hand keys of their pairs, so they are the ones that give up
        // the left border when the keys join.
        EXPECT_EQ(r.v.redoButton.lock()->drawLeftBorder(), c.leftBorders);
        EXPECT_EQ(r.v.nextButton.lock()->drawLeftBorder(), c.leftBorders);
    }
}

// Values the pass would not choose itself are planted first. If they are still there afterwards,
// the pass did not write to that view or constraint for this device type.
TEST(ToolbarTest, RowsThatLeaveAViewAloneDoNotTouchIt) {
    DeviceReset reset;
    // The iPads and the desktop never touch the settings key or the bank label.
    useDevice(13, true);
    ToolbarRig r;
    r.v.settingsButton.lock()->setHidden(true);
    r.v.bankNameLabel.lock()->setHidden(true);
    r.toolbar->updateConstraints();
    EXPECT_TRUE(r.v.settingsButton.lock()->isHidden());
    EXPECT_TRUE(r.v.bankNameLabel.lock()->isHidden());

    // An unknown type changes the height alone.
    useDevice(2, true);
    ToolbarRig unknown;
    // For type 2 the planted height of 10 has to become 72, which proves that the pass ran, while
    // the planted undo width of 11 and the hidden tempo area have to survive it.
    unknown.c.toolbarHeight->setConstant(10);
    unknown.c.undoButtonWidth->setConstant(11);
    unknown.v.bpmArea.lock()->setHidden(true);
    const double fontSize = unknown.v.presetNameLabel.lock()->font().pointSize();
    unknown.toolbar->updateConstraints();
    EXPECT_EQ(unknown.c.toolbarHeight->constant(), 72);
    EXPECT_EQ(unknown.c.undoButtonWidth->constant(), 11);
    EXPECT_TRUE(unknown.v.bpmArea.lock()->isHidden());
    EXPECT_EQ(unknown.v.presetNameLabel.lock()->font().pointSize(), fontSize);
    // Undo and redo start disabled until the first undo checkpoint.
    EXPECT_FALSE(unknown.v.undoButton.lock()->isEnabled());
    EXPECT_FALSE(unknown.v.redoButton.lock()->isEnabled());

    // A toolbar without views or constraints runs the whole pass without effect.
    useDevice(19, true);
    // Built directly instead of through ZVLoadToolbarInterface, so its view and constraint
    // references are empty. Each method called below has to cope with that, and hideTooltip() must
    // not leave a timer behind when there is no tooltip to hide.
    ZVToolbar bare;
    bare.updateConstraints();
    bare.layoutSubviews();
    bare.showTooltip();
    bare.hideTooltip();
    bare.updateTooltip();
    EXPECT_EQ(bare.tooltipHideTimer(), nullptr);
}

// From the widest window down to the narrowest, where the undo key would otherwise reach back onto
// the tempo area's tap key.
TEST(ToolbarTest, TheDesktopLayoutKeepsTheGroupsApartAndInsideTheBar) {
    for (const double w : {1600.0, 1024.0, 800.0}) {
        SCOPED_TRACE(w);
        DeviceReset reset;
        useDevice(19, true);
        ToolbarRig r(w);
        r.toolbar->updateConstraints();
        r.screen->layoutIfNeeded();
        // The frames compared below belong to direct children of the bar, so they share one
        // coordinate system. The preset label further down is measured within its own area
        // instead.
        auto frameOf = [](const auto& weak) { return weak.lock()->frame(); };
        const Rect bar = r.toolbar->frame(), area = frameOf(r.v.bankPresetArea), previous = frameOf(r.v.previousButton),
                   next = frameOf(r.v.nextButton), bpm = frameOf(r.v.bpmArea), undo = frameOf(r.v.undoButton),
                   redo = frameOf(r.v.redoButton), settings = frameOf(r.v.settingsButton);
        EXPECT_EQ(bar.width, w);
        EXPECT_EQ(bar.height, 72);
        // Left to right, without overlaps, and inside the bar.
        const Rect order[] = {area, previous, next, bpm, undo, redo, settings};
        // Starts at 1 and compares each view with the one to its left. Touching edges are allowed,
        // an overlap is not.
        for (size_t k = 1; k < std::size(order); ++k) EXPECT_LE(order[k - 1].maxX(), order[k].minX()) << k;
        for (const Rect& f : order) {
            EXPECT_GE(f.minY(), 0);
            EXPECT_LE(f.maxY(), 72);
        }
        EXPECT_LE(settings.maxX(), w - 12);  // clear of the right end piece
        // The undo key normally stands 407 from the right edge, at 1193 for a width of 1600. At
        // 800 that would be 393, too far left, so the second term wins and the key stays
        // kStatusSlotMinimum to the right of the tempo area.
        EXPECT_EQ(undo.minX(), std::max(w - 407, bpm.maxX() + ZVToolbar::kStatusSlotMinimum));
        // The status slot is exactly the gap between the tempo area and the undo key. Moving
        // either of them changes its width.
        EXPECT_EQ(r.toolbar->statusSlot().minX(), bpm.maxX());
        EXPECT_EQ(r.toolbar->statusSlot().maxX(), undo.minX());
        EXPECT_EQ(next.minX() - previous.maxX(), 16);
        EXPECT_EQ(redo.minX() - undo.maxX(), 15);
        // The preset name sits 9 points below the middle.
        const Rect preset = frameOf(r.v.presetNameLabel);
        // 36 is half of the bar's height of 72, so the label's centre is expected at 45.
        EXPECT_EQ(preset.minY() + preset.height / 2, 36 + 9);
    }
}

// The desktop's names take the bar's free room: a name is cut only where the status slot is down
// to its least width, the groups keep their order inside the window, and names of common lengths
// leave the keys where they stand.
TEST(ToolbarTest, TheDesktopNameAreaGrowsWithTheFreeRoomAndCutsANameOnlyWhenThereIsNone) {
    // Four lengths with different limits: 4, 22, 41 and 400 characters. According to the table the
    // 22 characters are cut at 800 and fit at 1024, the 41 are cut at 1024 and fit at 1280, and
    // the 400 wide letters fit nowhere.
    const std::string shortName = "INIT", factory = "DEVUDARUVID LPF EFFECT",
                      longest = "UTILITIES PART 3 - REVERSIBLE ATTENUATORS", endless(400, 'W');
    struct Row {
        double width;
        const std::string& preset;
        // True when the preset name is expected to show uncut at this width.
        bool whole;
    };
    const Row rows[] = {
        {800, shortName, true},  {800, factory, false},  {800, longest, false},
        {1024, factory, true},   {1024, longest, false}, {1280, factory, true},
        {1280, longest, true},   {1920, longest, true},  {1920, endless, false},
        {2560, longest, true},   {3840, longest, true},  {3840, endless, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " wide, " << row.preset);
        DeviceReset reset;
        useDevice(19, true);
        ToolbarRig r(row.width);
        r.toolbar->updateConstraints();
        // The names go in after the constraints and before the layout, since the width of the area
        // depends on the text. Frames read before the layoutIfNeeded() below would not yet belong
        // to these names.
        ZVToolbarShowNames(*r.toolbar, "TEMPLATES", row.preset);
        r.screen->layoutIfNeeded();
        auto frameOf = [](const auto& weak) { return weak.lock()->frame(); };
        const Rect area = frameOf(r.v.bankPresetArea), previous = frameOf(r.v.previousButton),
                   next = frameOf(r.v.nextButton), bpm = frameOf(r.v.bpmArea), undo = frameOf(r.v.undoButton),
                   redo = frameOf(r.v.redoButton), settings = frameOf(r.v.settingsButton);
        const Rect order[] = {area, previous, next, bpm, undo, redo, settings};
        for (size_t k = 1; k < std::size(order); ++k) EXPECT_LE(order[k - 1].maxX(), order[k].minX()) << k;
        EXPECT_GE(area.minX(), 0);
        EXPECT_LE(settings.maxX(), row.width - 12);
        // The names fill the area; the tooltip covers the names and the keys that fade with them.
        for (const auto& label : {r.v.bankNameLabel, r.v.presetNameLabel}) {
            EXPECT_GE(frameOf(label).minX(), 0);
            EXPECT_LE(frameOf(label).maxX(), area.width);
        }
        // The tooltip replaces the names and both arrow keys, so it has to reach past the next
        // key. It must end before the tempo area, which stays visible during the cross-fade.
        const Rect tooltip = frameOf(r.v.tooltipArea);
        EXPECT_LE(tooltip.minX(), area.minX());
        EXPECT_GE(tooltip.maxX(), next.maxX());
        EXPECT_LE(tooltip.maxX(), bpm.minX());

        const auto preset = r.v.presetNameLabel.lock();
        // Compares the width the text asks for with the width the label was given. If the label is
        // narrower, the name is drawn cut.
        const bool whole = preset->sizeThatFits(0).width <= preset->frame().width;
        EXPECT_EQ(whole, row.whole);
        if (!whole) {
            // A cut is only accepted once the free room is used up: the slot between the tempo
            // area and the undo key may then be no wider than its minimum.
            EXPECT_LE(r.toolbar->statusSlot().width, ZVToolbar::kStatusSlotMinimum);
        }

        // A shorter name of a common length keeps the keys where they are wherever there is room
        // for them at all.
        const double wide = area.width;
        ZVToolbarShowNames(*r.toolbar, "TEMPLATES", shortName);
        r.screen->layoutIfNeeded();
        // For names of up to 22 characters the arrow key has to stand at the same place as for
        // "INIT", so stepping through presets does not move the keys under the pointer. With a
        // longer name the area may shrink back for "INIT", but must not grow.
        if (row.preset.size() <= factory.size()) {
            EXPECT_TRUE(sameRect(frameOf(r.v.previousButton), previous));
        } else {
            EXPECT_LE(frameOf(r.v.bankPresetArea).width, wide);
        }
        // 202 is the bank area's width for type 19 in the position table above, and the area never
        // goes below it, however short the name is.
        EXPECT_GE(frameOf(r.v.bankPresetArea).width, 202);
    }
}

// Wherever the tempo area shows (landscape, and every iPad), the tap key has a place of its own: inside the bar, clear of the
// value and the caption above it, and the value clear of the next key; the bracket stands over the
// key and ends at its right edge.
TEST(ToolbarTest, TheTapKeyStandsBesideTheTempoValueOnEveryDevice) {
    struct Row {
        ZVDeviceType type;
        bool landscape;
    };
    // The phones appear only in landscape, because their portrait layout hides the tempo area and
    // there is no place for the key to check.
    const Row rows[] = {{3, true}, {4, true}, {5, true}, {6, true}, {7, true}, {9, true}, {10, true},
                        {11, true}, {12, false}, {13, true}, {13, false}, {17, true}, {19, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << (row.landscape ? " landscape" : " portrait"));
        DeviceReset reset;
        useDevice(row.type, row.landscape);
        ToolbarRig r(row.landscape ? 1024 : 768);
        // A plain view takes the part of the key, since only its placement is tested. It has to be
        // handed over before updateConstraints(), so that the pass and the layout include it.
        auto key = std::make_shared<ViewNode>();
        r.toolbar->setTapTempoButton(key);
        r.toolbar->updateConstraints();
        r.screen->layoutIfNeeded();
        // The key, the value, the caption and the bracket have different parents, so their frames
        // cannot be compared directly. Subtracting the bar's window position from the view's gives
        // bar coordinates, also where the bar itself is not at the window's origin.
        auto inBar = [&](const ViewNode& view) {
            const platform::ui::Point origin = view.convertToWindow({0, 0});
            const platform::ui::Point bar = r.toolbar->convertToWindow({0, 0});
            return Rect{{origin.x - bar.x, origin.y - bar.y}, view.bounds().width, view.bounds().height};
        };
        // Two boxes are apart as soon as they are separated along one axis. Sharing an edge counts
        // as apart.
        auto apart = [](const Rect& a, const Rect& b) {
            return a.maxX() <= b.minX() || b.maxX() <= a.minX() || a.maxY() <= b.minY() || b.maxY() <= a.minY();
        };
        const Rect k = inBar(*key), value = inBar(*r.v.tempoValueLabel.lock()), header = inBar(*r.v.tempoHeaderLabel.lock());
        const Rect bar = r.toolbar->bounds();
        EXPECT_EQ(key->superview(), r.v.bpmArea.lock().get());
        // The key is a square whose side is the tap tempo height, for example 32 x 32 for type 19.
        EXPECT_EQ(k.width, r.c.tapTempoHeight->constant());
        EXPECT_EQ(k.height, r.c.tapTempoHeight->constant());
        EXPECT_TRUE(k.minX() >= 0 && k.maxX() <= bar.width && k.minY() >= 0 && k.maxY() <= bar.height);
        EXPECT_TRUE(apart(k, value));
        // On some layouts, such as type 6 in landscape, the caption is hidden. Its frame then
        // means nothing on screen and the key may cover it.
        if (!r.v.tempoHeaderLabel.lock()->isHidden()) {
            EXPECT_TRUE(apart(k, header));
        }
        EXPECT_LE(inBar(*r.v.nextButton.lock()).maxX(), value.minX());
        EXPECT_LE(k.maxX(), inBar(*r.v.undoButton.lock()).minX());
        const Rect bracket = inBar(*r.v.tempoButtonBracket.lock());
        // Both edges come out of several added offsets, so they are compared with a tolerance
        // rather than exactly.
        EXPECT_NEAR(bracket.maxX(), k.maxX(), 1e-9);
        EXPECT_LT(bracket.maxY(), k.minY());
    }
}

// ---- the tooltip

class ToolbarTooltipTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the rig already exists when type 19 is set. This thread
    // becomes the main one, then the shared queue is emptied so that work left over from an
    // earlier test cannot run in the middle of this one.
    void SetUp() override {
        useDevice(19, true);
        platform::MainQueue::shared().setMainThread();
        platform::MainQueue::shared().runUntilIdle();
    }
    // Runs before the members are destroyed, so queued work that still refers to the toolbar
    // finishes while the toolbar exists.
    void TearDown() override { platform::MainQueue::shared().runUntilIdle(); }
    // Moving the clock runs nothing by itself; timers and fades only act when the queue is worked
    // off afterwards. The time moves in one jump, so tests that care about a moment in between
    // take several steps.
    void advance(double seconds) {
        clock.advanceSeconds(seconds);
        platform::MainQueue::shared().runUntilIdle();
    }
    // alpha() is the value a fade is heading for and changes at once when the fade starts. What is
    // on screen during the fade is presentationAlpha().
    double tooltip() { return r.v.tooltipArea.lock()->alpha(); }
    // The four preset views' alphas, which must agree.
    double presets() {
        // The arrow keys and their bracket have to fade together with the names. A mismatch is
        // reported here, and the caller still gets the area's value.
        const double a = r.v.bankPresetArea.lock()->alpha();
        EXPECT_EQ(r.v.previousButton.lock()->alpha(), a);
        EXPECT_EQ(r.v.nextButton.lock()->alpha(), a);
        EXPECT_EQ(r.v.previousNextButtonBracket.lock()->alpha(), a);
        return a;
    }
    bool fading() { return r.v.tooltipArea.lock()->hasRunningAnimations(); }

    // The order matters. The clock exists before the scope that installs it, and both before the
    // rig, so everything in the rig runs on the manual clock. Destruction goes the other way: the
    // rig goes first and the device facts are reset last.
    DeviceReset reset;
    platform::ManualClock clock{1'000'000'000};
    platform::ScopedHostClock scope{clock};
    ToolbarRig r;
};

TEST_F(ToolbarTooltipTest, ShowFadesInHideHoldsOneSecondThenFadesOut) {
    EXPECT_EQ(tooltip(), 0);
    r.toolbar->showTooltip();
    EXPECT_EQ(tooltip(), 1);
    EXPECT_EQ(presets(), 0);
    // One step into the fade-in the drawn value has to lie strictly between the ends, although
    // alpha() is already 1. After 0.3 s in total the fade is over.
    advance(0.1);
    EXPECT_GT(r.v.tooltipArea.lock()->presentationAlpha(), 0);
    EXPECT_LT(r.v.tooltipArea.lock()->presentationAlpha(), 1);
    advance(0.2);
    EXPECT_FALSE(fading());

    r.toolbar->hideTooltip();
    ASSERT_NE(r.toolbar->tooltipHideTimer(), nullptr);
    // The two steps stand on either side of the one second hold: nothing has changed at 0.99 s,
    // and at 1.01 s the targets have swapped and the fade back is running.
    advance(0.99);
    EXPECT_EQ(tooltip(), 1);
    advance(0.02);
    EXPECT_EQ(tooltip(), 0);
    EXPECT_EQ(presets(), 1);
    EXPECT_TRUE(fading());
    // The fired timer stays until the next show or hide clears it.
    EXPECT_NE(r.toolbar->tooltipHideTimer(), nullptr);
    // The tooltip counts as hidden by now, so this call only drops the fired timer and does not
    // start another.
    r.toolbar->hideTooltip();
    EXPECT_EQ(r.toolbar->tooltipHideTimer(), nullptr);
}

TEST_F(ToolbarTooltipTest, AShowWithinTheHoldKeepsTheTooltipWithoutAFade) {
    r.toolbar->showTooltip();
    advance(0.5);
    r.toolbar->hideTooltip();
    advance(0.5);
    // Comes 0.5 s into the hold. The tooltip is still fully shown, so the pending hide is
    // cancelled and no new fade may start. The 2 s that follow go well past the moment the old
    // timer would have fired.
    r.toolbar->showTooltip();
    EXPECT_EQ(r.toolbar->tooltipHideTimer(), nullptr);
    EXPECT_FALSE(fading());
    advance(2);
    EXPECT_EQ(tooltip(), 1);
    EXPECT_EQ(presets(), 0);
}

TEST_F(ToolbarTooltipTest, ASecondHideRestartsTheHold) {
    r.toolbar->showTooltip();
    advance(0.5);
    r.toolbar->hideTooltip();
    advance(0.6);
    r.toolbar->hideTooltip();
    advance(0.9);
    EXPECT_EQ(tooltip(), 1);  // 1.5 s after the first hide
    advance(0.2);
    EXPECT_EQ(tooltip(), 0);  // 1.1 s after the second
}

TEST_F(ToolbarTooltipTest, HideOrUpdateWhileHiddenDoNothing) {
    auto area = r.v.tooltipArea.lock();
    // The request count is compared as a difference, because building and laying out the rig may
    // already have asked for redraws.
    const uint64_t redraws = area->displayRequests();
    r.toolbar->hideTooltip();
    EXPECT_EQ(r.toolbar->tooltipHideTimer(), nullptr);
    r.toolbar->updateTooltip();
    EXPECT_EQ(area->displayRequests(), redraws);
    EXPECT_EQ(tooltip(), 0);
    EXPECT_EQ(presets(), 1);
    // Shown, an update redraws the tooltip.
    r.toolbar->showTooltip();
    // Read again after the show, which may itself request a redraw, so that the expected one more
    // belongs to updateTooltip() alone.
    const uint64_t shown = area->displayRequests();
    r.toolbar->updateTooltip();
    EXPECT_EQ(area->displayRequests(), shown + 1);
}

TEST_F(ToolbarTooltipTest, AShowDuringTheFadeBackStartsFromWhereTheFadeIs) {
    r.toolbar->showTooltip();
    advance(0.3);
    r.toolbar->hideTooltip();
    // Two steps are needed here: the first lets the timer fire and start the fade, and the second
    // moves time on while it runs. The fade can only be caught half way when the clock moves again
    // after its start.
    advance(1.0);  // the hold ends and the fade back starts
    advance(0.1);  // half way
    auto area = r.v.tooltipArea.lock();
    const double midway = area->presentationAlpha();
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 1);
    r.toolbar->showTooltip();
    EXPECT_EQ(area->alpha(), 1);
    advance(0.01);
    // After only 0.01 s the value must still be near the midway one. A fade restarted from 0 would
    // be close to 0 here and fail, and on screen it would show as a flicker.
    EXPECT_GE(area->presentationAlpha(), midway - 0.05);
    advance(0.3);
    EXPECT_EQ(area->presentationAlpha(), 1);
}

TEST_F(ToolbarTooltipTest, ATimerPendingWhenTheToolbarGoesNeverFires) {
    r.toolbar->showTooltip();
    r.toolbar->hideTooltip();
    // The test keeps its own reference, so the timer can still be asked after the toolbar is gone.
    std::shared_ptr<platform::Timer> timer = r.toolbar->tooltipHideTimer();
    // The screen holds the toolbar as a subview, so both references have to go before the toolbar
    // is destroyed. Its end must invalidate the timer: the 2 s below pass the deadline, and a
    // callback would then reach a toolbar that no longer exists.
    r.screen.reset();
    r.toolbar.reset();
    EXPECT_FALSE(timer->isValid());
    advance(2);
}

// ---- drawn keys and brackets

TEST(ToolbarDrawingTest, ToolbarKeyFrameByState) {
    DeviceReset reset;
    useDevice(19, true);
    struct Case {
        bool enabled, highlighted;
        double stroke, fill;
    };
    // Pressed wins over disabled for the frame: the last two rows expect the same 0.317 and 0.18
    // whether the key is enabled or not.
    for (const Case& c : {Case{true, false, 0.217, 0.08}, Case{false, false, 0.117, 0.02}, Case{true, true, 0.317, 0.18},
                          Case{false, true, 0.317, 0.18}}) {
        SCOPED_TRACE(std::string(c.enabled ? "enabled" : "disabled") + (c.highlighted ? " highlighted" : ""));
        auto key = ZVToolbarButton::fromNib<ZVToolbarButton>(Rect{{0, 0}, 64, 32});
        key->setEnabled(c.enabled);
        key->setHighlighted(c.highlighted);
        const auto ops = drawn(*key);
        const auto strokes = only(ops, CanvasOp::stroke);
        ASSERT_FALSE(strokes.empty());
        EXPECT_EQ(strokes[0].colour, white(c.stroke));
        EXPECT_EQ(strokes[0].lineWidth, 1);
        EXPECT_TRUE(sameRect(pathBox(strokes[0].path), Rect{{0, 0}, 64, 32}));
        const auto fills = filledRects(ops, white(c.fill));
        ASSERT_EQ(fills.size(), 1u);
        // The fill is inset by 2 points on each side of the 64 x 32 key, leaving 60 x 28 and a gap
        // between it and the stroke.
        EXPECT_TRUE(sameRect(fills[0], Rect{{2, 2}, 60, 28}));
    }
    // The title face follows the device type.
    EXPECT_EQ(ZVToolbarButton::fromNib<ZVToolbarButton>(Rect{})->titleFont().pointSize(), 12);
    EXPECT_EQ(ZVToolbarButton::titleFontSize(4), 11.0);
    EXPECT_EQ(ZVToolbarButton::titleFontSize(7), 10.0);
    // A type without a size of its own gives no value at all instead of a default, so the caller
    // can leave the font as it is.
    EXPECT_EQ(ZVToolbarButton::titleFontSize(0), std::nullopt);
}

TEST(ToolbarDrawingTest, WithoutItsLeftBorderAKeyLeavesTheLeftEdgeOpen) {
    ZVToolbarButton key(Rect{{0, 0}, 40, 30});
    key.setDrawLeftBorder(false);
    const auto strokes = only(drawn(key), CanvasOp::stroke);
    ASSERT_EQ(strokes.size(), 1u);
    std::vector<std::pair<double, double>> points;
    // Takes a point from every path element, so a closing element would show up as a fifth entry.
    // The four expected points prove that the outline stays open on the left, starting and ending
    // at x = 1.
    for (const PathElement& e : strokes[0].path) points.emplace_back(e.point.x, e.point.y);
    EXPECT_EQ(points, (std::vector<std::pair<double, double>>{{1, 0}, {40, 0}, {40, 30}, {1, 30}}));
}

TEST(ToolbarDrawingTest, ArrowsAreCentredAndColouredByState) {
    struct Case {
        const char* name;
        bool next;
        double width, height, dimension;
        bool enabled, highlighted, border;
        double alpha;
        Rect square;
    };
    // The square is centred in the key: (44 - 8.5) / 2 = 17.75 and (30 - 8.5) / 2 = 10.75.
    // Pressing lightens the next arrow to 0.74 and the previous one to 0.84. For arrows disabled
    // wins over pressed, the other way round from the key's frame.
    const Case cases[] = {
        {"next 44x30", true, 44, 30, 8.5, true, false, true, 0.64, Rect{{17.75, 10.75}, 8.5, 8.5}},
        {"next highlighted, no border", true, 44, 30, 8.5, true, true, false, 0.74, Rect{{17.75, 10.75}, 8.5, 8.5}},
        {"next disabled", true, 44, 30, 12, false, true, true, 0.24, Rect{{16, 9}, 12, 12}},
        {"previous 40x30", false, 40, 30, 8.5, true, false, true, 0.64, Rect{{15.75, 10.75}, 8.5, 8.5}},
        {"previous highlighted", false, 40, 30, 8.5, true, true, true, 0.84, Rect{{15.75, 10.75}, 8.5, 8.5}},
        {"previous disabled highlighted", false, 40, 30, 8.5, false, true, true, 0.24, Rect{{15.75, 10.75}, 8.5, 8.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<ZVArrowButton> key;
        if (c.next)
            key = ZVToolbarButton::fromNib<ZVNextButton>(Rect{{0, 0}, c.width, c.height});
        else
            key = ZVToolbarButton::fromNib<ZVPreviousButton>(Rect{{0, 0}, c.width, c.height});
        EXPECT_TRUE(key->drawBorder());
        EXPECT_EQ(key->dimension(), 8.5);
        key->setDimension(c.dimension);
        key->setDrawBorder(c.border);
        key->setEnabled(c.enabled);
        key->setHighlighted(c.highlighted);
        const auto ops = drawn(*key);
        EXPECT_EQ(only(ops, CanvasOp::stroke).size(), c.border ? 1u : 0u);
        EXPECT_TRUE(only(ops, CanvasOp::text).empty());
        const auto fills = only(ops, CanvasOp::fill);
        ASSERT_FALSE(fills.empty());
        // The arrow is the last fill, because a key with a border fills its frame first. Without a
        // border it can be the only one.
        const RecordedOp& arrow = fills.back();
        EXPECT_EQ(arrow.colour, white(c.alpha));
        EXPECT_TRUE(sameRect(pathBox(arrow.path), c.square));
        // Five corners: the next arrow's tip on the right edge, the previous one's on the left.
        ASSERT_GE(arrow.path.size(), 5u);
        // The two outlines start at different corners: the next arrow reaches its tip at the third
        // point, the previous arrow begins with it.
        const double tipX = c.next ? arrow.path[2].point.x : arrow.path[0].point.x;
        EXPECT_EQ(tipX, c.next ? c.square.maxX() : c.square.minX());
    }
}

TEST(ToolbarDrawingTest, ArpeggiatorKeysDrawFrameThenGlyph) {
    auto expand = ZVArpeggiatorToolbarButton::fromNib<ZVArpeggiatorExpandButton>(Rect{{0, 0}, 40, 40});
    EXPECT_EQ(expand->titleColor(), (Color{0, 0, 0, 0}));
    EXPECT_EQ(expand->shadowOffset().x, 3);
    EXPECT_EQ(expand->shadowOffset().y, 5);
    // Draws the key anew on each call, so it shows the state the key has at that moment.
    auto bars = [&] { return filledRects(drawn(*expand), ZVArpeggiatorToolbarButton::kGlyphColour); };
    // A plus sign, a minus sign while selected.
    auto plus = bars();
    ASSERT_EQ(plus.size(), 2u);
    // The bars cross in the middle of the 40 x 40 key: 8.5 + 23 + 8.5 = 40 along the bar and 19.5
    // + 1 + 19.5 = 40 across it. Selecting the key drops one of them and leaves the minus.
    EXPECT_TRUE(sameRect(plus[0], Rect{{8.5, 19.5}, 23, 1}));
    EXPECT_TRUE(sameRect(plus[1], Rect{{19.5, 8.5}, 1, 23}));
    expand->setSelected(true);
    EXPECT_EQ(bars().size(), 1u);
    // The frame under it: stroke 0.217, grey fill; brighter while pressed.
    auto frame = drawn(*expand);
    EXPECT_EQ(only(frame, CanvasOp::stroke)[0].colour, white(0.217));
    EXPECT_EQ(filledRects(frame, Color{0.25, 0.25, 0.25, 0.4}).size(), 1u);
    expand->setHighlighted(true);
    frame = drawn(*expand);
    EXPECT_EQ(only(frame, CanvasOp::stroke)[0].colour, white(0.317));
    EXPECT_EQ(filledRects(frame, white(0.15)).size(), 1u);

    // The plain key keeps its grey title.
    auto plain = ZVArpeggiatorToolbarButton::fromNib<ZVArpeggiatorToolbarButton>(Rect{{0, 0}, 40, 40});
    EXPECT_EQ(plain->titleColor(), ZVArpeggiatorToolbarButton::kGlyphColour);

    // The cross: two 1-point strokes 10 points in from the corners.
    auto close = ZVArpeggiatorToolbarButton::fromNib<ZVArpeggiatorCloseButton>(Rect{{0, 0}, 40, 30});
    const auto strokes = only(drawn(*close), CanvasOp::stroke);
    ASSERT_EQ(strokes.size(), 2u);
    // Index 1, since stroke 0 is the key's frame. On the 40 x 30 key, 10 points off each side
    // leave a cross of 20 x 10, so it is not square on a key that is not.
    EXPECT_EQ(strokes[1].colour, ZVArpeggiatorToolbarButton::kGlyphColour);
    EXPECT_TRUE(sameRect(pathBox(strokes[1].path), Rect{{10, 10}, 20, 10}));
}

TEST(ToolbarDrawingTest, GlyphsFillTheInsetGridAndTheLockShowsItsState) {
    // The folder and the disk span the grid inside an 8-point inset (grid units, scaled by the
    // transform in effect).
    struct Case {
        const char* name;
        std::shared_ptr<ZVArpeggiatorToolbarButton> key;
        // The path is recorded in grid units before the transform, so the expected box does not
        // depend on the key's size.
        Rect grid;
        size_t subPaths;
    };
    const Case cases[] = {
        {"load", ZVArpeggiatorToolbarButton::fromNib<ZVArpeggiatorLoadButton>(Rect{{0, 0}, 48, 40}), Rect{{0, 8}, 100, 88}, 2},
        {"save", ZVArpeggiatorToolbarButton::fromNib<ZVArpeggiatorSaveButton>(Rect{{0, 0}, 48, 40}), Rect{{1, 0}, 98, 100}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fills = only(drawn(*c.key), CanvasOp::fill);
        ASSERT_EQ(fills.size(), 2u);
        const RecordedOp& glyph = fills[1];
        EXPECT_EQ(glyph.colour, ZVArpeggiatorToolbarButton::kGlyphColour);
        EXPECT_TRUE(sameRect(pathBox(glyph.path), c.grid));
        size_t moves = 0;
        // Each separate outline starts with one moveTo, so counting them gives the number of parts
        // in the glyph.
        for (const PathElement& e : glyph.path) moves += e.kind == PathElement::Kind::moveTo;
        EXPECT_EQ(moves, c.subPaths);
        // Grid point (100, 100) lands on the inset's far corner.
        const auto corner = glyph.transform.apply({100, 100});
        // The 48 x 40 key less 8 points on the far sides ends at (40, 32). The glyph area is 32 x
        // 24, so one grid unit is 0.32 wide and 0.24 high and the glyph stretches with the key.
        EXPECT_NEAR(corner.x, 40, 1e-9);
        EXPECT_NEAR(corner.y, 32, 1e-9);
    }

    auto lock = ZVArpeggiatorToolbarButton::fromNib<ZVArpeggiatorLockButton>(Rect{{0, 0}, 40, 40});
    auto lightFill = [&] { return filledRects(drawn(*lock), ZVArpeggiatorToolbarButton::kGlyphColour); };
    // The padlock is drawn last, so the final fill has its colour whatever lies beneath it.
    auto glyphColour = [&] { return only(drawn(*lock), CanvasOp::fill).back().colour; };
    EXPECT_EQ(glyphColour(), ZVArpeggiatorToolbarButton::kGlyphColour);
    EXPECT_TRUE(lightFill().empty());
    lock->setSelected(true);
    EXPECT_EQ(glyphColour(), ZVArpeggiatorLockButton::kLockedColour);
    ASSERT_EQ(lightFill().size(), 1u);
    EXPECT_TRUE(sameRect(lightFill()[0], Rect{{0, 0}, 40, 40}));
    // Selected and pressed: the dark padlock over the frame alone.
    lock->setHighlighted(true);
    EXPECT_TRUE(lightFill().empty());
    EXPECT_EQ(glyphColour(), ZVArpeggiatorLockButton::kLockedColour);
}

TEST(ToolbarDrawingTest, BracketsAreThinLinesWithFeet) {
    // Lines and feet are told apart by their alpha, 0.217 and 0.5. Each foot is 2.5 wide and
    // centred on its 0.5 wide line: in the first bracket the right line is centred at 49 + 0.25
    // and its foot at 48 + 1.25, both 49.25.
    struct Case {
        const char* name;
        std::shared_ptr<ViewNode> bracket;
        std::vector<Rect> lines, feet;
    };
    const Case cases[] = {
        {"button", std::make_shared<ZVButtonBracket>(Rect{{0, 0}, 51, 6}),
         {Rect{{1, 1}, 0.5, 5.5}, Rect{{1, 5.5}, 48.5, 0.5}, Rect{{49, 1}, 0.5, 5.5}},
         {Rect{{0, 0.5}, 2.5, 0.5}, Rect{{48, 0.5}, 2.5, 0.5}}},
        {"tempo", std::make_shared<ZVTempoButtonBracket>(Rect{{0, 0}, 67, 32}),
         {Rect{{0, 0}, 0.5, 31}, Rect{{0, 0}, 65.5, 0.5}, Rect{{65, 0}, 0.5, 31}},
         {Rect{{64, 31}, 2.5, 0.5}}},
        {"tempo dialog", std::make_shared<ZVTempoDialogBracket>(Rect{{0, 0}, 96, 26}),
         {Rect{{94, 0.5}, 0.5, 25.5}},
         {Rect{{93, 0.5}, 2.5, 0.5}, Rect{{93, 25.5}, 2.5, 0.5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ops = drawn(*c.bracket);
        // Compares rectangle by rectangle in drawing order, so a bracket that draws the same
        // pieces in another order does not match.
        auto same = [](const std::vector<Rect>& got, const std::vector<Rect>& want) {
            if (got.size() != want.size()) return false;
            for (size_t k = 0; k < got.size(); ++k)
                if (!sameRect(got[k], want[k])) return false;
            return true;
        };
        EXPECT_TRUE(same(filledRects(ops, white(0.217)), c.lines));
        EXPECT_TRUE(same(filledRects(ops, white(0.5)), c.feet));
    }
}

// ---- the arpeggiator toolbar

class ArpeggiatorToolbarTest : public ::testing::Test {
protected:
    // No device is chosen here and there is no DeviceReset; the fixture only needs the manual
    // clock and an empty queue.
    void SetUp() override {
        platform::MainQueue::shared().setMainThread();
        platform::MainQueue::shared().runUntilIdle();
    }
    void TearDown() override { platform::MainQueue::shared().runUntilIdle(); }
    void advance(double seconds) {
        clock.advanceSeconds(seconds);
        platform::MainQueue::shared().runUntilIdle();
    }
    // As in the tooltip fixture, the clock is installed before the panel is made, so the panel's
    // fades run on it from the start.
    platform::ManualClock clock{1'000'000'000};
    platform::ScopedHostClock scope{clock};
    std::shared_ptr<ZVArpeggiatorToolbarPanel> panel = ZVArpeggiatorToolbarPanel::fromInterface();
};

TEST_F(ArpeggiatorToolbarTest, FadesInAndOutAndIgnoresRepeats) {
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->alpha(), 0);
    panel->hidePanel();  // hidden already
    EXPECT_FALSE(panel->hasRunningAnimations());

    panel->showPanel();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->alpha(), 1);
    EXPECT_TRUE(panel->hasRunningAnimations());
    // 0.2 s is enough for the whole fade. Only then does the lack of a running animation after the
    // second show prove that the repeat started nothing.
    advance(0.2);
    panel->showPanel();  // shown already: no new fade
    EXPECT_FALSE(panel->hasRunningAnimations());

    panel->hidePanel();
    EXPECT_EQ(panel->alpha(), 0);
    EXPECT_FALSE(panel->isHidden());  // until the fade ends
    // The hidden flag is set by the end of the fade and not by hidePanel() itself, so it appears
    // once the clock has passed the fade and the queue has run.
    advance(0.2);
    EXPECT_TRUE(panel->isHidden());

    // Shown but transparent counts as hidden: hide does nothing.
    panel->setHidden(false);
    panel->hidePanel();
    EXPECT_FALSE(panel->hasRunningAnimations());
    EXPECT_FALSE(panel->isHidden());
}

TEST_F(ArpeggiatorToolbarTest, WithoutItsStripTheLockStillTogglesAndShowStillFades) {
    // The panel comes straight from its interface and belongs to no strip, so there is no engine
    // to lock. The key's selected state has to toggle without one.
    auto lock = panel->lockButton();
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->isSelected());
    lock->sendActions(platform::ui::ControlEvent::touchUpInside);
    EXPECT_TRUE(lock->isSelected());
    lock->sendActions(platform::ui::ControlEvent::touchUpInside);
    EXPECT_FALSE(lock->isSelected());
    panel->showPanel();
    EXPECT_EQ(panel->alpha(), 1);
}

TEST_F(ArpeggiatorToolbarTest, TheKeysStandInARowInsideThePanel) {
    auto strip = std::make_shared<ViewNode>(Rect{{0, 0}, 1024, 120});
    strip->addSubview(panel);
    // The constraints are set once the panel is in the strip, because its place is measured from
    // the strip's right edge: 1024 less kRightMargin.
    panel->updateConstraints();
    strip->layoutIfNeeded();
    const Rect f = panel->frame();
    EXPECT_EQ(f.maxX(), 1024 - ZVArpeggiatorToolbarPanel::kRightMargin);
    EXPECT_EQ(f.minY(), ZVArpeggiatorToolbarPanel::kTop);
    const Rect load = panel->loadButton()->frame(), save = panel->saveButton()->frame(), lock = panel->lockButton()->frame();
    // Strictly less, so there has to be a gap between neighbouring keys. The key frames are in the
    // panel's coordinates, which is why the last one is held against the panel's width and not its
    // right edge in the strip.
    EXPECT_LT(load.maxX(), save.minX());
    EXPECT_LT(save.maxX(), lock.minX());
    EXPECT_LE(lock.maxX(), f.width);
}
