// SPDX-License-Identifier: GPL-3.0-or-later
#include "RendererChoice.h"

#include <algorithm>
#include <cctype>

namespace corvan {

// Settles which back end draws the window. The word from the command line becomes an enum value,
// and that value alone decides for cpu and gl; auto also needs the context's renderer string, so a
// context must exist before that choice can be answered. An unknown word leaves *choice as it was.
bool parseRendererChoice(std::string_view text, RendererChoice* choice) {
    if (text == "auto") *choice = RendererChoice::Auto;
    else if (text == "cpu") *choice = RendererChoice::Cpu;
    else if (text == "gl") *choice = RendererChoice::Gl;
    else return false;
    return true;
}

bool isSoftwareGlRenderer(std::string_view renderer) {
    std::string lower(renderer);
    // Going through unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char holds for non-ASCII bytes where it is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // "Software Rasterizer" is how the classic swrast driver names itself.
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

bool chooseOpenGl(RendererChoice choice, std::string_view renderer, std::string* why) {
    switch (choice) {
    case RendererChoice::Cpu:
        *why = "--renderer cpu";
        return false;
    case RendererChoice::Gl:
        *why = "--renderer gl";
        return true;
    case RendererChoice::Auto:
        // Leaving the switch is what sends auto, and no other value, to the driver test.
        break;
    }
    if (isSoftwareGlRenderer(renderer)) {
        *why = "auto: OpenGL here is a software renderer (" + std::string(renderer) +
               "), slower than the CPU rasterizer; --renderer gl uses it anyway";
        return false;
    }
    *why = "auto: a hardware OpenGL driver";
    return true;
}

}  // namespace corvan
