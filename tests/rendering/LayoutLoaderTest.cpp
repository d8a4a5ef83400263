// SPDX-License-Identifier: GPL-3.0-or-later
// Layout files: look-up, comments, includes (nested, in capitals, refused cycles), Scale and
// Offset contexts, roots by orientation, unknown elements, the element registry, bad input.

#include <gtest/gtest.h>

#include <chrono>

#include "HostileTexts.h"
#include "RenderingRig.h"
#include "ZVDepthTest.h"
#include "ZVLayoutElements.h"
#include "ZVMetalViewRenderer.h"
#include "ZVWidget.h"
#include "foundation/MainQueue.h"

namespace {

struct LayoutLoaderTest : ::testing::Test {
    void SetUp() override { platform::MainQueue::shared().setMainThread(); }

    std::shared_ptr<ZVMetalViewRenderer> load(const std::string& file) {
        return ZVMetalViewRenderer::createWithXMLFile(file, device, 0, screen);
    }
    std::shared_ptr<ZVMetalViewRenderer> loadText(const std::string& text) {
        resources.write("Layout.xml", text);
        return load("Layout.xml");
    }

    ResourceFolder resources;
    std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
};

std::vector<std::string> names(const ZVMetalViewRenderer::RootMap& map) {
    std::vector<std::string> out;
    for (auto& [name, root] : map) out.push_back(name);
    return out;
}

}  // namespace

TEST_F(LayoutLoaderTest, FixtureWithIncludesScalesOffsetsAndOrientations) {
    for (const char* f : {"Main.xml", "Panel.xml", "Knobs.xml"}) resources.copyFixture(f);
    LogCatcher log;
    auto r = load("Main.xml");
    ASSERT_TRUE(r->initedFromXML());
    EXPECT_EQ(names(r->portraitRootWidgets()), (std::vector<std::string>{"synth", "tall", "twice"}));
    EXPECT_EQ(names(r->landscapeRootWidgets()), (std::vector<std::string>{"synth", "twice", "wide"}));
    auto synth = r->portraitRootWidgets().at("synth");
    EXPECT_EQ(r->landscapeRootWidgets().at("synth"), synth);  // one object in both maps
    EXPECT_EQ(r->portraitRootWidgets().at("twice")->frame().origin.x, 5);  // the later root wins

    // Scale contexts do not combine; after the inner one closes the outer applies again.
    EXPECT_EQ(synth->widgetWithPath("half")->frame(), CGRectMake(5, 10, 50, 100));
    EXPECT_EQ(synth->widgetWithPath("double")->frame(), CGRectMake(20, 10, 200, 100));
    EXPECT_EQ(synth->widgetWithPath("halfAgain")->frame(), CGRectMake(5, 10, 50, 100));
    // An Offset with only x; a widget without x and y sits at the offset.
    EXPECT_EQ(synth->widgetWithPath("shifted")->frame(), CGRectMake(7, 0, 5, 5));
    // An unknown element is transparent.
    EXPECT_NE(synth->widgetWithPath("throughUnknown"), nullptr);
    EXPECT_EQ(synth->widgetWithPath("throughUnknown")->superwidget(), synth);
    // The include in capitals with a blank before "/" is expanded, and its own include too.
    auto panel = synth->widgetWithPath("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->frame(), CGRectMake(0, 0, 390, 150));
    EXPECT_EQ(synth->widgetWithPath("panel.knob2")->frame(), CGRectMake(10 + 20 + 5 - 20, 10, 20, 20));
    // Neither the include inside the comment nor the one with blanks around "=" was looked for.
    EXPECT_FALSE(log.hasPrefix("Couldn't find included layout file"));
    EXPECT_EQ(ZVMetalViewRenderer::rendererCount(), 1);
    r.reset();
    EXPECT_EQ(ZVMetalViewRenderer::rendererCount(), 0);
}

TEST_F(LayoutLoaderTest, ObjectListsFollowTheOrientation) {
    for (const char* f : {"Main.xml", "Panel.xml", "Knobs.xml"}) resources.copyFixture(f);
    auto r = load("Main.xml");
    EXPECT_EQ(r->orientation(), 1);
    EXPECT_EQ(r->metalObjectArray().size(), 3u);
    ZVMetalViewRenderer::setInterfaceOrientation(3);
    auto view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 100, 100), device);
    r->reshape(view.get());
    EXPECT_EQ(r->orientation(), 3);
    EXPECT_EQ(r->rootWidgets().count("wide"), 1u);
    EXPECT_EQ(r->metalObjectArray().size(), 3u);
    ZVMetalViewRenderer::setInterfaceOrientation(1);
}

TEST_F(LayoutLoaderTest, MissingFilesLeaveNoRoots) {
    LogCatcher log;
    auto r = load("Nothing.xml");
    EXPECT_TRUE(log.has("Couldn't find layout file Nothing.xml."));
    EXPECT_TRUE(r->portraitRootWidgets().empty());
    EXPECT_TRUE(r->initedFromXML());

    resources.write("Inner.xml", "<View name=\"x\"/><!-- <Include file=\"Gone.xml\"/> -->");
    auto r2 = loadText("<UI><View name=\"a\"/><Include file=\"Inner.xml\"/></UI>");
    // Included text keeps its comments until the parse, so the directive inside is expanded.
    EXPECT_TRUE(log.has("Couldn't find included layout file Gone.xml."));
    EXPECT_TRUE(r2->portraitRootWidgets().empty());
}

TEST_F(LayoutLoaderTest, SelfIncludesAreRefused) {
    LogCatcher log;
    resources.write("Loop.xml", "<View name=\"loop\"/><Include file=\"Loop.xml\"/>");
    resources.write("A.xml", "<View name=\"a\"/><Include file=\"B.xml\"/>");
    resources.write("B.xml", "<View name=\"b\"/><Include file=\"A.xml\"/>");
    auto r = loadText("<UI><Include file=\"Loop.xml\"/><Include file=\"A.xml\"/></UI>");
    EXPECT_TRUE(log.has("Refusing to include layout file Loop.xml inside itself."));
    EXPECT_TRUE(log.has("Refusing to include layout file A.xml inside itself."));
    EXPECT_EQ(names(r->portraitRootWidgets()), (std::vector<std::string>{"a", "b", "loop"}));

    auto direct = load("Loop.xml");
    EXPECT_EQ(names(direct->portraitRootWidgets()), (std::vector<std::string>{"loop"}));
}

TEST_F(LayoutLoaderTest, ForwardReferencesSkipTheWidget) {
    LogCatcher log;
    auto r = loadText(
        "<View name=\"p\" width=\"100\" height=\"100\">"
        "  <View name=\"early\" x=\"0Ll\" xReference=\"late\" width=\"5\" height=\"5\">"
        "    <View name=\"orphan\" width=\"1\" height=\"1\"/>"
        "  </View>"
        "  <View name=\"late\" x=\"3\" width=\"5\" height=\"5\"/>"
        "  <View name=\"after\" x=\"0Lr\" xReference=\"late\" width=\"5\" height=\"5\"/>"
        "</View>");
    auto p = r->portraitRootWidgets().at("p");
    EXPECT_EQ(p->widgetWithPath("early", true), nullptr);
    EXPECT_TRUE(log.has(
        "!!! Skipping layout element View: Couldn't find x reference widget 'late' for relative positioning (path='p.early')"));
    // The skipped widget's contents join the enclosing widget; later siblings load as usual.
    ASSERT_NE(p->widgetWithPath("orphan", true), nullptr);
    EXPECT_EQ(p->widgetWithPath("orphan")->superwidget(), p);
    EXPECT_EQ(p->widgetWithPath("after")->frame().origin.x, 8);
}

TEST_F(LayoutLoaderTest, BadInputFamilies) {
    LogCatcher log;
    struct Case {
        const char* text;
        std::vector<std::string> roots;
    } cases[] = {
        // Malformed XML: what was built before the error stays.
        {"<UI><View name=\"a\"/><View name=\"b\" <oops></UI>", {"a"}},
        {"<UI><View name=\"a\"><View name=\"b\"/></UI>", {"a"}},
        {"not xml at all", {}},
        {"", {}},
        {"<UI><View name=\"a\" x=\"\xff\xfe\"/></UI>", {}},
        // Unknown attributes and numbers that do not parse are ignored or read as 0.
        {"<View name=\"n\" x=\"abc\" width=\"--3\" height=\"1e999\" alpha=\"nan\" z=\"inf\" colour=\"red\"/>", {"n"}},
        // An element name matched with another case is not in the table.
        {"<view name=\"lower\"/>", {}},
        // Deep nesting of unknown elements.
        {"<a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a>"
         "<View name=\"deep\"/>"
         "</a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a>",
         {"deep"}},
    };
    for (const auto& c : cases) {
        auto r = loadText(c.text);
        EXPECT_EQ(names(r->portraitRootWidgets()), c.roots) << c.text;
    }
    auto r = loadText("<View name=\"n\" x=\"abc\" width=\"--3\" height=\"1e999\" alpha=\"nan\" z=\"inf\"/>");
    auto n = r->portraitRootWidgets().at("n");
    EXPECT_EQ(n->frame(), CGRectMake(0, 0, 0, 0));
    EXPECT_FLOAT_EQ(float(n->alpha()), 0.0f);
    EXPECT_FLOAT_EQ(n->zPosition(), 0.0f);
}

TEST_F(LayoutLoaderTest, NoIntegrationObjectCreatesNoWidget) {
    auto r = ZVMetalViewRenderer::createWithXMLFile("Layout.xml", device, 0, {});
    resources.write("Layout.xml", "<View name=\"a\"/>");
    auto again = ZVMetalViewRenderer::createWithXMLFile("Layout.xml", device, 0, {});
    EXPECT_TRUE(again->portraitRootWidgets().empty());
}

TEST_F(LayoutLoaderTest, DepthTestAndPluggedClasses) {
    auto r = loadText(
        "<UI><DepthTest compare=\"Less\"/><DepthTest compare=\"Greater\"/>"
        "<View name=\"v\"><DepthTest compare=\"less\"/><Gauge name=\"k\"><View name=\"inside\"/></Gauge></View></UI>");
    auto depth = std::dynamic_pointer_cast<ZVDepthTest>(r->portraitRootWidgets().at(""));
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->compareFuction(), 4u);  // the later root of the empty name replaced the first
    EXPECT_EQ(r->landscapeRootWidgets().at(""), depth);
    auto v = r->portraitRootWidgets().at("v");
    EXPECT_EQ(std::dynamic_pointer_cast<ZVDepthTest>(v->subwidgets().at(0))->compareFuction(), 7u);
    // "Gauge" names no class: nothing is made and its contents join the enclosing widget.
    EXPECT_EQ(v->widgetWithPath("k", true), nullptr);
    EXPECT_EQ(v->widgetWithPath("inside")->superwidget(), v);

    struct GaugeStandIn : ZVWidget {
        using ZVWidget::ZVWidget;
    };
    ZVLayoutElements::registerElement("Gauge", "ZVGaugeWidget",
                                      [](const ZVAttributes& a, ZVMetalViewRenderer* renderer, std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
        auto w = std::make_shared<GaugeStandIn>(std::move(wip));
        w->initWithXMLAttributes(a, renderer);
        return std::shared_ptr<ZVWidget>(w);
    });
    auto plugged = load("Layout.xml");
    auto k = plugged->portraitRootWidgets().at("v")->widgetWithPath("k");
    EXPECT_NE(std::dynamic_pointer_cast<GaugeStandIn>(k), nullptr);
    EXPECT_NE(k->widgetWithPath("inside"), nullptr);
    ZVLayoutElements::unregisterElement("Gauge");
    EXPECT_EQ(ZVLayoutElements::xmlElementToClass().size(), 43u);
}

TEST_F(LayoutLoaderTest, RootsPlacedForBothOrientationsAreConfiguredOnce) {
    int ticks = 0;
    screen->centre.addObserver(ZVTickNotification, [&](const platform::Notification&) { ++ticks; });
    auto r = loadText("<UI><View name=\"both\"><View/></View><View name=\"p\" orientation=\"portrait\"/>"
                      "<View name=\"l\" orientation=\"landscape\"/></UI>");
    auto view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 100, 100), device);
    EXPECT_TRUE(r->configure(view.get()));
    EXPECT_EQ(ticks, 4);
}

TEST_F(LayoutLoaderTest, IncludesThatMultiplyWithoutEndAreRefused) {
    LogCatcher log;
    std::string sixteen;
    for (int level = 0; level < 8; ++level) {
        sixteen.clear();
        for (int i = 0; i < 16; ++i) sixteen += "<Include file=\"F" + std::to_string(level + 1) + ".xml\"/>";
        resources.write("F" + std::to_string(level) + ".xml", sixteen);
    }
    resources.write("F8.xml", "<View name=\"leaf\"/>" + std::string(1000, ' '));
    auto r = loadText("<UI><Include file=\"F0.xml\"/></UI>");
    EXPECT_TRUE(r->portraitRootWidgets().empty());
    EXPECT_TRUE(log.hasPrefix("Layout includes grow beyond"));
}

TEST_F(LayoutLoaderTest, DepthStateThatCannotBeMadeIsLoggedOnce) {
    LogCatcher log;
    auto depth = std::static_pointer_cast<ZVDepthTest>(ZVDepthTest::create({{"compare", "Never"}}, nullptr, {}));
    EXPECT_EQ(depth->compareFuction(), 0u);
    EXPECT_FALSE(depth->isHidden());
    EXPECT_EQ(depth->alpha(), 1.0);
    depth->configure(nullptr);  // no renderer, no device: no state
    EXPECT_TRUE(log.has(">> ERROR: Failed creating a depth stencil descriptor!"));
    EXPECT_EQ(depth->depthState(), nullptr);
    depth->render(0, nullptr, CGRect{});  // draws nothing, sets nothing

    auto r = loadText("<DepthTest compare=\"LessEqual\"/>");
    auto view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 10, 10), device);
    r->configure(view.get());
    auto made = std::static_pointer_cast<ZVDepthTest>(r->portraitRootWidgets().at(""));
    ASSERT_NE(made->depthState(), nullptr);
    EXPECT_EQ(made->depthState()->descriptor().depthCompareFunction, platform::gpu::CompareFunction::LessEqual);
    EXPECT_TRUE(made->depthState()->descriptor().depthWriteEnabled);
}

// Shapes made to stall or overflow a layout reader, made here: a million comments (each erased in
// place, they moved the rest of the text a million times), half a million nested elements that make
// no widget (each searched the whole stack for its parent) and widgets nested past the depth a
// recursive walk of the tree can take. The bound only tells hours from a second.
TEST_F(LayoutLoaderTest, CommentsAndDeepNestingCostWhatTheFileHolds) {
    LogCatcher log;
    const std::string comments = layoutOfComments(1'000'000);
    const std::string unknown = layoutNestedIn(500'000);
    std::string views = "<UI>";
    for (int i = 0; i < 1000; ++i) views += "<View name=\"v" + std::to_string(i) + "\">";
    struct Case {
        const std::string& text;
        std::vector<std::string> roots;
    } cases[] = {{comments, {"after"}}, {unknown, {"top"}}, {views, {"v0"}}};
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        auto r = loadText(c.text);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 60.0);
        EXPECT_EQ(names(r->portraitRootWidgets()), c.roots) << c.text.substr(0, 40);
    }
    // The views: as deep as the walk may go, and no deeper.
    auto r = loadText(views);
    size_t depth = 0;
    for (auto w = r->portraitRootWidgets().at("v0"); w; w = w->subwidgets().empty() ? nullptr : w->subwidgets()[0])
        ++depth;
    EXPECT_GE(depth, 100u);
    EXPECT_LE(depth, 128u);
    EXPECT_TRUE(log.hasPrefix("!!! Layout element View nests deeper than 128 levels"));
}
