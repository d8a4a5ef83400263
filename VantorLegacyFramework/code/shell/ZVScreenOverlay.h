// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture laid over the panel area of the standalone application ("screen-overlay.png" of the
// main bundle), placed by device class and the panel sizes of its screen. The picture is in memory
// only while the overlay shows.
//
// The interface builder connects the screen (wip) and the overlay's three layout constraints:
// its leading edge in its superview, its width and its height. Here a constraint is its constant,
// none while not connected; updateConstraints sets them and places the frame by them.
// Main thread only.

#include <memory>
#include <optional>

#include "ZVWidgetIntegrationProtocol.h"
#include "ui/controllers/ViewController.h"
#include "ui/views/ImageView.h"

class ZVScreenOverlay : public platform::ui::ImageView, public platform::ui::AwakeFromNib {
public:
    explicit ZVScreenOverlay(platform::ui::Rect frame = {});

    // Clips the picture to the bounds.
    void awakeFromNib() override;
    // Hiding drops the picture; showing loads it first. Asking for the current state does nothing.
    void setHidden(bool hidden) override;
    // Sets the constraints and content mode for the device class and orientation, then places the
    // frame: x at the leading constant, the width and height constants as its size.
    void updateConstraints();

    std::shared_ptr<ZVWidgetIntegrationProtocol> wip() const { return wip_.lock(); }
    void setWip(std::weak_ptr<ZVWidgetIntegrationProtocol> wip) { wip_ = std::move(wip); }
    std::optional<double> overlayLeading() const { return leading_; }
    void setOverlayLeading(std::optional<double> constant) { leading_ = constant; }
    std::optional<double> overlayWidth() const { return width_; }
    void setOverlayWidth(std::optional<double> constant) { width_ = constant; }
    std::optional<double> overlayHeight() const { return height_; }
    void setOverlayHeight(std::optional<double> constant) { height_ = constant; }

private:
    // Visible panel plus toolbar, no more than the largest panel height; none without a screen.
    std::optional<double> panelHeight() const;
    void applyConstraints();

    std::weak_ptr<ZVWidgetIntegrationProtocol> wip_;
    std::optional<double> leading_;
    std::optional<double> width_;
    std::optional<double> height_;
};
