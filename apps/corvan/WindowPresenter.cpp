// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowPresenter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef CORVAN_GPU_HAVE_GL
#include <epoxy/gl.h>

#include "gpu/GlDevice.h"
#endif
#ifdef CORVAN_HAVE_X11
#include "XErrorGuard.h"
#endif

namespace corvan {

namespace {

// ---- CPU: the rasterizer's device, the picture copied into SDL's window surface (shared memory
// on X11): no renderer and no texture upload between the picture and the window.

class SdlSurfacePresenter final : public WindowPresenter {
public:
    explicit SdlSurfacePresenter(SDL_Window* window)
        : window_(window), device_(platform::gpu::Device::createSystemDefaultDevice()) {}
    bool ok() { return SDL_GetWindowSurface(window_) != nullptr; }

    bool present(const platform::gpu::ImageRGBA& image) override {
        if (image.width == 0 || image.height == 0) return false;
        return show(image.pixels.data(), image.width, image.height, size_t(image.width) * 4, SDL_PIXELFORMAT_ABGR8888);
    }
    bool presentPremultiplied(const uint32_t* pixels, uint32_t width, uint32_t height, size_t stride) override {
        // Premultiplied colour over black is the colour words themselves: alpha is left out.
        return show(pixels, width, height, stride, SDL_PIXELFORMAT_RGB888);
    }
    std::shared_ptr<platform::gpu::Device> device() const override { return device_; }
    std::string description() const override { return "the CPU rasterizer, shown through SDL's window surface"; }

private:
    bool show(const void* pixels, uint32_t width, uint32_t height, size_t stride, Uint32 format) {
        if (!pixels || width == 0 || height == 0) return false;
        // Taken again every time: a resize replaces it.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) return false;
        const int w = std::min<int>(surface->w, int(width)), h = std::min<int>(surface->h, int(height));
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        if (surface->w > w || surface->h > h) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        const int converted = SDL_ConvertPixels(w, h, format, pixels, int(stride), surface->format->format, surface->pixels,
                                                surface->pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        return converted == 0 && SDL_UpdateWindowSurface(window_) == 0;
    }

    SDL_Window* window_;
    std::shared_ptr<platform::gpu::Device> device_;
};

#ifdef CORVAN_GPU_HAVE_GL

// The window's context for the GL back end. The context belongs to the presenter.
class SdlGlContext final : public platform::gpu::GlContext {
public:
    SdlGlContext(SDL_Window* window, SDL_GLContext context, bool es) : window_(window), context_(context), es_(es) {}
    bool makeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
    void release() override { SDL_GL_MakeCurrent(window_, nullptr); }
    bool isES() const override { return es_; }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
    bool es_;
};

class GlPresenter final : public WindowPresenter {
public:
    GlPresenter(SDL_Window* window, SDL_GLContext context, bool es, std::shared_ptr<platform::gpu::Device> device)
        : window_(window), context_(context), es_(es), device_(std::move(device)) {}
    ~GlPresenter() override {
        device_.reset();  // the back end's objects go while the context is still there
        if (SDL_GL_MakeCurrent(window_, context_) == 0) {
            if (texture_) glDeleteTextures(1, &texture_);
            if (vao_) glDeleteVertexArrays(1, &vao_);
            if (program_) glDeleteProgram(program_);
        }
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }

    // The program and objects of the quad; false with *why when the shaders do not build.
    bool init(std::string* why) {
        if (SDL_GL_MakeCurrent(window_, context_) != 0) {
            *why = SDL_GetError();
            return false;
        }
        const std::string header = es_ ? "#version 300 es\nprecision mediump float;\n" : "#version 330 core\n";
        // A quad covering the window from the vertex index alone; row 0 of the image at the top.
        const std::string vertex = header + R"(
out vec2 uv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    uv = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";
        const std::string fragment = header + R"(
in vec2 uv;
uniform sampler2D image;
out vec4 colour;
void main() { colour = vec4(texture(image, uv).rgb, 1.0); }
)";
        std::string log;
        program_ = platform::gpu::buildGlProgram(vertex, fragment, &log);
        if (!program_) {
            *why = "the window's shaders do not build: " + log;
            SDL_GL_MakeCurrent(window_, nullptr);
            return false;
        }
        glGenVertexArrays(1, &vao_);
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Vertical sync paces the swaps when the driver offers it; the display link paces frames anyway.
        SDL_GL_SetSwapInterval(1);
        SDL_GL_MakeCurrent(window_, nullptr);
        return true;
    }

    bool present(const platform::gpu::ImageRGBA& image) override {
        if (image.width == 0 || image.height == 0) return false;
        return upload(image.pixels.data(), image.width, image.height, image.width, GL_RGBA);
    }

    bool upload(const void* pixels, uint32_t imageWidth, uint32_t imageHeight, size_t rowPixels, GLenum format) {
        if (!pixels || imageWidth == 0 || imageHeight == 0) return false;
        if (SDL_GL_MakeCurrent(window_, context_) != 0) return false;
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        // The back end leaves its own state bound: set everything the quad needs.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, w, h);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_);
        // The back end leaves a sampler object bound to unit 0; it would override the texture's own
        // filtering, and a mipmapped filter on this single-level texture samples black.
        glBindSampler(0, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowPixels));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        // GL ES has no BGRA upload: the words are swapped into RGBA order there.
        std::vector<uint8_t> swapped;
        if (format == GL_BGRA && es_) {
            swapped.resize(size_t(imageWidth) * imageHeight * 4);
            for (uint32_t y = 0; y < imageHeight; ++y) {
                const auto* src = static_cast<const uint8_t*>(pixels) + size_t(y) * rowPixels * 4;
                uint8_t* dst = swapped.data() + size_t(y) * imageWidth * 4;
                for (uint32_t x = 0; x < imageWidth; ++x, src += 4, dst += 4) {
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                    dst[3] = src[3];
                }
            }
            pixels = swapped.data();
            format = GL_RGBA;
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        if (width_ != imageWidth || height_ != imageHeight) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(imageWidth), static_cast<GLsizei>(imageHeight), 0,
                         format, GL_UNSIGNED_BYTE, pixels);
            width_ = imageWidth;
            height_ = imageHeight;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(imageWidth), static_cast<GLsizei>(imageHeight),
                            format, GL_UNSIGNED_BYTE, pixels);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glUseProgram(program_);
        glUniform1i(glGetUniformLocation(program_, "image"), 0);
        glBindVertexArray(vao_);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        glUseProgram(0);
        SDL_GL_SwapWindow(window_);
        SDL_GL_MakeCurrent(window_, nullptr);
        return true;
    }
    bool presentPremultiplied(const uint32_t* pixels, uint32_t width, uint32_t height, size_t stride) override {
        // Cairo's ARGB32 words are BGRA bytes; over black the colour is the words' colour.
        return upload(pixels, width, height, stride / 4, GL_BGRA);
    }
    std::shared_ptr<platform::gpu::Device> device() const override { return device_; }
    std::string description() const override {
        const std::string name = device_ ? device_->name() : std::string("OpenGL");
        return "OpenGL in the window's context (" + name + ")";
    }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
    bool es_;
    std::shared_ptr<platform::gpu::Device> device_;
    GLuint program_ = 0, vao_ = 0, texture_ = 0;
    uint32_t width_ = 0, height_ = 0;
};

// A GL 3.3 core context, else GL ES 3.0; null when neither can be made.
SDL_GLContext makeContext(SDL_Window* window, bool* es) {
    struct Try {
        int profile, major, minor;
        bool es;
    } tries[] = {{SDL_GL_CONTEXT_PROFILE_CORE, 3, 3, false}, {SDL_GL_CONTEXT_PROFILE_ES, 3, 0, true}};
    for (const Try& t : tries) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, t.profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, t.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, t.minor);
        if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
            *es = t.es;
            SDL_GL_MakeCurrent(window, nullptr);
            return context;
        }
    }
    return nullptr;
}

#endif  // CORVAN_GPU_HAVE_GL

}  // namespace

PresentedWindow makePresentedWindow(const std::string& title, int x, int y, int width, int height,
                                    RendererChoice choice, std::string* why) {
    PresentedWindow result;
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    std::string glWhy = "built without OpenGL";
    [[maybe_unused]] static const char* const kXError = "the OpenGL driver failed with an X error";
    // Why the CPU rasterizer draws: the choice, or what kept OpenGL out.
    auto noGl = [&](const std::string& reason) {
        result.why = choice == RendererChoice::Gl ? "--renderer gl, but no OpenGL (" + reason + ")"
                     : choice == RendererChoice::Cpu ? "--renderer cpu"
                                                     : "auto: no OpenGL (" + reason + ")";
    };
#ifdef CORVAN_GPU_HAVE_GL
    // A test aid: the CPU path in a window on a machine that has OpenGL.
    const char* noGlEnv = std::getenv("CORVAN_NO_OPENGL");
    if (choice == RendererChoice::Cpu) {
        noGl("");
    } else if (noGlEnv && *noGlEnv && std::string(noGlEnv) != "0") {
        glWhy = "CORVAN_NO_OPENGL is set";
        noGl(glWhy);
    } else {
#ifdef CORVAN_HAVE_X11
        XErrorGuard xErrors;
        auto xFailed = [&xErrors](SDL_Window* w) { return xErrors.errors(w) > 0; };
#else
        auto xFailed = [](SDL_Window*) { return false; };
#endif
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // Hidden until OpenGL is chosen: a window shown and then dropped for the CPU rasterizer
        // would flash on the screen, and a window manager or script could take hold of it.
        SDL_Window* window =
            SDL_CreateWindow(title.c_str(), x, y, width, height, flags | SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window && xFailed(window)) {
            glWhy = kXError;
            SDL_DestroyWindow(window);
        } else if (window) {
            bool es = false;
            if (SDL_GLContext context = makeContext(window, &es)) {
                std::string deviceWhy;
                auto device = xFailed(window)
                                  ? nullptr
                                  : platform::gpu::makeGlDevice(std::make_unique<SdlGlContext>(window, context, es),
                                                                &deviceWhy);
                if (!device && xFailed(window)) deviceWhy = kXError;
                if (device) {
                    std::string chosen;
                    const bool useGl = chooseOpenGl(choice, device->name(), &chosen);
                    auto presenter = std::make_unique<GlPresenter>(window, context, es, std::move(device));
                    if (!useGl) {
                        // The presenter takes the context down with it; the window is made again without.
                        presenter.reset();
                        SDL_DestroyWindow(window);
                        result.why = chosen;
                        glWhy.clear();
                    } else {
                        const bool ready = presenter->init(&glWhy);
                        if (ready && !xFailed(window)) {
                            SDL_ShowWindow(window);
                            result.window = window;
                            result.presenter = std::move(presenter);
                            result.why = chosen;
                            return result;
                        }
                        if (ready) glWhy = kXError;
                        presenter.reset();
                        SDL_DestroyWindow(window);
                    }
                } else {
                    glWhy = deviceWhy;
                    SDL_GL_DeleteContext(context);
                    SDL_DestroyWindow(window);
                }
            } else {
                glWhy = std::string("no OpenGL 3.3 or ES 3 context: ") + SDL_GetError();
                SDL_DestroyWindow(window);
            }
        } else {
            glWhy = std::string("no OpenGL window: ") + SDL_GetError();
        }
        if (!glWhy.empty()) noGl(glWhy);
    }
#else
    noGl(glWhy);
#endif
    // SDL's own renderers would try the same driver again.
    if (glWhy == kXError) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // The window surface is the window system's own (shared memory on X11): by default SDL would
    // put an OpenGL renderer behind it, which remakes the window (a hide and a show the program
    // would take for a minimise) and draws the picture through the driver just left alone.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Window* window = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
    if (!window) {
        *why = std::string("cannot open a window: ") + SDL_GetError();
        return result;
    }
    auto presenter = std::make_unique<SdlSurfacePresenter>(window);
    if (!presenter->ok()) {
        *why = std::string("cannot draw into the window: ") + SDL_GetError();
        SDL_DestroyWindow(window);
        return result;
    }
    result.window = window;
    result.presenter = std::move(presenter);
    return result;
}

}  // namespace corvan
