// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plug-in's panel in a host's window (an LV2 X11 UI): a child window of the host's parent
// window on an X connection of its own (xcb), showing the instance's panel (Lv2PanelView) drawn
// by the CPU rasterizer and put into the window through shared memory where the server offers
// it. The host's idle calls pump the window's events into the panel and show new frames; the
// panel's parameter edits go to the host's control ports (with touch where the host offers it),
// so the host records them; values the engine takes by itself (a preset loaded, a state restored)
// are written to the ports as well, so the host's controls and automation lanes show them; host
// automation reaches the engine through the ports and the panel follows the engine.
//
// All entry points run on the host's UI thread; the panel itself lives on the plug-in's main
// thread, reached once per idle call.

#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/ui/ui.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gpu/Image.h"
#include "ui/keys/KeyCommand.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace corvan::lv2 {

class Lv2Instance;
class Lv2PanelView;

// An X pointer event in the panel's terms: the left button is one finger, buttons 4 to 7 are the
// wheel (up, down, left, right), Ctrl with the wheel zooms.
struct PointerInput {
    // hover: moved with no button held; secondary: the right button pressed.
    enum class Kind { none, down, move, up, wheel, hover, secondary } kind = Kind::none;
    double x = 0, y = 0;
    double dx = 0, dy = 0;
    bool zoom = false;
};
PointerInput translatePointer(uint8_t eventType, uint8_t button, uint16_t state, int16_t x, int16_t y);
// A key as the screens know it, from its keysym, the text it types and the modifier state; none
// for a key that types nothing and has no name of its own. Linux keyboards have no Command key:
// Ctrl takes its part, Alt takes Control's.
std::optional<platform::ui::Key> translateKey(uint32_t keysym, uint32_t plainKeysym, const std::string& typed,
                                              uint16_t state);

class Lv2Ui {
public:
    // Null, with the reason logged, when there is no display or the parent window is gone.
    static Lv2Ui* create(const char* pluginUri, LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features);
    ~Lv2Ui();
    Lv2Ui(const Lv2Ui&) = delete;
    Lv2Ui& operator=(const Lv2Ui&) = delete;

    // 0 while the window lives; 1 once it is gone (the host should close the UI).
    int idle();
    // The host tells the value one of its control ports holds (port_event): the panel writes a port
    // only when the engine moved away from what the host holds.
    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    // The host gives the UI a new size.
    int hostResized(int width, int height);
    // A host without embedding shows and hides the panel's own top-level window (0: done).
    int show();
    int hide();

private:
    Lv2Ui() = default;
    bool openWindow(uintptr_t parent, int width, int height);
    void closeWindow();
    void pump(std::vector<std::function<void(Lv2PanelView&)>>& input, bool& expose);
    // On the main thread: the queued input, then a frame when one is due.
    void drawOnMainThread();
    void present(const platform::gpu::ImageRGBA& image);
    bool makeImage(int width, int height);
    void freeImage();
    void sendEdits();
    // On the main thread: the control ports whose parameter the engine changed by itself (a preset
    // loaded, a state restored), queued for the next idle call.
    void followEngine();
    void keyEvent(const xcb_key_press_event_t& e, bool down, std::vector<std::function<void(Lv2PanelView&)>>& input);

    LV2_Log_Logger logger_{};
    LV2UI_Write_Function write_ = nullptr;
    LV2UI_Controller controller_ = nullptr;
    const LV2UI_Resize* hostResize_ = nullptr;
    const LV2UI_Touch* touch_ = nullptr;
    Lv2Instance* instance_ = nullptr;
    std::unique_ptr<Lv2PanelView> panel_;  // made and deleted on the main thread
    const void* observer_ = nullptr;        // on the unit's parameter tree

    // Between the host's UI thread and the main thread: the input of the idle calls since the
    // panel last ran, and the picture it drew last. The UI thread never waits for a frame.
    std::mutex frameMutex_;
    std::vector<std::function<void(Lv2PanelView&)>> input_;
    bool exposeAsked_ = true;
    bool frameBusy_ = false;  // a block of the panel's is queued or running
    std::optional<platform::gpu::ImageRGBA> drawn_;

    // Edits the panel made, waiting for the next idle call (filled on the main thread).
    struct Edit {
        uint32_t port;
        float value;
        int type;  // 0 value, 1 touch, 2 release
    };
    std::mutex editsMutex_;
    std::vector<Edit> edits_;
    // The engine's values of the ports it changed by itself, one per port (filled on the main
    // thread), and the value each port holds in the host as far as the UI knows (its own writes and
    // the host's port events).
    std::map<uint32_t, float> follow_;
    std::map<uint32_t, float> hostValues_;
    // Each parameter's engine value at the main thread's last look.
    std::vector<float> engineSeen_;

    // The window.
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_window_t parent_ = 0;
    xcb_gcontext_t gc_ = 0;
    uint8_t depth_ = 24;
    int width_ = 0, height_ = 0;  // device pixels
    double scale_ = 1.0;          // the host's ui:scaleFactor: device pixels per panel point
    bool gone_ = false;
    // The picture: shared memory when the server takes it, else a buffer sent in pieces.
    bool shm_ = false;
    xcb_shm_seg_t segment_ = 0;
    int shmId_ = -1;
    uint8_t* pixels_ = nullptr;
    std::vector<uint8_t> buffer_;
    int imageWidth_ = 0, imageHeight_ = 0;

    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* keyState_ = nullptr;
};

}  // namespace corvan::lv2
