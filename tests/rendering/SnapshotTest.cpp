// SPDX-License-Identifier: GPL-3.0-or-later
// The whole drawing path: a layout with sprites from a PNG and a KTX atlas, fixed-colour quads,
// depth-tested quads and a rotated sprite is loaded, configured and drawn by the CPU rasterizer;
// chosen pixels of the presented image are what the layout says. The image is written as PNG
// (path printed) for a look.

#include <gtest/gtest.h>

#include <cstdlib>

#include "ImageFixtures.h"
#include "RenderingRig.h"
#include "TestWidgets.h"
#include "ZVMetalViewRenderer.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"

using namespace platform::gpu;

namespace {

// Supplies the two texture atlases for a test that draws one layout from start to end and compares
// single pixels. The test writes the images and copies their descriptions into a resource folder,
// puts this manager on the screen object, and then creates, configures and displays the renderer.
// That order matters, because the layout's sprites need the files and the atlas list. The
// presented texture is finally read back and checked against a table of points.
class SnapshotAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        // Each key is the name of an image file and each value that of its XML description, both
        // without extension: panel.png goes with panel-xml.xml.
        return std::map<std::string, std::string>{{"panel", "panel-xml"}, {"knobs0-mip", "knobs0-xml"}};
    }
};

struct Pixel {
    int r, g, b;
};

}  // namespace

TEST(SnapshotTest, LayoutDrawsWhatItSays) {
    platform::MainQueue::shared().setMainThread();
    ResourceFolder resources;
    for (const char* f : {"Snapshot.xml", "panel-xml.xml", "knobs0-xml.xml"}) resources.copyFixture(f);
    ImageRGBA atlas = fixtures::solidImage(64, 32, 0, 0, 0, 0);
    fixtures::fill(atlas, 0, 0, 16, 16, 255, 0, 0);
    // Four different colours in one sprite make its orientation visible, so a wrong turn or a
    // mirrored image cannot pass.
    fixtures::fill(atlas, 16, 0, 10, 10, 255, 0, 0);    // quads: top left red
    fixtures::fill(atlas, 26, 0, 10, 10, 0, 0, 255);    // top right blue
    fixtures::fill(atlas, 16, 10, 10, 10, 0, 255, 0);   // bottom left green
    fixtures::fill(atlas, 26, 10, 10, 10, 255, 255, 255);  // bottom right white
    resources.write("panel.png", fixtures::png(atlas));
    resources.write("knobs0-mip.ktx", fixtures::ktxRGBA(fixtures::solidImage(16, 16, 0, 200, 0), true));

    ScopedTestElements elements;
    auto screen = std::make_shared<TestScreen>();
    screen->textures = std::make_shared<SnapshotAtlases>();
    auto device = Device::createSystemDefaultDevice();
    auto view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, 200, 150), device);
    // Catching starts before the renderer is created, so that the texture loading message checked
    // below is not missed.
    LogCatcher log;
    auto renderer = ZVMetalViewRenderer::createWithXMLFile("Snapshot.xml", device, 0, screen);
    ASSERT_TRUE(renderer->configure(view.get()));
    view->setDelegate(renderer);
    view->display();
    ASSERT_EQ(view->metalLayer()->presentedCount(), 1u);
    auto image = textureImage(*view->metalLayer()->presentedTexture());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 200u);
    const std::string path = ::testing::TempDir() + "corvan-rendering-snapshot.png";
    EXPECT_TRUE(writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());
    EXPECT_TRUE(log.has("Successfully loaded texture knobs0-mip with MTKTextureLoader"));

    auto at = [&](int x, int y) {
        const uint8_t* p = &image->pixels[(size_t(y) * image->width + x) * 4];
        return Pixel{p[0], p[1], p[2]};
    };
    // Half-transparent entries are the mean of the colour and the background: blue gives (0 + 32)
    // / 2 = 16 and (255 + 32) / 2 = 143.5, about 144. The rotated sprite is turned a quarter
    // clockwise, so the atlas's top left appears at the top right and its bottom left at the top
    // left.
    struct Check {
        const char* what;
        int x, y;
        Pixel want;
    } checks[] = {
        {"background", 5, 140, {32, 32, 32}},
        {"PNG atlas sprite", 30, 30, {255, 0, 0}},
        {"KTX atlas sprite", 80, 30, {0, 200, 0}},
        {"half-transparent blue over the background", 130, 30, {16, 16, 144}},
        {"half-transparent sprite over the background", 175, 30, {144, 16, 16}},
        {"Less: the larger z wins though drawn first", 40, 100, {255, 255, 0}},
        {"Less: the later quad where it is alone", 60, 120, {0, 255, 255}},
        {"Always: the later quad wins", 100, 90, {255, 255, 255}},
        {"Always: the earlier quad where it is alone", 85, 75, {255, 0, 255}},
        {"rotated sprite, atlas top left", 182, 110, {255, 0, 0}},
        {"rotated sprite, atlas top right", 182, 130, {0, 0, 255}},
        {"rotated sprite, atlas bottom left", 167, 110, {0, 255, 0}},
        {"rotated sprite, atlas bottom right", 167, 130, {255, 255, 255}},
    };
    for (const auto& c : checks) {
        const Pixel p = at(c.x, c.y);
        // The tolerance of 2 absorbs rounding in blending, and a failed point does not keep the
        // remaining ones from being checked.
        EXPECT_NEAR(p.r, c.want.r, 2) << c.what;
        EXPECT_NEAR(p.g, c.want.g, 2) << c.what;
        EXPECT_NEAR(p.b, c.want.b, 2) << c.what;
    }
}
