// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU device, its command queue, command buffers and encoders.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "gpu/Rasterizer.h"

namespace platform::gpu {

namespace {

using detail::BlitCommand;
using detail::DrawCommand;
using detail::RenderPassCommand;

// Records rendering and copying commands and runs them on the CPU inside commit(). A queue makes
// command buffers; a buffer hands out one open encoder at a time, each filling its own Step.
// commit() takes the steps, runs them in order under the device's execution mutex, sets the
// status, presents the drawables and calls the handlers. The device also makes resources and,
// before drawing a pass, compares its hashes with what the target holds, to skip or narrow the
// work. An encoder must be ended before commit, or its step is not run and the buffer reports an
// error.
class CpuDevice;

// The setters only change cur_, and each draw copies cur_ whole. Bindings therefore carry over to
// later draws, while a change made after a draw does not reach it.
class CpuRenderEncoder final : public RenderCommandEncoder {
public:
    explicit CpuRenderEncoder(std::shared_ptr<RenderPassCommand> pass) : pass_(std::move(pass)) {
        // Capped so that one enormous pass does not make the next one reserve as much.
        pass_->draws.reserve(std::min<size_t>(lastPassDraws().load(std::memory_order_relaxed), 65536));
    }

    void setLabel(std::string) override {}
    void setRenderPipelineState(std::shared_ptr<const RenderPipelineState> state) override { cur_.pipeline = std::move(state); }
    void setDepthStencilState(std::shared_ptr<const DepthStencilState> state) override { cur_.depthState = std::move(state); }
    // Holds a reference to the buffer, not a copy of its contents; an index out of range is
    // ignored. The same goes for setFragmentBuffer().
    void setVertexBuffer(std::shared_ptr<const Buffer> buffer, size_t offset, uint32_t index) override {
        if (index < kMaxBufferBindings) cur_.vertexBuffers[index] = detail::Binding{std::move(buffer), offset, nullptr};
    }
    // The bytes are copied now, so the caller may reuse its memory as soon as this returns.
    void setVertexBytes(const void* bytes, size_t length, uint32_t index) override {
        if (index < kMaxBufferBindings) cur_.vertexBuffers[index] = bytesBinding(bytes, length);
    }
    void setFragmentBuffer(std::shared_ptr<const Buffer> buffer, size_t offset, uint32_t index) override {
        if (index < kMaxBufferBindings) cur_.fragmentBuffers[index] = detail::Binding{std::move(buffer), offset, nullptr};
    }
    void setFragmentBytes(const void* bytes, size_t length, uint32_t index) override {
        if (index < kMaxBufferBindings) cur_.fragmentBuffers[index] = bytesBinding(bytes, length);
    }
    void setFragmentTexture(std::shared_ptr<const Texture> texture, uint32_t index) override {
        if (index < kMaxTextureBindings) cur_.textures[index] = std::move(texture);
    }
    void setFragmentSamplerState(std::shared_ptr<const SamplerState> sampler, uint32_t index) override {
        if (index < kMaxSamplerBindings) cur_.samplers[index] = std::move(sampler);
    }
    void setViewport(const Viewport& viewport) override { cur_.viewport = viewport; }
    void setCullMode(CullMode mode) override { cur_.cullMode = mode; }
    void setFrontFacingWinding(Winding winding) override { cur_.winding = winding; }
    void drawPrimitives(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount, uint32_t instanceCount) override {
        // A draw after endEncoding(), without instances or with fewer than three vertices is
        // dropped, and no error is reported.
        if (pass_->ended || vertexCount < 3 || instanceCount == 0) return;
        // Built in place: a draw record holds every binding and is large.
        DrawCommand& d = pass_->draws.emplace_back(cur_);
        d.type = type;
        d.vertexStart = vertexStart;
        d.vertexCount = vertexCount;
        d.instanceCount = instanceCount;
    }
    // The flag sits in the pass shared with the command buffer, which is how encoderOpen() and
    // commit() learn that the encoder is finished.
    void endEncoding() override {
        pass_->ended = true;
        lastPassDraws().store(pass_->draws.size(), std::memory_order_relaxed);
    }

private:
    // A frame records about as many draws as the one before: reserving that many spares the
    // list's regrowth, which moved every record again and again.
    static std::atomic<size_t>& lastPassDraws() {
        // Shared by all encoders in the process. Relaxed order is enough because the number is
        // only a hint for reserve(); a stale one costs time, not correctness.
        static std::atomic<size_t> n{0};
        return n;
    }
    static detail::Binding bytesBinding(const void* bytes, size_t length) {
        // Null or empty bytes clear the slot.
        if (!bytes || length == 0) return detail::Binding{};
        // At most 4096 bytes are kept: of 5000 given, the first 4096 are copied.
        length = std::min<size_t>(length, 4096);
        auto copy = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(bytes),
                                                           static_cast<const uint8_t*>(bytes) + length);
        return detail::Binding{nullptr, 0, std::move(copy)};
    }

    std::shared_ptr<RenderPassCommand> pass_;
    DrawCommand cur_;
};

// Appends to the blit list of its step through a plain pointer, and shares only the ended flag
// with the command buffer.
class CpuBlitEncoder final : public BlitCommandEncoder {
public:
    explicit CpuBlitEncoder(std::vector<std::shared_ptr<BlitCommand>>* out, std::shared_ptr<bool> ended)
        : out_(out), ended_(std::move(ended)) {}
    void copyFromTexture(std::shared_ptr<const Texture> source, uint32_t sourceSlice, uint32_t sourceLevel,
                         Origin sourceOrigin, Size sourceSize, std::shared_ptr<Texture> destination,
                         uint32_t destinationSlice, uint32_t destinationLevel, Origin destinationOrigin) override {
        if (*ended_) return;
        auto b = std::make_shared<BlitCommand>();
        b->kind = BlitCommand::Kind::Copy;
        b->source = std::move(source);
        b->sourceLevel = sourceLevel;
        b->sourceOrigin = sourceOrigin;
        b->sourceSize = sourceSize;
        b->destination = std::move(destination);
        b->destinationLevel = destinationLevel;
        b->destinationOrigin = destinationOrigin;
        // The slice numbers themselves are not recorded, only whether both are 0; a copy with
        // another slice is still queued, carrying that mark.
        b->slicesValid = sourceSlice == 0 && destinationSlice == 0;
        out_->push_back(std::move(b));
    }
    void generateMipmaps(std::shared_ptr<Texture> texture) override {
        if (*ended_) return;
        auto b = std::make_shared<BlitCommand>();
        b->kind = BlitCommand::Kind::Mipmaps;
        b->destination = std::move(texture);
        out_->push_back(std::move(b));
    }
    void endEncoding() override { *ended_ = true; }

private:
    std::vector<std::shared_ptr<BlitCommand>>* out_;  // owned by the command buffer's step, which outlives use
    std::shared_ptr<bool> ended_;
};

// The status moves from NotEnqueued to Committed and then to Completed or Error, never back.
// Encoders, drawables and handlers are accepted only in the first state. mutex_ guards all members
// but device_, which is set once and keeps the executor alive.
class CpuCommandBuffer final : public CommandBuffer {
public:
    explicit CpuCommandBuffer(std::shared_ptr<detail::Executor> device) : device_(std::move(device)) {}

    void setLabel(std::string) override {}
    std::shared_ptr<RenderCommandEncoder> renderCommandEncoder(const RenderPassDescriptor& pass) override;
    std::shared_ptr<BlitCommandEncoder> blitCommandEncoder() override;
    // A null drawable, or one that comes after commit, is ignored. Drawables are presented in the
    // order they were added.
    void presentDrawable(std::shared_ptr<Drawable> drawable) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (status_ == CommandBufferStatus::NotEnqueued && drawable) presents_.push_back(std::move(drawable));
    }
    void addCompletedHandler(CompletedHandler handler) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (status_ == CommandBufferStatus::NotEnqueued && handler) handlers_.push_back(std::move(handler));
    }
    void commit() override;
    void waitUntilCompleted() override {}  // commit completes before it returns
    CommandBufferStatus status() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return status_;
    }
    std::optional<Error> error() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

private:
    // The caller must hold mutex_.
    bool encoderOpen() const;

    // Either a render pass or a list of blits: pass is set for the first, blitEnded for the
    // second. Code tests pass first and reads blitEnded only when it is null.
    struct Step {
        std::shared_ptr<RenderPassCommand> pass;
        std::vector<std::shared_ptr<BlitCommand>> blits;
        std::shared_ptr<bool> blitEnded;
    };
    std::shared_ptr<detail::Executor> device_;
    mutable std::mutex mutex_;
    // Held by pointer so that a step keeps its address when this list grows or is swapped; blit
    // encoders point into it.
    std::vector<std::unique_ptr<Step>> steps_;
    std::vector<std::shared_ptr<Drawable>> presents_;
    std::vector<CompletedHandler> handlers_;
    CommandBufferStatus status_ = CommandBufferStatus::NotEnqueued;
    std::optional<Error> error_;
};

// Keeps nothing but the executor. Its buffers hold that executor themselves and can outlive the
// queue.
class CpuCommandQueue final : public CommandQueue {
public:
    explicit CpuCommandQueue(std::shared_ptr<detail::Executor> device) : device_(std::move(device)) {}
    std::shared_ptr<CommandBuffer> commandBuffer() override { return std::make_shared<CpuCommandBuffer>(device_); }
    void setLabel(std::string) override {}

private:
    std::shared_ptr<detail::Executor> device_;
};

// Serves callers as Device and command buffers as Executor. Separate mutexes guard the worker
// pool, the allocation hook and execution, so making a buffer does not wait for a running pass.
class CpuDevice final : public Device, public detail::Executor {
public:
    explicit CpuDevice(unsigned threads) { setRasterThreads(threads); }

    std::string name() const override { return "CPU rasterizer"; }

    std::shared_ptr<Buffer> makeBuffer(size_t length, uint32_t options) override {
        // The hook is asked before any memory is taken. A refusal and a real shortage look the
        // same to the caller: a null pointer.
        if (length == 0 || refused(length)) return nullptr;
        try {
            return std::make_shared<Buffer>(length, options);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    std::shared_ptr<Buffer> makeBuffer(const void* bytes, size_t length, uint32_t options) override {
        if (!bytes) return nullptr;
        // Goes through the other overload, so an empty length, a refusal and a shortage are
        // handled there and nothing is copied.
        auto b = makeBuffer(length, options);
        if (b) std::memcpy(b->contents(), bytes, length);
        return b;
    }
    // Descriptors that this device cannot draw with are refused here with null, without a reason:
    // sides from 1 to 16384, a single sample, plain 2D, and one level only for depth.
    std::shared_ptr<Texture> makeTexture(const TextureDescriptor& d) override {
        if (d.width == 0 || d.height == 0 || d.width > 16384 || d.height > 16384) return nullptr;
        if (!supportsPixelFormat(d.pixelFormat) || d.sampleCount != 1 || d.textureType != TextureType::Type2D) return nullptr;
        if (d.mipmapLevelCount == 0 || d.mipmapLevelCount > fullMipLevelCount(d.width, d.height)) return nullptr;
        if (d.pixelFormat == PixelFormat::Depth32Float && d.mipmapLevelCount != 1) return nullptr;
        // The hook hears the size of the top level at 4 bytes a pixel, which fits all three
        // formats: 1024 by 1024 asks for 4194304.
        if (refused(size_t(d.width) * d.height * 4)) return nullptr;
        try {
            return std::make_shared<Texture>(d);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    std::shared_ptr<SamplerState> makeSamplerState(const SamplerDescriptor& d) override {
        return std::make_shared<SamplerState>(d);
    }
    // Checks run in order and the first failure sets the code, 1 to 5. The caller may pass a null
    // error and then sees only the null result.
    std::shared_ptr<RenderPipelineState> makeRenderPipelineState(const RenderPipelineDescriptor& d, Error* error) override {
        auto fail = [&](long code, const char* what) -> std::shared_ptr<RenderPipelineState> {
            if (error) *error = Error{code, what};
            return nullptr;
        };
        // The object must be of the right kind and also hold a callable function; the kind alone
        // is not enough.
        if (!d.vertexFunction || d.vertexFunction->functionType() != FunctionType::Vertex || !d.vertexFunction->vertexFunction())
            return fail(1, "missing or invalid vertex function");
        if (!d.fragmentFunction || d.fragmentFunction->functionType() != FunctionType::Fragment ||
            !d.fragmentFunction->fragmentFunction())
            return fail(2, "missing or invalid fragment function");
        const PixelFormat cf = d.colorAttachments[0].pixelFormat;
        if (cf != PixelFormat::BGRA8Unorm && cf != PixelFormat::RGBA8Unorm) return fail(3, "unsupported colour format");
        // Invalid stands for a pipeline without depth and is accepted.
        if (d.depthAttachmentPixelFormat != PixelFormat::Invalid && d.depthAttachmentPixelFormat != PixelFormat::Depth32Float)
            return fail(4, "unsupported depth format");
        if (d.sampleCount != 1) return fail(5, "unsupported sample count");
        return std::make_shared<RenderPipelineState>(d);
    }
    std::shared_ptr<DepthStencilState> makeDepthStencilState(const DepthStencilDescriptor& d) override {
        if (uint32_t(d.depthCompareFunction) > 7) return nullptr;
        return std::make_shared<DepthStencilState>(d);
    }
    std::shared_ptr<CommandQueue> newCommandQueue() override {
        // shared_from_this() needs the device to be owned by a shared_ptr, as makeCpuDevice()
        // arranges. The queue then keeps the device alive.
        return std::make_shared<CpuCommandQueue>(std::static_pointer_cast<CpuDevice>(shared_from_this()));
    }
    bool supportsPixelFormat(PixelFormat f) const override {
        return f == PixelFormat::RGBA8Unorm || f == PixelFormat::BGRA8Unorm || f == PixelFormat::Depth32Float;
    }
    unsigned rasterThreads() const override {
        std::lock_guard<std::mutex> lock(poolMutex_);
        // No pool means that the calling thread does the work alone, which counts as 1.
        return pool_ ? pool_->size() : 1;
    }
    void setRasterThreads(unsigned count) override {
        std::lock_guard<std::mutex> lock(poolMutex_);
        // 0 becomes 1 and 100 becomes 64. A request for the present size returns before the pool
        // is touched.
        count = std::clamp(count, 1u, 64u);
        if ((pool_ ? pool_->size() : 1) == count) return;
        // The old pool goes before the new one is made, so two sets of threads never exist
        // together. With a count of 1 none is made.
        pool_.reset();
        if (count > 1) pool_ = std::make_unique<detail::WorkerPool>(count);
    }
    void setAllocationFailureHook(AllocationHook hook) override {
        std::lock_guard<std::mutex> lock(hookMutex_);
        hook_ = std::move(hook);
    }

    // Command buffers execute one at a time per device: the worker pool serves one pass at a time.
    std::mutex& executionMutex() override { return execMutex_; }
    bool executeRenderPass(const RenderPassCommand& pass, Error* error) override {
        Texture* target = pass.pass.colorAttachments[0].texture.get();
        detail::PassHashes hashes = detail::hashPass(pass);
        // A target that already holds this pass's picture (a frame where nothing changed) keeps it.
        if (hashes.signature != 0 && target && target->contentsSignature() == hashes.signature) return true;
        // A target that holds the picture of a pass like this one but for some draws is drawn again
        // only where those draws lie, before and now.
        const PassRecord* before = nullptr;
        if (hashes.signature != 0 && target)
            for (const PassRecord& r : records_)
                if (r.texture == target->uniqueId() && r.generation == target->generation() && r.header == hashes.header)
                    before = &r;
        std::vector<detail::PixelBox> boxes;
        std::optional<detail::PixelBox> changed;
        detail::LimitChooser choose;
        if (hashes.signature != 0 && target) {
            // Called with the boxes of the draws before the target is drawn. The boxes are kept
            // even when there is nothing to compare with, since the next pass needs them in its
            // record.
            choose = [&](const std::vector<detail::PixelBox>& drawBoxes) -> std::optional<detail::PixelBox> {
                boxes = drawBoxes;
                if (!before) return std::nullopt;
                changed = changedPixels(*before, hashes.draws, drawBoxes);
                return changed;
            };
        }
        // Read before drawing, so that noteChange() can say from which generation the changed
        // region counts.
        const uint64_t from = target ? target->generation() : 0;
        const bool ok = detail::executeRenderPass(pass, pool_.get(), error, choose);
        if (!target) return ok;
        // A pass with an error runs (and says so) again next time.
        target->noteContents(ok ? hashes.signature : 0);
        const detail::PixelBox whole{0, 0, int(target->width()), int(target->height())};
        // Without a limit the whole target counts as changed.
        const detail::PixelBox c = changed ? *changed : whole;
        // An empty box gives a size of 0 here; a negative width such as -6 would otherwise turn
        // into 4294967290.
        target->noteChange(from, Region::make2D(uint32_t(c.x0), uint32_t(c.y0), uint32_t(std::max(0, c.x1 - c.x0)),
                                                uint32_t(std::max(0, c.y1 - c.y0))));
        // The generation is read after drawing. The record is used next time only while the target
        // still has it, so writing by other means sets the record aside.
        if (ok && hashes.signature != 0) remember(PassRecord{target->uniqueId(), target->generation(), hashes.header,
                                                             std::move(hashes.draws), std::move(boxes)});
        return ok;
    }
    bool executeBlit(const BlitCommand& blit, Error* error) override { return detail::executeBlit(blit, error); }

private:
    // What the last signed pass into a target drew, draw by draw: enough to tell which pixels the
    // next one changes.
    struct PassRecord {
        // The first two name the picture that was drawn; header has to match too before two passes
        // are compared draw by draw.
        uint64_t texture = 0, generation = 0, header = 0;
        std::vector<uint64_t> draws;
        // One box for each entry of draws, in the same order; changedPixels() uses one index for
        // both.
        std::vector<detail::PixelBox> boxes;
    };
    // Widens `to` until it covers b as well: {10,10,20,20} with {15,5,30,12} gives {10,5,30,20}.
    // Empty boxes are passed over because their corners would stretch the result.
    static void add(detail::PixelBox& to, const detail::PixelBox& b) {
        if (b.empty()) return;
        to = to.empty() ? b
                        : detail::PixelBox{std::min(to.x0, b.x0), std::min(to.y0, b.y0), std::max(to.x1, b.x1),
                                           std::max(to.y1, b.y1)};
    }
    // The bounds of the draws that differ (those before the first and after the last difference
    // are the same draws in the same order), where they were and where they are now.
    static detail::PixelBox changedPixels(const PassRecord& before, const std::vector<uint64_t>& draws,
                                          const std::vector<detail::PixelBox>& boxes) {
        // Before A B C D and now A X C D: head is 1 and tail is 2, so only index 1 is left, and
        // the result covers the old place of B and the new place of X.
        const size_t n0 = before.draws.size(), n1 = draws.size();
        size_t head = 0;
        while (head < n0 && head < n1 && before.draws[head] == draws[head]) ++head;
        // The tail may not reach back into the head. With A A before and A now, head is 1 and
        // nothing is left to match, so the second old A counts as changed.
        size_t tail = 0;
        while (tail < n0 - head && tail < n1 - head && before.draws[n0 - 1 - tail] == draws[n1 - 1 - tail]) ++tail;
        detail::PixelBox changed;
        for (size_t i = head; i < n0 - tail; ++i) add(changed, before.boxes[i]);
        for (size_t i = head; i < n1 - tail; ++i) add(changed, boxes[i]);
        return changed;
    }
    // Keeps one record per texture. A ninth texture pushes out the record at the front, the one
    // that was added first.
    void remember(PassRecord record) {
        for (PassRecord& r : records_)
            if (r.texture == record.texture) {
                r = std::move(record);
                return;
            }
        // A few targets: the drawables of the views on the screen.
        if (records_.size() >= 8) records_.erase(records_.begin());
        records_.push_back(std::move(record));
    }
    std::vector<PassRecord> records_;  // used under execMutex_

    // The hook runs with hookMutex_ held, so it must not make resources on this device or replace
    // itself; either would lock the mutex twice. Without a hook nothing is refused.
    bool refused(size_t bytes) {
        std::lock_guard<std::mutex> lock(hookMutex_);
        return hook_ && hook_(bytes);
    }
    mutable std::mutex poolMutex_, hookMutex_;
    std::mutex execMutex_;
    std::unique_ptr<detail::WorkerPool> pool_;
    AllocationHook hook_;
};

// Looking at the last step is enough: no new encoder is handed out while the one before it is
// open.
bool CpuCommandBuffer::encoderOpen() const {
    if (steps_.empty()) return false;
    const Step& s = *steps_.back();
    return s.pass ? !s.pass->ended : !*s.blitEnded;
}

std::shared_ptr<RenderCommandEncoder> CpuCommandBuffer::renderCommandEncoder(const RenderPassDescriptor& pass) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Null tells the caller that the buffer is already committed or that the previous encoder has
    // not been ended.
    if (status_ != CommandBufferStatus::NotEnqueued || encoderOpen()) return nullptr;
    const auto& t = pass.colorAttachments[0].texture;
    if (!t || (t->pixelFormat() != PixelFormat::BGRA8Unorm && t->pixelFormat() != PixelFormat::RGBA8Unorm)) return nullptr;
    auto step = std::make_unique<Step>();
    step->pass = std::make_shared<RenderPassCommand>();
    // The descriptor is copied, so later changes to the caller's do not reach this pass.
    step->pass->pass = pass;
    auto enc = std::make_shared<CpuRenderEncoder>(step->pass);
    steps_.push_back(std::move(step));
    return enc;
}

std::shared_ptr<BlitCommandEncoder> CpuCommandBuffer::blitCommandEncoder() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_ != CommandBufferStatus::NotEnqueued || encoderOpen()) return nullptr;
    auto step = std::make_unique<Step>();
    step->blitEnded = std::make_shared<bool>(false);
    // The address is taken before the step is moved into the list; moving the unique_ptr leaves
    // the Step where it is.
    auto enc = std::make_shared<CpuBlitEncoder>(&step->blits, step->blitEnded);
    steps_.push_back(std::move(step));
    return enc;
}

// Runs everything on the calling thread. A second call finds the status changed and returns
// without doing anything.
void CpuCommandBuffer::commit() {
    std::vector<std::unique_ptr<Step>> steps;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (status_ != CommandBufferStatus::NotEnqueued) return;
        status_ = CommandBufferStatus::Committed;
        // The steps are taken out so that they run without mutex_, and other threads can ask for
        // the status meanwhile.
        steps.swap(steps_);
    }
    Error err;
    bool ok = true;
    {
        // Held for all steps of this buffer, so the steps of two buffers on one device never mix.
        std::lock_guard<std::mutex> exec(device_->executionMutex());
        for (const auto& s : steps) {
            const bool open = s->pass ? !s->pass->ended : !*s->blitEnded;
            if (open) {
                ok = false;
                // An earlier error's description is kept.
                if (err.description.empty()) err = Error{7, "command encoder not ended before commit"};
                continue;  // an encoder left open is not executed
            }
            // The call stands before ok on purpose: a failed step does not stop the later ones,
            // while ok stays false once it was false.
            if (s->pass) ok = device_->executeRenderPass(*s->pass, &err) && ok;
            for (const auto& b : s->blits) ok = device_->executeBlit(*b, &err) && ok;
        }
    }
    std::vector<std::shared_ptr<Drawable>> presents;
    std::vector<CompletedHandler> handlers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status_ = ok ? CommandBufferStatus::Completed : CommandBufferStatus::Error;
        if (!ok) error_ = err;
        // Drawables and handlers are taken out so that they run without the lock; a handler
        // calling status() or error() on this buffer would otherwise wait for itself.
        presents.swap(presents_);
        handlers.swap(handlers_);
    }
    for (const auto& d : presents) d->present(d);
    presents.clear();  // the drawables go back to their layer before the handlers run
    // The status is final and the execution mutex is free by now, so a handler may commit another
    // buffer on the same device.
    for (auto& h : handlers) h(*this);
}

}  // namespace

// Takes any Executor, so another device can use these command buffers and supply its own
// execution.
std::shared_ptr<CommandQueue> detail::makeCommandQueue(std::shared_ptr<Executor> executor) {
    return std::make_shared<CpuCommandQueue>(std::move(executor));
}

std::shared_ptr<Device> detail::makeCpuDevice(unsigned rasterThreads) { return std::make_shared<CpuDevice>(rasterThreads); }

namespace {
// Guards gDefaultDevice, which may be read and replaced from different threads.
std::mutex gDefaultMutex;
std::shared_ptr<Device> gDefaultDevice;
}  // namespace

// A device set beforehand is returned as it is, and rasterThreads is then ignored. Otherwise each
// call makes a new device and does not store it.
std::shared_ptr<Device> Device::createSystemDefaultDevice(unsigned rasterThreads) {
    {
        std::lock_guard<std::mutex> lock(gDefaultMutex);
        if (gDefaultDevice) return gDefaultDevice;
    }
    return detail::makeCpuDevice(rasterThreads);
}

// Null removes the set device, and createSystemDefaultDevice() goes back to making its own.
void Device::setSystemDefaultDevice(std::shared_ptr<Device> device) {
    std::lock_guard<std::mutex> lock(gDefaultMutex);
    gDefaultDevice = std::move(device);
}

}  // namespace platform::gpu
