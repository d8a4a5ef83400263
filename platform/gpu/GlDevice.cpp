// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenGL device: resources in memory, render passes drawn by GL (see GlDevice.h).
#include "gpu/GlDevice.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gpu/Rasterizer.h"
#include "gpu/VertexStage.h"

namespace platform::gpu {

namespace {

// ---------------------------------------------------------------------------------------------
// Headless EGL context

class EglContext final : public GlContext {
public:
    // Takes over the context but not the display: the destructor destroys the first and leaves the
    // second initialized. Nothing is made current here, so a new object has to go through
    // makeCurrent() before any GL call.
    EglContext(EGLDisplay display, EGLContext context, bool es) : display_(display), context_(context), es_(es) {}
    ~EglContext() override {
        // EGL puts off destroying a context while it is current, so it is let go on this thread
        // before eglDestroyContext.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // The display stays initialized: it is one handle for the whole process, shared by every
        // context on it, and terminating it would pull the driver from under the others.
        eglDestroyContext(display_, context_);
    }
    // No surface is given for drawing or reading, which EGL accepts only with
    // EGL_KHR_surfaceless_context; tryEgl checks for it first. There is no default framebuffer to
    // draw on, hence the framebuffer object in GlDevice.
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
uniform highp usampler2D buf0;
uniform highp usampler2D buf1;
uniform highp usampler2D buf2;
uniform highp usampler2D buf3;
uniform highp usampler2D buf4;
uniform highp usampler2D buf5;
uniform highp usampler2D buf6;
uniform highp usampler2D buf7;
uniform int bufWords[8];
uint bufWord(highp usampler2D b, int i) { return texelFetch(b, ivec2(i & 1023, i >> 10), 0).r; }
float bufFloat(highp usampler2D b, int i) { return uintBitsToFloat(bufWord(b, i)); }
int bufInt(highp usampler2D b, int i) { return int(bufWord(b, i)); }
#define vColor v0
#define vTexCoord v1.xy
#define vExtra0 v1.z
#define vExtra1 v1.w
#define vExtra2 v2.x
#define vExtra3 v2.y
#define vExtra4 v2.z
#define vExtra5 v2.w
)";

// GLSL wants #version ahead of everything but blanks and comments, so this text goes in front of
// the shader bodies. The ES branch also sets precisions, because ES fragment shaders have no
// default one for float.
std::string versionLine(bool es) {
    return es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n" : "#version 330 core\n";
}

// Fragment buffers reach GLSL as R32UI textures of this many words a row (on units 8..15).
constexpr uint32_t kBufferRowWords = 1024;
// At most this many words of a buffer are handed over (4 MiB): more than any record the shaders read.
constexpr uint32_t kBufferMaxWords = kBufferRowWords * 1024;

// Needs a current context. Returns a shader the caller must delete, or 0 with the compiler's
// message in *log. The message buffer is zeroed and one byte is held back, so the text stays
// terminated and is cut at 1023 characters.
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

}  // namespace

// Needs a current context. The caller owns the returned program; on failure the result is 0, what
// was made so far is deleted and *log has the compiler's or linker's message.
unsigned int buildGlProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string* log,
                            const std::function<void(unsigned int program)>& beforeLink) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertexSource, log);
    if (!vs) return 0;
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource, log);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    // Attribute locations bound with glBindAttribLocation take effect only at the next link, so
    // the callback has to run between attaching and linking.
    if (beforeLink) beforeLink(p);
    glLinkProgram(p);
    // The shaders are still attached, so GL only marks them here and frees them together with the
    // program. Deleting them before looking at the link result covers both outcomes.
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
    return p;
}

namespace {

// A linked program with the attribute locations 0..3 and the samplers on units 0..7, or 0.
GLuint linkProgram(bool es, const std::string& fragmentBody, std::string* log) {
    // The version line comes first in both stages, then the fragment prelude, so a fragment body
    // can use the declarations and macros without repeating them. The locations bound here must
    // match the attribute pointers in GlDevice::setUp.
    const GLuint p = buildGlProgram(versionLine(es) + kVertexShader, versionLine(es) + kFragmentPrelude + fragmentBody,
                                    log, [](GLuint program) {
                                        glBindAttribLocation(program, 0, "aPosition");
                                        glBindAttribLocation(program, 1, "aV0");
                                        glBindAttribLocation(program, 2, "aV1");
                                        glBindAttribLocation(program, 3, "aV2");
                                    });
    if (!p) return 0;
    // glUniform1i writes to the program in use. The values stay with the program, so the samplers
    // are assigned once here and not at each draw.
    glUseProgram(p);
    for (int i = 0; i < int(kMaxTextureBindings); ++i) {
        const std::string name = "tex" + std::to_string(i);
        const GLint loc = glGetUniformLocation(p, name.c_str());
        // The location is -1 for a sampler the body does not use, since the compiler drops it;
        // that is no error.
        if (loc >= 0) glUniform1i(loc, i);
    }
    for (int i = 0; i < int(kMaxBufferBindings); ++i) {
        const std::string name = "buf" + std::to_string(i);
        const GLint loc = glGetUniformLocation(p, name.c_str());
        // Integer samplers get units of their own after the colour textures. Left at the default
        // of 0 they would share a unit with tex0, and GL refuses a draw in which samplers of
        // different types point at one unit.
        if (loc >= 0) glUniform1i(loc, int(kMaxTextureBindings) + i);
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
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new factor is not handled.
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

// GL packs the minification and mip filters into one value: linear with a nearest mip filter
// becomes GL_LINEAR_MIPMAP_NEAREST. With neither mip filter chosen the plain value stays, and GL
// then samples the base level alone. Coordinates are clamped to the edge whatever the descriptor
// holds.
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

// The sampling used on a unit for which the draw brings no sampler state. The fragment function's
// GLSL picks between blending two mip levels and taking the nearest one; filtering within a level
// is linear in both cases.
SamplerDescriptor fallbackSampler(GlslFragment::FallbackSampler f) {
    SamplerDescriptor d;
    d.minFilter = d.magFilter = SamplerMinMagFilter::Linear;
    d.mipFilter = f == GlslFragment::FallbackSampler::Trilinear ? SamplerMipFilter::Linear : SamplerMipFilter::Nearest;
    return d;
}

// Copies RGBA8 or BGRA8 pixels as RGBA8 (and back: the swap is its own inverse).
void swapRedBlue(uint8_t* p, size_t pixels) {
    // Works in place on tightly packed four-byte pixels: 10, 20, 30, 255 becomes 30, 20, 10, 255.
    for (size_t i = 0; i < pixels; ++i) std::swap(p[4 * i], p[4 * i + 2]);
}

// One vertex as GL gets it: position, then the twelve varyings.
struct GlVertex {
    float position[4];
    float varyings[kVaryingCount];
};
// Sixteen floats without padding make four vec4 attributes at byte offsets 0, 16, 32 and 48. The
// pointers in setUp and the memcpy in drawOne both depend on this layout.
static_assert(sizeof(GlVertex) == 16 * sizeof(float));

// ---------------------------------------------------------------------------------------------
// Device

class GlDevice final : public Device, public detail::Executor {
public:
    // Makes no GL call, so the object is not ready for passes until setUp() has succeeded.
    GlDevice(std::unique_ptr<GlContext> context, std::shared_ptr<Device> resources)
        : context_(std::move(context)), resources_(std::move(resources)) {}

    ~GlDevice() override {
        // GL names can be deleted only while their context is current. If that fails the deletions
        // are skipped, and context_ is then destroyed with the other members, after this body.
        if (!context_->makeCurrent()) return;
        for (auto& [fn, program] : programs_) glDeleteProgram(program.name);
        if (fbo_) glDeleteFramebuffers(1, &fbo_);
        GLuint textures[] = {colorTex_, depthTex_, blackTex_, emptyBufferTex_};
        // GL ignores the name 0, so this also works for a device that never ran a pass (no colour
        // or depth texture yet) or whose setUp stopped early.
        glDeleteTextures(4, textures);
        for (auto& [t, cached] : textures_) glDeleteTextures(1, &cached.name);
        for (const BufferTexture& b : bufferPool_) glDeleteTextures(1, &b.name);
        glDeleteSamplers(GLsizei(samplers_.size()), samplers_.data());
        glDeleteBuffers(1, &vbo_);
        glDeleteVertexArrays(1, &vao_);
        context_->release();
    }

    // Creates the objects every pass uses; false with *why when the context cannot be used.
    bool setUp(std::string* why) {
        // The context is current only inside this call and is released on the way out, because a
        // context can be current on one thread at a time and a later pass may run on another.
        if (!context_->makeCurrent()) {
            if (why) *why = "the context cannot be made current";
            return false;
        }
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        name_ = std::string("OpenGL: ") + (renderer ? renderer : "?") + " (" + (version ? version : "?") + ")";
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        // The vertex array records the pointers below together with the buffer bound at that
        // moment, so vbo_ must be bound first. Attribute 2, for example, starts at 2 * 4 * 4 = 32
        // bytes, which is varyings[4].
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        for (GLuint a = 0; a < 4; ++a) {
            glEnableVertexAttribArray(a);
            glVertexAttribPointer(a, 4, GL_FLOAT, GL_FALSE, sizeof(GlVertex),
                                  reinterpret_cast<const void*>(uintptr_t(a * 4 * sizeof(float))));
        }
        samplers_.resize(kMaxTextureBindings);
        // One sampler object per texture unit, made once; drawOne rewrites their parameters for
        // each draw.
        glGenSamplers(GLsizei(samplers_.size()), samplers_.data());
        // Every texel moved in either direction is four bytes wide (RGBA8, R32UI or float depth),
        // so rows are multiples of four and GL adds no padding to the packed arrays.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Unbound textures read as transparent black, as on the CPU back end.
        glGenTextures(1, &blackTex_);
        glBindTexture(GL_TEXTURE_2D, blackTex_);
        const uint8_t black[4] = {0, 0, 0, 0};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, black);
        // With the level range limited to 0, the single level counts as a full mip chain.
        // Otherwise a sampler with mip filtering would find the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // Unbound fragment buffers: one zero word (bufWords says 0).
        emptyBufferTex_ = newBufferTexture();
        const uint32_t zero = 0;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32UI, 1, 1, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        // GL keeps an error until it is asked for, so one check here covers all the calls above.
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
        // The resources device checks the descriptor first, and the fragment function is looked at
        // only once it has accepted it. A function without GLSL is then turned down here, when the
        // pipeline is made, and not at its first draw.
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
        // Device and Executor are separate bases, so the pointer is cast to GlDevice, which has
        // both. shared_from_this() needs the device to be owned by a shared_ptr, as makeGlDevice
        // arranges.
        return detail::makeCommandQueue(std::static_pointer_cast<GlDevice>(shared_from_this()));
    }
    bool supportsPixelFormat(PixelFormat f) const override { return resources_->supportsPixelFormat(f); }
    unsigned rasterThreads() const override { return 1; }
    void setRasterThreads(unsigned) override {}  // GL does its own scheduling
    void setAllocationFailureHook(AllocationHook hook) override { resources_->setAllocationFailureHook(std::move(hook)); }

    GlTextureStats textureStats() const {
        // Both numbers change while a pass runs, so they are read under the execution mutex. A
        // thread that already holds executionMutex() must not call this: std::mutex is not
        // recursive.
        std::lock_guard<std::mutex> lock(execMutex_);
        return GlTextureStats{uploads_, textures_.size()};
    }

    // executeRenderPass does not lock this itself. Passes share the target, the caches and the
    // scratch vectors, so whoever runs them has to hold the mutex.
    std::mutex& executionMutex() override { return execMutex_; }
    // Blits work on the resources in memory and need no GL context. A GL copy made earlier is
    // compared with its texture's generation when it is next used.
    bool executeBlit(const detail::BlitCommand& blit, Error* error) override { return detail::executeBlit(blit, error); }
    bool executeRenderPass(const detail::RenderPassCommand& pass, Error* error) override {
        // The context is held for this one pass and released afterwards whether or not the pass
        // succeeded, so the next one can run on a different thread.
        if (!context_->makeCurrent()) return fail(error, 8, "the GL context cannot be made current");
        const bool ok = runPass(pass, error);
        context_->release();
        return ok;
    }

private:
    struct Program {
        std::shared_ptr<const Function> function;  // held so that its address stays unique
        GLuint name = 0;
        GLint bufWordsLocation = -1;
        uint32_t bufferMask = 0;  // the fragment buffers the GLSL reads
    };
    // A sampled texture's GL copy and the generation it was copied at. The weak owner tells a texture
    // that is gone (its GL copy is released) from a new one at the same address.
    struct CachedTexture {
        std::weak_ptr<const Texture> owner;
        uint64_t generation = 0;
        GLuint name = 0;
    };
    // A fragment buffer's GL copy for the pass; the textures are kept for later passes.
    struct BufferTexture {
        GLuint name = 0;
        uint32_t width = 0, height = 0;
    };

    // Keeps the first error of a pass: a description already there is not overwritten. It returns
    // false so that callers can write "return fail(...)" or "ok = fail(...)".
    static bool fail(Error* error, long code, const std::string& what) {
        if (error && error->description.empty()) *error = Error{code, what};
        return false;
    }

    bool runPass(const detail::RenderPassCommand& pass, Error* error);
    void drawOne(const detail::DrawCommand& cmd, const Program& program, int width, int height, bool hasDepth);
    const Program* program(const std::shared_ptr<const Function>& fragment, Error* error);
    GLuint textureFor(const std::shared_ptr<const Texture>& t);
    void upload(const Texture& t, GLuint name);
    void releaseGoneTextures();
    GLuint bufferTexture(const BoundBytes& bytes, uint32_t& words);
    static GLuint newBufferTexture();
    void ensureTarget(int width, int height);

    std::unique_ptr<GlContext> context_;
    std::shared_ptr<Device> resources_;  // a CPU device: makes and checks the resources
    std::string name_;
    mutable std::mutex execMutex_;
    std::map<const Function*, Program> programs_;
    std::unordered_map<const Texture*, CachedTexture> textures_;
    uint64_t uploads_ = 0;
    std::vector<BufferTexture> bufferPool_;
    size_t bufferPoolUsed_ = 0;  // entries of the pool holding this pass's buffers
    // Keyed by address and word count, not by contents, so an entry is good only within one pass:
    // the same memory may hold other bytes by the next. runPass clears the map at its start.
    std::map<std::pair<const uint8_t*, size_t>, std::pair<GLuint, uint32_t>> passBuffers_;
    GLuint vao_ = 0, vbo_ = 0, fbo_ = 0, colorTex_ = 0, depthTex_ = 0, blackTex_ = 0, emptyBufferTex_ = 0;
    int targetWidth_ = 0, targetHeight_ = 0;
    // What colorTex_ holds after the last pass: that target's contents at that generation, so that
    // a pass loading the same unchanged target need not copy it in again.
    std::weak_ptr<const Texture> targetHolds_;
    uint64_t targetGeneration_ = 0;
    std::weak_ptr<const Texture> depthHolds_;  // the same for depthTex_
    uint64_t depthGeneration_ = 0;
    std::vector<GLuint> samplers_;
    detail::VertexStage vertexStage_;
    std::vector<GlVertex> vertices_;
    std::vector<uint8_t> scratch_;
    std::vector<uint32_t> words_;
};

const GlDevice::Program* GlDevice::program(const std::shared_ptr<const Function>& fragment, Error* error) {
    // Builds a program at the first draw that needs it and returns a pointer into the map, which
    // later insertions do not move. The context must be current.
    auto it = programs_.find(fragment.get());
    if (it == programs_.end()) {
        std::string log;
        Program p;
        p.function = fragment;
        // A function without GLSL gets the name 0, just like one that fails to build, and the
        // return below turns 0 into null. A non-null result therefore also tells drawOne that
        // glsl() can be dereferenced.
        p.name = fragment->glsl() ? linkProgram(context_->isES(), fragment->glsl()->source, &log) : 0;
        if (!p.name) fail(error, 9, "GLSL of " + fragment->name() + " does not build: " + log);
        if (p.name) {
            // A buffer the linked shader really reads has a location, and its bit is set: reading
            // buf0 and buf3 gives binary 1001, or 9. drawOne then copies and binds those buffers
            // alone.
            p.bufWordsLocation = glGetUniformLocation(p.name, "bufWords");
            for (uint32_t i = 0; i < kMaxBufferBindings; ++i)
                if (glGetUniformLocation(p.name, ("buf" + std::to_string(i)).c_str()) >= 0) p.bufferMask |= 1u << i;
        }
        it = programs_.emplace(fragment.get(), std::move(p)).first;  // a failed build is not retried every draw
    }
    return it->second.name ? &it->second : nullptr;
}

void GlDevice::upload(const Texture& t, GLuint name) {
    glBindTexture(GL_TEXTURE_2D, name);
    const bool bgra = t.pixelFormat() == PixelFormat::BGRA8Unorm;
    // Each level is specified anew with glTexImage2D and not updated in place, because the GL name
    // may have belonged to a texture of another size at the same address. The input must have four
    // bytes a pixel, which drawOne ensures by its format test.
    for (uint32_t level = 0; level < t.mipmapLevelCount(); ++level) {
        const uint32_t w = t.levelWidth(level), h = t.levelHeight(level);
        const uint8_t* data = t.levelData(level);
        if (bgra) {
            // The swap is made in scratch_ so that the texture's own memory stays as it is.
            scratch_.assign(data, data + size_t(w) * h * 4);
            swapRedBlue(scratch_.data(), size_t(w) * h);
            data = scratch_.data();
        }
        glTexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Three levels give a maximum of 2. Levels left over from a longer chain under the same name
    // are thereby out of reach of sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t.mipmapLevelCount() - 1));
}

GLuint GlDevice::textureFor(const std::shared_ptr<const Texture>& t) {
    // A texture not seen before gets an empty entry here, with name 0 and no owner, and so falls
    // through to the upload.
    CachedTexture& cached = textures_[t.get()];
    // If the former owner is gone, lock() gives null, which differs from t. A new texture at a
    // reused address is therefore copied even when its generation happens to equal the old one.
    const bool same = cached.name && cached.owner.lock() == t;
    // Read before copying: a change made while copying shows at the next pass.
    const uint64_t generation = t->generation();
    if (same && cached.generation == generation) return cached.name;
    if (!cached.name) glGenTextures(1, &cached.name);
    upload(*t, cached.name);
    ++uploads_;
    cached.owner = t;
    cached.generation = generation;
    return cached.name;
}

void GlDevice::releaseGoneTextures() {
    // Runs at the start of a pass, so the GL copy of a destroyed texture lives until the next
    // pass; the texture itself may be destroyed on a thread where no context is current.
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.owner.expired()) {
            glDeleteTextures(1, &it->second.name);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
}

GLuint GlDevice::newBufferTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Integer textures are only complete with nearest filtering.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return name;
}

// The buffer's bytes as whole 32-bit words in an R32UI texture, shared by the draws of the pass
// that bind the same bytes; the empty texture (and no words) for an unbound or short binding.
GLuint GlDevice::bufferTexture(const BoundBytes& bytes, uint32_t& words) {
    // A trailing part of a word is dropped: 10 bytes give 2 words, 3 bytes give none. Longer
    // bindings are cut at 1048576 words, and the shader is told the cut count.
    words = uint32_t(std::min<size_t>(bytes.data ? bytes.length / 4 : 0, kBufferMaxWords));
    if (words == 0) return emptyBufferTex_;
    const auto key = std::make_pair(bytes.data, size_t(words));
    // words is already set at this point and is part of the key, so a hit has the same count.
    if (auto it = passBuffers_.find(key); it != passBuffers_.end()) return it->second.first;
    // The pool grows to the largest number of different bindings seen in a pass. An entry is not
    // handed out twice within a pass, so contents used by an earlier draw are not replaced. The
    // reference below is taken after the push, which may move the entries.
    if (bufferPoolUsed_ == bufferPool_.size()) bufferPool_.push_back(BufferTexture{newBufferTexture(), 0, 0});
    BufferTexture& b = bufferPool_[bufferPoolUsed_++];
    // 2500 words give a width of 1024 and a height of (2500 + 1023) / 1024 = 3; 100 words give 100
    // by 1. In the shader, word 2100 is then at column 2100 & 1023 = 52 of row 2100 >> 10 = 2.
    const uint32_t width = std::min(words, kBufferRowWords), height = (words + kBufferRowWords - 1) / kBufferRowWords;
    // GL reads whole rows, so the last one is filled up with zeros: 2500 words become 3072, of
    // which 572 are padding. Without it the upload would read past the end of the binding.
    words_.assign(size_t(width) * height, 0);
    std::memcpy(words_.data(), bytes.data, size_t(words) * 4);
    glBindTexture(GL_TEXTURE_2D, b.name);
    // The storage is kept when the shape is the same, and only its contents are replaced.
    if (b.width != width || b.height != height) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32UI, GLsizei(width), GLsizei(height), 0, GL_RED_INTEGER, GL_UNSIGNED_INT,
                     words_.data());
        b.width = width;
        b.height = height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RED_INTEGER, GL_UNSIGNED_INT,
                        words_.data());
    }
    passBuffers_[key] = {b.name, words};
    return b.name;
}

void GlDevice::ensureTarget(int width, int height) {
    // One framebuffer serves all passes and takes the size of the latest one. A pass of the same
    // size finds the earlier contents still there, which is what lets runPass skip a load.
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
    // The new storage has undefined contents. Forgetting what the textures held makes the next
    // load copy from memory.
    targetHolds_.reset();
    depthHolds_.reset();
}

// Runs in a fixed order: check the targets, load or clear, draw, then read back into the textures'
// memory. A faulty draw is skipped and makes the result false, but the others are still drawn and
// the readback still happens.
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
        // An unusable depth attachment is reported but does not stop the pass: depth stays null
        // and the draws go ahead without a depth test.
        if (da.texture->pixelFormat() != PixelFormat::Depth32Float || int(da.texture->width()) != width ||
            int(da.texture->height()) != height)
            ok = fail(error, 5, "depth attachment is not Depth32Float of the colour target's size");
        else
            depth = da.texture.get();
    }
    releaseGoneTextures();
    bufferPoolUsed_ = 0;
    passBuffers_.clear();

    // Rows go to GL top row first and come back the same way: GL's window y is the image's row.
    ensureTarget(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width, height);
    // glClear obeys the scissor test and the write masks. A draw of the previous pass may have
    // left depth writes off, and the depth clear below would then do nothing.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    if (ca.loadAction == LoadAction::Clear) {
        // Colour parts are limited to 0..1, so 1.5 clears to 1. They are given in RGBA order even
        // for a BGRA target, since colorTex_ is RGBA throughout and the swap comes at readback.
        auto unit = [](double c) { return float(std::clamp(c, 0.0, 1.0)); };
        glClearColor(unit(ca.clearColor.red), unit(ca.clearColor.green), unit(ca.clearColor.blue), unit(ca.clearColor.alpha));
        glClear(GL_COLOR_BUFFER_BIT);
    } else if (targetHolds_.lock() != ca.texture || targetGeneration_ != color->generation()) {
        // Load, and DontCare keeps what was there as the CPU back end does.
        const uint8_t* data = std::as_const(*color).levelData(0);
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
        // OpenGL ES has only the float version of this call.
        if (context_->isES()) glClearDepthf(float(clearDepth));
        else glClearDepth(clearDepth);
        glClear(GL_DEPTH_BUFFER_BIT);
    } else if (depth && (depthHolds_.lock() != da.texture || depthGeneration_ != depth->generation())) {
        glBindTexture(GL_TEXTURE_2D, depthTex_);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, std::as_const(*depth).levelData(0));
    }

    for (const detail::DrawCommand& cmd : pass.draws) {
        // These checks skip a single draw and go on. They come before the program lookup because
        // that dereferences the fragment function.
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
        const Program* p = program(pd.fragmentFunction, error);
        if (!p) {
            ok = false;
            continue;
        }
        // drawOne sets bufWords with glUniform1iv, which acts on the program in use, so this must
        // come first.
        glUseProgram(p->name);
        drawOne(cmd, *p, width, height, depth != nullptr);
    }
    glUseProgram(0);

    // The colour is read back whatever the store action, so the texture's memory has the result
    // for blits and other readers. glReadPixels into memory also waits for the drawing to finish,
    // so the pixels are there when the pass returns.
    uint8_t* pixels = color->levelData(0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (bgra) swapRedBlue(pixels, size_t(width) * height);
    targetHolds_ = ca.texture;
    // Taken after the readback has written the texture, so it stands for the very contents
    // colorTex_ has now. If the generation differs at a later load, the pixels are copied in
    // again.
    targetGeneration_ = color->generation();
    // GL ES cannot read depth back: there the depth texture itself keeps its contents from before the pass.
    if (depth && da.storeAction != StoreAction::DontCare && !context_->isES())
        glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth->levelData(0));
    // GL's depth stays for a next pass that loads the same, unchanged depth target (on GL ES the
    // only way a stored depth reaches a later pass).
    depthHolds_.reset();
    // With DontCare nothing is remembered, and a later pass that loads this target takes the depth
    // from memory instead.
    if (depth && da.storeAction != StoreAction::DontCare) {
        depthHolds_ = da.texture;
        depthGeneration_ = depth->generation();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Picks up an error left by any GL call of the pass. If a draw has already reported something,
    // fail() keeps that description.
    if (const GLenum e = glGetError(); e != GL_NO_ERROR) ok = fail(error, 10, "GL error " + std::to_string(e));
    return ok;
}

void GlDevice::drawOne(const detail::DrawCommand& cmd, const Program& program, int width, int height, bool hasDepth) {
    const RenderPipelineDescriptor& pd = cmd.pipeline->descriptor();
    // Testing needs both a depth state and a depth attachment. If either is absent the draw covers
    // whatever is below it, whatever the compare function is.
    const bool depthTest = cmd.depthState && hasDepth;
    const CompareFunction compare = cmd.depthState ? cmd.depthState->descriptor().depthCompareFunction : CompareFunction::Always;
    // No fragment could pass, so neither colour nor depth would change and the vertex work is
    // saved.
    if (depthTest && compare == CompareFunction::Never) return;

    // The vertex stage on the CPU, shared with the rasterizer, into window coordinates that GL gets
    // back as normalized ones for a viewport covering the whole target.
    vertices_.clear();
    // The callback receives one triangle at a time and appends its three corners, so vertices_ is
    // a plain triangle list with no indices.
    vertexStage_.run(cmd, width, height, [&](const detail::WinVertex& a, const detail::WinVertex& b, const detail::WinVertex& c) {
        for (const detail::WinVertex* v : {&a, &b, &c}) {
            GlVertex g;
            // The viewport undoes this: with a width of 200, x = 50 becomes -0.5 and GL maps it
            // back to 50. y is not flipped, so image row 0 lands on GL's window row 0. Depth is
            // a[0], and 0.25 becomes -0.5, which the default depth range turns into 0.25 again.
            g.position[0] = 2.0f * v->x / float(width) - 1.0f;
            g.position[1] = 2.0f * v->y / float(height) - 1.0f;
            g.position[2] = 2.0f * v->a[0] - 1.0f;
            g.position[3] = 1.0f;
            // The varyings follow the depth in a, hence the offset of one.
            std::memcpy(g.varyings, v->a + 1, sizeof g.varyings);
            vertices_.push_back(g);
        }
    });
    if (vertices_.empty()) return;

    // Copies first (they bind on whatever unit is active), then every unit the draw uses is bound.
    const auto& glsl = *pd.fragmentFunction->glsl();
    GLuint textures[kMaxTextureBindings];
    for (uint32_t unit = 0; unit < kMaxTextureBindings; ++unit) {
        const auto& t = cmd.textures[unit];
        // The black texture stays for an empty slot and also for a texture of another format, such
        // as depth, which upload() cannot handle.
        textures[unit] = blackTex_;
        if (t && (t->pixelFormat() == PixelFormat::RGBA8Unorm || t->pixelFormat() == PixelFormat::BGRA8Unorm))
            textures[unit] = textureFor(t);
    }
    GLuint buffers[kMaxBufferBindings] = {};
    GLint words[kMaxBufferBindings] = {};
    for (uint32_t k = 0; k < kMaxBufferBindings; ++k) {
        // Bindings the shader does not read are neither copied nor bound, and their word count
        // stays 0.
        if (!(program.bufferMask & (1u << k))) continue;
        uint32_t n = 0;
        buffers[k] = bufferTexture(cmd.fragmentBuffers[k].view(), n);
        words[k] = GLint(n);
    }
    for (uint32_t unit = 0; unit < kMaxTextureBindings; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, textures[unit]);
        const SamplerState* s = unit < kMaxSamplerBindings ? cmd.samplers[unit].get() : nullptr;
        // A bound sampler object overrides the texture's own filter settings, so one GL copy can
        // be sampled differently on two units. All the units are set for each draw, so nothing
        // carries over from the one before.
        applySampler(samplers_[unit], s ? s->descriptor() : fallbackSampler(glsl.fallbackSampler));
        glBindSampler(unit, samplers_[unit]);
    }
    for (uint32_t k = 0; k < kMaxBufferBindings; ++k) {
        if (!(program.bufferMask & (1u << k))) continue;
        glActiveTexture(GL_TEXTURE0 + kMaxTextureBindings + k);
        glBindTexture(GL_TEXTURE_2D, buffers[k]);
    }
    // The location is -1 when the shader reads buffers without asking for their lengths.
    if (program.bufferMask && program.bufWordsLocation >= 0)
        glUniform1iv(program.bufWordsLocation, GLsizei(kMaxBufferBindings), words);
    // Copies for the next draw then bind on unit 0, which that draw binds again before it is used.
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
    // GL writes no depth while the test is disabled. A state that compares with Always but writes
    // depth therefore still needs the test switched on.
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
    // Each draw gives the buffer new storage, so vertices of an earlier draw that GL has not yet
    // consumed are left alone.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(GlVertex)), vertices_.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices_.size()));
}

// Tries desktop OpenGL 3.3 core first, then OpenGL ES 3, and returns the first context that can be
// made, not yet current. On failure the result is null and *why has the reason.
std::unique_ptr<GlContext> tryEgl(std::string* why, GlApi api) {
    auto say = [&](const char* what) -> std::unique_ptr<GlContext> {
        if (why) *why = what;
        return nullptr;
    };
    // Asking with EGL_NO_DISPLAY queries the client extensions, which can be done before there is
    // a display. The platform has to be known before eglGetPlatformDisplayEXT may be asked for it.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        return say("EGL has no surfaceless platform");
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return say("no surfaceless EGL display");
    EGLint major = 0, minor = 0;
    // EGL allows initializing a display that is initialized already, so making further contexts in
    // the process works too.
    if (!eglInitialize(display, &major, &minor)) return say("the EGL display cannot be initialized");
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context"))
        return say("EGL cannot make a context current without a surface");
    struct Try {
        EGLenum api;
        EGLint renderable;
        bool es;
        // The lists differ in length, and each must end with EGL_NONE, where EGL stops reading.
        std::vector<EGLint> attributes;
    };
    const Try tries[] = {
        {EGL_OPENGL_API, EGL_OPENGL_BIT, false,
         {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE}},
        {EGL_OPENGL_ES_API, EGL_OPENGL_ES3_BIT, true, {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE}},
    };
    for (const Try& t : tries) {
        // A request for one API skips the other entry; any other value of api lets both be tried.
        if ((api == GlApi::OpenGL && t.es) || (api == GlApi::OpenGLES && !t.es)) continue;
        // eglCreateContext makes a context for the API bound on this thread, so the binding must
        // come before it.
        if (!eglBindAPI(t.api)) continue;
        // Surfaceless displays offer no window configurations (the default surface type asked for).
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, t.renderable, EGL_SURFACE_TYPE, EGL_DONT_CARE, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // eglChooseConfig can succeed with no match at all, so the count is checked as well.
        if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) continue;
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, t.attributes.data());
        if (context == EGL_NO_CONTEXT) continue;
        return std::make_unique<EglContext>(display, context, t.es);
    }
    return say(api == GlApi::OpenGL     ? "no OpenGL 3.3 context"
               : api == GlApi::OpenGLES ? "no OpenGL ES 3 context"
                                        : "no OpenGL 3.3 or OpenGL ES 3 context");
}

}  // namespace

std::unique_ptr<GlContext> makeHeadlessGlContext(std::string* why, GlApi api) { return tryEgl(why, api); }

// Gives empty statistics for a device that does not draw with GL, so callers need not know which
// back end they have.
GlTextureStats glTextureStats(const Device& device) {
    const auto* gl = dynamic_cast<const GlDevice*>(&device);
    return gl ? gl->textureStats() : GlTextureStats{};
}

// Takes over the context whatever the outcome. If setUp fails, dropping the device deletes the GL
// objects made so far and then the context.
std::shared_ptr<Device> makeGlDevice(std::unique_ptr<GlContext> context, std::string* why) {
    if (!context) {
        if (why && why->empty()) *why = "no context";  // keeps what the context maker said
        return nullptr;
    }
    // The CPU device gets one thread because it only makes and checks resources here; the passes
    // are drawn by GL.
    auto device = std::make_shared<GlDevice>(std::move(context), detail::makeCpuDevice(1));
    if (!device->setUp(why)) return nullptr;
    return device;
}

}  // namespace platform::gpu
