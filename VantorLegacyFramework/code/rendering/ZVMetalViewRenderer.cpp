// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVMetalViewRenderer.h"

#include <cmath>
#include <cstring>

#include "foundation/MainQueue.h"
#include "foundation/Timer.h"
#include "ZVLog.h"
#include "ZVShaderManager.h"
#include "ZVTextureManager.h"
#include "ZVWidget.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "shaders/ShaderLibrary.h"
#include "shaders/ShaderTypes.h"

using namespace platform::gpu;

namespace {

// Sets up one Metal view's renderer and carries each frame from layout roots to a committed
// command buffer. Layout renderers are counted and filled under a process-wide lock; configure
// makes the GPU objects and must succeed before render draws. Reshape recomputes scale and offset
// and marks both transform copies stale, and render rewrites a stale copy before it refreshes and
// draws the roots of the current orientation. Two buffer slots alternate, with a semaphore
// limiting the frames in flight to two. When the last counted renderer goes, a delayed timer on
// the main queue cleans the textures.
struct ProcessState {
    std::recursive_mutex lock;
    int rendererCount = 0;
    std::shared_ptr<platform::Timer> purgeTimer;
    std::atomic<int64_t> interfaceOrientation{1};
};

ProcessState& processState() {
    static ProcessState* s = new ProcessState;  // outlives every renderer, also those freed at exit
    return *s;
}

// Under the renderer lock.
void cancelPurgeTimer() {
    // Safe to call with no timer pending, so creation, destruction and rescheduling call it
    // without a check.
    auto& s = processState();
    if (s.purgeTimer) {
        s.purgeTimer->invalidate();
        s.purgeTimer.reset();
    }
}

// Each inner array is one column: the point (x, y, 0, 1) maps to (x - 1, -y, 0, 1).
// updateTransformBuffers overwrites columns 0 and 3 only, so the -1 entries for y and z set here
// stay in force.
constexpr ZVMetalViewRenderer::MatrixColumns kInitialTransform{{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {-1, 0, 0, 1}}};
// Swaps the axes: (x, y) maps to (-y, -x). Here updateTransformBuffers replaces columns 1 and 3,
// and columns 0 and 2 keep these values.
constexpr ZVMetalViewRenderer::MatrixColumns kInitialTransformRotated{{{0, -1, 0, 0}, {-1, 0, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};

}  // namespace

// --- creation and lifecycle -------------------------------------------------------------------

ZVMetalViewRenderer::ZVMetalViewRenderer() = default;

void ZVMetalViewRenderer::setUp() {
    // The count must equal the number of buffer slots. With two of each, frame 2 reuses slot 0 and
    // has to wait until an earlier frame has completed.
    inflightSemaphore_ = std::make_shared<platform::Semaphore>(2);
    currentDataBufferIndex_ = 0;
    portraitMetalObjectArray_.reserve(1024);
    landscapeMetalObjectArray_.reserve(1024);
    transform_ = kInitialTransform;
    transformRotated_ = kInitialTransformRotated;
}

std::shared_ptr<ZVMetalViewRenderer> ZVMetalViewRenderer::createWithXMLFile(const std::string& fileName,
                                                                            std::shared_ptr<Device> device,
                                                                            ZVDeviceType deviceType,
                                                                            std::weak_ptr<ZVWidgetIntegrationProtocol> wip) {
    // The constructor is protected, so make_shared cannot reach it.
    std::shared_ptr<ZVMetalViewRenderer> r(new ZVMetalViewRenderer());
    r->device_ = device;
    r->iOSDeviceType_ = deviceType;
    r->wip_ = std::move(wip);
    r->setUp();
    r->initedFromXML_ = true;
    // Read before the layout loads, as the orientation selects which of the two root lists the
    // accessors return. The value is atomic, so it needs no lock.
    r->orientation_ = r->determineInterfaceOrientation();
    std::lock_guard<std::recursive_mutex> lock(rendererLock());
    // Counting and cancelling under one lock means a purge either ran before this point or finds a
    // count above zero and leaves the textures alone. The lock stays held until the layout is
    // loaded.
    ++processState().rendererCount;
    cancelPurgeTimer();
    r->loadLayout(fileName);
    // The draw lists are built from the root maps, so this must follow loadLayout.
    r->fillObjectLists();
    return r;
}

std::shared_ptr<ZVMetalViewRenderer> ZVMetalViewRenderer::create() {
    std::shared_ptr<ZVMetalViewRenderer> r(new ZVMetalViewRenderer());
    r->setUp();
    {
        std::lock_guard<std::recursive_mutex> lock(rendererLock());
        r->initedFromXML_ = false;
    }
    // Zero is neither of the landscape values, so the portrait lists are used. With no integration
    // object set, reshape leaves it at zero too.
    r->orientation_ = 0;
    return r;
}

ZVMetalViewRenderer::~ZVMetalViewRenderer() {
    // Held for the whole teardown, so the widget trees are released and the count drops without
    // another renderer loading its layout in between.
    std::lock_guard<std::recursive_mutex> lock(rendererLock());
    portraitMetalObjectArray_.clear();
    landscapeMetalObjectArray_.clear();
    portraitRootWidgets_.clear();
    landscapeRootWidgets_.clear();
    // Renderers from create() were never counted, so they must not lower the count or touch the
    // purge timer.
    if (!initedFromXML_) return;
    auto& s = processState();
    cancelPurgeTimer();
    --s.rendererCount;
    if (s.rendererCount != 0) return;
    auto w = wip_.lock();
    if (!w) return;
    // The shared pointer is captured by both closures below, which keeps the texture manager alive
    // until the timer has fired or been cancelled, even if the integration object goes first.
    std::shared_ptr<ZVTextureManager> textures = w->textureManager();
    // The block runs later, outside the lock held here, so it takes the lock again and replaces a
    // timer that another teardown may have set meanwhile.
    platform::MainQueue::shared().async([textures] {
        std::lock_guard<std::recursive_mutex> lock(rendererLock());
        cancelPurgeTimer();
        processState().purgeTimer = platform::Timer::scheduledOneShot(10.0, [textures] {
            std::lock_guard<std::recursive_mutex> lock(rendererLock());
            processState().purgeTimer.reset();
            // The count is checked again because a new layout renderer may have been created after
            // the block was queued but before the timer existed to be cancelled.
            if (processState().rendererCount == 0 && textures) textures->clean();
        });
    });
}

// The mutex is recursive, so code that already holds it can call rendererCount or
// purgeTimerPending, which lock it again.
std::recursive_mutex& ZVMetalViewRenderer::rendererLock() { return processState().lock; }

int ZVMetalViewRenderer::rendererCount() {
    std::lock_guard<std::recursive_mutex> lock(rendererLock());
    return processState().rendererCount;
}

bool ZVMetalViewRenderer::purgeTimerPending() {
    std::lock_guard<std::recursive_mutex> lock(rendererLock());
    return processState().purgeTimer && processState().purgeTimer->isValid();
}

int64_t ZVMetalViewRenderer::determineInterfaceOrientation() const { return processState().interfaceOrientation.load(); }

void ZVMetalViewRenderer::setInterfaceOrientation(int64_t orientation) { processState().interfaceOrientation.store(orientation); }

std::shared_ptr<ZVMetalView> ZVMetalViewRenderer::metalView() const { return metalView_.lock(); }

// Only a weak reference is kept, so the renderer does not keep its view alive and metalView()
// returns null once the view is gone.
void ZVMetalViewRenderer::setMetalView(ZVMetalView* view) {
    if (view)
        metalView_ = view->weak_from_this();
    else
        metalView_.reset();
}

const ZVMetalViewRenderer::RootMap& ZVMetalViewRenderer::rootWidgets() const {
    return landscape() ? landscapeRootWidgets_ : portraitRootWidgets_;
}

const std::vector<std::shared_ptr<ZVMetalObjectProtocol>>& ZVMetalViewRenderer::metalObjectArray() const {
    return landscape() ? landscapeMetalObjectArray_ : portraitMetalObjectArray_;
}

// The maps are ordered by name, so the lists are too: roots are refreshed and drawn in name order,
// and reshape takes the frame of the first name. The lists hold shared pointers and must be
// refilled if the maps change.
void ZVMetalViewRenderer::fillObjectLists() {
    portraitMetalObjectArray_.clear();
    landscapeMetalObjectArray_.clear();
    for (auto& [name, root] : portraitRootWidgets_) portraitMetalObjectArray_.push_back(root);
    for (auto& [name, root] : landscapeRootWidgets_) landscapeMetalObjectArray_.push_back(root);
}

// --- configure --------------------------------------------------------------------------------

bool ZVMetalViewRenderer::configure(ZVMetalView* view) {
    setMetalView(view);
    if (view) {
        // Set before the pipelines are built, since preparePipelineState copies the depth format
        // and sample count from the view and a pipeline has to match the pass it draws in.
        view->setDepthPixelFormat(PixelFormat::Depth32Float);
        view->setSampleCount(1);
    }
    auto dev = device();
    // The device is held weakly and may already be gone; the view is stored by then, but no queue
    // or buffer is made.
    if (!dev) return false;
    commandQueue_ = dev->newCommandQueue();
    // A library given through setShaderLibrary beforehand is kept.
    if (!shaderLibrary_) shaderLibrary_ = newDefaultShaderLibrary();

    const char* labels[2] = {"TransformBuffer", "TransformRotatedBuffer"};
    // Assumed true and cleared by a failing slot; the loop still goes on to the other slot, and
    // the failure is handled once after it.
    transformsReady_ = true;
    for (int i = 0; i < 2; ++i) {
        transformBuffer_[i] = dev->makeBuffer(sizeof(MatrixColumns), ResourceStorageModeShared);
        transformRotatedBuffer_[i] = dev->makeBuffer(sizeof(MatrixColumns), ResourceStorageModeShared);
        if (!transformBuffer_[i] || !transformRotatedBuffer_[i]) {
            transformsReady_ = false;
            continue;
        }
        transformBuffer_[i]->setLabel(labels[0]);
        transformRotatedBuffer_[i]->setLabel(labels[1]);
    }
    transform_ = kInitialTransform;
    transformRotated_ = kInitialTransformRotated;
    if (!transformsReady_) {
        // Drawing with a missing transform would read nothing; the renderer refuses to draw instead.
        zvLog("!!! Couldn't make the transform buffers; the renderer will not draw");
        // Both slots are dropped, including buffers that were made, so no half-filled pair
        // remains.
        transformBuffer_ = {};
        transformRotatedBuffer_ = {};
        return false;
    }

    auto w = wip_.lock();
    // Without the integration object the queue and transforms still count as configured, but no
    // pipelines are built and the roots are not configured.
    if (!w) return true;
    ZVShaderManager local;
    // The local manager is a fallback that lives only for this call; the pipelines outlive it
    // because the renderer holds them itself.
    ZVShaderManager* manager = w->shaderManager() ? w->shaderManager() : &local;
    preparePipelineState(view, *dev, manager, shaderLibrary_.get());
    // Remembers the portrait objects already configured, so an object that stands in both lists is
    // configured once.
    std::set<ZVMetalObjectProtocol*> done;
    for (auto& o : portraitMetalObjectArray_)
        if (o->respondsToConfigure()) o->configure(this), done.insert(o.get());
    for (auto& o : landscapeMetalObjectArray_)
        if (o->respondsToConfigure() && !done.count(o.get())) o->configure(this);
    return true;
}

void ZVMetalViewRenderer::setShaderLibrary(std::shared_ptr<Library> library) { shaderLibrary_ = std::move(library); }

bool ZVMetalViewRenderer::preparePipelineState(ZVMetalView* view, Device& device, ZVShaderManager* manager,
                                               const Library* library) {
    // One descriptor serves all rows; only the two functions and the label change from row to row.
    RenderPipelineDescriptor d;
    d.depthAttachmentPixelFormat = view ? view->depthPixelFormat() : PixelFormat::Invalid;
    d.sampleCount = view ? static_cast<uint32_t>(view->sampleCount()) : 1;
    auto& c = d.colorAttachments[0];
    c.pixelFormat = PixelFormat::BGRA8Unorm;
    // Standard source-over blending with colour not premultiplied: a source of 1.0 at alpha 0.25
    // over 0.5 gives 0.25 + 0.375 = 0.625.
    c.blendingEnabled = true;
    c.rgbBlendOperation = c.alphaBlendOperation = BlendOperation::Add;
    c.sourceRGBBlendFactor = c.sourceAlphaBlendFactor = BlendFactor::SourceAlpha;
    c.destinationRGBBlendFactor = c.destinationAlphaBlendFactor = BlendFactor::OneMinusSourceAlpha;

    struct Row {
        const char* vertex;
        const char* fragment;
        const bool* flag;  // null: always built
    };
    // The row index is the index into pipelines_, and the pipeline accessors in the header use
    // fixed numbers. Moving or inserting a row means changing those accessors and the array size
    // as well.
    const Row rows[11] = {
        {"texturedRectVertex", "texturedRectFragment", nullptr},
        {"fixedColorRectVertex", "fixedColorRectFragment", nullptr},
        {"wireVertex", "wireFragment", &loadWirePipeline},
        {"busyVertex", "busyFragment", &loadBusyPipeline},
        {"widgetVertex", "widgetFragment", &loadWidgetPipeline},
        {"widgetVertex", "knobFragment", &loadKnobPipeline},
        {"widgetVertex", "glowFragment", &loadGlowPipeline},
        {"widgetVertexSolid", "widgetFragmentSolid", &loadSolidPipeline},
        {"widgetVertex", "widgetFragmentAudioGraph", &loadAudioGraphPipeline},
        {"widgetVertexSpline", "widgetFragmentSpline", &loadSplineRenderPipeline},
        {"textRectVertex", "textRectFragment", &loadTextRenderPipeline},
    };
    for (int i = 0; i < 11; ++i) {
        // Built pipelines are kept, so a later call picks up at the rows that failed or whose flag
        // has been set since.
        if (pipelines_[i]) continue;
        if (rows[i].flag && !*rows[i].flag) continue;
        auto vf = manager->vertexFunctionWithName(rows[i].vertex, library);
        auto ff = manager->fragmentFunctionWithName(rows[i].fragment, library);
        if (!vf || !ff) return false;
        d.vertexFunction = vf;
        d.fragmentFunction = ff;
        // Labelled by the fragment function because several rows share widgetVertex and would
        // otherwise look alike.
        d.label = rows[i].fragment;
        auto state = device.makeRenderPipelineState(d);
        if (!state) return false;
        pipelines_[i] = state;
    }
    return true;
}

// --- reshape, transforms, frames --------------------------------------------------------------

void ZVMetalViewRenderer::reshape(ZVMetalView* view) {
    // Must come before metalObjectArray(), which picks its list by orientation.
    if (wip_.lock()) orientation_ = determineInterfaceOrientation();
    const auto& objects = metalObjectArray();
    if (objects.empty() || !view) return;
    if (auto* first = dynamic_cast<ZVWidget*>(objects.front().get()))
        if (!first->hasRelativeLayout()) view->setContentFullRect(first->frame());
    const CGRect f = view->frame();
    // A view of zero width gives a ratio of 0 instead of a division by zero.
    const double ratio = f.size.width > 0 ? f.size.height / f.size.width : 0;
    offsetRatio_ = scaleRatio_ = static_cast<float>(ratio);
    // Half the aspect ratio over the zoom: a 400 by 200 view has ratio 0.5 and scale 0.25 at zoom
    // 1, or 0.125 at zoom 2, which shows half as much content across.
    scale_ = static_cast<float>(scaleRatio_ * 0.5 / view->zoomScale());
    viewportWidth_ = static_cast<float>(f.size.width);
    contentOffset_ = view->contentOffset();
    // Both slots are marked because render refreshes only the slot it is about to use; the other
    // one follows in the next frame.
    refreshTransformBuffer_ = {true, true};
    // Iterates over a copy, so a reshape call that changes the list cannot invalidate the loop.
    for (auto& o : std::vector<std::shared_ptr<ZVMetalObjectProtocol>>(objects))
        if (o->respondsToReshape()) o->reshape(view, this);
}

void ZVMetalViewRenderer::updateTransformBuffers(uint64_t i) {
    if (i >= 2) return;
    refreshTransformBuffer_[i] = false;
    const float r = scaleRatio_, h = scale_, w = viewportWidth_;
    const float ox = static_cast<float>(contentOffset_.x), oy = static_cast<float>(contentOffset_.y);
    const float R = static_cast<float>(ZVDevice::renderScale());
    // Used as the w of every point, so it is the divisor. For a 400 by 200 view at zoom 1 and
    // render scale 2, k = 0.25 * 400 * 2 = 200; x = 800 becomes (0.5 * 800 - 200) / 200 = 1 and x
    // = 0 becomes -1.
    const float k = h * w * R;
    transform_[0] = {r, 0, 0, 0};
    transformRotated_[1] = {-r, 0, 0, 0};
    const float tx = (-(h * w) - ox * offsetRatio_) * R;
    const float ty = (oy + h * w) * R;
    // With k in both z and w, depth comes out as 1 - z / k, so a larger z gives a smaller depth.
    // In the example above, y = 0 lands at 1 and y = 400 at -1.
    transform_[3] = {tx, ty, k, k};
    transformRotated_[3] = {tx, ty, k, k};
    if (transformBuffer_[i]) std::memcpy(transformBuffer_[i]->contents(), transform_.data(), sizeof(MatrixColumns));
    if (transformRotatedBuffer_[i])
        std::memcpy(transformRotatedBuffer_[i]->contents(), transformRotated_.data(), sizeof(MatrixColumns));
}

std::shared_ptr<Buffer> ZVMetalViewRenderer::transformBuffer(uint64_t i) const { return i < 2 ? transformBuffer_[i] : nullptr; }

void ZVMetalViewRenderer::usePipeline(platform::gpu::RenderCommandEncoder* encoder, const PipelineRef& pipeline) {
    // Compares pointers to skip redundant state changes. This holds only while
    // currentRenderPipeline_ matches the encoder, so code that sets a pipeline directly has to
    // record it with setCurrentRenderPipeline.
    if (pipeline == currentRenderPipeline_) return;
    encoder->setRenderPipelineState(pipeline);
    currentRenderPipeline_ = pipeline;
}

void ZVMetalViewRenderer::drawPooledQuad(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const PipelineRef& pipeline,
                                         const ZVPooledMTLBuffer& vertices, const ZVPooledMTLBuffer& uniforms,
                                         const std::shared_ptr<Buffer>& style) {
    usePipeline(encoder, pipeline);
    // Pooled records share buffers, so each is bound with its own offset, while the transform has
    // a buffer to itself and starts at 0.
    encoder->setVertexBuffer(vertices.buffer(i), vertices.vertexBufferOffset(), shader_binding::kQuadRecord);
    encoder->setVertexBuffer(transformBuffer(i), 0, shader_binding::kQuadTransform);
    encoder->setFragmentBuffer(uniforms.buffer(i), uniforms.vertexBufferOffset(), shader_binding::kWidgetUniforms);
    if (style) encoder->setFragmentBuffer(style, 0, shader_binding::kWidgetStyle);
    encoder->drawPrimitives(platform::gpu::PrimitiveType::Triangle, 0, 6, 1);
}
std::shared_ptr<Buffer> ZVMetalViewRenderer::transformRotatedBuffer(uint64_t i) const {
    return i < 2 ? transformRotatedBuffer_[i] : nullptr;
}

void ZVMetalViewRenderer::render(ZVMetalView* view) {
    // The lists are filled once at creation: no copy (and no allocation) per frame.
    const auto& objects = metalObjectArray();
    if (objects.empty() || !view) return;
    if (!transformsReady_ || !commandQueue_) {
        // Logged once per renderer, as this would otherwise repeat every frame.
        if (!refusedLogged_) zvLog("!!! Renderer is not configured for drawing; frame skipped");
        refusedLogged_ = true;
        return;
    }
    // Must come before any write to slot i. Each wait is paired with exactly one signal, in the
    // completion handler or, without a command buffer, in the branch below.
    inflightSemaphore_->wait();
    const uint64_t i = currentDataBufferIndex_;
    auto commandBuffer = commandQueue_->commandBuffer();
    auto pass = view->renderPassDescriptor();
    if (pass && commandBuffer) {
        if (auto encoder = commandBuffer->renderCommandEncoder(*pass)) {
            const CGRect viewFrame = view->contentRect();
            encoder->setFrontFacingWinding(Winding::CounterClockwise);
            // A new encoder has no pipeline set, so a pipeline remembered from the last frame
            // would make usePipeline skip a call that is needed.
            currentRenderPipeline_.reset();
            if (refreshTransformBuffer_[i]) updateTransformBuffers(i);
            // All roots finish refreshing before the first one draws, so changes made during the
            // refresh, such as a scroll step, appear in this frame.
            for (auto& o : objects) o->refreshBeforeRender(i);
            for (auto& o : objects) o->render(i, encoder.get(), viewFrame);
            encoder->endEncoding();
            if (auto drawable = view->takeCurrentDrawable()) commandBuffer->presentDrawable(drawable);
        }
    }
    // The handler holds the semaphore and not the renderer, so it can still signal when the
    // renderer has been freed before the GPU finishes.
    auto semaphore = inflightSemaphore_;
    if (commandBuffer) {
        commandBuffer->addCompletedHandler([semaphore](CommandBuffer& cb) {
            if (cb.status() == CommandBufferStatus::Error) {
                auto e = cb.error();
                zvLog("Error %ld, %s", e ? e->code : 0L, e ? e->description.c_str() : "");
            }
            semaphore->signal();
        });
        // Committed even when there was no pass or encoder, since the completion handler is what
        // gives the permit back.
        commandBuffer->commit();
    } else {
        semaphore->signal();
    }
    // Flips on every path that passed the wait, so the slots alternate in step with the permits.
    currentDataBufferIndex_ = i == 0 ? 1 : 0;
}

// --- pools ------------------------------------------------------------------------------------

#define ZV_POOL_OPS(Name, member)                                                                    \
    std::shared_ptr<ZVPooledMTLBuffer> ZVMetalViewRenderer::instantiate##Name##Buffer() {            \
        auto dev = device();                                                                         \
        return dev ? member.instantiateBufferWithDevice(*dev) : nullptr;                             \
    }                                                                                                \
    void ZVMetalViewRenderer::release##Name##Buffer(const std::shared_ptr<ZVPooledMTLBuffer>& b) {   \
        if (b) member.releaseBuffer(b);                                                              \
    }

// Each line expands to an instantiate and release pair on one pool collection. Instantiating
// returns null once the device is gone, and releasing null does nothing.
ZV_POOL_OPS(Text, textPools_)
ZV_POOL_OPS(TexturedRect, texturedRectPools_)
ZV_POOL_OPS(WidgetUniforms, widgetUniformsPools_)
ZV_POOL_OPS(SolidUniforms, solidUniformsPools_)
ZV_POOL_OPS(SixVertex, sixVertexPools_)
#undef ZV_POOL_OPS
