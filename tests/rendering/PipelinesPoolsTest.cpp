// SPDX-License-Identifier: GPL-3.0-or-later
// Pipelines built in order with their load flags, the shader-function cache, and the GPU record
// pools (growth, lowest free slot, defaults on release, refused slots).

#include <gtest/gtest.h>

#include <cstring>

#include "RenderingRig.h"
#include "ZVMetalViewRenderer.h"
#include "foundation/MainQueue.h"
#include "shaders/ShaderLibrary.h"
#include "shaders/ShaderTypes.h"

using namespace platform::gpu;

namespace {

// Each test gets its own device, screen, view and resource folder, but makes its renderers itself
// through renderer(), because load flags, the shader library and the failure hook have to be set
// before the renderer uses them. The device is declared before the view, whose initializer takes
// it.
struct PipelinesPoolsTest : ::testing::Test {
    void SetUp() override { platform::MainQueue::shared().setMainThread(); }

    std::shared_ptr<ZVMetalViewRenderer> renderer() {
        resources.write("Empty.xml", "<UI/>");
        return ZVMetalViewRenderer::createWithXMLFile("Empty.xml", device, 0, screen);
    }
    // Counts the pipelines that are not null by taking the address of each accessor's result, so
    // the accessors must go on returning references to stored members. A pipeline added to the
    // renderer has to be listed here too, or the counts in the tests miss it.
    int builtCount(const ZVMetalViewRenderer& r) {
        const ZVMetalViewRenderer::PipelineRef* all[] = {
            &r.texturedRectRenderPipeline(), &r.fixedColorRectRenderPipeline(), &r.wireRenderPipeline(),
            &r.busyRenderPipeline(),         &r.widgetRenderPipeline(),         &r.knobRenderPipeline(),
            &r.glowRenderPipeline(),         &r.solidRenderPipeline(),          &r.audioGraphRenderPipeline(),
            &r.splineRenderPipeline(),       &r.textRenderPipeline()};
        int n = 0;
        for (auto* p : all) n += *p != nullptr;
        return n;
    }

    ResourceFolder resources;
    std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
    std::shared_ptr<Device> device = Device::createSystemDefaultDevice();
    std::shared_ptr<ZVMetalView> view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 64, 64), device);
};

}  // namespace

TEST_F(PipelinesPoolsTest, LoadFlagsDecideWhichPipelinesAreBuilt) {
    // With no flag set, configure still builds the textured and the fixed-colour pipeline, which
    // is why the other tests count from a base of two.
    auto plain = renderer();
    plain->configure(view.get());
    EXPECT_EQ(builtCount(*plain), 2);
    EXPECT_NE(plain->texturedRectRenderPipeline(), nullptr);
    EXPECT_NE(plain->fixedColorRectRenderPipeline(), nullptr);

    auto product = renderer();
    // The flags must be set before configure, which reads them while building. Two flags on top of
    // the base pair give 2 + 2 = 4.
    product->loadWirePipeline = product->loadBusyPipeline = true;
    product->configure(view.get());
    EXPECT_EQ(builtCount(*product), 4);
    EXPECT_NE(product->wireRenderPipeline(), nullptr);
    EXPECT_NE(product->busyRenderPipeline(), nullptr);
    EXPECT_EQ(view->depthPixelFormat(), PixelFormat::Depth32Float);
    const auto& d = product->texturedRectRenderPipeline()->descriptor();
    EXPECT_TRUE(d.colorAttachments[0].blendingEnabled);
    EXPECT_EQ(d.colorAttachments[0].sourceRGBBlendFactor, BlendFactor::SourceAlpha);
    EXPECT_EQ(d.colorAttachments[0].destinationAlphaBlendFactor, BlendFactor::OneMinusSourceAlpha);
}

TEST_F(PipelinesPoolsTest, BuildingStopsAtTheFirstMissingFunction) {
    auto r = renderer();
    r->loadWirePipeline = r->loadBusyPipeline = r->loadWidgetPipeline = r->loadKnobPipeline = r->loadGlowPipeline = true;
    r->loadSolidPipeline = r->loadAudioGraphPipeline = r->loadSplineRenderPipeline = r->loadTextRenderPipeline = true;
    auto library = newDefaultShaderLibrary();
    // Removing one function makes the knob pipeline the first that cannot be built. The five
    // before it stay: textured, fixed colour, wire, busy and widget. The text pipeline is null
    // although its own functions are still in the library, so a failure ends the sequence and does
    // not merely skip one entry.
    library->removeFunction("knobFragment");
    // The library has to be handed over before configure, since that is where the functions are
    // looked up.
    r->setShaderLibrary(library);
    r->configure(view.get());
    EXPECT_EQ(builtCount(*r), 5);
    EXPECT_NE(r->widgetRenderPipeline(), nullptr);
    EXPECT_EQ(r->knobRenderPipeline(), nullptr);
    EXPECT_EQ(r->textRenderPipeline(), nullptr);

    auto all = renderer();
    all->loadWirePipeline = all->loadBusyPipeline = all->loadWidgetPipeline = all->loadKnobPipeline = true;
    all->loadGlowPipeline = all->loadSolidPipeline = all->loadAudioGraphPipeline = true;
    all->loadSplineRenderPipeline = all->loadTextRenderPipeline = true;
    ZVShaderManager fresh;
    // Here the build step is called directly, without configure, and its result is checked as
    // well. The cache starts empty because lookups go by name alone: one filled from another
    // library would answer with that library's functions. Nine flags and the base pair give 11.
    EXPECT_TRUE(all->preparePipelineState(view.get(), *device, &fresh, newDefaultShaderLibrary().get()));
    EXPECT_EQ(builtCount(*all), 11);
}

TEST_F(PipelinesPoolsTest, ShaderCacheKeepsFunctionsByName) {
    ZVShaderManager cache;
    auto library = newDefaultShaderLibrary();
    auto first = cache.vertexFunctionWithName("texturedRectVertex", library.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.vertexFunctionWithName("texturedRectVertex", nullptr), first);  // keyed by name only
    // Failed lookups give null and leave no entry behind, which the empty fragment dictionary
    // below confirms. The vertex dictionary holds one entry because the second request for the
    // same name was a hit.
    EXPECT_EQ(cache.fragmentFunctionWithName("noSuchFunction", library.get()), nullptr);
    EXPECT_EQ(cache.fragmentFunctionWithName("", library.get()), nullptr);
    EXPECT_EQ(cache.vertexFunctionDictionary().size(), 1u);
    EXPECT_TRUE(cache.fragmentFunctionDictionary().empty());
    cache.clean();
    EXPECT_TRUE(cache.vertexFunctionDictionary().empty());
}

TEST_F(PipelinesPoolsTest, PoolsGrowAndReuseTheLowestSlot) {
    auto r = renderer();
    std::vector<std::shared_ptr<ZVPooledMTLBuffer>> slots;
    // A pool holds 128 records, so 129 requests fill the first pool and open a second one with a
    // single slot taken.
    for (int i = 0; i < 129; ++i) slots.push_back(r->instantiateTexturedRectBuffer());
    EXPECT_EQ(r->texturedRectBufferPools().pools().size(), 2u);
    EXPECT_EQ(slots[127]->poolIndex(), 0u);
    // poolOffset counts slots while vertexBufferOffset counts bytes. With 160-byte records, slot
    // 127 starts at 127 * 160 = 20320, and slot 128 begins again at byte 0 of the second pool.
    EXPECT_EQ(slots[127]->vertexBufferOffset(), 127u * 160);
    EXPECT_EQ(slots[128]->poolIndex(), 1u);
    EXPECT_EQ(slots[128]->poolOffset(), 0u);
    EXPECT_EQ(slots[128]->vertexBufferOffset(), 0u);
    // A slot has one buffer for each of the two frame indices, so index 2 is out of range and
    // gives null. The two buffers must differ, so that writing one frame's data leaves the other
    // frame's untouched.
    EXPECT_EQ(slots[0]->buffer(2), nullptr);
    EXPECT_EQ(slots[0]->data(2), nullptr);
    EXPECT_NE(slots[0]->buffer(0), slots[0]->buffer(1));

    r->releaseTexturedRectBuffer(slots[5]);
    r->releaseTexturedRectBuffer(slots[5]);  // a second release changes nothing
    // Slot 5 of the first pool is the lowest free one, so it is handed out before the free slots
    // of the second pool. Had the double release freed it twice, the next request could get slot 5
    // again. Instead the first pool is full, and slot 0 of the second is still held by slots[128],
    // so the answer is slot 1 there.
    auto again = r->instantiateTexturedRectBuffer();
    EXPECT_EQ(again->poolIndex(), 0u);
    EXPECT_EQ(again->poolOffset(), 5u);
    auto next = r->instantiateTexturedRectBuffer();
    EXPECT_EQ(next->poolIndex(), 1u);
    EXPECT_EQ(next->poolOffset(), 1u);

    // Every kind has its record size.
    EXPECT_EQ(r->instantiateTextBuffer()->entrySize(), 96u);
    EXPECT_EQ(r->instantiateSixVertexBuffer()->entrySize(), 96u);
    EXPECT_EQ(r->instantiateWidgetUniformsBuffer()->entrySize(), 64u);
    EXPECT_EQ(r->instantiateSolidUniformsBuffer()->entrySize(), 64u);
}

TEST_F(PipelinesPoolsTest, ReleasedSlotsReadBackAsDefaults) {
    auto r = renderer();
    auto slot = r->instantiateTexturedRectBuffer();
    const TexturedRectRecord fresh = defaultTexturedRectRecord();
    for (uint64_t i = 0; i < 2; ++i) {
        EXPECT_EQ(std::memcmp(slot->data(i), &fresh, sizeof fresh), 0);
        // The fill pattern differs from the defaults, so the checks after the release pass only if
        // both frame copies were written again. The slot handle still reaches its memory after the
        // release, which is what lets the test read it back.
        std::memset(slot->data(i), 0x5A, sizeof fresh);
    }
    r->releaseTexturedRectBuffer(slot);
    for (uint64_t i = 0; i < 2; ++i) {
        const auto* rec = static_cast<const TexturedRectRecord*>(slot->data(i));
        EXPECT_EQ(rec->positions[5].x, 1.0f);
        EXPECT_EQ(rec->positions[5].w, 1.0f);
        EXPECT_EQ(rec->texCoords[1].x, 1.0f);
        EXPECT_EQ(rec->alpha, 1.0f);
    }
    auto uniforms = r->instantiateWidgetUniformsBuffer();
    // Zero would be a wrong zoom, so finding 1 afterwards shows that the release put the default
    // back for this kind of record too.
    std::memset(uniforms->data(0), 0, 64);
    r->releaseWidgetUniformsBuffer(uniforms);
    EXPECT_EQ(static_cast<const WidgetUniforms*>(uniforms->data(0))->zoom, 1.0f);
}

TEST_F(PipelinesPoolsTest, ABufferThatCannotBeMadeIsRefused) {
    auto r = renderer();
    // The hook refuses just the allocations for which it returns true. 160 * 128 = 20480 bytes is
    // one textured-rect pool buffer, so everything else can still be made.
    device->setAllocationFailureHook([](size_t bytes) { return bytes == 160 * 128; });
    EXPECT_EQ(r->instantiateTexturedRectBuffer(), nullptr);
    // A pool whose buffer failed must not stay in the list. The retry below therefore starts at
    // pool index 0 again.
    EXPECT_TRUE(r->texturedRectBufferPools().pools().empty());
    device->setAllocationFailureHook(nullptr);
    auto slot = r->instantiateTexturedRectBuffer();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->poolIndex(), 0u);

    // Without transform buffers the renderer refuses to draw.
    LogCatcher log;
    // This layout has a root widget, because a renderer without roots draws nothing anyway and the
    // test would then prove nothing.
    resources.write("One.xml", "<View name=\"v\" width=\"10\" height=\"10\"/>");
    auto drawing = ZVMetalViewRenderer::createWithXMLFile("One.xml", device, 0, screen);
    // A transform is sixteen floats, 64 bytes, so this makes the transform buffers fail and
    // configure return false. The hook is removed before display, so the frame is held back by the
    // missing buffers and not by a new allocation failure.
    device->setAllocationFailureHook([](size_t bytes) { return bytes == 64; });
    EXPECT_FALSE(drawing->configure(view.get()));
    device->setAllocationFailureHook(nullptr);
    EXPECT_EQ(drawing->transformBuffer(0), nullptr);
    view->setDelegate(drawing);
    view->display();
    EXPECT_EQ(view->metalLayer()->presentedCount(), 0u);
    EXPECT_TRUE(log.has("!!! Couldn't make the transform buffers; the renderer will not draw"));
}
