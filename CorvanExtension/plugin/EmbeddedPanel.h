// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plug-in's panel in a host's X11 window, for any plug-in format: a child window of the
// host's parent window on an X connection of its own (xcb), showing an instance's panel
// (Lv2PanelView) drawn by the CPU rasterizer and put into the window through shared memory where
// the server offers it.
//
// The host drives it: each idle() call (from the host's idle interface, its timer, its watch on
// the connection's file descriptor, or a thread of the panel's own where the host offers none of
// these) pumps the window's events into the panel and shows the newest frame. The panel itself
// lives on the plug-in's main thread (PluginMainThread) and draws there at its own pace; idle()
// never waits for a frame. The format's part is only what the host's protocol needs: where
// parameter edits go (through the unit's parameter tree, as any host observer hears them), and
// what the host asks of the window's size.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gpu/Image.h"
#include "ui/keys/KeyCommand.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace corvan::lv2 {

class Lv2PanelView;
class PanelEngine;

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

class EmbeddedPanel {
public:
    struct Setup {
        PanelEngine* engine = nullptr;  // null: `missing` is shown instead of the panel
        std::string missing;
        uintptr_t parent = 0;  // the host's window; 0: a top-level window of the panel's own
        double scale = 1.0;    // device pixels per panel point
        // Device pixels; 0: the panel's preferred size at the scale.
        int width = 0, height = 0;
        // Main thread, after each pass of the panel's (input taken, a frame drawn or not).
        std::function<void()> afterFrame;
    };
    // Null, with the reason in *error, when there is no display or the parent window is gone.
    static std::unique_ptr<EmbeddedPanel> open(Setup setup, std::string* error);
    ~EmbeddedPanel();
    EmbeddedPanel(const EmbeddedPanel&) = delete;
    EmbeddedPanel& operator=(const EmbeddedPanel&) = delete;

    // 0 while the window lives; 1 once it is gone (the host should close the panel).
    int idle();
    // The X connection's file descriptor: readable when events wait for idle().
    int fileDescriptor() const;
    uint32_t window() const { return window_; }
    // Attached to a running engine (not showing a message instead).
    bool attached() const { return attached_; }
    // Device pixels.
    int width() const;
    int height() const;
    double scale() const { return scale_; }
    // The host gives the window a new size (device pixels), clamped to what the panel takes.
    void resize(int width, int height);
    // The device pixels per point; the window keeps its size in points.
    void setScale(double scale);
    // 0: done; 1: the window is gone.
    int show();
    int hide();
    // Without a host's timer or descriptor watch: a thread of the panel's own calls idle() (then
    // `alsoEachTime`, when given) every `periodMs` until stopped (or the panel goes).
    void startOwnLoop(int periodMs, std::function<void()> alsoEachTime = {});
    void stopOwnLoop();

    // The size a window of `width` x `height` device pixels may take (the panel's limits at the
    // scale).
    static void clampSize(double scale, uint32_t* width, uint32_t* height);

private:
    using Input = std::vector<std::function<void(Lv2PanelView&)>>;
    EmbeddedPanel() = default;
    bool openWindow(uintptr_t parent, int width, int height, std::string* error);
    void closeWindow();
    void pump(Input& input, bool& expose);
    void drawOnMainThread();
    void present(const platform::gpu::ImageRGBA& image);
    bool makeImage(int width, int height);
    void freeImage();
    void keyEvent(const xcb_key_press_event_t& e, bool down, Input& input);
    int idleLocked();

    std::function<void()> afterFrame_;
    bool attached_ = false;
    std::unique_ptr<Lv2PanelView> panel_;  // made and deleted on the main thread

    // Between the host's thread and the main thread: the input of the idle calls since the panel
    // last ran, and the picture it drew last.
    std::mutex frameMutex_;
    Input input_;
    bool exposeAsked_ = true;
    bool frameBusy_ = false;  // a block of the panel's is queued or running
    std::optional<platform::gpu::ImageRGBA> drawn_;

    // The host's calls and the panel's own loop, one at a time.
    mutable std::recursive_mutex hostMutex_;
    std::thread ownLoop_;
    std::atomic<bool> ownLoopStop_{false};

    // The window.
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_window_t parent_ = 0;
    xcb_gcontext_t gc_ = 0;
    uint8_t depth_ = 24;
    int width_ = 0, height_ = 0;  // device pixels
    double scale_ = 1.0;
    bool gone_ = false;
    // The picture: shared memory when the server takes it, else a buffer sent in bands.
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
