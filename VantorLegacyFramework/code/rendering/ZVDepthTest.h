// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An invisible member of the widget tree that switches depth testing on for everything drawn
// after it in the frame: at its turn in the draw order it sets its depth-stencil state (its
// compare function, depth writes on) on the encoder.

#include "ZVWidget.h"
#include "gpu/Gpu.h"

class ZVDepthTest : public ZVWidget {
public:
    explicit ZVDepthTest(WipRef wip = {});
    // Reads only `compare`; the common widget attributes are not read.
    static std::shared_ptr<ZVWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);
    // "Less" 1, "LessEqual" 3, "Equal" 2, "NotEqual" 5, "Greater" 4, "GreaterEqual" 6, "Never" 0,
    // anything else 7.
    static uint64_t compareFunctionForName(const std::string* name);

    uint64_t compareFuction() const { return compareFuction_; }
    const std::shared_ptr<platform::gpu::DepthStencilState>& depthState() const { return depthState_; }

    bool isHidden() const override { return false; }
    double alpha() const override { return 1.0; }
    void configure(ZVMetalViewRenderer* renderer) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

private:
    uint64_t compareFuction_ = 7;
    std::shared_ptr<platform::gpu::DepthStencilState> depthState_;
};

// A named container for the MIDI-learn overlays; nothing of its own.
class ZVMidiLearnPanel : public ZVWidget {
public:
    using ZVWidget::ZVWidget;
    static std::shared_ptr<ZVWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
        auto w = std::make_shared<ZVMidiLearnPanel>(std::move(wip));
        w->initWithXMLAttributes(attributes, renderer);
        return w;
    }
};
