// SPDX-License-Identifier: GPL-3.0-or-later
#include "gpu/TextureLoader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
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

// A KTX file's header, checked. `at` is where the first level's size word starts.
struct KtxHeader {
    uint32_t width = 0, height = 0;
    uint32_t stored = 0;  // levels held by the file
    uint32_t levels = 0;  // levels of the texture
    bool swap = false;
    size_t at = 0;
    bool generate() const { return levels > stored; }  // the rest of the chain is made from level 0
};

std::optional<KtxHeader> readKtxHeader(const uint8_t* data, size_t size, const TextureLoaderOptions& options, Error* error) {
    auto fail = [&](long code, const char* what) {
        failWith(error, code, what);
        return std::nullopt;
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
    KtxHeader h;
    h.width = width, h.height = height, h.stored = stored, h.swap = swap;
    h.levels = options.generateMipmaps && stored == 1 ? chain : stored;
    h.at = 64;
    if (kvBytes > size - h.at) return fail(TextureLoaderErrorMalformed, "truncated KTX key/value data");
    h.at += kvBytes;
    return h;
}

size_t levelBytes(const KtxHeader& h, uint32_t level) {
    return size_t(std::max(1u, h.width >> level)) * std::max(1u, h.height >> level) * 4;
}

// Where each stored level's pixels start in the data (RGBA8 rows and levels need no padding), or
// null with *error when a level is cut short or of the wrong size.
std::optional<std::vector<size_t>> ktxLevelOffsets(const uint8_t* data, size_t size, const KtxHeader& h, Error* error) {
    auto fail = [&](const char* what) {
        failWith(error, TextureLoaderErrorMalformed, what);
        return std::nullopt;
    };
    std::vector<size_t> offsets;
    size_t at = h.at;
    for (uint32_t l = 0; l < h.stored; ++l) {
        if (size - at < 4) return fail("truncated KTX level");
        const uint32_t imageSize = readU32(data + at, h.swap);
        at += 4;
        if (imageSize != levelBytes(h, l)) return fail("KTX level of the wrong size");
        if (size - at < imageSize) return fail("truncated KTX level");
        offsets.push_back(at);
        at += imageSize;
    }
    return offsets;
}

std::shared_ptr<Texture> makeKtxTexture(const uint8_t* data, size_t size, const TextureLoaderOptions& options, Device& device,
                                        Error* error) {
    const auto header = readKtxHeader(data, size, options, error);
    if (!header) return nullptr;
    auto texture = device.makeTexture(descriptorFor(PixelFormat::RGBA8Unorm, header->width, header->height, header->levels, options));
    if (!texture) return failWith(error, TextureLoaderErrorDevice, "the device refused the texture");
    const auto offsets = ktxLevelOffsets(data, size, *header, error);
    if (!offsets) return nullptr;
    for (uint32_t l = 0; l < header->stored; ++l) std::memcpy(texture->levelData(l), data + (*offsets)[l], levelBytes(*header, l));
    if (header->generate()) texture->generateMipmaps();
    return texture;
}

// A file mapped copy-on-write for as long as a texture over it lives.
struct FileMapping {
    void* base = MAP_FAILED;
    size_t size = 0;
    ~FileMapping() {
        if (base != MAP_FAILED) ::munmap(base, size);
    }
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(base); }
};

// The file mapped private and writable, its pages left to come in as they are touched, even in a
// host that locks all its memory (mlockall with MCL_FUTURE, as audio hosts do): there a mapping is
// populated when it is made or made writable, and a private writable one is copied page by page,
// so every atlas would become anonymous memory of its full size. Mapped inaccessible first (which
// populates nothing), unlocked, then opened for reading and writing. MAP_FAILED when it cannot be.
void* mapLazily(int fd, size_t size) {
    void* base = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE, fd, 0);
    if (base == MAP_FAILED) return base;
    // The system call itself: the sanitizers replace munlock with a no-op.
    if (::syscall(SYS_munlock, base, size) != 0 || ::mprotect(base, size, PROT_READ | PROT_WRITE) != 0) {
        ::munmap(base, size);
        return MAP_FAILED;
    }
    return base;
}

// The whole file's bytes, read the ordinary way (when it cannot be mapped); none on a read error.
std::optional<std::vector<uint8_t>> readAll(int fd) {
    std::vector<uint8_t> bytes;
    uint8_t piece[65536];
    for (;;) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.insert(bytes.end(), piece, piece + got);
    }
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
    if (size == 0) return newTexture(nullptr, 0, options, error);
    // Mapped, not read: a KTX texture's levels stay the file's pages, which come in from the page
    // cache only where a draw samples them, so an atlas of many megabytes costs next to nothing to
    // load. Private and writable: a write through levelData copies the page it touches.
    auto mapping = std::make_shared<FileMapping>();
    mapping->base = mapLazily(file.fd, size);
    if (mapping->base == MAP_FAILED) {
        const auto bytes = readAll(file.fd);
        if (!bytes) return failWith(error, TextureLoaderErrorMalformed, "the file cannot be read");
        return newTexture(bytes->data(), bytes->size(), options, error);
    }
    mapping->size = size;
    const uint8_t* data = mapping->bytes();
    if (size < 12 || std::memcmp(data, kKTXIdentifier, 12) != 0) return newTexture(data, size, options, error);
    const auto header = readKtxHeader(data, size, options, error);
    if (!header) return nullptr;
    if (!device_->supportsPixelFormat(PixelFormat::RGBA8Unorm))
        return failWith(error, TextureLoaderErrorDevice, "the device refused the texture");
    const auto offsets = ktxLevelOffsets(data, size, *header, error);
    if (!offsets) return nullptr;
    // Texels are read as 32-bit words: a level off a 4-byte boundary (a key/value block of odd
    // length) is copied instead.
    if (std::any_of(offsets->begin(), offsets->end(), [](size_t at) { return at % 4 != 0; }))
        return makeKtxTexture(data, size, options, *device_, error);
    std::vector<uint8_t*> levels;
    for (size_t at : *offsets) levels.push_back(static_cast<uint8_t*>(mapping->base) + at);
    auto texture = std::make_shared<Texture>(
        descriptorFor(PixelFormat::RGBA8Unorm, header->width, header->height, header->levels, options), mapping, levels);
    if (header->generate()) texture->generateMipmaps();
    return texture;
}

std::shared_ptr<Texture> TextureLoader::newTexture(const uint8_t* data, size_t size, const TextureLoaderOptions& options,
                                                   Error* error) const {
    if (!device_) return failWith(error, TextureLoaderErrorDevice, "no device");
    if (!data || size == 0) return failWith(error, TextureLoaderErrorEmpty, "no data");

    if (size >= 12 && std::memcmp(data, kKTXIdentifier, 12) == 0) return makeKtxTexture(data, size, options, *device_, error);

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
