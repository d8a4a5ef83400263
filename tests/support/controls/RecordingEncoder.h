// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An encoder that draws nothing and records the draw calls with the buffers bound at slot 0 and
// the pipeline in use, for tests of drawing order.

#include <memory>
#include <vector>

#include "gpu/Gpu.h"

// Remembers the latest pipeline and slot 0 buffer and copies both into a Draw at each
// drawPrimitives call, so draws keeps the calls in the order they were issued, each with the state
// it was issued under. The remaining calls are accepted and ignored.
class RecordingEncoder : public platform::gpu::RenderCommandEncoder {
public:
    struct Draw {
        // Plain pointers that don't keep the objects alive; they serve to compare identity.
        const platform::gpu::Buffer* vertices;
        const platform::gpu::RenderPipelineState* pipeline;
        uint32_t start, count;
    };
    std::vector<Draw> draws;
    int pipelineSwitches = 0;

    void setLabel(std::string) override {}
    void setRenderPipelineState(std::shared_ptr<const platform::gpu::RenderPipelineState> s) override {
        pipeline_ = s.get();
        // Counts calls, not changes: setting A, A, B gives 3.
        ++pipelineSwitches;
    }
    void setDepthStencilState(std::shared_ptr<const platform::gpu::DepthStencilState>) override {}
    void setVertexBuffer(std::shared_ptr<const platform::gpu::Buffer> b, size_t, uint32_t index) override {
        // Buffers at other slots leave the recorded one untouched.
        if (index == 0) vertices_ = b.get();
    }
    void setVertexBytes(const void*, size_t, uint32_t) override {}
    void setFragmentBuffer(std::shared_ptr<const platform::gpu::Buffer>, size_t, uint32_t) override {}
    void setFragmentBytes(const void*, size_t, uint32_t) override {}
    void setFragmentTexture(std::shared_ptr<const platform::gpu::Texture>, uint32_t) override {}
    void setFragmentSamplerState(std::shared_ptr<const platform::gpu::SamplerState>, uint32_t) override {}
    void setViewport(const platform::gpu::Viewport&) override {}
    void setCullMode(platform::gpu::CullMode) override {}
    void setFrontFacingWinding(platform::gpu::Winding) override {}
    void drawPrimitives(platform::gpu::PrimitiveType, uint32_t start, uint32_t count, uint32_t) override {
        // Either pointer is null if nothing was bound before the draw.
        draws.push_back(Draw{vertices_, pipeline_, start, count});
    }
    void endEncoding() override {}

private:
    const platform::gpu::Buffer* vertices_ = nullptr;
    const platform::gpu::RenderPipelineState* pipeline_ = nullptr;
};
