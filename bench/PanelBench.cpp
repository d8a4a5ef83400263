// SPDX-License-Identifier: GPL-3.0-or-later
// One frame of a full modular panel: 150 knobs, 30 switches, 150 jacks (with their socket
// images) and 40 cables on five module faceplates, loaded from a layout with the control tests'
// painted atlases and seen whole (1024 x 1200 view at a quarter zoom). The argument is how many
// knobs get a new value every frame (0: a still panel; 150: every knob moving, as under
// modulation or a preset change).
//
// Reported per frame: the refresh alone (value updates, then every widget's refresh for the
// frame index); the refresh plus the draw calls recorded into a command encoder (making and
// dropping the frame's command buffer is not part of it); and, for reference, the whole frame
// drawn by the CPU rasterizer (mostly the rasterizer's time).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PanelRig.h"

namespace {

constexpr int kColumns = 15, kKnobRows = 10, kSwitchRows = 2, kJackRows = 10, kCables = 40;
constexpr double kPitch = 270, kLeft = 40;

std::string element(const char* fmt, double a, double b, int n) {
    char line[400];
    std::snprintf(line, sizeof line, fmt, n, a, b);
    return line;
}

std::string panelLayout() {
    std::string l = R"(<UI><View name="panel" x="0" y="0" width="4247" height="9319">)"
                    R"(<FixedColorView name="rack" x="0" y="0" width="4247" height="4800" color="#1E2024"/>)";
    for (int m = 0; m < 5; ++m)
        l += element(R"(<FixedColorView name="face%d" x="%g" y="%g" width="800" height="4700" color="#626873"/>)", 30 + 810 * m, 20, m);
    int n = 0;
    for (int r = 0; r < kKnobRows; ++r)
        for (int c = 0; c < kColumns; ++c, ++n)
            l += element(R"(<Knob name="knob%d" x="%g" y="%g" width="192" height="192" imagePatternName="knobt_%%d.png" )"
                         R"(maximumImageIndex="31" centerImageIndex="16"/>)",
                         kLeft + kPitch * c + 39, 40 + 220 * r, n);
    n = 0;
    for (int r = 0; r < kSwitchRows; ++r)
        for (int c = 0; c < kColumns; ++c, ++n)
            l += element(c % 2 ? R"(<Switch name="switch%d" x="%g" y="%g" width="96" height="160" imagePatternName="sel_%%@.png" imageValues="0;1;2;3" maximumValue="3"/>)"
                               : R"(<Switch name="switch%d" x="%g" y="%g" width="96" height="160" imagePatternName="toggle_%%@.png" imageValues="off;on"/>)",
                         kLeft + kPitch * c + 87, 2260 + 180 * r, n);
    n = 0;
    for (int r = 0; r < kJackRows; ++r)
        for (int c = 0; c < kColumns; ++c, ++n) {
            const double x = kLeft + kPitch * c + 55, y = 2660 + 200 * r;
            l += element(R"(<Image name="socket%d" imageName="jack_socket.png" x="%g" y="%g" width="160" height="160"/>)", x, y, n);
            l += element(n % 2 ? R"(<Jack name="jack%d" type="input" x="%g" y="%g" width="128" height="128"/>)"
                               : R"(<Jack name="jack%d" type="output" x="%g" y="%g" width="128" height="128"/>)",
                         x + 16, y + 16, n);
        }
    l += R"(<View name="wires_shadow" x="0" y="0" width="4247" height="9319"/>)"
         R"(<View name="wires_background" x="0" y="0" width="4247" height="9319"/>)"
         R"(<WireView name="wires_body" x="0" y="0" width="4247" height="9319"/>)"
         "</View></UI>";
    return l;
}

struct FullPanel {
    PanelRig rig{panelLayout(), 1024, 1200, 0.25};
    std::vector<std::shared_ptr<ZVKnobWidget>> knobs;
    int switches = 0, jacks = 0;

    FullPanel() {
        for (int k = 0; k < kColumns * kKnobRows; ++k)
            if (auto knob = rig.widget<ZVKnobWidget>("knob" + std::to_string(k))) knobs.push_back(knob);
        for (int k = 0; k < kColumns * kSwitchRows; ++k) switches += rig.widget<ZVSwitchWidget>("switch" + std::to_string(k)) != nullptr;
        std::vector<std::shared_ptr<ZVJackWidget>> js;
        for (int k = 0; k < kColumns * kJackRows; ++k)
            if (auto j = rig.widget<ZVJackWidget>("jack" + std::to_string(k))) js.push_back(j);
        jacks = int(js.size());
        // Outputs (even jacks) to inputs (odd jacks) across the panel, in every cable colour.
        if (js.size() == size_t(kColumns * kJackRows))
            for (int k = 0; k < kCables; ++k) {
                auto& from = *js[size_t(2 * k)];
                auto& to = *js[size_t(((k * 23 + 31) % 75) * 2 + 1)];
                rig.connect(from, to, cablefixtures::kColours[k % 7].first);
            }
        rig.draw();
        rig.draw();
    }
    bool complete() const {
        return knobs.size() == size_t(kColumns * kKnobRows) && switches == kColumns * kSwitchRows &&
               jacks == kColumns * kJackRows && rig.cables.size() == size_t(kCables);
    }
    void turn(int64_t count, uint64_t frame) {
        for (int64_t k = 0; k < count && size_t(k) < knobs.size(); ++k)
            knobs[size_t(k)]->setNewRatioValue(std::fmod(0.37 * double(k) + 0.013 * double(frame), 1.0));
    }
    void refresh(uint64_t i) {
        for (auto& [name, root] : rig.renderer->rootWidgets()) root->refreshBeforeRender(i);
    }
    void record(uint64_t i, platform::gpu::RenderCommandEncoder* encoder, const CGRect& viewFrame) {
        rig.renderer->setCurrentRenderPipeline(nullptr);
        for (auto& [name, root] : rig.renderer->rootWidgets()) root->render(i, encoder, viewFrame);
    }
};

void BM_PanelRefresh(benchmark::State& state) {
    FullPanel p;
    if (!p.complete()) state.SkipWithError("the panel is incomplete");
    uint64_t frame = 0;
    for (auto _ : state) {
        p.turn(state.range(0), frame);
        p.refresh(frame & 1);
        ++frame;
    }
}
BENCHMARK(BM_PanelRefresh)->Arg(0)->Arg(150)->Unit(benchmark::kMicrosecond);

void BM_PanelRefreshAndRecord(benchmark::State& state) {
    using namespace platform::gpu;
    FullPanel p;
    if (!p.complete()) state.SkipWithError("the panel is incomplete");
    auto queue = p.rig.device->newCommandQueue();
    auto td = TextureDescriptor::texture2D(PixelFormat::BGRA8Unorm, 64, 64, false);
    td.usage = TextureUsageRenderTarget;
    auto target = p.rig.device->makeTexture(td);
    const CGRect viewFrame = p.rig.view->contentRect();
    uint64_t frame = 0;
    for (auto _ : state) {
        // The frame's command buffer and encoder are the renderer's, made and dropped untimed.
        state.PauseTiming();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        auto cb = queue->commandBuffer();
        auto enc = cb->renderCommandEncoder(pass);
        state.ResumeTiming();
        p.turn(state.range(0), frame);
        p.refresh(frame & 1);
        p.record(frame & 1, enc.get(), viewFrame);
        state.PauseTiming();
        enc->endEncoding();
        enc.reset();
        cb.reset();
        state.ResumeTiming();
        ++frame;
    }
}
BENCHMARK(BM_PanelRefreshAndRecord)->Arg(0)->Arg(150)->Unit(benchmark::kMicrosecond);

void BM_PanelFrameRasterized(benchmark::State& state) {
    FullPanel p;
    if (!p.complete()) state.SkipWithError("the panel is incomplete");
    uint64_t frame = 0;
    for (auto _ : state) {
        p.turn(state.range(0), frame++);
        p.rig.view->display();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PanelFrameRasterized)->Arg(0)->Arg(150)->Unit(benchmark::kMillisecond);

}  // namespace
