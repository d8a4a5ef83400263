#pragma once
// What a renderer's vector-style provider answers: per style a shader buffer, a layer count and a
// shader rectangle; per icon its model vertices, vertex count and three default colours; one
// maximum line thickness. The renderer of this system supplies none (its vectorWidgets() is
// null), so the vector forms of the widgets keep their buffers but draw nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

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
