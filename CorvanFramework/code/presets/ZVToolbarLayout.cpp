// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar's constraint pass: per device type, orientation and (on the two largest iPads) the
// more-space flag, the fonts, the visibility of the optional views and the constants of the layout
// constraints; and the placing of the subviews from those constants.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "ZVToolbar.h"
#include "ZVToolbarButtons.h"
#include "ui/text/AttributedString.h"
#include "ui/text/Font.h"
#include "ui/text/Label.h"
#include "ui/views/TextField.h"

using platform::ui::Rect;

namespace {

constexpr const char* kToolbarLayoutFont = "TradeGothicLTCom-BdCn20";

// ---- fonts: bank name, preset name, tempo header, tempo value, key titles
struct ToolbarFontSizes {
    double bankName, presetName, tempoHeader, tempoValue, buttonTitles;
};

ToolbarFontSizes toolbarFontSizes(ZVDeviceType type) {
    switch (type) {
        case 3: return {9, 11, 7, 11, 11};
        case 4: return {10, 18, 11, 18, 11};
        case 5: case 6: case 9: return {8, 14, 8, 14, 10};
        case 7: case 8: case 10: case 11: return {8, 16, 8, 16, 10};
        default: return {11, 18, 11, 18, 12};
    }
}

// ---- visibility: none leaves the view as it is
struct ToolbarVisibility {
    std::optional<bool> tempoHeaderHidden, bracketsHidden, bpmAreaHidden, settingsHidden, bankNameHidden;
    std::optional<bool> redoNextLeftBorder;
};

ToolbarVisibility toolbarVisibility(ZVDeviceType type, bool landscape) {
    switch (type) {
        case 3: case 4:
            return landscape ? ToolbarVisibility{true, true, false, false, {}, true}
                             : ToolbarVisibility{true, true, true, true, {}, false};
        case 5:
            return landscape ? ToolbarVisibility{false, false, false, false, {}, {}}
                             : ToolbarVisibility{false, true, true, true, {}, {}};
        case 6: case 9:
            return landscape ? ToolbarVisibility{true, true, false, false, {}, {}}
                             : ToolbarVisibility{false, true, true, true, {}, {}};
        case 7: case 8: case 10: case 11:
            return landscape ? ToolbarVisibility{true, true, false, false, true, {}}
                             : ToolbarVisibility{false, true, true, true, false, {}};
        default: return ToolbarVisibility{false, false, false, {}, {}, {}};
    }
}

// ---- sizes by device type alone
struct ToolbarSizes {
    double bankNameHeight, presetNameHeight, tempoHeaderHeight, tempoHeaderWidth, tempoValueWidth, tempoValueHeight,
        bpmAreaWidth, tapTempoHeight, tempoBracketTrailingSpace, tempoBracketWidth, keyBracketLeadingSpace,
        undoRedoButtonBracketWidth, previousNextButtonBracketLeadingSpace, previousNextButtonBracketWidth,
        previousNextButtonBracketHeight, tempoDialogBracketHeight;
};

ToolbarSizes toolbarSizes(ZVDeviceType type) {
    static constexpr std::array<ToolbarSizes, 7> kColumns{{
        {13, 11, 10, 26, 30, 11, 57, 27, 2, 67, 0, 0, 0, 0, 0, 0},           // 3
        {13, 17, 10, 26, 43, 17, 78.5, 27, 2, 67, 0, 0, 0, 0, 0, 0},         // 4
        {12, 14, 12, 26, 39, 13, 73, 26, 2, 49, 24, 65, 12, 40, 6, 21},      // 5
        {12, 14, 12, 26, 39, 13, 73, 26, 2, 49, 24, 65, 12, 40, 6, 21},      // 6, 9
        {12, 14, 12, 26, 39, 13, 81, 28.66, 2, 49, 24, 65, 12, 40, 6, 21},   // 7, 8
        {12, 14, 12, 26, 39, 13, 73, 28.66, 2, 49, 24, 65, 12, 40, 6, 21},   // 10, 11
        {14, 17, 14, 26, 52, 17, 96, 32, 2, 67, 32, 80, 15, 51, 6, 26},      // 12 to 19
    }};
    switch (type) {
        case 3: return kColumns[0];
        case 4: return kColumns[1];
        case 5: return kColumns[2];
        case 6: case 9: return kColumns[3];
        case 7: case 8: return kColumns[4];
        case 10: case 11: return kColumns[5];
        default: return kColumns[6];
    }
}

// ---- values by orientation; none leaves the constraint as it is
struct ToolbarOrientationValues {
    double presetNameAlignCenterY, tempoValueAlignCenterY, tapTempoAlignCenterY, undoButtonAlignCenterY,
        undoButtonWidth, undoButtonHeight, undoRedoButtonSpacing, previousNextButtonSpacing,
        presetBankAreaLeadingSpace;
    std::optional<double> toolbarTop, presetBankAreaTop, presetBankAreaHeight, tooltipAreaTop, tooltipAreaHeight;
};

ToolbarOrientationValues toolbarOrientationValues(ZVDeviceType type, bool landscape) {
    using V = ToolbarOrientationValues;
    switch (type) {
        case 3: return landscape ? V{-2, -2, -2, -2, 54, 27, 4.5, 4.5, 10, {}, {}, {}, {}, {}} : V{7, 7, -2, -2, 48, 48, -1, -1, 4.5, {}, {}, {}, {}, {}};
        case 4: return landscape ? V{-2, -2, -2, -2, 64, 27, 5, 5, 9.5, {}, {}, {}, {}, {}} : V{9, 9, -2, -2, 48, 48, -1, -1, 12, {}, {}, {}, {}, {}};
        case 5: return landscape ? V{8, 7.7, 0, 0, 50, 26, 11.5, 11.5, 11, {}, {}, {}, {}, {}} : V{8, 7.7, 0, 0, 37, 37, 7.3, 7.3, 7.7, {}, {}, {}, {}, {}};
        case 6: case 7: case 8: case 9: case 10: case 11: {
            if (!landscape) return V{8, 7, 0, 18, 35, 35, 7.3, 7.3, 7.7, -44, 32, 40, 1, 7.33};
            // The undo key's landscape size is the phone's own.
            double width = 64, height = 29.66;
            if (type == 6) height = 27;
            if (type == 7 || type == 8) width = 70.66;
            if (type == 9) {
                width = 50;
                height = 27;
            }
            return V{-1, -1, -1, -1, width, height, 5, 5, 31, 0, 0, 0, 1, 0};
        }
        default: return V{9, 9, 0, 0, 64, 32, 15, 16, 16, {}, {}, {}, {}, {}};
    }
}

// ---- horizontal positions and widths by row; no undo position: computed from the width
struct ToolbarRow {
    double presetBankAreaWidth, previousButtonLeadingSpace, bpmAreaLeadingSpace;
    std::optional<double> undoButtonLeadingSpace;
    double tooltipAreaWidth;
};

ToolbarRow toolbarRow(ZVDeviceType type, bool landscape, bool moreSpace, double width) {
    using R = ToolbarRow;
    switch (type) {
        case 3: return landscape ? R{111.5, 131.5, 212.5, 289.5, 190} : R{88.5, 97.5, 212.5, 197.5, 188};
        case 4: return landscape ? R{122.5, 141.5, 224.5, 327, 201} : R{110.5, 134.5, 224.5, 244.5, 223};
        case 5: return landscape ? R{155, 176, 265, 424.3, 239.6} : R{170, 181, 265, 281, 262.3};
        case 6: return landscape ? R{175, 212, 295, 444.6, 250} : R{183.66, 194.66, 265, 289, 271.66};
        case 7: case 8: return landscape ? R{175, 234, 325, 488.6, 279} : R{183.66, 234.66, 265, 329.33, 311.66};
        case 9:
            return landscape ? R{166.66666667, 203.66666667, 286.66666667, 381.6, 241.66666667}
                             : R{128.66, 139.66, 265, 234, 216.66};
        case 10: return landscape ? R{175, 212, 295, 476.6, 250} : R{159.66, 210.66, 241, 305.33, 287.66};
        case 11: return landscape ? R{175, 212, 295, 558.6, 250} : R{197.66, 248.66, 279, 343.33, 325.66};
        case 12: return landscape ? R{224, 264, 388, 690, 344} : R{116, 147, 254, 375, 222};
        case 13: return landscape ? R{202, 233, 345, 617, 311} : R{120.5, 151.5, 264, 393.5, 229.5};
        case 14: return landscape ? R{202, 233, 345, 673, 311} : R{162.5, 193.5, 306, 435.5, 271.5};
        case 15: return landscape ? R{202, 233, 345, 705, 311} : R{186.5, 217.5, 330, 459.5, 295.5};
        case 16: return landscape ? R{202, 233, 345, 773, 311} : R{172.5, 203.5, 316, 445.5, 281.5};
        case 17:
            if (moreSpace) return landscape ? R{284, 377, 502, 928, 393} : R{186.5, 264, 390, 555.5, 295.5};
            return landscape ? R{284, 315, 427, 787, 393} : R{186.5, 217.5, 330, 459.5, 295.5};
        case 18:
            if (moreSpace) return R{202, 283, 410, width - 460, 311};
            return landscape ? R{202, 233, 345, 959, 311} : R{202, 233, 345, 617, 311};
        default: return R{202, 233, 345, width - 407, 311};  // 19
    }
}

void setConstant(const std::shared_ptr<platform::ui::LayoutConstraint>& c, double value) {
    if (c) c->setConstant(value);
}

void setConstant(const std::shared_ptr<platform::ui::LayoutConstraint>& c, std::optional<double> value) {
    if (c && value) c->setConstant(*value);
}

template <class View>
void setHiddenIf(const std::weak_ptr<View>& view, std::optional<bool> hidden) {
    if (!hidden) return;
    if (auto v = view.lock()) v->setHidden(*hidden);
}

double constantOf(const std::shared_ptr<platform::ui::LayoutConstraint>& c, double fallback = 0) {
    return c ? c->constant() : fallback;
}

}  // namespace

void ZVToolbar::updateConstraints() {
    // 1 and 2.
    updateTooltip();
    setConstant(constraints_.toolbarHeight, getToolbarHeight());
    const ZVDeviceType type = ZVDevice::type();
    const double width = superview() ? superview()->bounds().width : bounds().width;
    const Views& v = views_;
    const Constraints& c = constraints_;
    if (type >= 3 && type <= 19) {
        const bool landscape = ZVDevice::landscape();
        // 4. One face in per-device sizes; the other keys take the undo key's title font.
        const ToolbarFontSizes fonts = toolbarFontSizes(type);
        auto face = [](double size) { return platform::ui::Font::namedOrFallback(kToolbarLayoutFont, size); };
        if (auto l = v.bankNameLabel.lock()) l->setFont(face(fonts.bankName));
        if (auto l = v.presetNameLabel.lock()) l->setFont(face(fonts.presetName));
        if (auto l = v.tempoHeaderLabel.lock()) l->setFont(face(fonts.tempoHeader));
        if (auto l = v.tempoValueLabel.lock()) l->setFont(face(fonts.tempoValue));
        platform::ui::Font titles = face(fonts.buttonTitles);
        if (auto undo = v.undoButton.lock()) {
            undo->setTitleFont(titles);
            titles = undo->titleFont();
        }
        for (const auto& weak : {v.redoButton, v.settingsButton, v.closeTempoDialogButton})
            if (auto b = weak.lock()) b->setTitleFont(titles);

        // 5.
        const ToolbarVisibility shown = toolbarVisibility(type, landscape);
        setHiddenIf(v.tempoHeaderLabel, shown.tempoHeaderHidden);
        for (const auto& bracket : {v.tempoButtonBracket, v.undoRedoButtonBracket, v.settingsButtonBracket, v.previousNextButtonBracket})
            setHiddenIf(bracket, shown.bracketsHidden);
        setHiddenIf(v.bpmArea, shown.bpmAreaHidden);
        setHiddenIf(v.settingsButton, shown.settingsHidden);
        setHiddenIf(v.bankNameLabel, shown.bankNameHidden);
        if (shown.redoNextLeftBorder)
            for (const auto& weak : {v.redoButton, v.nextButton})
                if (auto b = weak.lock()) b->setDrawLeftBorder(*shown.redoNextLeftBorder);

        // 6. Types 17 and 18 look at the more-space flag first.
        const bool moreSpace = (type == 17 || type == 18) && ZVDevice::iPadMoreSpace();
        const ToolbarSizes s = toolbarSizes(type);
        setConstant(c.bankNameHeight, s.bankNameHeight);
        setConstant(c.presetNameHeight, s.presetNameHeight);
        setConstant(c.tempoHeaderHeight, s.tempoHeaderHeight);
        setConstant(c.tempoHeaderWidth, s.tempoHeaderWidth);
        setConstant(c.tempoValueWidth, s.tempoValueWidth);
        setConstant(c.tempoValueHeight, s.tempoValueHeight);
        setConstant(c.bpmAreaWidth, s.bpmAreaWidth);
        setConstant(c.tapTempoHeight, s.tapTempoHeight);
        setConstant(c.tempoBracketTrailingSpace, s.tempoBracketTrailingSpace);
        setConstant(c.tempoBracketWidth, s.tempoBracketWidth);
        setConstant(c.undoRedoButtonBracketLeadingSpace, s.keyBracketLeadingSpace);
        setConstant(c.settingsButtonBracketLeadingSpace, s.keyBracketLeadingSpace);
        setConstant(c.undoRedoButtonBracketWidth, s.undoRedoButtonBracketWidth);
        setConstant(c.previousNextButtonBracketLeadingSpace, s.previousNextButtonBracketLeadingSpace);
        setConstant(c.previousNextButtonBracketWidth, s.previousNextButtonBracketWidth);
        setConstant(c.previousNextButtonBracketHeight, s.previousNextButtonBracketHeight);
        setConstant(c.tempoDialogBracketHeight, s.tempoDialogBracketHeight);

        const ToolbarOrientationValues o = toolbarOrientationValues(type, landscape);
        setConstant(c.presetNameAlignCenterY, o.presetNameAlignCenterY);
        setConstant(c.tempoValueAlignCenterY, o.tempoValueAlignCenterY);
        setConstant(c.tapTempoAlignCenterY, o.tapTempoAlignCenterY);
        setConstant(c.undoButtonAlignCenterY, o.undoButtonAlignCenterY);
        setConstant(c.undoButtonWidth, o.undoButtonWidth);
        setConstant(c.undoButtonHeight, o.undoButtonHeight);
        setConstant(c.undoRedoButtonSpacing, o.undoRedoButtonSpacing);
        setConstant(c.previousNextButtonSpacing, o.previousNextButtonSpacing);
        setConstant(c.presetBankAreaLeadingSpace, o.presetBankAreaLeadingSpace);
        setConstant(c.toolbarTop, o.toolbarTop);
        setConstant(c.presetBankAreaTop, o.presetBankAreaTop);
        setConstant(c.presetBankAreaHeight, o.presetBankAreaHeight);
        setConstant(c.tooltipAreaTop, o.tooltipAreaTop);
        setConstant(c.tooltipAreaHeight, o.tooltipAreaHeight);

        // 6 and 7: the row; the widest iPad and the desktop keep the undo key a fixed distance from
        // the right edge.
        const ToolbarRow row = toolbarRow(type, landscape, moreSpace, width);
        setConstant(c.presetBankAreaWidth, row.presetBankAreaWidth);
        setConstant(c.previousButtonLeadingSpace, row.previousButtonLeadingSpace);
        setConstant(c.bpmAreaLeadingSpace, row.bpmAreaLeadingSpace);
        setConstant(c.undoButtonLeadingSpace, row.undoButtonLeadingSpace);
        setConstant(c.tooltipAreaWidth, row.tooltipAreaWidth);
    }
    // 8. The tooltip area places its own text; then the toolbar takes its place in the screen.
    if (auto tooltip = v.tooltipArea.lock()) tooltip->setNeedsLayout();
    if (superview()) {
        const Rect now = frame();
        const Rect wanted{{now.origin.x, constantOf(c.toolbarTop, now.origin.y)}, width,
                          constantOf(c.toolbarHeight, now.height)};
        if (wanted.origin.y != now.origin.y || wanted.width != now.width || wanted.height != now.height)
            setFrame(wanted);
    }
    setNeedsLayout();
}

void ZVToolbar::setNeedsUpdateConstraints() { updateConstraints(); }

Rect ZVToolbar::statusSlot() const {
    const auto bpm = views_.bpmArea.lock();
    const auto undo = views_.undoButton.lock();
    const double left = bpm ? bpm->frame().maxX() : 0;
    const double right = undo ? undo->frame().minX() : bounds().width;
    return Rect{{left, 0}, std::max(0.0, right - left), bounds().height};
}

double ZVToolbar::desktopNameWidth() const {
    double needed = 0;
    for (const auto& weak : {views_.bankNameLabel, views_.presetNameLabel})
        if (auto label = weak.lock(); label && !label->text().empty())
            needed = std::max(needed, std::ceil(label->sizeThatFits(0).width) + kNameSlack);
    return std::max(kDesktopNameWidth, needed);
}

double ZVToolbar::desktopNameGrowth() const {
    const Constraints& c = constraints_;
    // The undo key keeps its place and the status slot its least width: the rest is the names'.
    const double room = constantOf(c.undoButtonLeadingSpace) - kStatusSlotMinimum -
                        (constantOf(c.bpmAreaLeadingSpace) + constantOf(c.bpmAreaWidth));
    return std::clamp(desktopNameWidth() - constantOf(c.presetBankAreaWidth), 0.0, std::max(0.0, room));
}

bool ZVToolbar::hitTest(platform::ui::Point local) const {
    if (bounds().contains(local)) return true;
    auto dialog = views_.tempoDialogView.lock();
    return dialog && !dialog->isHidden() && dialog->frame().contains(local);
}

void ZVToolbar::layoutSubviews() {
    ViewNode::layoutSubviews();
    const Constraints& c = constraints_;
    const Views& v = views_;
    const double h = bounds().height, mid = h / 2;
    auto place = [](const auto& weak, Rect frame) {
        if (auto view = weak.lock()) view->setFrame(frame);
    };
    auto centred = [](double x, double centreY, double width, double height) {
        return Rect{{x, centreY - height / 2}, width, height};
    };

    // Bank and preset names: the bank's caption stands on the preset name. On the desktop the
    // names take what the bar leaves free, and the keys and the tempo after them move along.
    const double grow = ZVDevice::type() == ZVDeviceTypes::Mac ? desktopNameGrowth() : 0;
    const double areaX = constantOf(c.presetBankAreaLeadingSpace), areaTop = constantOf(c.presetBankAreaTop);
    const double areaHeight = constantOf(c.presetBankAreaHeight) > 0 ? constantOf(c.presetBankAreaHeight) : h - areaTop;
    const double areaWidth = constantOf(c.presetBankAreaWidth) + grow;
    place(v.bankPresetArea, Rect{{areaX, areaTop}, areaWidth, areaHeight});
    const Rect preset = centred(0, areaHeight / 2 + constantOf(c.presetNameAlignCenterY), areaWidth, constantOf(c.presetNameHeight));
    place(v.presetNameLabel, preset);
    const double bankHeight = constantOf(c.bankNameHeight);
    place(v.bankNameLabel, Rect{{0, preset.minY() - bankHeight}, areaWidth, bankHeight});
    const double tooltipTop = constantOf(c.tooltipAreaTop);
    place(v.tooltipArea, Rect{{areaX, tooltipTop}, constantOf(c.tooltipAreaWidth) + grow, h - tooltipTop + constantOf(c.tooltipAreaHeight)});

    // The keys share the undo key's size; a bracket hangs under each group.
    const double keyWidth = constantOf(c.undoButtonWidth), keyHeight = constantOf(c.undoButtonHeight);
    const double keyCentreY = mid + constantOf(c.undoButtonAlignCenterY);
    const double bracketHeight = constantOf(c.previousNextButtonBracketHeight);
    const Rect previous = centred(constantOf(c.previousButtonLeadingSpace) + grow, keyCentreY, keyHeight, keyHeight);
    place(v.previousButton, previous);
    place(v.nextButton, centred(previous.maxX() + constantOf(c.previousNextButtonSpacing), keyCentreY, keyHeight, keyHeight));
    place(v.previousNextButtonBracket, Rect{{previous.minX() + constantOf(c.previousNextButtonBracketLeadingSpace), previous.maxY() + 1},
                                            constantOf(c.previousNextButtonBracketWidth), bracketHeight});

    // The tempo: the caption over the value, as the bank over the preset, and the tap key beside
    // them at the area's trailing edge, each taking its own touches; the bracket stands over the
    // key and reaches back to the value's middle, as the other brackets join their keys' middles.
    const double bpmWidth = constantOf(c.bpmAreaWidth);
    const double bpmX = constantOf(c.bpmAreaLeadingSpace) + grow;
    place(v.bpmArea, Rect{{bpmX, 0}, bpmWidth, h});
    const double keySide = constantOf(c.tapTempoHeight);
    const Rect key = centred(bpmWidth - constantOf(c.tempoBracketTrailingSpace) - keySide, mid + constantOf(c.tapTempoAlignCenterY),
                             keySide, keySide);
    place(v.tapTempoButton, key);
    // The value may be wider than the table's width: the stand-in face is wider than the
    // condensed face the widths were made for. It then reaches further left, never under the key.
    double valueWidth = constantOf(c.tempoValueWidth);
    if (auto value = v.tempoValueLabel.lock())
        valueWidth = std::max(valueWidth, std::ceil(platform::ui::measureText(platform::ui::AttributedString("000.00"), value->font(), {}, 0, 1e6).width));
    const Rect value = centred(key.minX() - kTempoKeyGap - valueWidth, mid + constantOf(c.tempoValueAlignCenterY), valueWidth,
                               constantOf(c.tempoValueHeight));
    place(v.tempoValueLabel, value);
    const double headerHeight = constantOf(c.tempoHeaderHeight);
    place(v.tempoHeaderLabel, Rect{{value.minX(), value.minY() - headerHeight}, constantOf(c.tempoHeaderWidth), headerHeight});
    const double bracketWidth = constantOf(c.tempoBracketWidth);
    const Rect tempoBracket{{key.maxX() - bracketWidth, key.minY() - 1 - bracketHeight}, bracketWidth, bracketHeight};
    place(v.tempoButtonBracket, tempoBracket);
    // The dialog's close key stands under the bracket while the tempo area is faded out.
    place(v.closeTempoDialogButton, Rect{{bpmX + tempoBracket.minX(), key.minY()}, bracketWidth, key.height});
    place(v.tempoDialogBracket, Rect{{bpmX, h}, bpmWidth, constantOf(c.tempoDialogBracketHeight)});
    // The entry dialog under the tempo area; closed, it waits above its place, behind the bar.
    const double dialogHeight = std::max(0.0, constantOf(c.tempoDialogHeight));
    const Rect dialog{{bpmX, h + constantOf(c.tempoDialogTop)}, bpmWidth, dialogHeight};
    place(v.tempoDialogView, dialog);
    place(v.tempoField, Rect{{8, 8}, std::max(0.0, bpmWidth - 16), std::max(0.0, dialogHeight - 14)});

    // Undo and redo, then the settings key in a bracket of its own. A narrow window would bring the
    // undo key, kept a fixed distance from the right edge, onto the tap key: it then stays right of
    // the tempo area, leaving the status slot free.
    const double undoX = std::max(constantOf(c.undoButtonLeadingSpace), bpmX + bpmWidth + kStatusSlotMinimum);
    const Rect undo = centred(undoX, keyCentreY, keyWidth, keyHeight);
    place(v.undoButton, undo);
    const Rect redo = centred(undo.maxX() + constantOf(c.undoRedoButtonSpacing), keyCentreY, keyWidth, keyHeight);
    place(v.redoButton, redo);
    place(v.undoRedoButtonBracket, Rect{{undo.minX() + constantOf(c.undoRedoButtonBracketLeadingSpace), undo.maxY() + 1},
                                        constantOf(c.undoRedoButtonBracketWidth), bracketHeight});
    const Rect settings = centred(redo.maxX() + kSettingsButtonGap, keyCentreY, keyWidth, keyHeight);
    place(v.settingsButton, settings);
    // Centred under the settings key at the leading space, half as wide as the pair's bracket.
    const double settingsBracketWidth = constantOf(c.undoRedoButtonBracketWidth) / 2;
    place(v.settingsButtonBracket, Rect{{settings.minX() + constantOf(c.settingsButtonBracketLeadingSpace) - settingsBracketWidth / 2,
                                         settings.maxY() + 1},
                                        settingsBracketWidth, bracketHeight});
}
