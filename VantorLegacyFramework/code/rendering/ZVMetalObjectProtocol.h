// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a renderer draws: widgets, textured and fixed-colour rectangles, the depth-test element.
// Each frame the renderer calls refreshBeforeRender on every root and then render; objects skip
// themselves when hidden and apply their own alpha.

#include <cstdint>

#include "ZVGeometry.h"

namespace platform::gpu {
class RenderCommandEncoder;
}
class ZVMetalView;
class ZVMetalViewRenderer;

class ZVMetalObjectProtocol {
public:
    virtual ~ZVMetalObjectProtocol() = default;
    virtual bool isHidden() const = 0;
    virtual double alpha() const = 0;
    virtual void refreshBeforeRender(uint64_t frameIndex) = 0;
    virtual void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) = 0;

    // Optional operations: an object answers whether it takes them.
    virtual bool respondsToConfigure() const { return false; }
    virtual void configure(ZVMetalViewRenderer* /*renderer*/) {}
    virtual bool respondsToReshape() const { return false; }
    virtual void reshape(ZVMetalView* /*view*/, ZVMetalViewRenderer* /*renderer*/) {}
};
