// SPDX-License-Identifier: GPL-3.0-or-later
// The silence warning icon and its dialog, and the two busy spinners of the main screen, made as
// the screen's interface would make them when the embedding code brought none.

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "Graph.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVMetalView.h"
#include "ZVSilenceWarning.h"
#include "ZVToolbar.h"
#include "ui/canvas/Canvas.h"
#include "ui/text/Font.h"
#include "ui/views/ActivityIndicatorView.h"
#include "ui/views/Button.h"
#include "ui/views/LabelView.h"
#include "ui/views/ViewNode.h"

namespace {

using platform::ui::Point;
using platform::ui::Rect;

// A view that takes its place each time it is shown, so it follows the layout of the moment
// without a hook in the screen's layout pass.
template <class Base>
class PlacedWhenShown : public Base {
public:
    std::function<Rect()> place;
    void setHidden(bool hidden) override {
        if (!hidden && place) this->setFrame(place());
        Base::setHidden(hidden);
    }
};

// A small amber warning triangle with an exclamation mark.
class SilenceWarningIcon final : public PlacedWhenShown<platform::ui::Button> {
public:
    void draw(platform::ui::Canvas& canvas, Rect) override {
        const Rect b = this->bounds();
        const double inset = 2;
        canvas.save();
        canvas.beginPath();
        canvas.moveTo(Point{b.width / 2, inset});
        canvas.lineTo(Point{b.width - inset, b.height - inset});
        canvas.lineTo(Point{inset, b.height - inset});
        canvas.closePath();
        canvas.setFillColor(platform::Colour{1.0, 0.72, 0.1, 1.0});
        canvas.fillPath();
        canvas.setStrokeColor(platform::Colour{0.15, 0.1, 0.0, 1.0});
        canvas.setLineWidth(1.5);
        canvas.strokePath();
        // The mark: a bar and a dot.
        canvas.setFillColor(platform::Colour{0.1, 0.07, 0.0, 1.0});
        const double barWidth = b.width * 0.11;
        canvas.fillRect(Rect{{(b.width - barWidth) / 2, b.height * 0.33}, barWidth, b.height * 0.33});
        canvas.beginPath();
        canvas.addArc(Point{b.width / 2, b.height * 0.78}, barWidth * 0.65, 0, 6.283185307179586, false);
        canvas.fillPath();
        canvas.restore();
    }
};

constexpr double kWarningIconWidth = 36, kWarningIconHeight = 32, kWarningIconInset = 10;
constexpr double kWarningIconSmallest = 18, kWarningIconMargin = 4;

}  // namespace

// The icon centred in the toolbar's free stretch, smaller when the stretch is narrow, never over
// its neighbours (the tempo readout, the undo key): in a stretch too narrow for a legible
// triangle it takes no room at all.
Rect silenceIconInSlot(const Rect& slot) {
    const double room = std::min(slot.width - 2 * kWarningIconMargin, slot.height - 2 * kWarningIconMargin);
    const double scale = std::min(1.0, room / kWarningIconWidth);
    const double width = std::floor(kWarningIconWidth * scale), height = std::floor(kWarningIconHeight * scale);
    if (width < kWarningIconSmallest)
        return Rect{{slot.origin.x + slot.width / 2, slot.origin.y + slot.height / 2}, 0, 0};
    return Rect{
        {std::floor(slot.origin.x + (slot.width - width) / 2), std::floor(slot.origin.y + (slot.height - height) / 2)},
        width,
        height};
}

namespace {
constexpr double kSilenceDialogWidth = 420, kSilenceDialogHeight = 210;
constexpr double kBusySpinnerSize = 64;

}  // namespace

SilenceWords silenceWords(SilenceWarning kind) {
    if (kind == SilenceWarning::SilentInput)
        return {"Input, but no output",
                "Sound reaches the patch at its input, but none leaves its output. Check that a cable leads from "
                "a FROM jack of the AUDIO BRIDGE through the modules to the output amplifier, and that the "
                "amplifier's level is up."};
    return {"No sound",
            "The patch makes no sound at its output. Check that a cable leads from a sound source through the "
            "output amplifier to the output, and that the amplifier opens: hold a key so that an envelope or "
            "gate opens it, or turn its level up."};
}

namespace {
constexpr const char* kSilenceDialogFont = "TradeGothicLTCom-Cn18";
constexpr const char* kSilenceDialogTitleFont = "TradeGothicLTCom-BdCn20";

}  // namespace

void ZVCorvanViewController::embedStatusViews() {
    std::shared_ptr<ZVCorvanViewController> screen = self();
    std::weak_ptr<ZVCorvanViewController> weak = screen;
    platform::ui::ViewNode& root = *view();
    std::weak_ptr<platform::ui::ViewNode> weakRoot = view();
    auto centred = [weakRoot](double width, double height) {
        return [weakRoot, width, height] {
            const auto r = weakRoot.lock();
            const Rect f = r ? r->frame() : Rect{};
            return Rect{{(f.width - width) / 2, (f.height - height) / 2}, width, height};
        };
    };
    // Under the toolbar and the overlays put above it, over the panel.
    auto insertUnderToolbar = [&root, this](const std::shared_ptr<platform::ui::ViewNode>& v) {
        const auto& below = root.subviews();
        auto at = std::find(below.begin(), below.end(), parts_.toolbarView);
        if (at == below.end()) {
            root.addSubview(v);
        } else if (at == below.begin()) {
            root.addSubview(v);
            root.sendSubviewToBack(v.get());
        } else {
            root.insertSubviewAbove(v, std::prev(at)->get());
        }
    };

    // The silence warning views, unless the embedding code attached them.
    if (!warningIcon_ && !silenceWarningDialog_) {
        auto icon = std::make_shared<SilenceWarningIcon>();
        // At the panel's leading edge just below the toolbar: the panel's frame already leaves
        // out the sidebar on whichever side it stands.
        icon->place = [weak] {
            CGRect panel{};
            if (auto s = weak.lock()) {
                if (auto metal = s->metalView()) panel = metal->customFrame();
            }
            return Rect{{panel.origin.x + kWarningIconInset, panel.origin.y + kWarningIconInset}, kWarningIconWidth,
                        kWarningIconHeight};
        };
        // On the desktop it stands in the toolbar's free stretch after the tempo, where it covers
        // nothing of the panel.
        auto toolbar = std::dynamic_pointer_cast<ZVToolbar>(parts_.toolbarView);
        if (toolbar && ZVDevice::type() == ZVDeviceTypes::Mac) {
            std::weak_ptr<ZVToolbar> weakToolbar = toolbar;
            icon->place = [weakToolbar] {
                const auto bar = weakToolbar.lock();
                const Rect slot = bar ? bar->statusSlot() : Rect{};
                return silenceIconInSlot(slot);
            };
        }
        icon->setFrame(icon->place());
        icon->setHidden(true);
        icon->addTarget(platform::ui::ControlEvent::touchUpInside, [weak](platform::ui::Control&) {
            if (auto s = weak.lock()) s->silenceWarningIconPressed();
        });

        auto dialog = std::make_shared<PlacedWhenShown<platform::ui::ViewNode>>();
        dialog->place = centred(kSilenceDialogWidth, kSilenceDialogHeight);
        dialog->setFrame(dialog->place());
        dialog->setBackgroundColor(platform::Colour{0.12, 0.12, 0.13, 0.96});
        dialog->setCornerRadius(8);
        // Set off from the dark panel beneath.
        dialog->setBorderWidth(1);
        dialog->setBorderColor(platform::Colour{1.0, 0.72, 0.1, 0.6});
        auto title = std::make_shared<platform::ui::LabelView>(Rect{{20, 14}, kSilenceDialogWidth - 40, 30});
        title->setFont(platform::ui::Font::namedOrFallback(kSilenceDialogTitleFont, 20));
        title->setTextColor(platform::Colour{1.0, 0.72, 0.1, 1.0});
        dialog->addSubview(title);
        auto text = std::make_shared<platform::ui::LabelView>(Rect{{20, 48}, kSilenceDialogWidth - 40, 100});
        std::weak_ptr<platform::ui::LabelView> weakTitle = title, weakText = text;
        sayWhySilent_ = [weakTitle, weakText](SilenceWarning kind) {
            const SilenceWords words = silenceWords(kind);
            if (auto t = weakTitle.lock()) t->setText(words.title);
            if (auto t = weakText.lock()) t->setText(words.text);
        };
        sayWhySilent_(SilenceWarning::Silent);
        text->setFont(platform::ui::Font::namedOrFallback(kSilenceDialogFont, 16));
        text->setTextColor(platform::Colour::white());
        text->setNumberOfLines(0);
        dialog->addSubview(text);
        auto close = std::make_shared<platform::ui::Button>(
            Rect{{(kSilenceDialogWidth - 110) / 2, kSilenceDialogHeight - 50}, 110, 34});
        close->setTitle("Close");
        close->setTitleColor(platform::Colour::white());
        close->setTitleFont(platform::ui::Font::namedOrFallback(kSilenceDialogTitleFont, 17));
        close->setBackgroundColor(platform::Colour{0.3, 0.3, 0.32, 1.0});
        close->setCornerRadius(6);
        close->addTarget(platform::ui::ControlEvent::touchUpInside, [weak](platform::ui::Control&) {
            if (auto s = weak.lock()) s->hideSilenceWarningDialog();
        });
        dialog->addSubview(close);
        dialog->setHidden(true);

        if (auto toolbar = std::dynamic_pointer_cast<ZVToolbar>(parts_.toolbarView); toolbar && ZVDevice::type() == ZVDeviceTypes::Mac)
            toolbar->addSubview(icon);
        else
            insertUnderToolbar(icon);
        insertUnderToolbar(dialog);
        setSilenceWarningViews(icon, dialog);
    }

    // The busy spinners, above everything, centred, hidden until the screen uses them.
    auto spinner = [&](std::shared_ptr<platform::ui::ActivityIndicatorView>& slot) {
        if (slot) return;
        auto made = std::make_shared<PlacedWhenShown<platform::ui::ActivityIndicatorView>>();
        made->place = centred(kBusySpinnerSize, kBusySpinnerSize);
        made->setFrame(made->place());
        made->setBackgroundColor(platform::Colour{0.0, 0.0, 0.0, 0.55});
        made->setCornerRadius(5);
        made->setHidden(true);
        root.addSubview(made);
        slot = made;
    };
    spinner(parts_.busyIndicator);
    spinner(parts_.metalPreparingBusyIndicator);
}
