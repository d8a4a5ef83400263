// The OpenGL device: resources in memory, render passes drawn by GL (see GlDevice.h).
#include "gpu/GlDevice.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "gpu/Rasterizer.h"

namespace platform::gpu {

namespace {

// ---------------------------------------------------------------------------------------------
// Headless EGL context

class EglContext final : public GlContext {
public:
    EglContext(EGLDisplay display, EGLContext context, bool es) : display_(display), context_(context), es_(es) {}
    ~EglContext() override {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // The display stays initialized: it is one handle for the whole process, shared by every
        // context on it, and terminating it would pull the driver from under the others.
        eglDestroyContext(display_, context_);
    }
    bool makeCurrent() override { return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE; }
    void release() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }
    bool isES() const override { return es_; }

private:
    EGLDisplay display_;
    EGLContext context_;
    bool es_;
};

// ---------------------------------------------------------------------------------------------
// Shader text

const char* const kVertexShader = R"(
in vec4 aPosition;
in vec4 aV0;
in vec4 aV1;
in vec4 aV2;
out vec4 v0;
out vec4 v1;
out vec4 v2;
void main() {
    gl_Position = aPosition;
    v0 = aV0;
    v1 = aV1;
    v2 = aV2;
}
)";

// Positions reach GL already divided by w (w = 1), so GL's interpolation is the affine one of the
// CPU rasterizer.
const char* const kFragmentPrelude = R"(
in vec4 v0;
in vec4 v1;
in vec4 v2;
out vec4 fragColor;
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform sampler2D tex2;
uniform sampler2D tex3;
uniform sampler2D tex4;
uniform sampler2D tex5;
uniform sampler2D tex6;
uniform sampler2D tex7;
#define vColor v0
#define vTexCoord v1.xy
#define vExtra0 v1.z
#define vExtra1 v1.w
#define vExtra2 v2.x
#define vExtra3 v2.y
#define vExtra4 v2.z
#define vExtra5 v2.w
)";

std::string versionLine(bool es) { return es ? "#version 300 es\nprecision highp float;\n" : "#version 330 core\n"; }

GLuint compile(GLenum type, const std::string& text, std::string* log) {
    GLuint s = glCreateShader(type);
    const char* src = text.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetShaderInfoLog(s, sizeof buf - 1, nullptr, buf);
        if (log) *log = buf;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// A linked program with the attribute locations 0..3 and the samplers on units 0..7, or 0.
GLuint linkProgram(bool es, const std::string& fragmentBody, std::string* log) {
    GLuint vs = compile(GL_VERTEX_SHADER, versionLine(es) + kVertexShader, log);
    if (!vs) return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, versionLine(es) + kFragmentPrelude + fragmentBody, log);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glBindAttribLocation(p, 0, "aPosition");
    glBindAttribLocation(p, 1, "aV0");
    glBindAttribLocation(p, 2, "aV1");
    glBindAttribLocation(p, 3, "aV2");
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[1024] = {};
        glGetProgramInfoLog(p, sizeof buf - 1, nullptr, buf);
        if (log) *log = buf;
        glDeleteProgram(p);
        return 0;
    }
    glUseProgram(p);
    for (int i = 0; i < int(kMaxTextureBindings); ++i) {
        const std::string name = "tex" + std::to_string(i);
        const GLint loc = glGetUniformLocation(p, name.c_str());
        if (loc >= 0) glUniform1i(loc, i);
    }
    glUseProgram(0);
    return p;
}

// ---------------------------------------------------------------------------------------------
// State mapping

GLenum blendFactor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return GL_ZERO;
        case BlendFactor::One: return GL_ONE;
        case BlendFactor::SourceAlpha: return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSourceAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    }
    return GL_ONE;
}

GLenum depthFunc(CompareFunction f) {
    switch (f) {
        case CompareFunction::Never: return GL_NEVER;
        case CompareFunction::Less: return GL_LESS;
        case CompareFunction::Equal: return GL_EQUAL;
        case CompareFunction::LessEqual: return GL_LEQUAL;
        case CompareFunction::Greater: return GL_GREATER;
        case CompareFunction::NotEqual: return GL_NOTEQUAL;
        case CompareFunction::GreaterEqual: return GL_GEQUAL;
        case CompareFunction::Always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

void applySampler(GLuint sampler, const SamplerDescriptor& d) {
    const bool linear = d.minFilter == SamplerMinMagFilter::Linear;
    GLenum minFilter = linear ? GL_LINEAR : GL_NEAREST;
    if (d.mipFilter == SamplerMipFilter::Nearest) minFilter = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (d.mipFilter == SamplerMipFilter::Linear) minFilter = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, d.magFilter == SamplerMinMagFilter::Linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

SamplerDescriptor fallbackSampler(GlslFragment::FallbackSampler f) {
    SamplerDescriptor d;
    d.minFilter = d.magFilter = SamplerMinMagFilter::Linear;
    d.mipFilter = f == GlslFragment::FallbackSampler::Trilinear ? SamplerMipFilter::Linear : SamplerMipFilter::Nearest;
    return d;
}

// Copies RGBA8 or BGRA8 pixels as RGBA8 (and back: the swap is its own inverse).
void swapRedBlue(uint8_t* p, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) std::swap(p[4 * i], p[4 * i + 2]);
}

// One vertex as GL gets it: position, then the twelve varyings.
struct GlVertex {
    float position[4];
    float varyings[kVaryingCount];
};
static_assert(sizeof(GlVertex) == 16 * sizeof(float));

// ---------------------------------------------------------------------------------------------
// Device

class GlDevice final : public Device, public detail::Executor {
public:
    GlDevice(std::unique_ptr<GlContext> context, std::shared_ptr<Device> resources)
        : context_(std::move(context)), resources_(std::move(resources)) {}

    ~GlDevice() override {
        if (!context_->makeCurrent()) return;
        for (auto& [fn, program] : programs_) glDeleteProgram(program.second);
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        GLuint textures[] = {colorTex_, depthTex_, blackTex_};
        glDeleteTextures(3, textures);
        glDeleteSamplers(GLsizei(samplers_.size()), samplers_.data());
        glDeleteBuffers(1, &vbo_);
        glDeleteVertexArrays(1, &vao_);
        context_->release();
    }

    // Creates the objects every pass uses; false with *why when the context cannot be used.
    bool setUp(std::string* why) {
        if (!context_->makeCurrent()) {
            if (why) *why = "the context cannot be made current";
            return false;
        }
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        name_ = std::string("OpenGL: ") + (renderer ? renderer : "?") + " (" + (version ? version : "?") + ")";
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        for (GLuint a = 0; a < 4; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribPointer(a, 4, GL_FLOAT, GL_FALSE, sizeof(GlVertex),
                                  reinterpret_cast<const void*>(uintptr_t(a * 4 * sizeof(float))));
        }
        samplers_.resize(kMaxTextureBindings);
        glGenSamplers(GLsizei(samplers_.size()), samplers_.data());
        // Unbound textures read as transparent black, as on the CPU back end.
        glGenTextures(1, &blackTex_);
        glBindTexture(GL_TEXTURE_2D, blackTex_);
        const uint8_t black[4] = {0, 0, 0, 0};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        const bool ok = glGetError() == GL_NO_ERROR;
        context_->release();
        if (!ok && why) *why = "setting up the GL objects failed";
        return ok;
    }

    std::string name() const override { return name_; }
    std::shared_ptr<Buffer> makeBuffer(size_t length, uint32_t options) override { return resources_->makeBuffer(length, options); }
    std::shared_ptr<Buffer> makeBuffer(const void* bytes, size_t length, uint32_t options) override {
        return resources_->makeBuffer(bytes, length, options);
    }
    std::shared_ptr<Texture> makeTexture(const TextureDescriptor& d) override { return resources_->makeTexture(d); }
    std::shared_ptr<SamplerState> makeSamplerState(const SamplerDescriptor& d) override { return resources_->makeSamplerState(d); }
    std::shared_ptr<RenderPipelineState> makeRenderPipelineState(const RenderPipelineDescriptor& d, Error* error) override {
        auto state = resources_->makeRenderPipelineState(d, error);
        if (state && !d.fragmentFunction->glsl()) {
            if (error) *error = Error{6, "fragment function " + d.fragmentFunction->name() + " has no GLSL version"};
            return nullptr;
        }
        return state;
    }
    std::shared_ptr<DepthStencilState> makeDepthStencilState(const DepthStencilDescriptor& d) override {
        return resources_->makeDepthStencilState(d);
    }
    std::shared_ptr<CommandQueue> newCommandQueue() override {
        return detail::makeCommandQueue(std::static_pointer_cast<GlDevice>(shared_from_this()));
    }
    bool supportsPixelFormat(PixelFormat f) const override { return resources_->supportsPixelFormat(f); }
    unsigned rasterThreads() const override { return 1; }
    void setRasterThreads(unsigned) override {}  // GL does its own scheduling
    void setAllocationFailureHook(AllocationHook hook) override { resources_->setAllocationFailureHook(std::move(hook)); }

    std::mutex& executionMutex() override { return execMutex_; }
    bool executeBlit(const detail::BlitCommand& blit, Error* error) override { return detail::executeBlit(blit, error); }
    bool executeRenderPass(const detail::RenderPassCommand& pass, Error* error) override {
        if (!context_->makeCurrent()) return fail(error, 8, "the GL context cannot be made current");
        const bool ok = runPass(pass, error);
        context_->release();
        return ok;
    }

private:
    static bool fail(Error* error, long code, const std::string& what) {
        if (error && error->description.empty()) *error = Error{code, what};
        return false;
    }

    bool runPass(const detail::RenderPassCommand& pass, Error* error);
    void drawOne(const detail::DrawCommand& cmd, int width, int height, bool hasDepth, std::map<const Texture*, GLuint>& uploads);
    GLuint program(const std::shared_ptr<const Function>& fragment, Error* error);
    GLuint upload(const Texture& t);
    void ensureTarget(int width, int height);

    std::unique_ptr<GlContext> context_;
    std::shared_ptr<Device> resources_;  // a CPU device: makes and checks the resources
    std::string name_;
    std::mutex execMutex_;
    // Programs by fragment function (the function is held so that its address stays unique).
    std::map<const Function*, std::pair<std::shared_ptr<const Function>, GLuint>> programs_;
    GLuint vao_ = 0, vbo_ = 0, fbo_ = 0, colorTex_ = 0, depthTex_ = 0, blackTex_ = 0;
    int targetWidth_ = 0, targetHeight_ = 0;
    std::vector<GLuint> samplers_;
    std::vector<GlVertex> vertices_;
    std::vector<uint8_t> scratch_;
};

GLuint GlDevice::program(const std::shared_ptr<const Function>& fragment, Error* error) {
    auto it = programs_.find(fragment.get());
    if (it != programs_.end()) return it->second.second;
    std::string log;
    const GLuint p = fragment->glsl() ? linkProgram(context_->isES(), fragment->glsl()->source, &log) : 0;
    if (!p) fail(error, 9, "GLSL of " + fragment->name() + " does not build: " + log);
    programs_[fragment.get()] = {fragment, p};  // a failed build is not retried every draw
    return p;
}

GLuint GlDevice::upload(const Texture& t) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const bool bgra = t.pixelFormat() == PixelFormat::BGRA8Unorm;
    for (uint32_t level = 0; level < t.mipmapLevelCount(); ++level) {
        const uint32_t w = t.levelWidth(level), h = t.levelHeight(level);
        const uint8_t* data = t.levelData(level);
        if (bgra) {
            scratch_.assign(data, data + size_t(w) * h * 4);
            swapRedBlue(scratch_.data(), size_t(w) * h);
            data = scratch_.data();
        }
        glTexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t.mipmapLevelCount() - 1));
    return tex;
}

void GlDevice::ensureTarget(int width, int height) {
    if (fbo_ && width == targetWidth_ && height == targetHeight_) return;
    if (!fbo_) {
        glGenFramebuffers(1, &fbo_);
        glGenTextures(1, &colorTex_);
        glGenTextures(1, &depthTex_);
    }
    glBindTexture(GL_TEXTURE_2D, colorTex_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, depthTex_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, width, height, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTex_, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthTex_, 0);
    targetWidth_ = width;
    targetHeight_ = height;
}

bool GlDevice::runPass(const detail::RenderPassCommand& pass, Error* error) {
    bool ok = true;
    const auto& ca = pass.pass.colorAttachments[0];
    Texture* color = ca.texture.get();
    if (!color || (color->pixelFormat() != PixelFormat::BGRA8Unorm && color->pixelFormat() != PixelFormat::RGBA8Unorm))
        return fail(error, 4, "render pass without a BGRA8 or RGBA8 colour target");
    const int width = int(color->width()), height = int(color->height());
    const bool bgra = color->pixelFormat() == PixelFormat::BGRA8Unorm;
    const auto& da = pass.pass.depthAttachment;
    Texture* depth = nullptr;
    if (da.texture) {
        if (da.texture->pixelFormat() != PixelFormat::Depth32Float || int(da.texture->width()) != width ||
            int(da.texture->height()) != height)
            ok = fail(error, 5, "depth attachment is not Depth32Float of the colour target's size");
        else
            depth = da.texture.get();
    }

    // Rows go to GL top row first and come back the same way: GL's window y is the image's row.
    ensureTarget(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width, height);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    if (ca.loadAction == LoadAction::Clear) {
        auto unit = [](double c) { return float(std::clamp(c, 0.0, 1.0)); };
        glClearColor(unit(ca.clearColor.red), unit(ca.clearColor.green), unit(ca.clearColor.blue), unit(ca.clearColor.alpha));
        glClear(GL_COLOR_BUFFER_BIT);
    } else {  // Load, and DontCare keeps what was there as the CPU back end does
        const uint8_t* data = color->levelData(0);
        if (bgra) {
            scratch_.assign(data, data + size_t(width) * height * 4);
            swapRedBlue(scratch_.data(), size_t(width) * height);
            data = scratch_.data();
        }
        glBindTexture(GL_TEXTURE_2D, colorTex_);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, data);
    }
    if (depth && da.loadAction == LoadAction::Clear) {
        const double clearDepth = std::clamp(da.clearDepth, 0.0, 1.0);
        if (context_->isES()) glClearDepthf(float(clearDepth));
        else glClearDepth(clearDepth);
        glClear(GL_DEPTH_BUFFER_BIT);
    } else if (depth) {
        glBindTexture(GL_TEXTURE_2D, depthTex_);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth->levelData(0));
    }

    std::map<const Texture*, GLuint> uploads;  // sampled textures of this pass
    for (const detail::DrawCommand& cmd : pass.draws) {
        if (!cmd.pipeline) {
            ok = fail(error, 1, "draw without a render pipeline state");
            continue;
        }
        const RenderPipelineDescriptor& pd = cmd.pipeline->descriptor();
        if (!pd.vertexFunction || !pd.fragmentFunction) {
            ok = fail(error, 2, "pipeline without functions");
            continue;
        }
        if (pd.colorAttachments[0].pixelFormat != color->pixelFormat()) {
            ok = fail(error, 3, "pipeline colour format does not match the render target");
            continue;
        }
        const GLuint p = program(pd.fragmentFunction, error);
        if (!p) {
            ok = false;
            continue;
        }
        glUseProgram(p);
        drawOne(cmd, width, height, depth != nullptr, uploads);
    }
    glUseProgram(0);
    for (auto& [t, tex] : uploads) glDeleteTextures(1, &tex);

    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, color->levelData(0));
    if (bgra) swapRedBlue(color->levelData(0), size_t(width) * height);
    // GL ES cannot read depth back: there a stored depth target keeps its contents from before the pass.
    if (depth && da.storeAction != StoreAction::DontCare && !context_->isES())
        glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth->levelData(0));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) ok = fail(error, 10, "GL error " + std::to_string(e));
    return ok;
}

void GlDevice::drawOne(const detail::DrawCommand& cmd, int width, int height, bool hasDepth,
                       std::map<const Texture*, GLuint>& uploads) {
    const RenderPipelineDescriptor& pd = cmd.pipeline->descriptor();
    const bool depthTest = cmd.depthState && hasDepth;
    const CompareFunction compare = cmd.depthState ? cmd.depthState->descriptor().depthCompareFunction : CompareFunction::Always;
    if (depthTest && compare == CompareFunction::Never) return;

    // Vertex stage on the CPU, exactly as the rasterizer does it, into window coordinates that GL
    // gets back as normalized ones for a viewport covering the whole target.
    VertexContext vctx;
    for (uint32_t i = 0; i < kMaxBufferBindings; ++i) vctx.buffers[i] = cmd.vertexBuffers[i].view();
    const VertexFunction vf = pd.vertexFunction->vertexFunction();
    const Viewport vp = cmd.viewport.value_or(Viewport{0, 0, double(width), double(height), 0, 1});
    std::vector<GlVertex> window(cmd.vertexCount);
    std::vector<uint8_t> valid(cmd.vertexCount);
    vertices_.clear();
    auto emit = [&](const GlVertex& a, const GlVertex& b, const GlVertex& c) {
        // The image's y grows downwards, so a positive area here is a clockwise triangle on screen.
        const double area = double(b.position[0] - a.position[0]) * double(c.position[1] - a.position[1]) -
                            double(c.position[0] - a.position[0]) * double(b.position[1] - a.position[1]);
        if (area == 0.0 || !std::isfinite(area)) return;
        if (cmd.cullMode != CullMode::None) {
            const bool front = (cmd.winding == Winding::Clockwise) == (area > 0);
            if ((cmd.cullMode == CullMode::Front) == front) return;
        }
        for (const GlVertex* v : {&a, &b, &c}) {
            GlVertex g = *v;
            g.position[0] = 2.0f * v->position[0] / float(width) - 1.0f;
            g.position[1] = 2.0f * v->position[1] / float(height) - 1.0f;
            g.position[2] = 2.0f * v->position[2] - 1.0f;
            g.position[3] = 1.0f;
            vertices_.push_back(g);
        }
    };
    for (uint32_t inst = 0; inst < cmd.instanceCount; ++inst) {
        for (uint32_t i = 0; i < cmd.vertexCount; ++i) {
            VertexOut o;
            vf(vctx, cmd.vertexStart + i, inst, o);
            const float w = o.position[3];
            bool ok = w > 0.0f && std::isfinite(w);
            GlVertex& v = window[i];
            if (ok) {
                const float nx = o.position[0] / w, ny = o.position[1] / w, nz = o.position[2] / w;
                v.position[0] = float(vp.originX + (nx + 1.0) * 0.5 * vp.width);
                v.position[1] = float(vp.originY + (1.0 - ny) * 0.5 * vp.height);
                v.position[2] = float(vp.znear + nz * (vp.zfar - vp.znear));
                ok = std::isfinite(v.position[0]) && std::isfinite(v.position[1]) && std::isfinite(v.position[2]);
                for (int k = 0; k < kVaryingCount; ++k) {
                    v.varyings[k] = o.varyings[k];
                    ok = ok && std::isfinite(o.varyings[k]);
                }
            }
            valid[i] = ok;
        }
        if (cmd.type == PrimitiveType::Triangle) {
            for (uint32_t i = 0; i + 2 < cmd.vertexCount; i += 3)
                if (valid[i] && valid[i + 1] && valid[i + 2]) emit(window[i], window[i + 1], window[i + 2]);
        } else {
            for (uint32_t i = 0; i + 2 < cmd.vertexCount; ++i) {
                if (!(valid[i] && valid[i + 1] && valid[i + 2])) continue;
                if (i & 1) emit(window[i + 1], window[i], window[i + 2]);
                else emit(window[i], window[i + 1], window[i + 2]);
            }
        }
    }
    if (vertices_.empty()) return;

    const auto& glsl = *pd.fragmentFunction->glsl();
    for (uint32_t unit = 0; unit < kMaxTextureBindings; ++unit) {
        const Texture* t = cmd.textures[unit].get();
        GLuint tex = blackTex_;
        if (t && (t->pixelFormat() == PixelFormat::RGBA8Unorm || t->pixelFormat() == PixelFormat::BGRA8Unorm)) {
            auto it = uploads.find(t);
            tex = it != uploads.end() ? it->second : (uploads[t] = upload(*t));
        }
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, tex);
        const SamplerState* s = unit < kMaxSamplerBindings ? cmd.samplers[unit].get() : nullptr;
        applySampler(samplers_[unit], s ? s->descriptor() : fallbackSampler(glsl.fallbackSampler));
        glBindSampler(unit, samplers_[unit]);
    }
    glActiveTexture(GL_TEXTURE0);

    const auto& ca = pd.colorAttachments[0];
    if (ca.blendingEnabled) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(blendFactor(ca.sourceRGBBlendFactor), blendFactor(ca.destinationRGBBlendFactor),
                            blendFactor(ca.sourceAlphaBlendFactor), blendFactor(ca.destinationAlphaBlendFactor));
    } else {
        glDisable(GL_BLEND);
    }
    if (depthTest) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(depthFunc(compare));
        glDepthMask(cmd.depthState->descriptor().depthWriteEnabled ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDisable(GL_CULL_FACE);  // culled above
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(GlVertex)), vertices_.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices_.size()));
}

std::unique_ptr<GlContext> tryEgl(std::string* why) {
    auto say = [&](const char* what) -> std::unique_ptr<GlContext> {
        if (why) *why = what;
        return nullptr;
    };
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        return say("EGL has no surfaceless platform");
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return say("no surfaceless EGL display");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return say("the EGL display cannot be initialized");
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context"))
        return say("EGL cannot make a context current without a surface");
    struct Try {
        EGLenum api;
        EGLint renderable;
        bool es;
        std::vector<EGLint> attributes;
    };
    const Try tries[] = {
        {EGL_OPENGL_API, EGL_OPENGL_BIT, false,
         {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE}},
        {EGL_OPENGL_ES_API, EGL_OPENGL_ES3_BIT, true, {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE}},
    };
    for (const Try& t : tries) {
        if (!eglBindAPI(t.api)) continue;
        // Surfaceless displays offer no window configurations (the default surface type asked for).
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, t.renderable, EGL_SURFACE_TYPE, EGL_DONT_CARE, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) continue;
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, t.attributes.data());
        if (context == EGL_NO_CONTEXT) continue;
        return std::make_unique<EglContext>(display, context, t.es);
    }
    return say("no OpenGL 3.3 or OpenGL ES 3 context");
}

}  // namespace

std::unique_ptr<GlContext> makeHeadlessGlContext(std::string* why) { return tryEgl(why); }

std::shared_ptr<Device> makeGlDevice(std::unique_ptr<GlContext> context, std::string* why) {
    if (!context) {
        if (why && why->empty()) *why = "no context";  // keeps what the context maker said
        return nullptr;
    }
    auto device = std::make_shared<GlDevice>(std::move(context), Device::createSystemDefaultDevice(1));
    if (!device->setUp(why)) return nullptr;
    return device;
}

}  // namespace platform::gpu
