// SPDX-License-Identifier: GPL-3.0-or-later
// The inter-app audio panel of the main screen: a strip at the screen's edge that the desktop
// program shows while another program takes Corvan's sound. The program brings the host's icon and
// the transport view; the screen holds the strip, folds and unfolds it and mirrors it for a
// left-handed user.

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ui/canvas/Canvas.h"
#include "ui/views/Button.h"
#include "ui/views/LayoutConstraint.h"
#include "ui/views/ViewNode.h"

const char* const ZVGotoIAAHostNotification = "ZV:GotoIAAHost";

namespace {

using platform::ui::LayoutConstraint;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::ViewNode;

// The strip's size and the pieces in it, in points.
constexpr double kPanelWidth = 280, kPanelHeight = 72;
constexpr double kHandleWidth = ZVCorvanViewController::kInterAppPanelFoldedVisible, kHandleHeight = 56;
constexpr double kHostIconSide = 48;
constexpr double kTransportWidth = 178, kTransportHeight = 60;
// Gaps: the icon from the panel's outer edge, the transport from the icon; the plate runs this far
// under the handle so that the handle reads as a tab on it.
constexpr double kHostIconGap = 10, kTransportGap = 10, kPlateUnderHandle = 4;
// Below the panel's top edge, clear of the MIDI-learn close cross that stands in the same corner.
constexpr double kPanelTopGap = 60;

const platform::Colour kPlateColour{0.12, 0.12, 0.13, 0.94};
const platform::Colour kEdgeColour{0.494, 0.486, 0.478, 1};

double constantOf(const std::shared_ptr<LayoutConstraint>& c) { return c ? c->constant() : 0; }
bool activeOf(const std::shared_ptr<LayoutConstraint>& c) { return c && c->isActive(); }

// The handle: a tab with a chevron pointing the way a tap moves the panel.
class InterAppHandle final : public platform::ui::Button {
public:
    bool pointsLeft = true;
    void draw(platform::ui::Canvas& canvas, Rect) override {
        const Rect b = bounds();
        canvas.save();
        canvas.beginPath();
        canvas.addRoundedRect(Rect{{0.5, 0.5}, b.width - 1, b.height - 1}, 6);
        canvas.setFillColor(isHighlighted() ? platform::Colour{0.24, 0.24, 0.26, 0.97} : kPlateColour);
        canvas.fillPath();
        canvas.setStrokeColor(kEdgeColour);
        canvas.setLineWidth(1);
        canvas.strokePath();
        // The chevron.
        const double cx = b.width / 2, cy = b.height / 2, half = 7, depth = pointsLeft ? -4 : 4;
        canvas.beginPath();
        canvas.moveTo(Point{cx - depth, cy - half});
        canvas.lineTo(Point{cx + depth, cy});
        canvas.lineTo(Point{cx - depth, cy + half});
        canvas.setStrokeColor(platform::Colour{0.92, 0.92, 0.93, 1});
        canvas.setLineWidth(2.5);
        canvas.strokePath();
        canvas.restore();
    }
};

// A view whose subviews fill it (the transport area: the program's view takes its size).
class FillingView final : public ViewNode {
public:
    void layoutSubviews() override {
        for (const auto& v : subviews()) v->setFrame(bounds());
    }
};

// The strip: its pieces placed from the screen's constraints, leading or trailing by whichever of
// each pair is active.
class InterAppPanelView final : public ViewNode {
public:
    explicit InterAppPanelView(const ZVCorvanViewController::InterAppConstraints& c) : c_(c) {
        plate = std::make_shared<ViewNode>();
        plate->setBackgroundColor(kPlateColour);
        plate->setCornerRadius(8);
        plate->setBorderWidth(1);
        plate->setBorderColor(kEdgeColour);
        hostIcon = std::make_shared<platform::ui::Button>();
        transport = std::make_shared<FillingView>();
        handle = std::make_shared<InterAppHandle>();
        for (const std::shared_ptr<ViewNode>& v : {plate, std::static_pointer_cast<ViewNode>(hostIcon), transport,
                                                   std::static_pointer_cast<ViewNode>(handle)})
            addSubview(v);
    }

    void layoutSubviews() override {
        const double w = bounds().width, h = bounds().height;
        const double handleX = activeOf(c_.iAAHandleLeading) ? constantOf(c_.iAAHandleLeading)
                                                             : w - kHandleWidth - constantOf(c_.iAAHandleTrailing);
        handle->setFrame(Rect{{handleX, (h - kHandleHeight) / 2}, kHandleWidth, kHandleHeight});
        // The plate runs from the far edge to (under) the handle.
        if (activeOf(c_.iAABehindHostIconLeading)) {
            const double x = handleX + kHandleWidth - constantOf(c_.iAABehindHostIconLeading);
            plate->setFrame(Rect{{x, 0}, w - x, h});
        } else {
            plate->setFrame(Rect{{0, 0}, handleX + constantOf(c_.iAABehindHostIconTrailing), h});
        }
        const double iconX = activeOf(c_.iAAHostIconLeading) ? constantOf(c_.iAAHostIconLeading)
                                                             : w - kHostIconSide - constantOf(c_.iAAHostIconTrailing);
        hostIcon->setFrame(Rect{{iconX, (h - kHostIconSide) / 2}, kHostIconSide, kHostIconSide});
        const double transportX = activeOf(c_.iAATransportLeading)
                                      ? iconX + kHostIconSide + constantOf(c_.iAATransportLeading)
                                      : iconX - constantOf(c_.iAATransportTrailing) - kTransportWidth;
        transport->setFrame(Rect{{transportX, (h - kTransportHeight) / 2}, kTransportWidth, kTransportHeight});
        // Open, the chevron points the way the panel folds (off the screen's edge); folded, back.
        const bool leftHanded = activeOf(c_.iAAPanelTrailing);
        const auto& edge = leftHanded ? c_.iAAPanelTrailing : c_.iAAPanelLeading;
        const bool open = constantOf(edge) == ZVCorvanViewController::kInterAppPanelOpen;
        handle->pointsLeft = open != leftHanded;
        handle->setNeedsDisplay();
        // Folded, only the handle stays on screen: the plate is taller than the handle, and its
        // rim would show as a sliver above and below it. Laid out inside the fold's animation,
        // so the plate fades as it slides.
        plate->setAlpha(open ? 1.0 : 0.0);
    }

    std::shared_ptr<ViewNode> plate, transport;
    std::shared_ptr<platform::ui::Button> hostIcon;
    std::shared_ptr<InterAppHandle> handle;

private:
    const ZVCorvanViewController::InterAppConstraints& c_;
};

}  // namespace

void ZVCorvanViewController::embedInterAppPanel() {
    if (parts_.iAAPanel || ZVDevice::operatesAsPlugin()) return;
    auto make = [](double constant, bool active) { return std::make_shared<LayoutConstraint>(constant, active); };
    // Right-handed at rest; the layout pass switches the pairs by handedness.
    InterAppConstraints& c = iAAConstraints_;
    c.iAAPanelLeading = make(kInterAppPanelOpen, true);
    c.iAAPanelTrailing = make(kInterAppPanelOpen, false);
    c.iAAHostIconLeading = make(kHostIconGap, true);
    c.iAAHostIconTrailing = make(kHostIconGap, false);
    c.iAABehindHostIconLeading = make(kPlateUnderHandle, false);
    c.iAABehindHostIconTrailing = make(kPlateUnderHandle, true);
    c.iAATransportLeading = make(kTransportGap, true);
    c.iAATransportTrailing = make(kTransportGap, false);
    c.iAAHandleLeading = make(0, false);
    c.iAAHandleTrailing = make(0, true);

    auto panel = std::make_shared<InterAppPanelView>(iAAConstraints_);
    panel->setFrame(Rect{{0, 0}, kPanelWidth, kPanelHeight});
    panel->setHidden(true);
    std::weak_ptr<ZVCorvanViewController> weak = self();
    panel->hostIcon->addTarget(platform::ui::ControlEvent::touchUpInside, [weak](platform::ui::Control&) {
        if (auto s = weak.lock()) s->hostIconPressed();
    });
    panel->handle->addTarget(platform::ui::ControlEvent::touchUpInside, [weak](platform::ui::Control&) {
        if (auto s = weak.lock()) s->toggleIAAPanel();
    });
    iAAHostIconButton_ = panel->hostIcon;
    iAAHandleButton_ = panel->handle;
    iAATransportView_ = panel->transport;
    parts_.iAAPanel = panel;
    insertUnderToolbar(panel);
    switchInterAppConstraints(getLeftHanded());
    placeInterAppPanel();
}

void ZVCorvanViewController::interAppConnected(std::optional<platform::ui::Image> image) {
    if (const auto& panel = parts_.iAAPanel) {
        panel->setHidden(false);
        Rect f = panel->frame();
        f.origin.x = 0;
        panel->setFrame(f);
        // The next layout pass puts it against its edge.
        view()->setNeedsLayout();
    }
    if (iAAHostIconButton_) iAAHostIconButton_->setImage(std::move(image), platform::ui::ControlStateNormal);
}

void ZVCorvanViewController::interAppDisconnected() {
    if (parts_.iAAPanel) parts_.iAAPanel->setHidden(true);
    if (iAAHostIconButton_) iAAHostIconButton_->setImage(std::nullopt, platform::ui::ControlStateNormal);
}

void ZVCorvanViewController::setupInterAppTransportView(std::shared_ptr<ViewNode> transport) {
    if (!iAATransportView_ || !transport) return;
    transport->setFrame(iAATransportView_->bounds());
    iAATransportView_->addSubview(std::move(transport));
}

void ZVCorvanViewController::hostIconPressed() { notificationCenter()->post(ZVGotoIAAHostNotification); }

void ZVCorvanViewController::toggleIAAPanel() {
    const std::shared_ptr<ViewNode> panel = parts_.iAAPanel;
    const std::shared_ptr<LayoutConstraint>& edge =
        getLeftHanded() ? iAAConstraints_.iAAPanelTrailing : iAAConstraints_.iAAPanelLeading;
    if (!panel || !edge) return;
    const double width = panel->frame().width;
    std::weak_ptr<ZVCorvanViewController> weak = self();
    ViewNode::animate(kPanelAnimationSeconds, [weak, panel, edge, width] {
        edge->setConstant(edge->constant() != kInterAppPanelOpen ? kInterAppPanelOpen
                                                                  : kInterAppPanelFoldedVisible - width);
        if (auto s = weak.lock()) s->placeInterAppPanel();
        panel->setNeedsLayout();
        panel->layoutIfNeeded();
    });
}

void ZVCorvanViewController::switchInterAppConstraints(bool leftHanded) {
    InterAppConstraints& c = iAAConstraints_;
    // Of each pair the one going off first, then its twin on.
    auto swap = [](const std::shared_ptr<LayoutConstraint>& off, const std::shared_ptr<LayoutConstraint>& on) {
        if (off) off->setActive(false);
        if (on) on->setActive(true);
    };
    if (leftHanded) {
        swap(c.iAAPanelLeading, c.iAAPanelTrailing);
        swap(c.iAAHostIconLeading, c.iAAHostIconTrailing);
        swap(c.iAATransportLeading, c.iAATransportTrailing);
        swap(c.iAABehindHostIconTrailing, c.iAABehindHostIconLeading);
        swap(c.iAAHandleTrailing, c.iAAHandleLeading);
    } else {
        swap(c.iAAPanelTrailing, c.iAAPanelLeading);
        swap(c.iAAHostIconTrailing, c.iAAHostIconLeading);
        swap(c.iAATransportTrailing, c.iAATransportLeading);
        swap(c.iAABehindHostIconLeading, c.iAABehindHostIconTrailing);
        swap(c.iAAHandleLeading, c.iAAHandleTrailing);
    }
    if (parts_.iAAPanel) parts_.iAAPanel->setNeedsLayout();
}

void ZVCorvanViewController::placeInterAppPanel() {
    const std::shared_ptr<ViewNode>& panel = parts_.iAAPanel;
    const InterAppConstraints& c = iAAConstraints_;
    if (!panel || (!c.iAAPanelLeading && !c.iAAPanelTrailing)) return;
    const Rect f = panel->frame();
    CGRect area = CGRectMake(0, 0, view()->frame().width, view()->frame().height);
    if (std::shared_ptr<ZVMetalView> metal = metalView(); metal && !renderAsPreview()) area = metal->customFrame();
    const double x = activeOf(c.iAAPanelTrailing) ? view()->frame().width - f.width - constantOf(c.iAAPanelTrailing)
                                                  : constantOf(c.iAAPanelLeading);
    panel->setFrame(Rect{{x, area.origin.y + kPanelTopGap}, f.width, f.height});
}
