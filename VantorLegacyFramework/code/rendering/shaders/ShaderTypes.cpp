// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShaderTypes.h"

// Each function zero-fills its record, padding fields included, then writes the defaults over it
// and returns it by value.
SixVertexRecord defaultSixVertexRecord() {
    SixVertexRecord r{};
    for (auto& v : r.vertices) v = ShaderFloat4{0, 0, 0, 1};
    return r;
}

TexturedRectRecord defaultTexturedRectRecord() {
    TexturedRectRecord r{};
    for (int i = 0; i < 6; ++i) {
        // Vertex 1 has corner (1, 0), giving position (1, 0, 0, 1).
        r.positions[i] = ShaderFloat4{kQuadCorners[i][0], kQuadCorners[i][1], 0, 1};
        r.texCoords[i] = ShaderFloat2{kQuadCorners[i][0], kQuadCorners[i][1]};
    }
    r.alpha = 1.0f;
    return r;
}

WidgetUniforms defaultWidgetUniforms() {
    WidgetUniforms u{};
    u.position = {0, 0};
    u.size = {1, 1};
    // Must stay 1 / size when size changes.
    u.scaleNorm = {1, 1};
    u.alpha = 1;
    u.thickness = 1;
    u.thicknessNorm = 1;
    u.zoom = 1;
    u.layerCount = 0;
    return u;
}

SolidUniforms defaultSolidUniforms() {
    // The braces matter: shaderRect and alpha get their zeros only here.
    SolidUniforms u{};
    u.position = {0, 0};
    u.size = {1, 1};
    u.center = {0.5f, 0.5f};
    return u;
}
