// SPDX-License-Identifier: GPL-3.0-or-later
// The whole main screen with the generated panel drawn by the CPU rasterizer and by the OpenGL
// back end, at 1920 x 1080: the whole panel at the smallest zoom and a part of it at zoom 1 must
// give the same images within a small tolerance. Skips itself where no headless GL context can be made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "MainScreenRig.h"
#include "gpu/GlDevice.h"
#include "gpu/Gpu.h"
#include "gpu/Image.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using namespace platform::gpu;

// The two views drawn by a new screen on the device the system default hands out now.
std::vector<ImageRGBA> drawViews() {
    std::vector<ImageRGBA> images;
    MainScreenRig rig(CORVAN_BUILD_RESOURCES);
    if (!rig.start()) {
        ADD_FAILURE() << "the main screen did not start";
        return images;
    }
    ZVMetalView& metal = *rig.screen->metalView();
    for (bool whole : {true, false}) {
        rig.showWholePanel(whole);
        metal.display();
        auto texture = metal.metalLayer()->presentedTexture();
        if (!texture) break;
        if (auto image = textureImage(*texture)) images.push_back(std::move(*image));
    }
    return images;
}

}  // namespace

// Both views the same within 3 levels a channel (rounding of filtering and blending differs by a
// level or two), except for at most 0.1 % of the pixels, which stay within 8 levels: those where
// GL's filtering weights round the other way on a sharp edge of the atlas. The images are written
// to the build directory to look at.
TEST(GlPanel, TheWholeScreenMatchesTheCpuRasterizer) {
    std::string why;
    auto gl = makeGlDevice(makeHeadlessGlContext(&why), &why);
    if (!gl) GTEST_SKIP() << "no headless OpenGL context here: " << why;

    const auto cpu = drawViews();
    Device::setSystemDefaultDevice(gl);
    const auto viaGl = drawViews();
    Device::setSystemDefaultDevice(nullptr);
    ASSERT_EQ(cpu.size(), 2u);
    ASSERT_EQ(viaGl.size(), 2u);

    const char* names[] = {"whole-panel", "zoom-1"};
    for (size_t v = 0; v < 2; ++v) {
        SCOPED_TRACE(names[v]);
        const ImageRGBA& a = cpu[v];
        const ImageRGBA& b = viaGl[v];
        // The Metal view: the window below the 72-point toolbar, beside the 56-point sidebar.
        ASSERT_EQ(a.width, 1920u - 56u);
        ASSERT_EQ(a.height, 1080u - 72u);
        ASSERT_EQ(b.width, a.width);
        ASSERT_EQ(b.height, a.height);
        for (const auto& [image, backend] : {std::pair{&a, "cpu"}, std::pair{&b, "gl"}}) {
            ImageRGBA opaque = *image;
            for (size_t k = 3; k < opaque.pixels.size(); k += 4) opaque.pixels[k] = 255;
            writePNG(std::string(GL_PANEL_SNAPSHOT_DIR) + "/" + names[v] + "-" + backend + ".png", opaque);
        }
        size_t apart = 0, drawn = 0;
        int largest = 0;
        std::ostringstream first;
        for (size_t i = 0; i < a.pixels.size(); i += 4) {
            int d = 0;
            for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(a.pixels[i + k]) - int(b.pixels[i + k])));
            largest = std::max(largest, d);
            drawn += a.pixels[i] != a.pixels[0] || a.pixels[i + 1] != a.pixels[1] || a.pixels[i + 2] != a.pixels[2];
            if (d <= 3) continue;
            if (apart++ < 5) first << " (" << (i / 4) % a.width << "," << (i / 4) / a.width << ") by " << d << ";";
        }
        const size_t pixels = size_t(a.width) * a.height;
        std::printf("%s: %zu of %zu pixels differ by more than 3, largest difference %d\n", names[v], apart, pixels, largest);
        // Zoomed in the panel fills the view; all of it stands as a narrow column in the band above
        // the keyboard strip (about an eighth of the view).
        EXPECT_GT(drawn, v == 0 ? pixels / 10 : pixels / 2) << "the panel is drawn";
        EXPECT_LE(apart, pixels / 1000) << first.str();
        EXPECT_LE(largest, 8) << first.str();
    }
}
