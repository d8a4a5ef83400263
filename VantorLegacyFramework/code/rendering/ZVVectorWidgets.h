// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a renderer's vector-style provider answers: per style a shader buffer, a layer count and a
// shader rectangle; per icon its model vertices, vertex count and three default colours; one
// maximum line thickness. The renderer of this system supplies none (its vectorWidgets() is
// null), so the vector forms of the widgets keep their buffers but draw nothing.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ShaderTypes.h"
#include "ZVMetalViewRenderer.h"
#include "gpu/Gpu.h"

class ZVVectorWidgets {
public:
    virtual ~ZVVectorWidgets() = default;

    virtual std::shared_ptr<platform::gpu::Buffer> getVectorShaderBufferWithWidgetStyle(const std::string& style,
                                                                                        platform::gpu::Device& device) = 0;
    virtual int32_t getNumVectorShaderLayersWithWidgetStyle(const std::string& style) = 0;
    virtual float getMaxThickness() = 0;
    virtual std::array<int32_t, 4> getShaderRectWithWidgetStyle(const std::string& style) = 0;

    // Icons: vertex buffers of 16 bytes a vertex (x and y in the unit square), vertex count, colours.
    virtual std::shared_ptr<platform::gpu::Buffer> getIconVerticesWithWidgetIcon(const std::string& icon,
                                                                                 platform::gpu::Device& device) = 0;
    virtual int64_t getIconLengthWithWidgetIcon(const std::string& icon) = 0;
    virtual std::array<float, 4> getIconColorInactiveWithWidgetIcon(const std::string& icon) = 0;
    virtual std::array<float, 4> getIconColorWithWidgetIcon(const std::string& icon) = 0;
    virtual std::array<float, 4> getIconColorDisabledWithWidgetIcon(const std::string& icon) = 0;

    // The provider of a renderer; none without a renderer.
    static ZVVectorWidgets* of(const ZVMetalViewRenderer* renderer) {
        return renderer ? static_cast<ZVVectorWidgets*>(renderer->vectorWidgets()) : nullptr;
    }
};

// The frame and style part of a vector widget's uniform record at zoom z: position, size and their
// reciprocals, the style's line thickness (2 pixels at the least) and its layer count. The value
// and alpha fields are the widget's own.
inline void zvSetVectorFrameUniforms(WidgetUniforms& u, const CGRect& frame, float z, ZVVectorWidgets* provider,
                                     const std::string& style) {
    u.position = {float(frame.origin.x) * z, float(frame.origin.y) * z};
    u.size = {float(frame.size.width) * z, float(frame.size.height) * z};
    u.scaleNorm = {1 / u.size.x, 1 / u.size.y};
    u.thickness = std::max((provider ? provider->getMaxThickness() : 0.0f) * z, 2.0f);
    u.thicknessNorm = u.thickness / u.size.y;
    u.zoom = z;
    u.layerCount = provider ? provider->getNumVectorShaderLayersWithWidgetStyle(style) : 0;
}
