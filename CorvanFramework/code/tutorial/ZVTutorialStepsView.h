// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tutorial panels of the main screen. When a tutorial preset has been loaded, a small begin
// panel offers it (the preset's name, the introduction, start and close); once started, the steps
// panel over the top toolbar shows one step at a time (text, previous and next, close, progress),
// while the modular panel shades everything outside the step's sections, marks its controls with
// arrows and shows focus hints at the screen's edges pointing to focused sections scrolled out of
// view. The cables are drawn transparent while a tutorial runs.
//
// The panels are built in code as the screen's interface description would; the steps panel is
// this view, the begin panel a sibling view the screen hosts. Views are placed by hand from the
// constraint constants below on every layout pass. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StepDetails.h"
#include "ZVMainScreenParts.h"
#include "ui/views/ViewNode.h"

namespace platform::ui {
class Button;
class LabelView;
class LayoutConstraint;
class ProgressView;
class TextView;
}  // namespace platform::ui
class ZVCloseButton;
class ZVHighlightedAreaWidget;
class ZVImageWidget;
class ZVNextButton;
class ZVObscuredAreaWidget;
class ZVPreviousButton;
class ZVWidgetIntegrationProtocol;

// What the tutorial panels need of the main screen.
class ZVTutorialHost {
public:
    virtual ~ZVTutorialHost() = default;
    // The current preset as the engine holds it (the description percent-encoded).
    virtual std::string currentPresetName() = 0;
    virtual std::string currentDescription() = 0;
    // The two key look-ups: a section's frame (the null rectangle when none), a control's focus frame.
    virtual CGRect findFocusArea(const std::string& key) = 0;
    virtual ZVHighlightArea findHighlightArea(const std::string& key) = 0;
    // The panel's shading and arrow widgets; none before the panel is built.
    virtual std::shared_ptr<ZVObscuredAreaWidget> tutorialFocusWidget() = 0;
    virtual std::shared_ptr<ZVHighlightedAreaWidget> tutorialHighlightWidget() = 0;
    // 0 while no toolbar is shown.
    virtual double visibleToolbarHeight() = 0;
    virtual void hidePresets() = 0;
    virtual void setTransparentWires(bool transparent) = 0;
    virtual void resetContentOffset() = 0;
    virtual void setZoomScaleMinimum() = 0;
    // Scrolls the panel, at its present zoom, to the first of the areas (panel layout units) that
    // fits in view, or to the top left of the last one when none fits.
    virtual void bringAreaIntoView(const std::vector<CGRect>& choices) = 0;
    // How much of the panel the view shows at its present zoom, in the areas' units.
    virtual CGSize visibleAreaSize() = 0;
    // The integration object of the focus hints.
    virtual std::weak_ptr<ZVWidgetIntegrationProtocol> widgetIntegration() = 0;
};

class ZVTutorialStepsView : public platform::ui::ViewNode,
                            public ZVTutorialSteps,
                            public std::enable_shared_from_this<ZVTutorialStepsView> {
public:
    using Rect = platform::ui::Rect;
    static constexpr double kBeginFadeSeconds = 0.2;
    static constexpr double kCloseFadeSeconds = 0.1;
    static constexpr double kToggleSeconds = 0.4;
    // Focus hints: a hint is drawn while less than this much of a focused section is in view.
    static constexpr double kFocusHintFullView = 220;
    static constexpr double kFocusHintSize = 400;
    static constexpr const char* kFocusHintImage = "focus-hint.png";
    static constexpr const char* kHeaderText = "TUTORIAL";
    static constexpr const char* kStartTitle = "START TUTORIAL";

    // The steps panel and the begin panel with their subviews and constraints, hidden, woken
    // (awakeFromNib) with `host` as the main screen. The caller puts both on the screen.
    static std::shared_ptr<ZVTutorialStepsView> loadFromInterfaceDescription(std::shared_ptr<ZVTutorialHost> host);

    ZVTutorialStepsView();
    ~ZVTutorialStepsView() override;
    void awakeFromNib();

    // ---- the main screen's calls ----
    void drawHighlights(ZVWidget* modularWidget, ZVMetalViewRenderer* renderer, const CGRect& contentRect) override;
    void setupTutorial() override;
    bool isPresetTutorial() override;
    void dismissTutorial() override;
    void resetHeight();
    // The shown step's focus areas while the steps panel is visible, else none.
    std::vector<CGRect> currentlyFocusedRects() const;

    // ---- actions (wired to the buttons) ----
    void closeBeginTutorialPanel();
    void startTutorial();
    void closeTutorialSteps();
    void previousStep();
    void nextStep();
    void toggleFullText();

    // ---- internal operations ----
    void clearTutorial();
    void addStepWithText(const std::string& text, const std::vector<std::string>& keys);
    void showCurrentStep();
    // Scrolls the panel to the shown step's sections, or to its controls when it has none.
    void bringCurrentStepIntoView();
    void hideBeginTutorialPanel();
    double calculateIdealPanelHeight();
    // The per-device constants (the constraint pass), then the views placed from them.
    void updateConstraints();
    void layoutSubviews() override;

    // ---- state ----
    const std::shared_ptr<ZVTutorialHost>& mainVC() const { return host_; }
    int32_t currentStep() const { return currentStep_; }
    const std::vector<std::shared_ptr<StepDetails>>& steps() const { return steps_; }
    bool expanded() const { return expanded_; }
    const std::vector<std::shared_ptr<ZVImageWidget>>& focusHints() const { return focusHints_; }
    // The usage hook ("Started", "Finished"); the app events' by default.
    void setUsageEventLogger(std::function<void(const std::string&)> logger) { logEvent_ = std::move(logger); }

    // ---- outlets ----
    struct Outlets {
        std::weak_ptr<platform::ui::LayoutConstraint> tutorialPanelHeight, textPanelHeight, closeButtonWidth, stepsProgressTop;
        std::weak_ptr<platform::ui::ViewNode> beginTutorialPanel;
        std::weak_ptr<platform::ui::LabelView> beginTutorialTitle;
        std::weak_ptr<platform::ui::TextView> beginTutorialText;
        std::weak_ptr<ZVPreviousButton> previousButton;
        std::weak_ptr<ZVNextButton> nextButton;
        std::weak_ptr<ZVCloseButton> closeButton;
        std::weak_ptr<platform::ui::LabelView> tutorialHeader, textPanel;
        std::weak_ptr<platform::ui::ProgressView> stepsProgress;
        // Not of the description's outlets: the begin panel's buttons and the tap area that
        // opens the full text.
        std::weak_ptr<platform::ui::Button> startButton, toggleTextButton;
        std::weak_ptr<ZVCloseButton> beginCloseButton;
    };
    const Outlets& outlets() const { return outlets_; }
    std::shared_ptr<platform::ui::ViewNode> beginTutorialPanel() const { return outlets_.beginTutorialPanel.lock(); }

private:
    void logEvent(const std::string& event) const;
    void removeFocusHints();
    void placeSteps();
    void placeBeginPanel();
    void setPanelHeight(double height);
    double constant(const std::weak_ptr<platform::ui::LayoutConstraint>& constraint) const;

    std::shared_ptr<ZVTutorialHost> host_;
    int32_t currentStep_ = 0;
    std::vector<std::shared_ptr<StepDetails>> steps_;
    bool expanded_ = false;
    std::vector<std::shared_ptr<ZVImageWidget>> focusHints_;
    Outlets outlets_;
    // The constraints the interface description owns.
    std::vector<std::shared_ptr<platform::ui::LayoutConstraint>> constraints_;
    // Held here until the screen hosts it.
    std::shared_ptr<platform::ui::ViewNode> beginPanel_;
    std::weak_ptr<platform::ui::ViewNode> accentLine_;
    std::weak_ptr<platform::ui::LabelView> beginKicker_;
    std::function<void(const std::string&)> logEvent_;
};
