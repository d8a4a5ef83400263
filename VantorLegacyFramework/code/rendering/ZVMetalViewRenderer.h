// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The layout renderer of one Metal view: reads a layout file into trees of widgets (portrait and
// landscape roots), owns the command queue, shader library, pipelines, GPU record pools and the
// two view transforms, and draws every root each frame with at most two frames in flight.
//
// Process-wide: the renderer lock (held while a renderer loads its layout, while one is freed and
// by the texture purge), the count of live layout renderers, and the purge timer that drops the
// atlases 10 s after the last layout renderer is gone.

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ZVBufferPools.h"
#include "ZVDevice.h"
#include "ZVGeometry.h"
#include "ZVLayoutValues.h"
#include "ZVMetalObjectProtocol.h"
#include "ZVMetalView.h"
#include "foundation/Semaphore.h"
#include "gpu/Gpu.h"

class ZVWidget;
class ZVWidgetIntegrationProtocol;
class ZVShaderManager;

class ZVMetalViewRenderer : public ZVMetalViewDelegate, public std::enable_shared_from_this<ZVMetalViewRenderer> {
public:
    using RootMap = std::map<std::string, std::shared_ptr<ZVWidget>>;
    using MatrixColumns = std::array<std::array<float, 4>, 4>;

    // A renderer made from a layout file (name with its extension, looked up in the framework's
    // resources). Always a renderer, also when the file is missing (then without roots).
    static std::shared_ptr<ZVMetalViewRenderer> createWithXMLFile(const std::string& fileName,
                                                                  std::shared_ptr<platform::gpu::Device> device,
                                                                  ZVDeviceType deviceType,
                                                                  std::weak_ptr<ZVWidgetIntegrationProtocol> wip);
    // A renderer without a layout; not counted as a layout renderer.
    static std::shared_ptr<ZVMetalViewRenderer> create();
    ~ZVMetalViewRenderer() override;
    ZVMetalViewRenderer(const ZVMetalViewRenderer&) = delete;
    ZVMetalViewRenderer& operator=(const ZVMetalViewRenderer&) = delete;

    // Stores the view, makes queue, library, transform buffers and pipelines and configures the
    // roots. False (and nothing is drawn later) when a transform buffer cannot be made.
    bool configure(ZVMetalView* view);

    // ZVMetalViewDelegate.
    bool initedFromXML() const override { return initedFromXML_; }
    void reshape(ZVMetalView* view) override;
    void render(ZVMetalView* view) override;

    const RootMap& rootWidgets() const;
    const RootMap& portraitRootWidgets() const { return portraitRootWidgets_; }
    const RootMap& landscapeRootWidgets() const { return landscapeRootWidgets_; }
    const std::vector<std::shared_ptr<ZVMetalObjectProtocol>>& metalObjectArray() const;
    int64_t orientation() const { return orientation_; }
    ZVDeviceType iOSDeviceType() const { return iOSDeviceType_; }

    std::shared_ptr<platform::gpu::Buffer> transformBuffer(uint64_t frameIndex) const;
    std::shared_ptr<platform::gpu::Buffer> transformRotatedBuffer(uint64_t frameIndex) const;
    const MatrixColumns& transform() const { return transform_; }
    const MatrixColumns& transformRotated() const { return transformRotated_; }
    // Writes both matrices into the buffers of a frame index and clears its refresh flag.
    void updateTransformBuffers(uint64_t frameIndex);
    bool refreshTransformBuffer(uint64_t frameIndex) const { return frameIndex < 2 && refreshTransformBuffer_[frameIndex]; }
    uint64_t currentDataBufferIndex() const { return currentDataBufferIndex_; }

    const std::shared_ptr<const platform::gpu::RenderPipelineState>& currentRenderPipeline() const { return currentRenderPipeline_; }
    void setCurrentRenderPipeline(std::shared_ptr<const platform::gpu::RenderPipelineState> s) { currentRenderPipeline_ = std::move(s); }
    // Sets the pipeline on the encoder unless it is the current one already.
    void usePipeline(platform::gpu::RenderCommandEncoder* encoder, const std::shared_ptr<const platform::gpu::RenderPipelineState>& pipeline);
    // Draws a pooled six-vertex quad of frame index i: the record and the view transform to the
    // vertex stage, the uniform record and (when given) the style buffer to the fragment stage.
    void drawPooledQuad(uint64_t i, platform::gpu::RenderCommandEncoder* encoder,
                        const std::shared_ptr<const platform::gpu::RenderPipelineState>& pipeline, const ZVPooledMTLBuffer& vertices,
                        const ZVPooledMTLBuffer& uniforms, const std::shared_ptr<platform::gpu::Buffer>& style);

    // Pools.
    std::shared_ptr<ZVPooledMTLBuffer> instantiateTextBuffer();
    void releaseTextBuffer(const std::shared_ptr<ZVPooledMTLBuffer>& b);
    std::shared_ptr<ZVPooledMTLBuffer> instantiateTexturedRectBuffer();
    void releaseTexturedRectBuffer(const std::shared_ptr<ZVPooledMTLBuffer>& b);
    std::shared_ptr<ZVPooledMTLBuffer> instantiateWidgetUniformsBuffer();
    void releaseWidgetUniformsBuffer(const std::shared_ptr<ZVPooledMTLBuffer>& b);
    std::shared_ptr<ZVPooledMTLBuffer> instantiateSolidUniformsBuffer();
    void releaseSolidUniformsBuffer(const std::shared_ptr<ZVPooledMTLBuffer>& b);
    std::shared_ptr<ZVPooledMTLBuffer> instantiateSixVertexBuffer();
    void releaseSixVertexBuffer(const std::shared_ptr<ZVPooledMTLBuffer>& b);
    const ZVMTLBufferPoolCollection& texturedRectBufferPools() const { return texturedRectPools_; }

    // Pipelines, in the order they are built.
    using PipelineRef = std::shared_ptr<const platform::gpu::RenderPipelineState>;
    const PipelineRef& texturedRectRenderPipeline() const { return pipelines_[0]; }
    const PipelineRef& fixedColorRectRenderPipeline() const { return pipelines_[1]; }
    const PipelineRef& wireRenderPipeline() const { return pipelines_[2]; }
    const PipelineRef& busyRenderPipeline() const { return pipelines_[3]; }
    const PipelineRef& widgetRenderPipeline() const { return pipelines_[4]; }
    const PipelineRef& knobRenderPipeline() const { return pipelines_[5]; }
    const PipelineRef& glowRenderPipeline() const { return pipelines_[6]; }
    const PipelineRef& solidRenderPipeline() const { return pipelines_[7]; }
    const PipelineRef& audioGraphRenderPipeline() const { return pipelines_[8]; }
    const PipelineRef& splineRenderPipeline() const { return pipelines_[9]; }
    const PipelineRef& textRenderPipeline() const { return pipelines_[10]; }
    // Builds the pipelines that do not exist yet, in order, stopping at the first missing function
    // or state that cannot be made (false then).
    bool preparePipelineState(ZVMetalView* view, platform::gpu::Device& device, ZVShaderManager* shaderManager,
                              const platform::gpu::Library* library);

    // Load flags of the nine optional pipelines (matter only before configure).
    bool loadWirePipeline = false;
    bool loadBusyPipeline = false;
    bool loadWidgetPipeline = false;
    bool loadKnobPipeline = false;
    bool loadGlowPipeline = false;
    bool loadSolidPipeline = false;
    bool loadAudioGraphPipeline = false;
    bool loadSplineRenderPipeline = false;
    bool loadTextRenderPipeline = false;

    // The current Scale and Offset while a layout is read; (1, 1) and (0, 0) otherwise.
    CGPoint initXMLScale() const;
    CGPoint initXMLOffset() const;
    uint64_t xmlPassNumber() const { return xmlPassNumber_; }

    std::shared_ptr<platform::gpu::Device> device() const { return device_.lock(); }
    const std::shared_ptr<platform::gpu::CommandQueue>& commandQueue() const { return commandQueue_; }
    const std::shared_ptr<platform::gpu::Library>& shaderLibrary() const { return shaderLibrary_; }
    // The library configure builds from; the framework's default one when none is set.
    void setShaderLibrary(std::shared_ptr<platform::gpu::Library> library);
    std::shared_ptr<ZVMetalView> metalView() const;
    void setMetalView(ZVMetalView* view);
    // The vector-style provider: this system has none.
    void* vectorWidgets() const { return nullptr; }
    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }

    // The interface orientation of the main screen (1 portrait unless the shell says otherwise).
    int64_t determineInterfaceOrientation() const;
    // Sets the orientation the shell reports (1 portrait, 2 upside down, 3 and 4 landscape).
    static void setInterfaceOrientation(int64_t orientation);

    // Process-wide state.
    static std::recursive_mutex& rendererLock();
    static int rendererCount();
    static bool purgeTimerPending();

    // Parser callbacks (public for the XML reader).
    void parserStartDocument();
    void parserStartElement(const std::string& name, const ZVAttributes& attributes);
    void parserEndElement(const std::string& name);
    void parserEndDocument();

protected:
    ZVMetalViewRenderer();

private:
    void setUp();
    void loadLayout(const std::string& fileName);
    bool expandIncludes(std::string& text, std::vector<std::string>& chain, int depth, std::map<std::string, std::string>& files);
    void placeRoot(const std::shared_ptr<ZVWidget>& root);
    void fillObjectLists();
    bool landscape() const { return orientation_ == 3 || orientation_ == 4; }

    std::weak_ptr<ZVWidgetIntegrationProtocol> wip_;
    int64_t orientation_ = 0;
    uint64_t xmlPassNumber_ = 0;
    ZVDeviceType iOSDeviceType_ = 0;
    struct StackEntry {
        std::string element;
        std::shared_ptr<ZVWidget> widget;  // null for an element that made no widget
        std::shared_ptr<ZVWidget> innermost;  // this widget, else the one it sits in
    };
    std::vector<StackEntry> xmlParsingStack_;
    bool xmlTooDeepSaid_ = false;
    std::vector<CGPoint> initXMLScaleStack_, initXMLOffsetStack_;
    RootMap portraitRootWidgets_, landscapeRootWidgets_;
    float offsetRatio_ = 0, scaleRatio_ = 0, scale_ = 0, viewportWidth_ = 0;
    CGPoint contentOffset_{};
    MatrixColumns transform_{}, transformRotated_{};
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> transformBuffer_, transformRotatedBuffer_;
    std::array<bool, 2> refreshTransformBuffer_{false, false};
    std::vector<std::shared_ptr<ZVMetalObjectProtocol>> portraitMetalObjectArray_, landscapeMetalObjectArray_;
    std::shared_ptr<platform::Semaphore> inflightSemaphore_;
    uint64_t currentDataBufferIndex_ = 0;
    ZVTextBufferPoolCollection textPools_;
    ZVTexturedRectBufferPoolCollection texturedRectPools_;
    ZVWidgetUniformsBufferPoolCollection widgetUniformsPools_;
    ZVSolidUniformsBufferPoolCollection solidUniformsPools_;
    ZVSixVertexBufferPoolCollection sixVertexPools_;
    bool initedFromXML_ = false;
    bool transformsReady_ = false;
    bool refusedLogged_ = false;
    std::weak_ptr<ZVMetalView> metalView_;
    std::weak_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::CommandQueue> commandQueue_;
    std::shared_ptr<platform::gpu::Library> shaderLibrary_;
    PipelineRef currentRenderPipeline_;
    std::array<PipelineRef, 11> pipelines_;
};
