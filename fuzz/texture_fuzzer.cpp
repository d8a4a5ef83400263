// SPDX-License-Identifier: GPL-3.0-or-later
// Image resources turned into textures: PNG and JPEG through libpng and libjpeg, KTX read by our
// own code; with and without the generated mip chain.

#include <cstdint>
#include <memory>

#include "FuzzSupport.h"

#include "gpu/Gpu.h"
#include "gpu/TextureLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bounds bounds;
    static const std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    static const platform::gpu::TextureLoader loader(device);
    platform::gpu::TextureLoaderOptions options;
    options.generateMipmaps = size > 0 && (data[size - 1] & 1);
    platform::gpu::Error error;
    loader.newTexture(data, size, options, &error);
    return 0;
}
