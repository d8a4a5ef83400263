// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVBufferPools.h"

#include <cstring>

#include "shaders/ShaderTypes.h"

using namespace platform::gpu;

// Hands out and takes back slots for small GPU records, tracking them on the CPU in a two-word
// bitmap per pool. A request goes to the collection, which picks or adds a pool; the pool marks a
// bit, then gives the handle the slot number and a share in its two buffers. Release finds its way
// back through the pool index kept in the handle, so pools_ must keep its order. Default records
// are written when a pool is made and again when a slot is released.
std::shared_ptr<Buffer> ZVPooledMTLBuffer::buffer(uint64_t frameIndex) const {
    return frameIndex < 2 ? buffers_[frameIndex] : nullptr;
}

void* ZVPooledMTLBuffer::data(uint64_t frameIndex) const {
    if (frameIndex >= 2 || !buffers_[frameIndex]) return nullptr;
    return static_cast<uint8_t*>(buffers_[frameIndex]->contents()) + vertexBufferOffset();
}

bool ZVMTLBufferPool::initWithDevice(Device& device, uint64_t index) {
    // The bitmap has two 64-bit words, so a slot number of 128 or more would have no bit in it.
    if (poolSize() > 128) return false;
    index_ = index;
    for (auto& b : buffers_) {
        b = device.makeBuffer(entrySize() * poolSize(), ResourceCPUCacheModeWriteCombined);
        // A pool without memory behind its slots would hand out slots that write nowhere.
        if (!b) return false;
        clearPool(*b);
    }
    activeMap_ = {0, 0};
    return true;
}

void ZVMTLBufferPool::clearPool(Buffer& buffer) const {
    auto* bytes = static_cast<uint8_t*>(buffer.contents());
    // The length test keeps the last record from running past the buffer; 128 records of 96 bytes
    // fill 12288 bytes exactly.
    for (uint64_t slot = 0; slot < poolSize() && (slot + 1) * entrySize() <= buffer.length(); ++slot)
        clearPoolEntry(bytes + slot * entrySize());
}

int64_t ZVMTLBufferPool::findEmptySlot() const {
    const uint64_t size = poolSize();
    for (uint64_t n = 0; n < 64 && n < size; ++n)
        if (!(activeMap_[0] & (uint64_t(1) << n))) return int64_t(n);
    // Slots from 64 up are looked up in the second word less 64, because shifting a 64-bit value
    // by 64 or more is undefined.
    if (size > 64)
        for (uint64_t n = 64; n < size; ++n)
            if (!(activeMap_[1] & (uint64_t(1) << (n - 64)))) return int64_t(n);
    return -1;
}

bool ZVMTLBufferPool::isFull() const {
    if (poolSize() == 128 && activeMap_[0] == ~uint64_t(0) && activeMap_[1] == ~uint64_t(0)) return true;
    return findEmptySlot() == -1;
}

std::shared_ptr<ZVPooledMTLBuffer> ZVMTLBufferPool::instantiateBuffer() {
    auto handle = newBuffer();
    if (!handle || !buffers_[0] || !buffers_[1]) return nullptr;
    handle->poolIndex_ = index_;
    const int64_t slot = findEmptySlot();
    if (slot < 0) return nullptr;
    // Slot 70 sets bit 6 of word 1; with 96-byte records its data starts at byte 6720.
    activeMap_[slot / 64] |= uint64_t(1) << (slot % 64);
    handle->poolOffset_ = uint64_t(slot);
    handle->buffers_ = buffers_;
    return handle;
}

void ZVMTLBufferPool::releaseBuffer(const ZVPooledMTLBuffer& handle) {
    const uint64_t slot = handle.poolOffset();
    if (slot >= poolSize()) return;
    const uint64_t bit = uint64_t(1) << (slot % 64);
    uint64_t& word = activeMap_[slot / 64];
    // A slot that is already free is left alone, so its records are not reset again.
    if (!(word & bit)) return;
    word &= ~bit;
    for (uint64_t i = 0; i < 2; ++i)
        if (void* p = handle.data(i)) clearPoolEntry(p);
}

std::shared_ptr<ZVPooledMTLBuffer> ZVMTLBufferPoolCollection::instantiateBufferWithDevice(Device& device) {
    std::shared_ptr<ZVMTLBufferPool> pool;
    for (auto& p : pools_)
        if (!p->isFull()) {
            pool = p;
            break;
        }
    if (!pool) {
        // The index passed is the position the pool takes in pools_ just below, which is how
        // releaseBuffer() finds it again.
        pool = newPoolWithDevice(device, pools_.size());
        if (!pool) return nullptr;
        pools_.push_back(pool);
    }
    return pool->instantiateBuffer();
}

void ZVMTLBufferPoolCollection::releaseBuffer(const std::shared_ptr<ZVPooledMTLBuffer>& handle) {
    if (!handle || handle->poolIndex() >= pools_.size()) return;
    pools_[handle->poolIndex()]->releaseBuffer(*handle);
}

// Default records.
void ZVTextBufferPool::clearPoolEntry(void* e) const {
    // The record must fit the 96 bytes of its entry, or the copy would run into the next slot.
    const SixVertexRecord r = defaultSixVertexRecord();
    std::memcpy(e, &r, sizeof r);
}
void ZVSixVertexBufferPool::clearPoolEntry(void* e) const {
    const SixVertexRecord r = defaultSixVertexRecord();
    std::memcpy(e, &r, sizeof r);
}
void ZVTexturedRectBufferPool::clearPoolEntry(void* e) const {
    const TexturedRectRecord r = defaultTexturedRectRecord();
    std::memcpy(e, &r, sizeof r);
}
void ZVWidgetUniformsBufferPool::clearPoolEntry(void* e) const {
    const WidgetUniforms r = defaultWidgetUniforms();
    std::memcpy(e, &r, sizeof r);
}
void ZVSolidUniformsBufferPool::clearPoolEntry(void* e) const {
    const SolidUniforms r = defaultSolidUniforms();
    std::memcpy(e, &r, sizeof r);
}
