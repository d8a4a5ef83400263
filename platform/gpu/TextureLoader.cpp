#include "gpu/TextureLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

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

// A KTX file's header checked and its texture made; the levels are filled by the caller. `at` is
// set to where the first level's size word starts.
struct KtxTexture {
    std::shared_ptr<Texture> texture;
    uint32_t stored = 0;  // levels held by the file
    bool swap = false;
    bool generate = false;  // the rest of the chain is made from level 0
    explicit operator bool() const { return texture != nullptr; }
    size_t levelBytes(uint32_t l) const { return size_t(texture->levelWidth(l)) * texture->levelHeight(l) * 4; }
    std::shared_ptr<Texture> finish() {
        if (generate) texture->generateMipmaps();
        return std::move(texture);
    }
};

KtxTexture makeKtxTexture(const uint8_t* data, size_t size, const TextureLoaderOptions& options, Device& device,
                          size_t& at, Error* error) {
    auto fail = [&](long code, const char* what) {
        failWith(error, code, what);
        return KtxTexture{};
    };
    if (size < 64) return fail(TextureLoaderErrorMalformed, "truncated KTX header");
    const uint32_t endian = readU32(data + 12, false);
    if (endian != 0x04030201u && endian != 0x01020304u) return fail(TextureLoaderErrorMalformed, "bad KTX endianness field");
    const bool swap = endian == 0x01020304u;
    const uint32_t glType = readU32(data + 16, swap), glFormat = readU32(data + 24, swap);
    const uint32_t glInternal = readU32(data + 28, swap);
    const uint32_t width = readU32(data + 36, swap), height = readU32(data + 40, swap);
    const uint32_t depth = readU32(data + 44, swap), arrays = readU32(data + 48, swap);
    const uint32_t faces = readU32(data + 52, swap), mips = readU32(data + 56, swap);
    const uint32_t kvBytes = readU32(data + 60, swap);
    if (glType == 0 || glFormat == 0) return fail(TextureLoaderErrorUnsupported, "compressed KTX payloads are not decoded");
    if (glType != GL_UNSIGNED_BYTE_ || glFormat != GL_RGBA_ || (glInternal != GL_RGBA8_ && glInternal != GL_RGBA_))
        return fail(TextureLoaderErrorUnsupported, "KTX pixel format other than RGBA8");
    if (width == 0 || height == 0) return fail(TextureLoaderErrorEmpty, "0x0 KTX texture");
    if (depth > 1 || arrays != 0 || faces != 1)
        return fail(TextureLoaderErrorUnsupported, "KTX arrays, cube maps and 3-D textures are not read");
    if (width > 16384 || height > 16384) return fail(TextureLoaderErrorMalformed, "KTX texture too large");
    const uint32_t chain = fullMipLevelCount(width, height);
    const uint32_t stored = mips == 0 ? 1 : mips;
    if (stored > chain) return fail(TextureLoaderErrorMalformed, "more KTX levels than the size allows");
    const uint32_t levels = options.generateMipmaps && stored == 1 ? chain : stored;
    at = 64;
    if (kvBytes > size - at) return fail(TextureLoaderErrorMalformed, "truncated KTX key/value data");
    at += kvBytes;
    KtxTexture made;
    made.texture = device.makeTexture(descriptorFor(PixelFormat::RGBA8Unorm, width, height, levels, options));
    if (!made.texture) return fail(TextureLoaderErrorDevice, "the device refused the texture");
    made.stored = stored;
    made.swap = swap;
    made.generate = levels > stored;
    return made;
}

// Reads up to `size` bytes (fewer only at the file's end); -1 on a read error.
ssize_t readFull(int fd, uint8_t* into, size_t size) {
    size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd, into + filled, size - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        filled += size_t(got);
    }
    return ssize_t(filled);
}

struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::shared_ptr<Texture> TextureLoader::newTextureFromFile(const std::string& path, const TextureLoaderOptions& options,
                                                           Error* error) const {
    if (!device_) return failWith(error, TextureLoaderErrorDevice, "no device");
    const FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return failWith(error, TextureLoaderErrorEmpty, "no file to read");
    const size_t size = size_t(st.st_size);
    uint8_t head[64];
    const ssize_t headBytes = readFull(file.fd, head, sizeof head);
    if (headBytes < 0) return failWith(error, TextureLoaderErrorMalformed, "the file cannot be read");
    if (size_t(headBytes) < 12 || std::memcmp(head, kKTXIdentifier, 12) != 0) {
        // Not a KTX file: the loader reads images whole.
        std::vector<uint8_t> bytes(head, head + headBytes);
        uint8_t piece[65536];
        for (ssize_t got; (got = readFull(file.fd, piece, sizeof piece)) > 0;) bytes.insert(bytes.end(), piece, piece + got);
        return newTexture(bytes.data(), bytes.size(), options, error);
    }
    // A KTX file's levels are read straight into the texture: no copy of the whole file is held.
    size_t at = 0;
    auto tex = makeKtxTexture(head, size_t(headBytes) < sizeof head ? size_t(headBytes) : size, options, *device_, at, error);
    if (!tex) return nullptr;
    if (::lseek(file.fd, off_t(at), SEEK_SET) < 0) return failWith(error, TextureLoaderErrorMalformed, "the file cannot be read");
    for (uint32_t l = 0; l < tex.stored; ++l) {
        uint8_t word[4];
        if (readFull(file.fd, word, 4) != 4) return failWith(error, TextureLoaderErrorMalformed, "truncated KTX level");
        const uint32_t imageSize = readU32(word, tex.swap);
        if (imageSize != tex.levelBytes(l)) return failWith(error, TextureLoaderErrorMalformed, "KTX level of the wrong size");
        if (readFull(file.fd, tex.texture->levelData(l), imageSize) != ssize_t(imageSize))
            return failWith(error, TextureLoaderErrorMalformed, "truncated KTX level");
    }
    return tex.finish();
}

std::shared_ptr<Texture> TextureLoader::newTexture(const uint8_t* data, size_t size, const TextureLoaderOptions& options,
                                                   Error* error) const {
    if (!device_) return failWith(error, TextureLoaderErrorDevice, "no device");
    if (!data || size == 0) return failWith(error, TextureLoaderErrorEmpty, "no data");

    if (size >= 12 && std::memcmp(data, kKTXIdentifier, 12) == 0) {
        size_t at = 0;
        auto tex = makeKtxTexture(data, size, options, *device_, at, error);
        if (!tex) return nullptr;
        for (uint32_t l = 0; l < tex.stored; ++l) {
            if (size - at < 4) return failWith(error, TextureLoaderErrorMalformed, "truncated KTX level");
            const uint32_t imageSize = readU32(data + at, tex.swap);
            at += 4;
            if (imageSize != tex.levelBytes(l)) return failWith(error, TextureLoaderErrorMalformed, "KTX level of the wrong size");
            if (size - at < imageSize) return failWith(error, TextureLoaderErrorMalformed, "truncated KTX level");
            std::memcpy(tex.texture->levelData(l), data + at, imageSize);
            at += imageSize;  // RGBA8 rows and levels are already 4-byte aligned: no padding
        }
        return tex.finish();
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
