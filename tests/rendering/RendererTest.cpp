// SPDX-License-Identifier: GPL-3.0-or-later
// The Metal view's navigation and conversions, the renderer's transforms, the frame loop with two
// frame indices, and the renderer count with the texture purge on the virtual clock.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "ImageFixtures.h"
#include "RenderingRig.h"
#include "TestWidgets.h"
#include "ZVMetalViewRenderer.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"

using namespace platform::gpu;

namespace {

// The tests build their own views, because frame size, zoom limits and offset are what most of
// them vary. The main thread is set before each test, since layout and the main queue depend on
// it.
struct RendererTest : ::testing::Test {
    void SetUp() override { platform::MainQueue::shared().setMainThread(); }
    ResourceFolder resources{2.0};
    std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
    std::shared_ptr<Device> device = Device::createSystemDefaultDevice();
    ScopedTestElements elements;
};

// Supplies the atlas list from a plain map of image name to description name. The map must be
// filled before ensureTextures is called, which is when the atlases are loaded.
class AtlasManager : public ZVTextureManager {
public:
    std::map<std::string, std::string> atlases;
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override { return atlases; }
};

// The clip-space point of a content point through a column-major matrix, after the divide.
std::array<double, 3> project(const ZVMetalViewRenderer::MatrixColumns& m, double x, double y, double z) {
    double out[4];
    // The first index is the column and the second the row. The point's fourth coordinate is taken
    // as 1, so column 3 is added whole.
    for (int r = 0; r < 4; ++r) out[r] = m[0][r] * x + m[1][r] * y + m[2][r] * z + m[3][r];
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

}  // namespace

TEST_F(RendererTest, ZoomBounds) {
    LogCatcher log;
    ZVMetalView view(CGRectMake(0, 0, 100, 100), device);
    EXPECT_EQ(view.contentScaleFactor(), 2.0);
    // Requests beyond the limits are clamped, not refused: 0.05 is raised to the default floor
    // 0.1, and 20 is lowered to 10. The zoom itself is then held between those two.
    view.setMinimumZoomScale(0.05);
    EXPECT_EQ(view.minimumZoomScale(), 0.1);
    view.setMaximumZoomScale(20);
    EXPECT_EQ(view.maximumZoomScale(), 10);
    view.setZoomScale(50);
    EXPECT_EQ(view.zoomScale(), 10);
    view.setZoomScale(0.01);
    EXPECT_EQ(view.zoomScale(), 0.1);
    EXPECT_TRUE(view.validZoomScale(5));
    view.setZoomScale(2);
    // Changing a limit also moves the current zoom: 2 is above the new maximum, so it drops to
    // 1.5.
    view.setMaximumZoomScale(1.5);
    EXPECT_EQ(view.zoomScale(), 1.5);
    // The minimum may be set above the maximum. The stored minimum is then 3 and the maximum 1.5,
    // and the two get... functions return them in order, the smaller as minimum. Code that needs a
    // proper range should use those and not the plain accessors.
    view.setMinimumZoomScale(3);
    EXPECT_EQ(view.zoomScale(), 3);
    EXPECT_EQ(view.getMinimumZoomScale(), 1.5);
    EXPECT_EQ(view.getMaximumZoomScale(), 3);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Comparisons with NaN are false, so an ordinary clamp could let it through. Such values are
    // refused and logged, and the old value stays. An offset with one bad coordinate is refused
    // whole: the valid y of 1 is not taken either.
    view.setZoomScale(nan);
    view.setMinimumZoomScale(nan);
    view.setMaximumZoomScale(nan);
    view.setContentOffset(CGPoint{nan, 1});
    EXPECT_EQ(view.zoomScale(), 3);
    EXPECT_EQ(view.minimumZoomScale(), 3);
    EXPECT_EQ(view.contentOffset(), (CGPoint{0, 0}));
    EXPECT_TRUE(log.has("Refusing zoom scale nan"));
    EXPECT_TRUE(log.has("Refusing content offset (nan, 1)"));
}

TEST_F(RendererTest, OffsetsAreConstrainedToTheContent) {
    ZVMetalView view(CGRectMake(0, 0, 100, 50), device);
    view.setMaximumZoomScale(4);
    // The content is measured in pixels, the offset in points. At content scale 2 the 100 x 50
    // view shows 200 x 100 pixels, so the largest offset is (1000 - 200) / 2 = 400 across and (800
    // - 100) / 2 = 350 down.
    view.setContentFullRect(CGRectMake(0, 0, 1000, 800));
    view.setContentOffset(CGPoint{-5, 30});
    EXPECT_EQ(view.contentOffset(), (CGPoint{0, 30}));
    view.setContentOffset(CGPoint{9999, 9999});
    EXPECT_EQ(view.contentOffset(), (CGPoint{(1000 - 200) / 2.0, (800 - 100) / 2.0}));
    EXPECT_EQ(view.contentRect(), CGRectMake(400, 350, 100, 50));
    view.setZoomScale(2);  // the visible size halves, the far edge stays reachable
    EXPECT_EQ(view.contentRect(), CGRectMake(400, 350, 50, 25));
    // At zoom 2 just 100 x 50 pixels are visible, so the limits grow to (1000 - 100) / 2 = 450 and
    // (800 - 50) / 2 = 375.
    view.setContentOffset(CGPoint{9999, 9999});
    EXPECT_EQ(view.contentOffset(), (CGPoint{450, 375}));

    view.setFixedContentFullRect(CGRectMake(0, 0, 300, 300));
    // Once a fixed rectangle is set it wins, and a later ordinary one does not change what
    // contentFullRect returns.
    view.setContentFullRect(CGRectMake(0, 0, 5000, 5000));
    EXPECT_EQ(view.contentFullRect(), CGRectMake(0, 0, 300, 300));
    EXPECT_EQ(view.contentOffset(), (CGPoint{0, 0}));  // constrained with z times the full size

    view.setContentOffset(CGPoint{10, 20});
    // A view point is divided by the zoom, moved by the offset and turned into pixels by the
    // content scale: (4 / 2 + 10) * 2 = 24 and (6 / 2 + 20) * 2 = 46. contentLocationInView must
    // undo exactly this.
    const CGPoint inContent = view.locationInContent(CGPoint{4, 6});
    EXPECT_EQ(inContent, (CGPoint{(2 + 10) * 2.0, (3 + 20) * 2.0}));
    EXPECT_EQ(view.contentLocationInView(inContent), (CGPoint{4, 6}));
    // A translation is a distance, so the offset plays no part. Zoom 2 and content scale 2 cancel
    // out here, which leaves the numbers unchanged.
    EXPECT_EQ(view.translationInContent(CGPoint{3, 5}), (CGPoint{3, 5}));
    // The origin goes back through the same steps: 20 / 2 - 10 = 0 and 40 / 2 - 20 = 0. The size
    // keeps its numbers because scale and zoom cancel.
    EXPECT_EQ(view.contentFrameInView(CGRectMake(20, 40, 8, 4)), CGRectMake(0, 0, 8, 4));
    view.limitDrawableCount();
    EXPECT_EQ(view.metalLayer()->maximumDrawableCount(), 2u);
}

TEST_F(RendererTest, ContentNarrowerThanTheViewStandsCentredAndHangsFromTheTop) {
    ZVMetalView view(CGRectMake(0, 0, 100, 50), device);
    view.setContentFullRect(CGRectMake(0, 0, 1000, 800));
    // The default floor keeps the zoom at 0.1; a lowered one lets the whole content in.
    view.setMinimumZoomScale(0.02);
    EXPECT_EQ(view.minimumZoomScale(), 0.1);
    view.setMinimumZoomFloor(0.01);
    view.setMinimumZoomFloor(0);  // refused
    EXPECT_EQ(view.minimumZoomFloor(), 0.01);
    // The minimum has to be set again after the floor is lowered, because the first request was
    // stored as 0.1 and the 0.02 was not remembered.
    view.setMinimumZoomScale(0.02);
    EXPECT_EQ(view.minimumZoomScale(), 0.02);

    // At content scale 2 the view shows 200 / z x 100 / z content pixels of the 1000 x 800.
    struct Case {
        double zoom;
        // Both are offsets in points. Where the shown size exceeds the content width, half the
        // difference goes to each side and is then halved again from pixels to points: at zoom 0.1
        // that is (1000 - 2000) / 2 / 2 = -250. Where it is smaller, the usual limit applies: (800
        // - 250) / 2 = 275 at zoom 0.4 and (800 - 625) / 2 = 87.5 at zoom 0.16. Content too short
        // for the view gives 0 down.
        CGPoint asked, placed;
    } cases[] = {
        {0.4, {-50, 900}, {0, 275}},        // 500 x 250 shown: held to the content as before
        {0.1, {300, 300}, {-250, 0}},       // 2000 x 1000: centred across, from the top
        {0.02, {-900, -900}, {-2250, 0}},   // 10000 x 5000, below the default floor
        {0.16, {0, 900}, {-62.5, 87.5}},    // 1250 x 625: narrower only, the height still scrolls
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        // The zoom goes first, because the limits for the offset depend on it.
        view.setZoomScale(c.zoom);
        view.setContentOffset(c.asked);
        EXPECT_NEAR(view.contentOffset().x, c.placed.x, 1e-9);
        EXPECT_NEAR(view.contentOffset().y, c.placed.y, 1e-9);
    }
    // A view without content (a strip laid out by its root's width) keeps its offset at the origin.
    ZVMetalView empty(CGRectMake(0, 0, 100, 50), device);
    empty.setContentOffset(CGPoint{30, 30});
    EXPECT_EQ(empty.contentOffset(), (CGPoint{0, 0}));
}

TEST_F(RendererTest, TransformsMapContentPixelsOntoTheVisibleView) {
    resources.write("L.xml", "<View name=\"panel\" x=\"0\" y=\"0\" width=\"2000\" height=\"1000\"/>");
    auto r = ZVMetalViewRenderer::createWithXMLFile("L.xml", device, 0, screen);
    auto view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 200, 100), device);
    view->setMaximumZoomScale(4);
    ASSERT_TRUE(r->configure(view.get()));
    EXPECT_EQ(r->transform()[3], (std::array<float, 4>{-1, 0, 0, 1}));
    view->setZoomScale(2);
    r->reshape(view.get());  // the first root is absolute: it gives the full content rectangle
    EXPECT_EQ(view->contentFullRect(), CGRectMake(0, 0, 2000, 1000));
    // The offset can be set only after the first reshape has given the view its content rectangle,
    // since a view without content keeps its offset at the origin. The second reshape then brings
    // the offset into the matrices.
    view->setContentOffset(CGPoint{10, 5});
    r->reshape(view.get());
    // There is one pending mark for each frame index. Updating index 1 clears its own mark and
    // leaves index 0 waiting for its frame, so a buffer that another frame may still be using is
    // not rewritten.
    EXPECT_TRUE(r->refreshTransformBuffer(0) && r->refreshTransformBuffer(1));
    r->updateTransformBuffers(1);
    EXPECT_FALSE(r->refreshTransformBuffer(1));
    EXPECT_TRUE(r->refreshTransformBuffer(0));
    EXPECT_EQ(std::memcmp(r->transformBuffer(1)->contents(), r->transform().data(), 64), 0);
    EXPECT_EQ(std::memcmp(r->transformRotatedBuffer(1)->contents(), r->transformRotated().data(), 64), 0);

    const double R = 2, zoom = 2, ox = 10, oy = 5, W = 200, H = 100;
    // This entry is the divisor that turns depth into the range checked below: z = 0 lands at 1,
    // and larger z gives smaller values, nearer to the viewer.
    const float k = r->transform()[3][2];
    // For (20, 10, 0) the pixels become points (10, 5), which equals the offset, so the result is
    // the view's top left corner at (-1, 1). For (100, 80, 3) they become (50, 40), giving 4 * 40
    // / 200 - 1 = -0.2 and 1 - 4 * 35 / 100 = -0.4. The same formulas hold for each z tried, so
    // depth does not shift a point across the view.
    for (auto [x, y, z] : {std::array<double, 3>{20, 10, 0}, {100, 80, 3}, {0, 0, 10}}) {
        auto p = project(r->transform(), x, y, z);
        EXPECT_NEAR(p[0], 2 * zoom * (x / R - ox) / W - 1, 1e-5);
        EXPECT_NEAR(p[1], 1 - 2 * zoom * (y / R - oy) / H, 1e-5);
        EXPECT_NEAR(p[2], 1 - z / k, 1e-5);
    }
    // The rotated transform exchanges the roles of x and y.
    const float ratio = float(H / W);
    auto q = project(r->transformRotated(), 20, 10, 0);
    // Content y = 10 now drives clip x, scaled by 100 / 200 = 0.5 and negated. Content x = 20
    // drives clip y, negated and unscaled.
    EXPECT_NEAR(q[0], (-ratio * 10 + r->transform()[3][0]) / k, 1e-5);
    EXPECT_NEAR(q[1], (-20 + r->transform()[3][1]) / k, 1e-5);
}

TEST_F(RendererTest, FramesRefreshThenDrawWithAlternatingIndices) {
    resources.write("P.xml", "<UI><Probe name=\"b\" width=\"10\" height=\"10\"/><Probe name=\"a\" width=\"10\" height=\"10\"/></UI>");
    auto r = ZVMetalViewRenderer::createWithXMLFile("P.xml", device, 0, screen);
    auto view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 40, 30), device);
    r->configure(view.get());
    view->setDelegate(r);
    auto a = std::static_pointer_cast<TestProbeWidget>(r->rootWidgets().at("a"));
    auto b = std::static_pointer_cast<TestProbeWidget>(r->rootWidgets().at("b"));
    // The shared log must be in place before the first display, since the order of calls between
    // the two widgets can be seen only in a common list.
    b->calls = a->calls;  // one log for both
    EXPECT_TRUE(view->needsDisplay());
    view->display();
    view->display();
    // Roots in the order of the root map (by name), every refresh before any draw.
    EXPECT_EQ(*a->calls, (std::vector<std::string>{"reshape", "reshape", "refresh 0", "refresh 0", "render 0", "render 0",
                                                  "refresh 1", "refresh 1", "render 1", "render 1"}));
    EXPECT_EQ(view->metalLayer()->presentedCount(), 2u);
    // The drawable is measured in pixels: 40 points at content scale 2 give 80.
    EXPECT_EQ(view->metalLayer()->presentedTexture()->width(), 80u);
    // Two frames flip the index from 0 to 1 and back to 0. Reshape ran once for each root, before
    // the first frame, and not again while the size stayed the same.
    EXPECT_EQ(r->currentDataBufferIndex(), 0u);
    EXPECT_EQ(a->viewFrame, CGRectMake(0, 0, 40, 30));
    EXPECT_FALSE(view->needsDisplay());
    EXPECT_EQ(view->currentDrawable(), nullptr);

    // No drawable: nothing is drawn, the frame index still flips.
    view->setFrame(CGRectMake(0, 0, 0, 0));
    // The log is cleared so that only the effects of the new size remain: both roots are reshaped,
    // but neither is refreshed or rendered.
    a->calls->clear();
    view->display();
    EXPECT_EQ(*a->calls, (std::vector<std::string>{"reshape", "reshape"}));
    EXPECT_EQ(r->currentDataBufferIndex(), 1u);
    EXPECT_EQ(view->metalLayer()->presentedCount(), 2u);
}

TEST_F(RendererTest, ARendererWithoutRootsDrawsNothing) {
    resources.write("E.xml", "<UI/>");
    auto r = ZVMetalViewRenderer::createWithXMLFile("E.xml", device, 0, screen);
    auto view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 40, 30), device);
    r->configure(view.get());
    view->setDelegate(r);
    view->display();
    // Without roots the frame ends before a drawable is taken. Unlike the case of a missing
    // drawable, the frame index does not flip either.
    EXPECT_EQ(view->metalLayer()->drawablesInUse(), 0u);
    EXPECT_EQ(view->metalLayer()->presentedCount(), 0u);
    EXPECT_EQ(r->currentDataBufferIndex(), 0u);

    auto plain = ZVMetalViewRenderer::create();
    EXPECT_FALSE(plain->initedFromXML());
    // Only the renderer built from XML is counted; the plain one is not. The count is static, so
    // renderers left alive by another test would upset it.
    EXPECT_EQ(ZVMetalViewRenderer::rendererCount(), 1);
}

TEST_F(RendererTest, AtlasesArePurgedTenSecondsAfterTheLastLayoutRenderer) {
    platform::ManualClock clock(1000);
    // The manual clock replaces the host clock before any timer is started, and the queue is
    // drained so that work left by earlier tests cannot interfere.
    platform::ScopedHostClock useClock(clock);
    auto& queue = platform::MainQueue::shared();
    queue.runUntilIdle();
    resources.write("atlas.png", fixtures::png(fixtures::solidImage(4, 4, 9, 9, 9)));
    resources.write("atlas-xml.xml", "<TextureAtlas imagePath=\"atlas\"><sprite n=\"s\" w=\"4\" h=\"4\"/></TextureAtlas>");
    auto textures = std::make_shared<AtlasManager>();
    textures->atlases = {{"atlas", "atlas-xml"}};
    textures->ensureTextures(*device);
    // The test keeps its own reference to the manager, so it can still look into the dictionary
    // after the renderers are gone.
    screen->textures = textures;
    resources.write("E.xml", "<UI/>");

    auto first = ZVMetalViewRenderer::createWithXMLFile("E.xml", device, 0, screen);
    auto second = ZVMetalViewRenderer::createWithXMLFile("E.xml", device, 0, screen);
    EXPECT_EQ(ZVMetalViewRenderer::rendererCount(), 2);
    first.reset();
    // The queue is run after each release so that work posted by it is done before the timer is
    // checked. With one renderer left, no purge may be pending.
    queue.runUntilIdle();
    EXPECT_FALSE(ZVMetalViewRenderer::purgeTimerPending());
    second.reset();
    queue.runUntilIdle();
    EXPECT_TRUE(ZVMetalViewRenderer::purgeTimerPending());

    // A quick rebuild cancels the purge.
    clock.advanceSeconds(6);
    queue.runUntilIdle();
    auto rebuilt = ZVMetalViewRenderer::createWithXMLFile("E.xml", device, 0, screen);
    EXPECT_FALSE(ZVMetalViewRenderer::purgeTimerPending());
    // Twelve seconds have now passed since the last release. Had the first timer survived, the
    // atlas would be gone at this point.
    clock.advanceSeconds(6);
    queue.runUntilIdle();
    EXPECT_EQ(textures->textureDictionary().size(), 1u);

    rebuilt.reset();
    queue.runUntilIdle();
    // The two steps bracket the limit: at 9.9 seconds the atlas is still there, at 10.1 it is
    // purged. The time runs from this last release and not from the earlier one.
    clock.advanceSeconds(9.9);
    queue.runUntilIdle();
    EXPECT_EQ(textures->textureDictionary().size(), 1u);
    clock.advanceSeconds(0.2);
    queue.runUntilIdle();
    EXPECT_TRUE(textures->textureDictionary().empty());
    EXPECT_FALSE(ZVMetalViewRenderer::purgeTimerPending());
}

TEST_F(RendererTest, AFailedFrameIsLoggedAndTheNextFramesGoOn) {
    struct BadDraw : ZVWidget {
        using ZVWidget::ZVWidget;
        void render(uint64_t, platform::gpu::RenderCommandEncoder* e, const CGRect&) override {
            e->setRenderPipelineState(nullptr);
            e->drawPrimitives(PrimitiveType::Triangle, 0, 6, 1);  // no pipeline: the command buffer fails
        }
    };
    ZVLayoutElements::registerElement("BadDraw", "BadDraw", testFactory<BadDraw>());
    resources.write("B.xml", "<BadDraw name=\"bad\" width=\"4\" height=\"4\"/>");
    auto r = ZVMetalViewRenderer::createWithXMLFile("B.xml", device, 0, screen);
    // The element type is needed only while the layout is read. It is removed right after, so that
    // other tests do not find it registered.
    ZVLayoutElements::unregisterElement("BadDraw");
    auto view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 20, 20), device);
    r->configure(view.get());
    view->setDelegate(r);
    LogCatcher log;
    for (int i = 0; i < 3; ++i) view->display();  // would wait for ever if a failed frame kept its slot
    // Three frames flip the index 0, 1, 0, 1, so a failed frame still advances it. Each failure
    // leaves one line starting with "Error " in the log.
    EXPECT_EQ(r->currentDataBufferIndex(), 1u);
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(), [](const std::string& l) { return l.rfind("Error ", 0) == 0; }), 3);
}

TEST_F(RendererTest, RelativeLayoutOffTheMainThreadIsLogged) {
    auto parent = ZVWidget::createWithFrame(CGRectMake(0, 0, 100, 100), {});
    parent->setName("p");
    auto child = ZVWidget::create({{"name", "c"}, {"x", "0Cc"}, {"width", "10"}}, nullptr, {});
    parent->addSubWidget(child);
    LogCatcher log;
    // The thread is joined at once, so the widget is not used from two threads at the same time;
    // the point is only that frame() runs off the main thread.
    std::thread([&] { child->frame(); }).join();
    EXPECT_TRUE(log.has("!!! Using relative layout with widget that accesses frames outside of main thread (path='p.c', tag=0d)."));
    // Read on the main thread, the child is centred in its parent: (100 - 10) / 2 = 45.
    EXPECT_EQ(child->frame().origin.x, 45);
}
