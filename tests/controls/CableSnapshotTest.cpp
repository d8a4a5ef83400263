// SPDX-License-Identifier: GPL-3.0-or-later
// A panel with two jacks and a cable between them, drawn by the CPU rasterizer: the cable's
// pixels lie between the jacks and hang below them, its plugs sit on the jacks. The image is
// written as PNG (path printed) for a look.

#include <gtest/gtest.h>

#include <cstdio>

#include "CableRig.h"
#include "ZVJackWidget.h"
#include "ZVWireBodiesWidget.h"
#include "ZVWireWidget.h"
#include "gpu/Image.h"

namespace {

const char* const kPanel = R"(<UI>
  <View name="panel" x="0" y="0" width="4247" height="9319">
    <FixedColorView name="background" x="0" y="0" width="2400" height="1600" color="#34383F"/>
    <Image name="socketA" imageName="jack_socket.png" x="420" y="420" width="160" height="160"/>
    <Image name="socketB" imageName="jack_socket.png" x="1620" y="620" width="160" height="160"/>
    <Jack name="jackA" type="output" x="436" y="436" width="128" height="128"/>
    <Jack name="jackB" type="input" x="1636" y="636" width="128" height="128"/>
    <View name="wires_shadow" x="0" y="0" width="4247" height="9319"/>
    <View name="wires_background" x="0" y="0" width="4247" height="9319"/>
    <WireView name="wires_body" x="0" y="0" width="4247" height="9319"/>
  </View>
</UI>)";

bool isCable(const uint8_t* p) { return p[0] > 120 && p[1] < 90 && p[2] < 90; }

}  // namespace

TEST(CableSnapshotTest, CableHangsBetweenTwoJacks) {
    const double zoom = 0.25;  // 600 x 400 view pixels show 2400 x 1600 of the panel
    CableRig rig(kPanel, 600, 400, zoom);
    rig.view->setDelegate(rig.renderer);
    ASSERT_FALSE(rig.renderer->rootWidgets().empty());
    auto root = rig.renderer->rootWidgets().begin()->second;
    rig.view->setContentFullRect(root->frame());
    auto jackA = std::dynamic_pointer_cast<ZVJackWidget>(root->widgetWithPath("jackA"));
    auto jackB = std::dynamic_pointer_cast<ZVJackWidget>(root->widgetWithPath("jackB"));
    auto bodies = std::dynamic_pointer_cast<ZVWireBodiesWidget>(root->widgetWithPath("wires_body"));
    auto shadows = root->widgetWithPath("wires_shadow");
    auto heads = root->widgetWithPath("wires_background");
    ASSERT_TRUE(jackA && jackB && bodies && shadows && heads);
    EXPECT_EQ(jackA->type(), 2);

    // The owner's calling order for a cable between the two jack centres.
    const CGPoint a = jackA->center(), b = jackB->center();
    auto cable = ZVWireWidget::createUnprepared(a, b, jackA->type(), "red", rig.r(), rig.screen);
    ASSERT_NE(cable, nullptr);
    cable->prepareForUse();
    shadows->addRefreshBeforeRenderLink(cable);
    shadows->addSubWidget(cable->wireShadows());
    heads->addSubWidget(cable->wireHeads());
    bodies->addSubWidget(cable);
    cable->configure(rig.r());
    cable->setAlpha(1.0f);
    cable->setAllWires({cable});

    rig.view->display();
    ASSERT_EQ(rig.view->metalLayer()->presentedCount(), 1u);
    auto image = platform::gpu::textureImage(*rig.view->metalLayer()->presentedTexture());
    ASSERT_TRUE(image);
    // The view is opaque: its alpha channel is not part of the picture.
    for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
    const std::string path = ::testing::TempDir() + "corvan-cable-snapshot.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());

    // Every cable-coloured pixel lies between the jacks (plugs included) and not above them;
    // the ribbon fills the span between them and hangs below both.
    const double left = a.x - 80, right = b.x + 80, top = std::min(a.y, b.y) - 90;
    int cablePixels = 0, between = 0;
    double lowest = 0;
    for (uint32_t y = 0; y < image->height; ++y)
        for (uint32_t x = 0; x < image->width; ++x) {
            if (!isCable(&image->pixels[(size_t(y) * image->width + x) * 4])) continue;
            const double cx = (x + 0.5) / zoom, cy = (y + 0.5) / zoom;
            ++cablePixels;
            EXPECT_GE(cx, left) << x << "," << y;
            EXPECT_LE(cx, right) << x << "," << y;
            EXPECT_GE(cy, top) << x << "," << y;
            if (cx > a.x + 100 && cx < b.x - 100) ++between;
            lowest = std::max(lowest, cy);
        }
    EXPECT_GT(cablePixels, 500);
    EXPECT_GT(between, 300);
    EXPECT_GT(lowest, std::max(a.y, b.y) + 300);
    EXPECT_LT(lowest, cable->lowestPoint().y + 40);
    // The lowest point itself is on the cable.
    const auto lp = cable->lowestPoint();
    const uint8_t* p = &image->pixels[(size_t(lp.y * zoom) * image->width + size_t(lp.x * zoom)) * 4];
    EXPECT_TRUE(isCable(p)) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
}
