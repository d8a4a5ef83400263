// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The OpenGL back end (OpenGL 3.3 core or OpenGL ES 3 through libepoxy).
//
// Resources stay in ordinary memory as with the CPU back end (textures are the same Texture
// objects, so replaceRegion, getBytes and the blit encoder work unchanged). At commit, a render
// pass runs the vertex functions on the committing thread, hands the triangles to GL, which
// rasterizes, depth-tests, blends and runs the GLSL version of the fragment function; the colour
// target (and a stored depth target) is read back into the pass's textures before commit returns.
// Sampled textures keep a GL copy that is made again only when the texture's generation has moved
// since (contents are still those at commit), and is released once the texture is gone. Fragment
// buffers reach the GLSL as integer textures, copied at each pass that reads them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <functional>
#include <string>

#include "gpu/Gpu.h"

namespace platform::gpu {

// Where GL calls go: a context the back end makes current around each command buffer it runs. The
// headless EGL context is one; a window's context can be another.
class GlContext {
public:
    virtual ~GlContext() = default;
    // Makes the context current on the calling thread; false when that fails.
    virtual bool makeCurrent() = 0;
    // Leaves no context current on the calling thread.
    virtual void release() = 0;
    // True for an OpenGL ES 3 context, false for OpenGL 3.3 core.
    virtual bool isES() const = 0;
};

enum class GlApi { Any, OpenGL, OpenGLES };

// A surfaceless EGL context of the API asked for (Any: OpenGL 3.3 core, else OpenGL ES 3), or null
// with *why set.
std::unique_ptr<GlContext> makeHeadlessGlContext(std::string* why = nullptr, GlApi api = GlApi::Any);

// A device drawing through the context, or null with *why set when the context cannot be used.
std::shared_ptr<Device> makeGlDevice(std::unique_ptr<GlContext> context, std::string* why = nullptr);

// What an OpenGL device keeps of sampled textures, for tests and benches: how many times it has
// copied a texture to GL so far and how many GL copies it holds now. Zero for other devices.
struct GlTextureStats {
    uint64_t uploads = 0;
    size_t held = 0;
};
GlTextureStats glTextureStats(const Device& device);

// A linked GL program of the two shader sources on the current context, or 0 with *log set (the
// compiler's or linker's message). beforeLink, when given, runs on the program between attaching
// the shaders and linking (attribute locations). The shader objects are released either way.
unsigned int buildGlProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string* log,
                            const std::function<void(unsigned int program)>& beforeLink = {});

}  // namespace platform::gpu
