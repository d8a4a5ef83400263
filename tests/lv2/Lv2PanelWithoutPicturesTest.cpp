// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in without the data package (copied alone): its sound's data it carries, so it plays,
// and its panel, whose pictures only the package has, says which package to install. The picture
// is kept beside the program (panel-without-pictures.png) for a person to read.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "Lv2PanelRig.h"

namespace {

using namespace panelrig;

TEST(Lv2PanelWithoutPictures, TheInstrumentPlaysAndThePanelNamesThePackage) {
    // Resources with the presets alone, as the plug-in unpacks the data it carries.
    char pattern[] = "/tmp/corvan-no-pictures-XXXXXX";
    const std::filesystem::path resources = ::mkdtemp(pattern);
    std::filesystem::copy(std::string(Host::bundle()) + "resources/presets", resources / "presets",
                          std::filesystem::copy_options::recursive);
    ::setenv("CORVAN_RESOURCES_DIR", resources.c_str(), 1);
    {
        Plugin plugin;
        ASSERT_TRUE(plugin.ok());
        EXPECT_GT(plugin.playChord(0.5), 0.01) << "the instrument does not play without the panel's pictures";
        Panel panel(plugin.instance());
        const std::optional<platform::gpu::ImageRGBA> image = panel.frame();
        ASSERT_TRUE(image.has_value());
        keep(*image, "panel-without-pictures");
        // Lines of text on a plain ground: some pixels, not a panel's worth.
        EXPECT_GT(shareUnlike(*image), 0.002);
        EXPECT_LT(shareUnlike(*image), 0.1);
        EXPECT_GT(plugin.render(0.1), 0.01) << "the open panel stopped the sound";
    }
    ::unsetenv("CORVAN_RESOURCES_DIR");
    std::filesystem::remove_all(resources);
}

}  // namespace
