// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The panel of one plug-in instance (LV2 or CLAP) as a host's window shows it, without the window system: the
// extension's view (its main screen in plug-in form) in a window of its own, drawn by the CPU
// rasterizer into an image, with pointer, wheel and keys turned into the touches, scrolls,
// pinches and key presses the screens listen to, as the desktop program does with its window.
//
// The host's size chooses the form the extension shows (its view configurations): a window lower
// than kPreviewBelowHeight that is wide enough for the presets lists and the preview beside them
// (kPreviewMinWidth) shows the small preview beside the presets, as beside a host's own
// controller; every other size the full panel, which pans and zooms to fit.
//
// Everything here runs on the plug-in's main thread (PluginMainThread), which owns the views.

#include <memory>
#include <optional>
#include <string>

#include "PanelHook.h"
#include "gpu/Image.h"
#include "ui/canvas/Image.h"
#include "ui/gestures/Geometry.h"
#include "ui/gestures/TouchDriver.h"
#include "ui/keys/KeyboardDriver.h"

namespace platform::ui {
class Window;
class ViewNode;
}  // namespace platform::ui
class ZVCorvanAudioUnitViewController;

namespace corvan::lv2 {

class PanelEngine;

class Lv2PanelView : public Lv2PanelHook {
public:
    // Sizes the panel takes (points); a host's size outside them is clamped.
    static constexpr double kMinWidth = 320, kMinHeight = 240;
    static constexpr double kMaxWidth = 8192, kMaxHeight = 8192;
    // The size asked of the host at first.
    static constexpr double kPreferredWidth = 1280, kPreferredHeight = 800;
    // The preview form: lower than this, and at least this wide.
    static constexpr double kPreviewBelowHeight = 600, kPreviewMinWidth = 900;

    static platform::ui::Size clampedSize(double width, double height);
    // Whether a window of this size shows the preview form (the host shows its own controller).
    static bool previewFor(double width, double height);

    // Attaches a main screen to the instance's running engine (null: the host gave no instance
    // access, and the panel says so instead). The instance (of any format) must outlive the panel
    // or call instanceGone() first.
    Lv2PanelView(PanelEngine* instance, double width, double height, std::string missing = {});
    ~Lv2PanelView() override;
    Lv2PanelView(const Lv2PanelView&) = delete;
    Lv2PanelView& operator=(const Lv2PanelView&) = delete;

    // Attached to a running instance (not a message).
    bool attached() const { return instance_ != nullptr; }
    platform::ui::Size size() const { return size_; }

    void resize(double width, double height);
    // Device pixels per point (the host's ui:scaleFactor): pictures are drawn this much finer.
    void setScale(double scale) {
        scale_ = scale;
        needsFrame_ = true;
    }
    // The instance is going: the panel lets go of its engine and says so.
    void instanceGone() override;
    // The extension's view controller attached to the engine (null when not attached), and
    // whether its view shows.
    ZVCorvanAudioUnitViewController* controller() const { return controller_.get(); }
    bool viewShown() const { return shown_; }

    // Moves the touches' clock to `seconds` (monotonic): input is stamped with the time it came,
    // so a click is not taken for a long press because the last frame was long ago.
    void advanceClock(double seconds);
    // Moves the clocks to `seconds` (monotonic), runs what became due and lays out. Then, when the
    // panel drew a new frame (or `force`), the window's picture, opaque; none when nothing changed.
    std::optional<platform::gpu::ImageRGBA> frame(double seconds, bool force);

    // Input in window points. The left button is one finger; the wheel scrolls the panel, with
    // Ctrl it pinches (zooms) about the pointer; keys go to the responder chain. The pointer moved
    // with no button held hovers (a control's name and value after a moment), the right button
    // opens a control's menu (TouchDriver::hover, secondaryClick).
    void pointerDown(platform::ui::Point at);
    void pointerMove(platform::ui::Point at);
    void pointerUp(platform::ui::Point at);
    void pointerHover(platform::ui::Point at);
    void pointerLeft();
    void secondaryClick(platform::ui::Point at);
    void wheel(platform::ui::Point at, double dx, double dy, bool zoom);
    void key(const platform::ui::Key& key, bool down);
    // Another client took the pointer: what it held is let go.
    void cancelInput();

private:
    void showMessage(const std::string& text);
    void endScroll();
    void endPinch();

    void detach();

    PanelEngine* instance_;
    std::shared_ptr<ZVCorvanAudioUnitViewController> controller_;
    bool shown_ = false;
    platform::ui::Size size_;
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<platform::ui::ViewNode> message_;
    platform::ui::TouchDriver touches_;
    platform::ui::KeyboardDriver keys_;
    std::optional<platform::ui::TouchDriver::TouchId> finger_;
    bool scrolling_ = false;
    double lastWheel_ = 0;
    struct Pinch {
        platform::ui::TouchDriver::TouchId a = 0, b = 0;
        platform::ui::Point centre;
        double radius = 50;
    };
    std::optional<Pinch> pinch_;
    double frameStamp_ = -1;
    double scale_ = 1.0;
    bool needsFrame_ = true;
};

}  // namespace corvan::lv2
