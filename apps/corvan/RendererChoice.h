// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which back end draws the window: `--renderer auto|cpu|gl`. Auto takes OpenGL only from a
// hardware driver: Mesa's software OpenGL draws the panel several times slower than the CPU
// rasterizer does.

#include <string>
#include <string_view>

namespace corvan {

enum class RendererChoice { Auto, Cpu, Gl };

// "auto", "cpu" or "gl"; false for anything else.
bool parseRendererChoice(std::string_view text, RendererChoice* choice);

// True when an OpenGL renderer string (GL_RENDERER, or a device name holding it) names one of
// Mesa's software drivers: llvmpipe, softpipe or swrast ("Software Rasterizer"), in any case.
bool isSoftwareGlRenderer(std::string_view renderer);

// Whether the window draws with an OpenGL context whose renderer string is `renderer`, and in *why
// the reason in a few words for the start-up line.
bool chooseOpenGl(RendererChoice choice, std::string_view renderer, std::string* why);

}  // namespace corvan
