#include "gpu/TextureLoader.h"

#include <cstring>

#include "gpu/Image.h"

namespace platform::gpu {

namespace {

constexpr uint8_t kKTXIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t GL_UNSIGNED_BYTE_ = 0x1401;
constexpr uint32_t GL_RGBA_ = 0x1908;
constexpr uint32_t GL_RGBA8_ = 0x8058;

std::shared_ptr<Texture> failWith(Error* error, long code, std::string what) {
    if (error) *error = Error{code, std::move(what)};
    return nullptr;
}

uint32_t readU32(const uint8_t* p, bool swap) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
}

bool isCompressedContainer(const uint8_t* data, size_t size) {
    auto word = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, data + at, 4);
        return v;
    };
    if (size >= 16 && word(0) == 0x5CA1AB13u) return true;   // ASTC
    if (size >= 52 && word(0) == 0x03525650u) return true;   // PVR 3
    if (size >= 52 && word(44) == 0x21525650u) return true;  // PVR 2
    return false;
}

TextureDescriptor descriptorFor(PixelFormat f, uint32_t w, uint32_t h, uint32_t levels, const TextureLoaderOptions& o) {
    TextureDescriptor d = TextureDescriptor::texture2D(f, w, h, false);
    d.mipmapLevelCount = levels;
    d.usage = o.usage;
    d.storageMode = o.storageMode;
    return d;
}

}  // namespace

std::shared_ptr<Texture> TextureLoader::newTexture(const uint8_t* data, size_t size, const TextureLoaderOptions& options,
                                                   Error* error) const {
    if (!device_) return failWith(error, TextureLoaderErrorDevice, "no device");
    if (!data || size == 0) return failWith(error, TextureLoaderErrorEmpty, "no data");

    if (size >= 12 && std::memcmp(data, kKTXIdentifier, 12) == 0) {
        if (size < 64) return failWith(error, TextureLoaderErrorMalformed, "truncated KTX header");
        const uint32_t endian = readU32(data + 12, false);
        if (endian != 0x04030201u && endian != 0x01020304u)
            return failWith(error, TextureLoaderErrorMalformed, "bad KTX endianness field");
        const bool swap = endian == 0x01020304u;
        const uint32_t glType = readU32(data + 16, swap), glFormat = readU32(data + 24, swap);
        const uint32_t glInternal = readU32(data + 28, swap);
        const uint32_t width = readU32(data + 36, swap), height = readU32(data + 40, swap);
        const uint32_t depth = readU32(data + 44, swap), arrays = readU32(data + 48, swap);
        const uint32_t faces = readU32(data + 52, swap), mips = readU32(data + 56, swap);
        const uint32_t kvBytes = readU32(data + 60, swap);
        if (glType == 0 || glFormat == 0)
            return failWith(error, TextureLoaderErrorUnsupported, "compressed KTX payloads are not decoded");
        if (glType != GL_UNSIGNED_BYTE_ || glFormat != GL_RGBA_ || (glInternal != GL_RGBA8_ && glInternal != GL_RGBA_))
            return failWith(error, TextureLoaderErrorUnsupported, "KTX pixel format other than RGBA8");
        if (width == 0 || height == 0) return failWith(error, TextureLoaderErrorEmpty, "0x0 KTX texture");
        if (depth > 1 || arrays != 0 || faces != 1)
            return failWith(error, TextureLoaderErrorUnsupported, "KTX arrays, cube maps and 3-D textures are not read");
        if (width > 16384 || height > 16384) return failWith(error, TextureLoaderErrorMalformed, "KTX texture too large");
        const uint32_t chain = fullMipLevelCount(width, height);
        const uint32_t stored = mips == 0 ? 1 : mips;
        if (stored > chain) return failWith(error, TextureLoaderErrorMalformed, "more KTX levels than the size allows");
        const uint32_t levels = options.generateMipmaps && stored == 1 ? chain : stored;
        size_t at = 64;
        if (kvBytes > size - at) return failWith(error, TextureLoaderErrorMalformed, "truncated KTX key/value data");
        at += kvBytes;
        auto tex = device_->makeTexture(descriptorFor(PixelFormat::RGBA8Unorm, width, height, levels, options));
        if (!tex) return failWith(error, TextureLoaderErrorDevice, "the device refused the texture");
        for (uint32_t l = 0; l < stored; ++l) {
            if (size - at < 4) return failWith(error, TextureLoaderErrorMalformed, "truncated KTX level");
            const uint32_t imageSize = readU32(data + at, swap);
            at += 4;
            const size_t expected = size_t(tex->levelWidth(l)) * tex->levelHeight(l) * 4;
            if (imageSize != expected) return failWith(error, TextureLoaderErrorMalformed, "KTX level of the wrong size");
            if (size - at < imageSize) return failWith(error, TextureLoaderErrorMalformed, "truncated KTX level");
            std::memcpy(tex->levelData(l), data + at, imageSize);
            at += imageSize;  // RGBA8 rows and levels are already 4-byte aligned: no padding
        }
        if (levels > stored) tex->generateMipmaps();
        return tex;
    }

    if (isPNGData(data, size) || isJPEGData(data, size)) {
        auto image = decodeImage(data, size);
        if (!image) return failWith(error, TextureLoaderErrorMalformed, "image data does not decode");
        const uint32_t levels = options.generateMipmaps ? fullMipLevelCount(image->width, image->height) : 1;
        auto tex = device_->makeTexture(descriptorFor(PixelFormat::RGBA8Unorm, image->width, image->height, levels, options));
        if (!tex) return failWith(error, TextureLoaderErrorDevice, "the device refused the texture");
        std::memcpy(tex->levelData(0), image->pixels.data(), image->pixels.size());
        if (levels > 1) tex->generateMipmaps();
        return tex;
    }

    if (isCompressedContainer(data, size))
        return failWith(error, TextureLoaderErrorUnsupported, "compressed texture containers are not decoded");
    return failWith(error, TextureLoaderErrorUnsupported, "unknown image data");
}

}  // namespace platform::gpu
