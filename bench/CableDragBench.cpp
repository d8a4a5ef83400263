// SPDX-License-Identifier: GPL-3.0-or-later
// A cable dragged across the whole product panel: the main screen over the real engine and the
// generated panel, the whole panel in view, a new cable started on a jack in the top-left corner
// and its loose end moved to the bottom-right corner in 120 steps (60 events a second for two
// seconds), passing over the panel's jacks. Each step is the jack's move call (finding the jack
// under the finger, the validity rules, snapping, the colour wheel segment) followed by the
// cable's ribbon rebuilt for the frame, as the display loop does after a move. The drag's start
// (target highlighting, the cable and its wheel made) and its end count as events of their own.
//
// Reported: time per event.

#include <benchmark/benchmark.h>

#include <memory>

#include "CablePanel.h"
#include "ZVWireWidget.h"

namespace {

constexpr int kMoves = 120;

void BM_CableDragAcrossThePanel(benchmark::State& state) {
    CablePanel panel(CORVAN_BUILD_RESOURCES);
    if (!panel.ready) {
        state.SkipWithError("the panel did not load");
        return;
    }
    ZVCorvanViewController& s = panel.s();
    ZVMetalView& metal = *s.metalView();
    metal.setZoomScale(metal.minimumZoomScale());
    metal.setContentOffset({0, 0});
    // The jack nearest the top-left corner starts the cable.
    std::shared_ptr<ZVJackWidget> start;
    for (const auto& jack : s.jackArray())
        if (jack->type() == ZVJackWidget::output &&
            (!start || jack->center().x + jack->center().y < start->center().x + start->center().y))
            start = jack;
    const CGRect full = ZVDevice::modularFullRect();
    const CGPoint a = panel.viewPoint(start->center());
    const CGPoint b = panel.viewPoint(CGPoint{full.origin.x + full.size.width - 10, full.origin.y + full.size.height - 10});
    int step = 0;
    uint64_t frame = 0;
    for (auto _ : state) {
        if (step == 0) {
            s.startWireAtJack(*start);
        } else if (step <= kMoves) {
            const double t = double(step) / kMoves;
            s.drawWireToPoint(CGPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, *start);
            if (const auto& wire = s.wireEdited()) wire->updateBuffers(frame++ & 1);
        } else {
            s.cancelCurrentWire();
        }
        step = step == kMoves + 1 ? 0 : step + 1;
    }
    if (step != 0) s.cancelCurrentWire();
    state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_CableDragAcrossThePanel)->Unit(benchmark::kMicrosecond);
