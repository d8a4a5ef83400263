// SPDX-License-Identifier: GPL-3.0-or-later
// The widget base: common attributes, relative layout codes, tree and path look-up, hit testing,
// alpha and depth, MIDI controller output, colours and the geometry helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/MainQueue.h"
#include "RenderingRig.h"
#include "ZVDepthTest.h"
#include "ZVWidget.h"

namespace {

// Builds a widget through the same string attributes a layout supplies, so parsing and relation
// codes are exercised. The protocol object is only a weak pointer here, so a test that passes one
// must keep its own shared pointer alive.
std::shared_ptr<ZVWidget> fromAttributes(const ZVAttributes& a, std::weak_ptr<ZVWidgetIntegrationProtocol> wip = {}) {
    return ZVWidget::create(a, nullptr, std::move(wip));
}

// Builds a widget from a numeric frame with no attributes to parse. setName runs even for the
// default "", so such a widget has a name that happens to be empty, which path look-up treats
// differently from having none.
std::shared_ptr<ZVWidget> box(double x, double y, double w, double h, const std::string& name = "") {
    auto widget = ZVWidget::createWithFrame(CGRectMake(x, y, w, h), {});
    widget->setName(name);
    return widget;
}

struct WidgetTest : ::testing::Test {
    void SetUp() override { platform::MainQueue::shared().setMainThread(); }
};

}  // namespace

// Number and boolean are read separately from the same text: "Yes" is true yet counts as 0, and
// "1e999" overflows to the number 0 but is still true. Words such as "inf" and "nan" are not
// numbers, and "0x10" stops at the x, leaving 0.
TEST_F(WidgetTest, LayoutValuesReadLeadingNumbersAndBooleans) {
    struct Case {
        const char* text;
        double number;
        bool boolean;
    } cases[] = {
        {"12.5px", 12.5, true}, {"-20", -20, true}, {"+3", 3, true},   {"abc", 0, false}, {"", 0, false},
        {"1e2x", 100, true},    {"inf", 0, false},   {"nan", 0, false}, {"0x10", 0, false}, {"  007", 7, true},
        {"Yes", 0, true},       {"true", 0, true},   {"no", 0, false},  {"-0", 0, false},  {"1e999", 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(zvLeadingNumber(c.text), c.number) << c.text;
        EXPECT_EQ(zvBoolValue(c.text), c.boolean) << c.text;
    }
}

// Text goes in and typed properties come out. An unknown attribute is ignored and an unreadable
// number becomes 0, so neither stops the widget from being created.
TEST_F(WidgetTest, CommonAttributesAndDefaults) {
    auto w = fromAttributes({{"name", "knob"},
                             {"orientation", "landscape"},
                             {"x", "10"},
                             {"y", "20"},
                             {"width", "30"},
                             {"height", "40"},
                             {"z", "2.5"},
                             {"alpha", "1.5"},
                             {"hidden", "YES"},
                             {"touchOutsetLeft", "4"},
                             {"link", "other"},
                             {"unknownAttribute", "ignored"},
                             {"focusOffsetWidth", "not a number"}});
    EXPECT_EQ(w->name(), "knob");
    EXPECT_EQ(w->orientation(), 2u);
    EXPECT_EQ(w->frame(), CGRectMake(10, 20, 30, 40));
    // The left outset moves the edge and widens the frame by the same amount: x is 10 - 4 = 6 and
    // width 30 + 4 = 34, so the right edge stays at 40.
    EXPECT_EQ(w->touchFrame(), CGRectMake(6, 20, 34, 40));
    // The unreadable focusOffsetWidth counts as 0, so the focus frame equals the plain frame.
    EXPECT_EQ(w->focusFrame(), CGRectMake(10, 20, 30, 40));
    EXPECT_FLOAT_EQ(w->zPosition(), 2.5f);
    EXPECT_FLOAT_EQ(float(w->alpha()), 1.5f);  // the layout value is kept unclamped
    EXPECT_TRUE(w->isHidden());
    EXPECT_TRUE(w->linkedPrimary());
    EXPECT_EQ(w->linkedValue(), "other");
    // -1 lies outside the 0 to 16383 range of sent values, so it cannot be mistaken for a value
    // already sent.
    EXPECT_EQ(w->lastMidiValue(), -1);
    EXPECT_EQ(w->tag(), 0);

    auto plain = fromAttributes({});
    EXPECT_FALSE(plain->hasName());
    EXPECT_EQ(plain->orientation(), 3u);
    EXPECT_TRUE(plain->userInteractionEnabled());
    EXPECT_FLOAT_EQ(float(plain->alpha()), 1.0f);
    EXPECT_TRUE(box(0, 0, 1, 1)->hasName());  // code-built widgets carry the empty name
}

// Position codes run 1 to 9 for percentages with two anchor letters and 10 to 18 for plain
// offsets, so "10%Cc" is 5 and "0Cc" is 14. Sizes use 1 to 4 for the forms without anchors
// (percent, signed, and the two taken from the other dimension), which shifts the anchored codes
// up by 4: "3Rr" is 18 as x but 22 as width.
TEST_F(WidgetTest, RelationCodesBySuffix) {
    struct Case {
        const char* key;
        const char* value;
        int code;
    } cases[] = {
        {"x", "10%Ll", 1},   {"x", "10%Cc", 5},  {"x", "10%Rr", 9},   {"x", "10Ll", 10},  {"x", "0Cc", 14},
        {"x", "3Rr", 18},    {"x", "12", 0},     {"y", "5%Tt", 1},    {"y", "5%Mm", 5},   {"y", "5Bb", 18},
        {"y", "5", 0},       {"width", "50%Ll", 5}, {"width", "100%h", 3}, {"width", "3Rr", 22}, {"width", "8h", 4},
        {"width", "50%", 1}, {"width", "-20", 2},   {"width", "+4", 2},    {"width", "7", 0},    {"height", "100%w", 3},
        {"height", "2w", 4}, {"height", "5%Bb", 13}, {"height", "1Tt", 14}, {"height", "25%", 1}, {"height", "-1", 2},
    };
    for (const auto& c : cases) {
        auto w = fromAttributes({{c.key, c.value}});
        const std::string key = c.key;
        const int got = key == "x" ? w->xRelation() : key == "y" ? w->yRelation() : key == "width" ? w->widthRelation() : w->heightRelation();
        EXPECT_EQ(got, c.code) << c.key << "=" << c.value;
    }
}

// In a position the capital letter names the widget's own anchor and the small one the
// reference's. "5Rr" puts the right edge 5 past the parent's right edge: 100 + 200 + 5 - 20 = 285.
// "50%Mt" puts the middle half the parent's height below its top: 50 + 50 - 5 = 95. A signed size
// is added to the parent's, so "-20" gives 200 - 20 = 180.
TEST_F(WidgetTest, RelativeFramesAgainstTheParent) {
    struct Case {
        ZVAttributes attributes;
        CGRect frame;
    } cases[] = {
        // 10 %Cc: the centre on the parent's centre plus 10 % of its width.
        {{{"x", "10%Cc"}, {"width", "20"}, {"y", "0"}, {"height", "10"}}, CGRectMake(100 + 100 + 20 - 10, 0, 20, 10)},
        {{{"x", "0Cc"}, {"width", "20"}, {"height", "10"}}, CGRectMake(100 + 100 - 10, 0, 20, 10)},
        {{{"x", "5Rr"}, {"width", "20"}, {"height", "10"}}, CGRectMake(100 + 200 + 5 - 20, 0, 20, 10)},
        {{{"width", "-20"}, {"height", "10"}}, CGRectMake(0, 0, 180, 10)},
        {{{"width", "50%"}, {"height", "10"}}, CGRectMake(0, 0, 100, 10)},
        {{{"width", "100%h"}, {"height", "30"}}, CGRectMake(0, 0, 30, 30)},
        {{{"width", "40"}, {"height", "50%w"}}, CGRectMake(0, 0, 40, 20)},
        {{{"width", "40"}, {"height", "-10"}}, CGRectMake(0, 0, 40, 90)},
        {{{"width", "40"}, {"height", "25%"}}, CGRectMake(0, 0, 40, 25)},
        {{{"y", "0Bb"}, {"width", "4"}, {"height", "10"}}, CGRectMake(0, 50 + 100 - 10, 4, 10)},
        {{{"y", "50%Mt"}, {"width", "4"}, {"height", "10"}}, CGRectMake(0, 50 + 50 - 5, 4, 10)},
        // Width from the distance between the x reference's left edge and the width reference's right edge.
        {{{"width", "50%Lr"}, {"height", "10"}}, CGRectMake(0, 0, 100, 10)},
        {{{"width", "5Cr"}, {"height", "10"}}, CGRectMake(0, 0, 105, 10)},
    };
    // Each case gets a new parent, so no frame carries over. The child is checked straight after
    // addSubWidget, which therefore has to resolve the relative values itself.
    for (const auto& c : cases) {
        auto parent = box(100, 50, 200, 100, "panel");
        auto child = fromAttributes(c.attributes);
        parent->addSubWidget(child);
        EXPECT_EQ(child->frame(), c.frame) << c.attributes.begin()->first << "=" << c.attributes.begin()->second;
    }
}

TEST_F(WidgetTest, ReferencesNameEarlierSiblingsAndFailOnLaterOnes) {
    auto parent = box(0, 0, 400, 400, "panel");
    auto first = box(10, 20, 100, 50, "first");
    parent->addSubWidget(first);
    // Both axes refer to the sibling, not the panel: the right edge lies 5 past first's right
    // edge, and the vertical middles coincide.
    auto second = fromAttributes({{"x", "5Rr"}, {"xReference", "first"}, {"width", "30"}, {"y", "0Mm"}, {"yReference", "first"}, {"height", "10"}});
    parent->addSubWidget(second);
    EXPECT_EQ(second->frame(), CGRectMake(10 + 100 + 5 - 30, 20 + 25 - 5, 30, 10));

    // References are resolved while the widget is being added, so a sibling that would come later
    // cannot be found and the call throws.
    auto forward = fromAttributes({{"name", "early"}, {"x", "0Ll"}, {"xReference", "later"}, {"width", "1"}});
    try {
        parent->addSubWidget(forward);
        FAIL() << "a reference to a widget that does not exist yet must raise";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Couldn't find x reference widget 'later' for relative positioning (path='panel.early')");
    }
    // The rejected widget must not stay in the child list: only first and second remain.
    EXPECT_EQ(parent->subwidgets().size(), 2u);
}

// Two siblings that refer to each other would recurse without end if each update simply followed
// its reference. The update has to stop, log the problem and leave finite coordinates; the exact
// positions are deliberately not checked.
TEST_F(WidgetTest, ReferenceCycleEndsWithALogLine) {
    LogCatcher log;
    auto parent = box(0, 0, 400, 400, "panel");
    auto a = box(10, 0, 50, 10, "a");
    parent->addSubWidget(a);
    auto b = fromAttributes({{"name", "b"}, {"x", "0Rl"}, {"xReference", "a"}, {"width", "20"}, {"height", "10"}});
    parent->addSubWidget(b);
    // a now follows b, which follows a.
    a->setXReference("b");
    a->setXRelation(12);
    b->updateFrame();
    const CGRect fb = b->frame(), fa = a->frame();
    EXPECT_TRUE(std::isfinite(fa.origin.x) && std::isfinite(fb.origin.x));
    EXPECT_TRUE(log.hasPrefix("!!! Couldn't find x reference widget"));
}

TEST_F(WidgetTest, RootWithReferenceUsesTheViewRectangle) {
    // The catcher has to exist before the widget, because the message is logged while the root is
    // being created.
    LogCatcher log;
    auto root = fromAttributes({{"x", "0Ll"}, {"xReference", "nothing"}, {"width", "10"}, {"height", "10"}});
    // With no parent to search, the failed reference is logged instead of thrown, and the left
    // edge falls back to 0.
    EXPECT_EQ(root->frame().origin.x, 0);
    EXPECT_TRUE(log.has("!!! Can't specify x reference widget 'nothing' for relative positioning on root widget"));
}

TEST_F(WidgetTest, MovingAParentMovesRelativeChildrenOnly) {
    auto parent = box(0, 0, 100, 100, "p");
    auto relative = fromAttributes({{"x", "10Ll"}, {"y", "0Tt"}, {"width", "10"}, {"height", "10"}});
    auto absolute = box(5, 5, 10, 10, "abs");
    parent->addSubWidget(relative);
    parent->addSubWidget(absolute);
    EXPECT_EQ(relative->frame().origin.x, 10);
    parent->setFrame(CGRectMake(50, 60, 100, 100));
    // The relative child is laid out again from the parent's new origin: 50 + 10 and 60 + 0. The
    // absolute child keeps its numbers, since child frames share the parent's coordinate space and
    // are not offsets from it.
    EXPECT_EQ(relative->frame().origin, (CGPoint{60, 60}));
    EXPECT_EQ(absolute->frame().origin, (CGPoint{5, 5}));

    // With true as second argument the move carries absolute children along by the same distance.
    // The parent goes from (50, 60) to (0, 0), so (5, 5) becomes (-45, -55).
    parent->setLocation(CGPoint{0, 0}, true);
    EXPECT_EQ(absolute->frame().origin, (CGPoint{-45, -55}));
    EXPECT_EQ(parent->frame().origin, (CGPoint{0, 0}));
}

TEST_F(WidgetTest, PathLookupThroughUnnamedContainers) {
    LogCatcher log;
    auto root = box(0, 0, 10, 10, "synth");
    auto panel = box(0, 0, 10, 10, "panel");
    auto group = fromAttributes({});  // no name: transparent
    auto knob = box(0, 0, 1, 1, "knob");
    root->addSubWidget(panel);
    panel->addSubWidget(group);
    group->addSubWidget(knob);
    // The search path starts below the widget being asked, so "synth" is left out here, while
    // absolutePath includes it. The unnamed group adds no segment to either.
    EXPECT_EQ(root->widgetWithPath("panel.knob"), knob);
    EXPECT_EQ(knob->absolutePath(), "synth.panel.knob");

    auto emptyNamed = box(0, 0, 1, 1, "");
    auto hidden = box(0, 0, 1, 1, "deep");
    panel->addSubWidget(emptyNamed);
    emptyNamed->addSubWidget(hidden);
    EXPECT_EQ(root->widgetWithPath("panel.deep"), nullptr);  // the empty name is a name
    EXPECT_TRUE(log.hasPrefix("Couldn't find widget with path panel.deep inside"));
    // Passing true makes a failed look-up silent, which shows as an unchanged line count.
    const size_t logged = log.lines.size();
    EXPECT_EQ(root->widgetWithPath("missing", true), nullptr);
    EXPECT_EQ(log.lines.size(), logged);

    // Among equal paths the last in list order wins.
    auto twin = box(0, 0, 1, 1, "knob");
    panel->addSubWidget(twin);
    EXPECT_EQ(root->widgetWithPath("panel.knob"), twin);
    // The count includes the root itself: root, panel, group, both knobs, the empty-named widget
    // and its child.
    EXPECT_EQ(root->widgetsWithKindOfClass<ZVWidget>().size(), 7u);
    EXPECT_TRUE(root->widgetsWithKindOfClass<ZVDepthTest>().empty());
}

// The frames of a (10 to 60) and b (30 to 80) overlap at (40, 40), (15, 15) lies only in a, and
// (70, 70) only in b. Each block changes one flag and probes these points; state carries on from
// block to block, so their order matters.
TEST_F(WidgetTest, HitTestingOrderFlagsAndDepth) {
    auto root = box(0, 0, 100, 100, "root");
    auto a = box(10, 10, 50, 50, "a");
    auto b = box(30, 30, 50, 50, "b");
    root->addSubWidget(a);
    root->addSubWidget(b);
    EXPECT_EQ(root->hitTest({40, 40}), b);  // equal z: the later sibling
    EXPECT_EQ(root->hitTest({15, 15}), a);
    EXPECT_EQ(root->hitTest({95, 95}), root);
    EXPECT_EQ(root->hitTest({150, 150}), nullptr);
    // A higher z beats the later place in the child list; it is put back to 0 below so that order
    // decides again.
    a->setZPosition(1);
    EXPECT_EQ(root->hitTest({40, 40}), a);
    a->setZPosition(0);

    // An overlay is not hit itself, but its children still are. inner covers 35 up to but not
    // including 40, so (40, 40) misses it and falls through to a, while (36, 36) hits it.
    b->setOverlay(true);
    auto inner = box(35, 35, 5, 5, "inner");
    b->addSubWidget(inner);
    EXPECT_EQ(root->hitTest({40, 40}), a);
    EXPECT_EQ(root->hitTest({36, 36}), inner);
    b->setOverlay(false);
    // Interaction pass gives the same results as overlay, through a separate flag.
    b->setUserInteractionPass(true);
    EXPECT_EQ(root->hitTest({40, 40}), a);
    EXPECT_EQ(root->hitTest({36, 36}), inner);
    b->setUserInteractionPass(false);

    b->setHidden(true);
    EXPECT_EQ(root->hitTest({40, 40}), a);
    // This flag makes a hidden widget hittable again, but disabling interaction below still
    // overrides it.
    b->setActiveWhenHidden(true);
    EXPECT_EQ(root->hitTest({70, 70}), b);
    b->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({70, 70}), root);
    // The predicate can refuse a widget; the search then goes on to the next candidate, here the
    // root.
    EXPECT_EQ(root->hitTest({15, 15}, [&](ZVWidget& w) { return &w != a.get(); }), root);

    // The outset grows the touch area to 5 through 65, so (7, 7) hits a although it lies outside
    // its frame.
    a->setTouchOutset(5, 5, 5, 5);
    EXPECT_EQ(root->hitTest({7, 7}), a);
}

// Effective alpha is the product along the parents (0.5 * 0.5 = 0.25) and effective depth the sum
// (2 + 3 = 5). Unlike the layout attribute, setAlpha limits 1.5 to 1, and NaN becomes 0.
TEST_F(WidgetTest, AlphaAndDepthCompose) {
    auto parent = box(0, 0, 10, 10, "p");
    auto child = box(0, 0, 1, 1, "c");
    parent->addSubWidget(child);
    parent->setAlpha(1.5f);
    EXPECT_FLOAT_EQ(float(parent->alpha()), 1.0f);
    parent->setAlpha(0.5f);
    child->setAlpha(0.5f);
    EXPECT_FLOAT_EQ(child->realAlpha(), 0.25f);
    parent->setAlpha(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(float(parent->alpha()), 0.0f);
    parent->setZPosition(2);
    child->setZPosition(3);
    EXPECT_FLOAT_EQ(child->realZPosition(), 5.0f);
}

TEST_F(WidgetTest, MidiSevenAndFourteenBit) {
    // Held here for the whole test, because the widget refers to it only weakly.
    auto screen = std::make_shared<TestScreen>();
    auto w = fromAttributes({{"name", "cutoff"}}, screen);
    w->setTag(4);
    // Controllers are looked up by tag: tag 4 sends on controller 20.
    screen->facade.controllers[4] = 20;
    using S = RecordingFacade::Sent;

    w->sendMidiWithValue(0.2);     // 3276
    w->sendMidiWithValue(0.2001);  // 3278: the same top seven bits
    // Values scale to 0 to 16383 and truncate. In seven-bit mode only the top bits go out: 3276
    // and 3278 both shift down to 25, so the second call sends nothing. 176 is the control change
    // status byte for the first channel.
    EXPECT_EQ(screen->facade.sent, (std::vector<S>{{176, 20, 25}}));
    screen->facade.sent.clear();
    w->sendMidiWithValue(0.5);     // 8191
    w->sendMidiWithValue(0.5001);  // 8193
    // 8191 is 63 * 128 + 127 and 8193 is 64 * 128 + 1, so this tiny step crosses a seven-bit
    // boundary and both values are sent.
    EXPECT_EQ(screen->facade.sent, (std::vector<S>{{176, 20, 63}, {176, 20, 64}}));
    screen->facade.sent.clear();
    w->sendMidiWithValue(0.5001);
    EXPECT_TRUE(screen->facade.sent.empty());
    // Forgetting the last value lets the same position be sent again.
    w->resetLastMidiValue();
    w->sendMidiWithValue(0.5001);
    EXPECT_EQ(screen->facade.sent.size(), 1u);

    screen->facade.sent.clear();
    screen->facade.fine[4] = true;
    w->sendMidiWithValue(0.5);  // 8191
    w->sendMidiWithValue(0.5);
    w->sendMidiWithValue(2.0);  // clamped: 16383
    w->sendMidiWithValue(std::numeric_limits<double>::quiet_NaN());  // taken as 0
    // In fine mode a change sends the top seven bits on controller 20 and the low seven on 20 + 32
    // = 52. Both go out even if one half is unchanged, as with the second 127 on 52; the repeated
    // 0.5 sends nothing.
    EXPECT_EQ(screen->facade.sent, (std::vector<S>{{176, 20, 63}, {176, 52, 127}, {176, 20, 127}, {176, 52, 127}, {176, 20, 0}, {176, 52, 0}}));

    screen->facade.sent.clear();
    screen->facade.sendKnobsSwitches = false;
    // Without this reset, silence could come from the repeat check instead of the switched-off
    // setting.
    w->resetLastMidiValue();
    w->sendMidiWithValue(0.3);
    w->sendMidi();
    screen->facade.sendKnobsSwitches = true;
    w->setTag(5);  // no controller bound
    w->sendMidiWithValue(0.9);
    EXPECT_TRUE(screen->facade.sent.empty());
}

TEST_F(WidgetTest, ConfigurePostsOneTickPerWidget) {
    auto screen = std::make_shared<TestScreen>();
    int ticks = 0;
    screen->centre.addObserver(ZVTickNotification, [&](const platform::Notification&) { ++ticks; });
    auto root = fromAttributes({{"name", "r"}}, screen);
    root->addSubWidget(fromAttributes({{"name", "a"}}, screen));
    root->addSubWidget(fromAttributes({{"name", "b"}}, screen));
    LogCatcher log;
    // Rendering before configure must only log a complaint, even with a null argument.
    root->render(0, nullptr, CGRect{});
    EXPECT_TRUE(log.has("!!! Widget was initialized but not configured for use with renderer (path='r', tag=0d)."));
    root->configure(nullptr);
    // One call on the root reaches both children, giving three ticks. The observer was added
    // before any widget existed, so a tick posted by creating, adding or rendering would also show
    // up here.
    EXPECT_EQ(ticks, 3);
}

TEST_F(WidgetTest, TooltipDefaults) {
    auto w = box(0, 0, 1, 1, "drive");
    EXPECT_EQ(w->tooltipLegend(), "drive");
    EXPECT_EQ(w->tooltipValue(), "0");
}

TEST_F(WidgetTest, Colours) {
    ResourceFolder resources;
    // The current facts are copied and extended, so the other entries survive setFacts.
    ZVDeviceFacts facts = ZVDevice::facts();
    facts.namedColors["#abc"] = ZVColor{0.1, 0.2, 0.3, 1};
    ZVDevice::setFacts(facts);
    const ZVColor c = ZVWidget::colorWithString(std::string("#FFA0c8"));
    EXPECT_DOUBLE_EQ(c.red, 1.0);
    EXPECT_DOUBLE_EQ(c.green, 160.0 / 255);
    EXPECT_DOUBLE_EQ(c.blue, 200.0 / 255);
    // "#abc" is found as a whole string among the named colours, not expanded as short hex. The
    // unregistered "#abd" therefore falls back to opaque black, as does null.
    EXPECT_EQ(ZVWidget::colorWithString(std::string("#abc")), (ZVColor{0.1, 0.2, 0.3, 1}));
    EXPECT_EQ(ZVWidget::colorWithString(std::string("#abd")), (ZVColor{0, 0, 0, 1}));
    EXPECT_EQ(ZVWidget::colorWithString(nullptr), (ZVColor{0, 0, 0, 1}));
    EXPECT_DOUBLE_EQ(ZVWidget::colorValueWithString("zz"), 0);
    // A single digit is not read as hex 15; like the invalid "zz" it gives 0.
    EXPECT_DOUBLE_EQ(ZVWidget::colorValueWithString("f"), 0);
}

TEST_F(WidgetTest, GeometryHelpers) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_DOUBLE_EQ(CGPointsDistance({0, 0}, {3, 4}), 5);
    // Parallel lines that never meet give infinity in both coordinates, so a caller has to check
    // for it before using the point.
    const CGPoint parallel = CGLinesIntersectAtPoint(CGLineMake({0, 0}, {1, 0}), CGLineMake({0, 1}, {1, 1}));
    EXPECT_EQ(parallel, (CGPoint{inf, inf}));
    // A shared end point counts as an intersection.
    EXPECT_EQ(CGLinesIntersectAtPoint(CGLineMake({0, 0}, {2, 2}), CGLineMake({2, 2}, {4, 0})), (CGPoint{2, 2}));
    EXPECT_EQ(CGLinesIntersectAtPoint(CGLineMake({0, 0}, {2, 2}), CGLineMake({0, 2}, {2, 0})), (CGPoint{1, 1}));
    // Identical segments have no single crossing, and the midpoint of the shared stretch is
    // returned.
    EXPECT_EQ(CGLinesIntersectAtPoint(CGLineMake({0, 0}, {2, 0}), CGLineMake({0, 0}, {2, 0})), (CGPoint{1, 0}));
    // The point with the smaller x is chosen, and on equal x the one with the smaller y.
    EXPECT_EQ(referencePt({1, 5}, {2, 0}), (CGPoint{1, 5}));
    EXPECT_EQ(referencePt({1, 5}, {1, 3}), (CGPoint{1, 3}));
}
