// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVToolbar.h"

#include <algorithm>
#include <filesystem>

#include "ZVToolbarButtons.h"
#include "ui/canvas/Canvas.h"

using platform::ui::Canvas;
using platform::ui::Rect;

// Picks the toolbar's height and background picture from the device type and orientation, paints
// that picture, and swaps the preset display for the tooltip and back. Showing cancels any pending
// hold and fades at once; hiding starts a hold whose timer calls hideTooltipAnimation for the fade
// back. Both directions end in crossFade, and the tooltip view's own alpha is the state they test,
// so no separate flag is kept. Outlets are weak and are locked at the moment of use.
ZVToolbar::ZVToolbar(Rect frame) : ViewNode(frame) {}

ZVToolbar::~ZVToolbar() { invalidateHideTimer(); }

// ---- height and background

double ZVToolbar::toolbarHeight(ZVDeviceType type, bool landscape) {
    switch (type) {
        case 3: case 4: return landscape ? 36 : 72;
        // One height for both orientations, unlike the other listed types: type 7, for example,
        // gets 38 in landscape and 78 in portrait.
        case 5: return 55.2;
        case 6: case 9: return landscape ? 34 : 78;
        case 7: case 8: case 10: case 11: return landscape ? 38 : 78;
        default: return 72;
    }
}

double ZVToolbar::getToolbarHeight() { return toolbarHeight(ZVDevice::type(), ZVDevice::landscape()); }

std::optional<std::string> ZVToolbar::backgroundImageName(ZVDeviceType type, bool landscape) {
    const char* device = nullptr;
    switch (type) {
        case 3: device = "iphone4inches"; break;
        case 4: device = "iphone4_7inches"; break;
        case 5: device = "iphone5inches"; break;
        case 6: device = "iphone5_8inches"; break;
        case 7: device = "iphonexr"; break;
        case 8: device = "iphonexmax"; break;
        case 9: device = "iphone12zoomed"; break;
        case 10: device = "iphone12"; break;
        case 11: device = "iphone12max"; break;
        case 12: case 13: device = "ipad"; break;
        case 14: device = "ipad10_2inches"; break;
        case 15: device = "ipadpro10_5inches"; break;
        case 16: device = "ipad10_9inches"; break;
        // The 11-inch iPad has a landscape picture of its own and shares the 10.5-inch portrait one.
        case 17: device = landscape ? "ipadpro11inches" : "ipadpro10_5inches"; break;
        case 18: device = "ipadpro"; break;
        // Returned whole, so the orientation plays no part for this type.
        case 19: return std::string("menubar-landscape-mac");
        default: return std::nullopt;
    }
    // Type 10 in portrait gives "menubar-portrait-iphone12"; the name has no extension, which
    // bundleImage adds.
    return std::string(landscape ? "menubar-landscape-" : "menubar-portrait-") + device;
}

std::optional<platform::ui::Image> ZVToolbar::bundleImage(const std::string& name) {
    auto found = images_.find(name);
    if (found != images_.end()) return found->second;
    std::optional<platform::ui::Image> image;
    const std::string& root = ZVDevice::frameworkResourceBundle();
    if (!root.empty()) image = platform::ui::Image::fromFile((std::filesystem::path(root) / (name + ".png")).string());
    // A failed load is stored too, as an empty entry, so later draws do not go back to the disk
    // for a picture that is missing.
    images_.emplace(name, image);
    return image;
}

void ZVToolbar::draw(Canvas& canvas, Rect /*dirty*/) {
    // The toolbar is only ever redrawn whole, so the picture covers the bounds.
    const ZVDeviceType type = ZVDevice::type();
    const std::optional<std::string> name = backgroundImageName(type, ZVDevice::landscape());
    // A type without a picture ends here, before the end pieces.
    if (!name) return;
    const Rect b = bounds();
    if (auto image = bundleImage(*name)) canvas.drawImage(image->pixels(), b);
    if (type != ZVDeviceTypes::Mac) return;
    if (auto left = bundleImage(kMacLeftEndImage)) {
        const platform::ui::Size size = left->size();
        canvas.drawImage(left->pixels(), Rect{{0, 0}, size.width, size.height});
    }
    if (auto right = bundleImage(kMacRightEndImage)) {
        const platform::ui::Size size = right->size();
        // The end pieces keep their own size over the stretched background. In a bar 1000 wide, a
        // right piece 40 wide starts at x = 960.
        canvas.drawImage(right->pixels(), Rect{{b.width - size.width, 0}, size.width, size.height});
    }
}

// ---- set-up and the undo keys

void ZVToolbar::awakeFromNib() {
    // The tempo entry dialog hangs below the bar and would be cut off by clipping.
    setClipsToBounds(false);
    setUndoEnabled(false);
    setRedoEnabled(false);
    invalidateHideTimer();
}

void ZVToolbar::setUndoEnabled(bool enabled) {
    // The state is not remembered here: a call made while the outlet is unconnected has no later
    // effect.
    if (auto button = views_.undoButton.lock()) button->setEnabled(enabled);
}

void ZVToolbar::setRedoEnabled(bool enabled) {
    if (auto button = views_.redoButton.lock()) button->setEnabled(enabled);
}

void ZVToolbar::setTapTempoButton(const std::shared_ptr<ViewNode>& button) {
    std::shared_ptr<ViewNode> area = views_.bpmArea.lock();
    if (!area || !button) return;
    // Passing the key already in the slot skips the removal; a different one takes the old view
    // out first, so the slot does not hold two.
    if (auto old = views_.tapTempoButton.lock(); old && old != button) old->removeFromSuperview();
    // Beside the value, never under it: the key takes its own touches.
    area->addSubview(button);
    views_.tapTempoButton = button;
    setNeedsLayout();
}

// ---- tooltip

void ZVToolbar::invalidateHideTimer() {
    // Stopped before the reference is dropped, because the callback holds a bare pointer to this
    // toolbar.
    if (tooltipHideTimer_) tooltipHideTimer_->invalidate();
    tooltipHideTimer_.reset();
}

void ZVToolbar::crossFade(double presetAlpha, bool fromScreen) {
    std::vector<std::weak_ptr<ViewNode>> presets;
    for (const std::weak_ptr<ViewNode>& v : {views_.bankPresetArea, views_.previousNextButtonBracket})
        presets.push_back(v);
    // These two outlets have another pointer type, so they cannot join the list above and are
    // converted here.
    presets.push_back(views_.previousButton);
    presets.push_back(views_.nextButton);
    std::weak_ptr<ViewNode> tooltip = views_.tooltipArea;
    if (fromScreen) {
        // A plain change cuts a running fade short where it stands on screen.
        for (const auto& weak : presets)
            if (auto v = weak.lock()) v->setAlpha(v->presentationAlpha());
        // A tooltip set to 0 but still seen at 0.4 restarts from 0.4 instead of jumping.
        if (auto v = tooltip.lock()) v->setAlpha(v->presentationAlpha());
    }
    // Captures weak references by value and not the toolbar, so a view that has gone is skipped.
    ViewNode::animate(kTooltipFadeSeconds, [presets, tooltip, presetAlpha] {
        for (const auto& weak : presets)
            if (auto v = weak.lock()) v->setAlpha(presetAlpha);
        if (auto v = tooltip.lock()) v->setAlpha(1 - presetAlpha);
    });
}

void ZVToolbar::showTooltip() {
    invalidateHideTimer();
    std::shared_ptr<ViewNode> tooltip = views_.tooltipArea.lock();
    // Shown already: only its pending fade-out was cancelled.
    if (tooltip && tooltip->alpha() == 1) return;
    crossFade(0, true);
}

void ZVToolbar::hideTooltip() {
    invalidateHideTimer();
    std::shared_ptr<ViewNode> tooltip = views_.tooltipArea.lock();
    // Only a fully shown tooltip gets a hold. The old timer is already cancelled, so a repeated
    // call starts the full second again.
    if (!tooltip || tooltip->alpha() != 1) return;
    // The toolbar invalidates its timer when it goes, so the timer never fires on a gone toolbar.
    tooltipHideTimer_ = platform::Timer::scheduledOneShot(kTooltipHoldSeconds, [this] { hideTooltipAnimation(); });
}

void ZVToolbar::hideTooltipAnimation() {
    std::shared_ptr<ViewNode> tooltip = views_.tooltipArea.lock();
    // Tested again because the alpha may have changed during the hold.
    if (!tooltip || tooltip->alpha() != 1) return;
    crossFade(1, false);
}

void ZVToolbar::updateTooltip() {
    std::shared_ptr<ViewNode> tooltip = views_.tooltipArea.lock();
    // A tooltip in mid-fade is redrawn as well; only one at exactly 0 is skipped.
    if (tooltip && tooltip->alpha() != 0) tooltip->setNeedsDisplay();
}
