// SPDX-License-Identifier: GPL-3.0-or-later
// The display loop, its frame rate, preview rendering and the Metal lifecycle lock.

#include <condition_variable>
#include <deque>
#include <thread>

#include "Vizer.h"
#include "ZVDevice.h"
#include "ZVMainViewController.h"
#include "ZVMetalLifecycleMonitor.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "foundation/DeviceInfo.h"
#include "foundation/DisplayLink.h"
#include "foundation/MainQueue.h"

ZVMetalLifecycleMonitor& ZVMetalLifecycleMonitor::shared() {
    static ZVMetalLifecycleMonitor monitor;
    return monitor;
}

ZVMetalLifecycleMonitor& ZVMainViewController::metalLifecycleMonitor() { return ZVMetalLifecycleMonitor::shared(); }

// The serial "metalLifecycle" queue: one worker that runs blocks in order, started with the
// first block and joined when the controller goes.
struct ZVMainViewController::MetalQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> blocks;
    bool running = false;  // a block is being run
    bool stopping = false;
    std::thread worker;

    void async(std::function<void()> block) {
        std::lock_guard<std::mutex> lock(mutex);
        blocks.push_back(std::move(block));
        if (!worker.joinable()) worker = std::thread([this] { run(); });
        changed.notify_all();
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || !blocks.empty(); });
            if (blocks.empty()) return;
            std::function<void()> block = std::move(blocks.front());
            blocks.pop_front();
            running = true;
            lock.unlock();
            block();
            lock.lock();
            running = false;
            changed.notify_all();
        }
    }

    void drain() {
        std::unique_lock<std::mutex> lock(mutex);
        if (worker.joinable() && worker.get_id() == std::this_thread::get_id()) return;
        changed.wait(lock, [this] { return blocks.empty() && !running; });
    }

    ~MetalQueue() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            changed.notify_all();
        }
        if (worker.joinable()) worker.join();
    }
};

void ZVMainViewController::drainMetalQueue() {
    if (metalQueue_) metalQueue_->drain();
}

void ZVMainViewController::setPaused(bool paused) {
    if (paused == renderLoopPaused_.load()) return;
    renderLoopPaused_ = paused;
    if (paused) {
        if (timer_) timer_->setPaused(true);
        // A paused screen holds no drawables.
        if (auto view = metalView()) view->releaseTextures();
    } else {
        previewRenderCount_ = 0;
        if (timer_) timer_->setPaused(false);
    }
}

void ZVMainViewController::dispatchRenderLoop() {
    if (!platform::MainQueue::shared().isMainThread() || timer_) return;
    std::weak_ptr<ZVMainViewController> weak = sharedFromThis();
    timer_ = platform::DisplayLink::create([weak](platform::DisplayLink&) {
        if (auto self = weak.lock()) self->renderloop();
    });
    const bool slowPlugin = ZVDevice::operatesAsPlugin() && delegate_->slowDownPluginFrameRate();
    timer_->setPreferredFramesPerSecond(slowPlugin ? 30 : static_cast<int>(delegate_->preferredFrameRate()));
    timer_->setPaused(renderLoopPaused_);
    timer_->addToRunLoop();
    if (applicationState() != 2) setPaused(false);
}

void ZVMainViewController::stopRenderLoop() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

void ZVMainViewController::renderloop() {
    // A screen being set up or torn down on the Metal lifecycle queue is not drawn meanwhile.
    std::unique_lock<ZVMetalLifecycleMonitor> hold(ZVMetalLifecycleMonitor::shared(), std::try_to_lock);
    if (!hold.owns_lock()) return;
    std::shared_ptr<ZVMetalView> view = metalView();
    if (renderLoopPaused_ || !renderer() || !readyForAppearance_ || !view) return;
    const CGRect frame = view->frame();
    if (!(frame.size.width > 0 && frame.size.height > 0)) return;

    if (renderAsPreview_) {
        // While nothing changes the preview draws two more frames and then pauses.
        if (!view->needsDisplay()) {
            if (previewRenderCount_ > 1) {
                setPaused(true);
                return;
            }
            ++previewRenderCount_;
        }
        view->display();
        return;
    }
    view->display();
    // The engine values that reached the main thread since the last frame.
    applyPendingWidgetValues();
    if (vizerEngine_ && vizerEngine_->isPowerOn()) {
        vizerEngine_->applyUIChanges();
        vizerEngine_->processRecorderUI();
    }
    delegate_->customRenderLoop();
}

void ZVMainViewController::setRenderAsPreview(bool preview) {
    if (preview == renderAsPreview_) return;
    renderAsPreview_ = preview;
    setPaused(false);
    delegate_->redoSubviewsLayout();
}

void ZVMainViewController::handlePowerState() {
    std::weak_ptr<ZVMainViewController> weak = sharedFromThis();
    platform::MainQueue::shared().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        const platform::DeviceInfo info = platform::deviceInfo();
        const bool lowPower = info.lowPowerModeAvailable && info.lowPowerModeEnabled;
        // Leaving Low Power Mode goes back to the display's native rate.
        if (self->timer_) self->timer_->setPreferredFramesPerSecond(lowPower ? 30 : 0);
        self->delegate_->customPowerStateHandling(lowPower);
    });
}

void ZVMainViewController::cleanupViewControllerMetal() {
    std::weak_ptr<ZVMainViewController> weak = sharedFromThis();
    auto cleanup = [weak] {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard<ZVMetalLifecycleMonitor> hold(ZVMetalLifecycleMonitor::shared());
        self->delegate_->preCleanupViewControllerMetal();
        self->setPaused(true);
        self->stopRenderLoop();
        self->setRenderer(nullptr);
        if (auto view = self->metalView()) view->setDelegate(nullptr);
        self->clearWidgetMap();
        self->delegate_->postCleanupViewControllerMetal();
        // The controller is destroyed on the main thread, never inside its own queue.
        if (!platform::MainQueue::shared().isMainThread()) platform::MainQueue::shared().async([self] {});
    };
    // The host may tear a plug-in's view down at once, so a plug-in cleans up before returning.
    if (ZVDevice::operatesAsPlugin()) {
        cleanup();
        return;
    }
    runOnMetalQueue(std::move(cleanup));
}

void ZVMainViewController::runOnMetalQueue(std::function<void()> block) {
    if (!metalQueue_) metalQueue_ = std::make_shared<MetalQueue>();
    metalQueue_->async(std::move(block));
}

void ZVMainViewController::releaseVisibleResources() {
    std::lock_guard<ZVMetalLifecycleMonitor> hold(ZVMetalLifecycleMonitor::shared());
    setPaused(true);
    if (auto view = metalView()) view->releaseVisibleResources();
    delegate_->customReleaseVisibleResources();
}

void ZVMainViewController::attachVisibleResources() {
    std::lock_guard<ZVMetalLifecycleMonitor> hold(ZVMetalLifecycleMonitor::shared());
    if (auto view = metalView()) view->attachVisibleResources();
    setPaused(false);
    delegate_->customAttachVisibleResources();
}
