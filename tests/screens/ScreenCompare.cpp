// SPDX-License-Identifier: GPL-3.0-or-later
// corvan-screen-compare: checks a headless screenshot against its reference picture, or makes the
// reference from a screenshot.
//
//   corvan-screen-compare compare ACTUAL.png REFERENCE.png DIFF.png
//   corvan-screen-compare reduce ACTUAL.png REFERENCE.png
//
// References are kept at half the screenshot's size (each pixel the mean of a 2x2 block, 8-bit
// RGB): a quarter of the pixels, and the averaging absorbs single-pixel edge differences while a
// missing or misdrawn control still changes whole blocks. The screenshot is reduced the same way
// before the comparison. The pictures differ when more than kMaxDifferingFraction of the pixels
// have a channel off by more than kChannelTolerance, or when the mean channel difference exceeds
// kMaxMeanDifference.
// On a difference the diff picture shows the reference dimmed to grey, the differing pixels red
// and the smaller deviations blue. Exit status: 0 the same, 1 different, 2 unreadable or bad use.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kReduction = 2;
// Headless drawing is deterministic (repeated runs, also on a loaded machine, give identical
// pictures), so the bounds only leave room for small shifts in anti-aliased edges and text, as a
// different compiler or font version may make. A pixel differs when a channel is off by more than
// this: above the few steps a blended edge moves by, far below what a missing or misdrawn shape
// makes.
constexpr int kChannelTolerance = 24;
// 0.005 %: 25 pixels of a reduced full-HD picture, 12 at 1280x800; one missing label is about 100.
constexpr double kMaxDifferingFraction = 0.00005;
// The mean channel difference over the whole picture, which catches a shift too even for the
// pixel bound: a picture 4 % too bright differs by about 10.
constexpr double kMaxMeanDifference = 0.5;

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows of width * 3 bytes
};

bool readPicture(const std::string& path, Picture* out, std::string* why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *why = "cannot read '" + path + "': " + image.message;
        return false;
    }
    // Screens are composed over black already: the alpha channel carries nothing to compare.
    image.format = PNG_FORMAT_RGB;
    out->width = image.width;
    out->height = image.height;
    out->rgb.assign(PNG_IMAGE_SIZE(image), 0);
    const png_color black{0, 0, 0};
    if (!png_image_finish_read(&image, &black, out->rgb.data(), 0, nullptr)) {
        *why = "cannot decode '" + path + "': " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool writePicture(const std::string& path, const Picture& picture, std::string* why) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr)) {
        *why = "cannot write '" + path + "': " + image.message;
        return false;
    }
    return true;
}

Picture reduce(const Picture& full) {
    Picture small;
    small.width = full.width / kReduction;
    small.height = full.height / kReduction;
    small.rgb.resize(static_cast<size_t>(small.width) * small.height * 3);
    for (uint32_t y = 0; y < small.height; ++y)
        for (uint32_t x = 0; x < small.width; ++x)
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (int dy = 0; dy < kReduction; ++dy)
                    for (int dx = 0; dx < kReduction; ++dx)
                        sum += full.rgb[(static_cast<size_t>(y * kReduction + dy) * full.width + x * kReduction + dx) * 3 + c];
                constexpr unsigned n = kReduction * kReduction;
                small.rgb[(static_cast<size_t>(y) * small.width + x) * 3 + c] = static_cast<uint8_t>((sum + n / 2) / n);
            }
    return small;
}

int compare(const std::string& actualPath, const std::string& referencePath, const std::string& diffPath) {
    Picture full, reference;
    std::string why;
    if (!readPicture(actualPath, &full, &why) || !readPicture(referencePath, &reference, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    const Picture actual = reduce(full);
    if (actual.width != reference.width || actual.height != reference.height) {
        std::printf("size differs: screenshot %ux%u (reduced %ux%u), reference %ux%u\n", full.width, full.height,
                    actual.width, actual.height, reference.width, reference.height);
        return 1;
    }
    const size_t pixels = static_cast<size_t>(actual.width) * actual.height;
    size_t differing = 0;
    int largest = 0;
    double sum = 0;
    Picture diff = reference;
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(static_cast<int>(actual.rgb[i * 3 + c]) - static_cast<int>(reference.rgb[i * 3 + c]));
            worst = std::max(worst, d);
            sum += d;
        }
        largest = std::max(largest, worst);
        uint8_t* p = &diff.rgb[i * 3];
        const auto grey = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 9);
        if (worst > kChannelTolerance) {
            ++differing;
            p[0] = 255, p[1] = grey, p[2] = grey;
        } else if (worst > 0) {
            p[0] = grey, p[1] = grey, p[2] = static_cast<uint8_t>(std::min(255, 128 + worst * 5));
        } else {
            p[0] = p[1] = p[2] = grey;
        }
    }
    const auto allowed = static_cast<size_t>(std::floor(kMaxDifferingFraction * static_cast<double>(pixels)));
    const double mean = sum / static_cast<double>(pixels * 3);
    std::printf("%zu of %zu pixels differ by more than %d (at most %zu allowed); largest difference %d; mean difference %.3f "
                "(at most %.1f)\n",
                differing, pixels, kChannelTolerance, allowed, largest, mean, kMaxMeanDifference);
    if (differing <= allowed && mean <= kMaxMeanDifference) return 0;
    if (!writePicture(diffPath, diff, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    return 1;
}

int makeReference(const std::string& actualPath, const std::string& referencePath) {
    Picture full;
    std::string why;
    if (!readPicture(actualPath, &full, &why) || !writePicture(referencePath, reduce(full), &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "compare") return compare(args[1], args[2], args[3]);
    if (args.size() == 3 && args[0] == "reduce") return makeReference(args[1], args[2]);
    std::fprintf(stderr,
                 "usage: corvan-screen-compare compare ACTUAL.png REFERENCE.png DIFF.png\n"
                 "       corvan-screen-compare reduce ACTUAL.png REFERENCE.png\n");
    return 2;
}
