#include "WindowPresenter.h"

#include <cstdio>
#include <cstdlib>

#ifdef CORVAN_GPU_HAVE_GL
#include <epoxy/gl.h>

#include "gpu/GlDevice.h"
#endif
#ifdef CORVAN_HAVE_X11
#include "XErrorGuard.h"
#endif

namespace corvan {

namespace {

// ---- CPU: the rasterizer's device, the image through an SDL texture

class SdlTexturePresenter final : public WindowPresenter {
public:
    explicit SdlTexturePresenter(SDL_Window* window)
        : device_(platform::gpu::Device::createSystemDefaultDevice()) {
        renderer_ = SDL_CreateRenderer(window, -1, 0);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    ~SdlTexturePresenter() override {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
    }
    bool ok() const { return renderer_ != nullptr; }

    bool present(const platform::gpu::ImageRGBA& image) override {
        if (!renderer_ || image.width == 0 || image.height == 0) return false;
        if (!texture_ || width_ != image.width || height_ != image.height) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                         static_cast<int>(image.width), static_cast<int>(image.height));
            width_ = image.width;
            height_ = image.height;
            if (!texture_) return false;
        }
        SDL_UpdateTexture(texture_, nullptr, image.pixels.data(), static_cast<int>(image.width * 4));
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
        return true;
    }
    std::shared_ptr<platform::gpu::Device> device() const override { return device_; }
    std::string description() const override { return "the CPU rasterizer, shown through an SDL texture"; }

private:
    std::shared_ptr<platform::gpu::Device> device_;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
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
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        if (width_ != image.width || height_ != image.height) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width),
                         static_cast<GLsizei>(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
            width_ = image.width;
            height_ = image.height;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(image.width),
                            static_cast<GLsizei>(image.height), GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
        }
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

PresentedWindow makePresentedWindow(const std::string& title, int width, int height, std::string* why) {
    PresentedWindow result;
    const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    std::string glWhy = "built without OpenGL";
    [[maybe_unused]] static const char* const kXError = "the OpenGL driver failed with an X error";
#ifdef CORVAN_GPU_HAVE_GL
    // A test aid: the CPU path in a window on a machine that has OpenGL.
    const char* noGl = std::getenv("CORVAN_NO_OPENGL");
    if (noGl && *noGl && std::string(noGl) != "0") {
        glWhy = "CORVAN_NO_OPENGL is set";
    } else {
#ifdef CORVAN_HAVE_X11
        XErrorGuard xErrors;
        auto xFailed = [&xErrors](SDL_Window* w) { return xErrors.errors(w) > 0; };
#else
        auto xFailed = [](SDL_Window*) { return false; };
#endif
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                              height, flags | SDL_WINDOW_OPENGL);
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
                    auto presenter = std::make_unique<GlPresenter>(window, context, es, device);
                    const bool ready = presenter->init(&glWhy);
                    if (ready && !xFailed(window)) {
                        result.window = window;
                        result.presenter = std::move(presenter);
                        return result;
                    }
                    if (ready) glWhy = kXError;
                } else {
                    glWhy = deviceWhy;
                    SDL_GL_DeleteContext(context);
                }
            } else {
                glWhy = std::string("no OpenGL 3.3 or ES 3 context: ") + SDL_GetError();
            }
            if (result.presenter) result.presenter.reset();
            SDL_DestroyWindow(window);
        } else {
            glWhy = std::string("no OpenGL window: ") + SDL_GetError();
        }
    }
#endif
    std::fprintf(stderr, "corvan: OpenGL not used (%s)\n", glWhy.c_str());
    // SDL's own renderers, and its window surfaces, would try the same driver again.
    if (glWhy == kXError) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    SDL_Window* window =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
    if (!window) {
        *why = std::string("cannot open a window: ") + SDL_GetError();
        return result;
    }
    auto presenter = std::make_unique<SdlTexturePresenter>(window);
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
