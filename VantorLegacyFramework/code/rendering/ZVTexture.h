// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One atlas image as a GPU texture: compressed containers (KTX, PVR version 2 and 3, ASTC) through
// the platform's texture loader first and the container readers below as fallback, ordinary
// images (PNG, JPEG) through a bitmap.
//
// The CPU back end decodes no hardware-compressed format: the readers parse and size ASTC, PVRTC
// and ETC2/EAC payloads (so a broken container is told apart from a good one), but a texture of
// such a format cannot be made, and that atlas is skipped. KTX files with RGBA8 levels, PNG and
// JPEG are drawn.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/Gpu.h"
#include "gpu/TextureLoader.h"

// What a fallback reader found: size, format, row length of the first level and the levels as
// (offset, length) spans of the data, every span inside the data.
struct ZVContainerLevels {
    uint32_t width = 0, height = 0;
    platform::gpu::PixelFormat format = platform::gpu::PixelFormat::Invalid;
    uint32_t bytesPerRow = 0;
    std::vector<std::pair<size_t, size_t>> levels;
};

class ZVTexture {
public:
    ZVTexture(std::vector<uint8_t> data, std::string name);

    // An atlas loaded straight from its file when the loader reads it (a KTX file with RGBA8
    // levels); null otherwise, and the caller falls back to the file's bytes and finalize().
    static std::shared_ptr<ZVTexture> fromFile(const std::string& path, std::string name, platform::gpu::Device& device);

    // Makes the texture once; true when it exists.
    bool finalize(platform::gpu::Device& device);
    const std::shared_ptr<platform::gpu::Texture>& texture() const { return texture_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    platform::gpu::PixelFormat format() const { return format_; }
    bool hasData() const { return !data_.empty(); }

    // Container kinds: 0 ordinary image, 1 ASTC, 2 PVR v2, 3 PVR v3, 4 KTX 1, -1 unknown.
    static bool dataIsProbablyNotHardwareCompressed(const uint8_t* data, size_t size);
    static bool dataIsPVRv2Container(const uint8_t* data, size_t size);
    static bool dataIsPVRv3Container(const uint8_t* data, size_t size);
    static bool dataIsASTCContainer(const uint8_t* data, size_t size);
    static bool dataIsKTXContainer(const uint8_t* data, size_t size);
    static int inferredContainerFormatForData(const uint8_t* data, size_t size);

    // Fallback readers: false (nothing usable) for a container that is truncated, inconsistent or
    // of a kind or format they do not read. No read goes past `size`.
    static bool readASTC(const uint8_t* data, size_t size, ZVContainerLevels& out);
    static bool readPVRv2(const uint8_t* data, size_t size, ZVContainerLevels& out);
    static bool readPVRv3(const uint8_t* data, size_t size, ZVContainerLevels& out);
    static bool readKTX(const uint8_t* data, size_t size, ZVContainerLevels& out);

    // Pixel formats.
    static platform::gpu::PixelFormat pixelFormatForASTCBlockWidth(uint32_t blockWidth, uint32_t blockHeight, bool colorSpaceIsLDR);
    static void getASTCPixelFormat(platform::gpu::PixelFormat format, uint32_t& blockWidth, uint32_t& blockHeight);
    static platform::gpu::PixelFormat pixelFormatForPVRTCBitsPerPixel(uint32_t bitsPerPixel, uint32_t componentCount,
                                                                       bool colorSpaceIsLinear);
    static platform::gpu::PixelFormat pixelFormatForETC2PixelFormat(uint64_t pvrPixelFormat, bool colorSpaceIsLinear);
    static platform::gpu::PixelFormat pixelFormatForGLInternalFormat(uint32_t glInternalFormat);

private:
    bool finalizeCGImage(platform::gpu::Device& device);
    bool finalizeHardwareCompressed(platform::gpu::Device& device, bool withMipmaps);
    static platform::gpu::TextureLoaderOptions loaderOptions(bool withMipmaps);
    void take(std::shared_ptr<platform::gpu::Texture> loaded);

    std::shared_ptr<platform::gpu::Texture> texture_;
    platform::gpu::PixelFormat format_ = platform::gpu::PixelFormat::RGBA8Unorm;
    uint32_t bytesPerRow_ = 0;
    std::vector<uint8_t> data_;
    std::string name_;
    uint32_t width_ = 0, height_ = 0;
    std::string path_;
};
