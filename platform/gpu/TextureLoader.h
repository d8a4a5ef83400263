// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texture loader: turns the bytes of an image resource into a texture.
//   - KTX version 1 files whose levels are uncompressed RGBA8 (GL_RGBA / GL_UNSIGNED_BYTE), every
//     level they hold (either byte order);
//   - PNG and JPEG images (level 0; the rest of the chain generated when asked).
// Hardware-compressed payloads (ASTC, PVR, ETC, and KTX files holding them) are not decoded: the
// loader answers with an "unsupported" error so the caller can refuse or fall back. Truncated or
// inconsistent files are refused with an error, never read past their end.

#include <cstdint>
#include <memory>
#include <string>

#include "gpu/Gpu.h"

namespace platform::gpu {

struct TextureLoaderOptions {
    uint32_t usage = TextureUsageShaderRead;
    StorageMode storageMode = StorageMode::Private;
    bool SRGB = false;             // accepted; the CPU back end does no colour conversion
    bool generateMipmaps = false;  // for PNG/JPEG (and single-level KTX): build the full chain
};

// Error codes of the loader.
enum TextureLoaderErrorCode : long {
    TextureLoaderErrorUnsupported = 1,  // a format this loader does not decode (compressed payloads, unknown data)
    TextureLoaderErrorMalformed = 2,    // truncated or inconsistent data
    TextureLoaderErrorEmpty = 3,        // no bytes, or a 0x0 image
    TextureLoaderErrorDevice = 4,       // the device refused the texture
};

class TextureLoader {
public:
    explicit TextureLoader(std::shared_ptr<Device> device) : device_(std::move(device)) {}

    // The texture, or null with *error (when given) filled.
    std::shared_ptr<Texture> newTexture(const uint8_t* data, size_t size, const TextureLoaderOptions& options,
                                        Error* error = nullptr) const;

    // The same from a file. A KTX file is mapped into memory and its levels are the texture's
    // storage: loading reads no pixel, and only the pages a draw samples are ever brought in.
    std::shared_ptr<Texture> newTextureFromFile(const std::string& path, const TextureLoaderOptions& options,
                                                Error* error = nullptr) const;

private:
    std::shared_ptr<Device> device_;
};

}  // namespace platform::gpu
