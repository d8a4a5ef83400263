#pragma once
// The OpenGL back end (OpenGL 3.3 core or OpenGL ES 3 through libepoxy).
//
// Resources stay in ordinary memory as with the CPU back end (textures are the same Texture
// objects, so replaceRegion, getBytes and the blit encoder work unchanged). At commit, a render
// pass runs the vertex functions on the committing thread, hands the triangles to GL, which
// rasterizes, depth-tests, blends and runs the GLSL version of the fragment function; the colour
// target (and a stored depth target) is read back into the pass's textures before commit returns.
// Sampled textures are uploaded at each pass, as their contents are read at commit.

#include <memory>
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

// A surfaceless EGL context (OpenGL 3.3 core, else OpenGL ES 3), or null with *why set.
std::unique_ptr<GlContext> makeHeadlessGlContext(std::string* why = nullptr);

// A device drawing through the context, or null with *why set when the context cannot be used.
std::shared_ptr<Device> makeGlDevice(std::unique_ptr<GlContext> context, std::string* why = nullptr);

}  // namespace platform::gpu
