// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// GPU record layouts shared by the drawing objects and the shader functions. Little-endian, 32-bit
// floats unless stated, padding included: the byte layout is fixed (see the static_asserts).
//
// Quad order: the two triangles (left, top), (right, top), (left, bottom), (right, top),
// (left, bottom), (right, bottom), in content pixels.

#include <cstddef>
#include <cstdint>

// The unit-square corner of each vertex of a quad, in quad order.
constexpr float kQuadCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};

struct ShaderFloat2 {
    float x, y;
};
struct ShaderFloat4 {
    float x, y, z, w;
};

// Text record and six-vertex record: six vertices x, y, z, w in quad order.
// Default: every vertex (0, 0, 0, 1).
struct SixVertexRecord {
    ShaderFloat4 vertices[6];
};

// Places a rectangle in a record's six vertices, in quad order, at one depth; w stays as it was.
inline void setQuadRect(SixVertexRecord& record, float left, float top, float right, float bottom, float depth) {
    for (int k = 0; k < 6; ++k) {
        ShaderFloat4& v = record.vertices[k];
        v.x = kQuadCorners[k][0] == 0 ? left : right;
        v.y = kQuadCorners[k][1] == 0 ? top : bottom;
        v.z = depth;
    }
}
using TextRecord = SixVertexRecord;

// Textured-rect record.
// Default: unit square positions (z 0, w 1), unit square texture coordinates, alpha 1.
struct TexturedRectRecord {
    ShaderFloat4 positions[6];
    ShaderFloat2 texCoords[6];
    float alpha;
    float reserved[3];
};

// Widget-uniform record.
// Default: position (0, 0), size (1, 1), scaleNorm (1, 1), value 0, valueOrigin 0, modulatedValue 0,
// modulationRange 0, alpha 1, thickness 1, thicknessNorm 1, zoom 1, layerCount 0.
struct WidgetUniforms {
    ShaderFloat2 position;   // frame origin times zoom
    ShaderFloat2 size;       // frame size times zoom
    ShaderFloat2 scaleNorm;  // 1 / size
    float value;
    float valueOrigin;
    float modulatedValue;
    float modulationRange;
    float alpha;
    float thickness;
    float thicknessNorm;
    float zoom;
    int32_t layerCount;
    float reserved;
};

// Solid-uniform record.
// Default: position (0, 0), size (1, 1), center (0.5, 0.5), shaderRect 0; alpha is not set by the default.
struct SolidUniforms {
    ShaderFloat2 position;
    ShaderFloat2 size;
    ShaderFloat2 center;
    float reserved0[2];
    float shaderRect[4];
    float alpha;
    float reserved1[3];
};

// The view transform: a 4x4 float matrix, column after column.
struct TransformRecord {
    float columns[4][4];
};

// Fixed-colour rect: colour record (red, green, blue, 1) and alpha record.
struct FixedColorRecord {
    float red, green, blue, one;
};
struct AlphaRecord {
    float alpha;
};

static_assert(sizeof(ShaderFloat2) == 8 && sizeof(ShaderFloat4) == 16);
static_assert(sizeof(SixVertexRecord) == 96);
static_assert(sizeof(TextRecord) == 96);
static_assert(sizeof(TexturedRectRecord) == 160);
static_assert(offsetof(TexturedRectRecord, positions) == 0);
static_assert(offsetof(TexturedRectRecord, texCoords) == 96);
static_assert(offsetof(TexturedRectRecord, alpha) == 144);
static_assert(offsetof(TexturedRectRecord, reserved) == 148);
static_assert(sizeof(WidgetUniforms) == 64);
static_assert(offsetof(WidgetUniforms, position) == 0);
static_assert(offsetof(WidgetUniforms, size) == 8);
static_assert(offsetof(WidgetUniforms, scaleNorm) == 16);
static_assert(offsetof(WidgetUniforms, value) == 24);
static_assert(offsetof(WidgetUniforms, valueOrigin) == 28);
static_assert(offsetof(WidgetUniforms, modulatedValue) == 32);
static_assert(offsetof(WidgetUniforms, modulationRange) == 36);
static_assert(offsetof(WidgetUniforms, alpha) == 40);
static_assert(offsetof(WidgetUniforms, thickness) == 44);
static_assert(offsetof(WidgetUniforms, thicknessNorm) == 48);
static_assert(offsetof(WidgetUniforms, zoom) == 52);
static_assert(offsetof(WidgetUniforms, layerCount) == 56);
static_assert(offsetof(WidgetUniforms, reserved) == 60);
static_assert(sizeof(SolidUniforms) == 64);
static_assert(offsetof(SolidUniforms, position) == 0);
static_assert(offsetof(SolidUniforms, size) == 8);
static_assert(offsetof(SolidUniforms, center) == 16);
static_assert(offsetof(SolidUniforms, reserved0) == 24);
static_assert(offsetof(SolidUniforms, shaderRect) == 32);
static_assert(offsetof(SolidUniforms, alpha) == 48);
static_assert(offsetof(SolidUniforms, reserved1) == 52);
static_assert(sizeof(TransformRecord) == 64);
static_assert(sizeof(FixedColorRecord) == 16);
static_assert(sizeof(AlphaRecord) == 4);

// The default records written into fresh and released pool slots.
SixVertexRecord defaultSixVertexRecord();
TexturedRectRecord defaultTexturedRectRecord();
WidgetUniforms defaultWidgetUniforms();
// Alpha is left 0 (the default does not set it).
SolidUniforms defaultSolidUniforms();

// Buffer and texture binding indices used by the shader functions.
namespace shader_binding {
// textured rect, text
constexpr uint32_t kQuadRecord = 0;      // vertex: textured-rect / text / six-vertex record
constexpr uint32_t kQuadTransform = 1;   // vertex: transform (or rotated transform)
constexpr uint32_t kAtlasTexture = 0;    // fragment texture
constexpr uint32_t kWidgetUniforms = 1;  // fragment: widget-uniform record (widget, knob, glow, text, audio graph)
constexpr uint32_t kWidgetStyle = 2;     // fragment: style buffer (vector widgets)
// fixed-colour rect
constexpr uint32_t kFixedVertices = 0, kFixedColor = 1, kFixedAlpha = 2, kFixedTransform = 3;
// wire: vertices (float4), texture coordinates (float2), alpha (float), transform; fragment texture 0
constexpr uint32_t kWireVertices = 0, kWireTexCoords = 1, kWireAlpha = 2, kWireTransform = 3;
// busy: vertices (float4), colour (float4), per-vertex alpha (float), step (uint16), transform
constexpr uint32_t kBusyVertices = 0, kBusyColor = 1, kBusyAlpha = 2, kBusyStep = 3, kBusyTransform = 4;
// solid and spline widgets: six-vertex record, transform; fragment 1: solid-uniform record
constexpr uint32_t kSolidVertices = 0, kSolidTransform = 1, kSolidUniforms = 1;
}  // namespace shader_binding

// Spline uniform block (fragment buffer 1 of the spline pipeline). `center` is not written.
// clipX (0, 0) means no clip.
struct SplineUniforms {
    ShaderFloat2 position;   // frame origin times zoom
    ShaderFloat2 size;       // frame size times zoom
    ShaderFloat2 scaleNorm;  // 1 / size
    ShaderFloat2 center;
    float color[4];
    ShaderFloat2 clipX;  // left and right edge, same units as position
    float alpha;
    float reserved;
};

// Audio graph uniform block (fragment buffer 1 of the audio graph pipeline; buffer 2 holds the
// display amplitudes, 16384 floats).
struct AudioGraphUniforms {
    ShaderFloat2 position;  // frame origin times zoom
    ShaderFloat2 size;      // frame size times zoom
    float color[4];
    uint32_t length;  // valid amplitudes
    int32_t offset;   // first amplitude shown at the left edge
    int32_t trim;     // amplitudes left out at the end
    int32_t pan;      // waveform shift to the right, in the units of `size`
    uint32_t fadeInBitmask;
    uint32_t fadeOutBitmask;
    ShaderFloat2 gridSpacing;    // times zoom; 0 draws no lines
    ShaderFloat2 gridThickness;  // not scaled
    float reserved[2];
};

static_assert(sizeof(SplineUniforms) == 64);
static_assert(offsetof(SplineUniforms, position) == 0);
static_assert(offsetof(SplineUniforms, size) == 8);
static_assert(offsetof(SplineUniforms, scaleNorm) == 16);
static_assert(offsetof(SplineUniforms, center) == 24);
static_assert(offsetof(SplineUniforms, color) == 32);
static_assert(offsetof(SplineUniforms, clipX) == 48);
static_assert(offsetof(SplineUniforms, alpha) == 56);
static_assert(sizeof(AudioGraphUniforms) == 80);
static_assert(offsetof(AudioGraphUniforms, position) == 0);
static_assert(offsetof(AudioGraphUniforms, size) == 8);
static_assert(offsetof(AudioGraphUniforms, color) == 16);
static_assert(offsetof(AudioGraphUniforms, length) == 32);
static_assert(offsetof(AudioGraphUniforms, offset) == 36);
static_assert(offsetof(AudioGraphUniforms, trim) == 40);
static_assert(offsetof(AudioGraphUniforms, pan) == 44);
static_assert(offsetof(AudioGraphUniforms, fadeInBitmask) == 48);
static_assert(offsetof(AudioGraphUniforms, fadeOutBitmask) == 52);
static_assert(offsetof(AudioGraphUniforms, gridSpacing) == 56);
static_assert(offsetof(AudioGraphUniforms, gridThickness) == 64);

namespace shader_binding {
// spline: vertices (float4 each), transform, texture coordinates (float4 each: corner u, v, kind
// 0 curve / 1 handle / 2 grid or dashed); fragment 1: spline uniform block
constexpr uint32_t kSplineVertices = 0, kSplineTransform = 1, kSplineTexCoords = 2, kSplineUniforms = 1;
// audio graph: six-vertex record, transform; fragment 1: audio graph uniforms, 2: amplitudes
constexpr uint32_t kAudioGraphUniforms = 1, kAudioGraphAmplitudes = 2;
constexpr uint32_t kAudioGraphMaxSamples = 16384;
}  // namespace shader_binding
