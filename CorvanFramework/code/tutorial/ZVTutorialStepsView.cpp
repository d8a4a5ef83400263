// SPDX-License-Identifier: GPL-3.0-or-later
// The tutorial's steps panel and begin panel: set-up from the preset's description, navigation,
// heights and the focus hints.

#include "ZVTutorialStepsView.h"

#include <algorithm>
#include <cmath>

#include "ZVAppEvents.h"
#include "ZVCloseButton.h"
#include "ZVDevice.h"
#include "ZVFixedColorWidget.h"
#include "ZVImageWidget.h"
#include "ZVLog.h"
#include "ZVToolbarButtons.h"
#include "ZVTutorialDescription.h"
#include "foundation/MainQueue.h"
#include "ui/text/Label.h"
#include "ui/views/LabelView.h"
#include "ui/views/LayoutConstraint.h"
#include "ui/views/ProgressView.h"
#include "ui/views/TextView.h"

using platform::ui::LayoutConstraint;
using platform::ui::ViewNode;

namespace {

CGRect tutorialIntersection(const CGRect& a, const CGRect& b) {
    const double left = std::max(a.origin.x, b.origin.x), top = std::max(a.origin.y, b.origin.y);
    const double right = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const double bottom = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
    if (!(right > left) || !(bottom > top)) return CGRectNull;
    return CGRectMake(left, top, right - left, bottom - top);
}

CGPoint tutorialCentre(const CGRect& r) { return CGPoint{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}; }

// Device types 6 to 11: the tall iPhones.
bool tutorialTallPhone(ZVDeviceType type) { return type >= ZVDeviceTypes::iPhoneX && type <= ZVDeviceTypes::iPhone12Max; }

}  // namespace

ZVTutorialStepsView::ZVTutorialStepsView() = default;
ZVTutorialStepsView::~ZVTutorialStepsView() = default;

void ZVTutorialStepsView::awakeFromNib() {
    if (auto height = outlets_.tutorialPanelHeight.lock()) height->setConstant(host_ ? host_->visibleToolbarHeight() : 0);
    if (auto progress = outlets_.stepsProgress.lock()) progress->setAlpha(0.3);
    currentStep_ = 0;
    steps_.clear();
    focusHints_.clear();
    expanded_ = false;
}

void ZVTutorialStepsView::logEvent(const std::string& event) const {
    if (logEvent_)
        logEvent_(event);
    else
        ZVAppEvents::logTutorialPresetEvent(event);
}

double ZVTutorialStepsView::constant(const std::weak_ptr<LayoutConstraint>& constraint) const {
    auto c = constraint.lock();
    return c ? c->constant() : 0;
}

// ---- set-up

bool ZVTutorialStepsView::isPresetTutorial() {
    return host_ && ZVTutorialIsTutorialDescription(host_->currentDescription());
}

void ZVTutorialStepsView::setupTutorial() {
    // A tutorial that was running drew the cables transparent; the new set-up starts from opaque
    // cables again (closing would have restored them).
    const bool wasRunning = !isHidden();
    setHidden(true);
    std::shared_ptr<ZVObscuredAreaWidget> focus = host_ ? host_->tutorialFocusWidget() : nullptr;
    std::shared_ptr<ZVHighlightedAreaWidget> highlight = host_ ? host_->tutorialHighlightWidget() : nullptr;
    if (focus) focus->clearAreas();
    if (highlight) highlight->clearAreas();
    if (wasRunning && host_) host_->setTransparentWires(false);

    std::string refused;
    const std::optional<ZVTutorialDescription> description =
        host_ ? ZVTutorialParseDescription(host_->currentDescription(), &refused) : std::nullopt;
    if (!refused.empty())
        zvLog("Not opening the tutorial of \"%s\": %s", host_->currentPresetName().c_str(), refused.c_str());
    if (!description) {
        hideBeginTutorialPanel();
        closeTutorialSteps();
        return;
    }
    clearTutorial();
    if (auto title = outlets_.beginTutorialTitle.lock()) title->setText(host_->currentPresetName());
    if (auto text = outlets_.beginTutorialText.lock()) {
        text->setText(description->introduction);
        text->setFont(platform::ui::Font::namedOrFallback("TradeGothicLTCom-Cn18", 17));
        text->setTextColor(platform::ui::Color{1, 1, 1, 0.64});
    }
    for (const ZVTutorialStepLine& line : description->steps) addStepWithText(line.text, line.keys);

    host_->hidePresets();
    if (auto begin = outlets_.beginTutorialPanel.lock()) {
        placeBeginPanel();
        begin->setAlpha(0);
        begin->setHidden(false);
        ViewNode::animate(kBeginFadeSeconds, [begin] { begin->setAlpha(1); });
    }
}

void ZVTutorialStepsView::clearTutorial() {
    currentStep_ = 0;
    steps_.clear();
    if (auto previous = outlets_.previousButton.lock()) previous->setEnabled(false);
    if (auto next = outlets_.nextButton.lock()) next->setEnabled(false);
    if (auto progress = outlets_.stepsProgress.lock()) progress->setProgress(0);
}

void ZVTutorialStepsView::addStepWithText(const std::string& text, const std::vector<std::string>& keys) {
    std::vector<CGRect> focusAreas;
    std::vector<std::shared_ptr<ZVHighlightArea>> highlightAreas;
    // A key is tried as a section first: anything the section look-up finds is a focus area.
    for (const std::string& key : keys) {
        if (!host_) break;
        const CGRect section = host_->findFocusArea(key);
        if (!CGRectIsEmpty(section)) {
            focusAreas.push_back(section);
            continue;
        }
        const ZVHighlightArea control = host_->findHighlightArea(key);
        if (!CGRectIsEmpty(control.frame())) highlightAreas.push_back(std::make_shared<ZVHighlightArea>(control));
    }
    steps_.push_back(std::make_shared<StepDetails>(text, std::move(focusAreas), std::move(highlightAreas)));
}

// ---- running

void ZVTutorialStepsView::startTutorial() {
    logEvent("Started");
    hideBeginTutorialPanel();
    resetHeight();
    showCurrentStep();
    setAlpha(1);
    setHidden(false);
    layoutIfNeeded();
    if (!host_) return;
    host_->setTransparentWires(true);
    host_->resetContentOffset();
    host_->setZoomScaleMinimum();
    // The first step's areas may lie beyond the corner the panel went back to.
    bringCurrentStepIntoView();
}

void ZVTutorialStepsView::bringCurrentStepIntoView() {
    if (!host_ || currentStep_ < 0 || currentStep_ >= static_cast<int32_t>(steps_.size())) return;
    const StepDetails& step = *steps_[static_cast<size_t>(currentStep_)];
    // The sections the step focuses on, else the controls it points at: the shade and the arrows
    // are drawn where the panel is, and a step showing neither told the user nothing.
    // Best the sections with their controls, else the controls (the arrows), else the sections
    // from their top left corner.
    auto enclosing = [](const std::vector<CGRect>& areas) {
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (const CGRect& a : areas) {
            if (CGRectIsEmpty(a)) continue;
            minX = std::min(minX, a.origin.x);
            minY = std::min(minY, a.origin.y);
            maxX = std::max(maxX, a.origin.x + a.size.width);
            maxY = std::max(maxY, a.origin.y + a.size.height);
        }
        return minX < maxX && minY < maxY ? CGRectMake(minX, minY, maxX - minX, maxY - minY) : CGRectNull;
    };
    std::vector<CGRect> controls;
    for (const auto& area : step.highlightAreas()) controls.push_back(area->frame());
    const CGRect sections = enclosing(step.focusAreas()), pointedAt = enclosing(controls);
    if (CGRectIsEmpty(sections) && CGRectIsEmpty(pointedAt)) return;
    std::vector<CGRect> choices{enclosing({sections, pointedAt})};
    // Sections larger than the view whose first screenful holds every control: read from their
    // start, as the step before left them or not (an area exactly the view's size is shown from
    // its start). A step's view is then its own, not a centring that depends on where the last
    // step left the panel.
    const CGSize room = host_->visibleAreaSize();
    if (!CGRectIsEmpty(sections) && !CGRectIsEmpty(pointedAt) && room.width > 0 && room.height > 0) {
        constexpr double kWithin = 1 - 1e-9;  // fits after the host's own unit conversion
        const CGRect first =
            CGRectMake(sections.origin.x, sections.origin.y, std::min(sections.size.width, room.width * kWithin),
                       std::min(sections.size.height, room.height * kWithin));
        const bool holdsControls = pointedAt.origin.x >= first.origin.x && pointedAt.origin.y >= first.origin.y &&
                                   pointedAt.origin.x + pointedAt.size.width <= first.origin.x + first.size.width &&
                                   pointedAt.origin.y + pointedAt.size.height <= first.origin.y + first.size.height;
        if (holdsControls) choices.push_back(first);
    }
    choices.push_back(pointedAt);
    // When nothing fits, the controls from their start (what the step names shows), else the
    // sections from their top left.
    choices.push_back(CGRectIsEmpty(pointedAt) ? sections : pointedAt);
    host_->bringAreaIntoView(choices);
}

void ZVTutorialStepsView::showCurrentStep() {
    const auto count = static_cast<int32_t>(steps_.size());
    if (currentStep_ < 0 || currentStep_ >= count) return;
    const StepDetails& step = *steps_[static_cast<size_t>(currentStep_)];
    auto previous = outlets_.previousButton.lock();
    auto next = outlets_.nextButton.lock();
    if (previous) previous->setEnabled(currentStep_ > 0);
    const bool last = currentStep_ >= count - 1;
    if (next) next->setEnabled(!last);
    if (last) logEvent("Finished");
    if (auto label = outlets_.textPanel.lock()) label->setText(step.text());

    // The layout keeps the two widgets hidden until a tutorial draws on them.
    if (std::shared_ptr<ZVObscuredAreaWidget> focus = host_ ? host_->tutorialFocusWidget() : nullptr) {
        focus->clearAreas();
        for (const CGRect& area : step.focusAreas()) focus->addFocusArea(area);
        focus->setHidden(false);
    }
    if (std::shared_ptr<ZVHighlightedAreaWidget> highlight = host_ ? host_->tutorialHighlightWidget() : nullptr) {
        highlight->clearAreas();
        for (const auto& area : step.highlightAreas()) highlight->addHighlightArea(area);
        highlight->setHidden(false);
    }

    if (expanded_) {
        const double height = std::max(host_ ? host_->visibleToolbarHeight() : 0, calculateIdealPanelHeight());
        std::weak_ptr<ZVTutorialStepsView> weak = weak_from_this();
        platform::MainQueue::shared().async([weak, height] {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->outlets_.tutorialPanelHeight.lock()) c->setConstant(height);
            self->setNeedsLayout();
            self->layoutIfNeeded();
        });
    }
    // With a single step there is no way to go: the bar stays empty rather than dividing by 0.
    const float progress = count > 1 ? static_cast<float>(currentStep_) / static_cast<float>(count - 1) : 0.0f;
    if (auto bar = outlets_.stepsProgress.lock()) bar->setProgress(progress);
    setNeedsLayout();
    bringCurrentStepIntoView();
}

void ZVTutorialStepsView::previousStep() {
    currentStep_ = currentStep_ > 1 ? currentStep_ - 1 : 0;
    showCurrentStep();
}

void ZVTutorialStepsView::nextStep() {
    currentStep_ = std::min(static_cast<int32_t>(steps_.size()) - 1, currentStep_ + 1);
    showCurrentStep();
}

std::vector<CGRect> ZVTutorialStepsView::currentlyFocusedRects() const {
    if (isHidden() || currentStep_ < 0 || currentStep_ >= static_cast<int32_t>(steps_.size())) return {};
    return steps_[static_cast<size_t>(currentStep_)]->focusAreas();
}

// ---- heights

double ZVTutorialStepsView::calculateIdealPanelHeight() {
    auto label = outlets_.textPanel.lock();
    if (!label) return 0;
    const platform::ui::TextSize size = platform::ui::measureText(platform::ui::AttributedString(label->text()), label->font(),
                                                                  platform::ui::ParagraphStyle{}, label->frame().width, 1e7);
    const bool tall = ZVDevice::iPhone() && ZVDevice::portrait() && tutorialTallPhone(ZVDevice::type());
    return size.height + (tall ? 70 : 20);
}

void ZVTutorialStepsView::setPanelHeight(double height) {
    if (auto c = outlets_.tutorialPanelHeight.lock()) c->setConstant(height);
    Rect f = frame();
    f.height = height;
    setFrame(f);
    setNeedsLayout();
    layoutIfNeeded();
}

void ZVTutorialStepsView::toggleFullText() {
    const double ideal = calculateIdealPanelHeight();
    const double toolbar = host_ ? host_->visibleToolbarHeight() : 0;
    if (!(ideal > toolbar)) return;
    std::weak_ptr<ZVTutorialStepsView> weak = weak_from_this();
    const bool open = !expanded_;
    ViewNode::animate(
        kToggleSeconds, [this, open, ideal, toolbar] { setPanelHeight(open ? ideal : toolbar); },
        [weak, open](bool) {
            if (auto self = weak.lock()) self->expanded_ = open;
        });
}

void ZVTutorialStepsView::resetHeight() {
    if (auto c = outlets_.tutorialPanelHeight.lock()) c->setConstant(host_ ? host_->visibleToolbarHeight() : 0);
    expanded_ = false;
    setNeedsLayout();
}

// ---- closing

void ZVTutorialStepsView::hideBeginTutorialPanel() {
    auto begin = outlets_.beginTutorialPanel.lock();
    if (!begin) return;
    std::weak_ptr<ViewNode> weak = begin;
    ViewNode::animate(
        kBeginFadeSeconds, [begin] { begin->setAlpha(0); },
        [weak](bool finished) {
            // A fade cut short by a new set-up leaves the panel shown.
            if (auto panel = weak.lock(); panel && finished) panel->setHidden(true);
        });
}

void ZVTutorialStepsView::closeBeginTutorialPanel() { hideBeginTutorialPanel(); }

void ZVTutorialStepsView::dismissTutorial() {
    auto begin = outlets_.beginTutorialPanel.lock();
    const bool offered = begin && !begin->isHidden();
    if (!offered && isHidden()) return;
    // At once, not faded: START TUTORIAL must not stay pressable over the new patch.
    if (begin) {
        begin->setHidden(true);
        begin->setAlpha(0);
    }
    if (!isHidden()) closeTutorialSteps();
    clearTutorial();
}

void ZVTutorialStepsView::closeTutorialSteps() {
    if (host_) {
        host_->setTransparentWires(false);
        // Back to hidden, as the layout has them until a tutorial draws on them.
        if (auto focus = host_->tutorialFocusWidget()) {
            focus->clearAreas();
            focus->setHidden(true);
        }
        if (auto highlight = host_->tutorialHighlightWidget()) {
            highlight->clearAreas();
            highlight->setHidden(true);
        }
    }
    if (isHidden()) return;
    std::weak_ptr<ZVTutorialStepsView> weak = weak_from_this();
    ViewNode::animate(
        kCloseFadeSeconds, [this] { setAlpha(0); },
        [weak](bool finished) {
            // A fade cut short by a new start leaves the panel shown.
            if (auto self = weak.lock(); self && finished) self->setHidden(true);
        });
}

// ---- focus hints

void ZVTutorialStepsView::removeFocusHints() {
    for (const auto& hint : focusHints_) {
        hint->setHidden(true);
        hint->removeFromSuperwidget();
    }
    focusHints_.clear();
}

void ZVTutorialStepsView::drawHighlights(ZVWidget* modularWidget, ZVMetalViewRenderer* renderer, const CGRect& contentRect) {
    if (isHidden()) {
        if (!focusHints_.empty()) removeFocusHints();
        return;
    }
    // The screen changed its size (a rotation, a resized window): the panel starts again from the
    // toolbar's height at the new width.
    if (const ViewNode* parent = superview(); parent && parent->bounds().width != frame().width) {
        resetHeight();
        layoutIfNeeded();
    }
    const double scale = ZVDevice::renderScale();
    const CGRect visible = CGRectMake(contentRect.origin.x * scale, contentRect.origin.y * scale, contentRect.size.width * scale,
                                      contentRect.size.height * scale);
    const double minX = visible.origin.x, minY = visible.origin.y;
    const double maxX = minX + visible.size.width, maxY = minY + visible.size.height;
    struct Edge {
        CGLine line;
        double dx, dy;
    };
    // Top, right, bottom, left; the offsets put the hint's centre just outside the edge.
    const Edge edges[] = {
        {CGLineMake({minX, minY}, {maxX, minY}), -200, -250},
        {CGLineMake({maxX, minY}, {maxX, maxY}), -120, -200},
        {CGLineMake({minX, maxY}, {maxX, maxY}), -200, -120},
        {CGLineMake({minX, minY}, {minX, maxY}), -280, -200},
    };

    const std::vector<CGRect> areas = currentlyFocusedRects();
    while (modularWidget && focusHints_.size() < areas.size()) {
        auto hint = ZVImageWidget::create(ZVAttributes{{"imageName", std::string(kFocusHintImage)}}, renderer,
                                          host_ ? host_->widgetIntegration() : std::weak_ptr<ZVWidgetIntegrationProtocol>{});
        if (!hint) break;
        // A hint at the screen's edge lies over controls: it points, the controls keep the touches.
        hint->setUserInteractionEnabled(false);
        modularWidget->addSubWidget(hint);
        hint->configure(renderer);
        focusHints_.push_back(hint);
    }

    size_t placed = 0;
    const CGPoint centre = tutorialCentre(visible);
    for (const CGRect& area : areas) {
        const CGRect inView = tutorialIntersection(area, visible);
        const bool none = CGRectIsEmpty(inView);
        const double extent = none ? 0 : std::min(inView.size.width, inView.size.height);
        if (!none && extent >= kFocusHintFullView) continue;
        const CGLine toward = CGLineMake(centre, tutorialCentre(area));
        const Edge* crossed = nullptr;
        CGPoint at{};
        for (const Edge& edge : edges) {
            at = CGLinesIntersectAtPoint(toward, edge.line);
            if (!std::isinf(at.x) && !std::isinf(at.y)) {
                crossed = &edge;
                break;
            }
        }
        // The section's centre is in view: it needs no pointer.
        if (!crossed || placed >= focusHints_.size()) continue;
        ZVImageWidget& hint = *focusHints_[placed++];
        hint.setFrame(CGRectMake(at.x + crossed->dx, at.y + crossed->dy, kFocusHintSize, kFocusHintSize));
        hint.setAlpha(1.0f - std::min(static_cast<float>(extent) / static_cast<float>(kFocusHintFullView), 1.0f));
        hint.setHidden(false);
    }
    for (size_t i = placed; i < focusHints_.size(); ++i) focusHints_[i]->setHidden(true);
}
