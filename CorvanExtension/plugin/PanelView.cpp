// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelView.h"

#include <algorithm>
#include <cmath>

#include "CorvanExtension.h"
#include "PanelEngine.h"
#include "ZVControllersViewController.h"
#include "ZVCorvanAudioUnitViewController.h"
#include "ZVCorvanPluginAudioUnit.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ZVPanelFit.h"
#include "foundation/DeviceInfo.h"
#include "foundation/DisplayLink.h"
#include "foundation/HostClock.h"
#include "foundation/MainQueue.h"
#include "foundation/ResourceBundle.h"
#include "gpu/Gpu.h"
#include "ui/canvas/Compositor.h"
#include "ui/views/LabelView.h"
#include "ui/views/Window.h"

namespace corvan::lv2 {

namespace {

// Wheel quiet for this long ends the scroll or lifts the pinch's fingers (as in the desktop window).
constexpr double kWheelIdleGap = 0.25;
constexpr double kWheelStep = 40.0;
constexpr double kPinchStep = 1.1;

// The panel's screen is the host's window: the layout and the view configurations read its size.
void installWindowAsScreen(double width, double height) {
    platform::DeviceInfo info = platform::deviceInfo();
    info.idiom = platform::UserInterfaceIdiom::mac;
    info.mainScreen = platform::ScreenInfo{width, height, 1.0, 1.0, width, height, 60};
    platform::installDeviceInfo(info);
    ZVDevice::adoptDeviceInfo(info);
}

// The CPU rasterizer draws every panel of the process (no window system context is ours).
void useCpuDevice() {
    static bool done = false;
    if (done) return;
    done = true;
    platform::gpu::Device::setSystemDefaultDevice(platform::gpu::Device::createSystemDefaultDevice(2));
}

uint64_t monotonicTicks() { return platform::MonotonicClock().now(); }

}  // namespace

platform::ui::Size Lv2PanelView::clampedSize(double width, double height) {
    const auto clamp = [](double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; };
    return {clamp(width, kMinWidth, kMaxWidth), clamp(height, kMinHeight, kMaxHeight)};
}

bool Lv2PanelView::previewFor(double width, double height) {
    const platform::ui::Size size = clampedSize(width, height);
    return size.height < kPreviewBelowHeight && size.width >= kPreviewMinWidth;
}

Lv2PanelView::Lv2PanelView(PanelEngine* instance, double width, double height, std::string missing)
    : instance_(instance),
      size_(clampedSize(width, height)),
      touches_(platform::MainQueue::shared(), monotonicTicks()) {
    // The driver's clock stamps the touches; the engine and the timers keep the real one.
    platform::setHostClock(nullptr);
    useCpuDevice();
    installWindowAsScreen(size_.width, size_.height);
    window_ = std::make_shared<platform::ui::Window>(size_);
    touches_.setWindow(window_.get());
    CorvanExtension* engine = instance_ ? instance_->extension() : nullptr;
    if (!engine || !instance_->engineRunning() || !instance_->pluginUnit()) {
        const bool reached = instance_ != nullptr;
        instance_ = nullptr;
        showMessage(!missing.empty() ? missing
                    : reached        ? "The plug-in's engine did not start: see the host's log."
                                     : "The plug-in's instance cannot be reached.");
        return;
    }
    // The panel's pictures come from the data package; a plug-in copied alone plays without them
    // and says what to install.
    const platform::ResourceBundle resources = platform::ResourceBundle::main();
    if (!resources.pathForResource("CorvanPlugin", "xml") || !resources.pathForResource("textures0-mip", "ktx")) {
        instance_ = nullptr;
        showMessage(
            "The panel's pictures are not installed.\n\nInstall the package corvan-data (sudo apt install "
            "corvan-data) and open the panel again.\n\nThe plug-in plays without them.");
        return;
    }
    // The screens' device facts and resources are the plug-in's (the engine set the root).
    ZVDevice::setOperatesAsPlugin(true);
    ZVDevice::initWithDisplayName("Corvan", resources);
    controller_ = ZVCorvanAudioUnitViewController::attachedTo(*engine, instance_->pluginUnit());
    controller_->loadViewIfNeeded();
    if (!controller_->vc()) {
        controller_->deactivate();
        controller_.reset();
        instance_ = nullptr;
        showMessage("The plug-in's panel could not be made.");
        return;
    }
    instance_->addPanel(this);
    window_->addSubview(controller_->view());
    controller_->view()->setFrame({{0, 0}, size_.width, size_.height});
    controller_->beginAppearanceTransition(true, false);
    controller_->endAppearanceTransition();
    controller_->layoutViewIfNeeded();
    shown_ = true;
    resize(size_.width, size_.height);
    // Keys go to the main screen, as in the desktop window.
    if (std::shared_ptr<ZVCorvanViewController> main = controller_->vc()) main->becomeFirstResponder();
}

void Lv2PanelView::detach() {
    if (!controller_) return;
    if (shown_) {
        controller_->beginAppearanceTransition(false, false);
        controller_->endAppearanceTransition();
        shown_ = false;
    }
    controller_->view()->removeFromSuperview();
    // The screen goes; the engine plays on.
    controller_->deactivate();
    controller_.reset();
}

Lv2PanelView::~Lv2PanelView() {
    cancelInput();
    if (instance_) {
        instance_->removePanel(this);
        instance_ = nullptr;
    }
    detach();
    touches_.setWindow(nullptr);
    window_.reset();
}

void Lv2PanelView::showMessage(const std::string& text) {
    if (message_) message_->removeFromSuperview();
    auto ground = std::make_shared<platform::ui::ViewNode>();
    ground->setFrame({{0, 0}, size_.width, size_.height});
    ground->setBackgroundColor(platform::Colour{0.086, 0.09, 0.102, 1});
    auto label = std::make_shared<platform::ui::LabelView>(
        platform::ui::Rect{{24, 24}, std::max(0.0, size_.width - 48), std::max(0.0, size_.height - 48)});
    label->setText(text);
    label->setTextColor(platform::Colour::white());
    label->setTextAlignment(platform::ui::TextAlignment::Center);
    label->setNumberOfLines(0);
    ground->addSubview(label);
    window_->addSubview(ground);
    message_ = ground;
    needsFrame_ = true;
}

void Lv2PanelView::instanceGone() {
    if (!instance_) return;
    cancelInput();
    instance_->removePanel(this);
    detach();
    instance_ = nullptr;
    showMessage("The plug-in was closed by the host.");
}

void Lv2PanelView::resize(double width, double height) {
    size_ = clampedSize(width, height);
    installWindowAsScreen(size_.width, size_.height);
    window_->setFrame({{0, 0}, size_.width, size_.height});
    needsFrame_ = true;
    if (message_) {
        const std::string text = message_->subviews().empty()
                                     ? std::string()
                                     : static_cast<platform::ui::LabelView*>(message_->subviews()[0].get())->text();
        showMessage(text);
        return;
    }
    if (!instance_ || !controller_) return;
    ZVCorvanAudioUnitViewController* controller = controller_.get();
    controller->view()->setFrame({{0, 0}, size_.width, size_.height});
    if (std::shared_ptr<ZVCorvanViewController> main = controller->vc()) {
        std::shared_ptr<ZVMetalView> metal = main->metalView();
        // A panel at the zoom it started with (the user has not zoomed it since) takes the starting
        // zoom of the new size, so that what it shows fills the window as it grows and shrinks.
        const bool atStartingZoom = metal && !main->renderAsPreview() && metal->bounds().size.width > 0 &&
                                    std::fabs(metal->zoomScale() - ZVPanelFit::startingZoom(*metal)) <=
                                        1e-9 * std::max(1.0, metal->zoomScale());
        main->view()->setFrame({{0, 0}, size_.width, size_.height});
        if (metal) metal->setFrame(CGRectMake(0, 0, size_.width, size_.height));
        main->redoSubviewsLayout();
        // The strips lay their controls out across their own width, once their views have it.
        for (const auto& strip : {main->parts().controllersTop, main->parts().controllersBottom})
            if (auto controllers = std::dynamic_pointer_cast<ZVControllersViewController>(strip))
                controllers->viewWillLayoutSubviews();
        if (atStartingZoom && !main->renderAsPreview()) {
            metal->setZoomScale(ZVPanelFit::startingZoom(*metal));
            metal->setContentOffset(metal->contentOffset());
        }
    }
    // The host's window as the extension's view configuration: small beside the presets, or the
    // whole panel. The extension applies it on the main queue; the layout pass queued after it then
    // places what it showed or hid (the strips).
    controller->selectViewConfiguration(previewFor(size_.width, size_.height));
    if (std::shared_ptr<ZVCorvanViewController> main = controller->vc()) {
        std::weak_ptr<ZVCorvanViewController> weak = main;
        platform::MainQueue::shared().async([weak] {
            if (std::shared_ptr<ZVCorvanViewController> screen = weak.lock()) screen->redoSubviewsLayout();
        });
    }
}

void Lv2PanelView::advanceClock(double seconds) {
    const uint64_t ticks = static_cast<uint64_t>(seconds * 1e9);
    if (ticks > touches_.clock().now()) touches_.clock().set(ticks);
}

std::optional<platform::gpu::ImageRGBA> Lv2PanelView::frame(double seconds, bool force) {
    advanceClock(seconds);
    const double now = touches_.now();
    if ((scrolling_ || pinch_) && now - lastWheel_ >= kWheelIdleGap) {
        endScroll();
        endPinch();
    }
    // This runs inside the main queue's own loop, which runs the timers and blocks that came due
    // (the display link's frames among them); draining the queue here would never end while the
    // frames take longer than their period.
    window_->layoutIfNeeded();
    double stamp = frameStamp_;
    if (instance_ && controller_) {
        if (std::shared_ptr<ZVCorvanViewController> main = controller_->vc()) {
            main->layoutViewIfNeeded();
            if (const auto& link = main->displayLink()) stamp = link->timestamp();
        }
    }
    if (stamp == frameStamp_ && !needsFrame_ && !force) return std::nullopt;
    frameStamp_ = stamp;
    needsFrame_ = false;
    std::optional<platform::gpu::ImageRGBA> image = platform::ui::renderView(*window_, scale_);
    if (image) platform::gpu::flattenOntoBlack(*image);
    return image;
}

void Lv2PanelView::pointerDown(platform::ui::Point at) {
    endScroll();
    endPinch();
    if (finger_) touches_.up(*finger_);
    finger_ = touches_.down(at);
    needsFrame_ = true;
}

void Lv2PanelView::pointerMove(platform::ui::Point at) {
    if (!finger_) return;
    touches_.move(*finger_, at);
}

void Lv2PanelView::pointerUp(platform::ui::Point at) {
    if (!finger_) return;
    touches_.move(*finger_, at);
    touches_.up(*finger_);
    finger_.reset();
    needsFrame_ = true;
}

void Lv2PanelView::pointerHover(platform::ui::Point at) {
    // A drag whose release went elsewhere still holds its finger: the motion is the drag's.
    if (finger_) {
        touches_.move(*finger_, at);
        return;
    }
    if (pinch_) return;
    // What the hover shows comes with the display link's frames: a motion alone draws nothing.
    touches_.hover(at);
}

void Lv2PanelView::pointerLeft() {
    touches_.endHover();
    needsFrame_ = true;
}

void Lv2PanelView::secondaryClick(platform::ui::Point at) {
    if (finger_ || pinch_) return;
    endScroll();
    touches_.secondaryClick(at);
    needsFrame_ = true;
}

void Lv2PanelView::wheel(platform::ui::Point at, double dx, double dy, bool zoom) {
    if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0)) return;
    lastWheel_ = touches_.now();
    if (zoom) {
        // A pinch needs the panel to itself: not while the button holds a finger down.
        if (finger_ || dy == 0) return;
        endScroll();
        if (!pinch_) {
            Pinch p;
            p.centre = at;
            const auto ids = touches_.down({{at.x - p.radius, at.y}, {at.x + p.radius, at.y}});
            p.a = ids[0];
            p.b = ids[1];
            pinch_ = p;
        }
        pinch_->radius = std::clamp(pinch_->radius * std::pow(kPinchStep, dy), 5.0, 4000.0);
        touches_.move({{pinch_->a, {pinch_->centre.x - pinch_->radius, pinch_->centre.y}},
                       {pinch_->b, {pinch_->centre.x + pinch_->radius, pinch_->centre.y}}});
        return;
    }
    endPinch();
    if (!scrolling_) {
        touches_.beginScroll(at);
        scrolling_ = true;
    }
    // Wheel away from the user shows what lies above, as a finger dragging down would.
    touches_.scroll(platform::ui::Point{0.0 - dx * kWheelStep, dy * kWheelStep});
}

void Lv2PanelView::key(const platform::ui::Key& key, bool down) {
    if (down)
        keys_.keyDown(key);
    else
        keys_.keyUp(key);
    needsFrame_ = true;
}

void Lv2PanelView::cancelInput() {
    touches_.endHover();
    if (finger_) {
        touches_.cancel({*finger_});
        finger_.reset();
    }
    endScroll();
    if (pinch_) {
        touches_.cancel({pinch_->a, pinch_->b});
        pinch_.reset();
    }
}

void Lv2PanelView::endScroll() {
    if (!scrolling_) return;
    touches_.endScroll();
    scrolling_ = false;
}

void Lv2PanelView::endPinch() {
    if (!pinch_) return;
    touches_.up({pinch_->a, pinch_->b});
    pinch_.reset();
}

}  // namespace corvan::lv2
