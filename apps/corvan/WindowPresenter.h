#pragma once
// Shows the composed window image in the SDL window: with OpenGL in the window's own context (one
// textured quad; the panel's Metal views draw through the same context), else with an SDL
// renderer and a streaming texture.

#include <SDL.h>

#include <memory>
#include <string>

#include "gpu/Gpu.h"
#include "gpu/Image.h"

namespace corvan {

class WindowPresenter {
public:
    virtual ~WindowPresenter() = default;
    // Shows the image (window pixels: the drawable size) and swaps. False when it could not.
    virtual bool present(const platform::gpu::ImageRGBA& image) = 0;
    // The device the panel's Metal views draw with.
    virtual std::shared_ptr<platform::gpu::Device> device() const = 0;
    // "OpenGL ..." or "CPU rasterizer ...", for the start-up message.
    virtual std::string description() const = 0;
};

// Makes the window (resizable, HiDPI aware) and its presenter: OpenGL when a context can be made
// in it and the GL back end accepts it, else the CPU rasterizer through an SDL texture. Null, with
// *why, when not even the window can be made.
struct PresentedWindow {
    SDL_Window* window = nullptr;
    std::unique_ptr<WindowPresenter> presenter;
};
PresentedWindow makePresentedWindow(const std::string& title, int width, int height, std::string* why);

}  // namespace corvan
