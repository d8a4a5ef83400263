// SPDX-License-Identifier: GPL-3.0-or-later
#include "gpu/Image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "foundation/AtomicFile.h"
#include "gpu/Gpu.h"

namespace platform::gpu {

namespace {
// Larger images are refused before any pixel memory is taken (a hostile header cannot ask for gigabytes).
constexpr uint32_t kMaxImageSide = 16384;
}  // namespace

bool isPNGData(const uint8_t* data, size_t size) {
    static const uint8_t sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    return data && size >= 8 && std::memcmp(data, sig, 8) == 0;
}

bool isJPEGData(const uint8_t* data, size_t size) {
    return data && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

std::optional<ImageRGBA> decodePNG(const uint8_t* data, size_t size) {
    if (!isPNGData(data, size)) return std::nullopt;
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data, size)) return std::nullopt;
    if (img.width == 0 || img.height == 0 || img.width > kMaxImageSide || img.height > kMaxImageSide) {
        png_image_free(&img);
        return std::nullopt;
    }
    img.format = PNG_FORMAT_RGBA;
    ImageRGBA out;
    out.width = img.width;
    out.height = img.height;
    out.pixels.resize(size_t(img.width) * img.height * 4);
    if (!png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&img);
        return std::nullopt;
    }
    return out;
}

namespace {
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
// Silent, but a warning (level -1: corrupt or missing data) is still counted, as the library's own
// handler would, so that such a file is refused below.
void jpegQuiet(j_common_ptr info, int level) {
    if (level < 0) ++info->err->num_warnings;
}
void jpegNoOutput(j_common_ptr) {}

// Decodes into `pixels` (resized by the caller's lambda-free code path). Only plain C objects live
// between setjmp and longjmp.
bool decodeJPEGInto(const uint8_t* data, size_t size, std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegQuiet;
    err.mgr.output_message = jpegNoOutput;
    // volatile: read after longjmp returns to setjmp.
    unsigned char* volatile row = nullptr;
    if (setjmp(err.jump)) {
        std::free(row);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Checked before decoding starts: for a progressive file the library reads every scan into
    // whole-image buffers first, so a few hundred bytes declaring a huge image would cost gigabytes
    // and seconds before the size check below could refuse it.
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxImageSide ||
        cinfo.image_height > kMaxImageSide) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = cinfo.output_width;
    height = cinfo.output_height;
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide || cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    pixels.resize(size_t(width) * height * 4);
    row = static_cast<unsigned char*>(std::malloc(size_t(width) * 3));
    if (!row) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const uint32_t y = cinfo.output_scanline;
        JSAMPROW rows[1] = {row};
        // A truncated stream is padded by the library with a warning and refused below; the rest
        // of a large image is not worth decoding.
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1 || err.mgr.num_warnings != 0) break;
        uint8_t* dst = pixels.data() + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            dst[4 * x] = row[3 * x];
            dst[4 * x + 1] = row[3 * x + 1];
            dst[4 * x + 2] = row[3 * x + 2];
            dst[4 * x + 3] = 255;
        }
    }
    // A truncated stream is padded by the library with a warning; count it as a failure.
    const bool complete = cinfo.output_scanline == cinfo.output_height && err.mgr.num_warnings == 0;
    if (complete) jpeg_finish_decompress(&cinfo);
    std::free(row);
    row = nullptr;
    jpeg_destroy_decompress(&cinfo);
    return complete;
}
}  // namespace

std::optional<ImageRGBA> decodeJPEG(const uint8_t* data, size_t size) {
    if (!isJPEGData(data, size)) return std::nullopt;
    ImageRGBA out;
    if (!decodeJPEGInto(data, size, out.pixels, out.width, out.height)) return std::nullopt;
    return out;
}

std::optional<ImageRGBA> decodeImage(const uint8_t* data, size_t size) {
    if (isPNGData(data, size)) return decodePNG(data, size);
    if (isJPEGData(data, size)) return decodeJPEG(data, size);
    return std::nullopt;
}

void premultiplyAlpha(ImageRGBA& image) {
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const uint32_t a = image.pixels[i + 3];
        for (int c = 0; c < 3; ++c) image.pixels[i + c] = uint8_t((image.pixels[i + c] * a + 127) / 255);
    }
}

void flattenOntoBlack(ImageRGBA& image) {
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const unsigned a = image.pixels[i + 3];
        if (a == 255) continue;
        for (int c = 0; c < 3; ++c) image.pixels[i + c] = static_cast<uint8_t>((image.pixels[i + c] * a + 127) / 255);
        image.pixels[i + 3] = 255;
    }
}

std::optional<std::vector<uint8_t>> encodePNG(const ImageRGBA& image) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() < size_t(image.width) * image.height * 4)
        return std::nullopt;
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = image.width;
    img.height = image.height;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) return std::nullopt;
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) return std::nullopt;
    out.resize(size);
    return out;
}

bool writePNG(const std::string& path, const ImageRGBA& image) {
    auto bytes = encodePNG(image);
    if (!bytes) return false;
    return writeFileAtomically(path, bytes->data(), bytes->size());
}

std::optional<ImageRGBA> textureImage(const Texture& texture, uint32_t level) {
    const PixelFormat f = texture.pixelFormat();
    if ((f != PixelFormat::RGBA8Unorm && f != PixelFormat::BGRA8Unorm) || level >= texture.mipmapLevelCount())
        return std::nullopt;
    ImageRGBA out;
    out.width = texture.levelWidth(level);
    out.height = texture.levelHeight(level);
    const uint8_t* src = texture.levelData(level);
    out.pixels.assign(src, src + size_t(out.width) * out.height * 4);
    if (f == PixelFormat::BGRA8Unorm)
        for (size_t i = 0; i < out.pixels.size(); i += 4) std::swap(out.pixels[i], out.pixels[i + 2]);
    return out;
}

bool writePNG(const std::string& path, const Texture& texture, uint32_t level) {
    auto image = textureImage(texture, level);
    return image && writePNG(path, *image);
}

}  // namespace platform::gpu
