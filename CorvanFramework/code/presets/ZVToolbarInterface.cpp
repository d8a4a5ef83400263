// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZVToolbarInterface.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "ZVPresetTableViewManager.h"
#include "ZVTapTempoButton.h"
#include "ZVToolbarButtons.h"
#include "ZVTooltipPanel.h"
#include "ui/views/Control.h"
#include "ui/views/TextField.h"

using platform::ui::Color;
using platform::ui::Rect;
using platform::ui::ViewNode;

namespace {

// Builds the top bar's view tree in code, where an interface file would otherwise be loaded. Each
// view is added to a parent, which keeps it alive, and then recorded in the toolbar's weak
// outlets, through which the layout pass and the name writer find it. Order matters: views are
// added from back to front, the constraints are created next, then given starting values, and the
// toolbar is woken last. Frames and most sizes set here are provisional, because the toolbar's own
// constraint and layout passes replace them.
constexpr const char* kToolbarInterfaceFont = "TradeGothicLTCom-BdCn20";
constexpr Color kCaptionColour{0.64, 0.64, 0.64, 1};
constexpr Color kValueColour{0.93, 0.93, 0.9, 1};
// The key glyphs are drawn at two pixels per point.
constexpr double kGlyphScale = 2;

// Gives no image when there is no resource folder; the caller then leaves the key without a
// picture instead of failing.
std::optional<platform::ui::Image> toolbarGlyph(const char* name) {
    const std::string& root = ZVDevice::frameworkResourceBundle();
    if (root.empty()) return std::nullopt;
    return platform::ui::Image::fromFile((std::filesystem::path(root) / (std::string(name) + ".png")).string(), kGlyphScale);
}

// The same glyph faded for a disabled key.
std::optional<platform::ui::Image> fadedGlyph(const platform::ui::Image& image, double factor) {
    platform::gpu::ImageRGBA pixels = image.pixels();
    // Index 3 is the alpha byte of the first RGBA pixel and each step of 4 reaches the next one,
    // so the colour bytes stay as they are. The factor must lie between 0 and 1, or the rounded
    // result no longer fits a byte.
    for (size_t k = 3; k < pixels.pixels.size(); k += 4)
        pixels.pixels[k] = static_cast<uint8_t>(std::lround(pixels.pixels[k] * factor));
    return platform::ui::Image::make(std::move(pixels), image.scale());
}

std::shared_ptr<platform::ui::LabelView> toolbarLabel(Color colour, platform::ui::TextAlignment alignment) {
    auto label = std::make_shared<platform::ui::LabelView>();
    // Size 12 is only a start: for device types 3 to 19 the constraint pass sets the name and
    // tempo labels' fonts again.
    label->setFont(platform::ui::Font::namedOrFallback(kToolbarInterfaceFont, 12));
    label->setTextColor(colour);
    label->setTextAlignment(alignment);
    return label;
}

template <class Key>
std::shared_ptr<Key> toolbarKey(const std::function<void()>& action, const char* glyph = nullptr) {
    // The empty frame is filled in later by the toolbar's layout pass.
    auto key = ZVToolbarButton::fromNib<Key>(Rect{});
    // An empty callback gets no target, since calling an empty std::function throws. The lambda
    // holds its own copy, so the key does not depend on the caller's actions staying alive.
    if (action) key->addTarget(platform::ui::ControlEvent::touchUpInside, [action](platform::ui::Control&) { action(); });
    if (glyph)
        if (std::optional<platform::ui::Image> image = toolbarGlyph(glyph)) {
            key->setImage(*image);
            // The factor is 0.375, so an opaque pixel goes from alpha 255 to 96 (95.625 rounded).
            key->setImage(fadedGlyph(*image, 0.24 / 0.64), platform::ui::ControlStateDisabled);
        }
    return key;
}

}  // namespace

std::string ZVToolbarBankText(const std::string& bank) { return ZVPresetTableViewManager::bankDisplayName(bank); }

std::string ZVToolbarPresetText(const std::string& preset) {
    // An empty preset name stays empty and skips the display-name rule, whereas the bank text
    // passes even an empty name through it.
    return preset.empty() ? std::string() : ZVPresetTableViewManager::bankDisplayName(preset);
}

void ZVToolbarShowNames(ZVToolbar& toolbar, const std::string& bank, const std::string& preset) {
    // The outlets are weak, so a label that is gone is skipped and the other is still written.
    if (auto label = toolbar.views().bankNameLabel.lock()) label->setText(ZVToolbarBankText(bank));
    if (auto label = toolbar.views().presetNameLabel.lock()) label->setText(ZVToolbarPresetText(preset));
    // The desktop's name area follows the names' widths.
    toolbar.setNeedsLayout();
}

std::string ZVToolbarTempoText(double bpm) {
    char text[32];
    // Two decimals: 120 becomes "120.00". NaN and infinity become "0.00", so neither reaches the
    // label as text. A huge value is cut to 31 characters by the buffer size.
    std::snprintf(text, sizeof text, "%.2f", std::isfinite(bpm) ? bpm : 0.0);
    return text;
}

std::shared_ptr<ZVToolbar> ZVLoadToolbarInterface(const ZVToolbarActions& actions) {
    using platform::ui::TextAlignment;
    auto toolbar = std::make_shared<ZVToolbar>(Rect{{0, 0}, 1024, 72});
    ZVToolbar::Views& v = toolbar->views();

    // The bank and preset names; a tap on them opens and closes the presets panel.
    auto area = std::make_shared<platform::ui::Control>();
    if (actions.togglePresets)
        area->addTarget(platform::ui::ControlEvent::touchUpInside, [action = actions.togglePresets](platform::ui::Control&) { action(); });
    auto bank = toolbarLabel(kCaptionColour, TextAlignment::Left);
    auto preset = toolbarLabel(kValueColour, TextAlignment::Left);
    // Both labels are children of the area, so layout gives their frames in the area's
    // coordinates, starting at x 0.
    area->addSubview(bank);
    area->addSubview(preset);
    toolbar->addSubview(area);
    v.bankPresetArea = area;
    v.bankNameLabel = bank;
    v.presetNameLabel = preset;

    // The tooltip panel over the names, hidden until a control is touched.
    auto tooltip = std::make_shared<ZVTooltipPanel>();
    // Created directly, not loaded from a nib, so it has to be woken by hand.
    tooltip->awakeFromNib();
    tooltip->setAlpha(0);
    toolbar->addSubview(tooltip);
    v.tooltipArea = tooltip;

    auto previous = toolbarKey<ZVPreviousButton>(actions.previousPreset);
    auto next = toolbarKey<ZVNextButton>(actions.nextPreset);
    auto previousNext = std::make_shared<ZVButtonBracket>();
    // The casts give the braced list a single element type; without them the loop's list could not
    // be deduced.
    for (const std::shared_ptr<ViewNode>& view : {std::static_pointer_cast<ViewNode>(previous), std::static_pointer_cast<ViewNode>(next),
                                                  std::static_pointer_cast<ViewNode>(previousNext)})
        toolbar->addSubview(view);
    v.previousButton = previous;
    v.nextButton = next;
    v.previousNextButtonBracket = previousNext;

    // The tempo entry dialog, behind the bar: it slides out below the tempo area.
    auto dialog = std::make_shared<ViewNode>();
    dialog->setBackgroundColor(Color{0.07, 0.08, 0.09, 0.95});
    auto field = std::make_shared<platform::ui::TextField>();
    field->setFont(platform::ui::Font::namedOrFallback(kToolbarInterfaceFont, 18));
    field->setTextColor(kValueColour);
    field->setTextAlignment(TextAlignment::Center);
    field->setKeyboardType(platform::ui::KeyboardType::decimalPad);
    dialog->addSubview(field);
    // The toolbar's hit test accepts points below the bar only while this dialog is visible, so it
    // must start hidden.
    dialog->setHidden(true);
    toolbar->addSubview(dialog);
    v.tempoDialogView = dialog;
    v.tempoField = field;

    // The tempo area: caption, value and the tempo control's bracket; the control itself comes
    // from the tempo control (setTapTempoButton), which also writes the value and takes the drag
    // and the dialog's tap on it.
    auto bpm = std::make_shared<ViewNode>();
    auto header = toolbarLabel(kCaptionColour, TextAlignment::Left);
    header->setText("BPM");
    auto tempoBracket = std::make_shared<ZVTempoButtonBracket>();
    auto value = std::make_shared<ZVTempoValueLabel>();
    value->setFont(platform::ui::Font::namedOrFallback(kToolbarInterfaceFont, 12));
    value->setTextColor(kValueColour);
    value->setTextAlignment(TextAlignment::Center);
    // A starting value until the tempo control writes one. Layout reserves at least the measured
    // width of "000.00", the same shape as this text.
    value->setTempoText(ZVToolbarTempoText(120));
    bpm->addSubview(header);
    bpm->addSubview(tempoBracket);
    bpm->addSubview(value);
    toolbar->addSubview(bpm);
    v.bpmArea = bpm;
    v.tempoHeaderLabel = header;
    v.tempoValueLabel = value;
    v.tempoButtonBracket = tempoBracket;

    // The tempo entry dialog's close key and bracket: faded in by the tempo control.
    auto closeDialog = toolbarKey<ZVToolbarButton>(nullptr);
    closeDialog->setTitle("DONE");
    auto dialogBracket = std::make_shared<ZVTempoDialogBracket>();
    for (const std::shared_ptr<ViewNode>& view : {std::static_pointer_cast<ViewNode>(closeDialog), std::static_pointer_cast<ViewNode>(dialogBracket)}) {
        view->setAlpha(0);
        // Showing these two takes both steps: clearing hidden and raising the alpha.
        view->setHidden(true);
        // Added to the toolbar, not to the tempo area, so they can stay visible while that area is
        // faded out; layout therefore adds the area's x to their frames.
        toolbar->addSubview(view);
    }
    // Drawn over the open dialog's top: touches go through to the entry field.
    dialogBracket->setUserInteractionEnabled(false);
    v.closeTempoDialogButton = closeDialog;
    v.tempoDialogBracket = dialogBracket;

    auto undo = toolbarKey<ZVToolbarButton>(actions.undo, "toolbar-undo");
    auto redo = toolbarKey<ZVToolbarButton>(actions.redo, "toolbar-redo");
    auto undoRedo = std::make_shared<ZVButtonBracket>();
    auto settings = toolbarKey<ZVToolbarButton>(actions.toggleSettings, "toolbar-settings");
    auto settingsBracket = std::make_shared<ZVButtonBracket>();
    for (const std::shared_ptr<ViewNode>& view :
         {std::static_pointer_cast<ViewNode>(undo), std::static_pointer_cast<ViewNode>(redo), std::static_pointer_cast<ViewNode>(undoRedo),
          std::static_pointer_cast<ViewNode>(settings), std::static_pointer_cast<ViewNode>(settingsBracket)})
        toolbar->addSubview(view);
    v.undoButton = undo;
    v.redoButton = redo;
    v.undoRedoButtonBracket = undoRedo;
    v.settingsButton = settings;
    v.settingsButtonBracket = settingsBracket;

    // Every constraint outlet is connected.
    ZVToolbar::Constraints& c = toolbar->constraints();
    // The list holds addresses so that the loop fills the toolbar's own members. A constraint left
    // out would stay null: the constraint pass would skip it silently and layout would mostly read
    // it as 0, so a new one must be added here too.
    for (std::shared_ptr<platform::ui::LayoutConstraint>* constraint :
         {&c.toolbarHeight, &c.toolbarTop, &c.presetBankAreaLeadingSpace, &c.presetBankAreaWidth, &c.presetBankAreaTop,
          &c.presetBankAreaHeight, &c.bankNameHeight, &c.presetNameHeight, &c.presetNameAlignCenterY,
          &c.previousButtonLeadingSpace, &c.previousNextButtonSpacing, &c.previousNextButtonBracketLeadingSpace,
          &c.previousNextButtonBracketWidth, &c.previousNextButtonBracketHeight, &c.bpmAreaLeadingSpace, &c.bpmAreaWidth,
          &c.tempoHeaderHeight, &c.tempoHeaderWidth, &c.tempoValueHeight, &c.tempoValueWidth, &c.tempoValueAlignCenterY,
          &c.tapTempoHeight, &c.tapTempoAlignCenterY, &c.tempoBracketTrailingSpace, &c.tempoBracketWidth,
          &c.tempoDialogBracketHeight, &c.tempoDialogTop, &c.tempoDialogHeight, &c.undoButtonLeadingSpace, &c.undoButtonWidth, &c.undoButtonHeight,
          &c.undoButtonAlignCenterY, &c.undoRedoButtonSpacing, &c.undoRedoButtonBracketLeadingSpace,
          &c.undoRedoButtonBracketWidth, &c.settingsButtonBracketLeadingSpace, &c.tooltipAreaTop, &c.tooltipAreaWidth,
          &c.tooltipAreaHeight})
        *constraint = std::make_shared<platform::ui::LayoutConstraint>();
    // Matches the starting frame; the constraint pass overwrites it with the toolbar's computed
    // height.
    c.toolbarHeight->setConstant(72);
    // Leaves the entry field 30 high, as layout takes 14 off the dialog's height.
    c.tempoDialogHeight->setConstant(44);
    // Measured from the bar's bottom edge, and it reads the height back, so that must be set
    // first. With height 44 the closed dialog's lower edge lies kDialogOverlap above the bar's
    // bottom.
    c.tempoDialogTop->setConstant(-(ZVTapTempoButton::kDialogOverlap + c.tempoDialogHeight->constant()));

    // Woken only now, so that outlets and constraints are in place for whatever waking does.
    toolbar->awakeFromNib();
    return toolbar;
}
