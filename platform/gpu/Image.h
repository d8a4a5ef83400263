// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plain RGBA8 images: decoding PNG and JPEG (libpng, libjpeg) and writing PNG, also straight from a
// texture (drawables: BGRA8 is swizzled to RGBA on the way out).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::gpu {

class Texture;

struct ImageRGBA {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // rows of width * 4 bytes, straight alpha
};

// Decoders: none for data that is not a complete, valid image of that kind or is 0x0.
std::optional<ImageRGBA> decodePNG(const uint8_t* data, size_t size);
std::optional<ImageRGBA> decodeJPEG(const uint8_t* data, size_t size);
// PNG or JPEG, told apart by their signatures.
std::optional<ImageRGBA> decodeImage(const uint8_t* data, size_t size);
bool isPNGData(const uint8_t* data, size_t size);
bool isJPEGData(const uint8_t* data, size_t size);

// Multiplies colour by alpha in place (for callers that want a premultiplied bitmap).
void premultiplyAlpha(ImageRGBA& image);
// The image over black, opaque: what a window shows of a picture that has transparent parts.
void flattenOntoBlack(ImageRGBA& image);

// Encodes as PNG (8-bit RGBA); false when the image is empty or the file cannot be written.
bool writePNG(const std::string& path, const ImageRGBA& image);
std::optional<std::vector<uint8_t>> encodePNG(const ImageRGBA& image);

// One level of an RGBA8 or BGRA8 texture as an RGBA image; none for other formats.
std::optional<ImageRGBA> textureImage(const Texture& texture, uint32_t level = 0);
bool writePNG(const std::string& path, const Texture& texture, uint32_t level = 0);

}  // namespace platform::gpu
