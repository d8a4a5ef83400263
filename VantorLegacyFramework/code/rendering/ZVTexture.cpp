// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVTexture.h"

#include <algorithm>
#include <cstring>

#include "ZVLayoutValues.h"
#include "ZVLog.h"
#include "gpu/Image.h"
#include "gpu/TextureLoader.h"

using namespace platform::gpu;

namespace {

// Levels beyond a full chain of the largest texture are not image data.
constexpr size_t kMaxLevels = 16;

// Builds the value byte by byte, so the result depends neither on the host's byte order nor on the
// alignment of p. Each byte is widened to uint32_t before its shift, since shifting an int left by
// 24 could reach the sign bit. The callers check the length first; nothing here does.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t le24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// a * b (* c ...) without wrapping; false on overflow.
bool mul(uint64_t a, uint64_t b, uint64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// This table, kASTCsRGB and kASTCBlocks share one index: entry i describes the same block size in
// all three. The order also follows the consecutive GL enum values that
// pixelFormatForGLInternalFormat subtracts from, so reordering one table breaks both lookups.
const PixelFormat kASTCLDR[14] = {PixelFormat::ASTC_4x4_LDR,   PixelFormat::ASTC_5x4_LDR,   PixelFormat::ASTC_5x5_LDR,
                                  PixelFormat::ASTC_6x5_LDR,   PixelFormat::ASTC_6x6_LDR,   PixelFormat::ASTC_8x5_LDR,
                                  PixelFormat::ASTC_8x6_LDR,   PixelFormat::ASTC_8x8_LDR,   PixelFormat::ASTC_10x5_LDR,
                                  PixelFormat::ASTC_10x6_LDR,  PixelFormat::ASTC_10x8_LDR,  PixelFormat::ASTC_10x10_LDR,
                                  PixelFormat::ASTC_12x10_LDR, PixelFormat::ASTC_12x12_LDR};
const PixelFormat kASTCsRGB[14] = {PixelFormat::ASTC_4x4_sRGB,   PixelFormat::ASTC_5x4_sRGB,   PixelFormat::ASTC_5x5_sRGB,
                                   PixelFormat::ASTC_6x5_sRGB,   PixelFormat::ASTC_6x6_sRGB,   PixelFormat::ASTC_8x5_sRGB,
                                   PixelFormat::ASTC_8x6_sRGB,   PixelFormat::ASTC_8x8_sRGB,   PixelFormat::ASTC_10x5_sRGB,
                                   PixelFormat::ASTC_10x6_sRGB,  PixelFormat::ASTC_10x8_sRGB,  PixelFormat::ASTC_10x10_sRGB,
                                   PixelFormat::ASTC_12x10_sRGB, PixelFormat::ASTC_12x12_sRGB};
const uint32_t kASTCBlocks[14][2] = {{4, 4},  {5, 4},  {5, 5},  {6, 5},   {6, 6},   {8, 5},   {8, 6},
                                     {8, 8},  {10, 5}, {10, 6}, {10, 8},  {10, 10}, {12, 10}, {12, 12}};

// Rounds up so that a partly covered block still counts: 100 pixels in blocks of 6 give 17. A zero
// divisor, possible in a damaged header, yields 0, which readASTC then rejects as an empty image.
uint32_t ceilDiv(uint32_t a, uint32_t b) { return b == 0 ? 0 : (a + b - 1) / b; }

}  // namespace

// Takes over the encoded bytes without touching the GPU; finalize does that later. The name
// matters beyond logging, because its suffix picks the loading path.
ZVTexture::ZVTexture(std::vector<uint8_t> data, std::string name) : data_(std::move(data)), name_(std::move(name)) {}

// --- container kinds --------------------------------------------------------------------------

bool ZVTexture::dataIsProbablyNotHardwareCompressed(const uint8_t* d, size_t n) {
    // Looks at the first byte alone. The empty test has to stay first, as it keeps d[0] from being
    // read when there is no data.
    return n == 0 || d[0] == 71 || d[0] == 73 || d[0] == 77 || d[0] == 137 || d[0] == 255;
}
// The minimum lengths in these four tests double as bounds checks for the readers, which repeat
// the test and then read header fields without further checks. Here 52 covers the whole fixed
// header, including the field at offset 44.
bool ZVTexture::dataIsPVRv2Container(const uint8_t* d, size_t n) { return n >= 52 && le32(d + 44) == 0x21525650; }
bool ZVTexture::dataIsPVRv3Container(const uint8_t* d, size_t n) { return n >= 52 && le32(d) == 0x03525650; }
bool ZVTexture::dataIsASTCContainer(const uint8_t* d, size_t n) { return n >= 16 && le32(d) == 0x5CA1AB13; }
// The comparison starts at the second byte, so the first one is not checked. The 64 bytes required
// cover the last header field readKTX uses, at offset 60.
bool ZVTexture::dataIsKTXContainer(const uint8_t* d, size_t n) { return n >= 64 && std::memcmp(d + 1, "KTX 11", 6) == 0; }

// Returns 1 for ASTC, 2 and 3 for the two PVR versions, 4 for KTX, 0 for data that looks like an
// ordinary image or is empty, and -1 when nothing matches. The switch in
// finalizeHardwareCompressed depends on these numbers; 0 and -1 have no reader there and end in
// failure.
int ZVTexture::inferredContainerFormatForData(const uint8_t* d, size_t n) {
    if (dataIsProbablyNotHardwareCompressed(d, n)) return 0;
    if (dataIsPVRv2Container(d, n)) return 2;
    if (dataIsPVRv3Container(d, n)) return 3;
    if (dataIsASTCContainer(d, n)) return 1;
    if (dataIsKTXContainer(d, n)) return 4;
    return -1;
}

// --- pixel formats ----------------------------------------------------------------------------

PixelFormat ZVTexture::pixelFormatForASTCBlockWidth(uint32_t bw, uint32_t bh, bool ldr) {
    for (int i = 0; i < 14; ++i)
        if (kASTCBlocks[i][0] == bw && kASTCBlocks[i][1] == bh) return ldr ? kASTCLDR[i] : kASTCsRGB[i];
    // A block size outside the table, such as 7 by 7, ends here, and readASTC refuses the file
    // because of it.
    return PixelFormat::Invalid;
}

// The reverse lookup. Both sizes stay 0 for a format that is not ASTC, so a caller that divides by
// them must have ruled that out; readKTX does so by accepting only formats from the two ASTC
// tables.
void ZVTexture::getASTCPixelFormat(PixelFormat f, uint32_t& bw, uint32_t& bh) {
    bw = bh = 0;
    for (int i = 0; i < 14; ++i)
        if (kASTCLDR[i] == f || kASTCsRGB[i] == f) bw = kASTCBlocks[i][0], bh = kASTCBlocks[i][1];
}

PixelFormat ZVTexture::pixelFormatForPVRTCBitsPerPixel(uint32_t bpp, uint32_t components, bool linear) {
    if (bpp == 2 && components == 3) return linear ? PixelFormat::PVRTC_RGB_2BPP : PixelFormat::PVRTC_RGB_2BPP_sRGB;
    if (bpp == 2 && components == 4) return linear ? PixelFormat::PVRTC_RGBA_2BPP : PixelFormat::PVRTC_RGBA_2BPP_sRGB;
    if (bpp == 4 && components == 3) return linear ? PixelFormat::PVRTC_RGB_4BPP : PixelFormat::PVRTC_RGB_4BPP_sRGB;
    if (bpp == 4 && components == 4) return linear ? PixelFormat::PVRTC_RGBA_4BPP : PixelFormat::PVRTC_RGBA_4BPP_sRGB;
    return PixelFormat::Invalid;
}

// The two EAC formats with one and two channels have no sRGB variant, so linear is ignored for
// them.
PixelFormat ZVTexture::pixelFormatForETC2PixelFormat(uint64_t f, bool linear) {
    switch (f) {
    case 22: return linear ? PixelFormat::ETC2_RGB8 : PixelFormat::ETC2_RGB8_sRGB;
    case 23: return linear ? PixelFormat::EAC_RGBA8 : PixelFormat::EAC_RGBA8_sRGB;
    case 24: return linear ? PixelFormat::ETC2_RGB8A1 : PixelFormat::ETC2_RGB8A1_sRGB;
    case 25: return PixelFormat::EAC_R11Unorm;
    case 26: return PixelFormat::EAC_RG11Unorm;
    default: return PixelFormat::Invalid;
    }
}

PixelFormat ZVTexture::pixelFormatForGLInternalFormat(uint32_t gl) {
    // Each range holds 14 consecutive values, matching the table length, so the index stays
    // between 0 and 13. For example, 0x93B4 gives index 4, the 6 by 6 LDR format, and 0x93D7 gives
    // index 7, the 8 by 8 sRGB one.
    if (gl >= 0x93B0 && gl <= 0x93BD) return kASTCLDR[gl - 0x93B0];
    if (gl >= 0x93D0 && gl <= 0x93DD) return kASTCsRGB[gl - 0x93D0];
    return PixelFormat::Invalid;
}

// --- readers ----------------------------------------------------------------------------------

bool ZVTexture::readASTC(const uint8_t* d, size_t n, ZVContainerLevels& out) {
    // Clearing the result first means a failed read leaves no levels from an earlier attempt.
    out = {};
    if (!dataIsASTCContainer(d, n)) return false;
    const uint32_t bx = d[4], by = d[5], bz = d[6];
    const uint32_t w = le24(d + 7), h = le24(d + 10), depth = le24(d + 13);
    // Blocks are counted per axis and take 16 bytes each whatever their footprint. A 100 by 50
    // image in 6 by 6 blocks with depth 1 has 17 by 9 blocks, so 2448 bytes and 272 bytes per row.
    const uint64_t across = ceilDiv(w, bx), down = ceilDiv(h, by), deep = ceilDiv(depth, bz);
    uint64_t bytes = 0;
    // Three 24-bit dimensions times 16 can exceed 64 bits when the blocks are tiny. A wrapped
    // product could pass the size test below, hence the checked multiplication.
    if (!mul(across, 16, bytes) || !mul(bytes, down, bytes) || !mul(bytes, deep, bytes)) return false;
    const PixelFormat format = pixelFormatForASTCBlockWidth(bx, by, true);
    // Zero bytes means a dimension or block size was zero. The subtraction cannot wrap, because
    // the container test already required 16 bytes.
    if (format == PixelFormat::Invalid || bytes == 0 || bytes > n - 16) return false;
    out.width = w, out.height = h, out.format = format;
    out.bytesPerRow = static_cast<uint32_t>(std::min<uint64_t>(across * 16, UINT32_MAX));
    out.levels.emplace_back(16, size_t(bytes));
    return true;
}

bool ZVTexture::readPVRv2(const uint8_t* d, size_t n, ZVContainerLevels& out) {
    out = {};
    if (!dataIsPVRv2Container(d, n)) return false;
    const uint32_t flags = le32(d + 16);
    const uint32_t kind = flags & 0xFF;
    if (kind != 0x18 && kind != 0x19) return false;
    const uint32_t bpp = kind == 0x19 ? 4 : 2;
    const uint32_t blockWidth = bpp == 4 ? 4 : 8;
    uint32_t h = le32(d + 4), w = le32(d + 8);
    const uint64_t promised = le32(d + 20);
    out.width = w, out.height = h;
    out.format = pixelFormatForPVRTCBitsPerPixel(bpp, (flags & 0x8000) ? 4 : 3, true);
    // PVRTC data is uploaded with a row stride of 0. The upload loop recalculates only a nonzero
    // stride, so it remains 0 for every level.
    out.bytesPerRow = 0;
    uint64_t taken = 0;
    while (taken < promised) {
        // A block takes 8 bytes and covers 4 rows, and a level has at least two blocks in each
        // direction. At 4 bits per pixel, 64 by 64 takes 16 * 16 * 8 = 2048 bytes and the next
        // level 512, while 4 by 4 still takes 32. That minimum also guarantees that the loop
        // advances.
        const uint64_t size = uint64_t(std::max(2u, w / blockWidth)) * std::max(2u, h / 4) * 8;
        // The header's data length is only a promise: every level must lie inside the real data.
        if (52 + taken + size > n || out.levels.size() >= kMaxLevels) return false;
        out.levels.emplace_back(size_t(52 + taken), size_t(size));
        taken += size;
        w = std::max(1u, w / 2), h = std::max(1u, h / 2);
    }
    // A header promising no data skips the loop and fails here, so success implies at least one
    // level.
    return !out.levels.empty();
}

bool ZVTexture::readPVRv3(const uint8_t* d, size_t n, ZVContainerLevels& out) {
    out = {};
    if (!dataIsPVRv3Container(d, n)) return false;
    const uint64_t pixelFormat = le64(d + 8);
    const bool linear = le32(d + 16) == 0;
    uint32_t h = le32(d + 24), w = le32(d + 28);
    // Metadata of variable length sits between the fixed header and the first level. The sum is
    // made in 64 bits so a huge length cannot wrap back into the file; the next line rejects it
    // before the subtraction.
    const uint64_t start = 52 + uint64_t(le32(d + 48));
    if (start > n) return false;
    const uint64_t length = n - start;
    out.width = w, out.height = h;
    uint64_t taken = 0;
    // Values 0 to 3 are the PVRTC variants: 2 and 3 use 4 bits per pixel, and the odd ones carry
    // alpha. Unlike the version 2 reader, this one has no promised length, so it consumes
    // everything after the metadata and fails on leftover bytes that cannot hold a level.
    if (pixelFormat <= 3) {
        const uint32_t bpp = (pixelFormat == 2 || pixelFormat == 3) ? 4 : 2;
        const uint32_t blockWidth = bpp == 4 ? 4 : 8;
        out.format = pixelFormatForPVRTCBitsPerPixel(bpp, (pixelFormat == 1 || pixelFormat == 3) ? 4 : 3, linear);
        while (taken < length) {
            const uint64_t size = std::max<uint64_t>(32, ((uint64_t(h) * 2) & ~uint64_t(7)) * (w / blockWidth));
            if (size > length - taken || out.levels.size() >= kMaxLevels) return false;
            out.levels.emplace_back(size_t(start + taken), size_t(size));
            taken += size;
            w = std::max(1u, w / 2), h = std::max(1u, h / 2);
        }
    } else if (pixelFormat >= 22 && pixelFormat <= 26) {
        // Bytes per 4 by 4 block, indexed by the format value minus 22. The range test above keeps
        // the index within the five entries.
        static const uint32_t blockBytes[5] = {8, 16, 8, 8, 16};
        const uint32_t bb = blockBytes[pixelFormat - 22];
        out.format = pixelFormatForETC2PixelFormat(pixelFormat, linear);
        out.bytesPerRow = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(w / 4) * bb, UINT32_MAX));
        while (taken < length) {
            const uint64_t size = std::max<uint64_t>(32, uint64_t(bb) * (w / 4) * (h / 4));
            // A level cut short by the end of the data is a truncated file, not a smaller level.
            if (size > length - taken || out.levels.size() >= kMaxLevels) return false;
            out.levels.emplace_back(size_t(start + taken), size_t(size));
            taken += size;
            w = std::max(1u, w / 2), h = std::max(1u, h / 2);
        }
    } else {
        return false;
    }
    return !out.levels.empty() && out.format != PixelFormat::Invalid;
}

bool ZVTexture::readKTX(const uint8_t* d, size_t n, ZVContainerLevels& out) {
    out = {};
    if (!dataIsKTXContainer(d, n)) return false;
    // The header stores a known constant in the writer's byte order. Finding it reversed means the
    // fields, including the length before each level, must be swapped, which the lambda does.
    const bool swapped = le32(d + 12) == 0x01020304;
    auto field = [&](size_t at) { return swapped ? swap32(le32(d + at)) : le32(d + at); };
    const uint32_t internalFormat = field(28);
    const uint32_t w = field(36), h = field(40);
    const uint64_t start = 64 + uint64_t(field(60));
    std::vector<std::pair<size_t, size_t>> levels;
    uint64_t at = start;
    // Each level is a 4-byte length followed by its data. With 32 bytes of metadata the first
    // length is at 96 and its data at 100. Testing that 4 bytes remain comes first, since
    // otherwise n - at - 4 would wrap and accept any length.
    while (at < n) {
        if (n - at < 4 || levels.size() >= kMaxLevels) return false;
        const uint64_t size = field(size_t(at));
        if (size > n - at - 4) return false;
        levels.emplace_back(size_t(at + 4), size_t(size));
        at += 4 + size;
    }
    const PixelFormat format = pixelFormatForGLInternalFormat(internalFormat);
    if (format == PixelFormat::Invalid || levels.empty()) return false;
    uint32_t bw = 0, bh = 0;
    getASTCPixelFormat(format, bw, bh);
    out.format = format;
    out.bytesPerRow = (w / bw) * 16;
    out.width = w, out.height = h;
    out.levels = std::move(levels);
    return true;
}

// --- making the texture -----------------------------------------------------------------------

bool ZVTexture::finalize(Device& device) {
    // Calling again after success does nothing. Otherwise the name decides: "-text" loads a single
    // level, "-mip" a mipmapped texture, and other names are decoded as ordinary images.
    if (texture_) return true;
    const bool text = zvHasSuffix(name_, "-text");
    if (text || zvHasSuffix(name_, "-mip")) return finalizeHardwareCompressed(device, !text);
    return finalizeCGImage(device);
}

bool ZVTexture::finalizeCGImage(Device& device) {
    auto image = decodeImage(data_.data(), data_.size());
    // The encoded bytes are released before the result is checked, so a failed decode cannot be
    // retried from this object. shrink_to_fit is there because clear alone keeps the capacity.
    data_.clear();
    data_.shrink_to_fit();
    if (!image || image->width == 0 || image->height == 0) return false;
    // Kept with straight alpha: the textured fragment multiplies alpha once and the pipelines
    // blend source-over with the source alpha factor.
    TextureDescriptor desc = TextureDescriptor::texture2D(PixelFormat::RGBA8Unorm, image->width, image->height, false);
    desc.usage = TextureUsageShaderRead;
    auto texture = device.makeTexture(desc);
    if (!texture) return false;
    texture->replaceRegion(Region::make2D(0, 0, image->width, image->height), 0, image->pixels.data(), size_t(image->width) * 4);
    format_ = PixelFormat::RGBA8Unorm;
    width_ = image->width, height_ = image->height;
    texture_ = texture;
    return true;
}

// Shared by fromFile and the in-memory path, so both request the same kind of texture. Private
// storage keeps it in memory only the GPU accesses, and SRGB is off so the loader treats the
// values as linear.
TextureLoaderOptions ZVTexture::loaderOptions(bool withMipmaps) {
    TextureLoaderOptions options;
    options.usage = TextureUsageShaderRead;
    options.SRGB = false;
    options.storageMode = StorageMode::Private;
    // A mipmapped atlas stored with its first level only gets the rest of its chain made.
    options.generateMipmaps = withMipmaps;
    return options;
}

// Needs a non-null texture; both callers check. The size and format are read before the pointer is
// moved into texture_, after which loaded is empty.
void ZVTexture::take(std::shared_ptr<Texture> loaded) {
    width_ = loaded->width(), height_ = loaded->height();
    format_ = loaded->pixelFormat();
    data_.clear();
    data_.shrink_to_fit();
    zvTrace("Successfully loaded texture %s with MTKTextureLoader", name_.c_str());
    texture_ = std::move(loaded);
}

// Loads straight from disk without holding the encoded bytes. There is no fallback to the
// container readers here, so null means either that the name lacks both suffixes or that the
// loader failed.
std::shared_ptr<ZVTexture> ZVTexture::fromFile(const std::string& path, std::string name, Device& device) {
    const bool text = zvHasSuffix(name, "-text");
    if (!text && !zvHasSuffix(name, "-mip")) return nullptr;
    auto loaded = TextureLoader(device.shared_from_this()).newTextureFromFile(path, loaderOptions(!text));
    if (!loaded) return nullptr;
    auto texture = std::make_shared<ZVTexture>(std::vector<uint8_t>{}, std::move(name));
    texture->take(std::move(loaded));
    return texture;
}

// Tries the platform loader first and parses the container by hand only if that fails. The readers
// just locate levels inside data_; the upload below copies from those offsets.
bool ZVTexture::finalizeHardwareCompressed(Device& device, bool withMipmaps) {
    Error error;
    auto loaded = TextureLoader(device.shared_from_this()).newTexture(data_.data(), data_.size(), loaderOptions(withMipmaps), &error);
    if (loaded) {
        take(std::move(loaded));
        return true;
    }
    zvTrace("Failed loading texture %s with MTKTextureLoader, falling back to custom method (%s)", name_.c_str(),
            error.description.c_str());
    ZVContainerLevels found;
    bool read = false;
    switch (inferredContainerFormatForData(data_.data(), data_.size())) {
    case 1: read = readASTC(data_.data(), data_.size(), found); break;
    case 2: read = readPVRv2(data_.data(), data_.size(), found); break;
    case 3: read = readPVRv3(data_.data(), data_.size(), found); break;
    case 4: read = readKTX(data_.data(), data_.size(), found); break;
    default: break;
    }
    std::vector<uint8_t> bytes;
    // The swap empties data_ on every exit from here on, yet keeps the bytes alive until the
    // function returns. The level offsets remain valid because they are relative to the start of
    // the buffer.
    bytes.swap(data_);
    if (!read || found.width == 0 || found.height == 0) return false;
    width_ = found.width, height_ = found.height, format_ = found.format, bytesPerRow_ = found.bytesPerRow;
    TextureDescriptor desc = TextureDescriptor::texture2D(format_, width_, height_, withMipmaps);
    desc.usage = TextureUsageShaderRead;
    // The descriptor starts with a full chain, but only levels found in the file can be filled. A
    // 256 by 256 texture has 9 possible levels; with 7 in the file, 7 are created. Without
    // mipmaps, extra levels in the file are ignored.
    desc.mipmapLevelCount = withMipmaps ? std::min<uint32_t>(desc.mipmapLevelCount, uint32_t(found.levels.size())) : 1;
    // A compressed format this device cannot sample is refused here.
    auto texture = device.makeTexture(desc);
    if (!texture) return false;
    uint32_t w = width_, h = height_;
    size_t rowBytes = bytesPerRow_;
    for (uint32_t level = 0; level < desc.mipmapLevelCount; ++level) {
        // Indexing is within range because a successful read has at least one level and the count
        // was capped above. The readers have also checked that each span lies inside the data.
        const auto& [offset, length] = found.levels[level];
        texture->replaceRegion(Region::make2D(0, 0, w, h), level, bytes.data() + offset, rowBytes);
        w = std::max(1u, w / 2), h = std::max(1u, h / 2);
        if (rowBytes > 0) rowBytes = length / h;
    }
    texture_ = texture;
    return true;
}
