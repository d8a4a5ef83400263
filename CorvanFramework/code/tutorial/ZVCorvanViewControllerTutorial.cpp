// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen's tutorial: the steps panel and begin panel embedded over the screen, the notice
// shown instead inside a plug-in host, and the screen's answers to the panels.

#include <algorithm>

#include "Vizer.h"
#include "ZVCorvanViewController.h"
#include "ZVDevice.h"
#include "ZVPanelColours.h"
#include "ZVSettingsControls.h"
#include "ZVTutorialDescription.h"
#include "ZVTutorialStepsView.h"
#include "ui/views/LabelView.h"

namespace {

// The screen as the tutorial panels see it; held weakly, so a panel outliving the screen finds
// nothing to drive.
class ZVCorvanTutorialHost : public ZVTutorialHost {
public:
    // Each call locks the screen afresh and falls back to an empty, null or zero answer, or does
    // nothing, once the screen is gone.
    explicit ZVCorvanTutorialHost(std::weak_ptr<ZVCorvanViewController> screen) : screen_(std::move(screen)) {}

    std::string currentPresetName() override {
        Vizer* vizer = engine();
        return vizer ? vizer->getCurrentPresetName() : std::string();
    }
    std::string currentDescription() override {
        Vizer* vizer = engine();
        return vizer ? vizer->getCurrentDescription() : std::string();
    }
    // The fallback is the null rectangle, which differs from an empty rectangle at the origin: it
    // stands for no area at all.
    CGRect findFocusArea(const std::string& key) override {
        auto screen = screen_.lock();
        return screen ? screen->findFocusArea(key) : CGRectNull;
    }
    ZVHighlightArea findHighlightArea(const std::string& key) override {
        auto screen = screen_.lock();
        return screen ? screen->findHighlightArea(key) : ZVHighlightArea(CGRectNull, false);
    }
    std::shared_ptr<ZVObscuredAreaWidget> tutorialFocusWidget() override {
        auto screen = screen_.lock();
        return screen ? screen->tutorialFocusWidget() : nullptr;
    }
    std::shared_ptr<ZVHighlightedAreaWidget> tutorialHighlightWidget() override {
        auto screen = screen_.lock();
        return screen ? screen->tutorialHighlightWidget() : nullptr;
    }
    double visibleToolbarHeight() override {
        auto screen = screen_.lock();
        return screen ? screen->visibleToolbarHeight() : 0;
    }
    void hidePresets() override {
        if (auto screen = screen_.lock()) screen->hidePresets();
    }
    void setTransparentWires(bool transparent) override {
        if (auto screen = screen_.lock()) screen->setTransparentWires(transparent);
    }
    void resetContentOffset() override {
        if (auto screen = screen_.lock()) screen->resetContentOffset();
    }
    void setZoomScaleMinimum() override {
        if (auto screen = screen_.lock()) screen->setZoomScaleMinimum();
    }
    void bringAreaIntoView(const std::vector<CGRect>& choices) override {
        if (auto screen = screen_.lock()) screen->bringAreaIntoView(choices);
    }
    CGSize visibleAreaSize() override {
        auto screen = screen_.lock();
        return screen ? screen->visibleAreaSize() : CGSize{};
    }
    std::weak_ptr<ZVWidgetIntegrationProtocol> widgetIntegration() override {
        // The lock is only temporary: the result is turned back into a weak pointer, so the caller
        // gains no ownership of the screen. If the screen is gone, the pointer is empty.
        return std::static_pointer_cast<ZVWidgetIntegrationProtocol>(screen_.lock());
    }

private:
    // Null both when the screen is gone and when it has no engine, so callers need a single check.
    Vizer* engine() {
        auto screen = screen_.lock();
        return screen ? screen->engine() : nullptr;
    }
    // The screen's view tree holds the steps panel, which is given this host. A strong pointer
    // here could close a ring that keeps the screen alive.
    std::weak_ptr<ZVCorvanViewController> screen_;
};

// The notice a plug-in shows for a tutorial preset: centred in its superview on every layout pass.
class ZVTutorialStandaloneNotice : public platform::ui::ViewNode {
public:
    static constexpr double kWidth = 420, kHeight = 150;
    void layoutSubviews() override {
        // Without a superview the frame stays as it is, and the children are still placed within
        // the current bounds.
        if (const ViewNode* parent = superview()) {
            const platform::ui::Rect area = parent->bounds();
            // Keeps at least 8 free on each side: in a parent 390 wide the notice is 374 wide at x
            // = 8, while in one 1000 wide it is 420 wide at x = 290. The height stays at 150
            // whatever the parent's size.
            const double width = std::min(kWidth, area.width - 16);
            setFrame(platform::ui::Rect{{(area.width - width) / 2, (area.height - kHeight) / 2}, width, kHeight});
        }
        // Read after setFrame, so the children follow the new width in the same pass. The label
        // ends at 86 and the button runs from 94 to 134, leaving 16 below it.
        const double width = bounds().width;
        if (label) label->setFrame(platform::ui::Rect{{20, 16}, width - 40, 70});
        if (button) button->setFrame(platform::ui::Rect{{(width - 120) / 2, kHeight - 56}, 120, 40});
    }
    // Filled in by embedTutorialSteps, which also adds both as subviews. Layout checks them for
    // null because the notice exists before they do.
    std::shared_ptr<platform::ui::LabelView> label;
    std::shared_ptr<ZVSettingsButton> button;
};

}  // namespace

// Adds three views in stacking order: the steps panel, the begin panel above it, then the notice
// above both. The screen must already be owned by a shared pointer, because self() is handed to
// the host and to the button's action.
void ZVCorvanViewController::embedTutorialSteps() {
    // Makes a repeated call harmless: without it a second set of panels would be stacked over the
    // first.
    if (parts_.tutorialSteps) return;
    std::shared_ptr<ZVTutorialStepsView> steps =
        ZVTutorialStepsView::loadFromInterfaceDescription(std::make_shared<ZVCorvanTutorialHost>(self()));
    // Over the toolbar and the panels: the steps panel covers the toolbar while a tutorial runs.
    view()->addSubview(steps);
    view()->addSubview(steps->beginTutorialPanel());
    parts_.tutorialSteps = steps;

    if (parts_.tutorialStandalone) return;
    auto notice = std::make_shared<ZVTutorialStandaloneNotice>();
    notice->setBackgroundColor(platform::ui::Color{0.067, 0.067, 0.075, 0.97});
    notice->setBorderWidth(1);
    notice->setBorderColor(ZVPanelColours::border);
    notice->setCornerRadius(6);
    notice->label = std::make_shared<platform::ui::LabelView>();
    // Zero means no limit on lines, so the sentence can wrap when the notice is narrow.
    notice->label->setNumberOfLines(0);
    notice->label->setTextAlignment(platform::ui::TextAlignment::Center);
    notice->label->setFont(platform::ui::Font::namedOrFallback("TradeGothicLTCom-Cn18", 16));
    notice->label->setTextColor(platform::ui::Color{1, 1, 1, 0.8});
    const std::string product = ZVDevice::displayName().empty() ? std::string("the program") : ZVDevice::displayName();
    notice->label->setText("This preset holds a tutorial. Tutorials run in the standalone " + product + " only.");
    notice->addSubview(notice->label);
    // The empty frame is enough, as the notice's layoutSubviews places the button.
    notice->button = ZVSettingsButton::fromNib(platform::ui::Rect{}, "OK");
    // The button lives in the screen's own view tree, so an action holding the screen strongly
    // would keep both alive for good.
    std::weak_ptr<ZVCorvanViewController> weak = self();
    notice->button->addTarget(platform::ui::ControlEvent::touchUpInside, [weak](platform::ui::Control&) {
        if (auto screen = weak.lock()) screen->tutorialStandalonePressed();
    });
    notice->addSubview(notice->button);
    // Starts hidden, so embedding alone shows nothing; pressing OK returns it to this state.
    notice->setHidden(true);
    view()->addSubview(notice);
    parts_.tutorialStandalone = notice;
}

// Judged by the current preset's description, not by its name. Without an engine the answer is
// false.
bool ZVCorvanViewController::isPresetTutorial() {
    Vizer* vizer = engine();
    return vizer && ZVTutorialIsTutorialDescription(vizer->getCurrentDescription());
}

// Only hides the notice, which stays in the view tree and can be shown again without being
// rebuilt. Does nothing if it was not embedded yet.
void ZVCorvanViewController::tutorialStandalonePressed() {
    if (parts_.tutorialStandalone) parts_.tutorialStandalone->setHidden(true);
}
