// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The quick start: a full-screen overlay over the main screen that shows the panel's touch
// gestures, one box per gesture, with its own way to close (and to stay closed at the next start).
//
// makeQuickstartView() builds the overlay's view tree as its interface file would; the overlay
// lays its boxes out by the layout class of the device type. ZVQuickstartPresenter is the main
// screen's quick-start part: it closes the screen's panels, puts one overlay above the toolbar and
// fades it in. Main thread only.

#include <array>
#include <memory>
#include <string>

#include "ZVDevice.h"
#include "ZVMainScreenParts.h"
#include "ui/controllers/ViewController.h"
#include "ui/views/LabelView.h"
#include "ui/views/ViewNode.h"

class ZVCorvanViewController;
class ZVSettingsButton;

// One box of the quick start: a thin light frame with a dark halo all round.
class ZVQuickstartStepView : public platform::ui::ViewNode, public platform::ui::AwakeFromNib {
public:
    using ViewNode::ViewNode;
    void awakeFromNib() override;
    // Keeps the halo's outline: the box grown by 5 points on every side.
    void layoutSubviews() override;
    platform::ui::Rect shadowPath() const { return shadowPath_; }

private:
    platform::ui::Rect shadowPath_;
};

// The sizes of the quick start for a class of screens.
struct ZVQuickstartLayout {
    int columns;
    double boxWidth, boxHeight;
    // The picture's height at the top of its box; its width follows the picture's proportions.
    double pictureHeight;
    double gap;
    double titleSize, headlineSize, textSize;
    double buttonWidth, buttonHeight;
    friend bool operator==(const ZVQuickstartLayout&, const ZVQuickstartLayout&) = default;
};

class ZVQuickstartView : public platform::ui::ViewNode {
public:
    static constexpr int kSteps = 6;
    static constexpr double kFadeOutSeconds = 0.25;

    struct Step {
        std::shared_ptr<ZVQuickstartStepView> box;
        std::shared_ptr<platform::ui::ViewNode> picture;
        std::shared_ptr<platform::ui::LabelView> headline, text;
    };

    // Phones, pads and the desktop window each have their sizes.
    static ZVQuickstartLayout layoutFor(ZVDeviceType type);

    void layoutSubviews() override;

    // Fades out and leaves the view tree; with `preventAtStart`, the quick start no longer comes
    // up by itself ("preventQuickstart" in the standard defaults). A second call does nothing.
    void close(bool preventAtStart);
    bool closing() const { return closing_; }

    const std::array<Step, kSteps>& steps() const { return steps_; }
    platform::ui::LabelView* titleLabel() const { return title_.get(); }
    ZVSettingsButton* closeButton() const { return closeButton_.get(); }
    ZVSettingsButton* preventButton() const { return preventButton_.get(); }
    // The layout the last pass used, after any shrinking to fit the screen.
    const ZVQuickstartLayout& appliedLayout() const { return applied_; }

private:
    friend std::shared_ptr<ZVQuickstartView> makeQuickstartView();

    std::array<Step, kSteps> steps_;
    std::shared_ptr<platform::ui::LabelView> title_;
    std::shared_ptr<ZVSettingsButton> closeButton_, preventButton_;
    ZVQuickstartLayout applied_{};
    bool closing_ = false;
};

// The overlay with its boxes, pictures, texts and buttons, woken and hidden-free, not yet placed.
std::shared_ptr<ZVQuickstartView> makeQuickstartView();

class ZVQuickstartPresenter : public ZVQuickstart {
public:
    static constexpr double kFadeInSeconds = 0.5;

    explicit ZVQuickstartPresenter(std::weak_ptr<ZVCorvanViewController> screen) : screen_(std::move(screen)) {}

    // Closes the presets panel and the settings overlay, then shows a new overlay directly above
    // the toolbar, fading in. Inside the plug-in there is no quick start: the request is refused
    // with a log line. While an overlay is up (not closing), no second copy is stacked under it.
    void showQuickstart() override;
    // Keeps the overlay at the root view's size.
    void setNeedsUpdateConstraints() override;

    // The overlay last shown, while it is in the view tree.
    std::shared_ptr<ZVQuickstartView> quickstartView() const;

private:
    std::weak_ptr<ZVCorvanViewController> screen_;
    std::weak_ptr<ZVQuickstartView> view_;
};
