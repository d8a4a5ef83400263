// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A block of audio samples (up to 16384) shown as a waveform inside the frame. The CPU only turns
// the samples into display amplitudes; the audio graph pipeline's fragment function draws the
// waveform, grid and colour per pixel over one quad covering the frame.
//
// Each frame slot has its own uniform block and amplitude buffer. Changes are kept on the CPU and
// copied into a slot only while a frame of that slot is being prepared, so new values never reach
// a frame that is still being drawn from the other slot.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ZVBufferPools.h"
#include "ZVWidget.h"
#include "gpu/Gpu.h"
#include "shaders/ShaderTypes.h"

class ZVAudioGraphWidget : public ZVWidget {
public:
    static constexpr int kMaxSamples = int(shader_binding::kAudioGraphMaxSamples);

    explicit ZVAudioGraphWidget(WipRef wip = {});
    ~ZVAudioGraphWidget() override;
    // The widget of an "AudioGraph" element; none when the renderer has no device or a GPU buffer
    // cannot be made.
    static std::shared_ptr<ZVWidget> create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip);

    // Copies up to 16384 samples (a negative count, or no samples, counts as 0) and maps them.
    void setAudio(const float* samples, int length);
    void setAudioGain(float gain);
    // Display amplitude of every given sample: sqrt(gain * |s|) limited to 1, on 8192 steps,
    // negative for positive samples (drawn upwards).
    void applyGain();
    void setAudioOffset(int offset);
    void setAudioTrim(int trim);
    void setAudioPan(int pan);
    // The flag is not used.
    void setGrid(bool enabled, float xSpacing, float ySpacing, float xThickness, float yThickness);

    float gain() const { return gain_; }
    int length() const { return length_; }
    int offset() const { return offset_; }
    int trim() const { return trim_; }
    int pan() const { return pan_; }
    float gridXSpacing() const { return gridXSpacing_; }
    float gridYSpacing() const { return gridYSpacing_; }
    float gridXThickness() const { return gridXThickness_; }
    float gridYThickness() const { return gridYThickness_; }
    bool isVector() const { return true; }
    const std::string& vectorStyle() const { return vectorStyle_; }
    ZVColor color() const { return color_; }
    void setColor(const ZVColor& c) { color_ = c; }
    const std::shared_ptr<ZVPooledMTLBuffer>& buffer() const { return buffer_; }
    std::shared_ptr<platform::gpu::Buffer> uniformBuffer(uint64_t i) const { return i < 2 ? uniformBuffer_[i] : nullptr; }
    std::shared_ptr<platform::gpu::Buffer> audioBuffer(uint64_t i) const { return i < 2 ? audioBuffer_[i] : nullptr; }

    void refreshBuffers() override { refreshBuffer_ = {true, true}; }
    void updateBuffers(uint64_t frameIndex);
    void framesUpdated() override { refreshBuffers(); }
    void configure(ZVMetalViewRenderer* renderer) override;
    void refreshBeforeRender(uint64_t frameIndex) override;
    void render(uint64_t frameIndex, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) override;

private:
    bool makeBuffers(ZVMetalViewRenderer* renderer);
    void markAudio() { refreshAudio_ = {true, true}; }
    void updateAudio(uint64_t frameIndex);

    std::string vectorStyle_ = "rect_foreground";
    std::shared_ptr<ZVPooledMTLBuffer> buffer_;
    std::weak_ptr<ZVMetalViewRenderer> slotOwner_;
    std::array<std::shared_ptr<platform::gpu::Buffer>, 2> uniformBuffer_, audioBuffer_;
    std::vector<float> rawAudio_;    // the samples last given
    std::vector<float> amplitudes_;  // their display amplitudes, copied into each slot at its frame
    std::array<bool, 2> refreshBuffer_{false, false};  // quad and frame fields of the uniform block
    std::array<bool, 2> refreshAudio_{false, false};   // amplitudes, length, offset, trim and pan
    float gain_ = 1.0f;
    int length_ = 0;
    int offset_ = 0, trim_ = 0, pan_ = 0;
    float gridXSpacing_ = 0, gridYSpacing_ = 0, gridXThickness_ = 0, gridYThickness_ = 0;
    ZVColor color_;
};
