#pragma once
// The parts of the main screen that its start-up, frame and clean-up drive: the two controller
// strips, the preset library panel, the toolbar, the sidebar views, the tutorial panel and quick
// start, the video composer, the gyroscope and the panel's navigation and feedback work.
// The main screen holds each through the interface below and skips one it does not have (a
// layout without a sidebar toolbar, a screen whose strips are not attached yet); the classes
// that implement them are the screens' own.

#include <memory>
#include <string>

#include "ZVGeometry.h"
#include "ZVJackWidget.h"
#include "ui/gestures/GestureRecognizer.h"

namespace platform::ui {
class ViewNode;
}
class ZVMetalViewRenderer;
class ZVWidget;

// A controller strip (keyboard, arpeggiator, ribbon ...) below the panel.
class ZVControllerStrip {
public:
    virtual ~ZVControllerStrip() = default;
    // "Top" or "Bottom".
    virtual void setLocation(const std::string& location) = 0;
    virtual void setupViewControllerMetal() = 0;
    virtual void cleanupViewControllerMetal() = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void stopRenderLoop() = 0;
    virtual void releaseVisibleResources() = 0;
    virtual void attachVisibleResources() = 0;
    // All notes of the strip off.
    virtual void panic() = 0;
    // The strip's own frame; its height is the strip's height.
    virtual CGRect frame() const = 0;
};

// The preset library panel.
class ZVPresetLibraryPanel {
public:
    virtual ~ZVPresetLibraryPanel() = default;
    virtual std::string currentBank() = 0;
    // Where the panel preview of the given width stands beside the preset list (x in points).
    virtual double modularPreviewX(double previewWidth) = 0;
    virtual void hideDescription() = 0;
};

// The toolbar above the panel.
class ZVMainToolbar {
public:
    virtual ~ZVMainToolbar() = default;
    virtual void setUndoEnabled(bool enabled) = 0;
    virtual void setRedoEnabled(bool enabled) = 0;
    // The toolbar's height in points.
    virtual double getToolbarHeight() = 0;
};

// The tutorial steps panel.
class ZVTutorialSteps {
public:
    virtual ~ZVTutorialSteps() = default;
    // Draws the highlights of the current step over the panel.
    virtual void drawHighlights(ZVWidget* modularWidget, ZVMetalViewRenderer* renderer, const CGRect& contentRect) = 0;
    // Re-reads the tutorial from the current preset's description.
    virtual void setupTutorial() = 0;
    // Whether the current preset is a tutorial preset.
    virtual bool isPresetTutorial() = 0;
};

// The quick-start overlay.
class ZVQuickstart {
public:
    virtual ~ZVQuickstart() = default;
    virtual void showQuickstart() = 0;
};

// The performance-video composer.
class ZVSocialVideoComposer {
public:
    virtual ~ZVSocialVideoComposer() = default;
    virtual void initiateVideoCreation() = 0;
    virtual void generateVideoWithTitle(const std::string& title) = 0;
    virtual void cancel() = 0;
};

// The manual browser (the last view of the "Manual" nib).
class ZVManualBrowser {
public:
    virtual ~ZVManualBrowser() = default;
    // Shows a local HTML page (a file path) under a title.
    virtual void loadURL(const std::string& path, const std::string& title) = 0;
};

// The per-frame work of the panel's navigation and feedback: touch bar, silence warning, wire
// colour selection, pan velocity and automatic panning, in that order.
class ZVPanelFrameWork {
public:
    virtual ~ZVPanelFrameWork() = default;
    virtual void renderFrame() = 0;
};

// Strip and panel visibility of the main screen.
class ZVPanelVisibility {
public:
    virtual ~ZVPanelVisibility() = default;
    virtual void setControllerTopVisible(bool visible) = 0;
    virtual void setControllerBottomVisible(bool visible) = 0;
    // Strip types and visibility from the engine settings again.
    virtual void syncSettings() = 0;
    virtual void showPresets() = 0;
    virtual void hidePresets() = 0;
    virtual void hideSettings() = 0;
    virtual void hideControllerTop() = 0;
    virtual void hideControllerBottom() = 0;
    virtual void showArpeggiatorMenuPanel() = 0;
    virtual void hideArpeggiatorMenuPanel() = 0;
};

// The panel's gestures: the actions of the recognizers the main screen attaches at activation, and
// which touches each recognizer may follow (the screen is the recognizers' delegate and asks here).
class ZVPanelGestures {
public:
    using Recognizer = platform::ui::GestureRecognizer;
    virtual ~ZVPanelGestures() = default;
    virtual bool shouldReceiveTouch(Recognizer& recognizer, const platform::ui::Touch& touch) = 0;
    virtual void leftEdgeGesture(Recognizer&) = 0;
    virtual void rightEdgeGesture(Recognizer&) = 0;
    virtual void scrollWheelGesture(Recognizer&) = 0;
    virtual void pan1Gesture(Recognizer&) = 0;
    virtual void pan2Gesture(Recognizer&) = 0;
    virtual void panWidgetGesture(Recognizer&) = 0;
    virtual void pinchGesture(Recognizer&) = 0;
    virtual void tapGesture(Recognizer&) = 0;
    virtual void carefulWidgetGesture(Recognizer&) = 0;
    virtual void stopGesture(Recognizer&) = 0;
    virtual void doubleTapGesture(Recognizer&) = 0;
    virtual void twoFingerDoubleTapGesture(Recognizer&) = 0;
    virtual void longPressGesture(Recognizer&) = 0;
};
