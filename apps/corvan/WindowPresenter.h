// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shows the composed window image in the SDL window: with OpenGL in the window's own context (one
// textured quad; the panel's Metal views draw through the same context), else copied into SDL's
// window surface.

#include <SDL.h>

#include <memory>
#include <string>

#include "RendererChoice.h"
#include "gpu/Gpu.h"
#include "gpu/Image.h"

namespace corvan {

class WindowPresenter {
public:
    virtual ~WindowPresenter() = default;
    // Shows the image (window pixels: the drawable size) and swaps. False when it could not.
    virtual bool present(const platform::gpu::ImageRGBA& image) = 0;
    // Shows a picture of premultiplied ARGB32 words (Cairo's layout, rows `stride` bytes apart) over
    // black, and swaps. False when it could not.
    virtual bool presentPremultiplied(const uint32_t* pixels, uint32_t width, uint32_t height, size_t stride) = 0;
    // The device the panel's Metal views draw with.
    virtual std::shared_ptr<platform::gpu::Device> device() const = 0;
    // "OpenGL ..." or "CPU rasterizer ...", for the start-up message.
    virtual std::string description() const = 0;
};

// Makes the window (resizable, HiDPI aware) at x, y (SDL's coordinates or SDL_WINDOWPOS_*) and its
// presenter: OpenGL when the choice takes it
// (RendererChoice.h), a context can be made in the window and the GL back end accepts it, else the
// CPU rasterizer through SDL's window surface. Null, with *why, when not even the window can be made.
struct PresentedWindow {
    SDL_Window* window = nullptr;
    std::unique_ptr<WindowPresenter> presenter;
    std::string why;  // why this back end, for the start-up line
};
PresentedWindow makePresentedWindow(const std::string& title, int x, int y, int width, int height,
                                    RendererChoice choice, std::string* why);

}  // namespace corvan
