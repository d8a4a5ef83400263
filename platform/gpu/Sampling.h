// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texture sampling for shader functions: clamp to edge, nearest or bilinear filtering, no mip,
// nearest-mip or linear-mip selection from the level of detail. A span sampler walks the texture
// coordinates of a fragment span (affine, so one level of detail per triangle) and writes one
// straight-alpha RGBA8 texel per pixel (packRGBA order; BGRA8 textures are swizzled).

#include <cstdint>

#include "gpu/Gpu.h"

namespace platform::gpu {

// Level of detail (log2 of texels per pixel) of texture coordinates in varying slot uvSlot.
float spanLevelOfDetail(const Texture& texture, const FragmentSpan& span, int uvSlot);

// Samples span.count texels along the span's texture coordinates (varying slots uvSlot, uvSlot + 1).
// A null texture or one of another format gives transparent black; a null sampler means bilinear
// with linear mip filtering.
void sampleSpan(const Texture* texture, const SamplerState* sampler, const FragmentSpan& span, int uvSlot,
                uint32_t* out);

// One texel at (u, v) with an explicit level of detail.
uint32_t sampleTexture(const Texture* texture, const SamplerState* sampler, float u, float v, float lod);

// Caps the vector code the span samplers use at `level` (0 scalar, 2 AVX2, 512 AVX-512; never more
// than the processor has) and returns the cap in force before. Every level gives the same texels;
// tests switch it to compare them.
int limitSamplingVectors(int level);

// Multiplies the alpha of each colour by a (0..1).
void scaleAlpha(uint32_t* colors, int count, float a);

// Clamps x to 0..1 and converts it to 0..255.
inline uint32_t unitToByte(float x) {
    if (!(x > 0.0f)) return 0;
    if (x >= 1.0f) return 255;
    return uint32_t(x * 255.0f + 0.5f);
}

}  // namespace platform::gpu
