// STUB (to be written): display loop, frame rate, preview rendering, Metal lifecycle.
#include "ZVMainViewController.h"
#include "ZVMetalLifecycleMonitor.h"

ZVMetalLifecycleMonitor& ZVMetalLifecycleMonitor::shared() {
    static ZVMetalLifecycleMonitor monitor;
    return monitor;
}
struct ZVMainViewController::MetalQueue {};
ZVMetalLifecycleMonitor& ZVMainViewController::metalLifecycleMonitor() { return ZVMetalLifecycleMonitor::shared(); }
void ZVMainViewController::setPaused(bool) {}
void ZVMainViewController::dispatchRenderLoop() {}
void ZVMainViewController::stopRenderLoop() {}
void ZVMainViewController::renderloop() {}
void ZVMainViewController::setRenderAsPreview(bool) {}
void ZVMainViewController::handlePowerState() {}
void ZVMainViewController::cleanupViewControllerMetal() {}
void ZVMainViewController::releaseVisibleResources() {}
void ZVMainViewController::attachVisibleResources() {}
void ZVMainViewController::drainMetalQueue() {}
