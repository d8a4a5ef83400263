// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVAudioGraphWidget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ZVLog.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"

using namespace platform::gpu;

namespace {

// Draws a block of audio samples as a graph on a single quad, with the shader reading amplitudes
// from a buffer. setAudio() and setAudioGain() recompute a CPU-side amplitude array, while the
// other setters store shader parameters. Nothing reaches the GPU buffers until
// refreshBeforeRender() copies pending changes into the buffer pair of the frame slot about to be
// drawn. render() then binds that same slot. The two slots have separate refresh flags, so each
// change is copied once into each of them.
constexpr int kSteps = 8191;

// sqrt(q / 8191) for q = 0..8191, kept to six significant digits.
const std::array<float, kSteps + 1>& squareRoots() {
    // Built on the first call and shared by every widget afterwards; C++ guarantees that
    // initialising a local static is thread-safe.
    static const std::array<float, kSteps + 1> table = [] {
        std::array<float, kSteps + 1> t{};
        char text[32];
        for (int q = 0; q <= kSteps; ++q) {
            // Printing and parsing back does the rounding: q = 1 gives 0.0110492. Both calls use
            // the same locale's decimal point, so the text reads back correctly.
            std::snprintf(text, sizeof text, "%.6g", std::sqrt(double(q) / kSteps));
            t[size_t(q)] = std::strtof(text, nullptr);
        }
        return t;
    }();
    return table;
}

}  // namespace

ZVAudioGraphWidget::ZVAudioGraphWidget(WipRef wip) : ZVWidget(std::move(wip)) {}

ZVAudioGraphWidget::~ZVAudioGraphWidget() {
    // The owner is set only once a vertex slot has been obtained, so a widget whose setup failed
    // earlier releases nothing. If the renderer is already gone, there is nowhere to return the
    // slot.
    if (auto r = slotOwner_.lock()) r->releaseSixVertexBuffer(buffer_);
}

std::shared_ptr<ZVWidget> ZVAudioGraphWidget::create(const ZVAttributes& attributes, ZVMetalViewRenderer* renderer, WipRef wip) {
    auto w = std::make_shared<ZVAudioGraphWidget>(std::move(wip));
    w->initWithXMLAttributes(attributes, renderer);
    w->setValue(0);
    if (!w->makeBuffers(renderer)) {
        zvLog("!!! Couldn't create the audio graph buffers (path='%s')", w->absolutePath().c_str());
        return nullptr;
    }
    return w;
}

bool ZVAudioGraphWidget::makeBuffers(ZVMetalViewRenderer* renderer) {
    auto device = renderer ? renderer->device() : nullptr;
    if (!device) return false;
    buffer_ = renderer->instantiateSixVertexBuffer();
    if (!buffer_) return false;
    // A weak reference, so the widget does not keep its renderer alive.
    slotOwner_ = renderer->weak_from_this();
    // The renderer has no vector-style provider, so the colour stays zero.
    const AudioGraphUniforms block{};
    for (int i = 0; i < 2; ++i) {
        uniformBuffer_[i] = device->makeBuffer(&block, sizeof block, ResourceCPUCacheModeWriteCombined);
        if (!uniformBuffer_[i]) return false;
        uniformBuffer_[i]->setLabel("AudioGraph Uniform");
        audioBuffer_[i] = device->makeBuffer(size_t(kMaxSamples) * sizeof(float), ResourceCPUCacheModeWriteCombined);
        if (!audioBuffer_[i]) return false;
        audioBuffer_[i]->setLabel("AudioGraph Audio");
    }
    // Sized last, after all GPU buffers exist. Until then the arrays are empty, which makes
    // setAudio() and applyGain() return early.
    rawAudio_.assign(size_t(kMaxSamples), 0.0f);
    amplitudes_.assign(size_t(kMaxSamples), 0.0f);
    return true;
}

// --- samples ----------------------------------------------------------------------------------

void ZVAudioGraphWidget::setAudio(const float* samples, int n) {
    if (rawAudio_.empty()) return;
    // A null pointer or a negative count gives an empty graph, and samples beyond kMaxSamples are
    // dropped.
    n = samples ? std::clamp(n, 0, kMaxSamples) : 0;
    // The raw samples are kept so that a later gain change starts from them and not from
    // amplitudes already scaled.
    if (n > 0) std::copy(samples, samples + n, rawAudio_.begin());
    length_ = n;
    applyGain();
}

void ZVAudioGraphWidget::setAudioGain(float gain) {
    gain_ = gain;
    applyGain();
}

// Turns each raw sample into a signed square-root amplitude, which lifts quiet passages. At gain 1
// a sample of 0.25 maps to index 2048 and is stored as about -0.50003.
void ZVAudioGraphWidget::applyGain() {
    if (amplitudes_.empty()) return;
    const auto& roots = squareRoots();
    for (int k = 0; k < length_; ++k) {
        const float s = rawAudio_[size_t(k)];
        float m = gain_ * std::fabs(s);
        // A NaN sample or gain shows as silence.
        m = m > 0 ? std::min(m, 1.0f) : 0.0f;
        // The clamp above keeps m within 0 to 1, so the index stays within 0 to 8191, the table's
        // bounds.
        const float a = roots[size_t(std::lround(m * kSteps))];
        // The sign is inverted: positive samples are stored as negative amplitudes.
        amplitudes_[size_t(k)] = s < 0 ? a : -a;
    }
    markAudio();
}

void ZVAudioGraphWidget::setAudioOffset(int offset) {
    offset_ = offset;
    markAudio();
}

void ZVAudioGraphWidget::setAudioTrim(int trim) {
    trim_ = trim;
    markAudio();
}

void ZVAudioGraphWidget::setAudioPan(int pan) {
    pan_ = pan;
    markAudio();
}

void ZVAudioGraphWidget::setGrid(bool, float xSpacing, float ySpacing, float xThickness, float yThickness) {
    gridXSpacing_ = xSpacing, gridYSpacing_ = ySpacing;
    gridXThickness_ = xThickness, gridYThickness_ = yThickness;
    // Grid values live in the uniforms written by updateBuffers(), so this requests that refresh
    // and not the audio one.
    refreshBuffers();
}

// --- frames -----------------------------------------------------------------------------------

void ZVAudioGraphWidget::configure(ZVMetalViewRenderer* renderer) {
    refreshBuffers();
    ZVWidget::configure(renderer);
}

void ZVAudioGraphWidget::updateBuffers(uint64_t i) {
    if (i >= 2 || !buffer_ || !uniformBuffer_[i]) return;
    auto* quad = static_cast<SixVertexRecord*>(buffer_->data(i));
    if (!quad) return;
    // Lowered only after the checks above, so a refresh that could not run stays pending for the
    // next frame.
    refreshBuffer_[i] = false;
    // The zoom stays 1 when there is no renderer or view.
    double z = 1.0;
    if (auto r = renderer())
        if (auto view = r->metalView()) z = view->zoomScale();
    const CGRect f = frame();
    auto* u = static_cast<AudioGraphUniforms*>(uniformBuffer_[i]->contents());
    // The uniforms hold zoomed coordinates, while the vertices below keep the unscaled frame. At
    // zoom 2 an origin of 10 is written here as 20 but stays 10 in the quad.
    u->position = ShaderFloat2{float(f.origin.x * z), float(f.origin.y * z)};
    u->size = ShaderFloat2{float(f.size.width * z), float(f.size.height * z)};
    u->gridSpacing = ShaderFloat2{float(gridXSpacing_ * z), float(gridYSpacing_ * z)};
    // Line thickness is not multiplied by the zoom, unlike the spacing.
    u->gridThickness = ShaderFloat2{gridXThickness_, gridYThickness_};
    const float l = float(f.origin.x), t = float(f.origin.y), r = float(f.origin.x + f.size.width),
                b = float(f.origin.y + f.size.height), zp = realZPosition();
    // Two triangles sharing the diagonal from top right to bottom left: corners 0 to 2 cover the
    // top left half and 3 to 5 the bottom right.
    const float xs[6] = {l, r, l, r, l, r}, ys[6] = {t, t, b, t, b, b};
    for (int k = 0; k < 6; ++k) quad->vertices[k].x = xs[k], quad->vertices[k].y = ys[k], quad->vertices[k].z = zp;
}

void ZVAudioGraphWidget::updateAudio(uint64_t i) {
    if (i >= 2 || !audioBuffer_[i] || !uniformBuffer_[i]) return;
    refreshAudio_[i] = false;
    // Entries past the length keep what they held; the shader reads only `length` of them.
    std::memcpy(audioBuffer_[i]->contents(), amplitudes_.data(), size_t(length_) * sizeof(float));
    auto* u = static_cast<AudioGraphUniforms*>(uniformBuffer_[i]->contents());
    // Written in the same refresh as the samples, so the slot's length matches the data just
    // copied.
    u->length = uint32_t(length_);
    u->offset = offset_;
    u->trim = trim_;
    u->pan = pan_;
}

void ZVAudioGraphWidget::refreshBeforeRender(uint64_t i) {
    if (i < 2) {
        // Only the slot about to be drawn is touched; the other keeps its flags until its own
        // turn.
        if (refreshBuffer_[i]) updateBuffers(i);
        if (refreshAudio_[i]) updateAudio(i);
    }
    ZVWidget::refreshBeforeRender(i);
}

void ZVAudioGraphWidget::render(uint64_t i, RenderCommandEncoder* encoder, const CGRect& viewFrame) {
    // The base class draws first, so the graph's own draw call comes after it.
    ZVWidget::render(i, encoder, viewFrame);
    // A parent skips hidden children; a hidden root skips itself.
    if (isHidden() || i >= 2 || !encoder || !buffer_ || !uniformBuffer_[i]) return;
    auto r = renderer();
    if (!r || !r->audioGraphRenderPipeline()) return;
    const auto& pipeline = r->audioGraphRenderPipeline();
    r->usePipeline(encoder, pipeline);
    namespace sb = shader_binding;
    // The quad sits at an offset inside its vertex buffer, so the offset must be bound with it.
    encoder->setVertexBuffer(buffer_->buffer(i), buffer_->vertexBufferOffset(), sb::kQuadRecord);
    encoder->setVertexBuffer(r->transformBuffer(i), 0, sb::kQuadTransform);
    encoder->setFragmentBuffer(uniformBuffer_[i], 0, sb::kAudioGraphUniforms);
    encoder->setFragmentBuffer(audioBuffer_[i], 0, sb::kAudioGraphAmplitudes);
    encoder->drawPrimitives(PrimitiveType::Triangle, 0, 6, 1);
}
