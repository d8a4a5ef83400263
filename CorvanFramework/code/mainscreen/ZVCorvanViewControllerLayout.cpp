// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's hand-made layout: the strip containers, the Metal view's frame, zoom limits
// and content margin for the full screen and for the plug-in's small preview, left-handed
// placement, and simplified operation.

#include <algorithm>

#include "ScreenNotifications.h"
#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ZVMetalViewRenderer.h"
#include "ZVPanelFit.h"
#include "ZVSidebar.h"
#include "foundation/MainQueue.h"
#include "foundation/UserDefaults.h"
#include "ui/views/ViewNode.h"

using platform::ui::Rect;
using platform::ui::ViewNode;

namespace {

// The width the sidebar takes beside the strips in a window too short to stack it above them
// (0 when it stands above them, or there is none).
double sidebarBesideStrips(const std::shared_ptr<ViewNode>& view) {
    auto sidebar = std::dynamic_pointer_cast<ZVSidebar>(view);
    if (!sidebar || sidebar->isHidden()) return 0;
    sidebar->updateConstraints();
    return sidebar->besideStrips() ? sidebar->constraints().sidebarWidth.constant() : 0;
}

}  // namespace

void ZVCorvanViewController::updateControllerContainerDimensions() {
    const double width = view()->frame().width - sidebarBesideStrips(parts_.sidebar);
    auto fit = [width](const std::shared_ptr<ZVControllerStrip>& strip, const std::shared_ptr<ViewNode>& stripView,
                       const std::shared_ptr<ViewNode>& container) {
        if (!strip) return;
        const CGRect frame = strip->frame();
        if (stripView) stripView->setFrame(Rect{{frame.origin.x, frame.origin.y}, width, frame.size.height});
        if (container) {
            // The containers hang from the foot of the screen: a new height keeps the bottom edge.
            const Rect c = container->frame();
            container->setFrame(
                Rect{{c.origin.x, c.origin.y + c.height - frame.size.height}, width, frame.size.height});
        }
    };
    fit(parts_.controllersTop, parts_.controllersTopView, parts_.controllerContainerTop);
    fit(parts_.controllersBottom, parts_.controllersBottomView, parts_.controllerContainerBottom);
    // On the desktop the panel's band follows the strips as they show, hide or change height, so
    // that the smallest zoom keeps showing the whole panel above them.
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (metal && startupZoomScaleSet_ && ZVDevice::type() == ZVDeviceTypes::Mac && !renderAsPreview()) {
        auto shownHeight = [](bool shown, const std::shared_ptr<ViewNode>& v) { return shown && v ? v->frame().height : 0.0; };
        ZVPanelFit::fitDesktopPanel(*metal, shownHeight(topControllerVisible(), parts_.controllerContainerTop) +
                                                shownHeight(bottomControllerVisible(), parts_.controllerContainerBottom));
    }
}

void ZVCorvanViewController::redoSubviewsLayout() {
    ViewNode& root = *view();
    const double rootHeight = root.frame().height, rootWidth = root.frame().width;
    const bool leftHanded = getLeftHanded();
    const double parked = leftHanded ? kHiddenContainerOffset : -kHiddenContainerOffset;
    // The inter-app panel at the screen's edge by handedness, mirrored inside.
    switchInterAppConstraints(leftHanded);
    // The toolbar fits itself to the device first: the panel stands below it.
    if (parts_.toolbar) parts_.toolbar->setNeedsUpdateConstraints();

    // The full panel after the preview, whose tiny zoom gives way to a readable one: the preview
    // keeps the view's own zoom floor, which the full panel lowers on the desktop.
    std::shared_ptr<ZVMetalView> metal = metalView();
    const bool leavesPreview = metal && startupZoomScaleSet_ && ZVDevice::type() == ZVDeviceTypes::Mac &&
                               !renderAsPreview() && metal->minimumZoomFloor() == ZVMetalView::kDefaultMinimumZoomFloor;

    // On the desktop the strips leave the panel its share of the window: a short window shows the
    // compact keyboards, and one too short for both strips folds the upper one away.
    if (ZVDevice::type() == ZVDeviceTypes::Mac && !renderAsPreview()) {
        const double room = ZVPanelFit::stripRoom(rootHeight, visibleToolbarHeight());
        for (auto* strip : {parts_.controllersTop.get(), parts_.controllersBottom.get()})
            if (strip) strip->setStripRoom(room);
        updateControllerContainerDimensions();
        auto height = [](const std::shared_ptr<ViewNode>& v) { return v ? v->frame().height : 0.0; };
        if (topControllerVisible() && bottomControllerVisible() &&
            !ZVPanelFit::stripsFit(rootHeight, visibleToolbarHeight(), height(parts_.controllerContainerTop),
                                   height(parts_.controllerContainerBottom))) {
            if (Vizer* vizer = engine()) vizer->setControllerHiddenTop(true);
            notificationCenter()->post(ZVHideArpeggiatorMenuPanelNotification);
            setTopControllerVisible(false);
        }
    }
    // Strip containers at the foot of the screen, the top one directly above the bottom one, at the
    // heights of the strips' current types.
    updateControllerContainerDimensions();
    // A sidebar beside the strips on the left pushes them right.
    const double stripsLeft = leftHanded ? sidebarBesideStrips(parts_.sidebar) : 0;
    double bottomHeight = 0, topHeight = 0;
    if (auto& bottom = parts_.controllerContainerBottom) {
        const Rect f = bottom->frame();
        bottomHeight = f.height;
        bottom->setFrame(Rect{{bottomControllerVisible() ? stripsLeft : parked, rootHeight - f.height}, f.width, f.height});
    }
    if (auto& top = parts_.controllerContainerTop) {
        const Rect f = top->frame();
        topHeight = f.height;
        const double below = bottomControllerVisible() ? bottomHeight : 0;
        top->setFrame(Rect{{topControllerVisible() ? stripsLeft : parked, rootHeight - f.height - below}, f.width, f.height});
        if (topControllerVisible()) notificationCenter()->post(ZVShowTopControllerCompletedNotification);
    }

    // The sidebar spans what the toolbar and the shown strips leave; the panel gives way to it.
    layoutSidebar();

    if (!metal) return;
    metal->setFixedContentFullRect(ZVDevice::modularFullRect());
    ViewNode* host = metal->hostView().get();
    const CGRect full = metal->contentFullRect();
    const double fullWidth = full.size.width;
    // The desktop program and the plug-in's panel (a tablet's panel keeps its width fit).
    const bool desktop = ZVDevice::type() == ZVDeviceTypes::Mac;

    if (renderAsPreview()) {
        // The small preview beside the preset list, with a shadow.
        // The preview stands beside the panel's lists, so the panel is laid out at the screen's
        // present size first: a panel not yet laid out after a resize placed it from its old size.
        if (parts_.presetPanel) {
            parts_.presetPanel->setNeedsLayout();
            parts_.presetPanel->layoutIfNeeded();
        }
        const double panelHeight = parts_.presetPanel ? parts_.presetPanel->frame().height : 0;
        const double x = parts_.presetsTable ? parts_.presetsTable->modularPreviewX(kPreviewWidth) : 0;
        const double y = std::max(panelHeight * 0.5 - 147.5, 20.0);
        metal->setCustomFrame(CGRectMake(x, y, kPreviewWidth, kPreviewHeight));
        const double minimum = ZVDevice::renderScale() * kPreviewWidth / fullWidth;
        // The preview keeps the view's own floor, which the full panel lowers on the desktop.
        metal->setMinimumZoomFloor(ZVMetalView::kDefaultMinimumZoomFloor);
        metal->setMinimumZoomScale(minimum);
        metal->setZoomScale(minimum * kPreviewZoomFactor);
        metal->setContentOffset(CGPoint{1 / minimum, 1 / minimum});
        if (host) {
            host->setClipsToBounds(false);
            host->setShadowColor(platform::Colour::black());
            host->setShadowOffset({0, 0});
            host->setShadowOpacity(0.8);
            host->setShadowRadius(3);
            root.bringSubviewToFront(host);
        }
    } else {
        if (host) {
            host->setClipsToBounds(true);
            host->setShadowColor(platform::Colour{0, 0, 0, 0});
            host->setShadowOpacity(0);
            host->setShadowRadius(0);
        }
        // A hidden sidebar leaves no gap beside the panel.
        auto shownWidth = [](const std::shared_ptr<ViewNode>& v) { return v && !v->isHidden() ? v->frame().width : 0.0; };
        const double sidebarWidth = shownWidth(parts_.sidebar);
        const double sidebarToolbarWidth = shownWidth(parts_.sidebarToolbar);
        const double x = leftHanded ? sidebarWidth : sidebarToolbarWidth;
        const double top = (parts_.toolbarView ? parts_.toolbarView->frame().origin.y : 0) + visibleToolbarHeight();
        const double width = rootWidth - (sidebarWidth + sidebarToolbarWidth);
        const double height = rootHeight - top;
        const double strips = (topControllerVisible() ? topHeight : 0) + (bottomControllerVisible() ? bottomHeight : 0);
        metal->setCustomFrame(CGRectMake(x, top, width, height));
        if (desktop) {
            // The smallest zoom shows the whole panel, every cable of a patch at once, in the band
            // the strips leave.
            ZVPanelFit::fitDesktopPanel(*metal, strips, startupZoomScaleSet_);
            if (leavesPreview) metal->setZoomScale(ZVPanelFit::startingZoom(*metal));
        } else {
            const CGPoint margin = metal->contentOffsetMargin();
            metal->setContentOffsetMargin(CGPoint{margin.x, -strips});
            metal->setMinimumZoomScale(ZVPanelFit::widthFitZoom(CGSize{width, height}, full.size, ZVDevice::renderScale()));
        }
        if (host) root.sendSubviewToBack(host);
    }

    // The starting zoom, once: the stored one standalone; else on the desktop and in a plug-in the
    // width fit, closer in where that leaves the labels too small to read (the whole panel is
    // there to zoom out to, not to begin with); else the smallest.
    if (!startupZoomScaleSet_) {
        startupZoomScaleSet_ = true;
        std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standardUserDefaults();
        const double scale = ZVDevice::renderScale() > 0 ? ZVDevice::renderScale() : 1.0;
        if (!ZVDevice::operatesAsPlugin() && defaults->objectForKey(PREF_MODULAR_ZOOMSCALE))
            metal->setZoomScale(defaults->doubleForKey(PREF_MODULAR_ZOOMSCALE) * scale);  // stored in points
        else if (desktop && !renderAsPreview())
            metal->setZoomScale(ZVPanelFit::startingZoom(*metal));
        else
            metal->setZoomScale(metal->minimumZoomScale());
    }
    // Clamped again to the new limits and frame.
    metal->setZoomScale(metal->zoomScale());
    metal->setContentOffset(metal->contentOffset());
    for (auto* v : {parts_.toolbarView.get(), parts_.sidebarToolbar.get()})
        if (v) v->setNeedsDisplay();
    redrawSidebar();
    placeCloseButtons();
    placePopups();
    placeInterAppPanel();
    metal->display();
}

void ZVCorvanViewController::viewWillLayoutSubviews() {
    ZVMainViewController::viewWillLayoutSubviews();
    std::shared_ptr<ZVMetalViewRenderer> current = renderer();
    std::shared_ptr<ZVMetalView> metal = metalView();
    if (current && metal) current->reshape(metal.get());
    updateControllerContainerDimensions();
    // The settings overlay sizes itself from the screen's width and the room above the strips: its
    // own frame does not change with the screen's, so nothing else asks it to lay out again.
    for (auto* v : {parts_.sidebar.get(), parts_.sidebarToolbar.get(), parts_.battery.get(), parts_.settingsContainer.get()})
        if (v) v->setNeedsLayout();
    redrawSidebar();
    if (parts_.quickstart) parts_.quickstart->setNeedsUpdateConstraints();
}

void ZVCorvanViewController::viewDidLayoutSubviews() {
    ZVMainViewController::viewDidLayoutSubviews();
    if (!readyForAppearance()) return;
    dispatchRenderLoop();
    redoSubviewsLayout();
}

void ZVCorvanViewController::setSimplifiedOperation(bool simplified) {
    simplifiedOperation_ = simplified;
    if (parts_.sidebarToolbar) parts_.sidebarToolbar->setHidden(simplified);
    if (parts_.sidebar) parts_.sidebar->setHidden(simplified);
    if (parts_.backToSimplified) parts_.backToSimplified->setHidden(true);
    // The strips follow their stored visibility again.
    setTopControllerVisible(controllerContainerTopVisible_);
    setBottomControllerVisible(controllerContainerBottomVisible_);
}

void ZVCorvanViewController::returnBackToSimplified() {
    if (parts_.backToSimplified) parts_.backToSimplified->setHidden(true);
    hideControllerTop();
    hideControllerBottom();
    if (parts_.presetsTable) parts_.presetsTable->hideDescription();
    setSimplifiedOperation(true);
    setRenderAsPreview(true);
    showPresets();
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
    redoSubviewsLayout();
}

bool ZVCorvanViewController::getLeftHanded() {
    Vizer* vizer = engine();
    return vizer && vizer->getLeftHanded() && !parts_.sidebarToolbar;
}

void ZVCorvanViewController::setLeftHanded(bool leftHanded) {
    if (Vizer* vizer = engine()) vizer->setLeftHanded(leftHanded);
    // The inter-app panel keeps its open or folded state across the switch of edges.
    const InterAppConstraints& c = iAAConstraints_;
    if (c.iAAPanelLeading && c.iAAPanelTrailing) {
        if (leftHanded)
            c.iAAPanelTrailing->setConstant(c.iAAPanelLeading->constant());
        else
            c.iAAPanelLeading->setConstant(c.iAAPanelTrailing->constant());
    }
    viewWillLayoutSubviews();
    viewDidLayoutSubviews();
}

void ZVCorvanViewController::setCableMotion(bool on) {
    std::weak_ptr<ZVCorvanViewController> weak = self();
    platform::MainQueue::shared().async([weak, on] {
        auto screen = weak.lock();
        if (!screen) return;
        if (Vizer* vizer = screen->engine()) vizer->setCableMotion(on);
        if (on)
            screen->enableMotion();
        else
            screen->disableMotion();
    });
}

double ZVCorvanViewController::visibleToolbarHeight() {
    if (!parts_.toolbar || !parts_.toolbarView || parts_.toolbarView->isHidden()) return 0;
    return parts_.toolbar->getToolbarHeight();
}

void ZVCorvanViewController::controllerTypeChanged() {
    std::weak_ptr<ZVCorvanViewController> weak = self();
    platform::MainQueue::shared().async([weak] {
        auto screen = weak.lock();
        if (!screen) return;
        for (auto* v : {screen->parts_.sidebar.get(), screen->parts_.sidebarToolbar.get()})
            if (v) v->setNeedsLayout();
    });
}
