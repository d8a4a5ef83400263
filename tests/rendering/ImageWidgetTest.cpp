// SPDX-License-Identifier: GPL-3.0-or-later
// Image widget (sprite and vector modes, texture offsets, pulse, label and shadow children) and
// the button glow that vector widgets put around or under themselves.

#include <gtest/gtest.h>

#include <cmath>

#include "WidgetRig.h"
#include "ZVButtonGlowWidget.h"
#include "ZVImageWidget.h"
#include "ZVLayoutElements.h"
#include "ZVTexturedRect.h"
#include "shaders/ShaderTypes.h"

namespace {

// Stands in for the text widget behind the `Text` element: keeps the attributes it was made from.
class LabelProbe : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    void initWithXMLAttributes(const ZVAttributes& a, ZVMetalViewRenderer* r) override {
        ZVWidget::initWithXMLAttributes(a, r);
        attributes = a;
    }
    ZVAttributes attributes;
};

struct ScopedTextElement {
    ScopedTextElement() {
        ZVLayoutElements::registerElement("Text", "LabelProbe", [](const ZVAttributes& a, ZVMetalViewRenderer* r, ZVWidget::WipRef wip) {
            auto w = std::make_shared<LabelProbe>(std::move(wip));
            w->initWithXMLAttributes(a, r);
            return std::shared_ptr<ZVWidget>(w);
        });
    }
    ~ScopedTextElement() { ZVLayoutElements::unregisterElement("Text"); }
};

std::shared_ptr<ZVImageWidget> image(WidgetRig& rig, ZVAttributes a) {
    return ZVImageWidget::create(a, rig.r(), rig.screen);
}

const WidgetUniforms& uniforms(const ZVPooledMTLBuffer& b, uint64_t i) { return *static_cast<const WidgetUniforms*>(b.data(i)); }
const SixVertexRecord& vertices(const ZVPooledMTLBuffer& b, uint64_t i) { return *static_cast<const SixVertexRecord*>(b.data(i)); }

}  // namespace

TEST(ImageWidgetTest, SpriteBeforeAndAfterConfigure) {
    WidgetRig rig;
    // A code-built widget: the name set before configure is the sprite it shows.
    auto w = ZVImageWidget::createWithFrame(CGRectMake(5, 6, 30, 20), rig.screen);
    EXPECT_FALSE(w->userInteractionEnabled());
    EXPECT_EQ(w->imageName(), "");
    w->setImageName("green.png");
    EXPECT_EQ(w->texturedRect(), nullptr);
    w->configure(rig.r());
    ASSERT_NE(w->texturedRect(), nullptr);
    EXPECT_EQ(w->textureFrame(), CGRectMake(16, 0, 16, 16));
    // A later name swaps the sprite in the same quad.
    auto quad = w->texturedRect();
    w->setImageName("blue.png");
    EXPECT_EQ(w->texturedRect(), quad);
    EXPECT_EQ(w->textureFrame(), CGRectMake(32, 0, 20, 20));
    w->refreshBeforeRender(0);
    const auto& rec = *static_cast<const TexturedRectRecord*>(quad->buffer()->data(0));
    EXPECT_EQ(rec.positions[0].x, 5);
    EXPECT_EQ(rec.positions[5].y, 26);
    // A second configure makes a new quad.
    w->configure(rig.r());
    EXPECT_NE(w->texturedRect(), quad);
    EXPECT_EQ(w->textureFrame(), CGRectMake(32, 0, 20, 20));
}

TEST(ImageWidgetTest, TextureOffsetsApplyOncePerSprite) {
    WidgetRig rig;
    auto w = image(rig, {{"imageName", "red.png"}, {"textureOffsetX", "1"}, {"textureOffsetY", "2"}, {"textureOffsetWidth", "4"},
                         {"textureOffsetHeight", "-3"}, {"width", "20"}, {"height", "20"}});
    ASSERT_NE(w, nullptr);
    w->configure(rig.r());
    EXPECT_EQ(w->textureFrame(), CGRectMake(1, 2, 20, 13));
    EXPECT_EQ(w->declaredTextureFrame(), CGRectMake(0, 0, 16, 16));
    EXPECT_EQ(w->declaredOriginalFrame(), CGRect{});  // untrimmed sprite: no original rectangle
    w->setImageName("blue.png");
    EXPECT_EQ(w->textureFrame(), CGRectMake(33, 2, 24, 17));
    EXPECT_EQ(w->declaredTextureFrame(), CGRectMake(32, 0, 20, 20));
    w->setImageName("trimmed.png");
    EXPECT_EQ(w->declaredOriginalFrame(), CGRectMake(2, 2, 24, 17));
    EXPECT_EQ(w->originalFrame(), CGRectMake(2, 2, 24, 17));
    // An unknown name is stored but leaves the sprite and its offsets as they were.
    w->setImageName("nothing.png");
    EXPECT_EQ(w->imageName(), "nothing.png");
    EXPECT_EQ(w->textureFrame(), CGRectMake(1, 18, 20, 13));
}

TEST(ImageWidgetTest, MissingSpriteWarnsAndDrawsNothing) {
    WidgetRig rig;
    LogCatcher log;
    auto w = image(rig, {{"name", "knob"}, {"imageName", "absent.png"}, {"width", "10"}, {"height", "10"}});
    w->configure(rig.r());
    EXPECT_TRUE(log.has("WARNING : texture 'absent.png' was not found for widget 'knob'"));
    EXPECT_EQ(w->texturedRect(), nullptr);
    w->setImageName("red.png");  // stored only, until the next configure
    EXPECT_EQ(w->texturedRect(), nullptr);
    w->setPulsate(true);
    w->refreshBeforeRender(0);
    w->render(0, nullptr, CGRect{});
    w->configure(rig.r());
    EXPECT_NE(w->texturedRect(), nullptr);
}

TEST(ImageWidgetTest, PulseFadesOutAndBackOncePerSecond) {
    WidgetRig rig;
    auto w = image(rig, {{"imageName", "red.png"}, {"width", "10"}, {"height", "10"}});
    w->configure(rig.r());
    w->setPulsate(true);
    struct Step {
        int frames;           // frames run since the previous row
        float pulse, alpha;   // expected after them
        double direction;
    } steps[] = {
        {30, 0.5f, 0.875f, 1},   // half way out
        {30, 1.0f, 0.0f, 1},     // gone
        {1, 1.0f, 0.0f, -1},     // one step past the end: held there, turning back
        {30, 0.5f, 0.875f, -1},  // half way in
        {31, 0.0f, 1.0f, 1},     // fully back, turning again
    };
    int frame = 0;
    for (const auto& s : steps) {
        for (int k = 0; k < s.frames; ++k) w->refreshBeforeRender(uint64_t(frame++ & 1));
        EXPECT_NEAR(w->pulseAlpha(), s.pulse, 1e-4) << "frame " << frame;
        EXPECT_NEAR(w->texturedRect()->alpha(), s.alpha, 1e-3) << "frame " << frame;
        EXPECT_EQ(w->pulseDirection(), s.direction) << "frame " << frame;
    }
    // The pulse scales the widget's own opacity.
    w->setAlpha(0.5f);
    w->setPulseAlpha(0.5f);
    w->setPulsate(true);
    w->refreshBeforeRender(0);
    const float p = w->pulseAlpha();
    EXPECT_NEAR(w->texturedRect()->alpha(), 0.5f * (1 - p * p * p), 1e-4);
}

TEST(ImageWidgetTest, DepthAlphaAndRefreshConfigure) {
    WidgetRig rig;
    auto w = image(rig, {{"imageName", "red.png"}, {"z", "2"}, {"alpha", "0.5"}});
    w->configure(rig.r());
    EXPECT_EQ(w->texturedRect()->zPosition(), 2);
    EXPECT_FLOAT_EQ(float(w->texturedRect()->alpha()), 0.5f);
    auto parent = ZVWidget::createWithFrame(CGRectMake(0, 0, 50, 50), rig.screen);
    parent->setZPosition(3);
    parent->addSubWidget(w);
    EXPECT_EQ(w->texturedRect()->zPosition(), 2);  // moved, but the quad keeps its old depth
    w->refreshConfigure();
    EXPECT_EQ(w->texturedRect()->zPosition(), 5);
    parent->setAlpha(0.5f);
    EXPECT_FLOAT_EQ(float(w->texturedRect()->alpha()), 0.25f);
}

TEST(ImageWidgetTest, NotHitWithoutUserInteraction) {
    WidgetRig rig;
    auto root = ZVWidget::createWithFrame(CGRectMake(0, 0, 100, 100), rig.screen);
    auto silent = image(rig, {{"imageName", "red.png"}, {"width", "100"}, {"height", "100"}});
    root->addSubWidget(silent);
    EXPECT_EQ(root->hitTest(CGPoint{50, 50}), root);
    auto touchable = image(rig, {{"imageName", "red.png"}, {"width", "100"}, {"height", "100"}, {"userInteractionEnabled", "YES"}});
    root->addSubWidget(touchable);
    EXPECT_EQ(root->hitTest(CGPoint{50, 50}), touchable);
}

TEST(ImageWidgetTest, VectorModeChildrenAndBuffers) {
    ScopedTextElement text;
    WidgetRig rig;
    // No device: no widget, in either vector widget.
    auto bare = ZVMetalViewRenderer::create();
    EXPECT_EQ(ZVImageWidget::create({{"vectorStyle", "rect_button"}}, bare.get(), rig.screen), nullptr);
    EXPECT_EQ(ZVButtonGlowWidget::create({{"vectorStyle", "rect_glow"}}, bare.get(), rig.screen), nullptr);
    EXPECT_NE(ZVImageWidget::create({{"imageName", "red.png"}}, bare.get(), rig.screen), nullptr);

    auto combo = image(rig, {{"vectorStyle", "rect_combo_shadow"}, {"text", "Saw"}, {"x", "10"}, {"y", "20"}, {"width", "80"},
                             {"height", "30"}, {"labelOffsetX", "4"}, {"labelOffsetY", "-2"}});
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->isVector());
    ASSERT_EQ(combo->subwidgets().size(), 2u);
    auto glow = std::dynamic_pointer_cast<ZVButtonGlowWidget>(combo->subwidgets().front());
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow, combo->glow());
    EXPECT_TRUE(glow->shadow());
    EXPECT_EQ(glow->vectorStyle(), "rect_shadow");
    EXPECT_EQ(glow->zPosition(), -1);
    auto label = std::dynamic_pointer_cast<LabelProbe>(combo->subwidgets().back());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label, combo->textWidget());
    EXPECT_EQ(label->name(), "label");
    EXPECT_EQ(label->attributes.at("text"), "Saw");
    EXPECT_EQ(label->attributes.at("textStyle"), "Header");
    combo->frame();  // frame resolution places the children
    EXPECT_EQ(label->frame(), CGRectMake(14, 18, 80, 30));
    EXPECT_EQ(glow->frame(), CGRectMake(10, 20, 80, 30));

    // Without a shadowed style no glow; without vectorStyle the text is ignored.
    auto plainVector = image(rig, {{"vectorStyle", "rect_button"}, {"text", "A"}, {"textStyle", "Small"}});
    ASSERT_EQ(plainVector->subwidgets().size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<LabelProbe>(plainVector->textWidget())->attributes.at("textStyle"), "Small");
    EXPECT_TRUE(image(rig, {{"imageName", "red.png"}, {"text", "A"}})->subwidgets().empty());

    // The vector quad's uniforms and vertices.
    ASSERT_NE(combo->vertexEntry(), nullptr);
    ASSERT_NE(combo->uniformsEntry(), nullptr);
    combo->setZPosition(1.5f);
    combo->configure(rig.r());
    EXPECT_TRUE(combo->needsRefresh(0) && combo->needsRefresh(1));
    combo->setLocked(true);
    combo->setAnimate(true);
    combo->refreshBeforeRender(0);
    EXPECT_FALSE(combo->needsRefresh(0));
    EXPECT_TRUE(combo->needsRefresh(1));
    const WidgetUniforms& u = uniforms(*combo->uniformsEntry(), 0);
    EXPECT_EQ(u.position.x, 10);
    EXPECT_EQ(u.position.y, 20);
    EXPECT_EQ(u.size.x, 80);
    EXPECT_FLOAT_EQ(u.scaleNorm.y, 1 / 30.0f);
    EXPECT_EQ(u.value, 1.0f);  // animation word
    EXPECT_FLOAT_EQ(u.alpha, 0.33f);
    EXPECT_EQ(u.thickness, 2);
    EXPECT_FLOAT_EQ(u.thicknessNorm, 2 / 30.0f);
    EXPECT_EQ(u.zoom, 1);
    EXPECT_EQ(u.layerCount, 0);
    const SixVertexRecord& v = vertices(*combo->vertexEntry(), 0);
    const float want[6][2] = {{10, 20}, {90, 20}, {10, 50}, {90, 20}, {10, 50}, {90, 50}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(v.vertices[k].x, want[k][0]) << k;
        EXPECT_EQ(v.vertices[k].y, want[k][1]) << k;
        EXPECT_EQ(v.vertices[k].z, 1.5f) << k;
        EXPECT_EQ(v.vertices[k].w, 1.0f) << k;  // left as the pool entry holds it
    }
    combo->setAnimate(false);
    combo->refreshBeforeRender(0);
    EXPECT_EQ(uniforms(*combo->uniformsEntry(), 0).value, 0.0f);
    // No vector-style provider: the vector quad itself draws nothing, and nothing breaks.
    combo->render(0, nullptr, CGRect{});
}

TEST(ImageWidgetTest, VectorWidgetsReturnTheirPoolSlots) {
    WidgetRig rig;
    uint64_t six = 0, uni = 0;
    {
        auto w = image(rig, {{"vectorStyle", "rect_switch_solid"}});
        six = w->vertexEntry()->poolOffset();
        uni = w->uniformsEntry()->poolOffset();
        // The shadow glow holds the next slots of the same pools.
        EXPECT_EQ(w->glow()->vertexEntry()->poolOffset(), six + 1);
    }
    auto again = image(rig, {{"vectorStyle", "rect_button"}});
    EXPECT_EQ(again->vertexEntry()->poolOffset(), six);
    EXPECT_EQ(again->uniformsEntry()->poolOffset(), uni);
}

TEST(ButtonGlowTest, GlowAndShadowQuads) {
    WidgetRig rig;
    auto glow = ZVButtonGlowWidget::create({{"vectorStyle", "rect_glow"}, {"x", "100"}, {"y", "50"}, {"width", "40"}, {"height", "40"}},
                                           rig.r(), rig.screen);
    ASSERT_NE(glow, nullptr);
    EXPECT_FALSE(glow->userInteractionEnabled());
    EXPECT_FALSE(glow->shadow());
    glow->configure(rig.r());
    auto corners = [&](uint64_t i) {
        const SixVertexRecord& v = vertices(*glow->vertexEntry(), i);
        return CGRectMake(v.vertices[0].x, v.vertices[0].y, v.vertices[5].x - v.vertices[0].x, v.vertices[5].y - v.vertices[0].y);
    };
    glow->refreshBeforeRender(0);
    const CGRect g = corners(0);
    EXPECT_NEAR(g.origin.x, 94.4, 1e-4);
    EXPECT_NEAR(g.origin.y, 44.4, 1e-4);
    EXPECT_NEAR(g.size.width, 51.2, 1e-4);
    EXPECT_NEAR(g.size.height, 51.2, 1e-4);
    EXPECT_FLOAT_EQ(glow->outline(), 5.6f);
    const float* u = static_cast<const float*>(glow->uniformsEntry()->data(0));
    EXPECT_FLOAT_EQ(u[0], 94.4f);
    EXPECT_FLOAT_EQ(u[2], 51.2f);
    EXPECT_FLOAT_EQ(u[4], 1 / 51.2f);
    EXPECT_EQ(u[10], 1.0f);
    EXPECT_EQ(u[11], 2.0f);

    // Shadow: widened by 10 to the right and downward; a hand-set outline does not last.
    glow->setShadow(true);
    glow->setOutline(20);
    glow->setLocked(true);
    glow->refreshBeforeRender(1);
    EXPECT_EQ(corners(1), CGRectMake(100, 50, 50, 50));
    EXPECT_EQ(glow->outline(), 5);
    u = static_cast<const float*>(glow->uniformsEntry()->data(1));
    EXPECT_EQ(u[0], 100);
    EXPECT_EQ(u[2], 50);
    EXPECT_EQ(u[3], 50);
    EXPECT_FLOAT_EQ(u[10], 0.33f);

    // Offset and width reach both frame copies at once.
    for (float on : {0.5f, 0.0f}) {
        glow->setOffset(on, on);
        for (uint64_t i = 0; i < 2; ++i) {
            const float* w = static_cast<const float*>(glow->uniformsEntry()->data(i));
            EXPECT_EQ(w[6], on);
            EXPECT_EQ(w[8], on);
        }
    }
    glow->setOffset(0.5f, 0.25f);
    glow->setFrame(CGRectMake(0, 0, 10, 10));
    glow->refreshBeforeRender(0);  // a rebuild keeps what setOffset wrote
    EXPECT_EQ(static_cast<const float*>(glow->uniformsEntry()->data(0))[6], 0.5f);
    EXPECT_EQ(static_cast<const float*>(glow->uniformsEntry()->data(0))[8], 0.25f);
    glow->render(0, nullptr, CGRect{});

    // Without a vector style the glow has no buffers and draws nothing.
    auto plain = ZVButtonGlowWidget::create({}, rig.r(), rig.screen);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->isVector());
    EXPECT_EQ(plain->vertexEntry(), nullptr);
    plain->setOffset(1, 1);
    plain->refreshBeforeRender(0);
}
