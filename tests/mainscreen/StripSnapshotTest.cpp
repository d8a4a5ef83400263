// The two strips the main screen embeds, over the generated layouts and atlases: every type finds
// its root, sizes the strip and draws it; each picture is written as a PNG to the build directory
// to look at.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "ImageFixtures.h"
#include "MainScreenRig.h"
#include "ZVControllersViewController.h"
#include "gpu/Image.h"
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

}  // namespace
