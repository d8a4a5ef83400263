// SPDX-License-Identifier: GPL-3.0-or-later
// Device classification from the platform's device information: screen classes, hardware models,
// display zoom, layout sizes and ratios, and the host's values.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "ZVDevice.h"
#include "foundation/DeviceInfo.h"

using namespace ZVDeviceTypes;
using platform::UserInterfaceIdiom;

namespace {

// Feeds made-up device information into ZVDevice and checks how it classifies the screen, the
// hardware model and the display zoom, and what sizes and scales follow from that. ZVDevice keeps
// its facts in static state shared by all tests, so the fixture resets them around each one. A
// test adopts a DeviceInfo and then queries; setType can override the computed type, and a fresh
// adoption makes the next query compute again. Width and height are in points, the mode sizes in
// pixels.
platform::DeviceInfo screen(UserInterfaceIdiom idiom, double width, double height, double modeWidth, double modeHeight,
                            double scale = 2, double nativeScale = 2) {
    platform::DeviceInfo info;
    info.idiom = idiom;
    info.mainScreen.width = width;
    info.mainScreen.height = height;
    info.mainScreen.modeWidth = modeWidth;
    info.mainScreen.modeHeight = modeHeight;
    info.mainScreen.scale = scale;
    info.mainScreen.nativeScale = nativeScale;
    info.physicalMemory = 4000000000ULL;
    return info;
}

// Takes pixels and halves them to points for scale 2: 2732 x 2048 becomes a 1366 x 1024 screen.
platform::DeviceInfo pad(double modeWidth, double modeHeight) {
    return screen(UserInterfaceIdiom::pad, modeWidth / 2, modeHeight / 2, modeWidth, modeHeight);
}

// The screen is the same for every model, so differing results within a table come from the
// machine name or the native scale.
platform::DeviceInfo phoneModel(const std::string& machine, double nativeScale) {
    platform::DeviceInfo info = screen(UserInterfaceIdiom::phone, 844, 390, 2532, 1170, 3, nativeScale);
    info.machine = machine;
    return info;
}

// Clears the facts before and after each test, so neither an override nor an adopted screen leaks
// into the next one.
class DeviceTables : public ::testing::Test {
protected:
    void SetUp() override { ZVDevice::setFacts(ZVDeviceFacts{}); }
    void TearDown() override {
        ZVDevice::setFacts(ZVDeviceFacts{});
        // Undoes installDeviceInfo, which replaces the platform's own information rather than
        // ZVDevice's facts.
        platform::restoreSystemDeviceInfo();
    }
};

}  // namespace

TEST_F(DeviceTables, TypeAndMoreSpaceFromTheMainScreen) {
    const auto P = UserInterfaceIdiom::pad, Ph = UserInterfaceIdiom::phone;
    // Points alone do not settle every row: 896 x 414 is iPhoneXR with a mode width of 1792,
    // iPhoneXMax with 2688 and Unknown with 1334. On iPads the "more space" sizes are separate
    // rows, 1600 x 1000 and 1400 x 1000, and they share their types with ordinary screens.
    struct Case {
        UserInterfaceIdiom idiom;
        double width, height, modeWidth, modeHeight;
        ZVDeviceType type;
        bool moreSpace;
    } cases[] = {
        {P, 1366, 1024, 2732, 2048, iPadPro, false},
        {P, 1024, 1366, 2048, 2732, iPadPro, false},  // the larger side counts in portrait too
        {P, 1600, 1000, 3200, 2000, iPadPro, true},
        {P, 1400, 1000, 2800, 2000, iPadPro11Inch, true},
        {P, 1200, 850, 2400, 1700, iPadPro, false},
        {P, 1194, 834, 2388, 1668, iPadPro11Inch, false},
        {P, 1180, 820, 2360, 1640, iPad109Inch, false},
        {P, 1133, 744, 2266, 1488, iPad83Inch, false},
        {P, 1112, 834, 2224, 1668, iPadPro105Inch, false},
        {P, 1080, 810, 2160, 1620, iPad102Inch, false},
        {P, 1024, 768, 2048, 1536, iPad, false},
        {Ph, 926, 428, 2778, 1284, iPhone12Max, false},
        {Ph, 896, 414, 1792, 828, iPhoneXR, false},
        {Ph, 896, 414, 2688, 1242, iPhoneXMax, false},
        {Ph, 896, 414, 1334, 750, Unknown, false},
        {Ph, 852, 393, 2556, 1179, iPhone12, false},
        {Ph, 844, 390, 2532, 1170, iPhone12, false},
        {Ph, 375, 812, 1125, 2436, iPhoneX, false},
        {Ph, 780, 360, 2340, 1080, iPhone6Plus, false},
        {Ph, 736, 414, 2208, 1242, iPhone6Plus, false},
        {Ph, 693, 320, 2079, 960, iPhone12Zoomed, false},
        {Ph, 667, 375, 1334, 750, iPhone6, false},
        {Ph, 568, 320, 1136, 640, iPhone5S, false},
        {Ph, 480, 320, 960, 640, iPhoneSmall, false},
        {UserInterfaceIdiom::mac, 1280, 800, 2560, 1600, Mac, false},
    };
    for (const Case& c : cases) {
        ZVDevice::adoptDeviceInfo(screen(c.idiom, c.width, c.height, c.modeWidth, c.modeHeight));
        // Asked before type() here and after it in the next test, so the answer must not depend on
        // which query runs first.
        EXPECT_EQ(ZVDevice::iPadMoreSpace(), c.moreSpace) << c.width << "x" << c.height;
        EXPECT_EQ(ZVDevice::type(), c.type) << c.width << "x" << c.height << " mode " << c.modeWidth;
    }
}

TEST_F(DeviceTables, SetTypeOverridesAndZeroComputesAgain) {
    // Without a screen there is nothing to classify.
    EXPECT_EQ(ZVDevice::type(), Unknown);
    // The fixture has just cleared the facts and nothing has been adopted yet.
    EXPECT_FALSE(ZVDevice::iPadMoreSpace());

    ZVDevice::adoptDeviceInfo(pad(3200, 2000));
    ZVDevice::setType(Mac);
    EXPECT_EQ(ZVDevice::type(), Mac);
    // The override reaches screenType() as well, not only type().
    EXPECT_EQ(ZVDevice::screenType(), Mac);
    // Unknown does not become the type; it removes the override. The adopted 3200 x 2000 screen is
    // still there, so the type is computed from it again as iPadPro.
    ZVDevice::setType(Unknown);
    EXPECT_EQ(ZVDevice::type(), iPadPro);
    EXPECT_TRUE(ZVDevice::iPadMoreSpace());
}

// The two classifications disagree for some iPad sizes; both are kept as they are.
TEST_F(DeviceTables, IPadTypeFromScreenAndFromSize) {
    // The sizes are pixels. For 2400 x 1700, for example, the screen route gives iPadPro and the
    // size route iPadPro11Inch, so callers cannot swap one for the other.
    struct Case {
        double width, height;
        ZVDeviceType type, fromSize;
    } cases[] = {
        {3200, 2000, iPadPro, iPadPro},
        {2800, 2000, iPadPro11Inch, iPadPro},
        {2732, 2048, iPadPro, iPadPro},
        {2400, 1700, iPadPro, iPadPro11Inch},
        {2388, 1668, iPadPro11Inch, iPadPro11Inch},
        {2360, 1640, iPad109Inch, iPad109Inch},
        {2266, 1488, iPad83Inch, iPad83Inch},
        {2224, 1668, iPadPro105Inch, iPadPro105Inch},
        {2200, 1650, iPadPro105Inch, iPad102Inch},
        {2160, 1620, iPad102Inch, iPad102Inch},
        {2100, 1575, iPad102Inch, iPad},
        {2048, 1536, iPad, iPad},
    };
    for (const Case& c : cases) {
        ZVDevice::adoptDeviceInfo(pad(c.width, c.height));
        EXPECT_EQ(ZVDevice::type(), c.type) << c.width << "x" << c.height;
        // Height is passed as the width on purpose: the size must be classified the same in
        // portrait.
        EXPECT_EQ(ZVDevice::typeFromSize(CGSize{c.height, c.width}), c.fromSize) << c.width << "x" << c.height;
    }
}

TEST_F(DeviceTables, PhoneTypeFromSizeDividesByTheRetinaScale) {
    // Pixels are divided by the model's scale before matching: 2778 / 3 = 926 is iPhone12Max, and
    // both 2001 / 3 and 1334 / 2 give 667, iPhone6. 2688 / 3 and 1792 / 2 both give 896, yet stay
    // apart as iPhoneXMax and iPhoneXR.
    struct Case {
        const char* model;  // iPhone13,2 has retina scale 3, iPhone8,1 retina scale 2
        double width, height;
        ZVDeviceType type;
    } cases[] = {
        {"iPhone13,2", 2778, 1284, iPhone12Max},   {"iPhone13,2", 2688, 1242, iPhoneXMax},
        {"iPhone13,2", 2532, 1170, iPhone12},      {"iPhone13,2", 2436, 1125, iPhoneX},
        {"iPhone13,2", 2208, 1242, iPhone6Plus},   {"iPhone13,2", 2079, 960, iPhone12Zoomed},
        {"iPhone13,2", 2001, 1125, iPhone6},       {"iPhone13,2", 1704, 960, iPhone5S},
        {"iPhone13,2", 1440, 810, iPhoneSmall},    {"iPhone8,1", 1792, 828, iPhoneXR},
        {"iPhone8,1", 1334, 750, iPhone6},         {"iPhone8,1", 1136, 640, iPhone5S},
    };
    for (const Case& c : cases) {
        ZVDevice::adoptDeviceInfo(phoneModel(c.model, 3));
        EXPECT_EQ(ZVDevice::typeFromSize(CGSize{c.width, c.height}), c.type) << c.model << " " << c.width;
    }
}

TEST_F(DeviceTables, ModelIdentifierAndSimulators) {
    // For the machine names x86_64 and arm64 the model comes from the environment, and without an
    // entry there is no model. Any other name, such as aarch64, is kept as it is even when the
    // environment has an entry. An empty name also gives no model.
    struct Case {
        const char* machine;
        const char* simulated;  // the environment's model identifier, or none
        std::optional<std::string> model;
        ZVDeviceType type;
    } cases[] = {
        {"iPhone13,2", nullptr, "iPhone13,2", iPhone12},
        {"x86_64", "iPad8,1", "iPad8,1", iPadPro11Inch},
        {"arm64", "iPhone11,8", "iPhone11,8", iPhoneXR},
        {"arm64", nullptr, std::nullopt, Unknown},
        {"aarch64", "iPad8,1", "aarch64", Unknown},
        {"", nullptr, std::nullopt, Unknown},
    };
    for (const Case& c : cases) {
        // The idiom is phone in every row, yet iPad8,1 still comes out as an iPad type: the model
        // type goes by the identifier alone.
        platform::DeviceInfo info = phoneModel(c.machine, 3);
        if (c.simulated) info.environment["SIMULATOR_MODEL_IDENTIFIER"] = c.simulated;
        ZVDevice::adoptDeviceInfo(info);
        EXPECT_EQ(ZVDevice::deviceModel(), c.model) << c.machine;
        EXPECT_EQ(ZVDevice::deviceModelType(), c.type) << c.machine;
    }
}

TEST_F(DeviceTables, ModelTypeByIdentifier) {
    // Identifiers without a row of their own fall back by family: iPad99,9 to iPad, iPhone99,1 and
    // iPod9,1 to iPhone5S. Other families are Unknown. The match is case-sensitive, so iphone13,2
    // is Unknown too.
    struct Case {
        const char* model;
        ZVDeviceType type;
    } cases[] = {
        {"iPad6,7", iPadPro},           {"iPad7,1", iPadPro},           {"iPad14,6", iPadPro},
        {"iPad8,1", iPadPro11Inch},     {"iPad8,10", iPadPro11Inch},    {"iPad14,4", iPadPro11Inch},
        {"iPad13,1", iPad109Inch},      {"iPad13,19", iPad109Inch},     {"iPad7,3", iPadPro105Inch},
        {"iPad11,4", iPadPro105Inch},   {"iPad7,11", iPad102Inch},      {"iPad12,2", iPad102Inch},
        {"iPad14,1", iPad83Inch},       {"iPad14,2", iPad83Inch},       {"iPad13,3", iPad},
        {"iPad6,11", iPad},             {"iPad99,9", iPad},             {"iPhone13,2", iPhone12},
        {"iPhone16,1", iPhone12},       {"iPhone13,4", iPhone12Max},    {"iPhone16,2", iPhone12Max},
        {"iPhone10,3", iPhoneX},        {"iPhone13,1", iPhoneX},        {"iPhone14,4", iPhoneX},
        {"iPhone11,4", iPhoneXMax},     {"iPhone12,5", iPhoneXMax},     {"iPhone11,8", iPhoneXR},
        {"iPhone12,1", iPhoneXR},       {"iPhone7,1", iPhone6Plus},     {"iPhone10,5", iPhone6Plus},
        {"iPhone7,2", iPhone6},         {"iPhone14,6", iPhone6},        {"iPhone8,4", iPhone5S},
        {"iPhone1,1", iPhone5S},        {"iPhone99,1", iPhone5S},       {"iPod9,1", iPhone5S},
        {"iphone13,2", Unknown},        {"Watch6,1", Unknown},          {"MacBookPro18,1", Unknown},
    };
    for (const Case& c : cases) {
        ZVDevice::adoptDeviceInfo(phoneModel(c.model, 3));
        EXPECT_EQ(ZVDevice::deviceModelType(), c.type) << c.model;
    }
}

TEST_F(DeviceTables, DisplayZoomMachineTypeAndRetinaScale) {
    // A zoomed phone takes on a smaller type, and the retina scale follows that type, not the
    // hardware: iPhone9,2 is iPhone6Plus with scale 3, but zoomed it is iPhone6 with scale 2,
    // while a zoomed iPhone11,8 goes from 2 up to 3. The limits depend on the model: iPhone9,2 is
    // zoomed at 2.88 but not at 2.9, and at 3.2 iPhone13,1 is zoomed while iPhone12,3 is not.
    struct Case {
        const char* model;
        double nativeScale;
        bool zoomed;
        ZVDeviceType machineType;
        double retinaScale;
    } cases[] = {
        {"iPhone8,1", 2.34, true, iPhone5S, 2},       {"iPhone8,1", 2.0, false, iPhone6, 2},
        {"iPhone9,2", 2.88, true, iPhone6, 2},        {"iPhone9,2", 3.35, true, iPhone6, 2},
        {"iPhone9,2", 2.9, false, iPhone6Plus, 3},    {"iPhone9,2", 3.0, false, iPhone6Plus, 3},
        {"iPhone13,1", 3.2, true, iPhone12Zoomed, 3}, {"iPhone12,3", 3.2, false, iPhoneX, 3},
        {"iPhone11,8", 2.5, true, iPhoneX, 3},        {"iPhone11,8", 2.0, false, iPhoneXR, 2},
        {"iPhone11,4", 3.5, true, iPhoneX, 3},        {"iPhone11,4", 3.0, false, iPhoneXMax, 3},
        {"iPhone13,2", 3.5, true, iPhone12Zoomed, 3}, {"iPhone13,4", 3.2, true, iPhoneX, 3},
        {"iPhone13,4", 3.0, false, iPhone12Max, 3},   {"iPhone8,4", 3.0, false, iPhone5S, 2},
        {"iPad8,1", 3.0, false, iPadPro11Inch, 2},
    };
    for (const Case& c : cases) {
        ZVDevice::adoptDeviceInfo(phoneModel(c.model, c.nativeScale));
        EXPECT_EQ(ZVDevice::iPhoneZoomed(), c.zoomed) << c.model << " at " << c.nativeScale;
        EXPECT_EQ(ZVDevice::machineType(), c.machineType) << c.model << " at " << c.nativeScale;
        EXPECT_EQ(ZVDevice::retinaScale(), c.retinaScale) << c.model << " at " << c.nativeScale;
    }
    // Only an iPhone is ever display-zoomed.
    platform::DeviceInfo onPad = phoneModel("iPhone13,1", 3.2);
    // The same model and native scale count as zoomed on a phone, so only the idiom makes the
    // difference. The machine type then stays iPhoneX instead of iPhone12Zoomed.
    onPad.idiom = UserInterfaceIdiom::pad;
    ZVDevice::adoptDeviceInfo(onPad);
    EXPECT_FALSE(ZVDevice::iPhoneZoomed());
    EXPECT_EQ(ZVDevice::machineType(), iPhoneX);
}

TEST_F(DeviceTables, LayoutSizeAndRatioOfEachType) {
    // The phone ratios other than 1 are the long side over 812, so iPhoneXR has 896 / 812 =
    // 1.1034483. iPad ratios are taken over 1024, but iPad109Inch and iPadPro11Inch share the 1112
    // / 1024 of iPadPro105Inch instead of using their own widths. The numbers -1 and 25 get the
    // same default size and ratio as Unknown.
    struct Case {
        ZVDeviceType type;
        double width, height;
        float ratio;
    } cases[] = {
        {-1, 1024, 786, 1.0f},           {Unknown, 1024, 786, 1.0f},        {iPhoneSmall, 480, 320, 1.0f},
        {2, 568, 320, 1.0f},             {iPhone5S, 568, 320, 1.0f},        {iPhone6, 667, 375, 1.0f},
        {iPhone6Plus, 736, 414, 1.0f},   {iPhoneX, 812, 375, 1.0f},         {iPhoneXR, 896, 414, 1.1034483f},
        {iPhoneXMax, 896, 414, 1.1034483f}, {iPhone12Zoomed, 693, 320, 0.8534483f},
        {iPhone12, 844, 390, 1.0394089f}, {iPhone12Max, 926, 428, 1.1403941f}, {iPad83Inch, 1133, 744, 1.1064453f},
        {iPad, 1024, 768, 1.0f},         {iPad102Inch, 1080, 810, 1.0546875f},
        {iPadPro105Inch, 1112, 834, 1.0859375f}, {iPad109Inch, 1180, 820, 1.0859375f},
        {iPadPro11Inch, 1194, 834, 1.0859375f}, {iPadPro, 1366, 1024, 1.0f}, {Mac, 1024, 786, 1.0f},
        {25, 1024, 786, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZVDevice::typeSize(c.type), (CGSize{c.width, c.height})) << c.type;
        // typeSize() takes the type as an argument, but the ratio is read from the current type,
        // so that is set first. No screen is adopted in this test, so setting Unknown leaves
        // nothing to compute another type from.
        ZVDevice::setType(c.type);
        EXPECT_FLOAT_EQ(ZVDevice::getDeviceRatio(), c.ratio) << c.type;
    }
}

TEST_F(DeviceTables, RenderScaleIsKeptAndScreenTypeReadsScaleTwoXAsXR) {
    // The render scale is not simply the screen's: 667 x 375 at scale 3 still renders at 2. The
    // two 812 x 375 rows differ only in scale; type() ignores that, while screenType() answers
    // iPhoneXR for scale 2.
    struct Case {
        double width, height, scale;
        ZVDeviceType type, screenType;
        double renderScale;
    } cases[] = {
        {667, 375, 3, iPhone6, iPhone6, 2.0},
        {812, 375, 3, iPhoneX, iPhoneX, 3.0},
        {812, 375, 2, iPhoneX, iPhoneXR, 2.0},
    };
    for (const Case& c : cases) {
        ZVDevice::adoptDeviceInfo(
            screen(UserInterfaceIdiom::phone, c.width, c.height, c.width * c.scale, c.height * c.scale, c.scale, c.scale));
        EXPECT_EQ(ZVDevice::type(), c.type) << c.width;
        EXPECT_EQ(ZVDevice::screenType(), c.screenType) << c.width;
        EXPECT_EQ(ZVDevice::renderScale(), c.renderScale) << c.width;
    }
    // Once computed, the render scale stays when the type is overridden.
    ZVDevice::adoptDeviceInfo(screen(UserInterfaceIdiom::phone, 812, 375, 2436, 1125, 3, 3));
    // This first read is what fixes the value. Computed afresh, iPhone6 would give 2, as in the
    // first row above, so the 3 after setType shows that the stored value is used.
    EXPECT_EQ(ZVDevice::renderScale(), 3.0);
    ZVDevice::setType(iPhone6);
    EXPECT_EQ(ZVDevice::renderScale(), 3.0);
}

TEST_F(DeviceTables, QueriesOfTheScreenAndMemory) {
    const auto Ph = UserInterfaceIdiom::phone, P = UserInterfaceIdiom::pad;
    // High memory means strictly more than 3000000000 bytes, as the first two rows show. A big
    // iPhone goes by its longer side, so 375 x 812 counts while 693 x 320 does not, and no iPad in
    // the table counts, whatever its size.
    struct Case {
        UserInterfaceIdiom idiom;
        double width, height, modeWidth;
        uint64_t memory;
        bool bigIPhone, portrait, highMem;
    } cases[] = {
        {Ph, 896, 414, 1792, 3000000000ULL, true, false, false},
        {Ph, 375, 812, 1125, 3000000001ULL, true, true, true},
        {Ph, 736, 414, 2208, 4000000000ULL, true, false, true},
        {Ph, 667, 375, 1334, 2000000000ULL, false, false, false},
        {Ph, 693, 320, 2079, 4000000000ULL, false, false, true},
        {P, 1366, 1024, 2732, 4000000000ULL, false, false, true},
        {P, 1024, 1366, 2732, 4000000000ULL, false, true, true},
        {P, 1000, 1000, 2000, 4000000000ULL, false, false, true},  // a square counts as landscape
    };
    for (const Case& c : cases) {
        // The mode height keeps the screen's proportions: 1792 * 414 / 896 = 828.
        platform::DeviceInfo info = screen(c.idiom, c.width, c.height, c.modeWidth, c.modeWidth * c.height / c.width);
        info.physicalMemory = c.memory;
        ZVDevice::adoptDeviceInfo(info);
        EXPECT_EQ(ZVDevice::bigIPhone(), c.bigIPhone) << c.width << "x" << c.height;
        EXPECT_EQ(ZVDevice::portrait(), c.portrait) << c.width << "x" << c.height;
        EXPECT_EQ(ZVDevice::landscape(), !c.portrait) << c.width << "x" << c.height;
        EXPECT_EQ(ZVDevice::highMem(), c.highMem) << c.memory;
        EXPECT_EQ(ZVDevice::iPad(), c.idiom == P);
        EXPECT_EQ(ZVDevice::iPhone(), c.idiom == Ph);
    }
}

TEST_F(DeviceTables, HostValuesSurviveNewDeviceInformation) {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/corvan-device-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    const std::string root = made;
    std::ofstream(root + "/Layout.xml") << "<UI/>";
    // The bundle's named colours come with it; a malformed entry is skipped.
    std::ofstream(root + "/NamedColours.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
           "<key>Accent</key><string>#FF000080</string><key>Bad</key><string>red</string></dict></plist>";

    // Starts with a folder that provides no colours, so that finding Accent later proves the
    // second call loaded the new bundle's list.
    ZVDevice::initWithDisplayName("Other", platform::ResourceBundle("/nowhere"));
    EXPECT_EQ(ZVDevice::namedColor("Accent"), std::nullopt);
    ZVDevice::initWithDisplayName("Corvan", platform::ResourceBundle(root));
    ZVDevice::setOperatesAsPlugin(true);
    // The point of the test: adopting new device information replaces the screen facts but must
    // leave the name, bundle, colours and plugin flag set above.
    ZVDevice::adoptDeviceInfo(pad(2732, 2048));
    EXPECT_EQ(ZVDevice::displayName(), "Corvan");
    EXPECT_EQ(ZVDevice::frameworkResourceBundle(), platform::ResourceBundle(root).root());
    EXPECT_TRUE(ZVDevice::operatesAsPlugin());
    EXPECT_EQ(ZVDevice::frameworkResourcePath("Layout", "xml"), root + "/Layout.xml");
    EXPECT_EQ(ZVDevice::frameworkResourceURL("Layout", "xml"), root + "/Layout.xml");
    // The extension is part of the lookup: Layout exists here only as xml.
    EXPECT_EQ(ZVDevice::frameworkResourcePath("Layout", "plist"), std::nullopt);
    EXPECT_EQ(ZVDevice::frameworkResourcePath("../Layout", "xml"), std::nullopt);
    EXPECT_EQ(ZVDevice::namedColor("Accent"), (ZVColor{1, 0, 0, 128 / 255.0}));
    EXPECT_EQ(ZVDevice::namedColor("Bad"), std::nullopt);
    ZVDevice::setOperatesAsPlugin(false);
    EXPECT_FALSE(ZVDevice::operatesAsPlugin());

    std::error_code ignored;
    // The error_code overload does not throw on a file system error, so a failed clean-up cannot
    // fail the test.
    std::filesystem::remove_all(root, ignored);
}

// The desktop program installs its window as the main screen, idiom mac, and adopts it again
// whenever the window changes: the type stays Mac, the orientation follows the window.
TEST_F(DeviceTables, DesktopWindowIsTheMacType) {
    // Starts from the platform's current information so that the fields not set here keep their
    // values.
    platform::DeviceInfo window = platform::deviceInfo();
    window.idiom = UserInterfaceIdiom::mac;
    window.mainScreen = platform::ScreenInfo{1280, 800, 2, 2, 2560, 1600, 60};
    // Install comes before adopt, because deviceInfo() must already return the window when
    // ZVDevice takes it over.
    platform::installDeviceInfo(window);
    ZVDevice::adoptDeviceInfo(platform::deviceInfo());
    EXPECT_EQ(ZVDevice::type(), Mac);
    EXPECT_EQ(ZVDevice::screenType(), Mac);
    EXPECT_FALSE(ZVDevice::iPad());
    EXPECT_FALSE(ZVDevice::iPhone());
    // At 2560 x 1600 pixels the window is large, but the extra-space answer is reserved for the
    // iPad idiom.
    EXPECT_FALSE(ZVDevice::iPadMoreSpace());
    EXPECT_TRUE(ZVDevice::landscape());
    // This read stores a render scale of 2, so the 1 expected after the next adoption also shows
    // that adopting drops the stored value.
    EXPECT_EQ(ZVDevice::renderScale(), 2.0);

    // The window is now taller than wide and at scale 1, so points and pixels are equal.
    window.mainScreen = platform::ScreenInfo{700, 1000, 1, 1, 700, 1000, 60};
    platform::installDeviceInfo(window);
    ZVDevice::adoptDeviceInfo(platform::deviceInfo());
    EXPECT_EQ(ZVDevice::type(), Mac);
    EXPECT_TRUE(ZVDevice::portrait());
    EXPECT_EQ(ZVDevice::renderScale(), 1.0);
}
