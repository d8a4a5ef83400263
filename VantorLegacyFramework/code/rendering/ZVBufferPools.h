// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pools of small per-object GPU records: 128 records of one kind in one GPU buffer per frame
// index; a collection grows by one pool whenever all its pools are full. A handle names one slot.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/Gpu.h"

// One slot: its pool's position in the collection, its slot number and the pool's two buffers.
class ZVPooledMTLBuffer {
public:
    virtual ~ZVPooledMTLBuffer() = default;
    uint64_t poolIndex() const { return poolIndex_; }
    uint64_t poolOffset() const { return poolOffset_; }
    virtual uint64_t entrySize() const { return 0; }
    virtual uint64_t rectifiedEntrySize() const { return entrySize(); }
    uint64_t vertexBufferOffset() const { return poolOffset_ * rectifiedEntrySize(); }
    // The GPU buffer of frame index 0 or 1; none for any other index.
    std::shared_ptr<platform::gpu::Buffer> buffer(uint64_t frameIndex) const;
    // The slot's bytes in the buffer of a frame index; null for any other index.
    void* data(uint64_t frameIndex) const;

private:
    friend class ZVMTLBufferPool;
    uint64_t poolIndex_ = 0;
    uint64_t poolOffset_ = 0;
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> buffers_;
};

class ZVMTLBufferPool {
public:
    virtual ~ZVMTLBufferPool() = default;
    // Makes the two buffers and fills them with default records; false when poolSize is above 128
    // or a buffer cannot be made.
    bool initWithDevice(platform::gpu::Device& device, uint64_t index);
    uint64_t index() const { return index_; }
    const std::array<std::shared_ptr<platform::gpu::Buffer>, 2>& buffers() const { return buffers_; }
    const std::array<uint64_t, 2>& activeMap() const { return activeMap_; }

    virtual std::shared_ptr<ZVPooledMTLBuffer> newBuffer() const { return nullptr; }
    virtual uint64_t entrySize() const { return 0; }
    virtual uint64_t poolSize() const { return 128; }
    virtual void clearPoolEntry(void* /*entry*/) const {}
    void clearPool(platform::gpu::Buffer& buffer) const;
    // A handle on the lowest free slot, or none when the pool is full.
    std::shared_ptr<ZVPooledMTLBuffer> instantiateBuffer();
    bool isFull() const;
    int64_t findEmptySlot() const;
    // Frees the slot and writes the default record into both frame buffers (once).
    void releaseBuffer(const ZVPooledMTLBuffer& handle);

private:
    uint64_t index_ = 0;
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> buffers_;
    std::array<uint64_t, 2> activeMap_{0, 0};
};

class ZVMTLBufferPoolCollection {
public:
    virtual ~ZVMTLBufferPoolCollection() = default;
    virtual std::shared_ptr<ZVMTLBufferPool> newPoolWithDevice(platform::gpu::Device& device, uint64_t index) const = 0;
    // A slot of the first pool that is not full, after adding a pool when every pool is full.
    // None when the new pool's buffers cannot be made: the slot is refused.
    std::shared_ptr<ZVPooledMTLBuffer> instantiateBufferWithDevice(platform::gpu::Device& device);
    void releaseBuffer(const std::shared_ptr<ZVPooledMTLBuffer>& handle);
    const std::vector<std::shared_ptr<ZVMTLBufferPool>>& pools() const { return pools_; }

private:
    std::vector<std::shared_ptr<ZVMTLBufferPool>> pools_;
};

// The five record kinds: handle, pool and collection each.
#define ZV_POOL_KIND(Prefix, Bytes)                                                                    \
    class Prefix##MTLBuffer final : public ZVPooledMTLBuffer {                                         \
    public:                                                                                            \
        uint64_t entrySize() const override { return Bytes; }                                          \
    };                                                                                                 \
    class Prefix##BufferPool final : public ZVMTLBufferPool {                                          \
    public:                                                                                            \
        std::shared_ptr<ZVPooledMTLBuffer> newBuffer() const override {                                \
            return std::make_shared<Prefix##MTLBuffer>();                                              \
        }                                                                                              \
        uint64_t entrySize() const override { return Bytes; }                                          \
        void clearPoolEntry(void* entry) const override;                                               \
    };                                                                                                 \
    class Prefix##BufferPoolCollection final : public ZVMTLBufferPoolCollection {                      \
    public:                                                                                            \
        std::shared_ptr<ZVMTLBufferPool> newPoolWithDevice(platform::gpu::Device& device,              \
                                                           uint64_t index) const override {            \
            auto pool = std::make_shared<Prefix##BufferPool>();                                        \
            if (!pool->initWithDevice(device, index)) return nullptr;                                  \
            return pool;                                                                               \
        }                                                                                              \
    };

ZV_POOL_KIND(ZVText, 96)
ZV_POOL_KIND(ZVTexturedRect, 160)
ZV_POOL_KIND(ZVWidgetUniforms, 64)
ZV_POOL_KIND(ZVSolidUniforms, 64)
ZV_POOL_KIND(ZVSixVertex, 96)

#undef ZV_POOL_KIND
