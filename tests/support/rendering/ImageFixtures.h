// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small images and texture containers made in memory: RGBA8 pictures, PNG, KTX 1 with RGBA8 or
// ASTC levels (either byte order), ASTC, PVR version 2 and 3 headers with payloads.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/Image.h"

namespace fixtures {

// Pixels are packed row by row with no padding, four bytes each in the order R, G, B, A, so pixel
// i starts at byte i * 4. The size is computed as size_t so that large sides don't overflow 32
// bits.
inline platform::gpu::ImageRGBA solidImage(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    platform::gpu::ImageRGBA image{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        image.pixels[i * 4] = r, image.pixels[i * 4 + 1] = g, image.pixels[i * 4 + 2] = b, image.pixels[i * 4 + 3] = a;
    }
    return image;
}

// Paints a rectangle of an image.
inline void fill(platform::gpu::ImageRGBA& image, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b,
                 uint8_t a = 255) {
    // The extra bounds clip a rectangle that hangs over the right or bottom edge; one that starts
    // outside paints nothing.
    for (uint32_t j = y; j < y + h && j < image.height; ++j)
        for (uint32_t i = x; i < x + w && i < image.width; ++i) {
            uint8_t* p = &image.pixels[(size_t(j) * image.width + i) * 4];
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
}

inline std::vector<uint8_t> png(const platform::gpu::ImageRGBA& image) {
    // A failed encoding comes back as an empty vector, so the caller gets no exception or optional
    // to check.
    auto bytes = platform::gpu::encodePNG(image);
    return bytes ? *bytes : std::vector<uint8_t>{};
}

inline void put32(std::vector<uint8_t>& out, uint32_t v, bool bigEndian = false) {
    // Little-endian order sends the low byte first: 0x04030201 becomes 01 02 03 04, and 04 03 02
    // 01 when bigEndian is set.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
}

// A KTX 1 file: the given levels (each a byte block), GL internal format and size, in either byte order.
inline std::vector<uint8_t> ktx(uint32_t internalFormat, uint32_t w, uint32_t h, const std::vector<std::vector<uint8_t>>& levels,
                                bool bigEndian = false) {
    std::vector<uint8_t> out = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    // The byte-order mark: a reader that sees 0x01020304 here knows that it must swap every 32-bit
    // header field and level size.
    put32(out, 0x04030201, bigEndian);
    // Only 0x8058, the value ktxRGBA passes, is described as plain byte pixels. Any other format
    // is written as compressed, which KTX marks with a zero type and a zero format.
    const bool rgba = internalFormat == 0x8058;
    const uint32_t fields[] = {rgba ? 0x1401u : 0u, 1u, rgba ? 0x1908u : 0u, internalFormat, rgba ? 0x1908u : internalFormat,
                               w, h, 0u, 0u, 1u, uint32_t(levels.size()), 0u};
    for (uint32_t f : fields) put32(out, f, bigEndian);
    for (const auto& level : levels) {
        // Only the size follows bigEndian; level bytes are copied as they are. No padding is
        // added, so each level should be a multiple of four bytes long, as RGBA8 pixels and
        // 16-byte ASTC blocks are.
        put32(out, uint32_t(level.size()), bigEndian);
        out.insert(out.end(), level.begin(), level.end());
    }
    return out;
}

// An RGBA8 KTX holding the image and its halved levels down to 1x1 (box-filtered).
inline std::vector<uint8_t> ktxRGBA(const platform::gpu::ImageRGBA& image, bool fullChain, bool bigEndian = false) {
    std::vector<std::vector<uint8_t>> levels{image.pixels};
    platform::gpu::ImageRGBA cur = image;
    // Without fullChain the file holds the base level alone. Otherwise the loop ends once both
    // sides are 1.
    while (fullChain && (cur.width > 1 || cur.height > 1)) {
        // A side that reaches 1 stays there while the other goes on halving: 4x1, 2x1, 1x1.
        platform::gpu::ImageRGBA next{std::max(1u, cur.width / 2), std::max(1u, cur.height / 2), {}};
        next.pixels.resize(size_t(next.width) * next.height * 4);
        for (uint32_t y = 0; y < next.height; ++y)
            for (uint32_t x = 0; x < next.width; ++x)
                for (int c = 0; c < 4; ++c) {
                    unsigned sum = 0;
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx) {
                            // The clamp matters when a side is already 1: the second sample then
                            // reads the same pixel again instead of running past the row or the
                            // image. With an odd side such as 5, the last column is left out.
                            const uint32_t sx = std::min(cur.width - 1, x * 2 + dx), sy = std::min(cur.height - 1, y * 2 + dy);
                            sum += cur.pixels[(size_t(sy) * cur.width + sx) * 4 + c];
                        }
                    // Adding 2 rounds to nearest: samples 0, 0, 255, 255 sum to 510 and give 128,
                    // not 127.
                    next.pixels[(size_t(y) * next.width + x) * 4 + c] = uint8_t((sum + 2) / 4);
                }
        levels.push_back(next.pixels);
        cur = next;
    }
    return ktx(0x8058, image.width, image.height, levels, bigEndian);
}

// ASTC: 16-byte header and the blocks of one level.
inline std::vector<uint8_t> astc(uint8_t bx, uint8_t by, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out;
    put32(out, 0x5CA1AB13);
    out.push_back(bx), out.push_back(by), out.push_back(1);
    // Each dimension takes three bytes, low byte first, which with the 4-byte magic and three
    // block sizes makes the 16-byte header.
    for (uint32_t v : {w, h, 1u}) out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)), out.push_back(uint8_t(v >> 16));
    // Partial blocks count as whole ones: a 10x10 image in 4x4 blocks needs 3 * 3 = 9 blocks, 144
    // bytes.
    const size_t blocks = size_t((w + bx - 1) / bx) * ((h + by - 1) / by);
    out.resize(out.size() + blocks * 16, 0x42);
    return out;
}

// PVR version 2: 52-byte header, PVRTC 4 bpp (or the given flag byte), levels down to 1x1.
inline std::vector<uint8_t> pvr2(uint32_t w, uint32_t h, uint32_t flagByte = 0x19, int64_t dataLengthDelta = 0) {
    std::vector<uint8_t> payload;
    uint32_t cw = w, ch = h;
    const uint32_t blockWidth = flagByte == 0x18 ? 8 : 4;
    for (int level = 0; level < 20; ++level) {
        // Each level holds at least 2x2 blocks of 8 bytes, so 8x8 at the default flag gives four
        // levels of 32 bytes. Every byte holds the level number, which lets a test tell which
        // level it got.
        payload.resize(payload.size() + size_t(std::max(2u, cw / blockWidth)) * std::max(2u, ch / 4) * 8, uint8_t(level));
        if (cw == 1 && ch == 1) break;
        cw = std::max(1u, cw / 2), ch = std::max(1u, ch / 2);
    }
    std::vector<uint8_t> out;
    // Thirteen fields of four bytes make the 52-byte header, with height before width. A nonzero
    // dataLengthDelta makes the stated data length disagree with the payload that follows.
    const uint32_t fields[] = {52, h, w, 0, flagByte | 0x8000, uint32_t(int64_t(payload.size()) + dataLengthDelta), 4, 0, 0, 0, 0, 0x21525650, 1};
    for (uint32_t f : fields) put32(out, f);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// PVR version 3 of a pixel format (0..3 PVRTC, 22..26 ETC2/EAC), one level per halving.
inline std::vector<uint8_t> pvr3(uint64_t pixelFormat, uint32_t w, uint32_t h, uint32_t metadata = 0) {
    std::vector<uint8_t> out;
    put32(out, 0x03525650);
    put32(out, 0);
    // The 64-bit pixel format is written low half first, as a little-endian file needs.
    put32(out, uint32_t(pixelFormat));
    put32(out, uint32_t(pixelFormat >> 32));
    const uint32_t rest[] = {0, 0, h, w, 1, 1, 1, 1, metadata};
    for (uint32_t f : rest) put32(out, f);
    // The metadata is zero bytes between header and first level, exactly as many as the header
    // states.
    out.resize(out.size() + metadata, 0);
    const uint32_t bb = pixelFormat == 23 || pixelFormat == 26 ? 16 : 8;
    uint32_t cw = w, ch = h;
    for (int level = 0; level < 20; ++level) {
        // For PVRTC the size comes from bits per pixel: 16x16 in format 2 gives 32 * 4 = 128
        // bytes, in format 0 it gives 32 * 2 = 64. Both branches keep at least 32 bytes, so the
        // smallest levels still have a payload.
        size_t size = pixelFormat <= 3 ? std::max<size_t>(32, size_t((ch * 2) & ~7u) * (cw / (pixelFormat <= 1 ? 8 : 4)))
                                       : std::max<size_t>(32, size_t(bb) * (cw / 4) * (ch / 4));
        out.resize(out.size() + size, uint8_t(level));
        if (cw == 1 && ch == 1) break;
        cw = std::max(1u, cw / 2), ch = std::max(1u, ch / 2);
    }
    return out;
}

}  // namespace fixtures
