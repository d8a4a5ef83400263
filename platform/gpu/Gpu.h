// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drawing layer: a small Metal-like interface (device, buffers, textures, pipelines, render
// passes, command buffers, drawables) with a CPU rasterizer behind it.
//
// Execution model of the CPU back end: encoders record their draws (with a snapshot of their
// bindings); commit() runs the whole command buffer synchronously on the calling thread (the
// rasterizer may split a pass into row bands over worker threads and joins them before returning),
// then marks the buffer completed and runs its completion handlers on the calling thread, in the
// order they were added. Buffer and texture contents are read at commit, as a GPU would read them
// when it executes.
//
// Shader functions are plain C++ functions registered by name in a Library (see Shader.h).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Semaphore.h"
#include "gpu/Shader.h"

namespace platform::gpu {

using platform::Semaphore;

class Device;

// ---------------------------------------------------------------------------------------------
// Formats and small value types

enum class PixelFormat : uint32_t {
    Invalid = 0,
    RGBA8Unorm,
    BGRA8Unorm,
    Depth32Float,
    // Hardware-compressed formats: known by name so that container readers can describe their data,
    // but the CPU back end does not decode them: makeTexture refuses them (supportsPixelFormat false).
    ASTC_4x4_LDR, ASTC_5x4_LDR, ASTC_5x5_LDR, ASTC_6x5_LDR, ASTC_6x6_LDR, ASTC_8x5_LDR, ASTC_8x6_LDR,
    ASTC_8x8_LDR, ASTC_10x5_LDR, ASTC_10x6_LDR, ASTC_10x8_LDR, ASTC_10x10_LDR, ASTC_12x10_LDR,
    ASTC_12x12_LDR,
    ASTC_4x4_sRGB, ASTC_5x4_sRGB, ASTC_5x5_sRGB, ASTC_6x5_sRGB, ASTC_6x6_sRGB, ASTC_8x5_sRGB,
    ASTC_8x6_sRGB, ASTC_8x8_sRGB, ASTC_10x5_sRGB, ASTC_10x6_sRGB, ASTC_10x8_sRGB, ASTC_10x10_sRGB,
    ASTC_12x10_sRGB, ASTC_12x12_sRGB,
    PVRTC_RGB_2BPP, PVRTC_RGB_2BPP_sRGB, PVRTC_RGB_4BPP, PVRTC_RGB_4BPP_sRGB,
    PVRTC_RGBA_2BPP, PVRTC_RGBA_2BPP_sRGB, PVRTC_RGBA_4BPP, PVRTC_RGBA_4BPP_sRGB,
    ETC2_RGB8, ETC2_RGB8_sRGB, EAC_RGBA8, EAC_RGBA8_sRGB, ETC2_RGB8A1, ETC2_RGB8A1_sRGB,
    EAC_R11Unorm, EAC_RG11Unorm,
};

// True for the compressed formats above.
bool isCompressed(PixelFormat format);
// Bytes per pixel of an uncompressed format (4 for the colour formats and Depth32Float), else 0.
uint32_t bytesPerPixel(PixelFormat format);

struct Origin {
    uint32_t x = 0, y = 0, z = 0;
};
struct Size {
    uint32_t width = 0, height = 0, depth = 1;
};
struct Region {
    Origin origin;
    Size size;
    static Region make2D(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
        return Region{Origin{x, y, 0}, Size{width, height, 1}};
    }
};

struct ClearColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

struct Viewport {
    double originX = 0, originY = 0, width = 0, height = 0, znear = 0, zfar = 1;
};

struct Error {
    long code = 0;
    std::string description;
};

// Resource options (bit set). Storage and CPU cache modes are accepted and recorded; the CPU back end
// keeps every resource in ordinary memory.
enum ResourceOptions : uint32_t {
    ResourceStorageModeShared = 0,
    ResourceCPUCacheModeDefault = 0,
    ResourceCPUCacheModeWriteCombined = 1u << 0,
    ResourceStorageModeManaged = 1u << 4,
    ResourceStorageModePrivate = 1u << 5,
};

enum class StorageMode { Shared, Managed, Private, Memoryless };
enum TextureUsage : uint32_t {
    TextureUsageUnknown = 0,
    TextureUsageShaderRead = 1u << 0,
    TextureUsageShaderWrite = 1u << 1,
    TextureUsageRenderTarget = 1u << 2,
};
enum class TextureType { Type2D, Type2DMultisample };

// ---------------------------------------------------------------------------------------------
// Resources

class Buffer {
public:
    Buffer(size_t length, uint32_t options);
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // CPU-visible bytes (16-byte aligned), `length()` of them, zero-filled at creation.
    void* contents() { return data_.get(); }
    const void* contents() const { return data_.get(); }
    size_t length() const { return length_; }
    uint32_t options() const { return options_; }
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

private:
    struct FreeDeleter {
        void operator()(void* p) const;
    };
    std::unique_ptr<void, FreeDeleter> data_;
    size_t length_;
    uint32_t options_;
    std::string label_;
};

struct TextureDescriptor {
    TextureType textureType = TextureType::Type2D;
    PixelFormat pixelFormat = PixelFormat::RGBA8Unorm;
    uint32_t width = 1, height = 1;
    uint32_t mipmapLevelCount = 1;
    uint32_t sampleCount = 1;
    uint32_t usage = TextureUsageShaderRead;
    StorageMode storageMode = StorageMode::Shared;

    // A two-dimensional descriptor; mipmapped gives the full chain down to 1x1.
    static TextureDescriptor texture2D(PixelFormat format, uint32_t width, uint32_t height, bool mipmapped);
};

// Number of levels of a full mip chain for a size (1 + floor(log2(max(w, h)))).
uint32_t fullMipLevelCount(uint32_t width, uint32_t height);

class Texture {
public:
    explicit Texture(const TextureDescriptor& descriptor);  // use Device::makeTexture
    // A texture whose levels lie in storage kept by `keep` (a file mapped copy-on-write, so a write
    // through levelData stays private to the process): levels[l] holds level l's rows, 4-byte
    // aligned, or is null and the level gets storage of its own. Made by the texture loader.
    Texture(const TextureDescriptor& descriptor, std::shared_ptr<const void> keep, const std::vector<uint8_t*>& levels);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    TextureType textureType() const { return desc_.textureType; }
    PixelFormat pixelFormat() const { return desc_.pixelFormat; }
    uint32_t width() const { return desc_.width; }
    uint32_t height() const { return desc_.height; }
    uint32_t mipmapLevelCount() const { return desc_.mipmapLevelCount; }
    uint32_t sampleCount() const { return desc_.sampleCount; }
    uint32_t usage() const { return desc_.usage; }
    StorageMode storageMode() const { return desc_.storageMode; }
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

    // Width and height of a mip level (each max(1, size >> level)); 0 for a level that does not exist.
    uint32_t levelWidth(uint32_t level) const;
    uint32_t levelHeight(uint32_t level) const;

    // Copies rows of pixels into a level. Out-of-range levels or regions, a null pointer or a row
    // length shorter than the region's row are ignored (returns false).
    bool replaceRegion(const Region& region, uint32_t level, const void* bytes, size_t bytesPerRow);
    // Copies a region of a level out (same checks).
    bool getBytes(void* out, size_t bytesPerRow, const Region& region, uint32_t level) const;

    // Raw level storage of the CPU back end: rows of levelWidth * bytesPerPixel bytes, no padding.
    // Taking the writable pointer counts as a change of the contents (see generation()): write
    // through it before the next commit that reads the texture, and take it again for a later change.
    uint8_t* levelData(uint32_t level);
    const uint8_t* levelData(uint32_t level) const;
    size_t levelRowBytes(uint32_t level) const { return size_t(levelWidth(level)) * bytesPerPixel(desc_.pixelFormat); }

    // Fills levels 1..n-1 from level 0 by 2x2 box filtering (what a blit encoder's generateMipmaps does).
    void generateMipmaps();

    // Grows whenever the contents may have changed (replaceRegion, generateMipmaps, the writable
    // levelData: blit copies and render passes writing into it): a back end that keeps a copy of the
    // texture elsewhere copies it again only when this has moved.
    uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    // Names this texture among every texture the process has made (never reused), so a record of
    // what a texture held cannot be mistaken for a later texture at the same address.
    uint64_t uniqueId() const { return uniqueId_; }
    // The CPU back end's note of the picture the texture holds: the signature of the render pass
    // that drew it, valid while generation() stays where it was when noted (0: not known). A pass of
    // the same signature would draw the same pixels again, so it need not run.
    void noteContents(uint64_t signature) {
        noted_.store(signature, std::memory_order_relaxed);
        notedGeneration_.store(generation(), std::memory_order_relaxed);
    }
    uint64_t contentsSignature() const {
        return notedGeneration_.load(std::memory_order_relaxed) == generation() ? noted_.load(std::memory_order_relaxed) : 0;
    }
    // The part of level 0 a render pass changed, taking the texture from generation `from` to the
    // present one; changeSince(g) gives it when that is the only change since generation g (none
    // otherwise: anything may have changed).
    void noteChange(uint64_t from, const Region& changed);
    std::optional<Region> changeSince(uint64_t generation) const;

private:
    TextureDescriptor desc_;
    std::atomic<uint64_t> generation_{1};
    const uint64_t uniqueId_;
    std::atomic<uint64_t> noted_{0}, notedGeneration_{0};
    mutable std::mutex changeMutex_;
    uint64_t changeFrom_ = 0, changeTo_ = 0;
    Region change_{};
    std::string label_;
    // Own levels are calloc'd: a large block comes as fresh zero pages, so a texture that is filled
    // at once is not written twice.
    struct FreeBytes {
        void operator()(uint8_t* p) const noexcept;
    };
    uint8_t* ownLevel(uint32_t level);
    std::vector<uint8_t*> levels_;
    std::vector<std::unique_ptr<uint8_t[], FreeBytes>> owned_;
    std::shared_ptr<const void> keep_;
};

enum class SamplerMinMagFilter { Nearest, Linear };
enum class SamplerMipFilter { NotMipmapped, Nearest, Linear };
enum class SamplerAddressMode { ClampToEdge };

struct SamplerDescriptor {
    SamplerMinMagFilter minFilter = SamplerMinMagFilter::Nearest;
    SamplerMinMagFilter magFilter = SamplerMinMagFilter::Nearest;
    SamplerMipFilter mipFilter = SamplerMipFilter::NotMipmapped;
    SamplerAddressMode sAddressMode = SamplerAddressMode::ClampToEdge;
    SamplerAddressMode tAddressMode = SamplerAddressMode::ClampToEdge;
};

class SamplerState {
public:
    explicit SamplerState(const SamplerDescriptor& d) : desc_(d) {}
    const SamplerDescriptor& descriptor() const { return desc_; }

private:
    SamplerDescriptor desc_;
};

// ---------------------------------------------------------------------------------------------
// Pipeline and depth states

enum class BlendOperation { Add };
enum class BlendFactor { Zero, One, SourceAlpha, OneMinusSourceAlpha };

struct RenderPipelineColorAttachmentDescriptor {
    PixelFormat pixelFormat = PixelFormat::Invalid;
    bool blendingEnabled = false;
    BlendOperation rgbBlendOperation = BlendOperation::Add;
    BlendOperation alphaBlendOperation = BlendOperation::Add;
    BlendFactor sourceRGBBlendFactor = BlendFactor::One;
    BlendFactor sourceAlphaBlendFactor = BlendFactor::One;
    BlendFactor destinationRGBBlendFactor = BlendFactor::Zero;
    BlendFactor destinationAlphaBlendFactor = BlendFactor::Zero;
};

struct RenderPipelineDescriptor {
    std::string label;
    std::shared_ptr<const Function> vertexFunction;
    std::shared_ptr<const Function> fragmentFunction;
    std::array<RenderPipelineColorAttachmentDescriptor, 1> colorAttachments{};
    PixelFormat depthAttachmentPixelFormat = PixelFormat::Invalid;
    uint32_t sampleCount = 1;
};

class RenderPipelineState {
public:
    explicit RenderPipelineState(const RenderPipelineDescriptor& d) : desc_(d) {}
    const RenderPipelineDescriptor& descriptor() const { return desc_; }
    const std::string& label() const { return desc_.label; }

private:
    RenderPipelineDescriptor desc_;
};

// Depth compare functions, numbered as the layouts and the depth-test element number them.
enum class CompareFunction : uint32_t {
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7,
};

struct DepthStencilDescriptor {
    CompareFunction depthCompareFunction = CompareFunction::Always;
    bool depthWriteEnabled = false;
    std::string label;
};

class DepthStencilState {
public:
    explicit DepthStencilState(const DepthStencilDescriptor& d) : desc_(d) {}
    const DepthStencilDescriptor& descriptor() const { return desc_; }

private:
    DepthStencilDescriptor desc_;
};

// ---------------------------------------------------------------------------------------------
// Render pass

enum class LoadAction { DontCare, Load, Clear };
enum class StoreAction { DontCare, Store, MultisampleResolve, StoreAndMultisampleResolve };

struct RenderPassColorAttachmentDescriptor {
    std::shared_ptr<Texture> texture;
    std::shared_ptr<Texture> resolveTexture;  // single-sample back end: unused, kept for callers
    LoadAction loadAction = LoadAction::DontCare;
    StoreAction storeAction = StoreAction::Store;
    ClearColor clearColor{0, 0, 0, 1};
};

struct RenderPassDepthAttachmentDescriptor {
    std::shared_ptr<Texture> texture;
    LoadAction loadAction = LoadAction::DontCare;
    StoreAction storeAction = StoreAction::DontCare;
    double clearDepth = 1.0;
};

struct RenderPassDescriptor {
    std::array<RenderPassColorAttachmentDescriptor, 1> colorAttachments{};
    RenderPassDepthAttachmentDescriptor depthAttachment;
};

// ---------------------------------------------------------------------------------------------
// Drawables and the layer that hands them out

class MetalLayer;

// What a drawable knows of its layer: cleared when the layer goes, so that a drawable that outlives
// its layer (held by a view or a command buffer) presents into nothing instead of freed memory.
struct DrawableOwner {
    std::mutex mutex;
    MetalLayer* layer = nullptr;
};

class Drawable {
public:
    Drawable(std::shared_ptr<Texture> texture, std::shared_ptr<DrawableOwner> owner)
        : texture_(std::move(texture)), owner_(std::move(owner)) {}
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    // Hands the drawable to its layer as the presented image (nothing when the layer is gone).
    void present(const std::shared_ptr<Drawable>& self) const;

private:
    std::shared_ptr<Texture> texture_;
    std::shared_ptr<DrawableOwner> owner_;
};

// The drawable source: hands out BGRA8 drawables of drawableSize, at most maximumDrawableCount
// (2 or 3) at a time. A drawable returns to the layer once nobody but the layer holds it (the
// command buffer that presents it holds it until completion). presented() is the image of the last
// drawable presented, for screenshots.
class MetalLayer {
public:
    explicit MetalLayer(std::shared_ptr<Device> device = nullptr);
    ~MetalLayer();
    MetalLayer(const MetalLayer&) = delete;
    MetalLayer& operator=(const MetalLayer&) = delete;

    const std::shared_ptr<Device>& device() const { return device_; }
    void setDevice(std::shared_ptr<Device> device) { device_ = std::move(device); }
    PixelFormat pixelFormat() const { return PixelFormat::BGRA8Unorm; }
    Size drawableSize() const;
    void setDrawableSize(Size size);  // drawables of another size are dropped from the pool
    uint32_t maximumDrawableCount() const;
    void setMaximumDrawableCount(uint32_t count);  // clamped to 2..3
    bool framebufferOnly() const { return framebufferOnly_; }
    void setFramebufferOnly(bool value) { framebufferOnly_ = value; }

    // The next free drawable, or null when the size is empty, there is no device or every drawable is in use.
    std::shared_ptr<Drawable> nextDrawable();
    // How many drawables are handed out and not yet back.
    uint32_t drawablesInUse() const;

    // Called by a command buffer when it completes with a presented drawable.
    void present(const std::shared_ptr<Drawable>& drawable);
    std::shared_ptr<Texture> presentedTexture() const;
    uint64_t presentedCount() const;

private:
    std::shared_ptr<Device> device_;
    std::shared_ptr<DrawableOwner> owner_;
    mutable std::mutex mutex_;
    Size size_{0, 0, 1};
    uint32_t maxCount_ = 3;
    bool framebufferOnly_ = true;
    std::vector<std::shared_ptr<Drawable>> pool_;
    std::shared_ptr<Texture> presented_;
    uint64_t presentedCount_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Commands

enum class PrimitiveType { Triangle, TriangleStrip };
enum class CullMode { None, Front, Back };
enum class Winding { Clockwise, CounterClockwise };

class CommandBuffer;

class RenderCommandEncoder {
public:
    virtual ~RenderCommandEncoder() = default;
    virtual void setLabel(std::string label) = 0;
    virtual void setRenderPipelineState(std::shared_ptr<const RenderPipelineState> state) = 0;
    // Null restores the default: every fragment passes, depth is not written.
    virtual void setDepthStencilState(std::shared_ptr<const DepthStencilState> state) = 0;
    virtual void setVertexBuffer(std::shared_ptr<const Buffer> buffer, size_t offset, uint32_t index) = 0;
    // Copies the bytes (at most 4096) into the command stream.
    virtual void setVertexBytes(const void* bytes, size_t length, uint32_t index) = 0;
    virtual void setFragmentBuffer(std::shared_ptr<const Buffer> buffer, size_t offset, uint32_t index) = 0;
    virtual void setFragmentBytes(const void* bytes, size_t length, uint32_t index) = 0;
    virtual void setFragmentTexture(std::shared_ptr<const Texture> texture, uint32_t index) = 0;
    virtual void setFragmentSamplerState(std::shared_ptr<const SamplerState> sampler, uint32_t index) = 0;
    virtual void setViewport(const Viewport& viewport) = 0;
    virtual void setCullMode(CullMode mode) = 0;
    virtual void setFrontFacingWinding(Winding winding) = 0;
    virtual void drawPrimitives(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount,
                                uint32_t instanceCount = 1) = 0;
    virtual void endEncoding() = 0;
};

class BlitCommandEncoder {
public:
    virtual ~BlitCommandEncoder() = default;
    // Copies a region of one level of an uncompressed texture into another of the same format.
    virtual void copyFromTexture(std::shared_ptr<const Texture> source, uint32_t sourceSlice, uint32_t sourceLevel,
                                 Origin sourceOrigin, Size sourceSize, std::shared_ptr<Texture> destination,
                                 uint32_t destinationSlice, uint32_t destinationLevel, Origin destinationOrigin) = 0;
    virtual void generateMipmaps(std::shared_ptr<Texture> texture) = 0;
    virtual void endEncoding() = 0;
};

enum class CommandBufferStatus { NotEnqueued, Enqueued, Committed, Scheduled, Completed, Error };

class CommandBuffer {
public:
    using CompletedHandler = std::function<void(CommandBuffer&)>;
    virtual ~CommandBuffer() = default;

    virtual void setLabel(std::string label) = 0;
    // Null when the pass has no usable colour target or another encoder is still open.
    virtual std::shared_ptr<RenderCommandEncoder> renderCommandEncoder(const RenderPassDescriptor& pass) = 0;
    virtual std::shared_ptr<BlitCommandEncoder> blitCommandEncoder() = 0;
    virtual void presentDrawable(std::shared_ptr<Drawable> drawable) = 0;
    virtual void addCompletedHandler(CompletedHandler handler) = 0;
    // Runs the commands, then the completion handlers (see the top of this file). A second commit is ignored.
    virtual void commit() = 0;
    virtual void waitUntilCompleted() = 0;
    virtual CommandBufferStatus status() const = 0;
    // Set when status() is Error: what went wrong (a draw without pipeline, an encoder left open, ...).
    virtual std::optional<Error> error() const = 0;
};

class CommandQueue {
public:
    virtual ~CommandQueue() = default;
    virtual std::shared_ptr<CommandBuffer> commandBuffer() = 0;
    virtual void setLabel(std::string label) = 0;
};

// ---------------------------------------------------------------------------------------------
// Device

class Device : public std::enable_shared_from_this<Device> {
public:
    // A CPU-rasterizer device. rasterThreads is how many threads a render pass is split over (1 = the
    // committing thread only). While a system default device is set, that device instead.
    static std::shared_ptr<Device> createSystemDefaultDevice(unsigned rasterThreads = 1);
    // The device createSystemDefaultDevice hands out from now on, so that views which make their
    // own device draw with another back end; null returns to new CPU devices.
    static void setSystemDefaultDevice(std::shared_ptr<Device> device);

    enum class Backend { Cpu, OpenGL };
    // The device of the back end asked for: an OpenGL device on a headless context when that is asked
    // for and a context can be made, else the CPU device. Says on stderr which it made when OpenGL
    // was asked for.
    static std::shared_ptr<Device> create(Backend backend, unsigned rasterThreads = 1);

    virtual ~Device() = default;
    virtual std::string name() const = 0;

    // Null when length is 0 or memory cannot be had (or the allocation hook refuses).
    virtual std::shared_ptr<Buffer> makeBuffer(size_t length, uint32_t options) = 0;
    virtual std::shared_ptr<Buffer> makeBuffer(const void* bytes, size_t length, uint32_t options) = 0;
    // Null for an empty size, an unsupported (compressed) format, a sample count other than 1 or a
    // level count beyond the full chain.
    virtual std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor) = 0;
    virtual std::shared_ptr<SamplerState> makeSamplerState(const SamplerDescriptor& descriptor) = 0;
    // Null (with *error filled when given) when a function is missing or of the wrong kind, or a
    // format is not supported.
    virtual std::shared_ptr<RenderPipelineState> makeRenderPipelineState(const RenderPipelineDescriptor& descriptor,
                                                                         Error* error = nullptr) = 0;
    virtual std::shared_ptr<DepthStencilState> makeDepthStencilState(const DepthStencilDescriptor& descriptor) = 0;
    virtual std::shared_ptr<CommandQueue> newCommandQueue() = 0;
    virtual bool supportsPixelFormat(PixelFormat format) const = 0;

    virtual unsigned rasterThreads() const = 0;
    virtual void setRasterThreads(unsigned count) = 0;

    // Test hook: when set, a buffer or texture allocation of `bytes` for which it returns true fails.
    using AllocationHook = std::function<bool(size_t bytes)>;
    virtual void setAllocationFailureHook(AllocationHook hook) = 0;
};

}  // namespace platform::gpu
