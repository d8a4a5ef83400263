// SPDX-License-Identifier: GPL-3.0-or-later
// What draws corvan's window: Mesa's software OpenGL is left to the CPU rasterizer unless asked for,
// and --renderer forces either.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppOptions.h"
#include "RendererChoice.h"

namespace {

using corvan::RendererChoice;

// The renderer string is matched whatever its case and wherever the name stands in it, since a
// device name or a layered driver wraps the real renderer in further text. The mere word LLVM must
// not decide, and an empty string counts as not software.
TEST(RendererChoice, SoftwareOpenGlIsToldFromHardwareByTheRendererString) {
    struct Case {
        const char* renderer;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"OpenGL: llvmpipe (LLVM 15.0.6, 256 bits) (4.5 (Core Profile) Mesa 22.3.6)", true},  // a device name
        {"LLVMPIPE", true},
        {"softpipe", true},
        {"Mesa swrast", true},
        {"Software Rasterizer", true},  // what the classic swrast driver reports
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},  // GL over Mesa's software Vulkan
        // Hardware drivers built with LLVM name it too: that is no software renderer.
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
        {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(corvan::isSoftwareGlRenderer(c.renderer), c.software) << c.renderer;
}

TEST(RendererChoice, AutoTakesOnlyHardwareOpenGlAndTheOptionForcesEither) {
    struct Case {
        RendererChoice choice;
        const char* renderer;
        bool openGl;
        const char* said;  // part of the reason given
    };
    // Each forced choice is paired with both a software and a hardware string, to show that the
    // string then has no say. Only under Auto does the answer change with it.
    const Case cases[] = {
        {RendererChoice::Auto, "llvmpipe (LLVM 15.0.6, 256 bits)", false, "software renderer (llvmpipe"},
        {RendererChoice::Auto, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true, "hardware"},
        {RendererChoice::Gl, "llvmpipe (LLVM 15.0.6, 256 bits)", true, "--renderer gl"},
        {RendererChoice::Gl, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true, "--renderer gl"},
        {RendererChoice::Cpu, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false, "--renderer cpu"},
        {RendererChoice::Cpu, "llvmpipe (LLVM 15.0.6, 256 bits)", false, "--renderer cpu"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(corvan::chooseOpenGl(c.choice, c.renderer, &why), c.openGl) << c.renderer;
        // Only a part of the reason is looked for, so its wording may change around that part. For
        // the software case the part includes the start of the renderer's name, so the reason has
        // to quote it.
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
    }
}

TEST(RendererChoice, TheOptionTakesAutoCpuOrGlAndDefaultsToAuto) {
    // The same options object goes through all the parses below. The last good row therefore also
    // shows that an explicit "auto" replaces the Gl left by the row before it.
    corvan::AppOptions o;
    std::string error;
    ASSERT_EQ(corvan::parseOptions({}, &o, &error), corvan::ParseResult::Run) << error;
    EXPECT_EQ(o.renderer, RendererChoice::Auto);
    const std::pair<std::vector<std::string>, RendererChoice> good[] = {
        {{"--renderer", "cpu"}, RendererChoice::Cpu},
        {{"--renderer=gl"}, RendererChoice::Gl},
        {{"--renderer", "auto"}, RendererChoice::Auto},
    };
    for (const auto& [args, choice] : good) {
        ASSERT_EQ(corvan::parseOptions(args, &o, &error), corvan::ParseResult::Run) << args[0] << ": " << error;
        EXPECT_EQ(o.renderer, choice) << args[0];
    }
    // In turn: no value, an unknown one, one in the wrong case and an empty one. Each must be
    // refused with a message that lists the accepted values.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--renderer"}, {"--renderer", "vulkan"}, {"--renderer=GL"}, {"--renderer="}}) {
        EXPECT_EQ(corvan::parseOptions(bad, &o, &error), corvan::ParseResult::Error) << bad.back();
        EXPECT_NE(error.find("auto, cpu, gl"), std::string::npos) << error;
    }
    EXPECT_NE(corvan::helpText().find("--renderer"), std::string::npos);
}

}  // namespace
