// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to the CPU back end: recorded commands and their execution.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "gpu/Gpu.h"

namespace platform::gpu::detail {

struct Binding {
    std::shared_ptr<const Buffer> buffer;
    size_t offset = 0;
    std::shared_ptr<const std::vector<uint8_t>> bytes;  // setVertexBytes / setFragmentBytes copies

    BoundBytes view() const;
};

struct DrawCommand {
    std::shared_ptr<const RenderPipelineState> pipeline;
    std::shared_ptr<const DepthStencilState> depthState;
    std::array<Binding, kMaxBufferBindings> vertexBuffers;
    std::array<Binding, kMaxBufferBindings> fragmentBuffers;
    std::array<std::shared_ptr<const Texture>, kMaxTextureBindings> textures;
    std::array<std::shared_ptr<const SamplerState>, kMaxSamplerBindings> samplers;
    std::optional<Viewport> viewport;
    CullMode cullMode = CullMode::None;
    Winding winding = Winding::Clockwise;
    PrimitiveType type = PrimitiveType::Triangle;
    uint32_t vertexStart = 0, vertexCount = 0, instanceCount = 1;
};

struct RenderPassCommand {
    RenderPassDescriptor pass;
    std::vector<DrawCommand> draws;
    bool ended = false;
};

struct BlitCommand {
    enum class Kind { Copy, Mipmaps } kind = Kind::Copy;
    std::shared_ptr<const Texture> source;
    uint32_t sourceLevel = 0;
    Origin sourceOrigin;
    Size sourceSize;
    std::shared_ptr<Texture> destination;
    uint32_t destinationLevel = 0;
    Origin destinationOrigin;
    bool ended = false;
    bool slicesValid = true;
};

// A small pool of worker threads that runs one function on band indices 0..n-1 and joins.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    unsigned size() const { return unsigned(workers_.size()) + 1; }
    // Runs job(band) for band 0..size()-1, band 0 on the calling thread; returns when all are done.
    void run(const std::function<void(unsigned)>& job);

private:
    void loop(unsigned band);
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(unsigned)>* job_ = nullptr;
    uint64_t generation_ = 0;
    unsigned pending_ = 0;
    bool quit_ = false;
};

// A box of target pixels, x0 <= x < x1 and y0 <= y < y1.
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};
// Given each draw's pixel bounds (by command), the part of the target a pass needs to clear and
// draw, or none for all of it; the rest of the target keeps its pixels.
using LimitChooser = std::function<std::optional<PixelBox>(const std::vector<PixelBox>& drawBoxes)>;

// Source-over of n colours onto dst (the colours' red and blue swapped first when swap is set), as
// the rasterizer blends a plain run of a standard-blended draw.
void blendSourceOverSpan(const uint32_t* src, uint32_t* dst, int n, bool swap);
// Caps the vector code of that blend at `level` (0 scalar, 2 AVX2, 512 AVX-512; never more than the
// processor has) and returns the cap in force before. Every level gives the same pixels; tests
// switch it to compare them.
int limitBlendingVectors(int level);

// Executes a render pass; returns false with *error filled when something in it was invalid (the
// valid draws are still drawn). Inside a limit the pixels come out as drawing the whole pass gives
// them.
bool executeRenderPass(const RenderPassCommand& pass, WorkerPool* pool, Error* error,
                       const LimitChooser& chooseLimit = {});
bool executeBlit(const BlitCommand& blit, Error* error);
// Everything a pass's pixels depend on, hashed (PassSignature.cpp); 0 for a pass whose result also
// depends on what its targets held before (a colour target that is not cleared, a kept depth buffer).
uint64_t passSignature(const RenderPassCommand& pass);
// The same, with the parts: the pass's own settings and each draw's hash (empty when unsigned).
struct PassHashes {
    uint64_t header = 0;
    std::vector<uint64_t> draws;
    uint64_t signature = 0;
};
PassHashes hashPass(const RenderPassCommand& pass);

// What runs a committed command buffer's steps: the CPU device, or another back end that shares the
// recording encoders and command buffers.
class Executor {
public:
    virtual ~Executor() = default;
    // Held while a command buffer runs: buffers of one device execute one at a time.
    virtual std::mutex& executionMutex() = 0;
    virtual bool executeRenderPass(const RenderPassCommand& pass, Error* error) = 0;
    virtual bool executeBlit(const BlitCommand& blit, Error* error) = 0;
};

// A new CPU-rasterizer device, whatever the system default is set to.
std::shared_ptr<Device> makeCpuDevice(unsigned rasterThreads);

// A queue whose command buffers record encoders' commands and hand them to the executor at commit.
std::shared_ptr<CommandQueue> makeCommandQueue(std::shared_ptr<Executor> executor);

}  // namespace platform::gpu::detail
