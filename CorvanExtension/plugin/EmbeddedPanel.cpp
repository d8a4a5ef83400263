// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmbeddedPanel.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HostLog.h"
#include "PanelView.h"
#include "PluginMainThread.h"
#include "foundation/HostClock.h"
#include "foundation/LogSink.h"
#include "foundation/MainQueue.h"
#include "ui/keys/KeyCommand.h"

namespace corvan::lv2 {

namespace {

// The clock counts nanoseconds, so a reading of 1,500,000,000 becomes 1.5 seconds.
double monotonicSeconds() { return static_cast<double>(platform::MonotonicClock().now()) * 1e-9; }

// WM_NORMAL_HINTS as the protocol lays it out: flags, then x, y, width, height, min, max, increments,
// aspects, base size and gravity.
struct SizeHints {
    uint32_t flags = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    int32_t widthIncrement = 0, heightIncrement = 0;
    int32_t minAspectNum = 0, minAspectDen = 0, maxAspectNum = 0, maxAspectDen = 0;
    int32_t baseWidth = 0, baseHeight = 0;
    uint32_t gravity = 0;
};
// Each bit tells the window manager which fields of SizeHints to read. Position, increments,
// aspects and gravity have no bit set here, so their zeros are ignored.
constexpr uint32_t kHintSize = 1u << 3, kHintMinSize = 1u << 4, kHintMaxSize = 1u << 5, kHintBaseSize = 1u << 8;

// Keys that type no character, by keysym, as the screens know them.
const char* specialInput(xkb_keysym_t sym) {
    // Null means the key has no name of its own here, and translateKey() goes on to the text it
    // types. Shift+Tab arrives as ISO_Left_Tab, so it shares Tab's entry and the shift flag tells
    // the two apart.
    switch (sym) {
        case XKB_KEY_Up: return platform::ui::kKeyInputUpArrow;
        case XKB_KEY_Down: return platform::ui::kKeyInputDownArrow;
        case XKB_KEY_Left: return platform::ui::kKeyInputLeftArrow;
        case XKB_KEY_Right: return platform::ui::kKeyInputRightArrow;
        case XKB_KEY_Escape: return platform::ui::kKeyInputEscape;
        case XKB_KEY_Tab:
        case XKB_KEY_ISO_Left_Tab: return platform::ui::kKeyInputTab;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter: return platform::ui::kKeyInputReturn;
        case XKB_KEY_BackSpace: return platform::ui::kKeyInputBackspace;
        case XKB_KEY_space: return platform::ui::kKeyInputSpace;
        default: return nullptr;
    }
}

}  // namespace

// Makes the window first, on the caller's thread, because the panel needs the clamped size; then
// builds the panel on the main thread and waits for it. Null means no window could be made, with
// the reason in `error` when the caller passed one.
std::unique_ptr<EmbeddedPanel> EmbeddedPanel::open(Setup setup, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    std::unique_ptr<EmbeddedPanel> ui(new EmbeddedPanel());
    // NaN and infinity become 1, since clamp would let NaN through into every later division.
    // Finite values are held to the range: 0.1 becomes 0.5 and 6 becomes 4.
    ui->scale_ = std::isfinite(setup.scale) ? std::clamp(setup.scale, 0.5, 4.0) : 1.0;
    ui->afterFrame_ = std::move(setup.afterFrame);
    // The setup's sizes are window pixels, while the panel's preferred size is in unscaled units
    // and is multiplied here. Zero or a negative size asks for the preferred one.
    uint32_t width = setup.width > 0 ? static_cast<uint32_t>(setup.width)
                                     : static_cast<uint32_t>(std::lround(Lv2PanelView::kPreferredWidth * ui->scale_));
    uint32_t height = setup.height > 0
                          ? static_cast<uint32_t>(setup.height)
                          : static_cast<uint32_t>(std::lround(Lv2PanelView::kPreferredHeight * ui->scale_));
    clampSize(ui->scale_, &width, &height);
    if (!ui->openWindow(setup.parent, static_cast<int>(width), static_cast<int>(height), error)) return nullptr;
    EmbeddedPanel* self = ui.get();
    // run() returns after the block is finished, so capturing `setup` and `self` by reference is
    // sound here.
    PluginMainThread::run([&] {
        self->panel_ = std::make_unique<Lv2PanelView>(setup.engine, self->width_ / self->scale_,
                                                      self->height_ / self->scale_, setup.missing);
        self->panel_->setScale(self->scale_);
        self->attached_ = self->panel_->attached();
    });
    return ui;
}

// The order matters. Joining the loop first means it can queue no further draw; the panel is then
// destroyed on the thread that made it, behind any draw already queued; the window and connection
// go last. After a failed open() the same steps run with nothing left to release.
EmbeddedPanel::~EmbeddedPanel() {
    stopOwnLoop();
    PluginMainThread::run([this] { panel_.reset(); });
    closeWindow();
}

// Returns 0 when the request was sent and 1 when there is no window left. The next draw is told to
// treat the whole panel as exposed.
int EmbeddedPanel::show() {
    std::lock_guard<std::recursive_mutex> host(hostMutex_);
    if (!connection_ || !window_ || gone_) return 1;
    xcb_map_window(connection_, window_);
    // xcb keeps requests in a buffer; without the flush the window might not appear until some
    // later call sends them.
    xcb_flush(connection_);
    std::lock_guard<std::mutex> hold(frameMutex_);
    exposeAsked_ = true;
    return 0;
}

// Unmapping leaves the window, its image and the panel in place, so show() can bring them back
// without rebuilding.
int EmbeddedPanel::hide() {
    std::lock_guard<std::recursive_mutex> host(hostMutex_);
    if (!connection_ || !window_ || gone_) return 1;
    xcb_unmap_window(connection_, window_);
    xcb_flush(connection_);
    return 0;
}

// Connects to the display and makes the window, its graphics context, the keyboard state and the
// first image. Each failure sets `error`, closes what was opened so far and returns false. A
// keyboard that cannot be set up is no failure.
bool EmbeddedPanel::openWindow(uintptr_t parent, int width, int height, std::string* error) {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (!connection_ || xcb_connection_has_error(connection_)) {
        *error = std::string("no X display to show the panel on (DISPLAY is '") +
                 (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") + "')";
        // xcb_connect() returns an object even when it fails, and that object still has to be
        // released. The null pointer afterwards is what the other methods take as closed.
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // xcb offers the screens just as a list to step through. With DISPLAY set to ":0.1" the screen
    // number is 1, so the loop steps once; `rem` stops it at the end of the list.
    for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    // A parent of 0 makes the root window the parent, which gives a top-level window of its own.
    parent_ = parent ? static_cast<xcb_window_t>(parent) : screen_->root;
    // A parent that is already gone is refused here rather than failing later.
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, parent_), nullptr);
    if (!geometry) {
        char text[96];
        std::snprintf(text, sizeof text, "the host's parent window 0x%lx does not exist",
                      static_cast<unsigned long>(parent_));
        *error = text;
        closeWindow();
        return false;
    }
    free(geometry);
    width_ = width;
    height_ = height;
    window_ = xcb_generate_id(connection_);
    const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK;
    const uint32_t values[] = {screen_->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                                         XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                                         XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_KEY_PRESS |
                                                         XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    // The checked form lets a refusal be read right here, instead of turning up as an error event
    // in pump() after open() has reported success.
    xcb_void_cookie_t made = xcb_create_window_checked(
        connection_, XCB_COPY_FROM_PARENT, window_, parent_, 0, 0, static_cast<uint16_t>(width),
        static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values);
    if (xcb_generic_error_t* refused = xcb_request_check(connection_, made)) {
        *error = "the panel's window could not be made (X error " + std::to_string(refused->error_code) + ")";
        free(refused);
        // The id was generated but no window stands behind it, so it is cleared to keep
        // closeWindow() from destroying it.
        window_ = 0;
        closeWindow();
        return false;
    }
    if (xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr)) {
        // The window was made with its parent's depth, so the real value has to be asked for. The
        // images sent later must name the same depth or the server refuses them.
        depth_ = g->depth;
        free(g);
    }
    // present() writes four bytes for each pixel, a layout that does not suit other depths such as
    // 16.
    if (depth_ != 24 && depth_ != 32) {
        *error = "the host's window has " + std::to_string(depth_) + "-bit colour; the panel draws 24 or 32";
        closeWindow();
        return false;
    }
    SizeHints hints;
    hints.flags = kHintSize | kHintMinSize | kHintMaxSize | kHintBaseSize;
    hints.width = hints.baseWidth = width;
    hints.height = hints.baseHeight = height;
    hints.minWidth = static_cast<int32_t>(Lv2PanelView::kMinWidth);
    hints.minHeight = static_cast<int32_t>(Lv2PanelView::kMinHeight);
    hints.maxWidth = static_cast<int32_t>(Lv2PanelView::kMaxWidth);
    hints.maxHeight = static_cast<int32_t>(Lv2PanelView::kMaxHeight);
    // A property of format 32 is counted in four-byte units: the struct is 72 bytes, so the length
    // passed is 18. A field added or reordered in SizeHints would shift what the window manager
    // reads.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, sizeof hints / 4, &hints);
    // Just the top-level window gets a title; inside a host's window the frame belongs to the
    // host. The length leaves out the closing null, so six bytes are sent.
    if (!parent) {
        const char title[] = "Corvan";
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            sizeof title - 1, title);
    }
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, window_, 0, nullptr);
    xcb_map_window(connection_, window_);

    // Shared memory only on a server of this machine that has the extension.
    const xcb_query_extension_reply_t* shmExtension = xcb_get_extension_data(connection_, &xcb_shm_id);
    // The extension being present does not prove that the server can reach this machine's memory.
    // makeImage() finds that out by attaching, and clears the flag if it fails.
    shm_ = shmExtension && shmExtension->present;

    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (xkb_ && xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        const int32_t device = xkb_x11_get_core_keyboard_device_id(connection_);
        // A negative id means no core keyboard was found. keyState_ then stays null and keyEvent()
        // drops the keys, while the pointer goes on working.
        if (device >= 0) {
            keymap_ = xkb_x11_keymap_new_from_device(xkb_, connection_, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
            if (keymap_) keyState_ = xkb_x11_state_new_from_device(keymap_, connection_, device);
        }
    }
    xcb_flush(connection_);
    return makeImage(width, height);
}

// Can be called at any stage of openWindow() and more than once, since each part is checked before
// its release and cleared after it. The image goes first because detaching its segment needs the
// live connection.
void EmbeddedPanel::closeWindow() {
    freeImage();
    if (keyState_) xkb_state_unref(keyState_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkb_) xkb_context_unref(xkb_);
    keyState_ = nullptr;
    keymap_ = nullptr;
    xkb_ = nullptr;
    if (connection_) {
        if (gc_) xcb_free_gc(connection_, gc_);
        // A window the host has already destroyed took its id with it; destroying it again would
        // be an error.
        if (window_ && !gone_) xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
        xcb_disconnect(connection_);
    }
    connection_ = nullptr;
    window_ = 0;
    gc_ = 0;
}

// Replaces the image with one of the given size, in shared memory if possible and otherwise in
// buffer_. pixels_ points at whichever is used, and shm_ tells present() how to send it. The old
// content is lost, so a full picture has to follow.
bool EmbeddedPanel::makeImage(int width, int height) {
    freeImage();
    imageWidth_ = width;
    imageHeight_ = height;
    // Four bytes a pixel without padding between rows: 800 by 600 takes 1,920,000 bytes.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (shm_) {
        shmId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        // shmat() reports failure as -1 cast to a pointer, not as null, so the same value stands
        // in when shmget() failed.
        void* at = shmId_ >= 0 ? shmat(shmId_, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (at != reinterpret_cast<void*>(-1)) {
            segment_ = xcb_generate_id(connection_);
            // Checking the request waits for the server's answer. The server has therefore
            // attached, or refused, before the segment is marked for removal below.
            xcb_generic_error_t* error = xcb_request_check(
                connection_, xcb_shm_attach_checked(connection_, segment_, static_cast<uint32_t>(shmId_), 0));
            // Marked for removal at once: it goes when both sides have detached, even after a crash.
            shmctl(shmId_, IPC_RMID, nullptr);
            if (!error) {
                pixels_ = static_cast<uint8_t*>(at);
                return true;
            }
            free(error);
            shmdt(at);
        } else if (shmId_ >= 0) {
            shmctl(shmId_, IPC_RMID, nullptr);
        }
        // With shmId_ back at -1, freeImage() knows that pixels_ points into buffer_ and does not
        // pass that address to shmdt().
        shmId_ = -1;
        segment_ = 0;
        shm_ = false;  // a remote server: plain images from now on
        corvan::plugin::logf(platform::LogLevel::Note,
                             "no shared memory with the X server; the panel is sent as plain images\n");
    }
    buffer_.assign(bytes, 0);
    pixels_ = buffer_.data();
    return true;
}

// Leaves no image behind, so present() does nothing until makeImage() has run again. The server is
// told to detach before this side lets go, and the segment, marked for removal earlier, goes once
// both have.
void EmbeddedPanel::freeImage() {
    if (segment_ && connection_) xcb_shm_detach(connection_, segment_);
    // pixels_ may point into either kind of memory; a valid shmId_ is what marks it as the shared
    // segment.
    if (shmId_ >= 0 && pixels_) shmdt(pixels_);
    segment_ = 0;
    shmId_ = -1;
    pixels_ = nullptr;
    buffer_.clear();
    buffer_.shrink_to_fit();
}

// Copies the picture into the window's image and sends the whole image. idleLocked() first remakes
// the image when the sizes differ; the smaller of the two sizes bounds the copy, so a mismatch
// could not write past the end.
void EmbeddedPanel::present(const platform::gpu::ImageRGBA& image) {
    if (!connection_ || gone_ || !pixels_) return;
    const int w = std::min<int>(static_cast<int>(image.width), imageWidth_);
    const int h = std::min<int>(static_cast<int>(image.height), imageHeight_);
    // RGBA to the server's 32-bit little-endian pixels (blue, green, red, unused).
    for (int y = 0; y < h; ++y) {
        // The two row lengths are kept apart: the source steps by the picture's width, the target
        // by the image's.
        const uint8_t* from = image.pixels.data() + static_cast<size_t>(y) * image.width * 4;
        uint8_t* to = pixels_ + static_cast<size_t>(y) * imageWidth_ * 4;
        for (int x = 0; x < w; ++x, from += 4, to += 4) {
            // Red 10, green 20, blue 30 is stored as 30, 20, 10, 255. The last byte makes the
            // pixel opaque where the window has 32-bit depth and the byte counts as alpha.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = 255;
        }
    }
    if (shm_) {
        xcb_shm_put_image(connection_, window_, gc_, static_cast<uint16_t>(imageWidth_),
                          static_cast<uint16_t>(imageHeight_), 0, 0, static_cast<uint16_t>(imageWidth_),
                          static_cast<uint16_t>(imageHeight_), 0, 0, depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
    } else {
        // In bands that fit one request.
        const size_t maxBytes = static_cast<size_t>(xcb_get_maximum_request_length(connection_)) * 4 - 64;
        // The server gives its limit in four-byte units, and 64 bytes are kept back for the
        // request's header. With a limit of 65535 units and a width of 1000, 262076 bytes hold 65
        // rows of 4000 bytes. At least one row is sent at a time.
        const int rows = std::max<int>(1, static_cast<int>(maxBytes / (static_cast<size_t>(imageWidth_) * 4)));
        for (int y = 0; y < imageHeight_; y += rows) {
            // The last band takes what is left: in a height of 700 with 65 rows a band, ten bands
            // cover 650 rows and the eleventh has 50.
            const int n = std::min(rows, imageHeight_ - y);
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<uint16_t>(imageWidth_),
                          static_cast<uint16_t>(n), 0, static_cast<int16_t>(y), 0, depth_,
                          static_cast<uint32_t>(n) * static_cast<uint32_t>(imageWidth_) * 4,
                          pixels_ + static_cast<size_t>(y) * imageWidth_ * 4);
        }
    }
    xcb_flush(connection_);
}

// Turns one X pointer event into the panel's terms without touching any state. The coordinates
// stay in window pixels; pump() divides them by the scale.
PointerInput translatePointer(uint8_t eventType, uint8_t button, uint16_t state, int16_t x, int16_t y) {
    PointerInput in;
    in.x = x;
    in.y = y;
    in.zoom = (state & XCB_MOD_MASK_CONTROL) != 0;
    switch (eventType) {
        case XCB_MOTION_NOTIFY: {
            constexpr uint16_t kAnyButton =
                XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
            // X sends the same event for a drag and for plain movement, and the button bits in the
            // state tell them apart. A state of 0x0104, button 1 with Control, gives a move with
            // zoom set.
            in.kind = (state & kAnyButton) ? PointerInput::Kind::move : PointerInput::Kind::hover;
            break;
        }
        case XCB_BUTTON_PRESS:
            if (button == 1) {
                in.kind = PointerInput::Kind::down;
            } else if (button == 3) {
                in.kind = PointerInput::Kind::secondary;
            } else if (button >= 4 && button <= 7) {
                // X reports wheel steps as presses of buttons 4 to 7. Button 4 gives dy 1, 5 gives
                // dy -1, 6 gives dx -1 and 7 gives dx 1. Their releases carry nothing and match no
                // branch below.
                in.kind = PointerInput::Kind::wheel;
                in.dy = button == 4 ? 1 : button == 5 ? -1 : 0;
                in.dx = button == 6 ? -1 : button == 7 ? 1 : 0;
            }
            break;
        case XCB_BUTTON_RELEASE:
            if (button == 1) in.kind = PointerInput::Kind::up;
            break;
        default: break;
    }
    return in;
}

// Tries three sources in turn: the named keys, the text typed, then the key's plain letter.
// Control+A types the character 0x01, which the second step refuses, so the plain keysym supplies
// "a" and the flags add the command modifier. A key that yields no text, such as Shift alone,
// gives no value.
std::optional<platform::ui::Key> translateKey(uint32_t keysym, uint32_t plainKeysym, const std::string& typed,
                                              uint16_t state) {
    std::string text;
    if (const char* special = specialInput(keysym)) {
        text = special;
    } else if (!typed.empty() && static_cast<unsigned char>(typed[0]) >= 0x20 && typed[0] != 0x7F) {
        text = typed;
    } else {
        // Control changes what a letter types; the commands match the plain key.
        const uint32_t plain = xkb_keysym_to_utf32(plainKeysym);
        // Space is left out of the range because it was already matched by name, and characters
        // beyond ASCII because one char could not hold them.
        if (plain > 0x20 && plain < 0x7F) text = std::string(1, static_cast<char>(plain));
    }
    if (text.empty()) return std::nullopt;
    platform::ui::KeyModifierFlags flags = 0;
    if (state & XCB_MOD_MASK_SHIFT) flags |= platform::ui::KeyModifier::shift;
    // The screens' command modifier is Control on this keyboard, and their control modifier is
    // Mod1, usually Alt.
    if (state & XCB_MOD_MASK_CONTROL) flags |= platform::ui::KeyModifier::command;
    if (state & XCB_MOD_MASK_1) flags |= platform::ui::KeyModifier::control;
    return platform::ui::Key::forInput(text, flags);
}

// Queues a key for the panel, for presses and releases alike. Called from pump() on the thread
// that holds the connection; the key is copied into the action, which runs later on the main
// thread.
void EmbeddedPanel::keyEvent(const xcb_key_press_event_t& e, bool down, Input& input) {
    if (!keyState_) return;
    // The event's modifiers, as the core protocol reports them, are the xkb state's.
    xkb_state_update_mask(keyState_, e.state & 0xFF, 0, 0, 0, 0, (e.state >> 13) & 3);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(keyState_, e.detail);
    char utf8[16] = {};
    xkb_state_key_get_utf8(keyState_, e.detail, utf8, sizeof utf8);
    const xkb_keysym_t* plain = nullptr;
    // Level 0 of the first layout is the key without Shift, which gives translateKey() a letter to
    // match commands by even while Control or another layout is active.
    const int found = xkb_keymap_key_get_syms_by_level(keymap_, e.detail, 0, 0, &plain);
    const uint32_t plainSym = found > 0 && plain ? xkb_keysym_to_lower(plain[0]) : sym;
    if (std::optional<platform::ui::Key> key = translateKey(sym, plainSym, utf8, e.state))
        input.push_back([key = *key, down](Lv2PanelView& panel) { panel.key(key, down); });
}

// Empties the connection's event queue without blocking. Nothing here calls the panel: each event
// becomes an action for the main thread, a request to expose, or a change to the window's known
// size or to gone_.
void EmbeddedPanel::pump(Input& input, bool& expose) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit marks events sent by another client rather than by the server; masking it
        // lets both kinds reach the same case.
        switch (event->response_type & 0x7F) {
            case 0: {
                // An error of ours (a request on a window the host has just destroyed): noted, not fatal.
                const auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
                corvan::plugin::logf(platform::LogLevel::Note, "X error %d on the panel's window\n", error->error_code);
                break;
            }
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE:
            case XCB_MOTION_NOTIFY: {
                // The three share their layout: detail, state, event_x, event_y.
                const auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
                const PointerInput in =
                    translatePointer(event->response_type & 0x7F, e->detail, e->state, e->event_x, e->event_y);
                // The panel works in unscaled units: at a scale of 1.5, a click at pixel 300 lands
                // at 200.
                const platform::ui::Point at{in.x / scale_, in.y / scale_};
                switch (in.kind) {
                    case PointerInput::Kind::down: input.push_back([at](Lv2PanelView& p) { p.pointerDown(at); }); break;
                    case PointerInput::Kind::move: input.push_back([at](Lv2PanelView& p) { p.pointerMove(at); }); break;
                    case PointerInput::Kind::up: input.push_back([at](Lv2PanelView& p) { p.pointerUp(at); }); break;
                    case PointerInput::Kind::hover:
                        input.push_back([at](Lv2PanelView& p) { p.pointerHover(at); });
                        break;
                    case PointerInput::Kind::secondary:
                        input.push_back([at](Lv2PanelView& p) { p.secondaryClick(at); });
                        break;
                    case PointerInput::Kind::wheel:
                        input.push_back([at, in](Lv2PanelView& p) { p.wheel(at, in.dx, in.dy, in.zoom); });
                        break;
                    case PointerInput::Kind::none: break;
                }
                // A click takes the keyboard, as a panel the user works in should.
                if ((event->response_type & 0x7F) == XCB_BUTTON_PRESS)
                    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window_, XCB_CURRENT_TIME);
                break;
            }
            case XCB_KEY_PRESS: keyEvent(*reinterpret_cast<xcb_key_press_event_t*>(event), true, input); break;
            case XCB_KEY_RELEASE: keyEvent(*reinterpret_cast<xcb_key_press_event_t*>(event), false, input); break;
            // The keyboard's focus going elsewhere leaves a drag alone: X keeps the pointer for the
            // window that got the press until its release (GTK hosts take the focus back right
            // after a click gives it to the panel). Only another client grabbing the pointer (a
            // menu, a drag of the host's) takes the release away.
            case XCB_LEAVE_NOTIFY:
                // A grab that takes the pointer means the button's release may not arrive, so the
                // drag is cancelled; an ordinary leave just ends the hover.
                if (reinterpret_cast<xcb_leave_notify_event_t*>(event)->mode == XCB_NOTIFY_MODE_GRAB)
                    input.push_back([](Lv2PanelView& p) { p.cancelInput(); });
                else
                    input.push_back([](Lv2PanelView& p) { p.pointerLeft(); });
                break;
            case XCB_EXPOSE: expose = true; break;
            case XCB_CONFIGURE_NOTIFY: {
                const auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                // Notices that repeat the known size are passed over. Those include the answer to
                // resize(), which has stored the size and queued the panel's own resize already.
                if (e->window == window_ && (e->width != width_ || e->height != height_)) {
                    width_ = e->width;
                    height_ = e->height;
                    const double w = width_ / scale_, h = height_ / scale_;
                    input.push_back([w, h](Lv2PanelView& p) { p.resize(w, h); });
                    expose = true;
                }
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
                // Remembered so that later calls stop using the window and closeWindow() does not
                // destroy it a second time.
                if (e->window == window_) gone_ = true;
                break;
            }
            default: break;
        }
        free(event);
    }
    if (xcb_connection_has_error(connection_)) gone_ = true;
}

// Makes one frame from the input gathered since the last. Nothing here uses the X connection or
// takes hostMutex_, so a slow frame does not hold up the host's calls.
void EmbeddedPanel::drawOnMainThread() {
    Input input;
    bool expose = false;
    {
        std::lock_guard<std::mutex> hold(frameMutex_);
        // Swapping keeps the lock short; events that arrive while this frame is drawn collect for
        // the next one.
        input.swap(input_);
        expose = exposeAsked_;
        exposeAsked_ = false;
    }
    std::optional<platform::gpu::ImageRGBA> image;
    // The panel is missing if its construction threw, as PluginMainThread::run() prints the
    // exception and carries on. The gathered input is then dropped.
    if (panel_) {
        // The clock moves before the input is handled, so the actions see the present time and not
        // that of the previous frame.
        panel_->advanceClock(monotonicSeconds());
        for (auto& action : input) action(*panel_);
        image = panel_->frame(monotonicSeconds(), expose);
    }
    if (afterFrame_) afterFrame_();
    std::lock_guard<std::mutex> hold(frameMutex_);
    // A frame without a new picture leaves an earlier one that idleLocked() has not yet fetched in
    // place.
    if (image) drawn_ = std::move(image);
    // Cleared last, under the same lock as the picture, so no second draw can be queued while this
    // one is still at work.
    frameBusy_ = false;
}

// hostMutex_ keeps calls from the host's thread and from the panel's own loop from using the
// connection and the window's size at the same time.
int EmbeddedPanel::idle() {
    std::lock_guard<std::recursive_mutex> host(hostMutex_);
    return idleLocked();
}

// One pass of the exchange with the main thread: hand over new input, take a finished picture, ask
// for the next frame. The picture shown is usually the one asked for in an earlier pass. Returns 1
// once the window or the connection is gone. Needs hostMutex_ held.
int EmbeddedPanel::idleLocked() {
    if (gone_ || !connection_) return 1;
    Input input;
    bool expose = false;
    pump(input, expose);
    if (gone_) {
        platform::log(platform::LogLevel::Note, "corvan: the panel's window is gone\n");
        return 1;
    }
    std::optional<platform::gpu::ImageRGBA> image;
    bool ask = false;
    {
        // frameMutex_ is taken after hostMutex_ here and in the other methods that use both.
        // Keeping that order avoids a deadlock.
        std::lock_guard<std::mutex> hold(frameMutex_);
        for (auto& action : input) input_.push_back(std::move(action));
        // Added to what is already asked, because an exposure from show() or resize() may still be
        // waiting for its draw.
        exposeAsked_ = exposeAsked_ || expose;
        image.swap(drawn_);
        // At most one draw is outstanding. If the panel needs 50 ms and the host calls every 10
        // ms, the calls in between add input but no further draws.
        if (!frameBusy_) {
            frameBusy_ = true;
            ask = true;
        }
    }
    // The panel runs on the main thread, drawing at its own pace; the host's UI thread only takes
    // the last picture. The destructor's own block runs after this one, so `this` outlives it.
    if (ask) {
        PluginMainThread::start();
        platform::MainQueue::shared().async([this] { drawOnMainThread(); });
    }
    if (image) {
        // The image follows the picture's size rather than the window's, so after a resize the old
        // image stays in use until the first picture of the new size arrives.
        if (static_cast<int>(image->width) != imageWidth_ || static_cast<int>(image->height) != imageHeight_)
            makeImage(static_cast<int>(image->width), static_cast<int>(image->height));
        present(*image);
    }
    return 0;
}

// The limits apply to unscaled units, so the pixels are divided by the scale, clamped and
// multiplied back. At a scale of 2, 1000 pixels are checked as 500 and, if allowed, come back as
// 1000.
void EmbeddedPanel::clampSize(double scale, uint32_t* width, uint32_t* height) {
    const platform::ui::Size size = Lv2PanelView::clampedSize(*width / scale, *height / scale);
    *width = static_cast<uint32_t>(std::lround(size.width * scale));
    *height = static_cast<uint32_t>(std::lround(size.height * scale));
}

void EmbeddedPanel::resize(int width, int height) {
    std::lock_guard<std::recursive_mutex> host(hostMutex_);
    if (!connection_ || gone_) return;
    // Raised to 1 before the conversion, since a negative size would turn into a huge unsigned
    // one.
    uint32_t w = static_cast<uint32_t>(std::max(width, 1)), h = static_cast<uint32_t>(std::max(height, 1));
    clampSize(scale_, &w, &h);
    if (static_cast<int>(w) != width || static_cast<int>(h) != height)
        platform::log(platform::LogLevel::Note, "corvan: a panel of %dx%d is not possible; it is %ux%u\n", width,
                      height, w, h);
    const uint32_t values[] = {w, h};
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(connection_);
    // Known at once (the host asks for the size next), not only when the server's notice comes.
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    std::lock_guard<std::mutex> hold(frameMutex_);
    const double pw = width_ / scale_, ph = height_ / scale_;
    // Queued here because pump() will find the size unchanged when the server's notice comes, and
    // so would not tell the panel.
    input_.push_back([pw, ph](Lv2PanelView& p) { p.resize(pw, ph); });
    exposeAsked_ = true;
}

// Changes how large the panel draws, not the window: its pixel size stays, and the new scale
// applies to later pointer positions at once. NaN, infinity, zero and negative values leave the
// old scale.
void EmbeddedPanel::setScale(double scale) {
    std::lock_guard<std::recursive_mutex> host(hostMutex_);
    if (!std::isfinite(scale) || scale <= 0.0) return;
    scale_ = std::clamp(scale, 0.5, 4.0);
    // The action runs later on the main thread, so it carries a copy instead of reading scale_
    // without the lock.
    const double s = scale_;
    std::lock_guard<std::mutex> hold(frameMutex_);
    input_.push_back([s](Lv2PanelView& p) { p.setScale(s); });
    exposeAsked_ = true;
}

// The size in window pixels as last set or reported; after resize() it is the clamped size, even
// before the server has confirmed it.
int EmbeddedPanel::width() const {
    std::lock_guard<std::recursive_mutex> host(hostMutex_);
    return width_;
}

int EmbeddedPanel::height() const {
    std::lock_guard<std::recursive_mutex> host(hostMutex_);
    return height_;
}

// The connection's socket, which a caller can watch to learn when idle() has events to read; -1
// when there is no connection.
int EmbeddedPanel::fileDescriptor() const { return connection_ ? xcb_get_file_descriptor(connection_) : -1; }

// Drives the panel from a thread of its own by calling idle() until it reports the window gone or
// a stop is asked for. `alsoEachTime` runs on that thread after each successful pass.
void EmbeddedPanel::startOwnLoop(int periodMs, std::function<void()> alsoEachTime) {
    // A loop that ended by itself still counts as started until stopOwnLoop() has joined it.
    if (ownLoop_.joinable()) return;
    ownLoopStop_.store(false);
    ownLoop_ = std::thread([this, periodMs, also = std::move(alsoEachTime)] {
        while (!ownLoopStop_.load(std::memory_order_acquire)) {
            if (idle() != 0) break;
            if (also) also();
            // The period is a pause after the work, not a fixed rate: 16 ms with 4 ms of work
            // gives a pass about every 20 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
        }
    });
}

// Waits for the current pass and its pause to end, so it can take a little over one period. Must
// not be called from the loop itself, as a thread cannot join itself; without a loop it does
// nothing more than set the flag, which startOwnLoop() clears.
void EmbeddedPanel::stopOwnLoop() {
    ownLoopStop_.store(true, std::memory_order_release);
    if (ownLoop_.joinable()) ownLoop_.join();
}

}  // namespace corvan::lv2
