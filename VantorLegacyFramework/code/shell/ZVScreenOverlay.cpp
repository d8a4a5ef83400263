// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVScreenOverlay.h"

#include <algorithm>

#include "ZVDevice.h"
#include "foundation/ResourceBundle.h"

using platform::ui::ContentMode;

ZVScreenOverlay::ZVScreenOverlay(platform::ui::Rect frame) : ImageView(frame) {}

// In topLeft mode the picture is not scaled to the frame, so without clipping it could draw
// outside it.
void ZVScreenOverlay::awakeFromNib() { setClipsToBounds(true); }

void ZVScreenOverlay::setHidden(bool hidden) {
    // Without this check, a repeated request to show would read the picture from the bundle again.
    if (hidden == isHidden()) return;
    if (hidden) {
        // The view is hidden before its picture goes, and on the way back the picture is set
        // before the view shows, so it is not visible while its picture is being swapped.
        ImageView::setHidden(true);
        // The picture is large; it is not kept while nothing shows it.
        setImage(std::nullopt);
    } else {
        // A missing or unreadable file leaves the overlay empty.
        setImage(platform::ui::Image::fromBundle(platform::ResourceBundle::main(), "screen-overlay", "png"));
        ImageView::setHidden(false);
    }
}

// For example, a panel of 600 and a toolbar of 44 give 644, but a largest panel height of 620 cuts
// that to 620. An empty result makes updateConstraints() keep the height it had.
std::optional<double> ZVScreenOverlay::panelHeight() const {
    const auto screen = wip_.lock();
    if (!screen) return std::nullopt;
    const double height = static_cast<double>(screen->visiblePanelHeight()) + screen->visibleToolbarHeight();
    return std::min(height, static_cast<double>(screen->maxPanelHeight()));
}

void ZVScreenOverlay::updateConstraints() {
    using namespace ZVDeviceTypes;
    const ZVDeviceType type = ZVDevice::type();
    const bool landscape = ZVDevice::landscape();
    // A constraint that is not connected stays unconnected.
    auto set = [](std::optional<double>& constraint, std::optional<double> constant) {
        // An empty constant, as panelHeight() gives without a screen, leaves the previous value in
        // place.
        if (constraint && constant) constraint = constant;
    };
    // The phone cases set neither height nor content mode, so both stay as they were.
    switch (type) {
        case iPhone5S:
            set(width_, 1024);
            set(leading_, landscape ? -214 : 0);
            break;
        case iPhone6:
            set(width_, 1024);
            set(leading_, landscape ? -116 : 0);
            break;
        case iPhone6Plus:
            set(width_, 1024);
            set(leading_, landscape ? -131 : -368);
            break;
        case iPhoneX:
        case iPhoneXR:
        case iPhoneXMax:
        case iPhone12Zoomed:
        case iPhone12:
        case iPhone12Max:
            set(width_, 1024);
            set(leading_, landscape ? -91 : -367);
            break;
        case iPad83Inch:
            // Landscape stretches the picture over the full 1133; portrait keeps its scale and
            // shifts it 15 to the left, spanning -15 to 1009.
            setContentMode(landscape ? ContentMode::scaleToFill : ContentMode::topLeft);
            set(width_, landscape ? 1133 : 1024);
            set(leading_, landscape ? 0 : -15);
            set(height_, panelHeight());
            break;
        case iPad:
            set(width_, 1024);
            set(leading_, 0);
            set(height_, panelHeight());
            break;
        case iPad102Inch:
        case iPadPro105Inch:
        case iPad109Inch:
        case iPadPro11Inch:
        case iPadPro:
        case Mac: {
            setContentMode(landscape ? ContentMode::scaleToFill : ContentMode::topLeft);
            const auto screen = wip_.lock();
            set(width_, screen ? std::optional<double>(screen->visiblePanelWidth()) : std::nullopt);
            set(leading_, 0);
            set(height_, panelHeight());
            break;
        }
        // An unlisted device keeps its constants, and the frame is still placed by them below.
        default: break;
    }
    applyConstraints();
}

void ZVScreenOverlay::applyConstraints() {
    // Starting from the present frame keeps y, and also x, width or height where the constraint is
    // not connected.
    platform::ui::Rect frame = this->frame();
    if (leading_) frame.origin.x = *leading_;
    // Sizes are clamped at zero, while the leading constant may well be negative.
    if (width_) frame.width = std::max(0.0, *width_);
    if (height_) frame.height = std::max(0.0, *height_);
    setFrame(frame);
}
