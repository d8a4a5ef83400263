// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in's panel without a display: the form a window size chooses, X input turned into the
// panel's touches and keys, the panel attached to a live instance and let go in either order, its
// edits on the way to the host and the host's changes on the way to the panel, and panels opened
// and closed while the instance plays.
//
// The pictures the tests draw are kept beside the program (panel-*.png) for a person to look at.

#include <gtest/gtest.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <malloc.h>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVAN_PANEL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVAN_PANEL_TEST_ASAN 1
#endif
#ifdef CORVAN_PANEL_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <lv2/options/options.h>

#include "CorvanExtension.h"
#include "HostLog.h"
#include "Lv2PanelRig.h"
#include "Lv2Ui.h"
#include "ScopedXServer.h"
#include "Vizer.h"
#include "ZVControlMenu.h"
#include "ZVCorvanAudioUnitViewController.h"
#include "ZVCorvanViewController.h"
#include "ZVHoverTooltip.h"
#include "ZVMetalView.h"
#include "audiounit/ExtensionHost.h"
#include "foundation/Verbosity.h"
#include "ui/keys/KeyCommand.h"
#include "ui/views/ViewNode.h"
#include "ui/views/Window.h"

CORVAN_LV2_PANEL_LEAK_SUPPRESSIONS

namespace {

using namespace panelrig;
using corvan::lv2::PointerInput;
using corvan::lv2::translateKey;
using corvan::lv2::translatePointer;
using platform::AUParameterAutomationEventType;
using platform::ui::KeyModifier;
using platform::ui::Point;

// ---- the size of the host's window ----

TEST(Lv2PanelSize, TheHeightAndWidthChooseTheFormAndOddSizesAreClamped) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double width, height;
        bool preview;
        double clampedWidth, clampedHeight;
    };
    const Case cases[] = {
        {1280, 800, false, 1280, 800},  // what the panel asks for
        {1280, 400, true, 1280, 400},   // a strip beside a host's keyboard
        {900, 599, true, 900, 599},     // the corner of the preview form
        {900, 600, false, 900, 600},    // high enough for the full panel
        {899, 599, false, 899, 599},    // too narrow for the presets lists beside the preview
        {800, 600, false, 800, 600},
        {800, 500, false, 800, 500},
        {320, 240, false, 320, 240},    // the smallest panel
        {0, 0, false, 320, 240},
        {-1280, -800, false, 320, 240},
        {nan, nan, false, 320, 240},
        {nan, 500, false, 320, 500},
        {20000, 20000, false, 8192, 8192},
        {20000, 300, true, 8192, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const platform::ui::Size size = Lv2PanelView::clampedSize(c.width, c.height);
        EXPECT_EQ(size.width, c.clampedWidth);
        EXPECT_EQ(size.height, c.clampedHeight);
        EXPECT_EQ(Lv2PanelView::previewFor(c.width, c.height), c.preview);
    }
    // Whatever a host says, the panel gets a size it can draw.
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (double w : {inf, -inf, 1e300, -0.0})
        for (double h : {inf, -inf, 1e-300}) {
            const platform::ui::Size size = Lv2PanelView::clampedSize(w, h);
            EXPECT_TRUE(size.width >= Lv2PanelView::kMinWidth && size.width <= Lv2PanelView::kMaxWidth) << w;
            EXPECT_TRUE(size.height >= Lv2PanelView::kMinHeight && size.height <= Lv2PanelView::kMaxHeight) << h;
        }
}

// ---- X input ----

TEST(Lv2PanelInput, PointerEventsBecomeAFingerTheWheelAndThePinch) {
    using Kind = PointerInput::Kind;
    constexpr uint16_t ctrl = XCB_MOD_MASK_CONTROL, shift = XCB_MOD_MASK_SHIFT, held = XCB_BUTTON_MASK_1;
    struct Case {
        const char* what;
        uint8_t type, button;
        uint16_t state;
        Kind kind;
        double dx, dy;
        bool zoom;
    };
    const Case cases[] = {
        {"left press", XCB_BUTTON_PRESS, 1, 0, Kind::down, 0, 0, false},
        {"left release", XCB_BUTTON_RELEASE, 1, held, Kind::up, 0, 0, false},
        {"motion with the button held", XCB_MOTION_NOTIFY, 0, held, Kind::move, 0, 0, false},
        {"motion with no button", XCB_MOTION_NOTIFY, 0, 0, Kind::hover, 0, 0, false},
        {"left press with Shift", XCB_BUTTON_PRESS, 1, shift, Kind::down, 0, 0, false},
        {"wheel up", XCB_BUTTON_PRESS, 4, 0, Kind::wheel, 0, 1, false},
        {"wheel down", XCB_BUTTON_PRESS, 5, 0, Kind::wheel, 0, -1, false},
        {"wheel left", XCB_BUTTON_PRESS, 6, 0, Kind::wheel, -1, 0, false},
        {"wheel right", XCB_BUTTON_PRESS, 7, 0, Kind::wheel, 1, 0, false},
        {"Ctrl + wheel up", XCB_BUTTON_PRESS, 4, ctrl, Kind::wheel, 0, 1, true},
        {"Ctrl + wheel down", XCB_BUTTON_PRESS, 5, ctrl, Kind::wheel, 0, -1, true},
        // The wheel's releases follow each press at once: a second step would double every notch.
        {"wheel up released", XCB_BUTTON_RELEASE, 4, 0, Kind::none, 0, 0, false},
        {"wheel right released", XCB_BUTTON_RELEASE, 7, 0, Kind::none, 0, 0, false},
        {"middle press", XCB_BUTTON_PRESS, 2, 0, Kind::none, 0, 0, false},
        {"right press", XCB_BUTTON_PRESS, 3, 0, Kind::secondary, 0, 0, false},
        {"right release", XCB_BUTTON_RELEASE, 3, 0, Kind::none, 0, 0, false},
        {"back button", XCB_BUTTON_PRESS, 8, 0, Kind::none, 0, 0, false},
        {"a key press", XCB_KEY_PRESS, 38, 0, Kind::none, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PointerInput in = translatePointer(c.type, c.button, c.state, 321, 123);
        EXPECT_EQ(in.kind, c.kind);
        EXPECT_EQ(in.dx, c.dx);
        EXPECT_EQ(in.dy, c.dy);
        if (c.kind == Kind::wheel) {
            EXPECT_EQ(in.zoom, c.zoom);
        }
        if (c.kind != Kind::none) {
            EXPECT_EQ(in.x, 321);
            EXPECT_EQ(in.y, 123);
        }
    }
    // A drag that leaves the window keeps its place outside it (the server grabs the pointer).
    const PointerInput outside = translatePointer(XCB_MOTION_NOTIFY, 0, held, -40, -7);
    EXPECT_EQ(outside.x, -40);
    EXPECT_EQ(outside.y, -7);
}

// A key as the X server reports it (keysym, the keysym of the key without modifiers, the text it
// types, the modifier state), what the screens should get, and the main screen's key command it
// fires ("" when none of the titled ones).
struct KeyCase {
    const char* what;
    uint32_t keysym, plain;
    const char* typed;
    uint16_t state;
    bool none;
    const char* characters;
    const char* ignoring;
    platform::ui::KeyModifierFlags flags;
    int keyCode;
    const char* command;
};
constexpr uint16_t kShift = XCB_MOD_MASK_SHIFT, kCtrl = XCB_MOD_MASK_CONTROL, kAlt = XCB_MOD_MASK_1;
const KeyCase kKeys[] = {
    {"a", XKB_KEY_a, XKB_KEY_a, "a", 0, false, "a", "a", 0, 4, ""},
    {"Shift + a", XKB_KEY_A, XKB_KEY_a, "A", kShift, false, "A", "a", KeyModifier::shift, 4, ""},
    {"z", XKB_KEY_z, XKB_KEY_z, "z", 0, false, "z", "z", 0, 29, ""},
    // Ctrl makes the letter type a control character: the command still matches the letter.
    {"Ctrl + z", XKB_KEY_z, XKB_KEY_z, "\x1a", kCtrl, false, "z", "z", KeyModifier::command, 29, "Undo"},
    {"Ctrl + Shift + z", XKB_KEY_Z, XKB_KEY_z, "\x1a", kCtrl | kShift, false, "Z", "z",
     KeyModifier::command | KeyModifier::shift, 29, "Redo"},
    {"Ctrl + p", XKB_KEY_p, XKB_KEY_p, "\x10", kCtrl, false, "p", "p", KeyModifier::command, 19, "Toggle Presets"},
    {"Alt + 1", XKB_KEY_1, XKB_KEY_1, "1", kAlt, false, "1", "1", KeyModifier::control, 30, "K47A Fixed Filter Bank"},
    {"Alt + q", XKB_KEY_q, XKB_KEY_q, "q", kAlt, false, "q", "q", KeyModifier::control, 20,
     "K61A/B Driver and Oscillators"},
    {"Shift + 1", XKB_KEY_exclam, XKB_KEY_1, "!", kShift, false, "!", "!", KeyModifier::shift, 0, ""},
    {"left arrow", XKB_KEY_Left, XKB_KEY_Left, "", 0, false, "<left>", "<left>", 0, 80, "Previous Preset"},
    {"right arrow", XKB_KEY_Right, XKB_KEY_Right, "", 0, false, "<right>", "<right>", 0, 79, "Next Preset"},
    {"Ctrl + up arrow", XKB_KEY_Up, XKB_KEY_Up, "", kCtrl, false, "<up>", "<up>", KeyModifier::command, 82, "Zoom In"},
    {"Ctrl + Shift + down arrow", XKB_KEY_Down, XKB_KEY_Down, "", kCtrl | kShift, false, "<down>", "<down>",
     KeyModifier::command | KeyModifier::shift, 81, "Full Zoom Out"},
    {"Escape", XKB_KEY_Escape, XKB_KEY_Escape, "\x1b", 0, false, "<escape>", "<escape>", 0, 41, ""},
    {"Return", XKB_KEY_Return, XKB_KEY_Return, "\r", 0, false, "\r", "\r", 0, 40, ""},
    {"keypad Enter", XKB_KEY_KP_Enter, XKB_KEY_KP_Enter, "\r", 0, false, "\r", "\r", 0, 40, ""},
    {"Tab", XKB_KEY_Tab, XKB_KEY_Tab, "\t", 0, false, "\t", "\t", 0, 43, ""},
    {"Shift + Tab", XKB_KEY_ISO_Left_Tab, XKB_KEY_Tab, "\t", kShift, false, "\t", "\t", KeyModifier::shift, 43, ""},
    {"BackSpace", XKB_KEY_BackSpace, XKB_KEY_BackSpace, "\b", 0, false, "\b", "\b", 0, 42, ""},
    {"space", XKB_KEY_space, XKB_KEY_space, " ", 0, false, " ", " ", 0, 44, ""},
    {"e acute", XKB_KEY_eacute, XKB_KEY_eacute, "\xc3\xa9", 0, false, "\xc3\xa9", "\xc3\xa9", 0, 0, ""},
    // Keys that type nothing and have no name of their own reach nobody.
    {"Shift alone", XKB_KEY_Shift_L, XKB_KEY_Shift_L, "", kShift, true, "", "", 0, 0, ""},
    {"Ctrl alone", XKB_KEY_Control_L, XKB_KEY_Control_L, "", kCtrl, true, "", "", 0, 0, ""},
    {"F1", XKB_KEY_F1, XKB_KEY_F1, "", 0, true, "", "", 0, 0, ""},
    {"Delete", XKB_KEY_Delete, XKB_KEY_Delete, "\x7f", 0, true, "", "", 0, 0, ""},
    {"a dead key", XKB_KEY_dead_acute, XKB_KEY_dead_acute, "", 0, true, "", "", 0, 0, ""},
};

TEST(Lv2PanelInput, KeysBecomeTheKeysTheScreensKnow) {
    for (const KeyCase& c : kKeys) {
        SCOPED_TRACE(c.what);
        const std::optional<platform::ui::Key> key = translateKey(c.keysym, c.plain, c.typed, c.state);
        if (c.none) {
            EXPECT_FALSE(key.has_value());
            continue;
        }
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->characters, c.characters);
        EXPECT_EQ(key->charactersIgnoringModifiers, c.ignoring);
        EXPECT_EQ(key->modifierFlags, c.flags);
        EXPECT_EQ(key->keyCode, c.keyCode);
    }
}

// ---- a panel on a live instance ----

// The view controller the instance's open panel attached to its engine; none without a panel.
ZVCorvanAudioUnitViewController* controllerOf(Lv2Instance* instance) {
    for (corvan::lv2::Lv2PanelHook* hook : instance->panels())
        if (auto* panel = dynamic_cast<Lv2PanelView*>(hook); panel && panel->controller()) return panel->controller();
    return nullptr;
}

// Whether a panel shows the instance's screen.
bool screenShown(Lv2Instance* instance) {
    for (corvan::lv2::Lv2PanelHook* hook : instance->panels())
        if (auto* panel = dynamic_cast<Lv2PanelView*>(hook); panel && panel->viewShown()) return true;
    return false;
}

// The centre of the panel widget a parameter's control is drawn by, in window points (main
// thread); none when the main screen has no widget of that name.
std::optional<platform::ui::Rect> controlFrame(Lv2Instance* instance, const std::string& name) {
    std::optional<platform::ui::Rect> frame;
    onMain([&] {
        std::shared_ptr<ZVCorvanViewController> main = controllerOf(instance)->vc();
        std::shared_ptr<ZVMetalView> metal = main ? main->metalView() : nullptr;
        std::shared_ptr<ZVWidget> widget = main ? main->widgetForName(name) : nullptr;
        if (!metal || !widget) return;
        const CGRect inView = metal->contentFrameInView(widget->frame());
        const Point origin = metal->hostView()->convertToWindow({inView.origin.x, inView.origin.y});
        frame = platform::ui::Rect{origin, inView.size.width, inView.size.height};
    });
    return frame;
}
Point centreOf(const platform::ui::Rect& r) { return {r.origin.x + r.width / 2, r.origin.y + r.height / 2}; }

// The main screen's engine value of a parameter (main thread).
float engineValue(Lv2Instance* instance, const std::string& name) {
    float value = NAN;
    onMain([&] {
        if (Vizer* engine = controllerOf(instance)->vizer()) value = engine->getParamValue(name);
    });
    return value;
}

// What the unit reports to a host's recording observer: the user's gestures on its controls.
class Recorder {
public:
    struct Event {
        uint64_t address;
        float value;
        AUParameterAutomationEventType type;
    };
    explicit Recorder(Lv2Instance* instance) {
        onMain([&] {
            tree_ = instance->unit()->parameterTree();
            token_ = tree_->tokenByAddingParameterRecordingObserver(
                [this](uint64_t address, float value, AUParameterAutomationEventType type, uint64_t) {
                    std::lock_guard<std::mutex> hold(mutex_);
                    events_.push_back({address, value, type});
                });
        });
    }
    ~Recorder() {
        onMain([&] { tree_->removeParameterObserver(token_); });
    }
    std::vector<Event> of(uint64_t address) {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<Event> found;
        for (const Event& e : events_)
            if (e.address == address) found.push_back(e);
        return found;
    }
    size_t count() {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_.size();
    }
    // Waits until a value event of the address arrived (the gestures finish on the main queue).
    bool waitForValue(uint64_t address, double seconds = 5) {
        for (const double end = now() + seconds; now() < end;) {
            for (const Event& e : of(address))
                if (e.type == AUParameterAutomationEventType::Value) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    // Kept: the observer is removed from the tree even after the instance went.
    std::shared_ptr<platform::AUParameterTree> tree_;
    const void* token_ = nullptr;
    std::mutex mutex_;
    std::vector<Event> events_;
};

class Lv2PanelOnInstance : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plugin.ok()) << "the instrument could not be made"; }
    Plugin plugin;
};

TEST_F(Lv2PanelOnInstance, AnAttachedPanelShowsTheInstancesMainScreen) {
    Panel panel(plugin.instance());
    ZVCorvanAudioUnitViewController* controller = controllerOf(plugin.instance());
    bool attached = false, inWindow = false, appeared = false, shown = false, preview = true;
    platform::ui::Size windowSize;
    onMain([&] {
        attached = panel.view().attached();
        // The extension's view hangs in the panel's own window, filling it.
        if (auto* window = dynamic_cast<platform::ui::Window*>(controller->view()->superview())) {
            inWindow = true;
            windowSize = window->size();
        }
        std::shared_ptr<ZVCorvanViewController> main = controller->vc();
        appeared = main && main->appearanceState() == platform::ui::AppearanceState::appeared;
        shown = screenShown(plugin.instance());
        preview = controller->viewConfigurationHasHostController();
    });
    EXPECT_TRUE(attached);
    EXPECT_TRUE(inWindow);
    EXPECT_EQ(windowSize.width, 1280);
    EXPECT_EQ(windowSize.height, 800);
    EXPECT_TRUE(appeared) << "the main screen did not appear";
    EXPECT_TRUE(shown);
    EXPECT_FALSE(preview);

    const std::optional<platform::gpu::ImageRGBA> image = panel.frame();
    ASSERT_TRUE(image.has_value());
    keep(*image, "panel-instrument");
    EXPECT_EQ(image->width, 1280u);
    EXPECT_EQ(image->height, 800u);
    // The modules, knobs and cables cover most of it.
    EXPECT_GT(shareUnlike(*image), 0.3);
}

TEST_F(Lv2PanelOnInstance, TheInstrumentsFullPanelShowsItsKeyboardStrip) {
    Panel panel(plugin.instance());
    panel.frame();
    platform::ui::Rect container;
    bool visible = false;
    onMain([&] {
        std::shared_ptr<ZVCorvanViewController> main = controllerOf(plugin.instance())->vc();
        visible = main->controllerContainerBottomVisible();
        if (main->parts().controllerContainerBottom) container = main->parts().controllerContainerBottom->frame();
    });
    EXPECT_TRUE(visible);
    EXPECT_EQ(container.origin.x, 0);
    EXPECT_EQ(container.origin.y + container.height, 800);
}

TEST_F(Lv2PanelOnInstance, TranslatedKeysFireTheMainScreensCommands) {
    Panel panel(plugin.instance());
    std::vector<platform::ui::KeyCommand> commands;
    onMain([&] { commands = controllerOf(plugin.instance())->vc()->keyCommands(); });
    ASSERT_FALSE(commands.empty());
    for (const KeyCase& c : kKeys) {
        if (c.none) continue;
        SCOPED_TRACE(c.what);
        const platform::ui::Key key = *translateKey(c.keysym, c.plain, c.typed, c.state);
        std::string fired;
        for (const platform::ui::KeyCommand& command : commands)
            if (!command.discoverabilityTitle().empty() && command.matches(key)) {
                fired = command.discoverabilityTitle();
                break;
            }
        EXPECT_EQ(fired, c.command);
    }
}

TEST_F(Lv2PanelOnInstance, CtrlZOnThePanelUndoesTheLastEditAndTheHostHearsIt) {
    Recorder recorder(plugin.instance());
    Panel panel(plugin.instance());
    panel.frame();
    const std::optional<platform::ui::Rect> frame = controlFrame(plugin.instance(), "arp_on_off_t");
    ASSERT_TRUE(frame.has_value());
    const uint64_t address = plugin.addressOf("arp_on_off_t");
    const float start = engineValue(plugin.instance(), "arp_on_off_t");
    panel.tap(centreOf(*frame));
    ASSERT_TRUE(recorder.waitForValue(address));
    ASSERT_EQ(engineValue(plugin.instance(), "arp_on_off_t"), 1.0f - start);

    const platform::ui::Key undo = *translateKey(XKB_KEY_z, XKB_KEY_z, "\x1a", XCB_MOD_MASK_CONTROL);
    onMain([&] { panel.view().key(undo, true); });
    Panel::pause();
    onMain([&] { panel.view().key(undo, false); });
    float value = 1.0f - start;
    for (const double end = now() + 3; now() < end && value != start;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        value = engineValue(plugin.instance(), "arp_on_off_t");
    }
    EXPECT_EQ(value, start) << "Ctrl + Z did not undo the switch";
    const std::vector<Recorder::Event> events = recorder.of(address);
    ASSERT_FALSE(events.empty());
    float last = NAN;
    for (const auto& e : events)
        if (e.type == AUParameterAutomationEventType::Value) last = e.value;
    EXPECT_EQ(last, start) << "the host did not hear the undone value";
}

TEST_F(Lv2PanelOnInstance, TheWindowSizeChoosesTheFormAsItChanges) {
    Panel panel(plugin.instance());
    ZVCorvanAudioUnitViewController* controller = controllerOf(plugin.instance());
    struct Step {
        double width, height;
        bool preview;
    };
    // One panel through the sizes in turn, as a user resizing the host's window.
    const Step steps[] = {{1000, 500, true}, {800, 500, false}, {1280, 400, true}, {1280, 800, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        onMain([&] { panel.view().resize(s.width, s.height); });
        bool hostController = !s.preview, simplified = !s.preview;
        onMain([&] {  // after the configuration's own pass of the main queue
            hostController = controller->viewConfigurationHasHostController();
            simplified = controller->vc()->simplifiedOperation();
        });
        EXPECT_EQ(hostController, s.preview);
        EXPECT_EQ(simplified, s.preview);
        EXPECT_EQ(panel.view().size().width, s.width);
        EXPECT_EQ(panel.view().size().height, s.height);
    }
}

// The share of a part of an image that is the window's own black (no panel drawn there).
double blackShare(const platform::gpu::ImageRGBA& image, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    size_t black = 0, all = 0;
    for (uint32_t y = y0; y < y0 + h && y < image.height; ++y)
        for (uint32_t x = x0; x < x0 + w && x < image.width; ++x, ++all) {
            const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
            black += std::max({p[0], p[1], p[2]}) <= 4;
        }
    return all ? static_cast<double>(black) / all : 1.0;
}

// The panel fills every size a host gives it in turn, as a user dragging the window's corner makes
// them: the picture is the window's size, the keyboard strip spans it at its foot (less the
// sidebar beside it in a short window) with its keys drawn to its end, and the modules fill the
// band above it from edge to edge (no band of the window's black beside them).
TEST_F(Lv2PanelOnInstance, ThePanelFillsEverySizeTheHostGivesIt) {
    Panel panel(plugin.instance());
    panel.frame();
    const platform::ui::Size sizes[] = {{1400, 900}, {1700, 1040}, {700, 400}, {1920, 1200}, {1000, 700}, {1280, 800}};
    for (const platform::ui::Size s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        onMain([&] { panel.view().resize(s.width, s.height); });
        std::optional<platform::gpu::ImageRGBA> image;
        for (int i = 0; i < 5; ++i) image = panel.frame();  // the configuration's and the layout's passes
        ASSERT_TRUE(image.has_value());
        keep(*image, "panel-size-" + std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)));
        EXPECT_EQ(image->width, static_cast<uint32_t>(s.width));
        EXPECT_EQ(image->height, static_cast<uint32_t>(s.height));
        if (controllerOf(plugin.instance())->viewConfigurationHasHostController()) continue;  // the preview form
        platform::ui::Rect strip, band;
        bool shown = false;
        onMain([&] {
            std::shared_ptr<ZVCorvanViewController> main = controllerOf(plugin.instance())->vc();
            shown = main->controllerContainerBottomVisible();
            if (main->parts().controllerContainerBottom) strip = main->parts().controllerContainerBottom->frame();
            const CGRect metal = main->metalView()->customFrame();
            band = {{metal.origin.x, metal.origin.y}, metal.size.width, metal.size.height};
        });
        ASSERT_TRUE(shown);
        EXPECT_EQ(strip.origin.x, 0);
        EXPECT_GE(strip.width, s.width - 64) << "the keyboard strip does not span the window";
        EXPECT_EQ(strip.origin.y + strip.height, s.height);
        const auto u = [](double v) { return static_cast<uint32_t>(std::max(0.0, v)); };
        EXPECT_LT(blackShare(*image, u(strip.width - 60), u(strip.origin.y), 60, u(strip.height)), 0.2)
            << "the strip's end is not drawn";
        // A band of rows across the modules, above the strip.
        EXPECT_LT(blackShare(*image, u(band.origin.x), u(band.origin.y + 40), u(band.width), 20), 0.05)
            << "black beside the modules";
    }
}

TEST_F(Lv2PanelOnInstance, TheInstanceCleanedUpFirstLeavesTheOpenPanelWithItsMessage) {
    Panel panel(plugin.instance());
    const std::optional<platform::gpu::ImageRGBA> before = panel.frame();
    ASSERT_TRUE(before.has_value());
    Lv2Instance* gone = plugin.instance();
    plugin.destroy();  // the host's cleanup() while its UI still shows
    EXPECT_FALSE(Lv2Instance::isLive(gone));
    bool attached = true;
    onMain([&] { attached = panel.view().attached(); });
    EXPECT_FALSE(attached);

    const std::optional<platform::gpu::ImageRGBA> message = panel.frame();
    ASSERT_TRUE(message.has_value());
    keep(*message, "panel-instance-gone");
    EXPECT_EQ(message->width, 1280u);
    EXPECT_EQ(message->height, 800u);
    // A line of text on a plain ground: some pixels, not a panel's worth.
    EXPECT_GT(shareUnlike(*message), 0.001);
    EXPECT_LT(shareUnlike(*message), 0.1);
    EXPECT_NE(message->pixels, before->pixels);

    // Input the host still sends, and a resize, reach a panel with nothing behind it.
    panel.tap({1083, 171});
    onMain([&] {
        panel.view().wheel({640, 400}, 0, 1, false);
        panel.view().wheel({640, 400}, 0, 1, true);
        panel.view().key(platform::ui::Key::forInput("z", KeyModifier::command), true);
        panel.view().key(platform::ui::Key::forInput("z", KeyModifier::command), false);
        panel.view().cancelInput();
        panel.view().resize(640, 480);
    });
    const std::optional<platform::gpu::ImageRGBA> smaller = panel.frame();
    ASSERT_TRUE(smaller.has_value());
    EXPECT_EQ(smaller->width, 640u);
    EXPECT_EQ(smaller->height, 480u);
    EXPECT_GT(shareUnlike(*smaller), 0.001);
}

TEST_F(Lv2PanelOnInstance, APanelClosedFirstLeavesTheInstancePlaying) {
    EXPECT_GT(plugin.playChord(0.5), 0.01) << "the instrument is silent before any panel";
    {
        Panel panel(plugin.instance());
        ASSERT_TRUE(panel.frame().has_value());
        EXPECT_GT(plugin.render(0.25), 0.01);
    }
    bool shown = true, screen = true;
    onMain([&] {
        shown = screenShown(plugin.instance());
        screen = controllerOf(plugin.instance()) != nullptr;
    });
    EXPECT_FALSE(shown);
    EXPECT_FALSE(screen) << "the closed panel's screen is still attached to the engine";
    EXPECT_GT(plugin.render(1.0), 0.01) << "the instance fell silent with its panel";

    // The host opens the panel again: a screen attaches to the engine that played on.
    Panel again(plugin.instance());
    bool attached = false, appeared = false;
    onMain([&] {
        attached = again.view().attached();
        ZVCorvanAudioUnitViewController* controller = controllerOf(plugin.instance());
        appeared = controller && controller->vc() &&
                   controller->vc()->appearanceState() == platform::ui::AppearanceState::appeared;
    });
    EXPECT_TRUE(attached);
    EXPECT_TRUE(appeared);
    const std::optional<platform::gpu::ImageRGBA> image = again.frame();
    ASSERT_TRUE(image.has_value());
    EXPECT_GT(shareUnlike(*image), 0.3);
    EXPECT_GT(plugin.render(0.25), 0.01);
}

TEST(Lv2PanelWithoutInstance, APanelWithNoInstanceSaysSo) {
    Panel plain(nullptr);
    EXPECT_FALSE(plain.view().attached());
    const std::optional<platform::gpu::ImageRGBA> image = plain.frame();
    ASSERT_TRUE(image.has_value());
    keep(*image, "panel-no-instance");
    EXPECT_EQ(image->width, 1280u);
    EXPECT_EQ(image->height, 800u);
    EXPECT_GT(shareUnlike(*image), 0.001) << "the message drew nothing";
    EXPECT_LT(shareUnlike(*image), 0.1);
    // The text sits in the middle: the edges are the plain ground.
    EXPECT_EQ(shareUnlike(*image, 0, 0, 1280, 20), 0.0);
    EXPECT_GT(shareUnlike(*image, 0, 300, 1280, 200), 0.002);

    // The reason the UI gives is what the panel says.
    Panel told(nullptr, 1280, 800, "This host gives the panel no access to its plug-in.");
    const std::optional<platform::gpu::ImageRGBA> other = told.frame();
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(other->pixels, image->pixels);

    // Resized, down to below the smallest panel.
    onMain([&] { told.view().resize(100, 50); });
    const std::optional<platform::gpu::ImageRGBA> small = told.frame();
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->width, 320u);
    EXPECT_EQ(small->height, 240u);
    EXPECT_GT(shareUnlike(*small), 0.001);
}

TEST(Lv2PanelWithoutInstance, OnlyLiveInstancesAreTakenFromAHost) {
    Plugin plugin;
    ASSERT_TRUE(plugin.ok());
    int onStack = 0;
    EXPECT_TRUE(Lv2Instance::isLive(plugin.instance()));
    EXPECT_FALSE(Lv2Instance::isLive(nullptr));
    EXPECT_FALSE(Lv2Instance::isLive(&onStack));
    EXPECT_FALSE(Lv2Instance::isLive(reinterpret_cast<const char*>(plugin.instance()) + 8));
    Lv2Instance* gone = plugin.instance();
    plugin.destroy();
    EXPECT_FALSE(Lv2Instance::isLive(gone));
}

// ---- edits between the panel and the host ----

TEST_F(Lv2PanelOnInstance, ATapOnASwitchReachesTheHost) {
    Recorder recorder(plugin.instance());
    Panel panel(plugin.instance());
    panel.frame();
    const std::optional<platform::ui::Rect> frame = controlFrame(plugin.instance(), "arp_on_off_t");
    ASSERT_TRUE(frame.has_value()) << "the main screen has no widget for arp_on_off_t";
    const Point at = centreOf(*frame);
    // The host test clicks this point of jalv's window (tests/lv2/hosts/jalv_gtk3_panel.sh).
    EXPECT_NEAR(at.x, 1083, 8);
    EXPECT_NEAR(at.y, 171, 8);

    const uint64_t address = plugin.addressOf("arp_on_off_t");
    const float start = engineValue(plugin.instance(), "arp_on_off_t");
    panel.tap(at);
    ASSERT_TRUE(recorder.waitForValue(address)) << "a tap on ON / OFF reached no host observer";
    std::vector<Recorder::Event> events = recorder.of(address);
    float last = NAN;
    for (const auto& e : events)
        if (e.type == AUParameterAutomationEventType::Value) last = e.value;
    EXPECT_EQ(last, 1.0f - start) << "the switch did not toggle";
    EXPECT_EQ(engineValue(plugin.instance(), "arp_on_off_t"), 1.0f - start);
    // The UI writes it to this port.
    EXPECT_EQ(plugin.instance()->portOfAddress(address), std::optional<uint32_t>(plugin.portOf("arp_on_off_t")));
    if (const std::optional<platform::gpu::ImageRGBA> image = panel.frame()) keep(*image, "panel-arpeggiator-toggled");

    // Only the switch tapped: no other parameter moved.
    EXPECT_EQ(recorder.count(), events.size());
}

TEST_F(Lv2PanelOnInstance, TurningAKnobReachesTheHostAsOneGesture) {
    Recorder recorder(plugin.instance());
    Panel panel(plugin.instance());
    panel.frame();
    const std::optional<platform::ui::Rect> frame = controlFrame(plugin.instance(), "vco0_semi_k");
    ASSERT_TRUE(frame.has_value());
    const Point at = centreOf(*frame);
    ASSERT_GT(at.x, 0);
    ASSERT_LT(at.y, 800);
    const uint64_t address = plugin.addressOf("vco0_semi_k");
    const float start = engineValue(plugin.instance(), "vco0_semi_k");

    panel.drag(at, {at.x, at.y - 120});
    ASSERT_TRUE(recorder.waitForValue(address)) << "a knob turned on the panel reached no host observer";
    // Touch, values, release: a host records the turn as one gesture.
    for (const double end = now() + 3; now() < end;) {
        const auto events = recorder.of(address);
        if (!events.empty() && events.back().type == AUParameterAutomationEventType::Release) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::vector<Recorder::Event> events = recorder.of(address);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().type, AUParameterAutomationEventType::Touch);
    EXPECT_EQ(events.back().type, AUParameterAutomationEventType::Release);
    float last = start;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].type, AUParameterAutomationEventType::Value) << i;
        EXPECT_GE(events[i].value, last) << "a drag upwards turned the knob down at event " << i;
        last = events[i].value;
    }
    EXPECT_GT(last, start) << "the drag did not turn the knob";
    EXPECT_FLOAT_EQ(engineValue(plugin.instance(), "vco0_semi_k"), last);
}

// The pointer in the host's window: resting on a knob starts its tooltip's wait (the delay itself
// is the main screen's, tested there), and the right button's RESET TO DEFAULT reaches the host as
// an edit of the knob.
TEST_F(Lv2PanelOnInstance, ThePointerHoversAndTheRightButtonsResetReachesTheHost) {
    Recorder recorder(plugin.instance());
    Panel panel(plugin.instance());
    panel.frame();
    const std::optional<platform::ui::Rect> frame = controlFrame(plugin.instance(), "vco0_semi_k");
    ASSERT_TRUE(frame.has_value());
    const Point at = centreOf(*frame);
    const uint64_t address = plugin.addressOf("vco0_semi_k");

    bool waits = false;
    onMain([&] {
        panel.view().pointerHover(at);
        std::shared_ptr<ZVCorvanViewController> main = controllerOf(plugin.instance())->vc();
        waits = main && main->hoverTooltip().pending() == main->widgetForName("vco0_semi_k");
        panel.view().pointerLeft();
        waits = waits && main->hoverTooltip().pending() == nullptr;
    });
    EXPECT_TRUE(waits) << "the resting pointer did not reach the knob's tooltip";

    panel.drag(at, {at.x, at.y - 120});
    ASSERT_TRUE(recorder.waitForValue(address));
    const float turned = engineValue(plugin.instance(), "vco0_semi_k");
    double defaultValue = NAN;
    bool chosen = false;
    onMain([&] {
        panel.view().secondaryClick(at);
        std::shared_ptr<ZVCorvanViewController> main = controllerOf(plugin.instance())->vc();
        auto knob = std::dynamic_pointer_cast<ZVKnobWidget>(main->widgetForName("vco0_semi_k"));
        defaultValue = knob ? knob->defaultValue() : NAN;
        chosen = main->controlMenu() && main->controlMenu()->choose("RESET TO DEFAULT");
    });
    ASSERT_TRUE(chosen) << "the right button opened no menu with RESET TO DEFAULT on the knob";
    ASSERT_NE(turned, defaultValue);
    float last = NAN;
    for (const double end = now() + 5; now() < end && last != float(defaultValue);) {
        for (const auto& e : recorder.of(address))
            if (e.type == AUParameterAutomationEventType::Value) last = e.value;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FLOAT_EQ(last, float(defaultValue)) << "the host did not hear the reset";
    EXPECT_FLOAT_EQ(engineValue(plugin.instance(), "vco0_semi_k"), float(defaultValue));
}

// The value a widget of the main screen shows (main thread).
double shownValue(Lv2Instance* instance, const std::string& name) {
    double shown = NAN;
    onMain([&] { shown = controllerOf(instance)->vc()->widgetForName(name)->value(); });
    return shown;
}

// A quick flick of the mouse: the pointer jumps far in one to three moves with nothing between,
// as a host's window hands over the motion of a fast drag. The press, the moves and the release
// come each in a pass of the main thread of its own, or all in one (the UI runs the input of one
// idle call together, at one time stamp). The first jump already leaves the knob, so the pan begins
// off it.
TEST_F(Lv2PanelOnInstance, AQuickDragInAFewJumpsTurnsTheKnob) {
    Recorder recorder(plugin.instance());
    Panel panel(plugin.instance());
    panel.frame();
    const std::optional<platform::ui::Rect> frame = controlFrame(plugin.instance(), "vco0_semi_k");
    ASSERT_TRUE(frame.has_value());
    const Point at = centreOf(*frame);
    // The host test drags this knob in jalv's window (tests/lv2/hosts/jalv_gtk3_panel.sh).
    EXPECT_NEAR(at.x, 52, 8);
    EXPECT_NEAR(at.y, 185, 8);
    constexpr double kDrag = 90;
    ASSERT_LT(at.y - kDrag / 3, frame->origin.y) << "the first of three jumps stays on the knob";
    const uint64_t address = plugin.addressOf("vco0_semi_k");
    struct Case {
        const char* what;
        int jumps;
        bool onePass;
    };
    const Case cases[] = {{"one jump", 1, false},
                          {"three jumps", 3, false},
                          {"one jump, all in one pass", 1, true},
                          {"three jumps, all in one pass", 3, true}};
    plugin.run();  // the ports' first values
    float from = 0.2f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The knob low, as the host sets it (another value each time, or the port would not have
        // changed), and shown so.
        from += 0.01f;
        plugin.control("vco0_semi_k") = from;
        plugin.run();
        for (const double end = now() + 3; now() < end && std::fabs(shownValue(plugin.instance(), "vco0_semi_k") - from) > 1e-4;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NEAR(shownValue(plugin.instance(), "vco0_semi_k"), from, 1e-4);
        const size_t before = recorder.of(address).size();

        std::vector<Point> path;
        for (int i = 1; i <= c.jumps; ++i) path.push_back({at.x, at.y - kDrag * i / c.jumps});
        if (c.onePass) {
            onMain([&] {
                panel.view().pointerDown(at);
                for (const Point& p : path) panel.view().pointerMove(p);
                panel.view().pointerUp(path.back());
            });
        } else {
            onMain([&] { panel.view().pointerDown(at); });
            for (const Point& p : path) onMain([&] { panel.view().pointerMove(p); });
            onMain([&] { panel.view().pointerUp(path.back()); });
        }
        std::vector<Recorder::Event> events;
        for (const double end = now() + 3; now() < end;) {
            const std::vector<Recorder::Event> all = recorder.of(address);
            events.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
            if (!events.empty() && events.back().type == AUParameterAutomationEventType::Release) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Touch, values, release, as for a slow drag.
        if (events.size() < 3) {
            ADD_FAILURE() << "the quick drag reached the host as " << events.size() << " events, no gesture";
            continue;
        }
        EXPECT_EQ(events.front().type, AUParameterAutomationEventType::Touch);
        EXPECT_EQ(events.back().type, AUParameterAutomationEventType::Release);
        float last = from;
        for (size_t i = 1; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i].type, AUParameterAutomationEventType::Value) << i;
            last = events[i].value;
        }
        EXPECT_GT(last, from + 0.2f) << kDrag << " points up turned the knob too little";
        EXPECT_FLOAT_EQ(engineValue(plugin.instance(), "vco0_semi_k"), last);
        // Apart in time from the next press, which is no second tap of this one.
        panel.frame();
        Panel::pause();
    }
}

TEST_F(Lv2PanelOnInstance, AControlPortChangedByTheHostMovesWhatThePanelShows) {
    Recorder recorder(plugin.instance());
    Panel panel(plugin.instance());
    const std::optional<platform::ui::Rect> frame = controlFrame(plugin.instance(), "vco0_semi_k");
    ASSERT_TRUE(frame.has_value());
    plugin.run();
    const std::optional<platform::gpu::ImageRGBA> before = panel.frame();
    ASSERT_TRUE(before.has_value());

    plugin.control("vco0_semi_k") = 0.75f;  // automation: the port moves between two runs
    plugin.run();
    EXPECT_FLOAT_EQ(engineValue(plugin.instance(), "vco0_semi_k"), 0.75f);
    double shown = NAN;
    for (const double end = now() + 3; now() < end && !(std::fabs(shown - 0.75) < 1e-4);) {
        onMain([&] { shown = controllerOf(plugin.instance())->vc()->widgetForName("vco0_semi_k")->value(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NEAR(shown, 0.75, 1e-4) << "the knob on the panel did not follow the port";
    const std::optional<platform::gpu::ImageRGBA> after = panel.frame();
    ASSERT_TRUE(after.has_value());
    keep(*after, "panel-port-moved-knob");
    // The knob's picture changed, and only around the knob.
    const auto changed = [&](const platform::ui::Rect& r) {
        size_t n = 0;
        for (uint32_t y = static_cast<uint32_t>(std::max(0.0, r.origin.y));
             y < std::min<double>(after->height, r.origin.y + r.height); ++y)
            for (uint32_t x = static_cast<uint32_t>(std::max(0.0, r.origin.x));
                 x < std::min<double>(after->width, r.origin.x + r.width); ++x) {
                const size_t i = (static_cast<size_t>(y) * after->width + x) * 4;
                for (int c = 0; c < 3; ++c)
                    if (std::abs(after->pixels[i + c] - before->pixels[i + c]) > 24) {
                        ++n;
                        break;
                    }
            }
        return n;
    };
    EXPECT_GT(changed(*frame), 20u) << "the knob looks the same";
    EXPECT_EQ(changed({{900, 400}, 280, 100}), 0u) << "far from the knob the panel changed";

    // The host's own change is not reported back to it as the user's (it would write the port again).
    EXPECT_TRUE(recorder.of(plugin.addressOf("vco0_semi_k")).empty());
}

// The open panel draws every jack with its nut over the socket, as the jack layers show it, at first
// and after a factory preset the host loads into the instance (its preset menu goes through the
// unit; attaching to the instance restores its state too). The pictures are drawn without the cable
// layer, as the preset's cables cover other jacks.
TEST_F(Lv2PanelOnInstance, APresetTheHostLoadsLeavesTheJacksWithTheirNuts) {
    Panel panel(plugin.instance());
    Lv2Instance* instance = plugin.instance();
    plugin.run();
    panel.frame();
    // A picture without cables; with `nuts` the four jack layers are shown for it whatever the
    // screen made of them.
    const auto withoutCables = [&](bool nuts) {
        std::vector<bool> hidden;
        onMain([&] {
            std::shared_ptr<ZVCorvanViewController> main = controllerOf(instance)->vc();
            main->wiresWidget()->setHidden(true);
            for (const auto& layer : {main->inputsWidget(), main->outputsWidget(), main->triggerInputsWidget(),
                                      main->triggerOutputsWidget()}) {
                hidden.push_back(layer->isHidden());
                if (nuts) layer->setHidden(false);
            }
            main->metalView()->display();
        });
        std::optional<platform::gpu::ImageRGBA> image = panel.frame();
        onMain([&] {
            std::shared_ptr<ZVCorvanViewController> main = controllerOf(instance)->vc();
            main->wiresWidget()->setHidden(false);
            size_t i = 0;
            for (const auto& layer : {main->inputsWidget(), main->outputsWidget(), main->triggerInputsWidget(),
                                      main->triggerOutputsWidget()})
                layer->setHidden(hidden[i++]);
            main->metalView()->display();
        });
        return image;
    };
    // Each jack's frame in the window, for the jacks above the keyboard strip.
    std::vector<std::pair<std::string, platform::ui::Rect>> jacks;
    onMain([&] {
        std::shared_ptr<ZVCorvanViewController> main = controllerOf(instance)->vc();
        double stripTop = INFINITY;
        if (const auto& strip = main->parts().controllerContainerBottom; strip && !strip->isHidden())
            stripTop = strip->convertToWindow({0, 0}).y;
        for (const auto& jack : main->jackArray()) {
            const CGRect inView = main->metalView()->contentFrameInView(jack->frame());
            const Point origin = main->metalView()->hostView()->convertToWindow({inView.origin.x, inView.origin.y});
            if (origin.y + inView.size.height <= stripTop)
                jacks.emplace_back(jack->name(), platform::ui::Rect{origin, inView.size.width, inView.size.height});
        }
    });
    const auto pixels = [](const platform::gpu::ImageRGBA& image, const platform::ui::Rect& r) {
        std::vector<uint8_t> out;
        const long x0 = std::lround(r.origin.x), y0 = std::lround(r.origin.y);
        const long x1 = std::lround(r.origin.x + r.width), y1 = std::lround(r.origin.y + r.height);
        if (x0 < 0 || y0 < 0 || x1 > long(image.width) || y1 > long(image.height) || x1 <= x0 || y1 <= y0) return out;
        for (long y = y0; y < y1; ++y) {
            const uint8_t* row = image.pixels.data() + (static_cast<size_t>(y) * image.width + x0) * 4;
            out.insert(out.end(), row, row + (x1 - x0) * 4);
        }
        return out;
    };
    const auto expectNuts = [&] {
        const std::optional<platform::gpu::ImageRGBA> drawn = withoutCables(false), nuts = withoutCables(true);
        ASSERT_TRUE(drawn.has_value() && nuts.has_value());
        std::string bare;
        size_t compared = 0;
        for (const auto& [name, rect] : jacks) {
            const std::vector<uint8_t> expected = pixels(*nuts, rect);
            if (expected.empty()) continue;
            ++compared;
            if (pixels(*drawn, rect) != expected) bare += " " + name;
        }
        EXPECT_GT(compared, 10u) << "too few jacks in view: no test";
        EXPECT_EQ(bare, "") << "jacks drawn without their nuts";
    };
    {
        SCOPED_TRACE("the panel as opened");
        expectNuts();
    }
    const std::vector<std::shared_ptr<platform::AUAudioUnitPreset>> presets = instance->unit()->factoryPresets();
    ASSERT_GT(presets.size(), 5u);
    onMain([&] { instance->unit()->setCurrentPreset(presets[5]); });
    plugin.run();
    for (int i = 0; i < 10; ++i) {
        panel.frame();
        Panel::pause();
    }
    if (const std::optional<platform::gpu::ImageRGBA> image = panel.frame()) keep(*image, "panel-preset-loaded");
    {
        SCOPED_TRACE("after a factory preset the host loaded");
        expectNuts();
    }
}

// ---- panels opened and closed while the instance plays ----

// Runs an instance's run() on a thread of its own, as a host's audio thread does, keeping the
// loudest sample of each stretch of audio.
class RenderThread {
public:
    static constexpr double kStretch = 0.5;  // seconds of audio per peak

    explicit RenderThread(Plugin& plugin) : plugin_(plugin) {
        thread_ = std::thread([this] {
            plugin_.midi(0, 0x90, 60, 100);
            plugin_.midi(0, 0x90, 67, 100);
            float peak = 0;
            double audio = 0;
            while (!stop_.load()) {
                const float p = plugin_.run(256);
                if (!std::isfinite(p)) broken_.store(true);
                peak = std::max(peak, p);
                audio += 256 / Plugin::kRate;
                blocks_.fetch_add(1);
                if (audio >= kStretch) {
                    std::lock_guard<std::mutex> hold(mutex_);
                    peaks_.push_back(peak);
                    peak = 0;
                    audio = 0;
                }
            }
        });
    }
    ~RenderThread() { stop(); }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    uint64_t blocks() const { return blocks_.load(); }
    bool broken() const { return broken_.load(); }
    std::vector<float> peaks() {
        std::lock_guard<std::mutex> hold(mutex_);
        return peaks_;
    }

private:
    Plugin& plugin_;
    std::thread thread_;
    std::atomic<bool> stop_{false}, broken_{false};
    std::atomic<uint64_t> blocks_{0};
    std::mutex mutex_;
    std::vector<float> peaks_;
};

TEST_F(Lv2PanelOnInstance, FiftyPanelsOpenedAndClosedWhileTheInstancePlays) {
    RenderThread render(plugin);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double started = now();
    for (int i = 0; i < 50; ++i) {
        Panel panel(plugin.instance());
        bool attached = false;
        onMain([&] { attached = panel.view().attached(); });
        ASSERT_TRUE(attached) << "panel " << i;
        // A few of them drawn and played (drawing is slow under the sanitizers).
        if (i % 10 == 0) {
            const std::optional<platform::gpu::ImageRGBA> image = panel.frame();
            ASSERT_TRUE(image.has_value()) << "panel " << i;
            EXPECT_GT(shareUnlike(*image), 0.3) << "panel " << i;
        }
        if (i % 10 == 5) onMain([&] { panel.view().pointerDown({640, 400}); });  // closed with the finger down
    }
    const double seconds = now() - started;
    const uint64_t blocksDuring = render.blocks();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    render.stop();
    std::printf("50 panels in %.1f s; %llu blocks rendered meanwhile\n", seconds,
                static_cast<unsigned long long>(blocksDuring));
    EXPECT_FALSE(render.broken()) << "the render put out NaN or infinity";
    const std::vector<float> peaks = render.peaks();
    ASSERT_GE(peaks.size(), 4u) << "the render thread hardly ran";
    // Every stretch sounds, the first (the notes' attack) aside.
    for (size_t i = 1; i < peaks.size(); ++i) EXPECT_GT(peaks[i], 0.001f) << "stretch " << i << " is silent";
    bool shown = true;
    onMain([&] { shown = screenShown(plugin.instance()); });
    EXPECT_FALSE(shown);
}

TEST(Lv2PanelTwoInstances, TwoInstancesEachWithAPanelKeepToThemselves) {
    Plugin a, b;
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    Recorder heardA(a.instance()), heardB(b.instance());
    Panel panelA(a.instance()), panelB(b.instance());
    platform::ui::ViewNode *windowA = nullptr, *windowB = nullptr;
    onMain([&] {
        EXPECT_TRUE(panelA.view().attached());
        EXPECT_TRUE(panelB.view().attached());
        windowA = controllerOf(a.instance())->view()->superview();
        windowB = controllerOf(b.instance())->view()->superview();
    });
    EXPECT_NE(windowA, nullptr);
    EXPECT_NE(windowB, nullptr);
    EXPECT_NE(windowA, windowB);
    const std::optional<platform::gpu::ImageRGBA> pictureA = panelA.frame(), pictureB = panelB.frame();
    ASSERT_TRUE(pictureA && pictureB);
    EXPECT_GT(shareUnlike(*pictureA), 0.3);
    EXPECT_GT(shareUnlike(*pictureB), 0.3);

    // A's switch moves A's parameter, not B's.
    const std::optional<platform::ui::Rect> frame = controlFrame(a.instance(), "arp_on_off_t");
    ASSERT_TRUE(frame.has_value());
    const float startA = engineValue(a.instance(), "arp_on_off_t"), startB = engineValue(b.instance(), "arp_on_off_t");
    panelA.tap(centreOf(*frame));
    ASSERT_TRUE(heardA.waitForValue(a.addressOf("arp_on_off_t")));
    EXPECT_EQ(engineValue(a.instance(), "arp_on_off_t"), 1.0f - startA);
    EXPECT_EQ(engineValue(b.instance(), "arp_on_off_t"), startB);
    EXPECT_EQ(heardB.count(), 0u);

    EXPECT_GT(a.playChord(0.5), 0.01);
    EXPECT_GT(b.playChord(0.5), 0.01);
    // Both orders at once: A's instance goes with its panel open, B's panel goes before B.
    a.destroy();
    bool attachedA = true;
    onMain([&] { attachedA = panelA.view().attached(); });
    EXPECT_FALSE(attachedA);
    panelB.close();
    EXPECT_GT(b.render(0.5), 0.01);
    ASSERT_TRUE(panelA.frame().has_value());
}

// ---- the X11 UI around the panel ----

// A UI host's side of Lv2Ui: the features it offers and the control ports the panel wrote.
class UiHost {
public:
    // scale: the ui:scaleFactor the host offers (none when 0).
    explicit UiHost(Lv2Instance* instance, float scale = 0) : scale_(scale) {
        features_.assign(Host::get().features(), Host::get().features() + 2);
        instanceAccess_ = LV2_Feature{LV2_INSTANCE_ACCESS_URI, instance};
        if (instance) features_.push_back(&instanceAccess_);
        if (scale > 0) {
            options_[0] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, Host::get().map(LV2_UI__scaleFactor), sizeof(float),
                                             Host::get().map(LV2_ATOM__Float), &scale_};
            options_[1] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
            features_.push_back(&optionsFeature_);
        }
        features_.push_back(nullptr);
    }
    const LV2_Feature* const* features() const { return features_.data(); }
    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        auto* self = static_cast<UiHost*>(controller);
        if (format == 0 && size == sizeof(float)) self->writes.emplace_back(port, *static_cast<const float*>(buffer));
    }
    std::vector<std::pair<uint32_t, float>> writes;

private:
    float scale_;
    LV2_Options_Option options_[2]{};
    LV2_Feature optionsFeature_{LV2_OPTIONS__options, options_};
    LV2_Feature instanceAccess_{};
    std::vector<const LV2_Feature*> features_;
};

bool logSays(const std::string& text) {
    for (const std::string& line : Host::get().log())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

TEST(Lv2PanelUi, WithoutADisplayOrForAnotherPluginThereIsNoUiAndTheLogSaysWhy) {
    Plugin plugin;
    ASSERT_TRUE(plugin.ok());
    UiHost host(plugin.instance());
    LV2UI_Widget widget = nullptr;
    EXPECT_EQ(corvan::lv2::Lv2Ui::create("urn:example:another", UiHost::write, &host, &widget, host.features()),
              nullptr);
    EXPECT_TRUE(logSays("the panel belongs to another plug-in (urn:example:another)"));
    EXPECT_EQ(corvan::lv2::Lv2Ui::create(nullptr, UiHost::write, &host, &widget, host.features()), nullptr);

    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::setenv("DISPLAY", ":4711", 1);  // no server there
    EXPECT_EQ(corvan::lv2::Lv2Ui::create(corvan::lv2::kInstrumentUri, UiHost::write, &host, &widget, host.features()),
              nullptr);
    if (display)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    EXPECT_TRUE(logSays("no X display to show the panel on (DISPLAY is ':4711')"));
    EXPECT_EQ(widget, nullptr);
    EXPECT_TRUE(host.writes.empty());
}

// The UI's own window on an X server (the one DISPLAY names, else an Xvfb of the test's own),
// clicked on the arpeggiator's ON / OFF with events sent to it, writes the switch's control port
// through the host's write function.
// At the host's ui:scaleFactor the window has that many more pixels and the click lands on the
// switch drawn there.
class Lv2PanelUiScaled : public ::testing::TestWithParam<float> {};

TEST_P(Lv2PanelUiScaled, AClickInTheUisWindowWritesTheControlPort) {
    ScopedXServer server;
    if (!ScopedXServer::answers()) GTEST_SKIP() << "no X server: DISPLAY answers not and Xvfb could not start";
    const float scale = GetParam();
    const double pixels = scale > 0 ? scale : 1.0;
    Plugin plugin;
    ASSERT_TRUE(plugin.ok());
    UiHost host(plugin.instance(), scale);
    LV2UI_Widget widget = nullptr;
    corvan::lv2::Lv2Ui* ui =
        corvan::lv2::Lv2Ui::create(corvan::lv2::kInstrumentUri, UiHost::write, &host, &widget, host.features());
    ASSERT_NE(ui, nullptr);
    const auto window = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(widget));
    ASSERT_NE(window, 0u);
    {
        xcb_connection_t* x = xcb_connect(nullptr, nullptr);
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(geometry->width, static_cast<int>(1280 * pixels));
        EXPECT_EQ(geometry->height, static_cast<int>(800 * pixels));
        free(geometry);
        xcb_disconnect(x);
    }
    const auto idleFor = [&](double seconds) {
        for (const double end = now() + seconds; now() < end;) {
            EXPECT_EQ(ui->idle(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    idleFor(4);  // the first frames (the panel builds its drawing side first, slowly under the sanitizers)

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    const auto send = [&](uint8_t type) {
        xcb_button_press_event_t e{};
        e.response_type = type;
        e.detail = 1;
        e.event = window;
        e.root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        e.event_x = static_cast<int16_t>(1083 * pixels);
        e.event_y = static_cast<int16_t>(171 * pixels);
        e.same_screen = 1;
        if (type == XCB_BUTTON_RELEASE) e.state = XCB_BUTTON_MASK_1;
        xcb_send_event(x, 0, window, type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(x);
    };
    const uint32_t port = plugin.portOf("arp_on_off_t");
    const float start = engineValue(plugin.instance(), "arp_on_off_t");
    // Clicked again while nothing was written: on a busy machine the first frames (and with them
    // the panel's layout) may come after the first click.
    bool written = false;
    for (int attempt = 0; attempt < 6 && !written; ++attempt) {
        send(XCB_BUTTON_PRESS);
        idleFor(0.1);
        send(XCB_BUTTON_RELEASE);
        for (const double end = now() + 4; now() < end && !written;) {
            idleFor(0.05);
            for (const auto& [p, v] : host.writes) written = written || (p == port && v == 1.0f - start);
        }
    }
    xcb_disconnect(x);
    std::string seen;
    for (const auto& [p, v] : host.writes) seen += " " + std::to_string(p) + "=" + std::to_string(v);
    EXPECT_TRUE(written) << "no write of " << 1.0f - start << " to port " << port << "; written:" << seen;
    EXPECT_TRUE(logSays("the panel set port " + std::to_string(port)));
    delete ui;
}

INSTANTIATE_TEST_SUITE_P(Scales, Lv2PanelUiScaled, ::testing::Values(0.0f, 2.0f));

// The key code of a keysym in the X server's keyboard map; 0 when no key has it.
xcb_keycode_t keycodeOf(xcb_connection_t* x, xcb_keysym_t sym) {
    const xcb_setup_t* setup = xcb_get_setup(x);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        x, xcb_get_keyboard_mapping(x, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    const int per = map->keysyms_per_keycode;
    xcb_keycode_t found = 0;
    for (int k = 0; k < count && !found; ++k)
        for (int i = 0; i < per && !found; ++i)
            if (syms[k * per + i] == sym) found = static_cast<xcb_keycode_t>(first + k);
    free(map);
    return found;
}

class Lv2PanelUiOnX : public OnSharedXServer {};

// The UI on an instance in its own window on the X server DISPLAY names, as a host shows it, with
// the host's idle calls made by the test and pointer events sent to the window.
class OpenUi {
public:
    OpenUi() : host(plugin.instance()) {
        if (!plugin.ok()) return;
        LV2UI_Widget widget = nullptr;
        ui = corvan::lv2::Lv2Ui::create(corvan::lv2::kInstrumentUri, UiHost::write, &host, &widget, host.features());
        window = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(widget));
        x = xcb_connect(nullptr, nullptr);
    }
    ~OpenUi() {
        delete ui;
        xcb_disconnect(x);
    }
    OpenUi(const OpenUi&) = delete;
    OpenUi& operator=(const OpenUi&) = delete;

    bool ok() const { return ui && window; }
    void idleFor(double seconds) {
        for (const double end = now() + seconds; now() < end;) {
            EXPECT_EQ(ui->idle(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The left button pressed or released, or the pointer moved with it held, at a point of the
    // window. The press, the release and the motion events share their layout.
    void send(uint8_t type, Point at) {
        xcb_button_press_event_t e{};
        e.response_type = type;
        e.detail = type == XCB_MOTION_NOTIFY ? 0 : 1;
        e.event = window;
        e.root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        e.event_x = static_cast<int16_t>(at.x);
        e.event_y = static_cast<int16_t>(at.y);
        e.same_screen = 1;
        if (type != XCB_BUTTON_PRESS) e.state = XCB_BUTTON_MASK_1;
        const uint32_t mask = type == XCB_BUTTON_PRESS     ? XCB_EVENT_MASK_BUTTON_PRESS
                              : type == XCB_BUTTON_RELEASE ? XCB_EVENT_MASK_BUTTON_RELEASE
                                                           : XCB_EVENT_MASK_POINTER_MOTION;
        xcb_send_event(x, 0, window, mask, reinterpret_cast<const char*>(&e));
        xcb_flush(x);
    }
    // Whether the host got this value for this port.
    bool wrote(uint32_t port, float value) const {
        for (const auto& [p, v] : host.writes)
            if (p == port && v == value) return true;
        return false;
    }
    std::string writes() const {
        std::string seen;
        for (const auto& [p, v] : host.writes) seen += " " + std::to_string(p) + "=" + std::to_string(v);
        return seen;
    }
    // A quick drag up on a knob: the press, three motion events 80 points up in all and the
    // release, sent together, so they reach the panel in one idle call; again while nothing was
    // written (the first frames may come late on a busy machine). The last value written to the
    // knob's port, or its start when none was.
    float dragUp(const std::string& symbol) {
        const std::optional<platform::ui::Rect> frame = controlFrame(plugin.instance(), symbol);
        if (!frame) return NAN;
        const Point at = centreOf(*frame);
        const uint32_t port = plugin.portOf(symbol);
        const float start = engineValue(plugin.instance(), symbol);
        float last = start;
        for (const double end = now() + 10; now() < end && !(last > start);) {
            send(XCB_BUTTON_PRESS, at);
            for (int i = 1; i <= 3; ++i) send(XCB_MOTION_NOTIFY, {at.x, at.y - 80.0 * i / 3});
            send(XCB_BUTTON_RELEASE, {at.x, at.y - 80});
            for (const double wait = now() + 2; now() < wait && !(last > start);) {
                idleFor(0.05);
                for (const auto& [p, v] : host.writes)
                    if (p == port) last = v;
            }
        }
        return last;
    }

    Plugin plugin;
    UiHost host;
    corvan::lv2::Lv2Ui* ui = nullptr;
    xcb_window_t window = 0;
    xcb_connection_t* x = nullptr;
};

// A quick drag on a knob in the UI's window: the press, three motion events 80 points up in all and
// the release, sent together, reach the panel in one idle call. The knob's port is written with a
// value above where it started.
TEST_F(Lv2PanelUiOnX, AQuickDragInTheUisWindowWritesTheKnobsPort) {
    OpenUi open;
    ASSERT_TRUE(open.ok());
    open.idleFor(4);
    const float start = engineValue(open.plugin.instance(), "vco0_semi_k");
    ASSERT_LT(start, 0.5f);
    const float last = open.dragUp("vco0_semi_k");
    EXPECT_GT(last, start + 0.2f) << "port " << open.plugin.portOf("vco0_semi_k") << "; written:" << open.writes();
    EXPECT_FLOAT_EQ(engineValue(open.plugin.instance(), "vco0_semi_k"), last);
}

// A drag as a hand makes it, the press, each motion and the release reaching the panel in idle
// calls of their own, with a crossing or focus event after the first motion: the keyboard's focus
// going elsewhere (a GTK host takes it back from the panel a click gave it to) leaves the drag
// turning the knob to its end; another client grabbing the pointer ends it there, the rest of the
// motion turning nothing.
TEST_F(Lv2PanelUiOnX, ADragOutlastsTheFocusLeavingAndEndsWhereAGrabTakesThePointer) {
    struct Case {
        const char* what;
        uint8_t type, mode;
        bool goesOn;
    };
    for (const Case& c : {Case{"the focus leaves", XCB_FOCUS_OUT, XCB_NOTIFY_MODE_NORMAL, true},
                          Case{"a grab takes the pointer", XCB_LEAVE_NOTIFY, XCB_NOTIFY_MODE_GRAB, false}}) {
        SCOPED_TRACE(c.what);
        OpenUi open;
        ASSERT_TRUE(open.ok());
        open.idleFor(4);
        const std::optional<platform::ui::Rect> frame = controlFrame(open.plugin.instance(), "vco0_semi_k");
        ASSERT_TRUE(frame.has_value());
        const Point at = centreOf(*frame);
        const uint32_t port = open.plugin.portOf("vco0_semi_k");
        const float start = engineValue(open.plugin.instance(), "vco0_semi_k");
        const auto lastWritten = [&] {
            float last = start;
            for (const auto& [p, v] : open.host.writes)
                if (p == port) last = v;
            return last;
        };
        open.send(XCB_BUTTON_PRESS, at);
        open.idleFor(0.3);
        open.send(XCB_MOTION_NOTIFY, {at.x, at.y - 20});
        for (const double end = now() + 5; now() < end && !(lastWritten() > start);) open.idleFor(0.05);
        const float turned = lastWritten();
        ASSERT_GT(turned, start) << "the first motion, in an idle call after the press's, turned nothing";

        // To the window's own client, as the server sends a focus change or a crossing: 32 bytes,
        // the focus event's 12 among them.
        char sent[32] = {};
        if (c.type == XCB_FOCUS_OUT) {
            xcb_focus_out_event_t e{};
            e.response_type = c.type;
            e.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
            e.event = open.window;
            e.mode = c.mode;
            std::memcpy(sent, &e, sizeof e);
        } else {
            xcb_leave_notify_event_t e{};
            e.response_type = c.type;
            e.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
            e.root = xcb_setup_roots_iterator(xcb_get_setup(open.x)).data->root;
            e.event = open.window;
            e.mode = c.mode;
            static_assert(sizeof e == sizeof sent);
            std::memcpy(sent, &e, sizeof e);
        }
        xcb_send_event(open.x, 0, open.window, 0, sent);
        xcb_flush(open.x);
        open.idleFor(0.2);
        for (int i = 1; i <= 3; ++i) {
            open.send(XCB_MOTION_NOTIFY, {at.x, at.y - 20 - 20.0 * i});
            open.idleFor(0.2);
        }
        open.send(XCB_BUTTON_RELEASE, {at.x, at.y - 80});
        open.idleFor(0.5);
        if (c.goesOn)
            EXPECT_GT(lastWritten(), turned + 0.2f)
                << "the drag stopped where the focus left; written:" << open.writes();
        else
            EXPECT_EQ(lastWritten(), turned) << "the drag went on after the grab; written:" << open.writes();
        EXPECT_FLOAT_EQ(engineValue(open.plugin.instance(), "vco0_semi_k"), lastWritten());
    }
}

// The panel's trace of every port it writes reaches the host's log (which a host such as jalv
// prints) only with CORVAN_VERBOSE set, as the sound object's traces do: a drag is silent without.
TEST_F(Lv2PanelUiOnX, ThePanelsEditsAreTracedOnlyWithCorvanVerbose) {
    const auto editTraces = [] {
        size_t n = 0;
        for (const std::string& line : Host::get().log())
            if (line.find("corvan.lv2: the panel set port") != std::string::npos) ++n;
        return n;
    };
    for (const char* verbose : {static_cast<const char*>(nullptr), "", "1"}) {
        SCOPED_TRACE(verbose ? std::string("CORVAN_VERBOSE=") + verbose : std::string("CORVAN_VERBOSE unset"));
        if (verbose)
            ::setenv("CORVAN_VERBOSE", verbose, 1);
        else
            ::unsetenv("CORVAN_VERBOSE");
        corvan::plugin::readPluginVerbosity();  // as the host's instantiation reads it
        OpenUi open;
        ASSERT_TRUE(open.ok());
        open.idleFor(4);
        const size_t before = editTraces();
        const float start = engineValue(open.plugin.instance(), "vco0_semi_k");
        ASSERT_GT(open.dragUp("vco0_semi_k"), start) << "the drag wrote nothing: no test";
        open.idleFor(0.2);
        if (verbose && *verbose)
            EXPECT_GT(editTraces(), before);
        else
            EXPECT_EQ(editTraces(), before);
    }
    ::unsetenv("CORVAN_VERBOSE");
    // The other tests of this program keep every line, as a library used alone does.
    platform::setVerboseLogging(true);
}

// The host's restore through the state interface, as lilv_state_restore makes it: the one key
// given (a factory preset's name, as the bundle's presets hold it, or a saved state's bytes); then
// the host's control ports take the values it restored, as it sets them beside the state.
LV2_State_Status hostRestore(Plugin& plugin, const char* key, const std::vector<uint8_t>& value, const char* type) {
    struct Given {
        LV2_URID key, type;
        const std::vector<uint8_t>* value;
    } given{Host::get().map(key), Host::get().map(type), &value};
    const LV2_State_Status status = plugin.instance()->restore(
        [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
            const auto* g = static_cast<const Given*>(handle);
            if (key != g->key) return nullptr;
            *size = g->value->size();
            *type = g->type;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return g->value->data();
        },
        &given, 0, nullptr);
    onMain([&] {
        for (const auto& p : plugin.instance()->unit()->parameterTree()->children())
            if (plugin.indexOf(p->identifier()) >= 0) plugin.control(p->identifier()) = p->value();
    });
    return status;
}

std::vector<uint8_t> savedState(Plugin& plugin) {
    std::vector<uint8_t> bytes;
    plugin.instance()->save(
        [](LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t) {
            const auto* begin = static_cast<const uint8_t*>(value);
            static_cast<std::vector<uint8_t>*>(handle)->assign(begin, begin + size);
            return LV2_STATE_SUCCESS;
        },
        &bytes, 0, nullptr);
    return bytes;
}

// A factory preset chosen from the host's list and a saved state reopened while the UI is open go
// through the state interface, and their values are the host's own: none is written back to it
// (a host takes such writes for the user's edits, marks its preset modified and may record them
// as automation). The next preset of the panel's own list (the right arrow key in the window) is
// the user's edit: the host gets every control port whose parameter changed, once, with the
// engine's value, and no other.
TEST_F(Lv2PanelUiOnX, PresetsTheHostLoadsAreNotWrittenBackAndThePanelsOwnAre) {
    OpenUi open;
    ASSERT_TRUE(open.ok());
    open.idleFor(4);
    Lv2Instance* instance = open.plugin.instance();
    const auto values = [&] {
        std::vector<std::pair<uint32_t, float>> all;
        onMain([&] {
            for (const auto& p : instance->unit()->parameterTree()->children())
                if (const std::optional<uint32_t> port = instance->portOfAddress(p->address())) all.emplace_back(*port, p->value());
        });
        return all;
    };
    const auto changedPorts = [](const std::vector<std::pair<uint32_t, float>>& before,
                                 const std::vector<std::pair<uint32_t, float>>& after) {
        size_t changed = 0;
        for (size_t i = 0; i < after.size() && i < before.size(); ++i) changed += after[i].second != before[i].second;
        return changed;
    };
    const auto expectChangedPortsWritten = [&](const std::vector<std::pair<uint32_t, float>>& before,
                                               const std::vector<std::pair<uint32_t, float>>& after) {
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < after.size(); ++i) {
            const auto [port, value] = after[i];
            size_t writes = 0;
            float written = NAN;
            for (const auto& [p, v] : open.host.writes)
                if (p == port) ++writes, written = v;
            if (value == before[i].second) {
                EXPECT_EQ(writes, 0u) << "port " << port << " did not change and was written";
                continue;
            }
            EXPECT_EQ(writes, 1u) << "port " << port << " changed from " << before[i].second << " to " << value;
            EXPECT_EQ(written, value) << "port " << port;
        }
        EXPECT_GT(changedPorts(before, after), 5u) << "the preset changed hardly anything: no test";
    };

    const std::vector<std::shared_ptr<platform::AUAudioUnitPreset>> presets = instance->unit()->factoryPresets();
    ASSERT_GT(presets.size(), 6u);
    const std::vector<uint8_t> session = savedState(open.plugin);
    ASSERT_FALSE(session.empty());
    const auto before = values();
    open.host.writes.clear();
    const std::string name = presets[5]->name;
    ASSERT_EQ(hostRestore(open.plugin, corvan::lv2::kFactoryPresetKey,
                          std::vector<uint8_t>(name.begin(), name.end() + 1), LV2_ATOM__String),
              LV2_STATE_SUCCESS);
    const auto loaded = values();
    const auto patchEdits = [&] {
        uint64_t n = 0;
        onMain([&] { n = instance->extension()->vizer()->patchEdits(); });
        return n;
    };
    const uint64_t editsRestored = patchEdits();
    open.idleFor(1.5);
    EXPECT_GT(changedPorts(before, loaded), 5u) << "the preset changed hardly anything: no test";
    EXPECT_TRUE(open.host.writes.empty()) << "a factory preset from the host's list was written back:" << open.writes();
    // Nor does the panel showing it count as an edit of the patch (the host would hear the state changed).
    EXPECT_EQ(patchEdits(), editsRestored);

    // The session as it was saved, reopened.
    open.host.writes.clear();
    ASSERT_EQ(hostRestore(open.plugin, corvan::lv2::kFullStateKey, session, LV2_ATOM__Chunk), LV2_STATE_SUCCESS);
    EXPECT_EQ(changedPorts(before, values()), 0u);
    open.idleFor(1.5);
    EXPECT_TRUE(open.host.writes.empty()) << "a state the host restored was written back:" << open.writes();
    // And the preset again, so the panel's next preset below changes what it did before.
    ASSERT_EQ(hostRestore(open.plugin, corvan::lv2::kFactoryPresetKey,
                          std::vector<uint8_t>(name.begin(), name.end() + 1), LV2_ATOM__String),
              LV2_STATE_SUCCESS);
    open.idleFor(1);
    EXPECT_TRUE(open.host.writes.empty()) << open.writes();

    // The next preset of the panel's list: the right arrow key in the window.
    xcb_key_press_event_t e{};
    e.event = open.window;
    e.root = xcb_setup_roots_iterator(xcb_get_setup(open.x)).data->root;
    e.same_screen = 1;
    open.host.writes.clear();
    const xcb_keycode_t right = keycodeOf(open.x, XKB_KEY_Right);
    ASSERT_NE(right, 0);
    e.detail = right;
    for (uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        e.response_type = type;
        xcb_send_event(open.x, 0, open.window, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(open.x);
        open.idleFor(0.2);
    }
    open.idleFor(1);
    {
        SCOPED_TRACE("the next preset of the panel's list");
        expectChangedPortsWritten(loaded, values());
    }
    EXPECT_TRUE(logSays("follows the engine"));

    // Nothing changes: nothing more is written.
    open.host.writes.clear();
    open.idleFor(0.5);
    EXPECT_TRUE(open.host.writes.empty()) << open.writes();
}

}  // namespace

// A click on the small preview opens the full panel with its way back in the corner; a click on
// that cross returns to the preview beside the presets.
TEST_F(Lv2PanelOnInstance, TheFullPanelOpenedFromThePreviewClosesBackToIt) {
    Panel panel(plugin.instance(), 1000, 500);
    panel.frame();
    ZVCorvanAudioUnitViewController* controller = controllerOf(plugin.instance());
    auto state = [&] {
        struct {
            bool simplified = false, preview = false, backShown = false, presetsShown = false;
            Point preview_, back;
        } s;
        onMain([&] {
            std::shared_ptr<ZVCorvanViewController> vc = controller->vc();
            s.simplified = vc->simplifiedOperation();
            s.preview = vc->renderAsPreview();
            const CGRect f = vc->metalView()->customFrame();
            s.preview_ = Point{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
            const auto& back = vc->parts().backToSimplified;
            s.backShown = back && !back->isHidden() && back->superview();
            if (back) s.back = back->convertToWindow(Point{back->bounds().width / 2, back->bounds().height / 2});
            const auto& presets = vc->parts().presetPanel;
            s.presetsShown = presets && !presets->isHidden();
        });
        return s;
    };
    auto before = state();
    ASSERT_TRUE(before.simplified && before.preview);
    EXPECT_FALSE(before.backShown);
    // Beside the presets panel's lists at the window's own size (a panel opened after another in the
    // same process once placed it from the presets panel's size before the resize, off the window).
    EXPECT_GT(before.preview_.x, 700);
    EXPECT_LT(before.preview_.x, 1000);

    panel.tap(before.preview_);
    panel.frame();
    auto full = state();
    EXPECT_FALSE(full.simplified);
    EXPECT_FALSE(full.preview);
    ASSERT_TRUE(full.backShown) << "the full panel shows no way back to the preview";
    // In the panel's top trailing corner, clear of the sidebar on the right.
    EXPECT_GT(full.back.x, 700);
    EXPECT_LT(full.back.x, 1000 - 40);
    if (const std::optional<platform::gpu::ImageRGBA> image = panel.frame()) keep(*image, "panel-full-from-preview");

    panel.tap(full.back);
    for (int i = 0; i < 30; ++i) panel.frame();  // the presets panel's fade
    auto back = state();
    EXPECT_TRUE(back.simplified);
    EXPECT_TRUE(back.preview);
    EXPECT_FALSE(back.backShown);
    EXPECT_TRUE(back.presetsShown);
    if (const std::optional<platform::gpu::ImageRGBA> image = panel.frame()) keep(*image, "panel-back-to-preview");
}

namespace {

// The heap in use, as the allocator counts it (the sanitizers' own allocator in their builds).
size_t heapInUse() {
#ifdef CORVAN_PANEL_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A host that closes and opens the UI again and again (as Ardour does when its plug-in window is
// closed and opened): once the first few have filled the process's caches (fonts, glyphs, the
// rasterizer's buffers), a UI made, shown for a second and deleted leaves nothing behind on the
// heap. The resident size per cycle is printed for the record.
TEST_F(Lv2PanelUiOnX, AUiOpenedAndClosedAgainKeepsNothing) {
    Plugin plugin;
    ASSERT_TRUE(plugin.ok());
    UiHost host(plugin.instance());
    const auto cycle = [&] {
        LV2UI_Widget widget = nullptr;
        corvan::lv2::Lv2Ui* ui =
            corvan::lv2::Lv2Ui::create(corvan::lv2::kInstrumentUri, UiHost::write, &host, &widget, host.features());
        ASSERT_NE(ui, nullptr);
        for (const double end = now() + 1.0; now() < end;) {
            EXPECT_EQ(ui->idle(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        delete ui;
        onMain([] {});  // what the panel left queued on the main thread has run
    };
    const auto residentKiB = [] {
        long pages = 0, resident = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
            std::fclose(f);
        }
        return resident * (::sysconf(_SC_PAGESIZE) / 1024);
    };
    for (int i = 0; i < 5; ++i) cycle();
    const size_t heapBefore = heapInUse();
    const long rssBefore = residentKiB();
    constexpr int kCycles = 15;
    for (int i = 0; i < kCycles; ++i) cycle();
    const double heapPerCycle = (static_cast<double>(heapInUse()) - static_cast<double>(heapBefore)) / kCycles;
    std::printf("per UI cycle: heap %+.0f bytes, resident %+.1f KiB\n", heapPerCycle,
                static_cast<double>(residentKiB() - rssBefore) / kCycles);
    EXPECT_LT(heapPerCycle, 4096.0) << "each UI cycle leaves this many bytes on the heap";
}

}  // namespace
