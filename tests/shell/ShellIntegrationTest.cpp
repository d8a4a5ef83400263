// SPDX-License-Identifier: GPL-3.0-or-later
// The shell over the real engine and the product's patch, with a fixture layout on its Metal
// view: it starts, its display link ticks frames, a knob registered through the widget map shows
// the engine's value, turning it changes the engine parameter, and a value the engine reports from
// another thread reaches the knob on a frame.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "KnobRig.h"
#include "ShellRig.h"
#include "ZVDevice.h"
#include "foundation/DisplayLink.h"
#include "gpu/Gpu.h"
#include "ui/gestures/PanGestureRecognizer.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr const char* kParam = "vcf0_freq_k";

}  // namespace

TEST(ShellIntegrationTest, ShellTicksFramesAndAKnobTurnsTheEngineParameterThroughTheWidgetMap) {
    // The framework's resources: the fixture layout and knob atlas, and the factory presets.
    ResourceFolder resources;
    std::filesystem::create_directory_symlink(std::filesystem::path(CORVAN_SOURCE_DIR) / "Resources" / "presets",
                                              std::filesystem::path(resources.root) / "presets");
    const auto atlas = knobfixtures::makeAtlas();
    resources.write("knobs.png", fixtures::png(atlas.image));
    resources.write("knobs-xml.xml", atlas.table);
    resources.write("Layout.xml", std::string(R"(<UI><View name="panel" x="0" y="0" width="200" height="150">
        <Knob name=")") + kParam + R"(" x="68" y="43" width="64" height="64" imagePatternName="knobt_%d.png"
              maximumImageIndex="31" centerImageIndex="16"/></View></UI>)");

    ShellRig rig;
    ASSERT_TRUE(rig.setUp());
    ZVMainViewController& shell = *rig.controller;
    Vizer* engine = shell.engine();
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->hasParameter(kParam));

    // The product's Metal set-up in its smallest form.
    auto device = platform::gpu::Device::createSystemDefaultDevice();
    auto metalView = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 200, 150), device);
    std::weak_ptr<ZVWidgetIntegrationProtocol> wip = std::static_pointer_cast<ZVWidgetIntegrationProtocol>(rig.controller);
    auto renderer = ZVMetalViewRenderer::createWithXMLFile("Layout.xml", device, 0, wip);
    ASSERT_FALSE(renderer->rootWidgets().empty());
    renderer->configure(metalView.get());
    metalView->setDelegate(renderer);
    shell.setMetalView(metalView);
    shell.setRenderer(renderer);
    shell.setReadyForAppearance(true);

    auto knob = std::dynamic_pointer_cast<ZVKnobWidget>(renderer->rootWidgets().begin()->second->widgetWithPath(kParam, true));
    ASSERT_NE(knob, nullptr);
    shell.uiAddToMap(knob, kParam);
    EXPECT_EQ(knob->tag(), engine->getParameterIndex(kParam));
    EXPECT_EQ(shell.widgetForName(kParam), knob);
    rig.runMainQueue();
    EXPECT_FLOAT_EQ(static_cast<float>(knob->value()), engine->getParamValue(kParam));

    // Ten frames of the display link, each with the product's work after drawing.
    shell.dispatchRenderLoop();
    ASSERT_NE(shell.displayLink(), nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(shell.displayLink()->tick());
    EXPECT_EQ(rig.delegate.count("customRenderLoop"), 10u);

    // The product turns the knob's changes into engine changes; a drag turns the knob.
    auto knobDelegate = std::make_shared<RecordingKnobDelegate>();
    knobDelegate->forwardTo = engine;
    knob->setDelegate(knobDelegate);
    platform::ui::TouchDriver driver;
    platform::ui::SimpleView touchView(platform::ui::Rect{{0, 0}, 200, 150});
    auto pan = std::make_shared<platform::ui::PanGestureRecognizer>();
    touchView.addGestureRecognizer(pan);
    pan->addTarget([&](platform::ui::GestureRecognizer& r) { knob->panGesture(r); });
    driver.addView(&touchView);
    const float before = engine->getParamValue(kParam);
    driver.drag({100, 75}, {100, 15}, 12, 0.3);
    rig.runMainQueue();
    driver.removeView(&touchView);
    const float after = engine->getParamValue(kParam);
    EXPECT_GT(after, before);
    EXPECT_EQ(knobDelegate->phases.front(), "touched");
    EXPECT_EQ(knobDelegate->phases.back(), "released");

    // A value the engine reports on another thread (a host or MIDI) reaches the knob on a frame.
    const Param::Range range = engine->getParamRange(kParam);
    const float target = range.minimum + 0.25f * (range.maximum - range.minimum);
    std::thread([&] { shell.uiReceiveValueFromSynth(kParam, target); }).join();
    shell.displayLink()->tick();
    rig.runMainQueue();
    EXPECT_FLOAT_EQ(static_cast<float>(knob->value()), target);

    // Metal clean-up empties the map before the screen goes.
    shell.cleanupViewControllerMetal();
    shell.drainMetalQueue();
    EXPECT_EQ(shell.widgetMapSize(), 0u);
    rig.runMainQueue();
}
