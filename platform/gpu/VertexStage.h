// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The vertex stage both back ends share: runs a draw's vertex function, maps the results to window
// space through the viewport, assembles triangles (lists and strips) and drops the ones that are
// unusable (a non-finite value, w <= 0), degenerate or culled. The CPU rasterizer then sets them up
// itself; the OpenGL back end hands them to GL.

#include <cmath>
#include <cstdint>
#include <vector>

#include "gpu/Rasterizer.h"

namespace platform::gpu::detail {

constexpr int kAttr = 1 + kVaryingCount;  // depth, then the varyings

// A vertex in window space: pixels, y down; a[0] the depth after the viewport's depth range.
struct WinVertex {
    float x, y;
    float a[kAttr];
};

class VertexStage {
public:
    // Calls emit(v0, v1, v2) for every triangle of the draw that survives, in the order drawn;
    // odd strip triangles come reversed so that every triangle keeps the strip's winding.
    template <class Emit>
    void run(const DrawCommand& cmd, int width, int height, Emit&& emit) {
        const RenderPipelineDescriptor& pd = cmd.pipeline->descriptor();
        VertexContext vctx;
        for (uint32_t i = 0; i < kMaxBufferBindings; ++i) vctx.buffers[i] = cmd.vertexBuffers[i].view();
        const VertexFunction vf = pd.vertexFunction->vertexFunction();
        const Viewport vp = cmd.viewport.value_or(Viewport{0, 0, double(width), double(height), 0, 1});
        // Scratch kept across draws; every read slot is written first for each instance.
        verts_.resize(cmd.vertexCount);
        valid_.resize(cmd.vertexCount);
        auto triangle = [&](const WinVertex& a, const WinVertex& b, const WinVertex& c) {
            // Signed area in window space (y down): positive for triangles that appear clockwise.
            const double area = double(b.x - a.x) * double(c.y - a.y) - double(c.x - a.x) * double(b.y - a.y);
            if (area == 0.0 || !std::isfinite(area)) return;
            if (cmd.cullMode != CullMode::None) {
                const bool front = (cmd.winding == Winding::Clockwise) == (area > 0);
                if ((cmd.cullMode == CullMode::Front) == front) return;
            }
            emit(a, b, c);
        };
        for (uint32_t inst = 0; inst < cmd.instanceCount; ++inst) {
            for (uint32_t i = 0; i < cmd.vertexCount; ++i) {
                VertexOut o;
                vf(vctx, cmd.vertexStart + i, inst, o);
                const float w = o.position[3];
                bool ok = w > 0.0f && std::isfinite(w);
                WinVertex& v = verts_[i];
                if (ok) {
                    const float nx = o.position[0] / w, ny = o.position[1] / w, nz = o.position[2] / w;
                    v.x = float(vp.originX + (nx + 1.0) * 0.5 * vp.width);
                    v.y = float(vp.originY + (1.0 - ny) * 0.5 * vp.height);
                    v.a[0] = float(vp.znear + nz * (vp.zfar - vp.znear));
                    ok = std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.a[0]);
                    for (int k = 0; k < kVaryingCount; ++k) {
                        v.a[1 + k] = o.varyings[k];
                        ok = ok && std::isfinite(o.varyings[k]);
                    }
                }
                valid_[i] = ok;
            }
            if (cmd.type == PrimitiveType::Triangle) {
                for (uint32_t i = 0; i + 2 < cmd.vertexCount; i += 3)
                    if (valid_[i] && valid_[i + 1] && valid_[i + 2]) triangle(verts_[i], verts_[i + 1], verts_[i + 2]);
            } else {
                for (uint32_t i = 0; i + 2 < cmd.vertexCount; ++i) {
                    if (!(valid_[i] && valid_[i + 1] && valid_[i + 2])) continue;
                    if (i & 1) triangle(verts_[i + 1], verts_[i], verts_[i + 2]);
                    else triangle(verts_[i], verts_[i + 1], verts_[i + 2]);
                }
            }
        }
    }

private:
    std::vector<WinVertex> verts_;
    std::vector<uint8_t> valid_;
};

}  // namespace platform::gpu::detail
