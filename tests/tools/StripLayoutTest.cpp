// SPDX-License-Identifier: GPL-3.0-or-later
// The controller strips' generated layouts in the build's Resources folder: each device part's top
// and bottom file loads through the real loader without a word, with every root the strip types
// show and every widget the strip looks up by name, of the kind it expects; every sprite the
// files name is in the atlases the desktop class loads; the roots follow the view's width, the
// scale and piano keys stand whole, a finger on each shown piano key sends the note the key shows
// and the arpeggiator's steps spread out at every window width; and each root drawn by the CPU
// rasterizer (and a scale keyboard with a pressed, glowing key) is written as PNG (paths printed)
// for a look.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>

#include "RenderingRig.h"
#include "ZVCorvanTextureManager.h"
#include "ZVDepthTest.h"
#include "ZVImageWidget.h"
#include "ZVKeyboardGestureRecognizer.h"
#include "ZVKeyboardKeyStates.h"
#include "ZVKeyboardScrollerWidget.h"
#include "ZVKeyboardWidget.h"
#include "ZVKnobWidget.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVPianoKeysWidgets.h"
#include "ZVPlexaKeysWidgets.h"
#include "ZVRibbonWidget.h"
#include "ZVSliderWidget.h"
#include "ZVSwitchWidget.h"
#include "ZVTouchZoneWidgets.h"
#include "ZVWheelWidget.h"
#include "foundation/MainQueue.h"
#include "gpu/Image.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/gestures/View.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The device parts the desktop program and the tests read the strips under.
const char* const kDeviceParts[] = {"Mac.xml"};

class DesktopAtlases : public ZVTextureManager {
public:
    std::optional<std::map<std::string, std::string>> getTextureAtlasses() override {
        return ZVCorvanTextureManager::defaultTextureAtlasDictionary(ZVDeviceTypes::Mac);
    }
};

struct BuildResources {
    BuildResources() {
        platform::MainQueue::shared().setMainThread();
        ZVDeviceFacts facts;
        facts.frameworkResourceRoot = CORVAN_BUILD_RESOURCES;
        facts.deviceType = ZVDeviceTypes::Mac;
        ZVDevice::setFacts(facts);
    }
    ~BuildResources() { ZVDevice::setFacts(ZVDeviceFacts{}); }
};

// One strip layout loaded as a strip loads it, over a view of the given width.
struct LoadedStrip {
    BuildResources resources;
    std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
    std::shared_ptr<platform::gpu::Device> device = platform::gpu::Device::createSystemDefaultDevice();
    std::vector<std::string> loadLog;
    std::shared_ptr<ZVMetalViewRenderer> renderer;
    std::shared_ptr<ZVMetalView> view;

    LoadedStrip(const std::string& file, double width = 1280, double height = 300) {
        screen->textures = std::make_shared<DesktopAtlases>();
        screen->textures->ensureTextures(*device);
        LogCatcher log;
        renderer = ZVMetalViewRenderer::createWithXMLFile(file, device, ZVDeviceTypes::Mac, screen);
        view = std::make_shared<ZVMetalView>(CGRectMake(0, 0, width, height), device);
        renderer->configure(view.get());
        view->setDelegate(renderer);
        renderer->reshape(view.get());
        loadLog = log.lines;
    }
    std::shared_ptr<ZVWidget> root(const std::string& name) const {
        auto roots = renderer->rootWidgets();
        auto it = roots.find(name);
        return it == roots.end() ? nullptr : it->second;
    }
};

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class W>
bool is(const std::shared_ptr<ZVWidget>& w) {
    return std::dynamic_pointer_cast<W>(w) != nullptr;
}

using KindCheck = std::function<bool(const std::shared_ptr<ZVWidget>&)>;
struct Named {
    std::string path;
    const char* kind;
    KindCheck check;
};

const KindCheck knob = is<ZVKnobWidget>, toggle = is<ZVSwitchWidget>, wheel = is<ZVWheelWidget>, tapZone = is<ZVTapWidget>;
const KindCheck anyWidget = [](const std::shared_ptr<ZVWidget>&) { return true; };

// The widgets the strip looks up by name in each root, with the kind it takes them as.
std::vector<Named> namedWidgets(const std::string& root) {
    std::vector<Named> out{{"midi_learn", "MIDI-learn panel", is<ZVMidiLearnPanel>}};
    const bool standard = root.rfind("K93Keyboard", 0) == 0, plexa = root.rfind("PlexaKeyboard", 0) == 0;
    if (standard || plexa) {
        for (const char* w : {"syn_pitchWheel_k", "syn_modWheel_k"}) out.push_back({w, "wheel", wheel});
        for (const char* k : {"syn_volume_k", "syn_glide_k"}) out.push_back({k, "knob", knob});
        for (const char* s : {"keyboard_hold_t", "syn_arp_on_off_t", "mini_big", "kbscale_toggle"}) out.push_back({s, "switch", toggle});
        const std::string keyboard = standard ? "keyboard" : "plexa_keyboard";
        out.push_back({keyboard, standard ? "piano keyboard" : "scale keyboard", [standard](const std::shared_ptr<ZVWidget>& w) {
                           auto k = std::dynamic_pointer_cast<ZVKeyboardWidget>(w);
                           return k && (standard ? k->isStandardKeyboard() : k->isPlexaKeyboard() && k->widthName() == "plexa_keyboard_scroller_width_s");
                       }});
        out.push_back({standard ? "standard_keyboard_scroller_s" : "plexa_keyboard_scroller_s", "scroller of the keyboard",
                       [keyboard](const std::shared_ptr<ZVWidget>& w) {
                           auto s = std::dynamic_pointer_cast<ZVKeyboardScrollerWidget>(w);
                           return s && s->linkedTo() == keyboard;
                       }});
        if (plexa) out.push_back({"syn_corr_k", "knob", knob});
    } else if (root == "Arpeggiator") {
        out.push_back({"arp_velocity_pitch_t", "switch", toggle});
        out.push_back({"veloffset", "caption", anyWidget});
        out.push_back({"pitchoffset", "caption", anyWidget});
        for (int n = 1; n <= 8; ++n) {
            const std::string s = std::to_string(n);
            out.push_back({"arp_velocity" + s + "_k", "knob", knob});
            out.push_back({"arp_pitch" + s + "_k", "knob", knob});
            out.push_back({"arp_step" + s + "_t", "switch", toggle});
            out.push_back({"arp_step" + s + "_active_t", "switch", toggle});
        }
    } else if (root == "Ribbon") {
        for (const char* z : {"trigger", "1_2_tap_zone", "on_off_tap_zone"}) out.push_back({z, "tap zone", tapZone});
        out.push_back({"left_pan_zone", "pan zone", is<ZVPanWidget>});
        for (const char* s : {"ribbon_1_2_t", "ribbon_on_off_t"}) out.push_back({s, "switch", toggle});
        out.push_back({"ribbon_aux_k", "slider", is<ZVSliderWidget>});
        out.push_back({"ribbon_value_k", "ribbon", is<ZVRibbonWidget>});
    }
    return out;
}

struct StripFile {
    std::string location;
    std::vector<std::string> roots;
};
const StripFile kFiles[] = {{"Top", {"Arpeggiator", "Ribbon"}}, {"Bottom", {"K93Keyboard", "K93KeyboardBig", "PlexaKeyboard", "PlexaKeyboardBig"}}};

class StripLayoutTest : public ::testing::TestWithParam<const char*> {};

TEST_P(StripLayoutTest, EveryRootHoldsTheWidgetsTheStripLooksUp) {
    for (const StripFile& file : kFiles) {
        const std::string name = "ControllersUI" + file.location + "_" + GetParam();
        LoadedStrip strip(name);
        for (const std::string& line : strip.loadLog) ADD_FAILURE() << name << " logged while loading: " << line;
        EXPECT_EQ(strip.renderer->rootWidgets().size(), file.roots.size()) << name;
        for (const std::string& rootName : file.roots) {
            auto root = strip.root(rootName);
            ASSERT_TRUE(root) << name << " has no root " << rootName;
            for (const Named& n : namedWidgets(rootName)) {
                auto w = root->widgetWithPath(n.path, true);
                EXPECT_TRUE(w && n.check(w)) << rootName << "." << n.path << " is no " << n.kind;
            }
            // Nothing reaches outside its root on the narrowest window the program opens.
            const CGRect r = root->frame();
            EXPECT_EQ(r.size.width, 1280) << rootName;
            for (auto& w : root->widgetsWithKindOfClass<ZVWidget>()) {
                const CGRect f = w->frame();
                if (is<ZVWhiteKeysWidget>(w) || is<ZVBlackKeysWidget>(w) || is<ZVPlexaKeysWidget>(w)) continue;  // templates, never drawn
                EXPECT_TRUE(f.origin.x >= 0 && f.origin.y >= 0 && f.origin.x + f.size.width <= r.size.width &&
                            f.origin.y + f.size.height <= r.size.height)
                    << rootName << "." << w->name() << " at " << f.origin.x << "," << f.origin.y << " " << f.size.width << "x" << f.size.height;
            }
        }
    }
}

// The step knobs show velocities until the strip switches them; the step lamps start dark.
TEST_P(StripLayoutTest, ArpeggiatorStartsWithTheVelocityRow) {
    LoadedStrip strip(std::string("ControllersUITop_") + GetParam());
    auto arp = strip.root("Arpeggiator");
    ASSERT_TRUE(arp);
    auto velocityCaption = arp->widgetWithPath("veloffset"), pitchCaption = arp->widgetWithPath("pitchoffset");
    ASSERT_TRUE(velocityCaption && pitchCaption);
    EXPECT_FALSE(velocityCaption->isHidden());
    EXPECT_TRUE(pitchCaption->isHidden());
    for (int n = 1; n <= 8; ++n) {
        const std::string s = std::to_string(n);
        auto velocity = arp->widgetWithPath("arp_velocity" + s + "_k"), pitch = arp->widgetWithPath("arp_pitch" + s + "_k");
        ASSERT_TRUE(velocity && pitch);
        EXPECT_FALSE(velocity->isHidden());
        EXPECT_TRUE(pitch->isHidden());
        // The row the strip shows sits where the other one was: switching never moves a knob.
        EXPECT_TRUE(velocity->frame() == pitch->frame()) << s;
        auto lamp = arp->widgetWithPath("arp_step" + s + "_active_t");
        ASSERT_TRUE(lamp);
        EXPECT_FALSE(lamp->userInteractionEnabled()) << s;
    }
}

// The keyboards and the ribbon take the width the window gives; the controls keep theirs.
TEST_P(StripLayoutTest, KeyboardsAndRibbonGrowWithTheWindow) {
    struct Case {
        const char* location;
        const char* root;
        const char* grows;
        const char* stays;
    };
    const Case cases[] = {{"Bottom", "K93Keyboard", "keyboard", "syn_pitchWheel_k"},
                          {"Bottom", "PlexaKeyboardBig", "plexa_keyboard", "syn_corr_k"},
                          {"Top", "Ribbon", "ribbon_value_k", "trigger"}};
    for (const Case& c : cases) {
        const std::string file = std::string("ControllersUI") + c.location + "_" + GetParam();
        LoadedStrip narrow(file, 1280), wide(file, 1920);
        auto a = narrow.root(c.root), b = wide.root(c.root);
        ASSERT_TRUE(a && b) << c.root;
        auto ga = a->widgetWithPath(c.grows), gb = b->widgetWithPath(c.grows), sa = a->widgetWithPath(c.stays), sb = b->widgetWithPath(c.stays);
        ASSERT_TRUE(ga && gb && sa && sb) << c.root;
        EXPECT_DOUBLE_EQ(gb->frame().size.width - ga->frame().size.width, 640) << c.root;
        EXPECT_TRUE(sa->frame() == sb->frame()) << c.root;
    }
}

// Every sprite a strip names, with every index of its sequences, is in the desktop's atlases.
TEST_P(StripLayoutTest, EverySpriteTheFilesNameIsInTheAtlases) {
    BuildResources resources;
    DesktopAtlases atlases;
    auto device = platform::gpu::Device::createSystemDefaultDevice();
    atlases.ensureTextures(*device);
    static const char* const kNotes[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    std::set<std::string> missing;
    size_t checked = 0;
    auto need = [&](const std::string& sprite) {
        ++checked;
        if (!atlases.textureImageDescWithName(sprite)) missing.insert(sprite);
    };
    auto replaced = [](std::string pattern, const char* token, const std::string& with) {
        const size_t at = pattern.find(token);
        if (at != std::string::npos) pattern.replace(at, 2, with);
        return pattern;
    };
    const std::regex element("<(\\w+)([^>]*)>"), attribute("(\\w+)=\"([^\"]*)\""), entry("[^;]+");
    for (const StripFile& file : kFiles) {
        const std::string text = readText(std::string(CORVAN_BUILD_RESOURCES) + "/ControllersUI" + file.location + "_" + GetParam());
        ASSERT_FALSE(text.empty()) << file.location;
        for (auto e = std::sregex_iterator(text.begin(), text.end(), element); e != std::sregex_iterator(); ++e) {
            const std::string kind = (*e)[1], body = (*e)[2];
            std::map<std::string, std::string> a;
            for (auto m = std::sregex_iterator(body.begin(), body.end(), attribute); m != std::sregex_iterator(); ++m) a[(*m)[1]] = (*m)[2];
            for (const auto& [key, value] : a) {
                if (value.empty()) continue;
                if (key == "imagePatternName") {
                    if (kind == "Knob")
                        for (int i = 0; i <= std::stoi(a["maximumImageIndex"]); ++i) need(replaced(value, "%d", std::to_string(i)));
                    else if (kind == "Wheel")
                        for (int i = 0; i <= 120; ++i) need(replaced(value, "%d", std::to_string(i)));
                    else
                        for (auto v = std::sregex_iterator(a["imageValues"].begin(), a["imageValues"].end(), entry); v != std::sregex_iterator(); ++v)
                            need(replaced(value, "%@", v->str()));
                } else if (key == "imageNameLabelPattern" || key.rfind("imageNameLabelGlow", 0) == 0) {
                    for (const char* note : kNotes) need(replaced(value, "%@", note));
                } else if (key.rfind("imageName", 0) == 0 || key.rfind("thumbImage", 0) == 0 || key.rfind("middle", 0) == 0) {
                    need(value);
                }
            }
        }
    }
    EXPECT_GT(checked, 500u);
    for (const std::string& m : missing) ADD_FAILURE() << "no sprite " << m;
}

// The strips' widths from the smallest window to the largest: 744 is an 800-point window with the
// sidebar beside the strips.
const double kStripWidths[] = {744, 800, 1024, 1280, 1366, 1920, 2560, 3840};

// A keyboard root of the bottom strips with the zoom and scroll a patch starts at.
struct KeysAtDefault {
    const char* roots[2];
    const char* path;
    double zoom;  // 0: the keys have no zoom
    double offset;
};
const KeysAtDefault kKeyboards[] = {
    // Scale keys: the default zoom is wider than the widest keys; C3 at the left edge, as far as the top note allows.
    {{"PlexaKeyboard", "PlexaKeyboardBig"}, "plexa_keyboard", 116, 60},
    // Piano keys: C4 at the left edge, as far as the top note allows.
    {{"K93Keyboard", "K93KeyboardBig"}, "keyboard", 0, 35},
};

// One shown key (or, of scale keys, one image of it) and the width it has when whole.
struct ShownKey {
    int note;
    CGRect frame;
    double whole;
};

std::vector<ShownKey> shownKeys(ZVKeyboardWidget& keyboard) {
    std::vector<ShownKey> out;
    for (int note = keyboard.minimumMIDINote(); note <= keyboard.maximumMIDINote(); ++note) {
        if (keyboard.isPlexaKeyboard()) {
            auto key = keyboard.plexaPiece(note, 0);
            if (!key || key->isHidden()) continue;
            out.push_back({note, key->frame(), key->frame().size.width});
            for (auto& image : key->subwidgets()) out.push_back({note, image->frame(), key->frame().size.width});
        } else {
            auto key = keyboard.standardPiece(note, 0);
            if (!key || key->isHidden()) continue;
            const bool black = (0x54a >> (note % 12)) & 1;  // C# D# F# G# A#
            const double pitch = keyboard.whiteKeyWidth();
            out.push_back({note, key->frame(), black ? keyboard.blackKeyWidth() * pitch / keyboard.value() : pitch});
        }
    }
    return out;
}

// The keyboards at the default zoom and scroll show only whole keys, from the left edge to within
// a gap of the right one (the scale keys' seam), at every width their notes fill.
TEST_P(StripLayoutTest, KeysStandWholeAtEveryWidth) {
    const std::string file = std::string("ControllersUIBottom_") + GetParam();
    for (const double width : kStripWidths) {
        LoadedStrip strip(file, width, 300);
        for (const KeysAtDefault& kind : kKeyboards)
            for (const char* rootName : kind.roots) {
                SCOPED_TRACE(std::string(rootName) + " at " + std::to_string(int(width)));
                auto root = strip.root(rootName);
                ASSERT_TRUE(root);
                auto keyboard = std::dynamic_pointer_cast<ZVKeyboardWidget>(root->widgetWithPath(kind.path));
                ASSERT_TRUE(keyboard && (keyboard->isPlexaKeyboard() || keyboard->isStandardKeyboard()));
                keyboard->setScaleMask(0xfff);
                if (kind.zoom > 0) keyboard->setValue(kind.zoom);
                keyboard->setKeyboardOffset(kind.offset);
                keyboard->updateKeyFrames();
                // Wider than all its notes, a keyboard shows them all and an empty end.
                if (keyboard->maximumKeyboardOffset() < keyboard->minimumKeyboardOffset()) continue;
                const CGRect f = keyboard->frame();
                const double pitch = keyboard->whiteKeyWidth();
                EXPECT_GE(pitch, keyboard->minimumWhiteKeyWidth());
                EXPECT_LE(pitch, keyboard->maximumWhiteKeyWidth());
                double left = f.origin.x + f.size.width, right = f.origin.x;
                const std::vector<ShownKey> keys = shownKeys(*keyboard);
                for (const ShownKey& key : keys) {
                    const CGRect& r = key.frame;
                    EXPECT_NEAR(r.size.width, key.whole, 1e-9) << key.note << " is cut";
                    EXPECT_GE(r.origin.x, f.origin.x - 1e-9) << key.note;
                    EXPECT_LE(r.origin.x + r.size.width, f.origin.x + f.size.width + 1e-9) << key.note;
                    left = std::min(left, r.origin.x);
                    right = std::max(right, r.origin.x + r.size.width);
                }
                EXPECT_NEAR(left, f.origin.x, 1e-9);
                if (keyboard->isPlexaKeyboard()) {
                    int shown = 0;
                    for (int note = keyboard->minimumMIDINote(); note <= keyboard->maximumMIDINote(); ++note)
                        shown += !keyboard->plexaPiece(note, 0)->isHidden();
                    EXPECT_NEAR(shown, f.size.width / pitch, 1e-6);
                    EXPECT_LE(f.origin.x + f.size.width - right, pitch - keyboard->plexaPiece(60, 0)->frame().size.width + 1e-6);
                } else {
                    const auto white = std::count_if(keys.begin(), keys.end(), [&](const ShownKey& k) { return k.whole == pitch; });
                    EXPECT_NEAR(double(white), f.size.width / pitch, 1e-6);
                    EXPECT_NEAR(right, f.origin.x + f.size.width, 1e-6);
                }
            }
    }
}

// The strip's side of a keyboard that only notes the notes it is sent.
struct HeardNotes : ZVKeyboardWidgetDelegate {
    std::vector<float> on;
    void voiceOn(int, float note, float) override { on.push_back(note); }
    void voiceOff(int) override {}
    void noteForVoice(int, float) override {}
    void pressureForVoice(int, float) override {}
    void timbreForVoice(int, float) override {}
    void angleForVoice(int, float) override {}
    void allVoicesOff() override {}
};

constexpr int kWhiteNotes[7] = {0, 2, 4, 5, 7, 9, 11};

bool within(const CGRect& inner, const CGRect& outer) {
    const double e = 1e-6;
    return inner.origin.x >= outer.origin.x - e && inner.origin.y >= outer.origin.y - e &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width + e &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height + e;
}

// The note a drawn piano key shows, read from the picture rather than from the keyboard's note
// bookkeeping: its pitch class from the slice of the octave's sprites it is drawn with, its
// octave from where it stands on the keyboard's pitch and offset (a white key in the white slot
// its visible part lies in, counted from C-1; a black key over the edge between its two white
// neighbours' slots). -1 when the two disagree or name no key.
int shownNote(ZVKeyboardWidget& keyboard, const ZVTexturedRect& key) {
    auto white = std::dynamic_pointer_cast<ZVWhiteKeysWidget>(keyboard.widgetWithPath("white_keys", true));
    auto black = std::dynamic_pointer_cast<ZVBlackKeysWidget>(keyboard.widgetWithPath("black_keys", true));
    if (!white || !black) return -1;
    int pitchClass = -1, sprites = 0;
    for (int i = 0; i < 7; ++i)
        if (within(key.textureFrame(), white->up(i)->textureFrame())) pitchClass = kWhiteNotes[i], ++sprites;
    static constexpr int kBlackNotes[5] = {1, 3, 6, 8, 10};
    for (int j = 0; j < 5; ++j)
        if (within(key.textureFrame(), black->up(j)->textureFrame())) pitchClass = kBlackNotes[j], ++sprites;
    if (sprites != 1) return -1;
    const CGRect k = key.frame(), f = keyboard.frame();
    const double W = keyboard.whiteKeyWidth(), O = keyboard.keyboardOffset();
    auto slotOf = [&](double x) { return (x - f.origin.x) / W + O; };  // in white keys from C-1
    auto noteOfSlot = [](int slot) { return 12 * (slot / 7) + kWhiteNotes[slot % 7]; };
    if ((0x54a >> pitchClass) & 1) {
        // The one slot edge under the key, between a white key and the white key a tone above it.
        const double left = slotOf(k.origin.x), right = slotOf(k.origin.x + k.size.width);
        const int edge = static_cast<int>(std::ceil(left));
        if (!(edge > left && edge < right && edge + 1 > right)) return -1;
        const int below = noteOfSlot(edge - 1);
        return noteOfSlot(edge) == below + 2 && (below + 1) % 12 == pitchClass ? below + 1 : -1;
    }
    const int slot = static_cast<int>(std::floor(slotOf(k.origin.x + k.size.width / 2)));
    return noteOfSlot(slot) % 12 == pitchClass ? noteOfSlot(slot) : -1;
}

// A finger on each key the fitted piano strip shows, through the touch engine, sends the note the
// key shows: low on a white key, below the black keys; high on a black key. At every window
// width, at the offset a patch starts at and scrolled to either end (where the end key may be cut
// at the keyboard's edge).
TEST_P(StripLayoutTest, EachShownPianoKeySendsItsNote) {
    const std::string file = std::string("ControllersUIBottom_") + GetParam();
    enum Scroll { atDefault, lowest, highest };
    const std::pair<Scroll, const char*> scrolls[] = {{atDefault, "default"}, {lowest, "lowest"}, {highest, "highest"}};
    for (const double width : kStripWidths) {
        LoadedStrip strip(file, width, 300);
        for (const char* rootName : kKeyboards[1].roots)
            for (const auto& [scroll, scrollName] : scrolls) {
                SCOPED_TRACE(std::string(rootName) + " at " + std::to_string(int(width)) + ", scrolled to " + scrollName);
                auto root = strip.root(rootName);
                ASSERT_TRUE(root);
                auto keyboard = std::dynamic_pointer_cast<ZVKeyboardWidget>(root->widgetWithPath(kKeyboards[1].path));
                ASSERT_TRUE(keyboard && keyboard->isStandardKeyboard());
                auto engine = std::make_shared<ZVKeyboardGestureRecognizer>(std::make_shared<ZVKeyboardKeyStates>());
                engine->setUip(strip.screen);
                keyboard->setActive(root, engine);
                auto heard = std::make_shared<HeardNotes>();
                keyboard->setDelegate(heard);
                keyboard->setKeyboardOffset(scroll == atDefault ? kKeyboards[1].offset
                                            : scroll == lowest  ? keyboard->minimumKeyboardOffset()
                                                                : keyboard->maximumKeyboardOffset());
                keyboard->updateKeyFrames();

                platform::ui::TouchDriver driver;
                const CGRect r = root->frame();
                platform::ui::SimpleView view(platform::ui::Rect{{0, 0}, r.origin.x + r.size.width, r.origin.y + r.size.height});
                view.addGestureRecognizer(engine);
                driver.addView(&view);
                int whites = 0, blacks = 0;
                std::string wrong;  // one line per key that shows no note or sends another
                for (int note = keyboard->minimumMIDINote(); note <= keyboard->maximumMIDINote(); ++note) {
                    auto key = keyboard->standardPiece(note, ZVKeyboardWidget::keyUp);
                    if (!key || key->isHidden()) continue;
                    const int shown = shownNote(*keyboard, *key);
                    const CGRect k = key->frame();
                    const bool white = k.size.height == keyboard->frame().size.height;
                    ++(white ? whites : blacks);
                    heard->on.clear();
                    driver.tap({platform::ui::Point{k.origin.x + k.size.width / 2, k.origin.y + k.size.height * (white ? 0.9 : 0.5)}});
                    driver.advance(1.0);
                    if (shown < 0 || heard->on != std::vector<float>{float(shown)}) {
                        wrong += "\n  the key laid out for " + std::to_string(note) + " at x " + std::to_string(k.origin.x) + " shows " +
                                 std::to_string(shown) + ", sends";
                        for (float n : heard->on) wrong += " " + std::to_string(int(n));
                    }
                }
                EXPECT_EQ(wrong, "");
                driver.removeView(&view);
                keyboard->setActive(root, nullptr);
                EXPECT_GT(whites, 0);
                EXPECT_GT(blacks, 0);
            }
    }
}

// The arpeggiator's eight steps share the width right of its captions: at every width they stay
// inside the strip, clear of the menu and close keys at its right edge and of each other, each
// step's number, lamp and pad stand on its knob's column, and the last step ends within one
// column of the well's end.
TEST_P(StripLayoutTest, ArpeggiatorStepsSpreadOverTheWidth) {
    const std::string file = std::string("ControllersUITop_") + GetParam();
    for (const double width : kStripWidths) {
        SCOPED_TRACE(width);
        LoadedStrip strip(file, width);
        auto arp = strip.root("Arpeggiator");
        ASSERT_TRUE(arp);
        const CGRect r = arp->frame();
        const double keysLeft = r.size.width - 3 - 32;  // the strip's menu and close keys
        for (auto& w : arp->widgetsWithKindOfClass<ZVWidget>()) {
            const CGRect f = w->frame();
            EXPECT_TRUE(f.origin.x >= 0 && f.origin.x + f.size.width <= r.size.width) << w->name();
            if (w->name() != "face" && w->name() != "midi_learn" && w != arp) {
                EXPECT_LE(f.origin.x + f.size.width, keysLeft) << w->name();
            }
        }
        auto well = arp->widgetWithPath("steps_well");
        ASSERT_TRUE(well);
        const double column = well->frame().size.width / 8;
        CGRect previous{};
        for (int n = 1; n <= 8; ++n) {
            const std::string s = std::to_string(n);
            auto knob = arp->widgetWithPath("arp_velocity" + s + "_k"), pad = arp->widgetWithPath("arp_step" + s + "_t");
            auto lamp = arp->widgetWithPath("arp_step" + s + "_active_t"), number = arp->widgetWithPath("label_step" + s);
            ASSERT_TRUE(knob && pad && lamp && number) << s;
            const CGRect k = knob->frame();
            EXPECT_NEAR(k.origin.x + k.size.width / 2, well->frame().origin.x + column * (n - 0.5), 1e-9) << s;
            EXPECT_NEAR(pad->center().x, knob->center().x, 1e-9) << s;
            EXPECT_LT(number->center().x, knob->center().x) << s;
            EXPECT_GT(lamp->frame().origin.x, knob->center().x) << s;
            EXPECT_LE(lamp->frame().origin.x + lamp->frame().size.width, well->frame().origin.x + column * n) << s;
            EXPECT_GE(number->frame().origin.x, well->frame().origin.x + column * (n - 1)) << s;
            if (n > 1) {
                EXPECT_GT(k.origin.x, previous.origin.x + previous.size.width) << s;
            }
            previous = k;
        }
        EXPECT_GT(well->frame().origin.x + well->frame().size.width, keysLeft - 16) << "the well reaches up to the keys";
    }
}

// A pressed scale key shows its note name glowing in its touch's colour in place of the plain
// name; its neighbours keep their plain names. Drawn by the rasterizer from the real atlases.
TEST(StripSnapshotTest, PressedScaleKeyGlows) {
    const double width = 1280;
    LoadedStrip strip("ControllersUIBottom_Mac.xml", width, 300);
    auto root = strip.root("PlexaKeyboardBig");
    ASSERT_TRUE(root);
    for (auto& [name, other] : strip.renderer->rootWidgets()) other->setHidden(name != "PlexaKeyboardBig");
    auto states = std::make_shared<ZVKeyboardKeyStates>();
    auto engine = std::make_shared<ZVKeyboardGestureRecognizer>(states);
    engine->setUip(strip.screen);
    auto keyboard = std::dynamic_pointer_cast<ZVKeyboardWidget>(root->widgetWithPath("plexa_keyboard"));
    ASSERT_TRUE(keyboard);
    keyboard->setActive(root, engine);
    keyboard->setScaleMask(0xfff);
    keyboard->setKeyboardOffset(60);
    keyboard->updateKeyFrames();
    // Touch 3 on note 62 (D): colour (3 + 62) % 4 = 1, the second, cyan.
    const int note = 62, touch = 3;
    states->setTouchKeyStateWithTouchIndex(touch, note, true);
    states->displayTouchKeyPressure(0.7f, touch, note, note);
    auto glow = std::dynamic_pointer_cast<ZVPlexaLabelGlowWidget>(keyboard->plexaPiece(note, 4));
    ASSERT_TRUE(glow);
    EXPECT_EQ(glow->color(), 1);
    EXPECT_FALSE(keyboard->plexaPiece(note, 1)->widgetWithPath("label", true)) << "a pressed key's glow stands in for its name";

    const CGRect r = root->frame();
    strip.view->setFrame(CGRectMake(0, 0, width, r.size.height));
    strip.renderer->reshape(strip.view.get());
    LogCatcher log;
    strip.view->display();
    auto texture = strip.view->metalLayer()->presentedTexture();
    ASSERT_TRUE(texture);
    auto image = platform::gpu::textureImage(*texture);
    ASSERT_TRUE(image);
    for (const std::string& line : log.lines) ADD_FAILURE() << "logged while drawing: " << line;
    for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
    const std::string path = std::string(CORVAN_ART_SNAPSHOTS) + "/strip-PlexaKeyboardBig-pressed.png";
    EXPECT_TRUE(platform::gpu::writePNG(path, *image));
    std::printf("snapshot: %s\n", path.c_str());

    // The bluest pixel (blue over red) in the label band of a key: the keys are grey, a pressed
    // one amber, the names pale.
    auto cyan = [&](int n) {
        const CGRect k = keyboard->plexaPiece(n, 0)->frame();
        int best = -999;
        for (double x = k.origin.x; x < k.origin.x + k.size.width; ++x)
            for (double y = k.origin.y + k.size.height - 34; y < k.origin.y + k.size.height; ++y) {
                const uint8_t* p = &image->pixels[(size_t(y) * image->width + size_t(x)) * 4];
                best = std::max(best, int(p[2]) - int(p[0]));
            }
        return best;
    };
    EXPECT_GT(cyan(note), 80);
    EXPECT_LT(cyan(note - 1), 30);
    EXPECT_LT(cyan(note + 1), 30);
}

INSTANTIATE_TEST_SUITE_P(DeviceParts, StripLayoutTest, ::testing::ValuesIn(kDeviceParts));

// Each root drawn alone at the desktop's default window width, written as PNG for a look; a few
// pixels show that the keys, the step pads and the ribbon are there.
TEST(StripSnapshotTest, EachRootDrawnByTheRasterizer) {
    const double width = 1280;
    for (const StripFile& file : kFiles) {
        for (const std::string& rootName : file.roots) {
            LoadedStrip strip("ControllersUI" + file.location + "_Mac.xml", width, 300);
            auto root = strip.root(rootName);
            ASSERT_TRUE(root) << rootName;
            for (auto& [name, other] : strip.renderer->rootWidgets()) other->setHidden(name != rootName);
            // A keyboard draws its keys once the strip hands it the touch engine, as its binding does.
            auto engine = std::make_shared<ZVKeyboardGestureRecognizer>(std::make_shared<ZVKeyboardKeyStates>());
            engine->setUip(strip.screen);
            for (auto& k : root->widgetsWithKindOfClass<ZVKeyboardWidget>())
                std::static_pointer_cast<ZVKeyboardWidget>(k)->setActive(root, engine);
            const CGRect r = root->frame();
            strip.view->setFrame(CGRectMake(0, 0, width, r.size.height));
            strip.renderer->reshape(strip.view.get());
            LogCatcher log;
            strip.view->display();
            auto texture = strip.view->metalLayer()->presentedTexture();
            ASSERT_TRUE(texture);
            auto image = platform::gpu::textureImage(*texture);
            ASSERT_TRUE(image);
            for (const std::string& line : log.lines) ADD_FAILURE() << rootName << " logged while drawing: " << line;
            for (size_t k = 3; k < image->pixels.size(); k += 4) image->pixels[k] = 255;
            const std::string path = std::string(CORVAN_ART_SNAPSHOTS) + "/strip-" + rootName + ".png";
            EXPECT_TRUE(platform::gpu::writePNG(path, *image));
            std::printf("snapshot: %s\n", path.c_str());

            auto rgb = [&](double x, double y) {
                const uint8_t* p = &image->pixels[(size_t(y) * image->width + size_t(x)) * 4];
                return std::array<int, 3>{p[0], p[1], p[2]};
            };
            auto centre = [&](const std::string& path) {
                auto w = root->widgetWithPath(path, true);
                EXPECT_TRUE(w) << path;
                return w ? w->center() : CGPoint{0, 0};
            };
            if (rootName.rfind("K93", 0) == 0) {
                // Near the front of the keys: white keys are light; higher up, a black key is dark.
                auto keyboard = std::dynamic_pointer_cast<ZVKeyboardWidget>(root->widgetWithPath("keyboard"));
                ASSERT_TRUE(keyboard);
                const CGRect k = keyboard->frame();
                const double w = keyboard->whiteKeyWidth();
                auto front = rgb(k.origin.x + w * 0.5, k.origin.y + k.size.height - 20);
                EXPECT_GT(front[0] + front[1] + front[2], 600) << rootName;
                // The first black key of the octave shown first lies over the first white key's right edge.
                auto black = rgb(k.origin.x + w, k.origin.y + k.size.height * 0.3);
                EXPECT_LT(black[0] + black[1] + black[2], 250) << rootName;
            } else if (rootName.rfind("Plexa", 0) == 0) {
                // Every key shows its note name: light ink in the label's middle band.
                auto keyboard = root->widgetWithPath("plexa_keyboard");
                ASSERT_TRUE(keyboard);
                const CGRect k = keyboard->frame();
                int lightest = 0;
                for (double x = k.origin.x; x < k.origin.x + 60; ++x)
                    for (double y = k.origin.y + k.size.height - 36; y < k.origin.y + k.size.height - 8; ++y) {
                        auto p = rgb(x, y);
                        lightest = std::max(lightest, p[0] + p[1] + p[2]);
                    }
                EXPECT_GT(lightest, 450) << rootName;
            } else if (rootName == "Arpeggiator") {
                // Steps start on: their pads are lit amber.
                const CGPoint c = centre("arp_step1_t");
                auto pad = rgb(c.x, c.y);
                EXPECT_GT(pad[0], 180);
                EXPECT_GT(pad[0], pad[2] + 100);
            } else if (rootName == "Ribbon") {
                // The ribbon's rails are light, its face dark.
                auto ribbon = root->widgetWithPath("ribbon_value_k");
                ASSERT_TRUE(ribbon);
                const CGRect f = ribbon->frame();
                auto rail = rgb(f.origin.x + f.size.width / 2, f.origin.y + 2), face = rgb(f.origin.x + f.size.width / 2, f.origin.y + 30);
                EXPECT_GT(rail[0] + rail[1] + rail[2], 300);
                EXPECT_LT(face[0] + face[1] + face[2], 120);
            }
        }
    }
}

}  // namespace
