// SPDX-License-Identifier: GPL-3.0-or-later
// The device answers the drawing layer asks for, and the engine facade adapter.

#include <gtest/gtest.h>

#include "FacadeRig.h"
#include "RenderingRig.h"
#include "ZVDevice.h"
#include "ZVEngineFacade.h"

// Checks the device answers derived from injected facts, the lookup of resource files, and the
// adapter that forwards calls to an engine. ZVDevice keeps its facts in static state, so a test
// installs them with setFacts before asking and puts defaults back afterwards. The adapter is
// tried first over a null engine, then over a live one.
TEST(DeviceTest, RenderScaleScreenTypeAndMemory) {
    struct Case {
        ZVDeviceType type;
        double screenScale;
        double renderScale;
        ZVDeviceType screenType;
    } cases[] = {{4, 3.0, 2.0, 4}, {6, 2.0, 2.0, 7}, {6, 3.0, 3.0, 6}, {0, 1.0, 1.0, 0}};
    for (const auto& c : cases) {
        // Fresh facts for each row, so nothing carries over from the previous one.
        ZVDeviceFacts facts;
        facts.deviceType = c.type;
        facts.mainScreenScale = c.screenScale;
        ZVDevice::setFacts(facts);
        // Type 4 at screen scale 3.0 must render at 2.0, while type 6 keeps 3.0.
        EXPECT_EQ(ZVDevice::renderScale(), c.renderScale) << c.type;
        EXPECT_EQ(ZVDevice::screenType(), c.screenType) << c.type;
    }
    ZVDeviceFacts facts;
    facts.mainScreenScale = 2.0;
    facts.physicalMemory = 3000000000ULL;
    ZVDevice::setFacts(facts);
    EXPECT_EQ(ZVDevice::renderScale(), 2.0);
    EXPECT_FALSE(ZVDevice::highMem());
    EXPECT_EQ(ZVDevice::modularFullRect(), CGRectMake(0, 0, 4247, 9319));
    // The EXPECT checks above do not abort on failure, so this reset is still reached.
    ZVDevice::setFacts(ZVDeviceFacts{});
}

TEST(DeviceTest, FrameworkResources) {
    ResourceFolder resources;
    resources.write("Layout.xml", "<UI/>");
    EXPECT_EQ(ZVDevice::frameworkResourceURL("Layout", "xml"), resources.root + "/Layout.xml");
    EXPECT_EQ(ZVDevice::frameworkResourceURL("Layout", "txt"), std::nullopt);
    EXPECT_EQ(ZVDevice::frameworkResourceURL("../etc/passwd", ""), std::nullopt);
    EXPECT_EQ(ZVDevice::frameworkResourceURL("", "xml"), std::nullopt);
    // Pages in a folder of the resources are found; absolute names and climbing out are not.
    std::filesystem::create_directories(resources.root + "/manuals");
    resources.write("manuals/page.html", "<html/>");
    EXPECT_EQ(ZVDevice::frameworkResourcePath("manuals/page", "html"), resources.root + "/manuals/page.html");
    // This spelling resolves to the page just written, so the refusal is due to the `..`, not a
    // missing file.
    EXPECT_EQ(ZVDevice::frameworkResourcePath("manuals/../manuals/page", "html"), std::nullopt);
    EXPECT_EQ(ZVDevice::frameworkResourcePath(resources.root + "/manuals/page", "html"), std::nullopt);
}

TEST(DeviceTest, FacadeAdapterAnswersNeutrallyWithoutAnActiveEngine) {
    ZVVizerFacade none(nullptr);
    EXPECT_FALSE(none.isActivated());
    EXPECT_FALSE(none.getSendKnobsSwitches());
    EXPECT_EQ(none.ccForParam(0), -1);
    // Nothing to compare: the call only has to return with a null engine.
    none.sendMidiChannelMessage(176, 1, 2);

    FacadeRig rig;
    ZVVizerFacade adapter(rig.vizer.get());
    // Expected values come from the engine itself, so these checks do not depend on its defaults.
    EXPECT_EQ(adapter.isActivated(), rig.vizer->isActivated());
    EXPECT_EQ(adapter.getSendKnobsSwitches(), rig.vizer->getSendKnobsSwitches());
    EXPECT_EQ(adapter.ccForParam(0), rig.vizer->ccForParam(0));
    EXPECT_EQ(adapter.isParamMapping14bit(0), rig.vizer->isParamMapping14bit(0));
}
