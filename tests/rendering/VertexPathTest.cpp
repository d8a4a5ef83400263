// SPDX-License-Identifier: GPL-3.0-or-later
// Vertex-path icons: refused without a vector-style provider (this system's renderer has none);
// with a test provider, the icon is fitted square into its frame and coloured by its state.

#include <gtest/gtest.h>

#include "WidgetRig.h"
#include "ZVLayoutElements.h"
#include "ZVVectorWidgets.h"
#include "ZVVertexPathWidget.h"
#include "shaders/ShaderTypes.h"

namespace {

// One icon, "tri": a triangle (0,0) (1,0) (0,1) plus a spare vertex slot.
class IconProvider : public ZVVectorWidgets {
public:
    // The shader-style overrides give empty answers, as these tests exercise only icons. The icon
    // overrides further down carry the test data.
    std::shared_ptr<platform::gpu::Buffer> getVectorShaderBufferWithWidgetStyle(const std::string&, platform::gpu::Device&) override {
        return nullptr;
    }
    int32_t getNumVectorShaderLayersWithWidgetStyle(const std::string&) override { return 0; }
    float getMaxThickness() override { return 0; }
    std::array<int32_t, 4> getShaderRectWithWidgetStyle(const std::string&) override { return {}; }
    std::shared_ptr<platform::gpu::Buffer> getIconVerticesWithWidgetIcon(const std::string& icon, platform::gpu::Device& d) override {
        // A null buffer is how the provider says it does not know an icon, and the widget's
        // creation then fails.
        if (icon != "tri") return nullptr;
        // The model lies in the unit square, so a fitted coordinate is simply origin + side *
        // model. The fourth vertex is outside the icon length of 3 and exposes any write that goes
        // too far.
        const ShaderFloat4 v[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}};
        return d.makeBuffer(v, sizeof v, 0);
    }
    int64_t getIconLengthWithWidgetIcon(const std::string& icon) override { return icon == "tri" ? 3 : 0; }
    // The three states get clearly different greys, so a test can tell which one was used and
    // whether an attribute replaced it.
    std::array<float, 4> getIconColorInactiveWithWidgetIcon(const std::string&) override { return {0.1f, 0.1f, 0.1f, 1}; }
    std::array<float, 4> getIconColorWithWidgetIcon(const std::string&) override { return {0.9f, 0.9f, 0.9f, 1}; }
    std::array<float, 4> getIconColorDisabledWithWidgetIcon(const std::string&) override { return {0.5f, 0.5f, 0.5f, 1}; }
};

struct VertexPathTest : ::testing::Test {
    // The widget is handed the address of the fixture's provider. Widgets made here are locals of
    // a test body, so they are gone before the provider and the rig.
    std::shared_ptr<ZVVertexPathWidget> make(ZVAttributes a) {
        return ZVVertexPathWidget::createWithProvider(a, rig.r(), rig.screen, &provider);
    }
    // The index picks one of the two copies of the per-frame data. The reference points into the
    // widget's own storage, so later writes by the widget show through it.
    const SolidUniforms& uniforms(const ZVVertexPathWidget& w, uint64_t i) {
        return *static_cast<const SolidUniforms*>(w.uniformsEntry()->data(i));
    }
    // The icon's colour travels in the shaderRect field of the uniforms. It is returned by value,
    // as a snapshot that later state changes leave alone.
    std::array<float, 4> colour(const ZVVertexPathWidget& w, uint64_t i) {
        const auto& u = uniforms(w, i);
        return {u.shaderRect[0], u.shaderRect[1], u.shaderRect[2], u.shaderRect[3]};
    }
    const ShaderFloat4* drawn(const ZVVertexPathWidget& w, uint64_t i) {
        return static_cast<const ShaderFloat4*>(w.vertexBuffer(i)->contents());
    }
    WidgetRig rig;
    IconProvider provider;
};

}  // namespace

TEST_F(VertexPathTest, RefusedWithoutProviderOrIcon) {
    EXPECT_EQ(ZVVertexPathWidget::create({{"icon", "tri"}}, rig.r(), rig.screen), nullptr);
    auto bare = ZVMetalViewRenderer::create();
    // A provider alone is not enough: a renderer straight from create() is refused as well.
    EXPECT_EQ(ZVVertexPathWidget::createWithProvider({{"icon", "tri"}}, bare.get(), rig.screen, &provider), nullptr);
    EXPECT_EQ(make({{"icon", "unknown"}}), nullptr);
    // The loader skips the element; what it holds attaches to the enclosing widget.
    rig.resources.write("Icons.xml",
                        "<UI><View name=\"root\" width=\"10\" height=\"10\"><VertexPath name=\"icon\" icon=\"tri\"><View name=\"inner\"/>"
                        "</VertexPath></View></UI>");
    auto renderer = ZVMetalViewRenderer::createWithXMLFile("Icons.xml", rig.device, 0, rig.screen);
    // Has to stop the test here, because dereferencing begin() of an empty collection is
    // undefined.
    ASSERT_FALSE(renderer->rootWidgets().empty());
    auto root = renderer->rootWidgets().begin()->second;
    EXPECT_EQ(root->widgetWithPath("icon", true), nullptr);
    EXPECT_NE(root->widgetWithPath("inner", true), nullptr);
}

TEST_F(VertexPathTest, FitsTheIconSquareIntoItsFrame) {
    auto w = make({{"icon", "tri"}, {"x", "10"}, {"y", "20"}, {"width", "200"}, {"height", "100"}, {"z", "2"}});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->iconLength(), 3);
    EXPECT_EQ(w->vertexBuffer(0)->label(), "Vertex Vertices");
    w->configure(rig.r());
    // Fills copy 0 with the first frame. The loop refreshes only copy 1, so copy 0 is out of date
    // until its own refresh near the end.
    w->refreshBeforeRender(0);
    struct Case {
        CGRect frame;
        float x0, y0, side;
    } cases[] = {
        {CGRectMake(10, 20, 200, 100), 60, 20, 100},
        {CGRectMake(10, 20, 100, 200), 10, 70, 100},
        {CGRectMake(0, 0, 30, 30), 0, 0, 30},
    };
    for (const auto& c : cases) {
        w->setFrame(c.frame);
        w->refreshBeforeRender(1);
        const ShaderFloat4* v = drawn(*w, 1);
        EXPECT_EQ(v[0].x, c.x0);
        EXPECT_EQ(v[0].y, c.y0);
        EXPECT_EQ(v[1].x, c.x0 + c.side);
        EXPECT_EQ(v[2].y, c.y0 + c.side);
        // Depth comes from the "z" attribute, not from the model, whose z is 0.
        EXPECT_EQ(v[2].z, 2);
        EXPECT_EQ(v[2].w, 1);
        EXPECT_EQ(v[3].x, 0);  // beyond the icon length: untouched
    }
    // A new path moves the model of both copies (never more than the icon length).
    const ShaderFloat4 path[5] = {{1, 1, 0, 1}, {0.5f, 0, 0, 1}, {0, 0.5f, 0, 1}, {9, 9, 0, 1}, {9, 9, 0, 1}};
    w->setPath(path, 5);
    w->refreshBeforeRender(0);
    // The last frame of the loop was 30 by 30 at the origin, so model 1 lands on 30 and 0.5 on 15.
    // Copy 0 picks up both the new frame and the new path in this one refresh.
    EXPECT_EQ(drawn(*w, 0)[0].x, 30);
    EXPECT_EQ(drawn(*w, 0)[1].x, 15);
    EXPECT_EQ(drawn(*w, 0)[3].x, 0);
    w->render(0, nullptr, CGRect{});
}

TEST_F(VertexPathTest, ColourStatesAndAlpha) {
    // The active colour replaces the provider's grey, and the inactive one, not given here, falls
    // back to it. An unreadable disabled colour does not fall back: it becomes all zeros instead
    // of 0.5.
    auto w = make({{"icon", "tri"}, {"width", "10"}, {"height", "10"}, {"iconActiveColor", "#FF0000"}, {"iconDisabledColor", "not-a-colour"}});
    ASSERT_NE(w, nullptr);
    const std::array<float, 4> inactive{0.1f, 0.1f, 0.1f, 1}, active{1, 0, 0, 1}, none{0, 0, 0, 0};
    EXPECT_EQ(colour(*w, 0), inactive);
    EXPECT_EQ(colour(*w, 1), inactive);
    EXPECT_EQ(w->disabledColor(), none);  // neither a hex colour nor a named one

    // Colours are written to both copies at once, with no refresh in between, unlike alpha below.
    w->setColorState(1);
    EXPECT_EQ(colour(*w, 0), active);
    EXPECT_EQ(colour(*w, 1), active);
    // Equal state: nothing written (a colour written by hand stays).
    const_cast<SolidUniforms&>(uniforms(*w, 0)).shaderRect[0] = 0.25f;
    w->setColorState(1);
    EXPECT_EQ(uniforms(*w, 0).shaderRect[0], 0.25f);
    // An unknown state writes nothing but makes the next 1 write again.
    w->setColorState(3);
    EXPECT_EQ(uniforms(*w, 0).shaderRect[0], 0.25f);
    w->setColorState(1);
    EXPECT_EQ(colour(*w, 0), active);
    w->setColorState(2);
    EXPECT_EQ(colour(*w, 1), none);
    w->setColorState(0);
    EXPECT_EQ(colour(*w, 1), inactive);

    w->setLocked(true);
    // Lock and alpha changes are read from the uniforms only after a refresh of that copy. A
    // locked icon is dimmed to 0.33, and unlocking lets the widget's own alpha through again.
    w->refreshBeforeRender(0);
    EXPECT_FLOAT_EQ(uniforms(*w, 0).alpha, 0.33f);
    w->setLocked(false);
    w->setAlpha(0.5f);
    w->refreshBeforeRender(0);
    EXPECT_FLOAT_EQ(uniforms(*w, 0).alpha, 0.5f);
}
