// SPDX-License-Identifier: GPL-3.0-or-later
// The two strips the main screen embeds, over the generated layouts and atlases: every type finds
// its root, sizes the strip and draws it (each picture written as a PNG to the build directory to
// look at), and a finger on the bottom strip's keyboard starts a voice in the engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "ImageFixtures.h"
#include "MainScreenRig.h"
#include "Graph.h"
#include "SynthMessage.h"
#include "ZVControllersViewController.h"
#include "ZVKeyboardWidget.h"
#include "gpu/Image.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/views/ViewNode.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

TEST(StripSnapshot, EmbeddedStripsDrawEveryTypeOfTheGeneratedLayouts) {
    MainScreenRig rig(CORVAN_BUILD_RESOURCES);
    ASSERT_TRUE(rig.start());
    auto top = std::dynamic_pointer_cast<ZVControllersViewController>(rig.screen->parts().controllersTop);
    auto bottom = std::dynamic_pointer_cast<ZVControllersViewController>(rig.screen->parts().controllersBottom);
    ASSERT_TRUE(top && bottom);
    EXPECT_EQ(top->location(), "Top");
    EXPECT_EQ(bottom->location(), "Bottom");
    EXPECT_EQ(rig.screen->parts().controllersTopView, top->view());
    ASSERT_TRUE(top->renderer() && bottom->renderer());

    const std::pair<ZVControllersViewController*, uint32_t> shown[] = {
        {bottom.get(), 1}, {bottom.get(), 3}, {bottom.get(), 4}, {bottom.get(), 12}, {top.get(), 16}, {top.get(), 32}};
    for (const auto& [strip, type] : shown) {
        SCOPED_TRACE(type);
        strip->setExpandedKeyboard(type == 3 || type == 12);
        strip->setType(type);
        ASSERT_EQ(strip->type(), type);
        ASSERT_TRUE(strip->currentController()) << "the generated layout has the root";
        EXPECT_GT(strip->frame().size.height, 0);
        // The screen sizes the strip's view to the strip's frame; the layout pass follows it.
        rig.screen->updateControllerContainerDimensions();
        strip->view()->layoutIfNeeded();
        strip->viewWillLayoutSubviews();
        EXPECT_EQ(strip->metalView()->frame().size.height, strip->frame().size.height);
        strip->renderloop();
        auto texture = strip->metalView()->metalLayer()->presentedTexture();
        ASSERT_TRUE(texture);
        const std::optional<platform::gpu::ImageRGBA> image = platform::gpu::textureImage(*texture);
        ASSERT_TRUE(image);
        size_t lit = 0;
        for (size_t i = 0; i + 3 < image->pixels.size(); i += 4)
            lit += (image->pixels[i] | image->pixels[i + 1] | image->pixels[i + 2]) != 0 ? 1 : 0;
        EXPECT_GT(lit, image->pixels.size() / 4 / 4) << "the controller covers the strip";
        const std::vector<uint8_t> png = fixtures::png(*image);
        const std::string path = std::string(STRIP_SNAPSHOT_DIR) + "/generated-strip-" + strip->location() + "-" +
                                 std::to_string(type) + ".png";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
}

// The screen's layout places the shown keyboard strip on the bottom edge at its type's height (its
// container began empty, so placing it before sizing it put it below the screen), and the run
// loop's layout pass sizes the strip's drawing view to it.
TEST(StripSnapshot, ShownStripSitsOnTheBottomEdgeAndDrawsAtItsSize) {
    MainScreenRig rig(CORVAN_BUILD_RESOURCES, 1000);
    ASSERT_TRUE(rig.start());
    auto bottom = std::dynamic_pointer_cast<ZVControllersViewController>(rig.screen->parts().controllersBottom);
    ASSERT_TRUE(bottom);
    ASSERT_TRUE(rig.screen->controllerContainerBottomVisible());
    const platform::ui::Rect container = rig.screen->parts().controllerContainerBottom->frame();
    EXPECT_GT(container.height, 0);
    EXPECT_EQ(container.height, bottom->frame().size.height);
    EXPECT_EQ(container.origin.y + container.height, 1000);
    EXPECT_EQ(container.origin.x, 0);
    rig.screen->layoutViewIfNeeded();
    EXPECT_EQ(bottom->metalView()->frame().size.height, container.height);
    EXPECT_EQ(bottom->metalView()->frame().size.width, container.width);
}

// A finger on a key of the bottom strip's keyboard reaches the engine as a voice of that note.
TEST(StripSnapshot, KeyOfTheBottomStripStartsAVoice) {
    MainScreenRig rig(CORVAN_BUILD_RESOURCES);
    ASSERT_TRUE(rig.start());
    auto bottom = std::dynamic_pointer_cast<ZVControllersViewController>(rig.screen->parts().controllersBottom);
    ASSERT_TRUE(bottom);
    bottom->setType(1);
    rig.screen->updateControllerContainerDimensions();
    bottom->viewWillLayoutSubviews();
    bottom->renderloop();
    auto keyboard = std::dynamic_pointer_cast<ZVKeyboardWidget>(bottom->currentController()->widgetWithPath("keyboard", true));
    ASSERT_TRUE(keyboard);
    const CGRect keys = keyboard->frame();
    const CGPoint at{keys.origin.x + keys.size.width / 2, keys.origin.y + keys.size.height * 0.85};
    float velocity = 0, fraction = 0;
    const int note = keyboard->noteIndexWithPoint(at, &velocity, &fraction);
    ASSERT_GE(note, 0);

    Graph& graph = *rig.graph();
    SynthMessage m{};
    while (graph.messageQueue.fillCount() >= sizeof m && graph.messageQueue.peekBytes(&m, sizeof m))
        graph.messageQueue.consume(sizeof m);
    platform::ui::TouchDriver driver;
    driver.addView(bottom->metalView()->hostView().get());
    // The driver takes window points; the strip's view sits in its container at the screen's foot.
    const platform::ui::Point origin = bottom->metalView()->hostView()->convertFromWindow(platform::ui::Point{0, 0});
    const auto finger = driver.down(platform::ui::Point{at.x - origin.x, at.y - origin.y});
    driver.advance(0.02);
    EXPECT_TRUE(bottom->hasActiveTouches());
    std::vector<SynthMessage> sent;
    while (graph.messageQueue.fillCount() >= sizeof m && graph.messageQueue.peekBytes(&m, sizeof m)) {
        graph.messageQueue.consume(sizeof m);
        sent.push_back(m);
    }
    driver.up(finger);
    driver.advance(0.02);
    const auto on = std::find_if(sent.begin(), sent.end(), [](const SynthMessage& s) { return s.type == kMsgVoiceOn; });
    ASSERT_NE(on, sent.end());
    EXPECT_NEAR(on->a, static_cast<float>(note), 1.0f);
    driver.removeView(bottom->metalView()->hostView().get());
}

}  // namespace
