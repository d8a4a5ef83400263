// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parts of the main screen that its start-up, frame and clean-up drive: the two controller
// strips, the preset library panel, the toolbar, the sidebar views, the tutorial panel and quick
// start, the video composer, the gyroscope and the panel's navigation and feedback work.
// The main screen holds each through the interface below and skips one it does not have (a
// layout without a sidebar toolbar, a screen whose strips are not attached yet); the classes
// that implement them are the screens' own.

#include <cstdint>
#include <memory>
#include <string>

#include "ZVGeometry.h"
#include "ZVJackWidget.h"
#include "ui/gestures/GestureRecognizer.h"

namespace platform::ui {
class ViewController;
class ViewNode;
}
class ZVMetalViewRenderer;
class ZVPresetIntegrationProtocol;
class ZVUIIntegrationProtocol;
class ZVWidget;
class ZVWidgetIntegrationProtocol;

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
    virtual void panic() {}
    // The ribbon back to its rest position (a strip without a ribbon ignores it).
    virtual void resetRibbon() {}
    // The strip's own frame; its height is the strip's height.
    virtual CGRect frame() const = 0;
    // Shows or hides the strip's MIDI-learn overlays.
    virtual void enableMidiLearn(bool /*enable*/) {}
    // The controller the strip shows (1, 3 standard keyboard; 4, 12 Plexa keyboard; 16 arpeggiator;
    // 32 ribbon; 0 before the first choice), and the compact or expanded form of its keyboards.
    virtual void setType(uint32_t /*type*/) {}
    virtual uint32_t type() const { return 0; }
    virtual void setExpandedKeyboard(bool /*expanded*/) {}
    virtual bool expandedKeyboard() const { return false; }
    // The height (points) the window leaves the strips: an expanded keyboard taller than that shows
    // in its compact form until the window grows (negative: no limit).
    virtual void setStripRoom(double /*points*/) {}
    // Whether a finger is still down on the strip's controller.
    virtual bool hasActiveTouches() { return false; }
};

// The preset library panel.
class ZVPresetLibraryPanel {
public:
    virtual ~ZVPresetLibraryPanel() = default;
    virtual std::string currentBank() = 0;
    // Where the panel preview of the given width stands beside the preset list (x in points).
    virtual double modularPreviewX(double previewWidth) = 0;
    virtual void hideDescription() = 0;
    // The neighbouring presets of the current one (toolbar buttons and arrow keys).
    virtual void previousPreset() {}
    virtual void nextPreset() {}
    // The library's edits, as the desktop program's menu commands ask for them.
    virtual void deletePreset() {}
    virtual void deleteBank() {}
    virtual void renamePreset() {}
    virtual void renameBank() {}
    virtual void savePreset() {}
    virtual void newPreset() {}
    // Lists and selection in step with the engine again.
    virtual void syncState() {}
    // Scrolls the bank list, or the preset list, to the current item.
    virtual void ensureBanksAreVisible() {}
    virtual void ensurePresetsAreVisible() {}
    // The keyboard focus into the panel's search field (the panel is shown).
    virtual void focusSearch() {}
};

// The toolbar above the panel.
class ZVMainToolbar {
public:
    virtual ~ZVMainToolbar() = default;
    virtual void setUndoEnabled(bool enabled) = 0;
    virtual void setRedoEnabled(bool enabled) = 0;
    // The toolbar's height in points.
    virtual double getToolbarHeight() = 0;
    // The tooltip of the screen's tooltip focus.
    virtual void showTooltip() {}
    virtual void hideTooltip() {}
    virtual void updateTooltip() {}
    // A tap on the tempo button (the space bar and its key command).
    virtual void tapTempo() {}
    // Closes the tempo entry dialog.
    virtual void hideTempoDialog() {}
    // On every layout pass of the screen: the toolbar fits its height, place and subviews to the
    // device again.
    virtual void setNeedsUpdateConstraints() {}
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
    // Puts away at once what an earlier preset offered: the begin panel and a running tour.
    virtual void dismissTutorial() = 0;
};

// The quick-start overlay.
class ZVQuickstart {
public:
    virtual ~ZVQuickstart() = default;
    virtual void showQuickstart() = 0;
    // On every layout pass of the screen: a shown overlay follows the root view's size.
    virtual void setNeedsUpdateConstraints() {}
};

// The performance-video composer.
class ZVSocialVideoComposer {
public:
    virtual ~ZVSocialVideoComposer() = default;
    virtual void initiateVideoCreation() = 0;
    virtual void generateVideoWithTitle(const std::string& title) = 0;
    virtual void cancel() = 0;
};

// The per-frame work of the panel that the screen does not do itself: the touch bar, after the
// screen's silence warning and wire colour selection and before it glides the panel.
class ZVPanelFrameWork {
public:
    virtual ~ZVPanelFrameWork() = default;
    virtual void renderFrame() = 0;
};

// ==== the overlays and panels the main screen shows and hides (ZVCorvanViewControllerPanels.cpp) ====
// The screen fades their views in and out itself (Parts::presetPanel, Parts::settingsContainer,
// Parts::arpeggiatorMenuPanelView) and asks a view for a layout pass where the panel would update
// its constraints; these interfaces are what it needs of the panels beyond their views.

// The presets panel and the settings overlay: the height the dimming overlay sizes itself to.
class ZVOverlayPanel {
public:
    virtual ~ZVOverlayPanel() = default;
    virtual unsigned getPreferredHeight() = 0;
};

// The settings overlay.
class ZVSettingsOverlay : public ZVOverlayPanel {
public:
    // Whether it shows the keyboard scales page.
    virtual bool isScalesPanelVisible() { return false; }
    // The settings page embedded in it.
    virtual void setEmbeddedViewController(std::shared_ptr<platform::ui::ViewController> /*controller*/) {}
};

// The arpeggiator's menu panel over the top strip.
class ZVArpeggiatorMenuPanel {
public:
    virtual ~ZVArpeggiatorMenuPanel() = default;
    virtual void showPanel() = 0;
    virtual void hidePanel() = 0;
};

// A controller embedded in the main screen that works with the screen as its preset, interface and
// widget integration object.
class ZVIntegrationReceiver {
public:
    virtual ~ZVIntegrationReceiver() = default;
    virtual void setPip(std::weak_ptr<ZVPresetIntegrationProtocol> /*pip*/) {}
    virtual void setUip(std::weak_ptr<ZVUIIntegrationProtocol> /*uip*/) {}
    virtual void setWip(std::weak_ptr<ZVWidgetIntegrationProtocol> /*wip*/) {}
};
// ==== end of overlays and panels ====
