// SPDX-License-Identifier: GPL-3.0-or-later
// The signature of a render pass: everything its pixels depend on, hashed. Two passes of one
// signature draw the same picture, so a target already holding it need not be drawn again (a
// screen that did not change since the last frame costs no rasterization).
#include <cstring>
#include <vector>

#include "gpu/Rasterizer.h"

namespace platform::gpu::detail {

namespace {

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;

inline uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + kMul + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
}

inline uint64_t bitsOf(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// The bytes' hash: four independent lanes over 32-byte blocks, then the tail.
uint64_t hashBytes(const uint8_t* p, size_t n) {
    uint64_t a = 0x243F6A8885A308D3ull, b = 0x13198A2E03707344ull, c = 0xA4093822299F31D0ull, d = 0x082EFA98EC4E6C89ull;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t w[4];
        std::memcpy(w, p + i, 32);
        a = (a ^ w[0]) * kMul;
        b = (b ^ w[1]) * kMul;
        c = (c ^ w[2]) * kMul;
        d = (d ^ w[3]) * kMul;
        a ^= a >> 29;
        b ^= b >> 29;
        c ^= c >> 29;
        d ^= d >> 29;
    }
    uint64_t h = mix(mix(mix(mix(n, a), b), c), d);
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = mix(h, w);
    }
    uint64_t tail = 0;
    if (i < n) std::memcpy(&tail, p + i, n - i);
    return mix(h, tail);
}

// Buffers are hashed by their contents (a renderer alternates between two buffers of the same
// data), once per pass however many draws bind them.
class BufferHashes {
public:
    uint64_t of(const Buffer* buffer) {
        for (const auto& [b, h] : seen_)
            if (b == buffer) return h;
        const uint64_t h = hashBytes(static_cast<const uint8_t*>(buffer->contents()), buffer->length());
        seen_.emplace_back(buffer, h);
        return h;
    }

private:
    std::vector<std::pair<const Buffer*, uint64_t>> seen_;
};

// Empty slots only set their bit in `used` (most of a draw's slots are empty).
uint64_t hashBinding(uint64_t h, const Binding& binding, BufferHashes& buffers, uint64_t& used, int slot) {
    if (binding.buffer) {
        used |= uint64_t(1) << slot;
        return mix(mix(h, buffers.of(binding.buffer.get())), binding.offset);
    }
    if (binding.bytes) {
        used |= uint64_t(1) << (slot + 32);
        return mix(h, hashBytes(binding.bytes->data(), binding.bytes->size()));
    }
    return h;
}

}  // namespace

PassHashes hashPass(const RenderPassCommand& pass) {
    PassHashes out;
    const auto& colour = pass.pass.colorAttachments[0];
    const auto& depth = pass.pass.depthAttachment;
    // Only a pass that starts from a cleared target draws a picture of its own commands alone; a
    // kept depth buffer is read or written for others.
    if (!colour.texture || colour.loadAction != LoadAction::Clear || !pass.ended) return out;
    if (depth.texture && (depth.loadAction != LoadAction::Clear || depth.storeAction != StoreAction::DontCare)) return out;
    uint64_t h = 0x5851F42D4C957F2Dull;
    h = mix(h, uint64_t(colour.texture->pixelFormat()));
    h = mix(mix(h, colour.texture->width()), colour.texture->height());
    for (double c : {colour.clearColor.red, colour.clearColor.green, colour.clearColor.blue, colour.clearColor.alpha})
        h = mix(h, bitsOf(c));
    h = mix(h, depth.texture ? 1 : 0);
    if (depth.texture) h = mix(mix(mix(h, depth.texture->width()), depth.texture->height()), bitsOf(depth.clearDepth));
    out.header = h;
    out.draws.reserve(pass.draws.size());
    BufferHashes buffers;
    for (const DrawCommand& d : pass.draws) {
        h = 0xD7;
        if (d.pipeline) {
            const RenderPipelineDescriptor& p = d.pipeline->descriptor();
            h = mix(h, reinterpret_cast<uintptr_t>(p.vertexFunction ? p.vertexFunction->vertexFunction() : nullptr));
            h = mix(h, reinterpret_cast<uintptr_t>(p.fragmentFunction ? p.fragmentFunction->fragmentFunction() : nullptr));
            const auto& a = p.colorAttachments[0];
            h = mix(h, uint64_t(a.pixelFormat) | uint64_t(a.blendingEnabled) << 8 | uint64_t(a.sourceRGBBlendFactor) << 16 |
                           uint64_t(a.destinationRGBBlendFactor) << 24 | uint64_t(a.sourceAlphaBlendFactor) << 32 |
                           uint64_t(a.destinationAlphaBlendFactor) << 40);
            h = mix(mix(h, uint64_t(p.depthAttachmentPixelFormat)), p.sampleCount);
        } else {
            h = mix(h, 0);
        }
        if (d.depthState) {
            const DepthStencilDescriptor& ds = d.depthState->descriptor();
            h = mix(h, 0x100 | uint64_t(ds.depthCompareFunction) << 1 | uint64_t(ds.depthWriteEnabled));
        } else {
            h = mix(h, 0);
        }
        uint64_t used = 0;
        int slot = 0;
        for (const Binding& b : d.vertexBuffers) h = hashBinding(h, b, buffers, used, slot++);
        for (const Binding& b : d.fragmentBuffers) h = hashBinding(h, b, buffers, used, slot++);
        h = mix(h, used);
        used = 0;
        slot = 0;
        for (const auto& t : d.textures) {
            if (t) {
                used |= uint64_t(1) << slot;
                h = mix(mix(h, t->uniqueId()), t->generation());
            }
            ++slot;
        }
        for (const auto& s : d.samplers) {
            if (s) {
                used |= uint64_t(1) << (slot + 32);
                const SamplerDescriptor& sd = s->descriptor();
                h = mix(h, uint64_t(sd.minFilter) | uint64_t(sd.magFilter) << 2 | uint64_t(sd.mipFilter) << 4 |
                               uint64_t(sd.sAddressMode) << 6 | uint64_t(sd.tAddressMode) << 8);
            }
            ++slot;
        }
        h = mix(h, used);
        if (d.viewport) {
            const Viewport& v = *d.viewport;
            for (double x : {v.originX, v.originY, v.width, v.height, v.znear, v.zfar}) h = mix(h, bitsOf(x));
        } else {
            h = mix(h, 0x300);
        }
        h = mix(h, uint64_t(d.cullMode) | uint64_t(d.winding) << 4 | uint64_t(d.type) << 8);
        h = mix(mix(mix(h, d.vertexStart), d.vertexCount), d.instanceCount);
        out.draws.push_back(h);
    }
    h = out.header;
    for (uint64_t d : out.draws) h = mix(h, d);
    h = mix(h, pass.draws.size());
    out.signature = h == 0 ? 1 : h;
    return out;
}

uint64_t passSignature(const RenderPassCommand& pass) { return hashPass(pass).signature; }

}  // namespace platform::gpu::detail
