// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shader functions of the CPU back end and the library that holds them by name.
//
// A vertex function is called once per vertex with the vertex and instance number and the bound
// vertex buffers; it returns a clip-space position and a fixed set of varyings. The rasterizer
// interpolates the varyings affinely (linearly in screen space) and calls the fragment function
// once per horizontal span of covered pixels of a triangle: the function gets the varyings at the
// first pixel's centre and their steps per pixel along x (and y, for level-of-detail), and writes
// one straight-alpha RGBA8 colour per pixel (or marks pixels discarded).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::gpu {

class Texture;
class SamplerState;

constexpr uint32_t kMaxBufferBindings = 8;
constexpr uint32_t kMaxTextureBindings = 8;
constexpr uint32_t kMaxSamplerBindings = 4;

// Varying slots: colour (4), texture coordinate (2), six free floats.
constexpr int kVaryingColor = 0;
constexpr int kVaryingTexCoord = 4;
constexpr int kVaryingExtra = 6;
constexpr int kVaryingCount = 12;

struct BoundBytes {
    const uint8_t* data = nullptr;  // already advanced by the binding's offset
    size_t length = 0;              // bytes from data to the end of the buffer
};

// The buffer bindings both shader stages see.
struct BufferBindings {
    BoundBytes buffers[kMaxBufferBindings];

    // The record of type T at byte offset `at` of buffer `index`, or null when the binding is missing
    // or too short.
    template <class T>
    const T* get(uint32_t index, size_t at = 0) const {
        if (index >= kMaxBufferBindings) return nullptr;
        const BoundBytes& b = buffers[index];
        if (!b.data || at > b.length || b.length - at < sizeof(T)) return nullptr;
        return reinterpret_cast<const T*>(b.data + at);
    }
};

// What a vertex function sees.
struct VertexContext : BufferBindings {};

struct VertexOut {
    float position[4] = {0, 0, 0, 1};  // clip space; w <= 0 or a NaN drops the triangle
    float varyings[kVaryingCount] = {};
};

using VertexFunction = void (*)(const VertexContext& ctx, uint32_t vertexId, uint32_t instanceId, VertexOut& out);

// What a fragment function sees.
struct FragmentContext : BufferBindings {
    const Texture* textures[kMaxTextureBindings] = {};
    const SamplerState* samplers[kMaxSamplerBindings] = {};
};

// One run of covered pixels in one row.
struct FragmentSpan {
    int x = 0, y = 0;   // first pixel
    int count = 0;      // pixels in the run (at most kMaxSpan)
    float v[kVaryingCount];     // varyings at the centre of the first pixel
    float dvdx[kVaryingCount];  // per pixel to the right
    float dvdy[kVaryingCount];  // per row down (constant over the triangle)
};

constexpr int kMaxSpan = 256;

struct FragmentOutput {
    uint32_t* color;     // count pixels, packed r | g << 8 | b << 16 | a << 24, straight alpha
    uint8_t* discarded;  // count flags, all 0 on entry; set to 1 to discard a pixel
    bool anyDiscarded;   // set to true when any flag was set
};

using FragmentFunction = void (*)(const FragmentContext& ctx, const FragmentSpan& span, FragmentOutput& out);

inline uint32_t packRGBA(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

enum class FunctionType { Vertex, Fragment };

// The GLSL version of a fragment function, for the OpenGL back end (vertex functions run on the CPU
// there). `source` is the body after a prelude the back end supplies: the varyings as `vColor`
// (slots 0-3), `vTexCoord` (slots 4-5) and `vExtra0`..`vExtra5` (slots 6-11), the textures as
// `sampler2D tex0`..`tex7` (RGBA order whatever the texture's format, transparent black when
// unbound), the fragment buffers as `buf0`..`buf7` read a 32-bit word at a time with
// `bufWord(bufN, i)` (uint), `bufFloat` and `bufInt`, `bufWords[N]` the number of whole words bound
// (0 when unbound), and `out vec4 fragColor` (straight alpha). gl_FragCoord is in pixels from the
// top-left corner, as the span's x and y. It defines `void main()`.
struct GlslFragment {
    // The sampler used for texture 0 when the encoder binds none, as the C++ function chooses.
    enum class FallbackSampler { Trilinear, BilinearNearestMip };
    std::string source;
    FallbackSampler fallbackSampler = FallbackSampler::Trilinear;
};

class Function {
public:
    Function(std::string name, VertexFunction fn) : name_(std::move(name)), type_(FunctionType::Vertex), vertex_(fn) {}
    Function(std::string name, FragmentFunction fn, std::shared_ptr<const GlslFragment> glsl = nullptr)
        : name_(std::move(name)), type_(FunctionType::Fragment), fragment_(fn), glsl_(std::move(glsl)) {}
    const std::string& name() const { return name_; }
    FunctionType functionType() const { return type_; }
    VertexFunction vertexFunction() const { return vertex_; }
    FragmentFunction fragmentFunction() const { return fragment_; }
    // The GLSL version of a fragment function, or null when it has none.
    const std::shared_ptr<const GlslFragment>& glsl() const { return glsl_; }

private:
    std::string name_;
    FunctionType type_;
    VertexFunction vertex_ = nullptr;
    FragmentFunction fragment_ = nullptr;
    std::shared_ptr<const GlslFragment> glsl_;
};

// A named set of shader functions (the stand-in for a compiled shader library).
class Library {
public:
    void addFunction(const std::string& name, VertexFunction fn);
    void addFunction(const std::string& name, FragmentFunction fn);
    // A fragment function with its GLSL version.
    void addFunction(const std::string& name, FragmentFunction fn, GlslFragment glsl);
    void removeFunction(const std::string& name);
    // The function of that name, or null.
    std::shared_ptr<const Function> newFunction(const std::string& name) const;
    std::vector<std::string> functionNames() const;

private:
    std::map<std::string, std::shared_ptr<const Function>> functions_;
};

}  // namespace platform::gpu
