// SPDX-License-Identifier: GPL-3.0-or-later
// Controller strips over small fixture layouts and the product patch: the layout-file and type
// tables, the compact/expanded keyboard rule, root visibility, the frame, pausing, the display
// loop's pitch-CV send and arpeggiator update, and the engine binding of each controller family,
// repeated as every layout pass repeats it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Graph.h"
#include "KeyBoard.h"
#include "KeyboardAtlas.h"
#include "ImageFixtures.h"
#include "Notifications.h"
#include "PatchRig.h"
#include "Port.h"
#include "RenderingRig.h"
#include "SynthMessage.h"
#include "SynthNode.h"
#include "Vizer.h"
#include "ZVControllersViewController.h"
#include "ZVDevice.h"
#include "ZVKeyboardGestureRecognizer.h"
#include "ZVKeyboardKeyStates.h"
#include "ZVKeyboardScrollerWidget.h"
#include "ZVKeyboardWidget.h"
#include "ZVKnobWidget.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVRibbonWidget.h"
#include "ZVShaderManager.h"
#include "ZVSliderWidget.h"
#include "ZVSwitchWidget.h"
#include "ZVWheelWidget.h"
#include "foundation/ApplicationNotifications.h"
#include "foundation/DisplayLink.h"
#include "foundation/MainQueue.h"
#include "ui/views/Button.h"
#include "ui/views/LayoutConstraint.h"
#include "gpu/Image.h"

namespace {

// ---- fixture layouts: every root and widget name the strips look up, drawn from the test
// keyboard atlas.

const char* const kKeys = R"(
      <WhiteKeys name="white_keys" x="0" y="0" width="168" height="100" imageNameUp="white_up" imageNameDown="white_down"/>
      <BlackKeys name="black_keys" x="0" y="0" width="168" height="60" keyWidth="14" keyOffsets="14,43,86,114,142"
                 imageNameUp="black_up" imageNameDown="black_down"/>)";

// Used for the keyboard named "plexa_keyboard" in place of kKeys; keyboardRoot chooses by that
// name. Both sets call their elements white_keys and black_keys. The front, light and shadow
// images are shared by the white and black keys here, while the backgrounds and label patterns
// differ.
const char* const kPlexaKeys = R"(
      <PlexaWhiteKeys name="white_keys" x="0" y="0" width="38" height="100" imageNameBackgroundUp="px_bg_up"
              imageNameBackgroundDown="px_bg_down" imageNameFrontUp="px_front" imageNameFrontDown="px_front_down"
              imageNameLightUp="px_light_up" imageNameLightDown="px_light_down" imageNameShadow="px_shadow"
              imageNameLabelPattern="lbl_%@" labelOffset="70" labelHeight="20"/>
      <PlexaBlackKeys name="black_keys" x="0" y="0" width="38" height="100" imageNameBackgroundUp="px_bbg_up"
              imageNameBackgroundDown="px_bbg_down" imageNameFrontUp="px_front" imageNameFrontDown="px_front_down"
              imageNameLightUp="px_light_up" imageNameLightDown="px_light_down" imageNameShadow="px_shadow"
              imageNameLabelPattern="lblw_%@" labelOffset="70" labelHeight="20"/>)";

// Builds one root view as XML text. The names of the root, the keyboard and its scroller are
// parameters because the roots differ in them; the other widgets keep the same names in every
// root, so a test must look a widget up inside a given root. The extra text is spliced in just
// before the keyboard.
std::string keyboardRoot(const std::string& root, const std::string& keyboard, const std::string& scroller, int height,
                         const std::string& extra) {
    // The keyboard starts at y=30, so it takes the root's height less 30 and ends on the root's
    // bottom edge: 130 gives keys 100 high, 210 gives 180. A height of 30 or less would leave no
    // keyboard.
    const std::string h = std::to_string(height), kh = std::to_string(height - 30);
    // The spare scroller is linked to "nothing", a name no widget has, so each root also exercises
    // a scroller whose link finds no keyboard.
    return "  <View name=\"" + root + "\" x=\"0\" y=\"0\" width=\"480\" height=\"" + h + "\">\n" +
           "    <Knob name=\"syn_volume_k\" x=\"0\" y=\"0\" width=\"30\" height=\"30\"/>\n" +
           "    <Knob name=\"syn_glide_k\" x=\"30\" y=\"0\" width=\"30\" height=\"30\"/>\n" +
           "    <Knob name=\"tone_k\" x=\"60\" y=\"0\" width=\"30\" height=\"30\"/>\n" +
           "    <Switch name=\"keyboard_hold_t\" x=\"0\" y=\"30\" width=\"20\" height=\"20\" imageValues=\"off;on\"/>\n" +
           "    <Switch name=\"mini_big\" x=\"20\" y=\"30\" width=\"20\" height=\"20\" imageValues=\"off;on\"/>\n" +
           "    <Wheel name=\"syn_modWheel_k\" x=\"0\" y=\"50\" width=\"20\" height=\"60\" minimumValue=\"0\" maximumValue=\"1\"/>\n" +
           "    <Wheel name=\"syn_pitchWheel_k\" x=\"20\" y=\"50\" width=\"20\" height=\"60\" minimumValue=\"-1\" maximumValue=\"1\"/>\n" +
           "    <KeyboardScroller name=\"" + scroller + "\" x=\"100\" y=\"0\" width=\"380\" height=\"24\" linkedTo=\"" + keyboard + "\"/>\n" +
           "    <KeyboardScroller name=\"spare_scroller\" x=\"100\" y=\"0\" width=\"10\" height=\"4\" linkedTo=\"nothing\"/>\n" +
           extra + "    <Keyboard name=\"" + keyboard + "\" x=\"100\" y=\"30\" width=\"380\" height=\"" + kh +
           "\" whiteKeyWidth=\"24\" blackKeyWidth=\"14\" maximumWhiteKeyWidth=\"48\" keyboardOffset=\"28\" " +
           "minimumMIDINote=\"36\" maximumMIDINote=\"96\" widthName=\"plexa_keyboard_scroller_width_s\">" +
           (keyboard == "plexa_keyboard" ? kPlexaKeys : kKeys) +
           "\n    </Keyboard>\n  </View>\n";
}

// The four roots have four different heights, 130, 200, 140 and 210, so the height of a strip's
// frame tells which root it took. Only the two Plexa roots carry the correction knob, passed in as
// the extra widget.
std::string bottomLayout() {
    const std::string corr = "    <Knob name=\"syn_corr_k\" x=\"60\" y=\"30\" width=\"30\" height=\"30\"/>\n";
    return "<UI>\n" + keyboardRoot("K93Keyboard", "keyboard", "standard_keyboard_scroller_s", 130, "") +
           keyboardRoot("K93KeyboardBig", "keyboard", "standard_keyboard_scroller_s", 200, "") +
           keyboardRoot("PlexaKeyboard", "plexa_keyboard", "plexa_keyboard_scroller_s", 140, corr) +
           keyboardRoot("PlexaKeyboardBig", "plexa_keyboard", "plexa_keyboard_scroller_s", 210, corr) + "</UI>\n";
}

// Overlaps are deliberate to the binding: arp_velocity1_k and arp_pitch1_k both sit at 0,0, and
// arp_step1_t shares its place with arp_step1_active_t, so the strip has to hide one of each pair.
// The two roots are 90 and 70 high, which again tells them apart by frame.
const char* const kTopLayout = R"(<UI>
  <View name="Arpeggiator" x="0" y="0" width="480" height="90">
    <Knob name="arp_velocity1_k" x="0" y="0" width="30" height="30"/>
    <Knob name="arp_velocity2_k" x="30" y="0" width="30" height="30"/>
    <Knob name="arp_pitch1_k" x="0" y="0" width="30" height="30"/>
    <Knob name="arp_pitch2_k" x="30" y="0" width="30" height="30"/>
    <Switch name="arp_step1_t" x="0" y="40" width="20" height="20" imageValues="off;on"/>
    <Switch name="arp_step1_active_t" x="0" y="40" width="20" height="20" imageValues="off;on"/>
    <Switch name="arp_velocity_pitch_t" x="100" y="40" width="20" height="20" imageValues="off;on"/>
  </View>
  <View name="Ribbon" x="0" y="0" width="480" height="70">
    <Slider name="ribbon_aux_k" x="0" y="0" width="100" height="20" minimumValue="0" maximumValue="1"/>
    <Switch name="ribbon_1_2_t" x="110" y="0" width="20" height="20" imageValues="off;on"/>
    <Switch name="ribbon_on_off_t" x="140" y="0" width="20" height="20" imageValues="off;on"/>
    <TapZone name="trigger" x="170" y="0" width="40" height="20"/>
    <TapZone name="1_2_tap_zone" x="110" y="0" width="20" height="20"/>
    <PanZone name="left_pan_zone" x="0" y="30" width="60" height="40"/>
    <Ribbon name="ribbon_value_k" x="60" y="30" width="400" height="30"/>
  </View>
</UI>
)";

// Offers a single atlas. Its name and its table's name must match the files keys.png and
// keys-xml.xml that StripTest::SetUp writes, or the layouts' image names have nothing to resolve
// against.
class Atlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return std::map<std::string, std::string>{{"keys", "keys-xml"}};
    }
};

// The main screen as the strip sees it: the real engine's facade, a private centre, shared key
// states, and a log of what the strip tells it.
class StripScreen : public ZVWidgetIntegrationProtocol {
public:
    // The Vizer comes in as a plain pointer owned by the test's patch, so the patch has to outlive
    // this screen.
    explicit StripScreen(Vizer* vizer) : facade(vizer) {}
    ZVVizerFacade facade;
    // Keyboard-offset notifications are posted here, one centre per test. The application's
    // background and foreground notifications go through the process-wide default centre instead,
    // so a test has to post to the right one.
    platform::NotificationCenter centre;
    ZVShaderManager shaders;
    ZVKeyboardKeyStates keyStates;
    std::shared_ptr<ZVTextureManager> textures = std::make_shared<Atlases>();
    // Names are appended at every binding and never removed, so repeated bindings leave
    // duplicates. Tests therefore look for the presence of a name and do not count entries.
    std::vector<std::string> mapped;
    // The counters only grow, so a test that needs an exact number sets its counter to zero first.
    // The state is what applicationState() answers: the tests use 0 for the foreground and 2 for
    // the background.
    int typeChanges = 0, bigSwitches = 0, state = 0;
    // While this is false, the strip's renderloop() does nothing and keeps a waiting pitch
    // request.
    bool ready = true;

    ZVEngineFacade* vizer() override { return &facade; }
    platform::NotificationCenter* notificationCenter() override { return &centre; }
    ZVKeyboardKeyStates* keyboardKeyStates() override { return &keyStates; }
    int applicationState() override { return state; }
    bool readyForAppearance() override { return ready; }
    ZVShaderManager* shaderManager() override { return &shaders; }
    std::shared_ptr<ZVTextureManager> textureManager() override { return textures; }
    void uiAddToMap(const std::shared_ptr<ZVWidget>&, const std::string& name) override { mapped.push_back(name); }
    void uiReceiveValueFromSynth(const std::string&, float) override {}
    void controllerTypeChanged() override { ++typeChanges; }
    void bigSwitch() override { ++bigSwitches; }
};

// A stand-in arpeggiator toolbar: its presence makes a strip the top strip.
struct Toolbar : ZVStripArpeggiatorToolbar {
    // Starts shown, so a test can watch a size change hide it and bring it back.
    bool hidden = false;
    bool isHidden() const override { return hidden; }
    void setHidden(bool h) override { hidden = h; }
    void showPanel() override {}
    void hidePanel() override {}
};

// Empties the engine's queue and returns what was in it, oldest first. A message is consumed only
// after it was copied out, and the loop stops when less than a whole message is left. Calling it
// before an action and ignoring the result discards earlier traffic, so the next call sees only
// what the action sent.
std::vector<SynthMessage> drainMessages(Graph& graph) {
    std::vector<SynthMessage> out;
    SynthMessage m{};
    while (graph.messageQueue.fillCount() >= sizeof m && graph.messageQueue.peekBytes(&m, sizeof m)) {
        graph.messageQueue.consume(sizeof m);
        out.push_back(m);
    }
    return out;
}

// Drains the whole queue but keeps only the pitch messages; the others are lost to later calls.
// Two calls in a row therefore report separate spans of time.
std::vector<float> pitchCVs(Graph& graph) {
    std::vector<float> sent;
    for (const SynthMessage& m : drainMessages(graph))
        if (m.type == kMsgPitchControlVoltage) sent.push_back(m.a);
    return sent;
}

// The product patch, the fixture resources and one strip set up as the main screen sets it up.
class StripTest : public ::testing::Test {
protected:
    // The order matters: the patch must be started before the screen takes its Vizer, and the
    // atlas and layouts must be on disk before makeStrip loads them.
    void SetUp() override {
        // The strip queues part of its set-up on the main queue, and run() drains that queue from
        // this thread.
        platform::MainQueue::shared().setMainThread();
        patch.setRate(44100.0f);
        patch.start();
        const keyboard_atlas::Atlas atlas = keyboard_atlas::paint();
        // The picture and its table come from the same painted atlas, so the image names and
        // rectangles agree.
        resources.write("keys.png", fixtures::png(atlas.image));
        resources.write("keys-xml.xml", atlas.table("keys"));
        // The file names are those layoutFileName gives for the Mac. A test on another device has
        // to write its own layout file before calling makeStrip.
        resources.write("ControllersUIBottom_Mac.xml", bottomLayout());
        resources.write("ControllersUITop_Mac.xml", std::string(kTopLayout));
        setDevice(ZVDeviceTypes::Mac, false, false);
        screen = std::make_shared<StripScreen>(patch.vizer.get());
    }
    // The strip goes first, while the screen, toolbar and engine it refers to still exist.
    // Draining the queue then finishes work the strip had left there. The device facts are
    // process-wide, so they are put back to their defaults for the next test.
    void TearDown() override {
        strip.reset();
        run();
        ZVDevice::setFacts(ZVDeviceFacts{});
    }

    // Installs the facts, lets setType act on them, then reads them back to add the screen bounds
    // and installs them again. Reading back keeps whatever the first pass established. A type
    // passed with phone false gets the Mac idiom here, even a tablet's type.
    void setDevice(ZVDeviceType type, bool phone, bool portrait) {
        ZVDeviceFacts facts;
        facts.frameworkResourceRoot = resources.root;
        facts.mainScreenScale = 1.0;
        facts.deviceType = type;
        facts.phoneIdiom = phone;
        facts.macIdiom = !phone;
        ZVDevice::setFacts(facts);
        ZVDevice::setType(type);
        facts = ZVDevice::facts();
        // Orientation is expressed only through these bounds: 375 by 812 is taller than wide and
        // so portrait, 812 by 375 is landscape.
        facts.screenBounds = portrait ? CGSize{375, 812} : CGSize{812, 375};
        ZVDevice::setFacts(facts);
        ZVDevice::setType(type);
    }

    // Segue preparation, loading, location and the Metal set-up with its queued second half.
    void makeStrip(const std::string& location) {
        // The toolbar is given before the view loads, and the location before the Metal set-up,
        // because the location decides which layout file is read. The closing run() is part of the
        // set-up: without it the queued second half has not happened and the strip is not ready to
        // test.
        strip = std::make_shared<ZVControllersViewController>();
        // One object plays both roles the strip asks for, so calls made through either of them
        // land in the same log.
        strip->setUip(screen);
        strip->setWip(screen);
        if (location == "Top") strip->setArpeggiatorToolbarPanel(toolbar);
        strip->loadViewIfNeeded();
        // Sized to the width of the fixture roots and to the tallest of them, 210, so every root
        // fits in the drawing view.
        strip->metalView()->setCustomFrame(CGRectMake(0, 0, 480, 210));
        strip->setLocation(location);
        strip->setupViewControllerMetal();
        run();
    }

    void run() { platform::MainQueue::shared().runUntilIdle(); }

    // Matches on the widget's own name and not on the key it is stored under. It needs a strip
    // with a renderer, so it is valid only between makeStrip and cleanupViewControllerMetal; an
    // unknown name gives null.
    std::shared_ptr<ZVWidget> rootNamed(const std::string& root) {
        for (const auto& [name, r] : strip->renderer()->rootWidgets())
            if (r->name() == root) return r;
        return nullptr;
    }
    // The root is looked up first because names such as "keyboard" or "syn_volume_k" occur in
    // several roots. A missing root gives null instead of a crash, so callers can assert on the
    // result.
    std::shared_ptr<ZVWidget> widget(const std::string& root, const std::string& path) {
        auto r = rootNamed(root);
        return r ? r->widgetWithPath(path, true) : nullptr;
    }
    // The names come in the order of the renderer's container. The tests expect at most one
    // visible root, so that order does not matter to them.
    std::vector<std::string> visibleRoots() {
        std::vector<std::string> shown;
        for (const auto& [name, r] : strip->renderer()->rootWidgets())
            if (!r->isHidden()) shown.push_back(r->name());
        return shown;
    }
    // Counts the strip's own recognizers together with those its widgets added, which makes
    // leftovers of a repeated binding visible as a larger number.
    size_t recognizersOnMetalView() { return strip->metalView()->hostView()->gestureRecognizers().size(); }

    // Members are destroyed in reverse order, so the patch, declared first, goes last. The screen
    // holds a plain pointer into it and must be gone by then; keep the patch above the screen.
    PatchRig patch;
    ResourceFolder resources;
    std::shared_ptr<StripScreen> screen;
    std::shared_ptr<Toolbar> toolbar = std::make_shared<Toolbar>();
    std::shared_ptr<ZVControllersViewController> strip;
};

// ---- tables

TEST(StripTables, LayoutFileNameByLocationAndDevice) {
    // Zoom changes the name for type 7 but not for type 4, which gives the plain iPhone6 file
    // either way. Codes without a device, such as 0, 2 and 20, give a name that stops after the
    // underscore, with no extension.
    struct Case {
        const char* location;
        int device;
        bool zoomed;
        const char* file;
    } cases[] = {
        {"Bottom", 18, false, "ControllersUIBottom_iPadPro.xml"},
        {"Bottom", 7, true, "ControllersUIBottom_iPhoneXR_Zoomed.xml"},
        {"Bottom", 7, false, "ControllersUIBottom_iPhoneXR.xml"},
        {"Top", 3, false, "ControllersUITop_iPhone5S.xml"},
        {"Top", 4, true, "ControllersUITop_iPhone6.xml"},
        {"Top", 5, false, "ControllersUITop_iPhone6+.xml"},
        {"Top", 6, false, "ControllersUITop_iPhoneX.xml"},
        {"Top", 8, false, "ControllersUITop_iPhoneXMax.xml"},
        {"Top", 9, false, "ControllersUITop_iPhone12Zoomed.xml"},
        {"Top", 10, false, "ControllersUITop_iPhone12.xml"},
        {"Top", 11, false, "ControllersUITop_iPhone12Max.xml"},
        {"Top", 12, false, "ControllersUITop_iPad83Inch.xml"},
        {"Top", 13, false, "ControllersUITop_iPad.xml"},
        {"Top", 14, false, "ControllersUITop_iPad102Inch.xml"},
        {"Top", 15, false, "ControllersUITop_iPadPro105Inch.xml"},
        {"Top", 16, false, "ControllersUITop_iPad109Inch.xml"},
        {"Top", 17, false, "ControllersUITop_iPadPro11Inch.xml"},
        {"Bottom", 19, false, "ControllersUIBottom_Mac.xml"},
        {"Bottom", 0, false, "ControllersUIBottom_"},
        {"Top", 2, false, "ControllersUITop_"},
        {"Top", 20, false, "ControllersUITop_"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZVControllersViewController::layoutFileName(c.location, c.device, c.zoomed), c.file)
            << c.location << " " << c.device << (c.zoomed ? " zoomed" : "");
}

// The codes are bit sets: 3 is 1|2 and 12 is 4|8, so the compact and expanded forms of one
// keyboard overlap (1 & 3 = 1, 4 & 12 = 4) while different controllers do not (3 & 12 = 0). A new
// code must keep this property.
TEST(StripTables, TypeCodesNameRootsAndShareABitExactlyWithinAController) {
    const std::vector<std::pair<uint32_t, std::string>> roots = {
        {1, "K93Keyboard"}, {3, "K93KeyboardBig"}, {4, "PlexaKeyboard"}, {12, "PlexaKeyboardBig"}, {16, "Arpeggiator"}, {32, "Ribbon"}};
    for (const auto& [code, root] : roots) EXPECT_EQ(ZVControllersViewController::rootNameForType(code), root);
    // Bits of a valid code are not valid codes by themselves: 2 and 8 lie inside 3 and 12 but name
    // no root, and 5 mixes both keyboards.
    for (uint32_t other : {0u, 2u, 5u, 8u, 64u}) EXPECT_EQ(ZVControllersViewController::rootNameForType(other), "");
    // Same controller (either form) exactly when the codes share a bit.
    auto controller = [](uint32_t code) { return code <= 3 ? 0 : code <= 12 ? 1 : code; };
    // Runs over all ordered pairs, including each code with itself. For 1 and 3 both sides are
    // true; for 16 and 32 the codes share no bit and the controllers differ, so both sides are
    // false.
    for (const auto& [a, ra] : roots)
        for (const auto& [b, rb] : roots) EXPECT_EQ((a & b) != 0, controller(a) == controller(b)) << a << " & " << b;
}

// The desktop's layouts count points: its strips are drawn at the render scale.
TEST(StripTables, ZoomOfTheLargeTabletsAndTheDesktop) {
    struct Case {
        ZVDeviceType type;
        bool pad;
        double zoom;
    } cases[] = {{18, true, 1.1640620231628418}, {17, true, 1.1630699634552002}, {13, true, 1.0}, {19, false, 2.0}};
    for (const Case& c : cases) {
        ZVDeviceFacts facts;
        facts.padIdiom = c.pad;
        facts.deviceType = c.type;
        facts.nativeScale = 2.0;
        facts.mainScreenScale = 2.0;
        // Screens whose preferred mode is larger than the standard one give more space.
        facts.screenBounds = c.type == 18 ? CGSize{1366, 1024} : CGSize{1194, 834};
        // The preferred mode is the bounds times the native scale: 1366 x 2 = 2732 and 1194 x 2 =
        // 2388.
        facts.preferredModeSize = c.type == 18 ? CGSize{2732, 2048} : CGSize{2388, 1668};
        ZVDevice::setFacts(facts);
        ZVDevice::setType(c.type);
        // Has to be worked out after the facts are installed, because iPadMoreSpace() reads them.
        // A tablet that does not report more space is expected at zoom 1, whatever the table says;
        // the desktop's entry of 2 equals its render scale.
        const double expected = ZVDevice::iPadMoreSpace() || !c.pad ? c.zoom : 1.0;
        EXPECT_DOUBLE_EQ(ZVControllersViewController::metalViewZoom(), expected) << c.type;
    }
    // This is a plain TEST without the fixture's TearDown, so it has to restore the process-wide
    // facts itself.
    ZVDevice::setFacts(ZVDeviceFacts{});
}

// ---- set-up and type

TEST_F(StripTest, SetUpReadsTheLocationsLayoutAndShowsOnlyTheCurrentRoot) {
    makeStrip("Bottom");
    ASSERT_TRUE(strip->renderer());
    // All roots of the file are loaded at once; changing the type later only changes which of them
    // is shown.
    EXPECT_EQ(strip->renderer()->rootWidgets().size(), 4u);
    EXPECT_TRUE(strip->timer());
    EXPECT_FALSE(strip->renderLoopPaused());
    EXPECT_TRUE(strip->expandedKeyboard());
    // Type 0 until chosen: no root shown.
    EXPECT_EQ(strip->type(), 0u);
    EXPECT_TRUE(visibleRoots().empty());
    EXPECT_FALSE(strip->currentController());
    // The twelve recognizers sit on the Metal view.
    EXPECT_EQ(recognizersOnMetalView(), 12u);

    strip->setType(1);
    EXPECT_EQ(strip->type(), 3u) << "a keyboard shows expanded where the device allows it";
    EXPECT_EQ(visibleRoots(), std::vector<std::string>{"K93KeyboardBig"});
    EXPECT_EQ(strip->currentController()->name(), "K93KeyboardBig");
    // The count runs from set-up, so only a lower bound is asked for.
    EXPECT_GE(screen->typeChanges, 1);
}

TEST_F(StripTest, CompactAndExpandedKeyboards) {
    makeStrip("Bottom");
    // The flag rewrites a keyboard code in both directions: expanded turns 1 into 3 and 4 into 12,
    // compact turns 3 into 1 and 12 into 4. Type 16 has no second form and passes unchanged. The
    // steps run on one strip, so each starts from the state the previous one left.
    struct Step {
        bool expanded;
        uint32_t set, shown;
    } steps[] = {{true, 1, 3}, {true, 4, 12}, {false, 3, 1}, {false, 12, 4}, {false, 16, 16}};
    for (const Step& s : steps) {
        strip->setExpandedKeyboard(s.expanded);
        strip->setType(s.set);
        EXPECT_EQ(strip->type(), s.shown) << s.set << (s.expanded ? " expanded" : " compact");
    }
    // The flag on a strip showing 16: stored, type kept, the screen not told; a later keyboard
    // shows expanded.
    screen->bigSwitches = 0;
    // The last step left the strip compact and showing 16, so this is a real change of the flag.
    strip->setExpandedKeyboard(true);
    EXPECT_EQ(strip->type(), 16u);
    EXPECT_EQ(screen->bigSwitches, 0);
    strip->setType(1);
    EXPECT_EQ(strip->type(), 3u);
    // A change of form on a keyboard type tells the screen once.
    strip->setExpandedKeyboard(false);
    EXPECT_EQ(strip->type(), 1u);
    EXPECT_EQ(screen->bigSwitches, 1);
    // The flag already has this value, so the count stays at 1.
    strip->setExpandedKeyboard(false);
    EXPECT_EQ(screen->bigSwitches, 1);
}

TEST_F(StripTest, PhoneInPortraitShowsTheCompactKeyboardUntilTurned) {
    setDevice(ZVDeviceTypes::iPhoneXR, true, true);
    // The layout is looked up by device type, and SetUp wrote only the Mac files. This one must
    // exist before makeStrip reads it.
    resources.write("ControllersUIBottom_iPhoneXR.xml", bottomLayout());
    makeStrip("Bottom");
    EXPECT_FALSE(strip->expandedKeyboard()) << "phones start compact";
    // The flag is stored although portrait does not allow the large form: asking for 3 then shows
    // 1. The stored wish takes effect once the phone is turned.
    strip->setExpandedKeyboard(true);
    strip->setType(3);
    EXPECT_EQ(strip->type(), 1u);
    setDevice(ZVDeviceTypes::iPhoneXR, true, false);
    // No new setType is needed after the turn. The layout pass applies the compact/expanded rule
    // again to the current type, and 1 becomes 3 now that the bounds are landscape.
    strip->viewWillLayoutSubviews();
    EXPECT_EQ(strip->type(), 3u);
}

TEST_F(StripTest, CodeOutsideTheTableIsStoredAndShowsNothing) {
    makeStrip("Bottom");
    strip->setType(3);
    // The code 5 shares a bit with both keyboards but is not in the table. Starting from a shown
    // keyboard proves that the old root is hidden and the old controller dropped, not merely that
    // nothing new appears.
    strip->setType(5);
    EXPECT_EQ(strip->type(), 5u);
    EXPECT_TRUE(visibleRoots().empty());
    EXPECT_FALSE(strip->currentController());
    EXPECT_EQ(recognizersOnMetalView(), 12u) << "the recognizers are reset, no widget's are added";
}

TEST_F(StripTest, MissingRootsGiveNoControllerAndAZeroFrame) {
    // Overwrites the layout from SetUp, so it has to come before makeStrip. The file is valid but
    // contains neither root of the top strip.
    resources.write("ControllersUITop_Mac.xml", std::string("<UI><View name=\"Other\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/></UI>"));
    makeStrip("Top");
    for (uint32_t type : {16u, 32u, 1u}) {
        strip->setType(type);
        EXPECT_FALSE(strip->currentController()) << type;
        EXPECT_TRUE(visibleRoots().empty()) << type;
        EXPECT_EQ(strip->frame().size.height, 0) << type;
    }
    // And a location without any layout file.
    strip.reset();
    // No layout file was written for this location, so there are no roots to find. The type is
    // still stored and rewritten from 1 to 3, since the keyboard rule does not depend on a layout.
    makeStrip("Nowhere");
    strip->setType(1);
    EXPECT_EQ(strip->type(), 3u);
    EXPECT_FALSE(strip->currentController());
}

TEST_F(StripTest, FrameIsTheShownRootInPoints) {
    makeStrip("Bottom");
    strip->setType(4);
    EXPECT_EQ(strip->type(), 12u);
    EXPECT_DOUBLE_EQ(strip->frame().size.width, 480);
    // The height belongs to PlexaKeyboardBig, the root for type 12, and not to the compact root
    // for the 4 that was asked for, which is 140 high.
    EXPECT_DOUBLE_EQ(strip->frame().size.height, 210);

    // Layout pixels are divided by the render scale; the tall tablets stretch the height by the
    // render scale over the native scale.
    ZVDeviceFacts facts = ZVDevice::facts();
    facts.mainScreenScale = 2.0;
    facts.nativeScale = 1.6;
    facts.deviceType = 18;
    ZVDevice::setFacts(facts);
    ZVDevice::setType(18);
    // Passes a frame directly, so the conversion is checked without a root of that size. With a
    // render scale of 2 the origin 10,20 becomes 5,10 and the width 400 becomes 200.
    strip->syncWithMetalFrame(CGRectMake(10, 20, 400, 160));
    EXPECT_DOUBLE_EQ(strip->frame().origin.x, 5);
    EXPECT_DOUBLE_EQ(strip->frame().origin.y, 10);
    EXPECT_DOUBLE_EQ(strip->frame().size.width, 200);
    // Half of 160 is 80, and the stretch of 2 / 1.6 = 1.25 makes it 100. Only the height is
    // stretched; the width stays at plain half.
    EXPECT_DOUBLE_EQ(strip->frame().size.height, 2.0 / 1.6 * 160 / 2);

    // The desktop's layouts count points whatever its render scale.
    facts.deviceType = ZVDeviceTypes::Mac;
    ZVDevice::setFacts(facts);
    ZVDevice::setType(ZVDeviceTypes::Mac);
    // The render scale in the facts is still 2, so the unchanged result comes from the device type
    // alone.
    strip->syncWithMetalFrame(CGRectMake(10, 20, 400, 160));
    EXPECT_DOUBLE_EQ(strip->frame().origin.x, 10);
    EXPECT_DOUBLE_EQ(strip->frame().size.width, 400);
    EXPECT_DOUBLE_EQ(strip->frame().size.height, 160);
}

TEST_F(StripTest, ArpeggiatorMenuButtonPlacementAndVisibility) {
    // The constraints start at -1, a value none of the cases expects, so a placement that was
    // never written would show.
    auto height = std::make_shared<platform::ui::LayoutConstraint>(-1);
    auto top = std::make_shared<platform::ui::LayoutConstraint>(-1);
    auto trailing = std::make_shared<platform::ui::LayoutConstraint>(-1);
    auto menu = std::make_shared<platform::ui::Button>();
    auto close = std::make_shared<platform::ui::Button>();
    makeStrip("Top");
    strip->setArpeggiatorMenuButtonHeight(height);
    strip->setArpeggiatorMenuButtonTop(top);
    strip->setArpeggiatorMenuButtonTrailing(trailing);
    strip->setArpeggiatorMenuExpandButton(menu);
    strip->setArpeggiatorCloseButton(close);
    struct Case {
        ZVDeviceType type;
        bool portrait;
        double height, top, trailing;
    } cases[] = {{3, false, 28, 4, 0},   {4, true, 28, 6, 6},    {4, false, 28, 28, 6},  {5, false, 30, 25, 6},
                 {11, false, 30, 25, 6}, {13, false, 32, 28, 3}, {19, false, 32, 28, 3}, {7, false, 32, 28, 3},
                 {12, false, 32, 28, 3}};
    // The order of the rows matters. Types 7 and 12 set nothing and are expected to show the
    // values of the row for type 19 before them; moving them elsewhere would change what they
    // should find.
    for (const Case& c : cases) {
        setDevice(c.type, c.type <= 11, c.portrait);
        // The placement is made in the layout pass, not when the facts change, so each case runs
        // one.
        strip->viewWillLayoutSubviews();
        // Types 7 and 12 leave the previous placement.
        EXPECT_EQ(height->constant(), c.height) << c.type;
        EXPECT_EQ(top->constant(), c.top) << c.type << (c.portrait ? " portrait" : "");
        EXPECT_EQ(trailing->constant(), c.trailing) << c.type;
    }
    // The menu buttons show with the arpeggiator only.
    strip->setType(32);
    EXPECT_TRUE(menu->isHidden() && close->isHidden());
    strip->setType(16);
    EXPECT_FALSE(menu->isHidden() || close->isHidden());

    // A change of size hides a shown toolbar until the change is done.
    platform::ui::TransitionCoordinator coordinator;
    // The toolbar is hidden at once, and showing it again is left to the coordinator's completion,
    // which finish() triggers. Between the two calls the toolbar must stay hidden.
    strip->viewWillTransitionToSize(platform::ui::Size{800, 600}, coordinator);
    EXPECT_TRUE(toolbar->hidden);
    coordinator.finish();
    EXPECT_FALSE(toolbar->hidden);
}

// ---- pausing and the display loop

TEST_F(StripTest, PausingTouchesTheDisplayLinkOnlyOnChange) {
    makeStrip("Bottom");
    ASSERT_TRUE(strip->timer());
    strip->setPaused(true);
    EXPECT_TRUE(strip->timer()->isPaused());
    strip->setPaused(false);
    strip->timer()->setPaused(true);  // moved behind the strip's back
    strip->setPaused(false);
    EXPECT_TRUE(strip->timer()->isPaused()) << "the same value again does nothing";

    // Goes through the default centre, unlike the keyboard notifications, which the strip hears on
    // the screen's own centre.
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationDidEnterBackgroundNotification);
    EXPECT_TRUE(strip->renderLoopPaused());
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillEnterForegroundNotification);
    EXPECT_FALSE(strip->renderLoopPaused());

    // Cleaning up drops the renderer and the display link and leaves the strip marked as paused.
    // Helpers that go through renderer() must not be called after this point.
    strip->cleanupViewControllerMetal();
    EXPECT_FALSE(strip->renderer());
    EXPECT_FALSE(strip->timer());
    EXPECT_TRUE(strip->renderLoopPaused());
    strip->renderloop();  // without a renderer: nothing
}

// Both conditions are needed for the lower rate: a plug-in with more memory keeps 60, and so does
// a stand-alone app with little memory.
TEST_F(StripTest, FrameRateIsHalvedForAPlugInOnASmallDevice) {
    struct Case {
        bool plugin;
        uint64_t memory;
        int fps;
    } cases[] = {{true, 3000000000ULL, 30}, {false, 3000000000ULL, 60}, {true, 4000000000ULL, 60}};
    for (const Case& c : cases) {
        ZVDeviceFacts facts = ZVDevice::facts();
        facts.operatesAsPlugin = c.plugin;
        facts.physicalMemory = c.memory;
        ZVDevice::setFacts(facts);
        // The old strip is released before the new one is made, so the rate is read from a display
        // link created under the facts just installed.
        strip.reset();
        makeStrip("Bottom");
        ASSERT_TRUE(strip->timer());
        EXPECT_EQ(strip->timer()->preferredFramesPerSecond(), c.fps) << c.plugin << " " << c.memory;
    }
}

TEST_F(StripTest, DisplayLoopStartsOnceAndStaysPausedInTheBackground) {
    makeStrip("Bottom");
    const std::shared_ptr<platform::DisplayLink> first = strip->timer();
    strip->dispatchRenderLoop();
    EXPECT_EQ(strip->timer(), first) << "a running display loop is kept";

    // A running loop is kept, so it has to be stopped before dispatchRenderLoop will make a new
    // one and take the application state into account.
    strip->stopRenderLoop();
    strip->setPaused(true);
    screen->state = 2;
    strip->dispatchRenderLoop();
    // In the background the display link is still created, only paused, so a later resume has
    // something to start.
    ASSERT_TRUE(strip->timer());
    EXPECT_TRUE(strip->renderLoopPaused());
    EXPECT_TRUE(strip->timer()->isPaused());
    screen->state = 0;
    // Stopped again for the same reason: the paused link from the background would otherwise be
    // kept.
    strip->stopRenderLoop();
    strip->dispatchRenderLoop();
    EXPECT_FALSE(strip->renderLoopPaused());
    EXPECT_FALSE(strip->timer()->isPaused());
}

TEST_F(StripTest, LowestVisiblePitchIsSentOnceOnThePoweredFrame) {
    makeStrip("Bottom");
    strip->setType(1);
    // Set-up and the change of type may already have sent messages; they are thrown away so that
    // the later checks see only what the display loop sends.
    drainMessages(*patch.graph);
    ASSERT_TRUE(strip->keyboardPitchCVPending());

    // Not ready: nothing happens, the request waits.
    screen->ready = false;
    strip->renderloop();
    EXPECT_TRUE(pitchCVs(*patch.graph).empty());
    EXPECT_TRUE(strip->keyboardPitchCVPending());
    screen->ready = true;

    auto keyboard = std::dynamic_pointer_cast<ZVKeyboardWidget>(widget("K93KeyboardBig", "keyboard"));
    ASSERT_TRUE(keyboard);
    keyboard->updateKeyFrames();  // as the frame's drawing does before the send
    // Read before the display loop runs, so the expected value comes from the same key frames the
    // loop will use.
    const float lowest = keyboard->pitchForLowestVisibleNote();
    ASSERT_GT(lowest, 0);
    strip->renderloop();
    strip->renderloop();
    // Comparing whole vectors checks the number of sends as well as the value: two frames were
    // drawn, and one message is allowed.
    EXPECT_EQ(pitchCVs(*patch.graph), std::vector<float>{lowest});
    EXPECT_FALSE(strip->keyboardPitchCVPending());

    // A preset that moved the keyboard re-arms the send on the keyboard strip.
    screen->centre.post(ZVKeyboardOffsetLoadedNotification);
    EXPECT_TRUE(strip->keyboardPitchCVPending());
    strip->renderloop();
    // The keyboard did not actually move, so the same pitch is sent again. The request alone
    // triggers the send, not a change of value.
    EXPECT_EQ(pitchCVs(*patch.graph), std::vector<float>{lowest});
}

// A key held before the strip's first powered frame (a MIDI note at start-up, a key pressed
// while the panel loads) keeps sounding at its own pitch when that frame sends the keyboard's
// lowest visible pitch; the idle voices take it, and so does the key's voice once released.
TEST_F(StripTest, AKeyHeldFromTheStartKeepsItsPitchOnThePoweredFrame) {
    makeStrip("Bottom");
    strip->setType(1);
    auto keyboard = std::dynamic_pointer_cast<ZVKeyboardWidget>(widget("K93KeyboardBig", "keyboard"));
    ASSERT_TRUE(keyboard);
    keyboard->updateKeyFrames();
    const float lowest = keyboard->pitchForLowestVisibleNote();
    ASSERT_GT(lowest, 0);
    Vizer& vizer = *patch.vizer;
    CorvanGraph& graph = *patch.graph;
    ASSERT_TRUE(graph.syn);
    const Port& pitch = *graph.getPort(CorvanGraph::kSynthPitchPort);
    // Takes the last sample of the block, where a glide has come furthest. The port carries one
    // voice in each of the four lanes.
    auto lastPitch = [&] { return pitch.signal[graph.globals.blockSize - 1]; };
    // The port counts one unit per octave from the reference pitch, so a note 12 semitones above
    // the reference reads 1.0.
    const float restVolts = (lowest - graph.syn->referencePitch) / 12.0f;

    vizer.voiceOn(0, 84.0f, 0.8f);
    // At 44100 Hz this is one second of sound.
    patch.render(44100);  // at its pitch, past any glide
    const int voice = graph.syn->keyboard->tracker->touches[0].voice;
    ASSERT_GE(voice, 0);
    // The voice number is used below as a lane index into a float4, so it must stay under 4.
    ASSERT_LT(voice, 4);
    const float held = lastPitch()[voice];
    // Makes the later comparison meaningful: the held note must lie more than 18 semitones above
    // the resting pitch. If the two were close, a held key wrongly pulled to the resting pitch
    // could go unnoticed.
    EXPECT_GT(held, restVolts + 1.5f);

    strip->renderloop();  // the first powered frame
    ASSERT_FALSE(strip->keyboardPitchCVPending());
    patch.render(44100);  // a second: any glide has arrived
    const float4 after = lastPitch();
    // Exact equality is intended, since the held voice must not be touched at all. The idle lanes
    // arrive by a glide and get a small tolerance.
    EXPECT_EQ(after[voice], held) << "the held key";
    for (int lane = 0; lane < 4; ++lane)
        if (lane != voice) {
            EXPECT_NEAR(after[lane], restVolts, 1e-4f) << "idle lane " << lane;
        }

    // Released, the key's voice rests where the keyboard's next move puts it.
    vizer.voiceOff(0);
    // Lets the engine process the release before the next pitch is sent. Otherwise the voice could
    // still count as held and refuse the new pitch.
    patch.render(512);
    screen->centre.post(ZVKeyboardOffsetLoadedNotification);
    // The notification only sets the request again; this frame is what sends the pitch.
    strip->renderloop();
    patch.render(44100);
    EXPECT_NEAR(lastPitch()[voice], restVolts, 1e-4f);
}

TEST_F(StripTest, StripWithoutKeyboardClearsThePitchRequestWithoutSending) {
    makeStrip("Top");
    strip->setType(32);
    drainMessages(*patch.graph);
    // The request is set for every strip at the start, even one without a keyboard. The first
    // powered frame has to clear it, or it would wait forever.
    ASSERT_TRUE(strip->keyboardPitchCVPending());
    strip->renderloop();
    EXPECT_FALSE(strip->keyboardPitchCVPending());
    EXPECT_TRUE(pitchCVs(*patch.graph).empty());
    // The top strip does not listen for keyboard offsets.
    screen->centre.post(ZVKeyboardOffsetLoadedNotification);
    EXPECT_FALSE(strip->keyboardPitchCVPending());
}

TEST_F(StripTest, UnpoweredEngineGetsNoCallsAndThePitchWaits) {
    makeStrip("Bottom");
    strip->setType(1);
    // With the engine off, the frame must leave the request set, so the pitch is sent once power
    // returns and is not lost.
    patch.vizer->deactivate();
    strip->renderloop();
    EXPECT_TRUE(strip->keyboardPitchCVPending());
}

// ---- engine binding

TEST_F(StripTest, StandardKeyboardBindingValuesMapAndRecognizers) {
    Vizer& vizer = *patch.vizer;
    // The values are set in the engine before a strip exists, so the widgets can only have
    // received them through the binding.
    vizer.modularValueInstant(std::string("syn_volume_k"), 0.25f);
    vizer.modularValueInstant(std::string("syn_modWheel_k"), 0.5f);
    vizer.modularValueInstant(std::string("keyboard_hold_t"), 1.0f);
    makeStrip("Bottom");
    // Large first, then compact, on the same strip. The second round shows that a binding moves to
    // the other root and leaves nothing pointing at the first.
    for (bool big : {true, false}) {
        strip->setExpandedKeyboard(big);
        strip->setType(1);
        const std::string root = big ? "K93KeyboardBig" : "K93Keyboard";
        SCOPED_TRACE(root);
        // Compared with what the engine reports and not with 0.25, since the parameter may hold a
        // value other than the one passed in.
        EXPECT_FLOAT_EQ(static_cast<float>(widget(root, "syn_volume_k")->value()), vizer.getParamValue("syn_volume_k"));
        EXPECT_FLOAT_EQ(static_cast<float>(widget(root, "syn_modWheel_k")->value()), 0.5f);
        // This switch shows the form of the keyboard itself: 1 for the large root and 0 for the
        // compact one.
        EXPECT_EQ(widget(root, "mini_big")->value(), big ? 1.0 : 0.0);
        EXPECT_EQ(widget(root, "keyboard_hold_t")->value(), 1.0);
        // The keyboard owns the strip's touch recognizer, with this root.
        auto keyboard = widget(root, "keyboard");
        // The strip has a single touch recognizer for its keyboards, which each binding points at
        // the shown one. Left on the old root, it would send touches to hidden keys.
        EXPECT_EQ(strip->keyboardGestureRecognizer()->widget(), keyboard);
        EXPECT_EQ(strip->keyboardGestureRecognizer()->rootWidget(), rootNamed(root));
        // The scroller follows its keyboard; the one naming no keyboard follows none and reads 0.
        auto scroller = std::dynamic_pointer_cast<ZVKeyboardScrollerWidget>(widget(root, "standard_keyboard_scroller_s"));
        auto spare = std::dynamic_pointer_cast<ZVKeyboardScrollerWidget>(widget(root, "spare_scroller"));
        ASSERT_TRUE(scroller && spare);
        EXPECT_EQ(scroller->linkedKeyboard(), keyboard);
        EXPECT_FALSE(spare->linkedKeyboard());
        EXPECT_EQ(spare->value(), 0.0);
    }
    // Knobs, switches and scrollers enter the widget map; wheels and keyboards do not.
    for (const char* name : {"syn_volume_k", "syn_glide_k", "tone_k", "keyboard_hold_t", "mini_big", "standard_keyboard_scroller_s"})
        EXPECT_NE(std::find(screen->mapped.begin(), screen->mapped.end(), name), screen->mapped.end()) << name;
    for (const char* name : {"syn_modWheel_k", "syn_pitchWheel_k", "keyboard"})
        EXPECT_EQ(std::find(screen->mapped.begin(), screen->mapped.end(), name), screen->mapped.end()) << name;
}

TEST_F(StripTest, PlexaKeyboardBindingTakesScaleCorrectionAndWidth) {
    Vizer& vizer = *patch.vizer;
    makeStrip("Bottom");
    struct Case {
        // The scale is a float parameter that the keyboard uses as a bit mask, rounded by adding a
        // half and cutting off: 2047.6 becomes 2048, 0.4 becomes 0, and 4095 stays 4095, which has
        // the lowest twelve bits set.
        float scale;
        uint16_t mask;
    } cases[] = {{2047.6f, 2048}, {4095.0f, 4095}, {0.4f, 0}};
    for (const Case& c : cases) {
        vizer.modularValueInstant(std::string("plexa_keyboard_scale_s"), c.scale);
        // The mask is checked against the stored value in every case. The literal mask from the
        // table is checked only when the engine kept the number exactly.
        const float stored = vizer.getParamValue("plexa_keyboard_scale_s");
        // From the second round on, the strip already shows type 12, which is what 4 becomes here.
        // Setting the type again still repeats the binding and picks up the new scale.
        strip->setType(4);
        auto keyboard = std::dynamic_pointer_cast<ZVKeyboardWidget>(widget("PlexaKeyboardBig", "plexa_keyboard"));
        ASSERT_TRUE(keyboard);
        EXPECT_EQ(keyboard->scaleMask(), static_cast<uint16_t>(std::trunc(stored + 0.5f))) << c.scale;
        if (stored == c.scale) {
            EXPECT_EQ(keyboard->scaleMask(), c.mask) << c.scale;
        }
    }
    auto keyboard = std::dynamic_pointer_cast<ZVKeyboardWidget>(widget("PlexaKeyboardBig", "plexa_keyboard"));
    EXPECT_FLOAT_EQ(keyboard->correction(), vizer.getParamValue("syn_corr_k"));
    // The keyboard enters the map under its width parameter, its scale mask under its own name.
    for (const char* name : {"plexa_keyboard_scroller_width_s", "plexa_keyboard_scale_s", "plexa_keyboard_scroller_s", "syn_corr_k"})
        EXPECT_NE(std::find(screen->mapped.begin(), screen->mapped.end(), name), screen->mapped.end()) << name;
    auto scroller = std::dynamic_pointer_cast<ZVKeyboardScrollerWidget>(widget("PlexaKeyboardBig", "plexa_keyboard_scroller_s"));
    EXPECT_EQ(scroller->linkedKeyboard(), keyboard);
}

TEST_F(StripTest, ArpeggiatorBindingHidesTheLitStepVariants) {
    makeStrip("Top");
    strip->setType(16);
    EXPECT_EQ(strip->type(), 16u);
    EXPECT_EQ(visibleRoots(), std::vector<std::string>{"Arpeggiator"});
    // Hidden by the binding because it lies over arp_step1_t. It still enters the widget map, as
    // the list of names below checks.
    EXPECT_TRUE(widget("Arpeggiator", "arp_step1_active_t")->isHidden());
    EXPECT_FALSE(widget("Arpeggiator", "arp_step1_t")->isHidden());
    EXPECT_FALSE(widget("Arpeggiator", "arp_velocity_pitch_t")->isHidden());
    for (const char* name : {"arp_velocity1_k", "arp_pitch2_k", "arp_step1_t", "arp_step1_active_t", "arp_velocity_pitch_t"})
        EXPECT_NE(std::find(screen->mapped.begin(), screen->mapped.end(), name), screen->mapped.end()) << name;
    EXPECT_DOUBLE_EQ(strip->frame().size.height, 90);

    // The engine's velocity/pitch choice picks the row of step knobs.
    for (float pitches : {1.0f, 0.0f}) {
        // A value of 1 shows the pitch knobs and hides the velocity knobs, and 0 does the
        // opposite. Exactly one row is visible, since both occupy the same places.
        patch.vizer->modularValueInstant(std::string("arp_velocity_pitch_t"), pitches);
        ASSERT_EQ(patch.vizer->getParamValue("arp_velocity_pitch_t"), pitches);
        // A change in the engine reaches the visibility of the knobs with the next binding, which
        // this layout pass performs.
        strip->viewWillLayoutSubviews();
        for (const char* name : {"arp_velocity1_k", "arp_velocity2_k"})
            EXPECT_EQ(widget("Arpeggiator", name)->isHidden(), pitches != 0) << name << " " << pitches;
        for (const char* name : {"arp_pitch1_k", "arp_pitch2_k"})
            EXPECT_EQ(widget("Arpeggiator", name)->isHidden(), pitches == 0) << name << " " << pitches;
    }
}

TEST_F(StripTest, RibbonIsActivatedFromTheLayoutPassAfterTheChange) {
    Vizer& vizer = *patch.vizer;
    vizer.modularValueInstant(std::string("ribbon_on_off_t"), 1.0f);
    makeStrip("Top");
    // The strip first shows the arpeggiator, so that going to 32 is a real change of type and the
    // ribbon is not yet active.
    strip->setType(16);
    auto ribbon = std::dynamic_pointer_cast<ZVRibbonWidget>(widget("Ribbon", "ribbon_value_k"));
    ASSERT_TRUE(ribbon);
    // A value of its own, set before the binding, shows whether the binding overwrites it with one
    // from the engine.
    ribbon->setValue(0.3);
    ASSERT_TRUE(ribbon->ribbonWidgetRibbonGesture());
    strip->setType(32);
    EXPECT_FALSE(ribbon->ribbonWidgetRibbonGesture()->ribbon()) << "the first binding after the change does not activate the ribbon";
    strip->viewWillLayoutSubviews();
    // Activation is visible as the gesture holding the ribbon; until then the gesture exists but
    // refers to no ribbon.
    EXPECT_EQ(ribbon->ribbonWidgetRibbonGesture()->ribbon(), ribbon) << "the layout pass after it does";
    EXPECT_EQ(ribbon->ribbonWidgetRibbonGesture()->metalView(), strip->metalView());
    EXPECT_EQ(widget("Ribbon", "ribbon_on_off_t")->value(), 1.0);
    EXPECT_FLOAT_EQ(static_cast<float>(widget("Ribbon", "ribbon_aux_k")->value()), vizer.getParamValue("ribbon_aux_k"));
    EXPECT_NEAR(ribbon->value(), 0.3, 1e-6) << "the ribbon keeps its own value";
    EXPECT_DOUBLE_EQ(strip->frame().size.height, 70);
}

TEST_F(StripTest, RepeatedBindingLeavesOneSetOfRecognizersAndTheSameState) {
    makeStrip("Bottom");
    strip->setType(3);
    const size_t once = recognizersOnMetalView();
    const auto frame = strip->frame();
    const std::vector<std::string> shown = visibleRoots();
    EXPECT_GT(once, 12u) << "the keyboard's, the wheels' and the scrollers' recognizers join the twelve";
    // Three more passes, so that a recognizer added each time without removing the old one would
    // raise the count.
    for (int i = 0; i < 3; ++i) strip->viewWillLayoutSubviews();
    EXPECT_EQ(recognizersOnMetalView(), once);
    EXPECT_EQ(visibleRoots(), shown);
    EXPECT_EQ(strip->type(), 3u);
    EXPECT_DOUBLE_EQ(strip->frame().size.height, frame.size.height);
    EXPECT_EQ(strip->keyboardGestureRecognizer()->widget(), widget("K93KeyboardBig", "keyboard"));
}

// Each controller drawn to a PNG in the build directory, to look at.
TEST_F(StripTest, EachTypeDrawsItsController) {
    const std::pair<const char*, uint32_t> shown[] = {{"Bottom", 1}, {"Bottom", 3}, {"Bottom", 4}, {"Bottom", 12},
                                                      {"Top", 16}, {"Top", 32}};
    for (const auto& [location, type] : shown) {
        strip.reset();
        makeStrip(location);
        // The flag has to be set to match the type first. With the wrong flag, asking for 3 would
        // show 1, and the check on the type below would fail.
        strip->setExpandedKeyboard(type == 3 || type == 12);
        strip->setType(type);
        ASSERT_EQ(strip->type(), type);
        // Draws and presents one frame; the texture read next is the one this call presented.
        strip->renderloop();
        auto texture = strip->metalView()->metalLayer()->presentedTexture();
        ASSERT_TRUE(texture) << type;
        const std::optional<platform::gpu::ImageRGBA> picture = platform::gpu::textureImage(*texture);
        ASSERT_TRUE(picture) << type;
        const platform::gpu::ImageRGBA& image = *picture;
        size_t lit = 0;
        // Pixels are four bytes each, and alpha is left out, so opaque black does not count as
        // lit. The bound i + 3 keeps all four bytes inside the buffer.
        for (size_t i = 0; i + 3 < image.pixels.size(); i += 4)
            lit += (image.pixels[i] | image.pixels[i + 1] | image.pixels[i + 2]) != 0 ? 1 : 0;
        // Only the keyboards have to reach a minimum: more than a tenth of the pixels. In a
        // picture of 480 by 210, which is 100800 pixels, that means more than 10080. Types 16 and
        // 32 only have to present a readable image.
        if (type != 16 && type != 32) {
            EXPECT_GT(lit, image.pixels.size() / 4 / 10) << "the keys cover the strip " << type;
        }
        const std::vector<uint8_t> png = fixtures::png(image);
        // Location and type together keep the file names distinct, so no picture overwrites
        // another. The directory must already exist, as ofstream creates only the file.
        const std::string path = std::string(STRIP_SNAPSHOT_DIR) + "/strip-" + location + "-" + std::to_string(type) + ".png";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
}

}  // namespace
