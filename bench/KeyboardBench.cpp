// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard touch engine under a ten-finger glissando: ten fingers slide together across the
// keys of a 4-octave keyboard (a key change every ten moves per finger), with MPE output, poly and
// channel pressure on, so every move computes expression, pitch bend and pressure and slides send
// the controller-84 note pair. The engine facade is the product's, over an in-memory MIDI system;
// its message queue is emptied between sweeps (the render thread's part, not timed).
//
// Reported: time per touch event (one finger's move, began or lift, delivered through the touch
// driver, which adds its own small share).
//
// The keyboard frame: a full 88-key scale keyboard (all twelve notes, every key shown, shadows,
// labels, pressure bars and glows) loaded from a layout with the painted test atlas, ten keys
// held with their pressure changing every frame. Reported: the keyboard's own per-frame work
// (pressure updates, refresh, then its draw calls recorded into a command encoder; making and
// dropping the frame's command buffer and the rasterizer's work are not part of it) and, for
// reference, the whole frame drawn by the CPU rasterizer.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CorvanGraph.h"
#include "KeyboardScene.h"
#include "KeyboardScreen.h"
#include "MidiMemoryBackend.h"
#include "SoundDevice.h"
#include "Vizer.h"
#include "ZVEngineFacade.h"
#include "ZVKeyboardGestureRecognizer.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "ui/gestures/TouchDriver.h"

namespace {

constexpr double kKeyWidth = 40, kKeyHeight = 100;
constexpr int kFirstNote = 36, kKeys = 48, kFingers = 10;

class BenchKeyboard : public ZVWidget, public ZVKeyboardTouchTarget {
public:
    Vizer* vizer = nullptr;
    int noteIndexWithPoint(CGPoint p, float* velocity, float* fraction) override {
        *velocity = 0;
        *fraction = 0;
        if (!(p.y >= 0 && p.y < kKeyHeight && p.x >= 0 && p.x < kKeys * kKeyWidth)) return -1;
        const int key = static_cast<int>(p.x / kKeyWidth);
        *fraction = static_cast<float>((p.x - (key + 0.5) * kKeyWidth) / kKeyWidth);
        *velocity = verticalValueWithPoint(p, kFirstNote + key);
        return kFirstNote + key;
    }
    float verticalValueWithPoint(CGPoint p, int) override {
        return static_cast<float>(std::min(1.0, std::max(0.0, (kKeyHeight - p.y) / kKeyHeight)));
    }
    void voiceOn(int v, float n, float vel) override { vizer->voiceOn(v, n, vel); }
    void voiceOff(int v) override { vizer->voiceOff(v); }
    void noteForVoice(int v, float n) override { vizer->noteForVoice(v, n); }
    void pressureForVoice(int v, float x) override { vizer->pressureForVoice(v, x); }
    void timbreForVoice(int v, float x) override { vizer->timbreForVoice(v, x); }
    void angleForVoice(int v, float x) override { vizer->angleForVoice(v, x); }
    void allVoicesOff() override { vizer->allVoicesOff(); }
    void displayPressure(float, int, int, int) override {}
    void resetPressureDisplay(int) override {}
};

class BenchDevice : public SoundDevice {};

void BM_TenFingerGlissando(benchmark::State& state) {
    char pattern[] = "/tmp/corvan-kbbench-XXXXXX";
    const std::string root = mkdtemp(pattern) ? pattern : "/tmp/corvan-kbbench";
    for (const char* sub : {"/res", "/app", "/shared", "/caches"}) std::filesystem::create_directories(root + sub);
    {
        auto midiSystem = std::make_shared<MidiMemoryBackend>();
        ScopedMidiBackend useMidi(midiSystem);
        BenchDevice device;
        auto graph = std::make_unique<CorvanGraph>();
        auto vizer = std::make_unique<Vizer>(&device, graph.get(), ".crvs", ".crvp", "Corvan", false, root + "/res/",
                                             root + "/app/", root + "/shared/", root + "/caches/");
        device.setVizer(vizer.get());
        graph->createSignalPath();
        vizer->setPowered(true);
        vizer->setSendNotes(true);
        vizer->setSendPolyPressure(true);
        vizer->setSendChannelPressure(true);
        vizer->setMidiOutputChannel(17);

        platform::ui::TouchDriver driver;
        auto screen = std::make_shared<KeyboardScreen>(vizer.get());
        auto keyStates = std::make_shared<ZVKeyboardKeyStates>();
        auto keyboard = std::make_shared<BenchKeyboard>();
        keyboard->vizer = vizer.get();
        keyboard->prepareForUseWithFrame(CGRectMake(0, 0, kKeys * kKeyWidth, kKeyHeight));
        auto engine = std::make_shared<ZVKeyboardGestureRecognizer>(keyStates);
        platform::ui::SimpleView view(platform::ui::Rect{{0, 0}, kKeys * kKeyWidth, kKeyHeight});
        view.addGestureRecognizer(engine);
        driver.addView(&view);
        engine->setUip(screen);
        engine->setWidget(keyboard);
        keyStates->setKeyboardWidget(keyboard);

        std::vector<platform::ui::Point> starts;
        for (int f = 0; f < kFingers; ++f) starts.push_back({(f + 0.5) * kKeyWidth, 30.0 + 4 * f});
        constexpr int kSteps = 300;  // 30 keys to the right, four points a move
        std::vector<std::pair<platform::ui::TouchDriver::TouchId, platform::ui::Point>> moves(kFingers);
        int64_t events = 0;
        for (auto _ : state) {
            const auto ids = driver.down(starts);
            for (int step = 1; step <= kSteps; ++step) {
                for (int f = 0; f < kFingers; ++f)
                    moves[static_cast<size_t>(f)] = {ids[static_cast<size_t>(f)],
                                                     {starts[static_cast<size_t>(f)].x + 4.0 * step,
                                                      starts[static_cast<size_t>(f)].y + (step % 20)}};
                driver.move(moves);
            }
            driver.up(ids);
            events += kFingers * (kSteps + 2);
            state.PauseTiming();
            graph->checkSynthMessages();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(events);
        state.counters["per_touch_event"] =
            benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        driver.removeView(&view);
        vizer->deactivate();
        graph.reset();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
BENCHMARK(BM_TenFingerGlissando)->Unit(benchmark::kMillisecond);

struct FullScaleKeyboard {
    static constexpr double kWidth = 88 * 40;
    keyboard_scene::Scene scene;
    FullScaleKeyboard() : scene(layout(), kWidth, 160) {
        scene.draw();  // configure and lay out
        for (int k = 0; k < 10; ++k) scene.keyStates->setTouchKeyStateWithTouchIndex(k, 40 + 5 * k, true);
    }
    static std::string layout() {
        std::string l = keyboard_scene::withWidth(keyboard_scene::kPlexaLayout, kWidth);
        const std::string range = R"(minimumMIDINote="48" maximumMIDINote="84")";
        l.replace(l.find(range), range.size(), R"(minimumMIDINote="21" maximumMIDINote="108")");
        return l;
    }
    void press(uint64_t frame) {
        for (int k = 0; k < 10; ++k)
            scene.keyStates->displayTouchKeyPressure(float((frame + uint64_t(k)) % 64) / 64.0f, k, 40 + 5 * k, 40 + 5 * k);
    }
};

void BM_ScaleKeyboardFrameWidget(benchmark::State& state) {
    using namespace platform::gpu;
    FullScaleKeyboard k;
    auto& kb = *k.scene.keyboard;
    if (kb.minNoteIdx() != 21 || kb.maxNoteIdx() != 108) state.SkipWithError("not every key is shown");
    auto device = k.scene.device;
    auto queue = device->newCommandQueue();
    auto td = TextureDescriptor::texture2D(PixelFormat::BGRA8Unorm, 64, 64, false);
    td.usage = TextureUsageRenderTarget;
    auto target = device->makeTexture(td);
    uint64_t frame = 0;
    const CGRect viewFrame = kb.frame();
    for (auto _ : state) {
        // The frame's command buffer and encoder are the renderer's, made and dropped untimed.
        state.PauseTiming();
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        auto cb = queue->commandBuffer();
        auto enc = cb->renderCommandEncoder(pass);
        state.ResumeTiming();
        k.press(frame);
        kb.refreshBeforeRender(frame & 1);
        kb.render(frame & 1, enc.get(), viewFrame);
        state.PauseTiming();
        enc->endEncoding();
        enc.reset();
        cb.reset();
        state.ResumeTiming();
        ++frame;
    }
}
BENCHMARK(BM_ScaleKeyboardFrameWidget)->Unit(benchmark::kMicrosecond);

void BM_ScaleKeyboardFrameRasterized(benchmark::State& state) {
    FullScaleKeyboard k;
    uint64_t frame = 0;
    for (auto _ : state) {
        k.press(frame++);
        k.scene.view->display();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScaleKeyboardFrameRasterized)->Unit(benchmark::kMillisecond);

}  // namespace
