// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2Ui.h"

#include <lv2/atom/atom.h>

#include <lv2/instance-access/instance-access.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "Lv2Instance.h"
#include "Lv2Options.h"
#include "Lv2PanelView.h"
#include "PluginMainThread.h"
#include "audiounit/AudioUnit.h"
#include "audiounit/ParameterTree.h"
#include "foundation/HostClock.h"
#include "foundation/LogSink.h"
#include "foundation/MainQueue.h"
#include "ui/keys/KeyCommand.h"

namespace corvan::lv2 {

namespace {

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
constexpr uint32_t kHintSize = 1u << 3, kHintMinSize = 1u << 4, kHintMaxSize = 1u << 5, kHintBaseSize = 1u << 8;

// Keys that type no character, by keysym, as the screens know them.
const char* specialInput(xkb_keysym_t sym) {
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

Lv2Ui* Lv2Ui::create(const char* pluginUri, LV2UI_Write_Function write, LV2UI_Controller controller,
                     LV2UI_Widget* widget, const LV2_Feature* const* features) {
    std::unique_ptr<Lv2Ui> ui(new Lv2Ui());
    LV2_URID_Map* map = nullptr;
    LV2_Log_Log* log = nullptr;
    uintptr_t parent = 0;
    void* instanceHandle = nullptr;
    bool instanceAccess = false;
    bool idleOffered = false;
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        const char* uri = (*f)->URI;
        if (!uri) continue;
        if (!std::strcmp(uri, LV2_URID__map)) map = static_cast<LV2_URID_Map*>((*f)->data);
        else if (!std::strcmp(uri, LV2_LOG__log)) log = static_cast<LV2_Log_Log*>((*f)->data);
        else if (!std::strcmp(uri, LV2_UI__parent)) parent = reinterpret_cast<uintptr_t>((*f)->data);
        else if (!std::strcmp(uri, LV2_UI__resize)) ui->hostResize_ = static_cast<const LV2UI_Resize*>((*f)->data);
        else if (!std::strcmp(uri, LV2_UI__touch)) ui->touch_ = static_cast<const LV2UI_Touch*>((*f)->data);
        else if (!std::strcmp(uri, LV2_UI__idleInterface)) idleOffered = true;
        else if (!std::strcmp(uri, LV2_INSTANCE_ACCESS_URI)) {
            instanceAccess = true;
            instanceHandle = (*f)->data;
        }
    }
    lv2_log_logger_init(&ui->logger_, map, log);
    if (!pluginUri || (std::strcmp(pluginUri, kInstrumentUri) && std::strcmp(pluginUri, kEffectUri))) {
        lv2_log_error(&ui->logger_, "corvan.lv2: the panel belongs to another plug-in (%s)\n", pluginUri ? pluginUri : "none");
        return nullptr;
    }
    ui->write_ = write;
    ui->controller_ = controller;
    // The panel draws and takes input only in the host's idle calls.
    if (!idleOffered)
        lv2_log_warning(&ui->logger_, "corvan.lv2: the host does not say it calls the panel's idle interface "
                                      "(ui:idleInterface); without those calls the panel stays blank\n");

    // A screen of more pixels per point (the host's ui:scaleFactor) gets a window of as many more
    // pixels, and the panel is drawn that much finer.
    if (const void* value = hostOption(features, map, LV2_UI__scaleFactor, LV2_ATOM__Float, sizeof(float))) {
        float v;
        std::memcpy(&v, value, sizeof v);
        if (std::isfinite(v)) ui->scale_ = std::clamp(static_cast<double>(v), 0.5, 4.0);
    }
    const platform::ui::Size size = Lv2PanelView::clampedSize(Lv2PanelView::kPreferredWidth, Lv2PanelView::kPreferredHeight);
    if (!ui->openWindow(parent, static_cast<int>(std::lround(size.width * ui->scale_)),
                        static_cast<int>(std::lround(size.height * ui->scale_))))
        return nullptr;

    // Only a live instance of ours is used: a host's handle is checked before it is followed.
    std::string missing;
    if (!instanceAccess)
        missing = "This host gives the panel no access to its plug-in (the LV2 instance-access feature), "
                  "so the panel cannot be shown here. The plug-in plays all the same.";
    else if (!Lv2Instance::isLive(instanceHandle))
        missing = "The host handed the panel an instance that is not one of this plug-in's.";
    else
        ui->instance_ = static_cast<Lv2Instance*>(instanceHandle);
    if (!missing.empty()) lv2_log_warning(&ui->logger_, "corvan.lv2: %s\n", missing.c_str());

    Lv2Ui* self = ui.get();
    PluginMainThread::run([&] {
        self->panel_ = std::make_unique<Lv2PanelView>(self->instance_, self->width_ / self->scale_,
                                                      self->height_ / self->scale_, missing);
        self->panel_->setScale(self->scale_);
        if (!self->panel_->attached()) return;
        std::shared_ptr<platform::AUParameterTree> tree = self->instance_->unit()->parameterTree();
        if (!tree) return;
        Lv2Instance* instance = self->instance_;
        self->observer_ = tree->tokenByAddingParameterRecordingObserver(
            [self, instance](platform::AUParameterAddress address, platform::AUValue value,
                             platform::AUParameterAutomationEventType type, uint64_t) {
                const std::optional<uint32_t> port = instance->portOfAddress(address);
                if (!port) return;
                std::lock_guard<std::mutex> hold(self->editsMutex_);
                self->edits_.push_back({*port, value, static_cast<int>(type)});
            });
    });
    if (ui->hostResize_ && ui->hostResize_->ui_resize)
        ui->hostResize_->ui_resize(ui->hostResize_->handle, ui->width_, ui->height_);
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(ui->window_));
    return ui.release();
}

Lv2Ui::~Lv2Ui() {
    PluginMainThread::run([this] {
        if (observer_ && instance_ && Lv2Instance::isLive(instance_))
            if (auto tree = instance_->unit()->parameterTree()) tree->removeParameterObserver(observer_);
        observer_ = nullptr;
        panel_.reset();
    });
    closeWindow();
}

int Lv2Ui::show() {
    if (!connection_ || !window_ || gone_) return 1;
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
    std::lock_guard<std::mutex> hold(frameMutex_);
    exposeAsked_ = true;
    return 0;
}

int Lv2Ui::hide() {
    if (!connection_ || !window_ || gone_) return 1;
    xcb_unmap_window(connection_, window_);
    xcb_flush(connection_);
    return 0;
}

bool Lv2Ui::openWindow(uintptr_t parent, int width, int height) {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (!connection_ || xcb_connection_has_error(connection_)) {
        lv2_log_error(&logger_, "corvan.lv2: no X display to show the panel on (DISPLAY is '%s')\n",
                      std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    parent_ = parent ? static_cast<xcb_window_t>(parent) : screen_->root;
    // A parent that is already gone is refused here rather than failing later.
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, parent_), nullptr);
    if (!geometry) {
        lv2_log_error(&logger_, "corvan.lv2: the host's parent window 0x%lx does not exist\n",
                      static_cast<unsigned long>(parent_));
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
                                                         XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                                         XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_void_cookie_t made = xcb_create_window_checked(connection_, XCB_COPY_FROM_PARENT, window_, parent_, 0, 0,
                                                       static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                                                       XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values);
    if (xcb_generic_error_t* error = xcb_request_check(connection_, made)) {
        lv2_log_error(&logger_, "corvan.lv2: the panel's window could not be made (X error %d)\n", error->error_code);
        free(error);
        window_ = 0;
        closeWindow();
        return false;
    }
    if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr)) {
        depth_ = g->depth;
        free(g);
    }
    if (depth_ != 24 && depth_ != 32) {
        lv2_log_error(&logger_, "corvan.lv2: the host's window has %d-bit colour; the panel draws 24 or 32\n", depth_);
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
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, sizeof hints / 4, &hints);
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
    shm_ = shmExtension && shmExtension->present;

    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (xkb_ && xkb_x11_setup_xkb_extension(connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        const int32_t device = xkb_x11_get_core_keyboard_device_id(connection_);
        if (device >= 0) {
            keymap_ = xkb_x11_keymap_new_from_device(xkb_, connection_, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
            if (keymap_) keyState_ = xkb_x11_state_new_from_device(keymap_, connection_, device);
        }
    }
    xcb_flush(connection_);
    return makeImage(width, height);
}

void Lv2Ui::closeWindow() {
    freeImage();
    if (keyState_) xkb_state_unref(keyState_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkb_) xkb_context_unref(xkb_);
    keyState_ = nullptr;
    keymap_ = nullptr;
    xkb_ = nullptr;
    if (connection_) {
        if (gc_) xcb_free_gc(connection_, gc_);
        if (window_ && !gone_) xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
        xcb_disconnect(connection_);
    }
    connection_ = nullptr;
    window_ = 0;
    gc_ = 0;
}

bool Lv2Ui::makeImage(int width, int height) {
    freeImage();
    imageWidth_ = width;
    imageHeight_ = height;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (shm_) {
        shmId_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* at = shmId_ >= 0 ? shmat(shmId_, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (at != reinterpret_cast<void*>(-1)) {
            segment_ = xcb_generate_id(connection_);
            xcb_generic_error_t* error =
                xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment_, static_cast<uint32_t>(shmId_), 0));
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
        shmId_ = -1;
        segment_ = 0;
        shm_ = false;  // a remote server: plain images from now on
        platform::log(platform::LogLevel::Note,
                      "corvan.lv2: no shared memory with the X server; the panel is sent as plain images\n");
    }
    buffer_.assign(bytes, 0);
    pixels_ = buffer_.data();
    return true;
}

void Lv2Ui::freeImage() {
    if (segment_ && connection_) xcb_shm_detach(connection_, segment_);
    if (shmId_ >= 0 && pixels_) shmdt(pixels_);
    segment_ = 0;
    shmId_ = -1;
    pixels_ = nullptr;
    buffer_.clear();
    buffer_.shrink_to_fit();
}

void Lv2Ui::present(const platform::gpu::ImageRGBA& image) {
    if (!connection_ || gone_ || !pixels_) return;
    const int w = std::min<int>(static_cast<int>(image.width), imageWidth_);
    const int h = std::min<int>(static_cast<int>(image.height), imageHeight_);
    // RGBA to the server's 32-bit little-endian pixels (blue, green, red, unused).
    for (int y = 0; y < h; ++y) {
        const uint8_t* from = image.pixels.data() + static_cast<size_t>(y) * image.width * 4;
        uint8_t* to = pixels_ + static_cast<size_t>(y) * imageWidth_ * 4;
        for (int x = 0; x < w; ++x, from += 4, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = 255;
        }
    }
    if (shm_) {
        xcb_shm_put_image(connection_, window_, gc_, static_cast<uint16_t>(imageWidth_), static_cast<uint16_t>(imageHeight_),
                          0, 0, static_cast<uint16_t>(imageWidth_), static_cast<uint16_t>(imageHeight_), 0, 0, depth_,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment_, 0);
    } else {
        // In bands that fit one request.
        const size_t maxBytes = static_cast<size_t>(xcb_get_maximum_request_length(connection_)) * 4 - 64;
        const int rows = std::max<int>(1, static_cast<int>(maxBytes / (static_cast<size_t>(imageWidth_) * 4)));
        for (int y = 0; y < imageHeight_; y += rows) {
            const int n = std::min(rows, imageHeight_ - y);
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, static_cast<uint16_t>(imageWidth_),
                          static_cast<uint16_t>(n), 0, static_cast<int16_t>(y), 0, depth_,
                          static_cast<uint32_t>(n) * static_cast<uint32_t>(imageWidth_) * 4,
                          pixels_ + static_cast<size_t>(y) * imageWidth_ * 4);
        }
    }
    xcb_flush(connection_);
}

PointerInput translatePointer(uint8_t eventType, uint8_t button, uint16_t state, int16_t x, int16_t y) {
    PointerInput in;
    in.x = x;
    in.y = y;
    in.zoom = (state & XCB_MOD_MASK_CONTROL) != 0;
    switch (eventType) {
        case XCB_MOTION_NOTIFY: {
            constexpr uint16_t kAnyButton =
                XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
            in.kind = (state & kAnyButton) ? PointerInput::Kind::move : PointerInput::Kind::hover;
            break;
        }
        case XCB_BUTTON_PRESS:
            if (button == 1) {
                in.kind = PointerInput::Kind::down;
            } else if (button == 3) {
                in.kind = PointerInput::Kind::secondary;
            } else if (button >= 4 && button <= 7) {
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
        if (plain > 0x20 && plain < 0x7F) text = std::string(1, static_cast<char>(plain));
    }
    if (text.empty()) return std::nullopt;
    platform::ui::KeyModifierFlags flags = 0;
    if (state & XCB_MOD_MASK_SHIFT) flags |= platform::ui::KeyModifier::shift;
    if (state & XCB_MOD_MASK_CONTROL) flags |= platform::ui::KeyModifier::command;
    if (state & XCB_MOD_MASK_1) flags |= platform::ui::KeyModifier::control;
    return platform::ui::Key::forInput(text, flags);
}

void Lv2Ui::keyEvent(const xcb_key_press_event_t& e, bool down, std::vector<std::function<void(Lv2PanelView&)>>& input) {
    if (!keyState_) return;
    // The event's modifiers, as the core protocol reports them, are the xkb state's.
    xkb_state_update_mask(keyState_, e.state & 0xFF, 0, 0, 0, 0, (e.state >> 13) & 3);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(keyState_, e.detail);
    char utf8[16] = {};
    xkb_state_key_get_utf8(keyState_, e.detail, utf8, sizeof utf8);
    const xkb_keysym_t* plain = nullptr;
    const int found = xkb_keymap_key_get_syms_by_level(keymap_, e.detail, 0, 0, &plain);
    const uint32_t plainSym = found > 0 && plain ? xkb_keysym_to_lower(plain[0]) : sym;
    if (std::optional<platform::ui::Key> key = translateKey(sym, plainSym, utf8, e.state))
        input.push_back([key = *key, down](Lv2PanelView& panel) { panel.key(key, down); });
}

void Lv2Ui::pump(std::vector<std::function<void(Lv2PanelView&)>>& input, bool& expose) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        switch (event->response_type & 0x7F) {
            case 0: {
                // An error of ours (a request on a window the host has just destroyed): noted, not fatal.
                const auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
                platform::log(platform::LogLevel::Note, "corvan.lv2: X error %d on the panel's window\n",
                              error->error_code);
                break;
            }
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE:
            case XCB_MOTION_NOTIFY: {
                // The three share their layout: detail, state, event_x, event_y.
                const auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
                const PointerInput in = translatePointer(event->response_type & 0x7F, e->detail, e->state,
                                                         e->event_x, e->event_y);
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
            case XCB_FOCUS_OUT: input.push_back([](Lv2PanelView& p) { p.cancelInput(); }); break;
            case XCB_LEAVE_NOTIFY: input.push_back([](Lv2PanelView& p) { p.pointerLeft(); }); break;
            case XCB_EXPOSE: expose = true; break;
            case XCB_CONFIGURE_NOTIFY: {
                const auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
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
                if (e->window == window_) gone_ = true;
                break;
            }
            default: break;
        }
        free(event);
    }
    if (xcb_connection_has_error(connection_)) gone_ = true;
}

void Lv2Ui::portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (format != 0 || size != sizeof(float) || !buffer) return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    std::lock_guard<std::mutex> hold(editsMutex_);
    hostValues_[port] = value;
}

void Lv2Ui::followEngine() {
    if (!panel_ || !panel_->attached()) return;
    std::shared_ptr<platform::AUParameterTree> tree = instance_->unit()->parameterTree();
    if (!tree) return;
    const std::vector<std::shared_ptr<platform::AUParameter>>& parameters = tree->children();
    std::vector<float> values(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) values[i] = parameters[i]->value();
    // The first look only learns the values.
    if (engineSeen_.size() != values.size()) {
        engineSeen_ = std::move(values);
        return;
    }
    std::lock_guard<std::mutex> hold(editsMutex_);
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == engineSeen_[i]) continue;
        engineSeen_[i] = values[i];
        const std::optional<uint32_t> port = instance_->portOfAddress(parameters[i]->address());
        if (!port || !std::isfinite(values[i])) continue;
        // An edit of the panel's writes the port itself; a value the host set needs no writing back.
        const bool edited = std::any_of(edits_.begin(), edits_.end(), [&](const Edit& e) {
            return e.port == *port && e.type == static_cast<int>(platform::AUParameterAutomationEventType::Value);
        });
        const auto held = hostValues_.find(*port);
        if (edited || (held != hostValues_.end() && held->second == values[i])) continue;
        follow_[*port] = values[i];
        hostValues_[*port] = values[i];
    }
}

void Lv2Ui::sendEdits() {
    std::vector<Edit> edits;
    std::map<uint32_t, float> follow;
    {
        std::lock_guard<std::mutex> hold(editsMutex_);
        edits.swap(edits_);
        follow.swap(follow_);
        for (const Edit& e : edits)
            if (e.type == static_cast<int>(platform::AUParameterAutomationEventType::Value)) hostValues_[e.port] = e.value;
    }
    // A trace for every step of a knob: only when CORVAN_VERBOSE asks for traces, as with the
    // sound object's (a host such as jalv prints each one).
    const bool trace = platform::logShows(platform::LogLevel::Trace);
    for (const Edit& e : edits) {
        if (e.type == static_cast<int>(platform::AUParameterAutomationEventType::Touch)) {
            if (touch_ && touch_->touch) touch_->touch(touch_->handle, e.port, true);
        } else if (e.type == static_cast<int>(platform::AUParameterAutomationEventType::Release)) {
            if (touch_ && touch_->touch) touch_->touch(touch_->handle, e.port, false);
        } else if (write_) {
            write_(controller_, e.port, sizeof(float), 0, &e.value);
            if (trace)
                lv2_log_trace(&logger_, "corvan.lv2: the panel set port %u to %g\n", e.port,
                              static_cast<double>(e.value));
        }
    }
    if (!write_) return;
    for (const auto& [port, value] : follow) {
        write_(controller_, port, sizeof(float), 0, &value);
        if (trace)
            lv2_log_trace(&logger_, "corvan.lv2: port %u follows the engine to %g\n", port, static_cast<double>(value));
    }
}

void Lv2Ui::drawOnMainThread() {
    std::vector<std::function<void(Lv2PanelView&)>> input;
    bool expose = false;
    {
        std::lock_guard<std::mutex> hold(frameMutex_);
        input.swap(input_);
        expose = exposeAsked_;
        exposeAsked_ = false;
    }
    std::optional<platform::gpu::ImageRGBA> image;
    if (panel_) {
        panel_->advanceClock(monotonicSeconds());
        for (auto& action : input) action(*panel_);
        image = panel_->frame(monotonicSeconds(), expose);
        followEngine();
    }
    std::lock_guard<std::mutex> hold(frameMutex_);
    if (image) drawn_ = std::move(image);
    frameBusy_ = false;
}

int Lv2Ui::idle() {
    if (gone_ || !connection_) return 1;
    std::vector<std::function<void(Lv2PanelView&)>> input;
    bool expose = false;
    pump(input, expose);
    if (gone_) {
        platform::log(platform::LogLevel::Note, "corvan.lv2: the panel's window is gone\n");
        return 1;
    }
    std::optional<platform::gpu::ImageRGBA> image;
    bool ask = false;
    {
        std::lock_guard<std::mutex> hold(frameMutex_);
        for (auto& action : input) input_.push_back(std::move(action));
        exposeAsked_ = exposeAsked_ || expose;
        image.swap(drawn_);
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
        if (static_cast<int>(image->width) != imageWidth_ || static_cast<int>(image->height) != imageHeight_)
            makeImage(static_cast<int>(image->width), static_cast<int>(image->height));
        present(*image);
    }
    sendEdits();
    return 0;
}

int Lv2Ui::hostResized(int width, int height) {
    if (!connection_ || gone_) return 1;
    const platform::ui::Size size = Lv2PanelView::clampedSize(width, height);
    if (size.width != width || size.height != height)
        platform::log(platform::LogLevel::Note, "corvan.lv2: a panel of %dx%d is not possible; it is %gx%g\n", width,
                      height, size.width, size.height);
    const uint32_t values[] = {static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height)};
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    xcb_flush(connection_);
    return 0;
}

}  // namespace corvan::lv2
