// SPDX-License-Identifier: GPL-3.0-or-later
// The arpeggiator menu panel's layout pass: constraint constants per device type and in plug-in
// operation, and the hand placement of the panel, its captions, buttons and lists from them.

#include <algorithm>

#include "ZVArpeggiatorMenuPanelView.h"
#include "ZVDevice.h"
#include "ZVWidgetIntegrationProtocol.h"
#include "ui/tables/TableView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"

using platform::ui::LayoutConstraint;
using platform::ui::Rect;

namespace {

// The list heights at 24-point rows, in option order.
constexpr std::array<double, kArpeggiatorOptionCount> kCompactListHeights = {144, 192, 168, 240, 120, 192};
// Label and button height in every phone layout and in plug-in operation.
constexpr double kCompactControlHeight = 32;

// A constraint that was not set is skipped, so a layout pass also runs on a panel whose
// constraints are incomplete.
void setArpMenuConstant(const std::shared_ptr<LayoutConstraint>& constraint, double constant) {
    if (constraint) constraint->setConstant(constant);
}

// A missing constraint reads as 0, which placeSubviews then uses like any other constant: a panel
// without a width constraint gets width 0.
double arpMenuConstant(const std::shared_ptr<LayoutConstraint>& constraint) {
    return constraint ? constraint->constant() : 0;
}

bool arpMenuActive(const std::shared_ptr<LayoutConstraint>& constraint) { return constraint && constraint->isActive(); }

// One phone layout: the panel's rows, size and place and the label/button width; a centre x or
// label leading of none keeps the interface description's value.
struct ArpMenuPhoneLayout {
    // With two rows, step size and the two options after it move to a second row below the first
    // three.
    bool twoRows;
    double height, width;
    std::optional<double> centerX;
    double bottom, labelAndButtonWidth;
    std::optional<double> sortOrderLabelLeading;
    // Every list hangs from its button.
    bool hangAll;
    // Centre offsets to set, in option order (none: kept).
    std::array<std::optional<double>, kArpeggiatorOptionCount> centerY;
};

// Looks up the geometry without touching the panel. The numbers of one entry belong together: the
// 544-point row holds two margins of 12 and six columns of 80, which leaves 40 points for the five
// gaps. A change to the column width therefore needs a new panel width too.
std::optional<ArpMenuPhoneLayout> arpMenuPhoneLayout(ZVDeviceType type, bool portrait) {
    using Offsets = std::array<std::optional<double>, kArpeggiatorOptionCount>;
    switch (type) {
        case 3:
        case 9:
            return portrait ? ArpMenuPhoneLayout{true, 138, 280, std::nullopt, 179, 80, 12, false, Offsets{}}
                            : ArpMenuPhoneLayout{false, 76, 544, std::nullopt, 110, 80, 12, false, Offsets{}};
        case 4:
            return portrait ? ArpMenuPhoneLayout{true, 140.5, 268, 47.5, 414.5, 76, 12, true, Offsets{}}
                            : ArpMenuPhoneLayout{false, 76, 520, -65, 248, 76, 12, true, Offsets{}};
        case 5: {
            // The entry sits at the step size's index, the fourth. Its list is 240 high, so a
            // centre 24 points below the button's centre makes it run from 96 above that centre to
            // 144 below it.
            const Offsets stepSize{std::nullopt, std::nullopt, std::nullopt, 24.0, std::nullopt, std::nullopt};
            return portrait ? ArpMenuPhoneLayout{true, 140, 314, std::nullopt, 447, 90, std::nullopt, false, stepSize}
                            : ArpMenuPhoneLayout{false, 76, 609, std::nullopt, 216, 90, std::nullopt, false, stepSize};
        }
        case 6:
        case 7:
        case 8:
        case 10:
        case 11:
            return portrait ? ArpMenuPhoneLayout{true, 140, 314, std::nullopt, 447, 90, std::nullopt, false, Offsets{}}
                            : ArpMenuPhoneLayout{false, 76, 609, std::nullopt, 216, 90, std::nullopt, false,
                                                 Offsets{0.0, 48.0, 24.0, 48.0, 0.0, 24.0}};
        // A type without an entry gives none, and updatePhoneConstraints then returns before it
        // changes any constant.
        default: return std::nullopt;
    }
}

}  // namespace

// The heights are taken in option order. hangTables computes its offsets from these constants, so
// the heights have to be set before it is called.
void ZVArpeggiatorMenuPanelView::setTableHeights(const std::array<double, kArpeggiatorOptionCount>& heights) {
    for (size_t i = 0; i < kArpeggiatorOptionCount; ++i) setArpMenuConstant(constraints_.tableHeight[i], heights[i]);
}

// Sets the distance from each button's centre to its list's centre. Half the list plus half the
// button puts the list's top on the button's lower edge: a 240-point list at a 32-point button
// gets (240 + 32) / 2 = 136, and 136 - 120 = 16 is half the button. Without hanging, the offset 0
// centres the list on its button.
void ZVArpeggiatorMenuPanelView::hangTables(bool hang) {
    const double buttonHeight = arpMenuConstant(constraints_.arpeggiatorMenuButtonHeight);
    for (size_t i = 0; i < kArpeggiatorOptionCount; ++i)
        setArpMenuConstant(constraints_.tableCenterY[i],
                           hang ? (arpMenuConstant(constraints_.tableHeight[i]) + buttonHeight) / 2 : 0);
}

// The two pairs are switched in opposite directions, so one pair is active at a time.
// placeSubviews has no other record of the row count: it reads it back from these active flags.
void ZVArpeggiatorMenuPanelView::setStepSizeInFirstRow(bool firstRow) {
    if (constraints_.stepSizeDirectionLeading) constraints_.stepSizeDirectionLeading->setActive(firstRow);
    if (constraints_.stepSizeLabelTop) constraints_.stepSizeLabelTop->setActive(firstRow);
    if (constraints_.stepSizeSortOrderLeading) constraints_.stepSizeSortOrderLeading->setActive(!firstRow);
    if (constraints_.stepSizeButtonTop) constraints_.stepSizeButtonTop->setActive(!firstRow);
}

void ZVArpeggiatorMenuPanelView::setSize(double labelAndButtonWidth, double labelAndButtonHeight) {
    setArpMenuConstant(constraints_.arpeggiatorMenuLabelWidth, labelAndButtonWidth);
    setArpMenuConstant(constraints_.arpeggiatorMenuButtonWidth, labelAndButtonWidth);
    setArpMenuConstant(constraints_.arpeggiatorMenuLabelHeight, labelAndButtonHeight);
    setArpMenuConstant(constraints_.arpeggiatorMenuButtonHeight, labelAndButtonHeight);
}

// The order matters: hangTables reads the button height and list heights, so it follows setSize
// and setTableHeights, and the layout's own centre offsets come last because they replace what
// hanging has set.
void ZVArpeggiatorMenuPanelView::updatePhoneConstraints(ZVDeviceType type, bool portrait) {
    const std::optional<ArpMenuPhoneLayout> layout = arpMenuPhoneLayout(type, portrait);
    if (!layout) return;
    setStepSizeInFirstRow(!layout->twoRows);
    setArpMenuConstant(constraints_.arpeggiatorMenuHeight, layout->height);
    setArpMenuConstant(constraints_.arpeggiatorMenuWidth, layout->width);
    if (layout->centerX) setArpMenuConstant(constraints_.arpeggiatorMenuCenterX, *layout->centerX);
    setArpMenuConstant(constraints_.arpeggiatorMenuBottom, layout->bottom);
    setSize(layout->labelAndButtonWidth, kCompactControlHeight);
    if (layout->sortOrderLabelLeading)
        setArpMenuConstant(constraints_.sortOrderLabelLeading, *layout->sortOrderLabelLeading);
    setTableHeights(kCompactListHeights);
    // Here the 144-point lists get an offset of (144 + 32) / 2 = 88. Layouts without this flag
    // leave the offsets to the loop below.
    if (layout->hangAll) hangTables(true);
    for (size_t i = 0; i < kArpeggiatorOptionCount; ++i)
        if (layout->centerY[i]) setArpMenuConstant(constraints_.tableCenterY[i], *layout->centerY[i]);
}

// The bottom constant is the distance from the parent's lower edge up to the panel's lower edge,
// so a larger value lifts the panel. It is computed afresh from 324 in each pass and does not
// build up over repeated layouts.
void ZVArpeggiatorMenuPanelView::updateLargeScreenConstraints(ZVDeviceType type, bool portrait) {
    const std::shared_ptr<ZVWidgetIntegrationProtocol> screen = wip_.lock();
    const bool bottomStrip = screen && screen->bottomControllerVisible();
    double bottom = 324;
    if (bottomStrip && screen) bottom += screen->visibleControllerHeight();
    // This type takes the bottom distance without the toolbar limit and keeps its list offsets as
    // they are.
    if (type == ZVDeviceTypes::iPadPro) {
        setArpMenuConstant(constraints_.arpeggiatorMenuBottom, bottom);
        return;
    }
    if (screen) {
        // Never closer than 14 points under the toolbar.
        const double highest = static_cast<double>(screen->fullPanelHeight()) - 14 -
                               (screen->visibleToolbarHeight() + arpMenuConstant(constraints_.arpeggiatorMenuHeight));
        // The smaller distance wins, which lowers the panel when the strip would push it too high.
        // With a full height of 768, a toolbar of 60 and a panel of 84 the limit is 768 - 14 - 144
        // = 610; a strip of 300 asks for 624 and gets 610, which leaves the panel's top at 74.
        bottom = std::min(bottom, highest);
    }
    setArpMenuConstant(constraints_.arpeggiatorMenuBottom, bottom);
    // In portrait each list is centred on its button instead of hanging below it.
    if (portrait) {
        for (const auto& offset : constraints_.tableCenterY) setArpMenuConstant(offset, 0);
        return;
    }
    hangTables(true);
    // Without the bottom strip the panel stands low: the longest list goes up to stay on screen.
    const auto& stepSize = constraints_.tableCenterY[static_cast<size_t>(ZVArpeggiatorOption::stepSize)];
    // The subtraction works on the value hangTables has just written, so it stays at 48 points
    // however often the layout runs. Without that call before it, the list would climb with every
    // pass.
    if (!bottomStrip) setArpMenuConstant(stepSize, arpMenuConstant(stepSize) - 48);
}

// The two range tests depend on the order of the device type values. A type outside both ranges
// keeps its current constants. The plug-in step comes last because it overrides what the device
// layouts have set.
void ZVArpeggiatorMenuPanelView::updateConstraints() {
    const ZVDeviceType type = ZVDevice::type();
    const bool portrait = ZVDevice::portrait();
    if (type >= ZVDeviceTypes::iPhone5S && type <= ZVDeviceTypes::iPhone12Max)
        updatePhoneConstraints(type, portrait);
    else if (type >= ZVDeviceTypes::iPad83Inch && type <= ZVDeviceTypes::Mac)
        updateLargeScreenConstraints(type, portrait);
    adaptConstraintsForPluginOperation();
}

// Replaces heights and positions but not widths, so the columns stay as the device layout or the
// interface description made them.
void ZVArpeggiatorMenuPanelView::adaptConstraintsForPluginOperation() {
    if (!ZVDevice::operatesAsPlugin()) return;
    setArpMenuConstant(constraints_.arpeggiatorMenuHeight, 76);
    setArpMenuConstant(constraints_.arpeggiatorMenuLabelHeight, kCompactControlHeight);
    setArpMenuConstant(constraints_.arpeggiatorMenuButtonHeight, kCompactControlHeight);
    setTableHeights(kCompactListHeights);
    if (ZVDevice::iPhone()) {
        // On a phone the bottom distance is fixed and the list offsets stay those of the phone
        // layout, so neither the toolbar limit nor the hanging below applies.
        setArpMenuConstant(constraints_.arpeggiatorMenuBottom, 110);
        return;
    }
    const std::shared_ptr<ZVWidgetIntegrationProtocol> screen = wip_.lock();
    if (screen) {
        // The panel height read here is the 76 set above, so that assignment has to come first.
        // The gap kept under the toolbar is 4 points.
        const double highest = static_cast<double>(screen->fullPanelHeight()) - 4 -
                               (screen->visibleToolbarHeight() + arpMenuConstant(constraints_.arpeggiatorMenuHeight));
        setArpMenuConstant(constraints_.arpeggiatorMenuBottom,
                           std::min(highest, arpMenuConstant(constraints_.arpeggiatorMenuBottom)));
    }
    // This rewrites every list offset for the compact heights, including the zeros of the portrait
    // layout and the raised step size list.
    hangTables(true);
}

// The constants have to be current before the frames are set, since placeSubviews takes the
// panel's geometry from them.
void ZVArpeggiatorMenuPanelView::layoutSubviews() {
    updateConstraints();
    placeSubviews();
}

// Turns the constants into frames by hand. Without a superview the panel keeps its own frame,
// while the backdrop, captions, buttons and lists are still placed inside it.
void ZVArpeggiatorMenuPanelView::placeSubviews() {
    const Constraints& c = constraints_;
    const double width = arpMenuConstant(c.arpeggiatorMenuWidth), height = arpMenuConstant(c.arpeggiatorMenuHeight);
    if (const ViewNode* parent = superview()) {
        const Rect area = parent->bounds();
        // The horizontal place counts from the parent's centre, the vertical one from its lower
        // edge: in a parent 768 high, a bottom distance of 324 and a height of 84 give y = 360.
        Rect place{{area.width / 2 + arpMenuConstant(c.arpeggiatorMenuCenterX) - width / 2,
                    area.height - arpMenuConstant(c.arpeggiatorMenuBottom) - height},
                   width,
                   height};
        const std::shared_ptr<ViewNode> key = anchor_.lock();
        if (key && key->superview() && ZVDevice::type() == ZVDeviceTypes::Mac && !ZVDevice::operatesAsPlugin()) {
            // Right above the key that opened it, right edges flush, kept on screen.
            const platform::ui::Point corner = parent->convertFromWindow(key->convertToWindow({key->bounds().width, 0}));
            // The upper bound is raised to at least the gap because std::clamp needs its bounds in
            // order. A panel wider than its parent then stays at the left gap and runs over on the
            // right.
            place.origin.x = std::clamp(corner.x - width, kAnchorGap, std::max(kAnchorGap, area.width - width - kAnchorGap));
            place.origin.y = std::max(kAnchorGap, corner.y - kAnchorGap - height);
        }
        setFrame(place);
    }
    // Taken after setFrame, so that the backdrop gets the panel's new size.
    if (const auto& back = backdrop()) back->setFrame(bounds());
    const double labelWidth = arpMenuConstant(c.arpeggiatorMenuLabelWidth);
    const double labelHeight = arpMenuConstant(c.arpeggiatorMenuLabelHeight);
    const double buttonWidth = arpMenuConstant(c.arpeggiatorMenuButtonWidth);
    const double buttonHeight = arpMenuConstant(c.arpeggiatorMenuButtonHeight);
    // Missing constraints count as inactive, so a panel without them is laid out in one row.
    const bool twoRows = !arpMenuActive(c.stepSizeDirectionLeading) && arpMenuActive(c.stepSizeSortOrderLeading);
    // The rows stand centred in the panel.
    const double rowHeight = labelHeight + buttonHeight;
    // With 32-point captions and buttons a row is 64 high: a panel of 140 with two rows and one of
    // 76 with a single row both start at 6.
    const double firstTop = (height - (twoRows ? 2 : 1) * rowHeight) / 2;
    const double leading = arpMenuConstant(c.sortOrderLabelLeading);

    double x = leading, top = firstTop;
    // x and top move like a cursor from column to column, so the order of the options decides
    // where each one stands. The step size shifts the cursor for itself and the options after it.
    for (ZVArpeggiatorOption option : kArpeggiatorOptions) {
        if (option == ZVArpeggiatorOption::stepSize) {
            if (twoRows) {
                // The second row starts again at the first column instead of going on from the
                // direction's column.
                x = leading + arpMenuConstant(c.stepSizeSortOrderLeading);
                top = firstTop + rowHeight + arpMenuConstant(c.stepSizeButtonTop);
            } else {
                // The previous step has already added the standard gap to x. It is taken off again
                // so that the constraint's own gap replaces it; when both are equal, nothing
                // moves.
                x += arpMenuConstant(c.stepSizeDirectionLeading) - kColumnGap;
                top = firstTop + arpMenuConstant(c.stepSizeLabelTop);
            }
        }
        const size_t i = static_cast<size_t>(option);
        if (auto caption = label(option)) caption->setFrame(Rect{{x, top}, labelWidth, labelHeight});
        const Rect buttonFrame{{x + (labelWidth - buttonWidth) / 2, top + labelHeight}, buttonWidth, buttonHeight};
        if (auto pressed = button(option)) pressed->setFrame(buttonFrame);
        if (auto list = table(option)) {
            const double listHeight = arpMenuConstant(c.tableHeight[i]);
            // The frame is in the panel's coordinates and may reach past its bounds; hitTest
            // accepts touches there while the list is shown.
            const double centreY = buttonFrame.origin.y + buttonHeight / 2 + arpMenuConstant(c.tableCenterY[i]);
            list->setFrame(Rect{{buttonFrame.origin.x, centreY - listHeight / 2}, buttonWidth, listHeight});
        }
        x += labelWidth + kColumnGap;
    }
}
