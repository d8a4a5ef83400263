// SPDX-License-Identifier: GPL-3.0-or-later
// Buffers, textures, formats and the drawable layer of the CPU back end.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gpu/Gpu.h"

namespace platform::gpu {

// Holds the CPU-side storage behind buffers and textures, and lends out a layer's drawables. A
// texture keeps one raw pointer per mip level, into memory it allocated itself or memory the
// caller keeps alive; uploads, readbacks and mipmap generation work through those pointers.
// Writable access advances a generation counter, which lets a recorded change be matched to the
// exact content it led to. A layer creates drawables through its device and treats one as free
// once only its pool refers to it. Presenting goes from the drawable through a shared owner record
// back to the layer, and that record is cleared when the layer dies.
bool isCompressed(PixelFormat format) {
    return format >= PixelFormat::ASTC_4x4_LDR && format <= PixelFormat::EAC_RG11Unorm;
}

// Returns 0 for formats without a plain four-byte texel here, compressed ones included.
// replaceRegion and getBytes take that 0 as a refusal.
uint32_t bytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGBA8Unorm:
        case PixelFormat::BGRA8Unorm:
        case PixelFormat::Depth32Float:
            return 4;
        default:
            return 0;
    }
}

// Counts halvings of the larger side down to 1: 640x480 goes 640, 320, ... 5, 2, 1, which gives 10
// levels. A zero size still gives 1.
uint32_t fullMipLevelCount(uint32_t width, uint32_t height) {
    uint32_t m = std::max(width, height), n = 1;
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------------------------

void Buffer::FreeDeleter::operator()(void* p) const { std::free(p); }

Buffer::Buffer(size_t length, uint32_t options) : length_(length), options_(options) {
    // Rounded up to whole 16-byte units so that aligned_alloc accepts the size; the tail is unused.
    const size_t rounded = (length + 15) & ~size_t(15);
    // A length within 15 of the largest size_t wraps to a small value when rounded; the comparison
    // turns that into bad_alloc instead of a tiny block.
    void* p = rounded >= length ? std::aligned_alloc(16, rounded) : nullptr;
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, rounded);
    data_.reset(p);
}

// ---------------------------------------------------------------------------------------------

TextureDescriptor TextureDescriptor::texture2D(PixelFormat format, uint32_t width, uint32_t height, bool mipmapped) {
    TextureDescriptor d;
    d.pixelFormat = format;
    d.width = width;
    d.height = height;
    d.mipmapLevelCount = mipmapped ? fullMipLevelCount(width, height) : 1;
    return d;
}

namespace {
// Relaxed order is enough because only uniqueness matters, not ordering against other memory.
// Counting starts at 1.
uint64_t nextTextureId() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

Texture::Texture(const TextureDescriptor& descriptor) : desc_(descriptor), uniqueId_(nextTextureId()) {
    levels_.reserve(desc_.mipmapLevelCount);
    for (uint32_t l = 0; l < desc_.mipmapLevelCount; ++l) levels_.push_back(ownLevel(l));
}

// Wraps level memory supplied by the caller. The texture holds `keep` so that this memory outlives
// its raw pointers. Missing or null entries get zeroed storage of their own: with three levels and
// {p, nullptr}, level 0 uses p while 1 and 2 are allocated.
Texture::Texture(const TextureDescriptor& descriptor, std::shared_ptr<const void> keep, const std::vector<uint8_t*>& levels)
    : desc_(descriptor), uniqueId_(nextTextureId()), keep_(std::move(keep)) {
    levels_.reserve(desc_.mipmapLevelCount);
    for (uint32_t l = 0; l < desc_.mipmapLevelCount; ++l)
        levels_.push_back(l < levels.size() && levels[l] ? levels[l] : ownLevel(l));
}

uint8_t* Texture::ownLevel(uint32_t level) {
    // At least one byte is requested, since calloc may return null for a zero size and that would
    // look like running out of memory. This covers formats whose bytesPerPixel is 0.
    const size_t bytes = std::max<size_t>(1, size_t(levelWidth(level)) * levelHeight(level) * bytesPerPixel(desc_.pixelFormat));
    auto* p = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!p) throw std::bad_alloc();
    owned_.emplace_back(p);
    return p;
}

void Texture::FreeBytes::operator()(uint8_t* p) const noexcept { std::free(p); }

// To be called after the write, with the generation read before it. Only the latest change is
// kept; earlier ones are overwritten, not merged.
void Texture::noteChange(uint64_t from, const Region& changed) {
    std::lock_guard<std::mutex> lock(changeMutex_);
    changeFrom_ = from;
    changeTo_ = generation();
    change_ = changed;
}

std::optional<Region> Texture::changeSince(uint64_t generation) const {
    std::lock_guard<std::mutex> lock(changeMutex_);
    // The record answers only for its exact start and only while nothing has advanced the
    // generation since. After noteChange(5, r) at generation 6, changeSince(5) gives r; once the
    // generation is 7 it gives nothing.
    if (changeFrom_ != generation || changeTo_ != this->generation() || changeTo_ == 0) return std::nullopt;
    return change_;
}

uint32_t Texture::levelWidth(uint32_t level) const {
    // A width of 0 means there is no such level, which regionFits relies on. Levels from 32 up are
    // refused because shifting a 32-bit value that far is undefined.
    if (level >= desc_.mipmapLevelCount || level >= 32) return 0;
    return std::max<uint32_t>(1, desc_.width >> level);
}

uint32_t Texture::levelHeight(uint32_t level) const {
    if (level >= desc_.mipmapLevelCount || level >= 32) return 0;
    return std::max<uint32_t>(1, desc_.height >> level);
}

uint8_t* Texture::levelData(uint32_t level) {
    // The generation advances on each call, before the caller writes and even if it never does.
    // Readers should go through the const overload, or they make recorded changes look stale.
    generation_.fetch_add(1, std::memory_order_acq_rel);
    return level < levels_.size() ? levels_[level] : nullptr;
}
const uint8_t* Texture::levelData(uint32_t level) const {
    return level < levels_.size() ? levels_[level] : nullptr;
}

namespace {
bool regionFits(const Texture& t, const Region& r, uint32_t level) {
    // The sums are done in 64 bits so that a huge origin plus size cannot wrap round and appear to
    // fit.
    const uint64_t w = t.levelWidth(level), h = t.levelHeight(level);
    return w != 0 && r.origin.z == 0 && r.size.depth <= 1 && uint64_t(r.origin.x) + r.size.width <= w &&
           uint64_t(r.origin.y) + r.size.height <= h;
}
}  // namespace

bool Texture::replaceRegion(const Region& region, uint32_t level, const void* bytes, size_t bytesPerRow) {
    const uint32_t bpp = bytesPerPixel(desc_.pixelFormat);
    if (!bytes || bpp == 0 || !regionFits(*this, region, level)) return false;
    const size_t row = size_t(region.size.width) * bpp;
    // A single row never uses the source stride, so bytesPerRow matters only from two rows up.
    if (region.size.height > 1 && bytesPerRow < row) return false;
    // Fetched after the checks, so a rejected upload leaves the generation unchanged.
    uint8_t* dst = levelData(level);
    const size_t stride = levelRowBytes(level);
    const uint8_t* src = static_cast<const uint8_t*>(bytes);
    for (uint32_t y = 0; y < region.size.height; ++y)
        std::memcpy(dst + (region.origin.y + y) * stride + size_t(region.origin.x) * bpp, src + y * bytesPerRow, row);
    return true;
}

bool Texture::getBytes(void* out, size_t bytesPerRow, const Region& region, uint32_t level) const {
    const uint32_t bpp = bytesPerPixel(desc_.pixelFormat);
    if (!out || bpp == 0 || !regionFits(*this, region, level)) return false;
    const size_t row = size_t(region.size.width) * bpp;
    if (region.size.height > 1 && bytesPerRow < row) return false;
    const uint8_t* src = levelData(level);
    const size_t stride = levelRowBytes(level);
    uint8_t* dst = static_cast<uint8_t*>(out);
    for (uint32_t y = 0; y < region.size.height; ++y)
        std::memcpy(dst + y * bytesPerRow, src + (region.origin.y + y) * stride + size_t(region.origin.x) * bpp, row);
    return true;
}

void Texture::generateMipmaps() {
    if (desc_.pixelFormat != PixelFormat::RGBA8Unorm && desc_.pixelFormat != PixelFormat::BGRA8Unorm) return;
    // The loop writes through levels_ directly, bypassing levelData, so the generation is advanced
    // here.
    generation_.fetch_add(1, std::memory_order_acq_rel);
    // Each level is averaged from the one just above it, so the levels must be built in ascending
    // order.
    for (uint32_t l = 1; l < desc_.mipmapLevelCount; ++l) {
        const uint32_t sw = levelWidth(l - 1), sh = levelHeight(l - 1);
        const uint32_t dw = levelWidth(l), dh = levelHeight(l);
        const uint8_t* src = levels_[l - 1];
        uint8_t* dst = levels_[l];
        for (uint32_t y = 0; y < dh; ++y) {
            // An odd or 1-pixel source dimension reuses its last row/column.
            const uint32_t y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
            for (uint32_t x = 0; x < dw; ++x) {
                const uint32_t x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
                for (int c = 0; c < 4; ++c) {
                    const uint32_t s = src[(size_t(y0) * sw + x0) * 4 + c] + src[(size_t(y0) * sw + x1) * 4 + c] +
                                       src[(size_t(y1) * sw + x0) * 4 + c] + src[(size_t(y1) * sw + x1) * 4 + c];
                    // Adding 2 rounds to nearest: 10, 10, 11, 11 sum to 42 and give 11. Four 255s
                    // give 255, so the result fits a byte.
                    dst[(size_t(y) * dw + x) * 4 + c] = uint8_t((s + 2) >> 2);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------

MetalLayer::MetalLayer(std::shared_ptr<Device> device)
    : device_(std::move(device)), owner_(std::make_shared<DrawableOwner>()) {
    owner_->layer = this;
}

MetalLayer::~MetalLayer() {
    // Waits for a present already under way through the owner; later ones find a null layer and do
    // nothing.
    std::lock_guard<std::mutex> lock(owner_->mutex);
    owner_->layer = nullptr;
}

void Drawable::present(const std::shared_ptr<Drawable>& self) const {
    if (!owner_) return;
    // Held across the layer's present so the layer cannot be destroyed midway. The order is owner
    // mutex first, then the layer's own mutex.
    std::lock_guard<std::mutex> lock(owner_->mutex);
    if (owner_->layer) owner_->layer->present(self);
}

Size MetalLayer::drawableSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
}

void MetalLayer::setDrawableSize(Size size) {
    std::lock_guard<std::mutex> lock(mutex_);
    size.depth = 1;
    if (size.width == size_.width && size.height == size_.height) return;
    size_ = size;
    // Drawables still held elsewhere stay valid for their holders; the pool forgets them.
    pool_.clear();
}

uint32_t MetalLayer::maximumDrawableCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxCount_;
}

void MetalLayer::setMaximumDrawableCount(uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Requests are held to 2 or 3: 1 becomes 2 and 5 becomes 3. Lowering the count does not drop
    // drawables already in the pool.
    maxCount_ = std::clamp<uint32_t>(count, 2, 3);
}

// Never waits for a drawable to come free: null means no device, an empty size, all drawables in
// use, or a failed texture. A reused drawable still has its earlier pixels.
std::shared_ptr<Drawable> MetalLayer::nextDrawable() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!device_ || size_.width == 0 || size_.height == 0) return nullptr;
    // The returned copy raises the count to 2 while the mutex is held, so two callers cannot be
    // given the same drawable.
    for (auto& d : pool_)
        if (d.use_count() == 1) return d;  // only the pool holds it: free
    if (pool_.size() >= maxCount_) return nullptr;
    TextureDescriptor td = TextureDescriptor::texture2D(PixelFormat::BGRA8Unorm, size_.width, size_.height, false);
    td.usage = TextureUsageRenderTarget | TextureUsageShaderRead;
    auto texture = device_->makeTexture(td);
    if (!texture) return nullptr;
    pool_.push_back(std::make_shared<Drawable>(std::move(texture), owner_));
    return pool_.back();
}

uint32_t MetalLayer::drawablesInUse() const {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t n = 0;
    for (const auto& d : pool_)
        if (d.use_count() > 1) ++n;
    return n;
}

void MetalLayer::present(const std::shared_ptr<Drawable>& drawable) {
    if (!drawable) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps the texture rather than the drawable, so having been presented does not by itself
    // count as use in the pool.
    presented_ = drawable->texture();
    ++presentedCount_;
}

std::shared_ptr<Texture> MetalLayer::presentedTexture() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presented_;
}

uint64_t MetalLayer::presentedCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return presentedCount_;
}

}  // namespace platform::gpu
